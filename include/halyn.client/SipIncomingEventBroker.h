// One per logged-in account: hands every incoming MESSAGE, INVITE and
// out-of-dialog NOTIFY of the account's registration to the session that
// claimed it (by "HnSessionId", or a channel by its URI) and raises the rest
// on its own events for the login. It also carries the per-login settings
// every session reads when it starts. An object of the command handler's
// apartment: everything, the claims' raises included, runs there and
// synchronously, so listeners set the disposition before the SIP layer
// answers. No lock.
#pragma once

#include <cstdint>

#include "halyn.client/HnSessionId.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.sip/Registration.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.system/Map.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.web/VoiceFont.h"

namespace HalynClient {

class SipIncomingEventBroker;
typedef HalynSystem::SmartPtr<SipIncomingEventBroker> SipIncomingEventBrokerPtr;

class SipIncomingEventBroker : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(SipIncomingEventBroker, HalynSystem::SharedStaObject)

    typedef HalynSip::Registration::EventIncomingSession EventIncomingSession;
    typedef HalynSip::Registration::EventIncomingMessage EventIncomingMessage;
    typedef HalynSip::Registration::EventOutOfDialogNotify EventOutOfDialogNotify;
    typedef HalynSystem::Map<uint32_t, HalynWeb::VoiceFontPtr> VoiceFonts;

    // Bound to the registration's three incoming-request events at once; a
    // null registration routes nothing.
    static SipIncomingEventBrokerPtr Create(const HalynSip::RegistrationPtr &registration,
                                            const HalynSystem::String &applicationName,
                                            const HalynSystem::String &clientIpOverride);
    // Unbinds from the registration, then destroys every claim.
    ~SipIncomingEventBroker() override;

    // Adds (true) or removes (false) the three handlers on the registration.
    void UpdateRegistrationBindings(bool bind);

    // Claims: made with no listener on first use and kept for the broker's
    // life; the caller adds and removes its own listener. Ids compare
    // byte-wise, URIs as SipUri does (without regard to case).
    EventIncomingSession &_EventIncomingSession(const HnSessionId &id);
    EventIncomingMessage &_EventIncomingMessage(const HnSessionId &id);
    EventIncomingMessage &_EventIncomingMessage(const HalynCore::SipUri &sender);
    // What nobody claimed, and every out-of-dialog NOTIFY: the login's.
    EventIncomingSession &_EventUnhandledIncomingSession() { return m_eventUnhandledIncomingSession; }
    EventIncomingMessage &_EventUnhandledIncomingMessage() { return m_eventUnhandledIncomingMessage; }
    EventOutOfDialogNotify &_EventOutOfDialogNotify() { return m_eventOutOfDialogNotify; }

    // A fresh session id that no listening claim holds: a caller about to
    // claim one draws through here, so two conversations never share an id.
    HnSessionId GetNextSessionId() const;

    // The routing (the registration's listeners; public for tests).
    void OnRegistrationIncomingMessage(const EventIncomingMessage::args_t &args);
    void OnRegistrationOutOfDialogNotify(const EventOutOfDialogNotify::args_t &args);
    void OnRegistrationIncomingSession(const EventIncomingSession::args_t &args);

    const HalynSip::RegistrationPtr &GetRegistration() const { return m_registration; }
    // The registration's display name; "" without one.
    HalynSystem::String GetDisplayName() const;
    // The best sample rate of the provider's available codecs; 32000 (Hz)
    // without a registration or provider.
    uint32_t GetDefaultSampleRate() const;
    const HalynSystem::String &GetApplicationName() const { return m_applicationName; }
    const HalynSystem::String &GetClientIpOverride() const { return m_clientIpOverride; }
    // A fresh list with "HnApplication", empty when the name is.
    HalynSip::SipHeaders GetStandardHeaders() const;

    // An empty transform when the id is not listed.
    HalynMedia::VoiceFontTransform GetSessionFont(uint32_t fontId) const;
    HalynMedia::VoiceFontTransform GetTemplateFont(uint32_t fontId) const;
    // The lowest id of the default fonts, with its id; empty and 0 without.
    HalynMedia::VoiceFontTransform GetDefaultFont() const;
    uint32_t GetDefaultFontId() const;
    bool SessionFontExists(uint32_t fontId) const { return m_sessionFonts.contains(fontId); }
    void SetSessionFonts(const VoiceFonts &fonts) { m_sessionFonts = fonts; }
    void SetTemplateFonts(const VoiceFonts &fonts) { m_templateFonts = fonts; }
    // An empty map keeps the fonts held.
    void SetDefaultFonts(const VoiceFonts &fonts);

    double GetAEC_PCCThreshold() const { return m_aecPccThreshold; }
    void SetAEC_PCCThreshold(double threshold) { m_aecPccThreshold = threshold; }
    double GetAEC_MERThreshold() const { return m_aecMerThreshold; }
    void SetAEC_MERThreshold(double threshold) { m_aecMerThreshold = threshold; }
    // Milliseconds; unset until the sign-in gives one.
    const HalynSystem::Nullable<uint32_t> &GetJitterCompensation() const { return m_jitterCompensation; }
    void SetJitterCompensation(const HalynSystem::Nullable<uint32_t> &ms) { m_jitterCompensation = ms; }
    void EnableRTPEncryption(bool on) { m_rtpEncryption = on; }
    bool IsRTPEncryptionEnabled() const { return m_rtpEncryption; }
    bool GetEnableCompactHeaders() const { return m_compactHeaders; }
    void SetEnableCompactHeaders(bool on) { m_compactHeaders = on; }
    bool GetEnableAGC() const { return m_agc; }
    void SetEnableAGC(bool on) { m_agc = on; }
    bool GetEnableAEC() const { return m_aec; }
    void SetEnableAEC(bool on) { m_aec = on; }

    // The SharedStaObject text, then " m_applicationName=" and the name.
    HalynSystem::String ToString() const override;

private:
    SipIncomingEventBroker(const HalynSip::RegistrationPtr &registration, const HalynSystem::String &applicationName,
                           const HalynSystem::String &clientIpOverride);
    SipIncomingEventBroker(const SipIncomingEventBroker &) = delete;
    SipIncomingEventBroker &operator=(const SipIncomingEventBroker &) = delete;

    static HalynMedia::VoiceFontTransform Transform(const VoiceFonts &fonts, size_t at);

    EventIncomingSession m_eventUnhandledIncomingSession;
    HalynSystem::Map<HnSessionId, EventIncomingSession *> m_sessionClaims;
    EventIncomingMessage m_eventUnhandledIncomingMessage;
    EventOutOfDialogNotify m_eventOutOfDialogNotify;
    HalynSystem::Map<HnSessionId, EventIncomingMessage *> m_messageClaimsById;
    HalynSystem::Map<HalynCore::SipUri, EventIncomingMessage *> m_messageClaimsBySender;
    HalynSip::RegistrationPtr m_registration;
    HalynSystem::String m_applicationName;
    HalynSystem::String m_clientIpOverride;
    VoiceFonts m_sessionFonts;
    VoiceFonts m_templateFonts;
    VoiceFonts m_defaultFonts;
    bool m_compactHeaders = false;
    bool m_agc = false;
    bool m_aec = false;
    double m_aecPccThreshold = 0.0;
    double m_aecMerThreshold = 0.0;
    HalynSystem::Nullable<uint32_t> m_jitterCompensation;
    bool m_rtpEncryption = false;
};

}  // namespace HalynClient
