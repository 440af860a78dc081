// What no session claims: unclaimed MESSAGEs (network messages, new chats),
// INVITEs (new calls) and out-of-dialog NOTIFYs (display-name changes, then
// passed on). Everything runs inside the broker's synchronous raise, so the
// dispositions set here are the SIP answers.
#include <string>

#include "halyn.client/Header.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/P2PTextSession.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.system/Log.h"
#include "halyn.system/XmlDocument.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::String;

namespace HalynClient {

namespace {

const size_t kMaxDisplayName = 256;
const size_t kMaxNotifyBody = 64 * 1024;

bool StartsWith(const String &text, const char *prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && std::char_traits<char>::compare(text.c_str(), prefix, n) == 0;
}

// A name from the network goes into headers, XML and the application's
// records: no control bytes, and at most 256 bytes (not splitting a UTF-8
// sequence).
String SafeDisplayName(const String &name) {
    std::string out;
    const char *p = name.c_str();
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == 0x7f) continue;
        out += static_cast<char>(c);
    }
    if (out.size() > kMaxDisplayName) {
        size_t cut = kMaxDisplayName;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return String(out.c_str(), out.size());
}

}  // namespace

void LoginContext::BindBrokerEvents(bool bind) {
    if (m_broker.IsNull()) return;
    m_broker->_EventUnhandledIncomingMessage().UpdateEventListener(&LoginContext::OnUnhandledIncomingSipMessage, this,
                                                                   bind);
    m_broker->_EventOutOfDialogNotify().UpdateEventListener(&LoginContext::OnUnhandledIncomingSipNotify, this, bind);
    m_broker->_EventUnhandledIncomingSession().UpdateEventListener(&LoginContext::OnIncomingSipSession, this, bind);
}

bool LoginContext::BlockedByRule(const SipUri &uri) const {
    for (const auto &entry : m_blockRules) {
        if (!entry.second || !entry.second->GetMatchRule().Matches(uri)) continue;
        // The first match decides: a presence-only rule lets the request by.
        return !entry.second->GetBlockPresenceOnly();
    }
    return false;
}

void LoginContext::OnUnhandledIncomingSipMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args) {
    const HalynSip::IncomingMessageEventPtr &m = args.GetArgs();
    if (!m) return;
    const SipFrom &from = m->GetFrom();
    if (BlockedByRule(from.GetUri())) {
        m->SetDisposition(403);
        return;
    }
    const String &user = from.GetUri().GetUsername();
    if (StartsWith(user, "confctl_ntfy") || StartsWith(user, "registrar") || StartsWith(user, "confctl-")) {
        m->SetDisposition(200);
        return;
    }
    if (!m_textEnabled) {
        m->SetDisposition(405);
        return;
    }
    const HalynSip::SipHeaders &headers = m->GetAdditionalHeaders();
    if (Header::GetHnSessionId(headers).IsEmpty()) {
        SipFrom sender = from;
        sender.SetAliasUserName(Header::GetAliasUserName(headers));
        SipFrom receiver(m_uri, String(), String());
        receiver.SetAliasUserName(m->GetTo().GetUnencodedUsername());
        m_eventNetworkMessageReceived.PostEvent(
            LoginContextPtr(this), NetworkMessage::Create(Header::GetMessageType(headers), sender, receiver,
                                                          m->GetContentType(), m->GetContent()));
        m->SetDisposition(200);
        return;
    }
    if (!P2PTextSession::CanStartNewSession(m)) return;
    if (m_sessionGroups.size() >= kMaxSessionGroupsForPeerChats) {
        // Each group is one more for the application to be told of and to
        // end: a burst of openers must not grow them without bound.
        m->SetDisposition(486);
        return;
    }
    HalynSystem::MethodResult<LiveSessionGroupPtr> group = AddSessionGroup(
        ObjectHandle(), HalynSystem::TimeSpan(), AudioManagerPtr(), HalynMedia::VadConfiguration(100, 43, 576, 0),
        RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(),
        m->GetTo().GetUnencodedUsername());
    if (group.Failed()) {
        HN_LOG_ERROR("AddSessionGroup failed - " << group.GetError());
        return;
    }
    group.GetValue()->HandleIncomingSipMessage(args);
}

void LoginContext::OnIncomingSipSession(const SipIncomingEventBroker::EventIncomingSession::args_t &args) {
    const HalynSip::IncomingSessionEventPtr &e = args.GetArgs();
    HalynSip::SessionPtr session = e ? e->GetSession() : nullptr;
    if (!session) return;
    if (m_loginState != LoginStateLoggedIn) {
        // Unanswered, the caller would wait for its own time-out.
        e->SetDisposition(480);
        return;
    }
    if (BlockedByRule(session->GetFrom().GetUri())) {
        HalynSystem::VoidMethodResult r = session->Terminate(403, true);
        if (r.Failed()) HN_LOG_ERROR("Terminate(403) failed - " << r.GetError());
        return;
    }
    e->SetDisposition(180);
    HalynSystem::MethodResult<LiveSessionGroupPtr> group = AddSessionGroup(
        ObjectHandle(), HalynSystem::TimeSpan(), AudioManagerPtr(), HalynMedia::VadConfiguration(100, 43, 576, 0),
        RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(),
        session->GetTo().GetUri().GetUnencodedUsername());
    if (group.Failed()) {
        HN_LOG_ERROR("AddSessionGroup failed - " << group.GetError());
        return;
    }
    group.GetValue()->HandleIncomingSipSession(args);
}

void LoginContext::OnUnhandledIncomingSipNotify(const SipIncomingEventBroker::EventOutOfDialogNotify::args_t &args) {
    const HalynSip::IncomingMessageEventPtr &n = args.GetArgs();
    if (!n) return;
    if (Header::GetEvent(n->GetAdditionalHeaders()) == String("x-halyn-userprop-change")) {
        const String content = n->GetContent();
        if (content.size() > kMaxNotifyBody) return;
        HalynSystem::XmlDocument document;
        if (HalynSystem::Parse(document, content).Failed()) return;
        HalynSystem::XmlElement root = document.RootElement();
        HalynSystem::MethodResult<String> id = HalynSystem::XPathGetString(root, String("//property/@id"));
        if (id.Failed()) return;
        if (id.GetValue() == String("display-name")) {
            HalynSystem::MethodResult<String> text = HalynSystem::XPathGetString(root, String("//property/text()"));
            // An element without text reads as "": no name to take, and
            // renaming the account to nothing would wipe its display name.
            const String name = text.Failed() ? String() : SafeDisplayName(text.GetValue());
            if (name.empty()) return;
            ApplyDisplayName(name);
        }
    }
    m_eventOutOfBandNotifyReceived.RaiseEvent(LoginContextPtr(this), n);
}

void LoginContext::ApplyDisplayName(const String &name) {
    m_displayName = name;
    if (!m_loginConfiguration.IsNull()) m_loginConfiguration->SetDisplayName(name);
    if (m_registration.IsNull()) return;
    m_registration->SetDisplayName(name);
    PresenceStatePair own = GetOwnPresence();
    // An offline republish would wipe the live publication.
    if (own.state == PresenceStateOffline || !ServerPresence()) return;
    const String presentity = m_uri.GetFullUri(false);
    HalynSystem::SmartPtr<PresenceDocument> document =
        PresenceDocument::Create(own.state, own.message, presentity, String(),
                                 presentity + ";lineid=" + m_registration->GetLine(), name, String(PresenceDocument::kDefaultPriority),
                                 m_application, true);
    HalynSip::SipHeaders headers = Header::GetStandardHeaders(m_application);
    m_registration->SendPresenceViaPublish(m_uri, name, String(PresenceDocument::PRESENCE_CONTENT_TYPE),
                                           document->GetNotifyBody(), headers, HalynSystem::TimeSpan::FromSeconds(1000));
}

}  // namespace HalynClient
