#include "halyn.client/SipIncomingEventBroker.h"

#include "halyn.client/Header.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.sip/Provider.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynCore::SipUri;
using HalynSystem::String;

namespace HalynClient {

namespace {

// The claim of key in claims, made empty on first use.
template <class K, class E>
E &Claim(HalynSystem::Map<K, E *> &claims, const K &key) {
    size_t found = claims.bsearch(key);
    if (found != claims.size()) return *claims.at(found).second;
    E *event = new E();
    claims.insert(key, event);
    return *event;
}

// The claim of key when it has a listener; null otherwise.
template <class K, class E>
E *Listening(const HalynSystem::Map<K, E *> &claims, const K &key) {
    size_t found = claims.bsearch(key);
    if (found == claims.size()) return nullptr;
    E *event = claims.at(found).second;
    return event->GetListenerCount() > 0 ? event : nullptr;
}

template <class K, class E>
void DestroyClaims(HalynSystem::Map<K, E *> &claims) {
    for (size_t i = 0; i < claims.size(); ++i) delete claims.at(i).second;
    claims.clear();
}

// Enough draws that a listening claim is never handed out again; a source
// that keeps answering the same number (a test's) must not hang the caller.
const int kMaxSessionIdDraws = 64;

}  // namespace

SipIncomingEventBrokerPtr SipIncomingEventBroker::Create(const HalynSip::RegistrationPtr &registration,
                                                         const String &applicationName,
                                                         const String &clientIpOverride) {
    return SipIncomingEventBrokerPtr::FromNew(
        new SipIncomingEventBroker(registration, applicationName, clientIpOverride));
}

SipIncomingEventBroker::SipIncomingEventBroker(const HalynSip::RegistrationPtr &registration,
                                               const String &applicationName, const String &clientIpOverride)
    : m_registration(registration), m_applicationName(applicationName), m_clientIpOverride(clientIpOverride) {
    UpdateRegistrationBindings(true);
}

SipIncomingEventBroker::~SipIncomingEventBroker() {
    UpdateRegistrationBindings(false);
    DestroyClaims(m_sessionClaims);
    DestroyClaims(m_messageClaimsById);
    DestroyClaims(m_messageClaimsBySender);
}

void SipIncomingEventBroker::UpdateRegistrationBindings(bool bind) {
    if (m_registration.IsNull()) return;
    m_registration->_EventIncomingMessage().UpdateEventListener(&SipIncomingEventBroker::OnRegistrationIncomingMessage,
                                                                this, bind);
    m_registration->_EventOutOfDialogNotify().UpdateEventListener(
        &SipIncomingEventBroker::OnRegistrationOutOfDialogNotify, this, bind);
    m_registration->_EventIncomingSession().UpdateEventListener(&SipIncomingEventBroker::OnRegistrationIncomingSession,
                                                                this, bind);
}

SipIncomingEventBroker::EventIncomingSession &SipIncomingEventBroker::_EventIncomingSession(const HnSessionId &id) {
    return Claim(m_sessionClaims, id);
}

SipIncomingEventBroker::EventIncomingMessage &SipIncomingEventBroker::_EventIncomingMessage(const HnSessionId &id) {
    return Claim(m_messageClaimsById, id);
}

SipIncomingEventBroker::EventIncomingMessage &SipIncomingEventBroker::_EventIncomingMessage(const SipUri &sender) {
    return Claim(m_messageClaimsBySender, sender);
}

HnSessionId SipIncomingEventBroker::GetNextSessionId() const {
    HnSessionId id = HnSessionId::GetNextSessionId();
    for (int draw = 1; draw < kMaxSessionIdDraws; ++draw) {
        if (Listening(m_sessionClaims, id) == nullptr && Listening(m_messageClaimsById, id) == nullptr) return id;
        id = HnSessionId::GetNextSessionId();
    }
    HN_CHECK(false, "a session id without a listening claim");
    return id;
}

void SipIncomingEventBroker::OnRegistrationIncomingMessage(const EventIncomingMessage::args_t &args) {
    const HalynSip::IncomingMessageEventPtr &message = args.GetArgs();
    if (message.IsNull()) return;
    // A missing header is the empty id, looked up like any other.
    HnSessionId id = Header::GetHnSessionId(message->GetAdditionalHeaders());
    if (EventIncomingMessage *claim = Listening(m_messageClaimsById, id)) {
        claim->RaiseEvent(args.GetSender(), message);
        return;
    }
    if (EventIncomingMessage *claim = Listening(m_messageClaimsBySender, message->GetFrom().GetUri())) {
        claim->RaiseEvent(args.GetSender(), message);
        return;
    }
    m_eventUnhandledIncomingMessage.RaiseEvent(args.GetSender(), message);
}

void SipIncomingEventBroker::OnRegistrationOutOfDialogNotify(const EventOutOfDialogNotify::args_t &args) {
    m_eventOutOfDialogNotify.RaiseEvent(args.GetSender(), args.GetArgs());
}

void SipIncomingEventBroker::OnRegistrationIncomingSession(const EventIncomingSession::args_t &args) {
    const HalynSip::IncomingSessionEventPtr &invite = args.GetArgs();
    if (invite.IsNull()) return;
    // No lookup by sender for calls.
    if (EventIncomingSession *claim = Listening(m_sessionClaims, Header::GetHnSessionId(invite->GetSipHeaders()))) {
        claim->RaiseEvent(args.GetSender(), invite);
        return;
    }
    m_eventUnhandledIncomingSession.RaiseEvent(args.GetSender(), invite);
}

String SipIncomingEventBroker::GetDisplayName() const {
    return m_registration.IsNull() ? String() : m_registration->GetDisplayName();
}

uint32_t SipIncomingEventBroker::GetDefaultSampleRate() const {
    if (m_registration.IsNull()) return 32000;
    HalynSip::ProviderPtr provider = m_registration->GetProvider();
    if (provider.IsNull()) return 32000;
    return HalynCore::BestAvailableCodecSampleRate(provider->GetAvailableCodecs(), uint32_t(-1));
}

HalynSip::SipHeaders SipIncomingEventBroker::GetStandardHeaders() const {
    return Header::GetStandardHeaders(m_applicationName);
}

HalynMedia::VoiceFontTransform SipIncomingEventBroker::Transform(const VoiceFonts &fonts, size_t at) {
    if (at >= fonts.size() || fonts.at(at).second.IsNull()) return HalynMedia::VoiceFontTransform();
    const HalynWeb::VoiceFontPtr &font = fonts.at(at).second;
    return HalynMedia::VoiceFontTransform(font->GetDefinition(), font->GetDelta(), fonts.at(at).first);
}

HalynMedia::VoiceFontTransform SipIncomingEventBroker::GetSessionFont(uint32_t fontId) const {
    return Transform(m_sessionFonts, m_sessionFonts.bsearch(fontId));
}

HalynMedia::VoiceFontTransform SipIncomingEventBroker::GetTemplateFont(uint32_t fontId) const {
    return Transform(m_templateFonts, m_templateFonts.bsearch(fontId));
}

HalynMedia::VoiceFontTransform SipIncomingEventBroker::GetDefaultFont() const { return Transform(m_defaultFonts, 0); }

uint32_t SipIncomingEventBroker::GetDefaultFontId() const {
    if (m_defaultFonts.size() == 0 || m_defaultFonts.at(0).second.IsNull()) return 0;
    return m_defaultFonts.at(0).second->GetId();
}

void SipIncomingEventBroker::SetDefaultFonts(const VoiceFonts &fonts) {
    if (fonts.size() != 0) m_defaultFonts = fonts;
}

String SipIncomingEventBroker::ToString() const {
    HalynSystem::StringStream text;
    text << SharedStaObject::ToString() << " m_applicationName=" << m_applicationName;
    return text.str();
}

}  // namespace HalynClient
