// One presence publication of a registration (one per "HnAl" alias): PUBLISH
// requests with Event "presence" and an XPIDF body. Lives on the
// registration's apartment; the agent is entered under its lock. The agent
// keeps the entity tag and the CSeq per target.
#pragma once

#include <cstdint>

#include "halyn.sip/Publish.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynZoRed {

// The content type of every PUBLISH.
extern const char kPublishContentType[];
// Expires sent for a period outside 0 and 60-8600 s.
constexpr int64_t kDefaultPublishExpiresSeconds = 1200;

class AmPublish : public HalynSip::Publish {
    HALYN_CLASS_NAME(AmPublish, HalynSip::Publish)

    // Sends the first PUBLISH. contact is not used.
    static HalynSystem::SmartPtr<AmPublish> Create(const HalynCore::SipUri &to, const HalynCore::SipUri &from,
                                                   const HalynCore::SipUri &contact, const HalynSystem::String &body,
                                                   int32_t registrationId, const HalynSystem::TimeSpan &expiration,
                                                   const HalynSystem::String &route,
                                                   const HalynSip::SipHeaders &headers);

    HalynCore::SipUri GetTo() override { return m_to; }
    HalynSip::SipFrom GetFrom() override { return m_from; }
    HalynSystem::String GetContentType() override { return m_contentType; }
    HalynSystem::String GetBody() override { return m_body; }
    void SetBody(const HalynSystem::String &body) override { m_body = body; }
    int GetFatalErrorCode() override { return m_fatalErrorCode; }
    void SetFatalErrorCode(int code) override { m_fatalErrorCode = code; }
    HalynSystem::String GetCallId() override { return m_callId; }
    // A PUBLISH with Expires 0, unless a refusal was recorded.
    void Stop() override;
    HalynSip::SipHeaders GetSipHeaders() override { return m_headers; }
    HalynSystem::String GetSipETag() override { return m_sipETag; }
    void SetExpiration(const HalynSystem::TimeSpan &expiration) override { m_expiration = expiration; }

    // Sends a PUBLISH; a request the agent cannot build is not sent.
    void Refresh(const HalynSystem::TimeSpan &expiration);
    const HalynSystem::TimeSpan &GetExpiration() const { return m_expiration; }
    // The Expires text for a period.
    static HalynSystem::String ExpiresText(const HalynSystem::TimeSpan &expiration);

protected:
    AmPublish(const HalynCore::SipUri &to, const HalynCore::SipUri &from, const HalynSystem::String &body,
              int32_t registrationId, const HalynSystem::TimeSpan &expiration, const HalynSystem::String &route,
              const HalynSip::SipHeaders &headers);
    ~AmPublish() override {}

private:
    HalynSip::SipHeaders m_headers;
    HalynCore::SipUri m_to;
    HalynSip::SipFrom m_from;
    HalynSystem::String m_body;
    HalynSystem::String m_contentType;
    int32_t m_registrationId;
    HalynSystem::TimeSpan m_expiration;
    int m_fatalErrorCode;
    HalynSystem::String m_sipETag;
    HalynSystem::String m_route;
    HalynSystem::String m_callId;
};

}  // namespace HalynZoRed
