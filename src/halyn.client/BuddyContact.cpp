#include "halyn.client/BuddyContact.h"

#include "halyn.client/Header.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynCore::SipUri;
using HalynSip::RegistrationPtr;
using HalynSip::SubscriptionPtr;
using HalynSystem::EmptyEventArgs;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

BuddyContact::BuddyContact(const SipUri &contact)
    : m_contact(contact), m_state(PresenceStateOffline), m_serverPresence(false) {}

BuddyContact::~BuddyContact() { Detach(); }

SmartPtr<BuddyContact> BuddyContact::Create(const SipUri &contact) {
    return SmartPtr<BuddyContact>::FromNew(new BuddyContact(contact));
}

MethodResult<SmartPtr<BuddyContact>> BuddyContact::CreateAndInitialize(
    const RegistrationPtr &registration, const SipUri &contact, const String &sipDisplayName,
    const TimeSpan &expiration, const TimeSpan &retry, const TimeSpan &failedSubscribeTime, const String &application,
    bool serverPresence) {
    SmartPtr<BuddyContact> made = Create(contact);
    VoidMethodResult init =
        made->Init(registration, contact, sipDisplayName, expiration, retry, failedSubscribeTime, application,
                   serverPresence);
    if (init.Failed()) return MethodResult<SmartPtr<BuddyContact>>::FromError(init.GetError());
    return MethodResult<SmartPtr<BuddyContact>>(made);
}

bool BuddyContact::SameAs(const PresenceAtom &atom) const {
    return atom.GetApplication() == m_application && atom.GetContact() == m_contact.GetFullUri() &&
           atom.GetPresenceState() == m_state && atom.GetPresenceMessage() == m_presenceMessage &&
           atom.GetPriority() == m_priority;
}

String BuddyContact::ContactId(const String &atomId, const String &fullUri, bool requirePort) {
    if (atomId.length() > kShortIdLength) return atomId;
    if (requirePort) {
        size_t colon = fullUri.find(":", 6);
        if (colon == String::npos) return atomId;
    }
    return atomId + fullUri;
}

VoidMethodResult BuddyContact::Init(const RegistrationPtr &registration, const SipUri &contact,
                                    const String &sipDisplayName, const TimeSpan &expiration, const TimeSpan &retry,
                                    const TimeSpan &failedSubscribeTime, const String &application,
                                    bool serverPresence) {
    m_contact = contact;
    m_sipDisplayName = sipDisplayName;
    m_application = application;
    m_state = PresenceStateOffline;
    m_serverPresence = serverPresence;
    m_expiration = expiration;
    m_retry = retry;
    m_failedSubscribeTime = failedSubscribeTime;
    if (serverPresence) return VoidMethodResult();
    if (registration.IsNull()) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    MethodResult<SubscriptionPtr> made = registration->CreateSubscription(
        contact, String(PresenceDocument::PRESENCE_EVENT), String(PresenceDocument::PRESENCE_CONTENT_TYPE),
        expiration, retry, Header::GetStandardHeaders(application));
    if (made.Failed()) return VoidMethodResult(made.GetError());
    Attach(made.GetValue());
    return VoidMethodResult();
}

VoidMethodResult BuddyContact::ReinitIfNecessary(const RegistrationPtr &registration) {
    if (m_subscription.IsNull()) return VoidMethodResult();
    // The old dialog would otherwise go on refreshing beside the new one.
    Release();
    return Init(registration, m_contact, m_sipDisplayName, m_expiration, m_retry, m_failedSubscribeTime,
                m_application, m_serverPresence);
}

void BuddyContact::Release() {
    if (m_subscription.IsNull()) return;
    SubscriptionPtr subscription = m_subscription;
    Detach();
    VoidMethodResult stopped = subscription->Stop();
    if (stopped.Failed()) HN_LOG_ERROR("Stop Subscription Failed " << stopped.GetError());
}

void BuddyContact::Attach(const SubscriptionPtr &subscription) {
    m_subscription = subscription;
    m_subscription->_EventSubscriptionContentChanged().AddEventListener(&BuddyContact::OnSubscriptionContentChanged,
                                                                        this);
    m_subscription->_EventSubscriptionStateChanged().AddEventListener(&BuddyContact::OnSubscriptionStateChanged, this);
}

void BuddyContact::Detach() {
    if (m_subscription.IsNull()) return;
    m_subscription->_EventSubscriptionContentChanged().RemoveEventListener(&BuddyContact::OnSubscriptionContentChanged,
                                                                           this);
    m_subscription->_EventSubscriptionStateChanged().RemoveEventListener(&BuddyContact::OnSubscriptionStateChanged,
                                                                         this);
    m_subscription = SubscriptionPtr();
}

void BuddyContact::OnSubscriptionContentChanged(
    const HalynSip::Subscription::EventSubscriptionContentChanged::args_t &args) {
    const HalynSip::SubscriptionContentChangedEventPtr &notify = args.GetArgs();
    if (notify.IsNull()) return;
    const String application = Header::GetApplication(notify->GetSipHeaders());
    const String senderName = notify->GetEventFrom().GetDisplayName();
    MethodResult<SmartPtr<PresenceDocument>> read = PresenceDocument::Create(notify->GetEventContent());
    if (read.Failed()) {
        HN_LOG_ERROR("BuddyContact " << m_contact.GetFullUri() << " cannot read a NOTIFY body: " << read.GetError());
        return;
    }
    const SmartPtr<PresenceDocument> &document = read.GetValue();
    const PresenceState before = m_state;
    if (!document->GetNotifyBody().empty() && !document->GetPresenceAtoms().empty()) {
        const String atomId = document->GetPresenceAtoms().begin()->first;
        const PresenceState state = document->GetPresenceState(atomId);
        const String &message = document->GetPresenceMessage(atomId);
        if (m_application == application && m_state == state && m_presenceMessage == message &&
            m_sipDisplayName == senderName)
            return;
        if (m_serverPresence) return;
        m_sipDisplayName = senderName;
        m_state = state;
        m_presenceMessage = message;
        m_application = application;
        m_priority = document->GetPresenceAtoms().begin()->second->GetPriority();
        m_id = ContactId(atomId, m_contact.GetFullUri(), true);
        if (before == PresenceStateOffline && m_state == PresenceStateOffline) return;
        m_eventChanged.PostEvent(SmartPtr<BuddyContact>(this), SmartPtr<EmptyEventArgs>());
        return;
    }
    if (m_serverPresence) return;
    m_sipDisplayName = String();
    m_application = String();
    m_presenceMessage = String();
    m_priority = String();
    m_state = PresenceStateOffline;
    if (before != PresenceStateOffline)
        m_eventChanged.PostEvent(SmartPtr<BuddyContact>(this), SmartPtr<EmptyEventArgs>());
}

}  // namespace HalynClient
