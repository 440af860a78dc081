/*
 * Builds and sends SIP PUBLISH requests that carry one presence body, and sends them again on
 * demand. Creating a publication issues the first request; later refreshes rebuild it from the
 * stored addresses, body, headers and route, and keep its Call-ID so that an answer can be matched
 * to it. Stopping takes the same path with a zero expiration, but sends nothing while an error
 * code is recorded.
 */
#include "halyn.zored/AmPublish.h"

#include <cstdint>

#include "halyn.system/Log.h"
#include "halyn.system/NumberText.h"
#include "halyn.system/StringStream.h"
#include "halyn.zored/AmProvider.h"
#include "halyn.zored/Conversions.h"

using HalynCore::SipUri;
using HalynSip::SipHeaders;
using HalynSystem::LogTrcLife;
using HalynSystem::LogTrcMajor;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::StringStream;
using HalynSystem::TimeSpan;

namespace HalynZoRed {

const char kPublishContentType[] = "application/xpidf+xml";

namespace {

const char kPresenceEvent[] = "presence";
const int64_t kShortestPublishSeconds = 60;
const int64_t kLongestPublishSeconds = 8600;

}  // namespace

SmartPtr<AmPublish> AmPublish::Create(const SipUri &to, const SipUri &from, const SipUri &, const String &body,
                                      int32_t registrationId, const TimeSpan &expiration, const String &route,
                                      const SipHeaders &headers) {
    SmartPtr<AmPublish> publication =
        SmartPtr<AmPublish>::FromNew(new AmPublish(to, from, body, registrationId, expiration, route, headers));
    publication->Refresh(expiration);
    return publication;
}

AmPublish::AmPublish(const SipUri &to, const SipUri &from, const String &body, int32_t registrationId,
                     const TimeSpan &expiration, const String &route, const SipHeaders &headers)
    : m_headers(headers),
      m_to(to),
      m_from(from, "", ""),
      m_body(body),
      m_registrationId(registrationId),
      m_expiration(expiration),
      m_fatalErrorCode(0),
      m_route(route) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(to), HN_ARG(from), HN_ARG(route));
}

// Zero passes through as "0", which in a PUBLISH removes the published state. Other values must
// lie between the two limits, ends included: 8600 stays, while 30 or 9000 gives the default. The
// microsecond test catches a negative span shorter than one second, whose whole seconds could read
// as 0.
String AmPublish::ExpiresText(const TimeSpan &expiration) {
    int64_t seconds = expiration.GetTotalSeconds();
    if (expiration.GetTotalMicroseconds() < 0 ||
        (seconds != 0 && (seconds < kShortestPublishSeconds || seconds > kLongestPublishSeconds))) {
        seconds = kDefaultPublishExpiresSeconds;
    }
    StringStream text;
    text << static_cast<long long>(seconds);
    return text.str();
}

void AmPublish::Refresh(const TimeSpan &expiration) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("expiration", expiration.GetTotalSeconds()));
    // A zero span is sent but not stored, so m_expiration keeps the last real duration.
    if (!expiration.IsZero()) m_expiration = expiration;
    String expires = ExpiresText(expiration);
    ExoSipAutoLock lock;
    osip_message_t *request = nullptr;
    if (eXosip_build_publish(&request, m_to.GetFullUri().c_str(), m_from.GetUri().GetFullUri().c_str(), nullptr,
                             kPresenceEvent, expires.c_str(), kPublishContentType, m_body.c_str()) != 0 ||
        request == nullptr) {
        return;
    }
    AddCustomSipHeaders(m_headers, request);
    // Read while the request is still ours, before it is handed to the stack. Just the number part
    // is kept, without the host.
    m_callId = request->call_id != nullptr && request->call_id->number != nullptr ? request->call_id->number : "";
    if (!m_route.empty()) osip_message_set_route(request, ("<" + m_route + ";lr>").c_str());
    request->application_data = reinterpret_cast<void *>(static_cast<intptr_t>(m_registrationId));
    eXosip_publish(request, m_to.GetFullUri().c_str());
}

void AmPublish::Stop() {
    HN_TRACE(LogTrcMajor, HN_ARG(m_fatalErrorCode));
    if (m_fatalErrorCode == 0) Refresh(TimeSpan());
}

}  // namespace HalynZoRed
