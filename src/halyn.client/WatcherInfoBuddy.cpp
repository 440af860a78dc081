#include "halyn.client/WatcherInfoBuddy.h"

#include "halyn.client/Header.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.client/WatcherInfoDocument.h"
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

namespace {

// An atom without contact speaks of the account as a whole.
MethodResult<SipUri> AtomContact(const String &text) {
    if (text.empty()) return MethodResult<SipUri>(SipUri());
    return SipUri::Parse(text);
}

}  // namespace

WatcherInfoBuddy::WatcherInfoBuddy(const SipUri &uri, const String &displayName, uint32_t groupId,
                                   const String &buddyData)
    : HalynWeb::Buddy(uri, displayName, groupId, buddyData), m_serverPresence(false) {}

WatcherInfoBuddy::~WatcherInfoBuddy() { DetachSubscription(); }

MethodResult<SmartPtr<WatcherInfoBuddy>> WatcherInfoBuddy::Create(
    const RegistrationPtr &registration, const SipUri &uri, const String &displayName, const String &sipDisplayName,
    const String &second, const String &application, const TimeSpan &expiration, const TimeSpan &retry,
    const TimeSpan &failedRetry, uint32_t groupId, const String &buddyData, bool serverPresence) {
    SmartPtr<WatcherInfoBuddy> made =
        SmartPtr<WatcherInfoBuddy>::FromNew(new WatcherInfoBuddy(uri, displayName, groupId, buddyData));
    VoidMethodResult init =
        made->Init(registration, sipDisplayName, second, application, expiration, retry, failedRetry, serverPresence);
    if (init.Failed()) return MethodResult<SmartPtr<WatcherInfoBuddy>>::FromError(init.GetError());
    return MethodResult<SmartPtr<WatcherInfoBuddy>>(made);
}

VoidMethodResult WatcherInfoBuddy::Init(const RegistrationPtr &registration, const String &sipDisplayName,
                                        const String &second, const String &application, const TimeSpan &expiration,
                                        const TimeSpan &retry, const TimeSpan &failedRetry, bool serverPresence) {
    m_sipDisplayName = sipDisplayName;
    m_second = second;
    m_expiration = expiration;
    m_retry = retry;
    m_failedRetry = failedRetry;
    m_registration = registration;
    m_serverPresence = serverPresence;
    if (registration.IsNull()) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    MethodResult<SubscriptionPtr> made = registration->CreateSubscription(
        GetUri(), String(PresenceDocument::WATCHERINFO_EVENT), String(PresenceDocument::WATCHERINFO_CONTENT_TYPE),
        expiration, retry, Header::GetStandardHeaders(application));
    if (made.Failed()) return VoidMethodResult(made.GetError());
    m_subscription = made.GetValue();
    m_subscription->_EventSubscriptionContentChanged().AddEventListener(&WatcherInfoBuddy::OnSubscriptionContentChanged,
                                                                        this);
    m_subscription->_EventSubscriptionStateChanged().AddEventListener(&WatcherInfoBuddy::OnSubscriptionStateChanged,
                                                                      this);
    PostChanged(BuddyContactPtr());
    return VoidMethodResult();
}

void WatcherInfoBuddy::DetachSubscription() {
    if (m_subscription.IsNull()) return;
    m_subscription->_EventSubscriptionContentChanged().RemoveEventListener(
        &WatcherInfoBuddy::OnSubscriptionContentChanged, this);
    m_subscription->_EventSubscriptionStateChanged().RemoveEventListener(&WatcherInfoBuddy::OnSubscriptionStateChanged,
                                                                         this);
    m_subscription = SubscriptionPtr();
}

void WatcherInfoBuddy::PostChanged(const BuddyContactPtr &contact) {
    m_eventChanged.PostEvent(SmartPtr<WatcherInfoBuddy>(this),
                             WatcherInfoBuddyStateChangedEvent::Create(SmartPtr<WatcherInfoBuddy>(this), contact));
}

bool WatcherInfoBuddy::GetBuddyContact(const String &contactUri, BuddyContactPtr &out) const {
    for (const auto &entry : m_contacts) {
        if (StringHelper::StringEqual(entry.first.GetFullUri(), contactUri, true)) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

void WatcherInfoBuddy::SafeAddBuddyContact(const BuddyContactPtr &contact) {
    m_contacts[contact->GetContact()] = contact;
}

void WatcherInfoBuddy::SafeRemoveBuddyContact(const String &contactUri) {
    MethodResult<SipUri> uri = SipUri::Parse(contactUri);
    if (!HN_CHECK(uri.Succeeded(), "SipUri::Parse(contactUri).Succeeded()")) return;
    m_contacts.erase(uri.GetValue());
}

const BuddyContactPtr *WatcherInfoBuddy::Find(const String &contactUri) const {
    MethodResult<SipUri> uri = SipUri::Parse(contactUri);
    if (!HN_CHECK(uri.Succeeded(), "SipUri::Parse(contactUri).Succeeded()")) return nullptr;
    Contacts::const_iterator found = m_contacts.find(uri.GetValue());
    return found == m_contacts.end() ? nullptr : &found->second;
}

PresenceState WatcherInfoBuddy::GetPresenceState(const String &contactUri) const {
    const BuddyContactPtr *found = Find(contactUri);
    return found ? (*found)->GetPresenceState() : PresenceStateOffline;
}

const String &WatcherInfoBuddy::GetPresenceMessage(const String &contactUri) const {
    const BuddyContactPtr *found = Find(contactUri);
    return found ? (*found)->GetPresenceMessage() : PresenceDocument::GetPresenceEmptyString();
}

const String &WatcherInfoBuddy::GetApplication(const String &contactUri) const {
    const BuddyContactPtr *found = Find(contactUri);
    return found ? (*found)->GetApplication() : PresenceDocument::GetPresenceEmptyString();
}

bool WatcherInfoBuddy::BuddyContactExists(const String &oldUri, const String &newUri) {
    if (m_contacts.size() == 1 &&
        StringHelper::StringEqual(m_contacts.begin()->first.GetFullUri(), oldUri, true)) {
        MethodResult<SipUri> uri = SipUri::Parse(newUri);
        if (!HN_CHECK(uri.Succeeded(), "SipUri::Parse(newUri).Succeeded()")) return false;
        BuddyContactPtr contact = m_contacts.begin()->second;
        m_contacts.clear();
        contact->SetContact(uri.GetValue());
        SafeAddBuddyContact(contact);
        return true;
    }
    BuddyContactPtr found;
    return GetBuddyContact(newUri, found);
}

void WatcherInfoBuddy::Update(const HalynWeb::Buddy &record) {
    if (!HN_CHECK(GetUri() == record.GetUri(), "m_uri == b.GetUri()")) return;
    SetRecord(record.GetDisplayName(), record.GetGroupId(), record.GetBuddyData());
}

void WatcherInfoBuddy::ForceSubscribeToRefresh() {
    if (!m_subscription.IsNull()) m_subscription->ForceRefresh();
}

void WatcherInfoBuddy::OnSubscriptionStateChanged(
    const HalynSip::Subscription::EventSubscriptionStateChanged::args_t &args) {
    if (args.GetArgs().IsNull() || args.GetArgs()->GetState() != HalynSip::SubscriptionStateClosed) return;
    if (args.GetSender().Get() == m_subscription.Get()) DetachSubscription();
}

void WatcherInfoBuddy::OnSubscriptionContentChanged(
    const HalynSip::Subscription::EventSubscriptionContentChanged::args_t &args) {
    const SubscriptionContentChangedEventPtr &notify = args.GetArgs();
    if (notify.IsNull()) return;
    const String application = Header::GetApplication(notify->GetSipHeaders());
    if (notify->GetEventContentType() == PresenceDocument::WATCHERINFO_CONTENT_TYPE) {
        ReadWatchers(notify->GetEventContent(), application);
        return;
    }
    uint32_t error = ReadPresence(notify, application);
    if (error != 0) HN_LOG_ERROR("WatcherInfoBuddy " << GetUri().GetFullUri() << " NOTIFY failed: " << error);
}

void WatcherInfoBuddy::ReadWatchers(const String &content, const String &application) {
    if (content.empty()) return;
    // One parse for the whole list (the reader also bounds size and count).
    for (const WatcherInfoDocumentPtr &watcher : WatcherInfoDocument::CreateAll(content)) {
        if (!watcher->IsPendingPresenceSubscribe()) continue;
        m_eventWatcherInfo.PostEvent(SmartPtr<WatcherInfoBuddy>(this),
                                     WatcherInfoEvent::Create(watcher->GetWatcher(), application,
                                                              watcher->GetDisplayName()));
    }
}

uint32_t WatcherInfoBuddy::ReadPresence(const SubscriptionContentChangedEventPtr &notify, const String &application) {
    const String content = notify->GetEventContent();
    const String senderName = notify->GetEventFrom().GetDisplayName();
    const String ownUri = GetUri().GetFullUri();
    SmartPtr<PresenceDocument> document;
    if (content.empty()) {
        document = PresenceDocument::Offline(ownUri, GetDisplayName(), application);
    } else {
        MethodResult<SmartPtr<PresenceDocument>> read = PresenceDocument::Create(content);
        if (read.Failed()) {
            HN_LOG_ERROR("WatcherInfoBuddy " << ownUri << " cannot read a NOTIFY body: " << read.GetError());
            return read.GetError();
        }
        document = read.GetValue();
    }
    const String subscriptionContact = m_subscription.IsNull() ? String() : m_subscription->GetContact().GetFullUri();
    for (const auto &entry : document->GetPresenceAtoms()) {
        const PresenceAtomPtr &atom = entry.second;
        BuddyContactPtr contact;
        bool found = GetBuddyContact(atom->GetContact(), contact) || GetBuddyContact(subscriptionContact, contact);
        if (found && senderName == m_sipDisplayName && contact->SameAs(*atom)) continue;
        if (atom->GetContact() == ownUri) {
            Contacts contacts = m_contacts;
            for (auto &held : contacts) {
                if (held.second->GetPresenceState() == PresenceStateOffline) continue;
                held.second->SetPresenceState(PresenceStateOffline);
                held.second->SetPresenceMessage(String());
                SafeAddBuddyContact(held.second);
                PostChanged(held.second);
            }
            return 0;
        }
        MethodResult<SipUri> uri = AtomContact(atom->GetContact());
        if (uri.Failed()) {
            HN_LOG_ERROR("WatcherInfoBuddy " << ownUri << " cannot read the atom contact '" << atom->GetContact()
                                             << "': " << uri.GetError());
            return uri.GetError();
        }
        if (!found) {
            MethodResult<BuddyContactPtr> made =
                BuddyContact::CreateAndInitialize(m_registration, uri.GetValue(), senderName, m_expiration, m_retry,
                                                  m_failedRetry, atom->GetApplication(), m_serverPresence);
            if (made.Failed()) {
                HN_LOG_ERROR("WatcherInfoBuddy " << ownUri << " cannot make a contact: " << made.GetError());
                return made.GetError();
            }
            contact = made.GetValue();
        }
        contact->SetPresenceState(atom->GetPresenceState());
        contact->SetPresenceMessage(atom->GetPresenceMessage());
        contact->SetPriority(atom->GetPriority());
        contact->SetId(atom->GetId());
        SafeAddBuddyContact(contact);
        m_sipDisplayName = senderName;
        PostChanged(contact);
    }
    return 0;
}

}  // namespace HalynClient
