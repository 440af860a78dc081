// A login context's buddy, group, presence, watcher and message events as
// API events. The login binding attaches them for the login's life; each
// fills zero or more records and posts them with aggregation on.
#include "LoginContextRecords.h"

#include <vector>

#include "Frame.h"
#include "halyn.api/Conversions.h"
#include "halyn.client/Buddy.h"
#include "halyn.client/BuddyContact.h"
#include "halyn.client/BuddyStateChangedEvent.h"
#include "halyn.client/Header.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/NetworkMessage.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.client/ReverseBuddy.h"
#include "halyn.client/ReverseBuddyEvent.h"
#include "halyn.system/Log.h"
#include "halyn/halyn.h"
#include "sdk/HncEventPrims.h"

namespace HalynApi {

using HalynClient::LoginContext;
using HalynClient::LoginContextPtr;
using HalynSystem::String;

namespace {

char *Copy(const String &text) { return hn_strdup_internal(text.c_str()); }
char *Unencoded(const HalynCore::SipUri &uri) { return Copy(uri.GetUnencodedUri()); }
char *HandleOf(const LoginContextPtr &login) { return Copy(login->GetObjectHandle().GetValue()); }
// NULL for an empty alias, as the record wants it.
char *AliasOrNull(const HalynSip::SipFrom &from) {
    String alias = from.GetAliasUserNameCanonical();
    return alias.empty() ? nullptr : Copy(alias);
}

const char kUserAppDataEvent[] = "x-halyn-p2p-notify";
const char *const kServerDataEvents[] = {"x-halyn-server-app-data", "x-halyn-userprop-change",
                                         "x-halyn-chanprop-change"};

bool IsServerDataEvent(const String &event) {
    for (const char *name : kServerDataEvents)
        if (event == name) return true;
    return false;
}

hn_evt_buddy_changed *BuddyChanged(const LoginContextPtr &login, const HalynClient::Buddy &buddy, int change) {
    hn_evt_buddy_changed *event = nullptr;
    hn_evt_buddy_changed_create_internal(&event);
    if (!event) return nullptr;
    event->account_handle = HandleOf(login);
    event->change_type = static_cast<hn_change_type_t>(change);
    event->buddy_uri = Unencoded(buddy.GetUri());
    event->display_name = Copy(buddy.GetDisplayName());
    event->buddy_data = Copy(buddy.GetBuddyData());
    event->group_id = static_cast<int>(buddy.GetGroupId());
    return event;
}

hn_evt_buddy_group_changed *GroupChanged(const LoginContextPtr &login, const HalynWeb::BuddyGroup &group, int change) {
    hn_evt_buddy_group_changed *event = nullptr;
    hn_evt_buddy_group_changed_create_internal(&event);
    if (!event) return nullptr;
    event->account_handle = HandleOf(login);
    event->change_type = static_cast<hn_change_type_t>(change);
    event->group_id = static_cast<int>(group.GetGroupId());
    event->group_name = Copy(group.GetName());
    event->group_data = Copy(group.GetData());
    return event;
}

hn_evt_buddy_presence *PresenceRecord(const String &accountHandle, const String &uri, const String &displayName) {
    hn_evt_buddy_presence *event = nullptr;
    hn_evt_buddy_presence_create_internal(&event);
    if (!event) return nullptr;
    event->account_handle = Copy(accountHandle);
    event->buddy_uri = Copy(uri);
    event->display_name = Copy(displayName);
    return event;
}

const int kChangeSet = 1;
const int kChangeDelete = 2;

}  // namespace

HalynSystem::VoidMethodResult BuddyPresenceListRecords(const String &accountHandle, const String &body,
                                                       std::vector<hn_evt_buddy_presence *> &records) {
    HalynSystem::MethodResult<HalynSystem::Vector<HalynSystem::SmartPtr<HalynClient::PresenceDocument>>> documents =
        HalynClient::PresenceDocument::ParseListDocument(body);
    if (documents.Failed()) return HalynSystem::VoidMethodResult(documents.GetError());
    for (const auto &document : documents.GetValue()) {
        if (document.IsNull()) continue;
        for (const auto &entry : document->GetPresenceAtoms()) {
            if (entry.second.IsNull()) continue;
            const HalynClient::PresenceAtom &atom = *entry.second;
            hn_evt_buddy_presence *event =
                PresenceRecord(accountHandle, document->GetPresentityUri(), document->GetDisplayName());
            if (!event) continue;
            event->presence = Cvt(atom.GetPresenceState());
            event->custom_message = Copy(atom.GetPresenceMessage());
            event->application = Copy(atom.GetApplication());
            event->contact = Copy(atom.GetContact());
            event->priority = Copy(atom.GetPriority());
            event->id = Copy(atom.GetId());
            records.push_back(event);
        }
    }
    return HalynSystem::VoidMethodResult();
}

void Handlers::BindToAccountEvents(const LoginContextPtr &login, bool add) {
    if (login.IsNull()) return;
    login->_EventAfterBuddySet().UpdateEventListener(&Handlers::OnLoginContextBuddySet, this, add);
    login->_EventBeforeBuddyDeleted().UpdateEventListener(&Handlers::OnLoginContextBuddyDeleted, this, add);
    login->_EventAfterBuddyGroupSet().UpdateEventListener(&Handlers::OnLoginContextBuddyGroupSet, this, add);
    login->_EventBeforeBuddyGroupDeleted().UpdateEventListener(&Handlers::OnLoginContextBuddyGroupDeleted, this, add);
    login->_EventAfterBuddyPresenceChanged().UpdateEventListener(&Handlers::OnLoginContextBuddyPresenceChanged, this,
                                                                 add);
    login->_EventPublicationStateChanged().UpdateEventListener(&Handlers::OnPublicationStateChanged, this, add);
    login->_EventAfterReverseBuddyAdded().UpdateEventListener(&Handlers::OnLoginContextAfterReverseBuddyAdded, this,
                                                              add);
    login->_EventAfterServerPresenceReverseBuddyAdded().UpdateEventListener(
        &Handlers::OnLoginContextAfterServerPresenceReverseBuddyAdded, this, add);
    login->_EventNetworkMessageReceived().UpdateEventListener(&Handlers::OnLoginContextNetworkMessageReceived, this,
                                                              add);
    login->_EventOutOfBandNotifyReceived().UpdateEventListener(&Handlers::OnLoginContextOutOfDialogNotifyReceived, this,
                                                               add);
}

void Handlers::OnLoginContextBuddySet(const LoginContext::EventBuddy::args_t &args) {
    if (args.GetSender().IsNull() || args.GetArgs().IsNull()) return;
    hn_evt_buddy_changed *event = BuddyChanged(args.GetSender(), *args.GetArgs(), kChangeSet);
    PostEvent(event, true);
}

void Handlers::OnLoginContextBuddyDeleted(const LoginContext::EventBuddy::args_t &args) {
    if (args.GetSender().IsNull() || args.GetArgs().IsNull()) return;
    hn_evt_buddy_changed *event = BuddyChanged(args.GetSender(), *args.GetArgs(), kChangeDelete);
    PostEvent(event, true);
}

void Handlers::OnLoginContextBuddyGroupSet(const LoginContext::EventBuddyGroup::args_t &args) {
    if (args.GetSender().IsNull() || args.GetArgs().IsNull()) return;
    hn_evt_buddy_group_changed *event = GroupChanged(args.GetSender(), *args.GetArgs(), kChangeSet);
    PostEvent(event, true);
}

void Handlers::OnLoginContextBuddyGroupDeleted(const LoginContext::EventBuddyGroup::args_t &args) {
    if (args.GetSender().IsNull() || args.GetArgs().IsNull()) return;
    hn_evt_buddy_group_changed *event = GroupChanged(args.GetSender(), *args.GetArgs(), kChangeDelete);
    PostEvent(event, true);
}

void Handlers::OnLoginContextBuddyPresenceChanged(const LoginContext::EventBuddyPresenceChanged::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::BuddyStateChangedEvent &change = *args.GetArgs();
    if (change.GetBuddy().IsNull()) return;
    const HalynClient::Buddy &buddy = *change.GetBuddy();
    const HalynSystem::SmartPtr<HalynClient::BuddyContact> &contact = change.GetBuddyContact();
    if (contact.IsNull()) {
        hn_evt_buddy_presence *event = PresenceRecord(login->GetObjectHandle().GetValue(),
                                                      buddy.GetUri().GetUnencodedUri(), buddy.GetDisplayName());
        if (!event) return;
        event->presence = buddy_presence_unknown;
        event->custom_message = Copy("");
        event->application = Copy("");
        event->contact = Copy("");
        event->priority = Copy("");
        event->id = Copy("");
        PostEvent(event, true);
        return;
    }
    if (change.m_contentType.empty() || change.m_body.empty()) {
        hn_evt_buddy_presence *event = PresenceRecord(login->GetObjectHandle().GetValue(),
                                                      buddy.GetUri().GetUnencodedUri(), buddy.GetDisplayName());
        if (!event) return;
        event->presence = Cvt(contact->GetPresenceState());
        event->custom_message = Copy(contact->GetPresenceMessage());
        event->application = Copy(contact->GetApplication());
        event->contact = Unencoded(contact->GetContact());
        event->priority = Copy(contact->GetPriority());
        event->id = Copy(contact->GetId());
        PostEvent(event, true);
        return;
    }
    HN_LOG(HalynSystem::LogInfo, change.m_body);
    std::vector<hn_evt_buddy_presence *> records;
    HalynSystem::VoidMethodResult read =
        BuddyPresenceListRecords(login->GetObjectHandle().GetValue(), change.m_body, records);
    if (read.Failed()) {
        HN_LOG(HalynSystem::LogError, "Error parsing presence document: vr=" << read.GetError());
        return;
    }
    for (hn_evt_buddy_presence *event : records) PostEvent(event, true);
}

void Handlers::OnPublicationStateChanged(const LoginContext::EventPublicationStateChanged::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynSip::PublicationStateChangedEvent &change = *args.GetArgs();
    hn_evt_publication_state_changed *event = nullptr;
    hn_evt_publication_state_changed_create_internal(&event);
    if (!event) return;
    event->account_handle = HandleOf(login);
    event->state = static_cast<int>(change.GetState());
    event->status_code = static_cast<int>(change.GetStatusCode());
    event->status_string = Copy(change.GetStatusText());
    event->alias_username = Copy(change.GetAlias());
    if (change.GetStatusCode() <= 299) {
        HalynSystem::MethodResult<HalynSystem::SmartPtr<HalynClient::PresenceDocument>> document =
            HalynClient::PresenceDocument::Create(change.GetBody());
        if (document.Failed() || document.GetValue().IsNull()) {
            HN_LOG(HalynSystem::LogError, "Failed to Parse Presence Document: vr=" << document.GetError());
        } else if (document.GetValue()->GetPresenceAtoms().empty()) {
            HN_LOG(HalynSystem::LogError, "No Presence Atoms found.");
        } else {
            const HalynClient::PresenceAtomPtr &first = document.GetValue()->GetPresenceAtoms().begin()->second;
            if (!first.IsNull()) {
                event->presence = Cvt(first->GetPresenceState());
                event->custom_message = Copy(first->GetPresenceMessage());
            }
        }
    }
    PostEvent(event, true);
}

void Handlers::OnLoginContextAfterReverseBuddyAdded(const LoginContext::EventReverseBuddyAdded::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::ReverseBuddy &watcher = *args.GetArgs();
    // Answered already (by a rule or earlier): nothing to ask.
    if (!watcher.GetPendingApproval()) return;
    hn_evt_subscription *event = nullptr;
    hn_evt_subscription_create_internal(&event);
    if (!event) return;
    event->account_handle = HandleOf(login);
    event->buddy_uri = Unencoded(watcher.GetUri());
    event->display_name = Copy(watcher.GetSipDisplayName());
    event->subscription_handle = Copy(watcher.GetObjectHandle().GetValue());
    event->subscription_type = 0;
    event->application = Copy(watcher.GetApplication());
    PostEvent(event, true);
}

void Handlers::OnLoginContextAfterServerPresenceReverseBuddyAdded(
    const LoginContext::EventServerPresenceReverseBuddyAdded::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::ReverseBuddyEvent &watcher = *args.GetArgs();
    hn_evt_subscription *event = nullptr;
    hn_evt_subscription_create_internal(&event);
    if (!event) return;
    event->account_handle = HandleOf(login);
    event->buddy_uri = Copy(watcher.GetUri());
    event->display_name = Copy(watcher.GetDisplayName());
    event->subscription_handle = Copy(watcher.GetSubscriptionId());
    event->subscription_type = 0;
    event->application = Copy(watcher.GetApplication());
    PostEvent(event, true);
}

void Handlers::OnLoginContextNetworkMessageReceived(const LoginContext::EventNetworkMessageReceived::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::NetworkMessage &message = *args.GetArgs();
    hn_evt_network_message *event = nullptr;
    hn_evt_network_message_create_internal(&event);
    if (!event) return;
    event->account_handle = HandleOf(login);
    event->network_message_type = Cvt(message.GetType());
    event->sender_uri = Unencoded(message.GetSender().GetUri());
    event->sender_display_name = Copy(message.GetSender().GetDisplayName());
    event->sender_alias_username = AliasOrNull(message.GetSender());
    event->receiver_alias_username = AliasOrNull(message.GetReceiver());
    event->content_type = Copy(message.GetContentType());
    event->content = Copy(message.GetContent());
    PostEvent(event, true);
}

void Handlers::OnLoginContextOutOfDialogNotifyReceived(const LoginContext::EventOutOfBandNotifyReceived::args_t &args) {
    const LoginContextPtr &login = args.GetSender();
    if (login.IsNull() || args.GetArgs().IsNull()) return;
    const HalynSip::IncomingMessageEvent &notify = *args.GetArgs();
    // Compared whole and with its letter case.
    String name = HalynClient::Header::GetEvent(notify.GetAdditionalHeaders());
    if (name == kUserAppDataEvent) {
        // A blocked sender's data is dropped like a blocked message.
        if (login->UserBlocked(notify.GetFrom().GetUri())) return;
        hn_evt_user_app_data *event = nullptr;
        hn_evt_user_app_data_create_internal(&event);
        if (!event) return;
        event->account_handle = HandleOf(login);
        event->from_uri = Unencoded(notify.GetFrom().GetUri());
        event->content_type = Copy(notify.GetContentType());
        event->content = Copy(notify.GetContent());
        PostEvent(event, true);
        return;
    }
    if (!IsServerDataEvent(name)) return;
    // Only the service speaks for itself: anyone could send such a NOTIFY
    // straight to the account's SIP port.
    if (!notify.GetFromRegistrarFlow()) {
        HN_LOG(HalynSystem::LogWarning, "Dropped \"" << name << "\" data that did not come from the registrar");
        return;
    }
    hn_evt_server_app_data *event = nullptr;
    hn_evt_server_app_data_create_internal(&event);
    if (!event) return;
    event->account_handle = HandleOf(login);
    event->content_type = Copy(notify.GetContentType());
    event->content = Copy(notify.GetContent());
    PostEvent(event, true);
}

}  // namespace HalynApi
