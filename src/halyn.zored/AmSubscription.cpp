#include "halyn.zored/AmSubscription.h"

#include <cstdlib>
#include <cstring>

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.zored/AmEvents.h"
#include "halyn.zored/AmProvider.h"
#include "halyn.zored/Conversions.h"
#include "zored/src/zored.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSip::SubscriptionState;
using HalynSystem::ArgList;
using HalynSystem::kErrorInvalidState;
using HalynSystem::LogTrcFacad;
using HalynSystem::LogTrcGet;
using HalynSystem::LogTrcLife;
using HalynSystem::LogTrcMajor;
using HalynSystem::LogTrcMinor;
using HalynSystem::LogTrcSet;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::Timer;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynZoRed {

namespace {

const int kUnknownDialog = -6;
const TimeSpan kShortestPeriod = TimeSpan::FromSeconds(1);

// The Expires header of message in seconds, or -1 without one.
int64_t ExpiresOf(osip_message_t *message) {
    am_header_info_t header{};
    if (message == nullptr || am_message_get_header(message, "Expires", &header) != 0) return -1;
    return std::strtoll(header.value, nullptr, 10);
}

}  // namespace

SmartPtr<AmSubscription> AmSubscription::Create(const SipFrom &from, const String &route, const SipUri &to,
                                                const String &event, const String &accept,
                                                const TimeSpan &expirationInterval, const TimeSpan &retryInterval,
                                                const SipHeaders &additionalHeaders) {
    HN_TRACE_ENTRY(LogTrcFacad, HN_ARG(to), HN_ARG(event), HN_ARG(accept));
    return SmartPtr<AmSubscription>::FromNew(
        new AmSubscription(from, route, to, event, accept, expirationInterval, retryInterval, additionalHeaders));
}

AmSubscription::AmSubscription(const SipFrom &from, const String &route, const SipUri &to, const String &event,
                               const String &accept, const TimeSpan &expirationInterval,
                               const TimeSpan &retryInterval, const SipHeaders &additionalHeaders)
    : m_to(to),
      m_event(event),
      m_accept(accept),
      m_expiration(expirationInterval),
      m_expirationInterval(expirationInterval),
      m_retryInterval(retryInterval),
      m_additionalHeaders(additionalHeaders),
      m_state(HalynSip::SubscriptionStateUnsubscribed),
      m_eventFrom(to, "", ""),
      m_retryTimer(SmartPtr<Timer>::FromNew(new Timer())),
      m_refreshTimer(SmartPtr<Timer>::FromNew(new Timer())),
      m_did(0),
      m_sid(0),
      m_started(false),
      m_from(from),
      m_route(route),
      m_authRetries(0) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this), HN_ARG(to));
    m_retryTimer->EventTimerExpired().AddEventListener(&AmSubscription::OnRetryTimerExpired, this);
    m_refreshTimer->EventTimerExpired().AddEventListener(&AmSubscription::OnRefreshTimerExpired, this);
}

AmSubscription::~AmSubscription() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this), HN_ARG(m_sid));
    StopTimers();
    m_retryTimer->EventTimerExpired().RemoveEventListener(&AmSubscription::OnRetryTimerExpired, this);
    m_refreshTimer->EventTimerExpired().RemoveEventListener(&AmSubscription::OnRefreshTimerExpired, this);
    // The agent would keep a subscription nobody can end any more.
    if (m_sid != 0) am_subscription_remove(m_sid);
}

String AmSubscription::ToString() const {
    HalynSystem::StringStream out;
    out << HalynSip::Subscription::ToString() << " m_state=" << m_state << " m_to=" << m_to.ToString()
        << " m_eventContentType=" << m_eventContentType << " m_eventContent=" << m_eventContent;
    return out.str();
}

// ------------------------------------------------------------ getters

SipUri AmSubscription::GetTo() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_to;
}

SipFrom AmSubscription::GetFrom() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_from;
}

SipUri AmSubscription::GetContact() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_contact;
}

void AmSubscription::SetContact(const SipUri &contact) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(contact));
    m_contact = contact;
}

String AmSubscription::GetEventContentType() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_eventContentType;
}

String AmSubscription::GetEventContent() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_eventContent;
}

SipFrom AmSubscription::GetEventFrom() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("sid", m_sid));
    return m_eventFrom;
}

bool AmSubscription::MessageBelongsToSubscription(int sid, int did) const {
    return (m_did != 0 && m_did == did) || (m_sid != 0 && m_sid == sid);
}

bool AmSubscription::AwaitsFirstAnswer(int sid) const {
    return m_state == HalynSip::SubscriptionStateSubscribing && m_did == 0 && m_sid != 0 && m_sid == sid;
}

// ------------------------------------------------------------ states

void AmSubscription::SetState(SubscriptionState state) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(state));
    if (state == m_state) return;
    m_state = state;
    PostState(state, 0);
}

void AmSubscription::PostState(SubscriptionState state, uint32_t statusCode) {
    if (GetIsDisposing()) return;
    _EventSubscriptionStateChanged().PostEvent(
        HalynSip::SubscriptionPtr(this),
        HalynSip::SubscriptionStateChangedEvent::Create(state, VoidMethodResult(statusCode), ""));
}

void AmSubscription::SetDid(int did) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(did));
    if (did == m_did) return;
    if (did == 0) m_refreshTimer->Stop();
    m_did = did;
}

void AmSubscription::ReleaseSubscription() {
    if (m_sid == 0) return;
    am_subscription_remove(m_sid);
    m_sid = 0;
    SetDid(0);
}

void AmSubscription::SetContent(const SipFrom &from, const String &contentType, const String &content,
                                const SipHeaders &headers) {
    if (contentType == m_eventContentType && content == m_eventContent && from == m_eventFrom) return;
    m_eventFrom = from;
    m_eventContentType = contentType;
    m_eventContent = content;
    if (GetIsDisposing()) return;
    _EventSubscriptionContentChanged().PostEvent(
        HalynSip::SubscriptionPtr(this),
        HalynSip::SubscriptionContentChangedEventPtr(
            AmSubscriptionContentChangedEvent::Create(from, contentType, content, headers)));
}

// ------------------------------------------------------------ requests

VoidMethodResult AmSubscription::Start() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", (const void *)this), HN_ARG(m_to));
    if (m_state != HalynSip::SubscriptionStateUnsubscribed) return VoidMethodResult(kErrorInvalidState);
    return Restart();
}

VoidMethodResult AmSubscription::Restart() {
    HN_TRACE(LogTrcMajor, HN_ARG(m_to), HN_ARG(m_sid));
    int sid = 0;
    {
        ExoSipAutoLock lock;
        osip_message_t *request = nullptr;
        if (am_subscription_build_initial(&request, m_from.ToString().c_str(), m_to.GetFullUri().c_str(),
                                          m_route.c_str(), m_event.c_str(), m_accept.c_str(),
                                          static_cast<int>(m_expiration.GetTotalSeconds())) != 0) {
            return VoidMethodResult(static_cast<uint32_t>(-1));
        }
        if (AddCustomSipHeaders(m_additionalHeaders, request).Failed()) {
            osip_message_free(request);
            return VoidMethodResult(static_cast<uint32_t>(-1));
        }
        sid = eXosip_subscribe_send_initial_request(request);
        if (sid < 0) return VoidMethodResult(static_cast<uint32_t>(sid));
        // A restart while an earlier SUBSCRIBE is still the agent's: only
        // the new one is ours from now on.
        if (m_sid != 0 && m_sid != sid) am_subscription_remove(m_sid);
    }
    m_sid = sid;
    SetState(HalynSip::SubscriptionStateSubscribing);
    m_started = true;
    return VoidMethodResult();
}

int AmSubscription::Refresh(const TimeSpan &expires) {
    HN_TRACE(LogTrcMajor, HN_ARG(m_did), HN_NAMED_ARG("expires", expires.GetTotalSeconds()));
    ExoSipAutoLock lock;
    osip_message_t *request = nullptr;
    int rc = am_subscription_build_refresh(&request, m_did, m_event.c_str(), m_accept.c_str(),
                                           static_cast<int>(expires.GetTotalSeconds()));
    if (rc != 0) {
        if (rc == kUnknownDialog) {
            HN_LOG_WARNING("eXosip_subscribe_build_refresh_request() failed and will be restarted. "
                           << ArgList(HN_NAMED_ARG("this", ToString()), HN_NAMED_ARG("rc", rc)));
        } else {
            HN_LOG_ERROR("eXosip_subscribe_build_refresh_request() failed. "
                         << ArgList(HN_NAMED_ARG("this", ToString()), HN_NAMED_ARG("rc", rc)));
        }
        return rc;
    }
    if (AddCustomSipHeaders(m_additionalHeaders, request).Failed()) {
        osip_message_free(request);
        return -1;
    }
    return eXosip_subscribe_send_refresh_request(m_did, request);
}

TimeSpan AmSubscription::RefreshInterval() const {
    TimeSpan advanced = m_expiration - TimeSpan::FromMilliseconds(s_expirationAdvance);
    if (advanced > TimeSpan::GetZero()) return advanced;
    // A grant of 30 s or less: half of it, never a spinning zero.
    TimeSpan half = TimeSpan::FromMicroseconds(m_expiration.GetTotalMicroseconds() / 2);
    return half > kShortestPeriod ? half : kShortestPeriod;
}

void AmSubscription::Retry() {
    if (!m_started) return;
    m_retryTimer->Restart(m_retryInterval > kShortestPeriod ? m_retryInterval : kShortestPeriod);
}

void AmSubscription::StopTimers() {
    m_retryTimer->Stop();
    m_refreshTimer->Stop();
}

void AmSubscription::OnRetryTimerExpired(const Timer::EventTimerExpiredT::args_t &) { RetryTimerExpired(); }

void AmSubscription::OnRefreshTimerExpired(const Timer::EventTimerExpiredT::args_t &) { RefreshTimerExpired(true); }

void AmSubscription::RetryTimerExpired() {
    HN_TRACE(LogTrcMajor, HN_ARG(m_to));
    VoidMethodResult vmr = Restart();
    if (vmr.Failed()) {
        HN_LOG_ERROR(ArgList(HN_NAMED_ARG("this", ToString()), HN_NAMED_ARG("vmr.GetResult()", vmr.GetResult())));
    }
}

void AmSubscription::RefreshTimerExpired(bool restartOnFailure) {
    HN_TRACE(LogTrcMajor, HN_ARG(m_did));
    m_refreshTimer->Stop();
    if (Refresh(m_expiration) == 0) {
        m_refreshTimer->Start(RefreshInterval());
        return;
    }
    if (!restartOnFailure) return;
    // The agent would keep the old subscription beside the new one.
    ReleaseSubscription();
    RetryTimerExpired();
}

void AmSubscription::ForceRefresh() {
    HN_TRACE(LogTrcMajor, HN_ARG(m_did));
    if (m_retryTimer->IsRunning()) {
        RetryTimerExpired();
    } else if (m_refreshTimer->IsRunning()) {
        RefreshTimerExpired(false);
    }
}

bool AmSubscription::ExpireSubscription() {
    HN_TRACE(LogTrcMajor, HN_ARG(m_did));
    if (!m_refreshTimer->IsRunning()) return false;
    m_refreshTimer->Stop();
    int rc = Refresh(TimeSpan::GetZero());
    // The ids stay until the un-SUBSCRIBE's final answer: that answer
    // closes the subscription.
    if (rc != 0) HN_LOG_WARNING(ArgList(HN_NAMED_ARG("rc", rc)));
    return rc == 0;
}

VoidMethodResult AmSubscription::Stop() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", (const void *)this), HN_ARG(m_state));
    if (!m_started) {
        SetState(HalynSip::SubscriptionStateUnsubscribed);
        return VoidMethodResult();
    }
    if (m_state == HalynSip::SubscriptionStateSubscribing) {
        PostState(HalynSip::SubscriptionStateClosed, 200);
        ReleaseSubscription();
    } else if (m_state == HalynSip::SubscriptionStateSubscribed) {
        if (m_did != 0 && ExpireSubscription()) {
            SetState(HalynSip::SubscriptionStateUnsubscribing);
        } else {
            // No un-SUBSCRIBE went out, so no answer will ever close it.
            ReleaseSubscription();
            SetState(HalynSip::SubscriptionStateUnsubscribed);
        }
    }
    StopTimers();
    m_started = false;
    return VoidMethodResult();
}

// ------------------------------------------------------------ events

void AmSubscription::DispatchEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("type", static_cast<int>(event.type)), HN_NAMED_ARG("sid", event.sid),
             HN_NAMED_ARG("did", event.did));
    // A listener may drop the last other reference to us.
    SmartPtr<AmSubscription> self(this);
    switch (event.type) {
    case EXOSIP_SUBSCRIPTION_ANSWERED:
        Answered(event);
        return;
    case EXOSIP_SUBSCRIPTION_REQUESTFAILURE:
        if (event.response != nullptr && event.response->status_code == 407 && ++m_authRetries < 2) return;
        Failed(event);
        return;
    case EXOSIP_SUBSCRIPTION_CLOSED:
    case EXOSIP_SUBSCRIPTION_NOANSWER:
    case EXOSIP_SUBSCRIPTION_SERVERFAILURE:
    case EXOSIP_SUBSCRIPTION_GLOBALFAILURE:
        Failed(event);
        return;
    case EXOSIP_SUBSCRIPTION_NOTIFY:
        Notify(event);
        return;
    default:
        return;
    }
}

void AmSubscription::Answered(const eXosip_event_t &event) {
    uint32_t code = event.response != nullptr ? static_cast<uint32_t>(event.response->status_code) : 200;
    if (m_state == HalynSip::SubscriptionStateUnsubscribing) {
        ReleaseSubscription();
        SetState(HalynSip::SubscriptionStateClosed);
        StopTimers();
        m_authRetries = 0;
    } else if (m_state == HalynSip::SubscriptionStateSubscribing) {
        m_sid = event.sid;
        SetDid(event.did);
        m_contact = SipUri();
        osip_contact_t *contact = nullptr;
        if (event.response != nullptr && osip_message_get_contact(event.response, 0, &contact) >= 0 &&
            contact != nullptr && contact->url != nullptr && contact->url->username != nullptr &&
            contact->url->username[0] != '\0') {
            String host = contact->url->host != nullptr ? contact->url->host : "";
            if (contact->url->port != nullptr && contact->url->port[0] != '\0') {
                host = host + ":" + contact->url->port;
            }
            m_contact.SetUsernameFromUnencoded(contact->url->username);
            m_contact.SetHost(host);
        }
        m_retryTimer->Stop();
        int64_t granted = ExpiresOf(event.response);
        m_expiration = granted >= 0 ? TimeSpan::FromSeconds(granted) : m_expirationInterval;
        if (!m_refreshTimer->IsRunning()) m_refreshTimer->Start(RefreshInterval());
        SetState(HalynSip::SubscriptionStateSubscribed);
        m_authRetries = 0;
    }
    PostState(m_state, code);
}

void AmSubscription::Failed(const eXosip_event_t &event) {
    uint32_t code = event.response != nullptr ? static_cast<uint32_t>(event.response->status_code) : 400;
    if (event.type == EXOSIP_SUBSCRIPTION_NOANSWER) code = 408;
    if (m_state == HalynSip::SubscriptionStateUnsubscribing) {
        // The un-SUBSCRIBE's end, whatever it was: nothing is left to end.
        if (event.sid != 0 && event.sid != m_sid) am_subscription_remove(event.sid);
        ReleaseSubscription();
        SetState(HalynSip::SubscriptionStateClosed);
        StopTimers();
        PostState(HalynSip::SubscriptionStateClosed, code);
        m_authRetries = 0;
        return;
    }
    SubscriptionState reported = HalynSip::SubscriptionStateUnsubscribed;
    if (event.type == EXOSIP_SUBSCRIPTION_CLOSED) {
        reported = HalynSip::SubscriptionStateClosed;
    } else if (event.type != EXOSIP_SUBSCRIPTION_NOANSWER && ExpiresOf(event.request) == 0) {
        reported = HalynSip::SubscriptionStateClosed;
    }
    SetContent(event.request != nullptr ? ConvertToSipFrom(event.request->to) : SipFrom(), "", "", SipHeaders());
    am_subscription_remove(event.sid);
    if (reported == HalynSip::SubscriptionStateClosed) {
        // Its owners drop a closed subscription, so the answers to a retry
        // could reach it no more: it stops here.
        StopTimers();
        m_started = false;
    } else if (m_started && (m_state == HalynSip::SubscriptionStateSubscribing ||
                             m_state == HalynSip::SubscriptionStateSubscribed)) {
        Retry();
    }
    PostState(reported, code);
    m_sid = 0;
    SetDid(0);
    m_authRetries = 0;
}

void AmSubscription::Notify(const eXosip_event_t &event) {
    osip_message_t *request = event.request;
    if (request == nullptr) {
        if (event.did == 0) return;
        SetState(HalynSip::SubscriptionStateUnsubscribed);
        m_refreshTimer->Stop();
        SetDid(0);
        Retry();
        return;
    }
    SipFrom from = ConvertToSipFrom(request->from);
    SipHeaders headers = ConvertToSipHeaders(request->headers);
    am_body_info_t body{};
    if (am_message_get_bodyinfo(request, 0, &body) == 0) {
        SetContent(from, String(body.content_type), String(body.body, body.length), headers);
        am_message_release_bodyinfo(&body);
    } else {
        SetContent(from, "", "", headers);
    }
}

}  // namespace HalynZoRed
