#include "halyn.client/Buddy.h"

#include "halyn.client/Header.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringHelper.h"

using HalynCore::SipUri;
using HalynSip::RegistrationPtr;
using HalynSip::SubscriptionContentChangedEventPtr;
using HalynSip::SubscriptionPtr;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::StringHelper;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

Buddy::Buddy(const SipUri &uri, const String &displayName, uint32_t groupId, const String &buddyData)
    : HalynWeb::Buddy(uri, displayName, groupId, buddyData), m_serverPresence(false), m_contactTracking(false) {}

Buddy::~Buddy() {
    DetachSubscription();
    for (auto &entry : m_contacts) entry.second->_EventChanged().RemoveEventListener(&Buddy::OnBuddyContactChanged, this);
}

MethodResult<SmartPtr<Buddy>> Buddy::Create(const RegistrationPtr &registration, const SipUri &uri,
                                            const String &displayName, const String &sipDisplayName,
                                            const String &application, const TimeSpan &expiration,
                                            const TimeSpan &retry, const TimeSpan &failedSubscribeTime,
                                            uint32_t groupId, const String &buddyData, bool serverPresence,
                                            bool contactTracking) {
    SmartPtr<Buddy> made = SmartPtr<Buddy>::FromNew(new Buddy(uri, displayName, groupId, buddyData));
    VoidMethodResult init = made->Init(registration, uri, sipDisplayName, application, expiration, retry,
                                       failedSubscribeTime, serverPresence, contactTracking);
    if (init.Failed()) return MethodResult<SmartPtr<Buddy>>::FromError(init.GetError());
    return MethodResult<SmartPtr<Buddy>>(made);
}

VoidMethodResult Buddy::Init(const RegistrationPtr &registration, const SipUri &uri, const String &sipDisplayName,
                             const String &application, const TimeSpan &expiration, const TimeSpan &retry,
                             const TimeSpan &failedSubscribeTime, bool serverPresence, bool contactTracking) {
    m_sipDisplayName = sipDisplayName;
    m_application = application;
    m_expiration = expiration;
    m_retry = retry;
    m_failedSubscribeTime = failedSubscribeTime;
    m_registration = registration;
    m_serverPresence = serverPresence;
    m_contactTracking = contactTracking;
    if (registration.IsNull()) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    MethodResult<SubscriptionPtr> made = registration->CreateSubscription(
        uri, String(PresenceDocument::PRESENCE_EVENT), String(PresenceDocument::PRESENCE_CONTENT_TYPE), expiration,
        retry, Header::GetStandardHeaders(application));
    if (made.Failed()) return VoidMethodResult(made.GetError());
    m_subscription = made.GetValue();
    m_subscription->_EventSubscriptionContentChanged().AddEventListener(&Buddy::OnSubscriptionContentChanged, this);
    m_subscription->_EventSubscriptionStateChanged().AddEventListener(&Buddy::OnSubscriptionStateChanged, this);
    PostChanged(BuddyContactPtr());
    return VoidMethodResult();
}

void Buddy::DetachSubscription() {
    if (m_subscription.IsNull()) return;
    m_subscription->_EventSubscriptionContentChanged().RemoveEventListener(&Buddy::OnSubscriptionContentChanged, this);
    m_subscription->_EventSubscriptionStateChanged().RemoveEventListener(&Buddy::OnSubscriptionStateChanged, this);
    m_subscription = SubscriptionPtr();
}

void Buddy::PostChanged(const BuddyContactPtr &contact) {
    m_eventChanged.PostEvent(SmartPtr<Buddy>(this), BuddyStateChangedEvent::Create(SmartPtr<Buddy>(this), contact));
}

bool Buddy::GetBuddyContact(const String &id, BuddyContactPtr &out) const {
    for (const auto &entry : m_contacts) {
        if (StringHelper::StringEqual(entry.first, id, true)) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

bool Buddy::GetBuddyContactByContact(const String &contactUri, BuddyContactPtr &out) const {
    for (const auto &entry : m_contacts) {
        if (StringHelper::StringEqual(entry.second->GetContact().GetFullUri(), contactUri, true)) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

PresenceState Buddy::GetPresenceState(const String &id) const {
    Contacts::const_iterator found = m_contacts.find(id);
    return found == m_contacts.end() ? PresenceStateOffline : found->second->GetPresenceState();
}

const String &Buddy::GetPresenceMessage(const String &id) const {
    Contacts::const_iterator found = m_contacts.find(id);
    return found == m_contacts.end() ? PresenceDocument::GetPresenceEmptyString() : found->second->GetPresenceMessage();
}

const String &Buddy::GetApplication(const String &id) const {
    Contacts::const_iterator found = m_contacts.find(id);
    return found == m_contacts.end() ? PresenceDocument::GetPresenceEmptyString() : found->second->GetApplication();
}

bool Buddy::IsBuddyOnline() const {
    for (const auto &entry : m_contacts)
        if (entry.second->GetPresenceState() != PresenceStateOffline) return true;
    return false;
}

void Buddy::Update(const HalynWeb::Buddy &record) {
    if (!HN_CHECK(GetUri() == record.GetUri(), "m_uri == b.GetUri()")) return;
    SetRecord(record.GetDisplayName(), record.GetGroupId(), record.GetBuddyData());
}

void Buddy::Terminate() {
    if (m_subscription.IsNull()) return;
    VoidMethodResult stopped = m_subscription->Stop();
    if (stopped.Failed()) HN_LOG_ERROR("Stop Subscription Failed " << stopped.GetError());
}

void Buddy::Release() {
    Terminate();
    DetachSubscription();
    Contacts contacts = m_contacts;
    for (auto &entry : contacts) {
        entry.second->_EventChanged().RemoveEventListener(&Buddy::OnBuddyContactChanged, this);
        entry.second->Release();
    }
}

void Buddy::SetOffline(const BuddyContactPtr &contact) {
    if (contact->GetPresenceState() == PresenceStateOffline) return;
    contact->SetPresenceState(PresenceStateOffline);
    contact->SetPresenceMessage(String());
    SafeAddBuddyContact(contact);
    PostChanged(contact);
}

void Buddy::ForceAllBuddyContactsOffline() {
    Contacts contacts = m_contacts;
    for (auto &entry : contacts) SetOffline(entry.second);
}

void Buddy::ForceSubscribeToRefresh() {
    if (!m_subscription.IsNull()) m_subscription->ForceRefresh();
    Contacts contacts = m_contacts;
    for (auto &entry : contacts)
        if (!entry.second->GetSubscription().IsNull()) entry.second->GetSubscription()->ForceRefresh();
}

void Buddy::SafeAddBuddyContact(const BuddyContactPtr &contact) { m_contacts[contact->GetId()] = contact; }

void Buddy::SafeCreateAndAddBuddyContact(const RegistrationPtr &registration, const SipUri &contact,
                                         const String &displayName, const TimeSpan &expiration, const TimeSpan &retry,
                                         const TimeSpan &failedSubscribeTime, const String &application,
                                         bool serverPresence, PresenceState state) {
    MethodResult<BuddyContactPtr> made = BuddyContact::CreateAndInitialize(
        registration, contact, displayName, expiration, retry, failedSubscribeTime, application, serverPresence);
    if (made.Failed()) {
        HN_LOG_ERROR("Buddy " << GetUri().GetFullUri() << " cannot add contact " << contact.GetFullUri() << ": "
                              << made.GetError());
        return;
    }
    made.GetValue()->SetPresenceState(state);
    made.GetValue()->_EventChanged().AddEventListener(&Buddy::OnBuddyContactChanged, this);
    SafeAddBuddyContact(made.GetValue());
}

void Buddy::SafeRemoveBuddyContact(const String &id) {
    Contacts::iterator found = m_contacts.find(id);
    if (found == m_contacts.end()) return;
    found->second->_EventChanged().RemoveEventListener(&Buddy::OnBuddyContactChanged, this);
    m_contacts.erase(id);
}

void Buddy::ClearBuddyContacts() {
    for (auto &entry : m_contacts) entry.second->_EventChanged().RemoveEventListener(&Buddy::OnBuddyContactChanged, this);
    m_contacts.clear();
}

void Buddy::OnBuddyContactChanged(const BuddyContact::EventChanged::args_t &args) { PostChanged(args.GetSender()); }

void Buddy::OnSubscriptionStateChanged(const HalynSip::Subscription::EventSubscriptionStateChanged::args_t &args) {
    if (args.GetArgs().IsNull() || args.GetArgs()->GetState() != HalynSip::SubscriptionStateClosed) return;
    if (args.GetSender().Get() == m_subscription.Get()) DetachSubscription();
}

void Buddy::OnSubscriptionContentChanged(const HalynSip::Subscription::EventSubscriptionContentChanged::args_t &args) {
    const SubscriptionContentChangedEventPtr &notify = args.GetArgs();
    if (notify.IsNull()) return;
    const HalynSip::SipHeaders headers = notify->GetSipHeaders();
    const String application = Header::GetApplication(headers);
    const String userAgent = Header::GetUserAgent(headers);
    if (!m_contactTracking) {
        const String body = notify->GetEventContent();
        // Handed to the application whole: no larger than any body we read.
        if (body.length() > kPresenceMaxBodyBytes) {
            HN_LOG_ERROR("Buddy " << GetUri().GetFullUri() << " drops a NOTIFY body of " << body.length() << " bytes");
            return;
        }
        BuddyContactPtr placeholder = BuddyContact::Create(GetUri());
        placeholder->SetPresenceState(PresenceStateOnline);
        BuddyStateChangedEventPtr changed = BuddyStateChangedEvent::Create(SmartPtr<Buddy>(this), placeholder);
        changed->m_contentType = notify->GetEventContentType();
        changed->m_body = body;
        m_eventChanged.PostEvent(SmartPtr<Buddy>(this), changed);
        return;
    }
    TrackContacts(notify, application, userAgent);
}

void Buddy::TrackContacts(const SubscriptionContentChangedEventPtr &notify, const String &application,
                          const String &userAgent) {
    const String body = notify->GetEventContent();
    const String senderName = notify->GetEventFrom().GetDisplayName();
    const String buddyUri = GetUri().GetFullUri();
    SmartPtr<PresenceDocument> document;
    if (body.empty()) {
        document = PresenceDocument::Offline(buddyUri, GetDisplayName(), application);
    } else {
        MethodResult<SmartPtr<PresenceDocument>> read = PresenceDocument::Create(body);
        if (read.Failed()) {
            HN_LOG_ERROR("Buddy " << buddyUri << " cannot read a NOTIFY body: " << read.GetError());
            return;
        }
        document = read.GetValue();
    }
    // The NOTIFY comes from the presence service, which reports every
    // device of the buddy in its atoms.
    const bool fromService = m_serverPresence && !Header::IsSdk2UserAgent(userAgent);
    const SipUri subscriptionContact = m_subscription.IsNull() ? SipUri() : m_subscription->GetContact();

    Contacts unseen = m_contacts;
    Contacts seen;
    auto see = [&](const String &key) {
        Contacts::iterator found = unseen.find(key);
        if (found == unseen.end()) return;
        seen[key] = found->second;
        unseen.erase(key);
    };
    for (const auto &entry : document->GetPresenceAtoms()) {
        const PresenceAtomPtr &atom = entry.second;
        const String &atomId = atom->GetId();
        // Where the contact's URI comes from; an empty atom contact is the
        // service's word for the buddy as a whole.
        MethodResult<SipUri> uri(subscriptionContact);
        if (fromService) uri = atom->GetContact().empty() ? MethodResult<SipUri>(SipUri()) : SipUri::Parse(atom->GetContact());
        // Short ids are held with the URI appended, so look under both.
        const String contactId =
            uri.Succeeded() ? BuddyContact::ContactId(atomId, uri.GetValue().GetFullUri(), false) : atomId;
        see(atomId);
        see(contactId);

        BuddyContactPtr contact;
        bool found = GetBuddyContact(atomId, contact) || GetBuddyContact(contactId, contact) ||
                     GetBuddyContactByContact(subscriptionContact.GetFullUri(), contact);
        if (found && m_sipDisplayName == senderName && contact->SameAs(*atom)) continue;
        if (atom->GetContact() == buddyUri) {
            if (m_serverPresence) ForceAllBuddyContactsOffline();
            break;
        }
        if (uri.Failed()) {
            HN_LOG_ERROR("Buddy " << buddyUri << " cannot read the atom contact '" << atom->GetContact()
                                  << "': " << uri.GetError());
            return;
        }
        const String contactApplication = fromService ? atom->GetApplication() : application;
        const bool isNew = !found;
        if (isNew) {
            MethodResult<BuddyContactPtr> made =
                BuddyContact::CreateAndInitialize(m_registration, uri.GetValue(), senderName, m_expiration, m_retry,
                                                  m_failedSubscribeTime, contactApplication, m_serverPresence);
            if (made.Failed()) {
                HN_LOG_ERROR("Buddy " << buddyUri << " cannot make a contact: " << made.GetError());
                return;
            }
            contact = made.GetValue();
            contact->_EventChanged().AddEventListener(&Buddy::OnBuddyContactChanged, this);
        } else if (!fromService) {
            // It follows its own subscription.
            continue;
        }
        const PresenceState before = contact->GetPresenceState();
        contact->SetPresenceState(atom->GetPresenceState());
        contact->SetPresenceMessage(atom->GetPresenceMessage());
        contact->SetPriority(atom->GetPriority());
        contact->SetId(contactId);
        SafeAddBuddyContact(contact);
        m_sipDisplayName = senderName;
        if (isNew || before != PresenceStateOffline || contact->GetPresenceState() != PresenceStateOffline)
            PostChanged(contact);
    }
    if (unseen.empty() || !m_serverPresence) return;
    for (auto &entry : unseen) SetOffline(entry.second);
    for (auto &entry : seen)
        if (entry.second->GetPresenceState() != PresenceStateOffline) PostChanged(entry.second);
}

}  // namespace HalynClient
