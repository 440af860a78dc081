#include "halyn.client/ReverseBuddy.h"

#include "halyn.client/Header.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Errors.h"
#include "halyn.system/StringStream.h"

using HalynCore::SipUri;
using HalynSip::SubscriberPtr;
using HalynSystem::EmptyEventArgs;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

ReverseBuddy::ReverseBuddy(const ObjectHandle &parent, const ObjectHandle &handle, const SubscriberPtr &subscriber,
                           bool pendingApproval, const String &application)
    : HandledObject(parent, handle),
      m_subscriber(subscriber),
      m_pendingApproval(pendingApproval),
      m_application(application),
      m_atomId(HalynSystem::CreateGuid()) {
    if (m_subscriber.IsNull()) return;
    m_uri = m_subscriber->GetFrom().GetUri();
    m_sipDisplayName = m_subscriber->GetFrom().GetDisplayName();
    m_subscriber->_EventSubscriberTerminated().AddEventListener(&ReverseBuddy::SubscriberTerminated, this);
}

ReverseBuddy::~ReverseBuddy() {
    if (!m_subscriber.IsNull())
        m_subscriber->_EventSubscriberTerminated().RemoveEventListener(&ReverseBuddy::SubscriberTerminated, this);
}

SmartPtr<ReverseBuddy> ReverseBuddy::Create(const ObjectHandle &parent, const ObjectHandle &handle,
                                            const SubscriberPtr &subscriber, bool pendingApproval,
                                            const String &application) {
    return SmartPtr<ReverseBuddy>::FromNew(new ReverseBuddy(parent, handle, subscriber, pendingApproval, application));
}

SipUri ReverseBuddy::GetUri() const { return m_subscriber.IsNull() ? m_uri : m_subscriber->GetFrom().GetUri(); }

String ReverseBuddy::GetSipDisplayName() const {
    return m_subscriber.IsNull() ? m_sipDisplayName : m_subscriber->GetFrom().GetDisplayName();
}

VoidMethodResult ReverseBuddy::SetPresence(const String &presentityUri, const String &contact,
                                           const String &displayName, PresenceState state, const String &message,
                                           const String &application) {
    if (m_pendingApproval) return VoidMethodResult(HalynSystem::kErrorNoReason);
    if (m_subscriber.IsNull()) return VoidMethodResult();
    SmartPtr<PresenceDocument> document = PresenceDocument::Create(
        state, message, presentityUri, m_atomId, contact, displayName, String(PresenceDocument::kDefaultPriority), application, false);
    m_subscriber->SetPresentedPresenceInformation(displayName, String(PresenceDocument::PRESENCE_CONTENT_TYPE),
                                                  document->GetNotifyBody(), Header::GetStandardHeaders(application));
    return VoidMethodResult();
}

VoidMethodResult ReverseBuddy::Approve(const String &presentityUri, const String &contact, const String &displayName,
                                       PresenceState state, const String &message, const String &application) {
    m_pendingApproval = false;
    return SetPresence(presentityUri, contact, displayName, state, message, application);
}

void ReverseBuddy::Terminate() {
    if (m_subscriber.IsNull()) return;
    m_subscriber->Terminate();
    Drop();
}

void ReverseBuddy::SubscriberTerminated(const HalynSip::Subscriber::EventSubscriberTerminated::args_t &) {
    if (m_subscriber.IsNull()) return;
    Drop();
}

void ReverseBuddy::Drop() {
    m_subscriber->_EventSubscriberTerminated().RemoveEventListener(&ReverseBuddy::SubscriberTerminated, this);
    m_uri = m_subscriber->GetFrom().GetUri();
    m_sipDisplayName = m_subscriber->GetFrom().GetDisplayName();
    m_subscriber = SubscriberPtr();
    m_pendingApproval = false;
    m_eventTerminated.PostEvent(SmartPtr<ReverseBuddy>(this), SmartPtr<EmptyEventArgs>());
}

String ReverseBuddy::ToString() const {
    HalynSystem::StringStream text;
    text << HandledObject::ToString() << " m_subscriber=" << (m_subscriber.IsNull() ? "null" : "set")
         << " m_pendingApproval=" << m_pendingApproval;
    return text.str();
}

}  // namespace HalynClient
