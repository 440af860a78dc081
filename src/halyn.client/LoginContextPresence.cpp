// The login's presence: its buddies and buddy groups, its own presence
// (published to the service, or sent to the watchers it approved), and who
// may watch it (rules, the buddy management mode, the application's answer).
// Command handler's apartment only, like the rest of the login.
#include "halyn.client/Header.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/StringStream.h"

namespace HalynClient {

using HalynCore::SipUri;
using HalynSystem::ArRpc;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::FailOnce;
using HalynSystem::MethodResult;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::StateOf;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::Vector;
using HalynSystem::VoidMethodResult;
using HalynWeb::AcceptRule;
using HalynWeb::AcceptRulePtr;
using HalynWeb::BlockRule;
using HalynWeb::BlockRulePtr;
using HalynWeb::BuddyGroup;
using HalynWeb::BuddyGroupPtr;
using HalynWeb::MatchRule;

// These three intervals go together into both Buddy::Create and WatcherInfoBuddy::Create. The
// expiration is also the lifetime SetPresenceInternal asks for when it publishes a document with a
// body.
const TimeSpan kPresenceExpiration = TimeSpan::FromMinutes(20);
const TimeSpan kPresenceRetry = TimeSpan::FromMinutes(5);
const TimeSpan kPresenceFailedRetry = TimeSpan::FromMinutes(1);

namespace {

// In the two-argument forms the first type is the request kept for the completion handler and the
// second is the response. The ArRpcV forms carry a request only. StateOf and dynamic_cast pick a
// result out by these exact types, so Begin, completion and End must name the same one. Both rule
// deletions share MatchRuleResult, since a pattern is all they need.
typedef ArRpc<HalynWeb::BuddyPtr, BuddyPtr> BuddySetResult;
typedef ArRpcV<SipUri> UriResult;
typedef ArRpc<BuddyGroupPtr, BuddyGroupPtr> GroupSetResult;
typedef ArRpcV<uint32_t> GroupRemoveResult;
typedef ArRpcV<BlockRulePtr> BlockRuleResult;
typedef ArRpcV<AcceptRulePtr> AcceptRuleResult;
typedef ArRpcV<MatchRule> MatchRuleResult;

// The registration publication asks for this long.
const TimeSpan kRegistrationPublication = TimeSpan::FromSeconds(1000);
const char *const kPriority = PresenceDocument::kDefaultPriority;

// A refusal is returned straight from Begin and carries no async result. The code that refuses
// does not call the callback, so a caller has to look at the returned value as well.
LoginContext::BeginResult Refused(uint32_t error) { return LoginContext::BeginResult::FromError(error); }

// Builds a rule for exactly one full URI, which is the form used when a rule is made for one
// particular watcher.
MatchRule UriRule(const SipUri &uri) { return MatchRule(HalynWeb::MatchRuleTypeUri, uri.GetFullUri()); }

// The map keys are patterns, so a lookup by URI has to ask each key whether it matches; find()
// would compare keys with keys instead. When several patterns match, the first in the map's own
// order decides, including its add-as-buddy or presence-only flag.
template <class Rules>
typename Rules::const_iterator FirstMatch(const Rules &rules, const SipUri &uri) {
    for (typename Rules::const_iterator i = rules.begin(); i != rules.end(); ++i)
        if (i->first.Matches(uri)) return i;
    return rules.end();
}

// Shared by the End methods that have no value to return: a null result gives an invalid-argument
// error, otherwise the code from End() becomes the outcome.
VoidMethodResult EndOf(const AsyncResultPtr &result) {
    return result.IsNull() ? VoidMethodResult(HalynSystem::kErrorInvalidArgument) : VoidMethodResult(result->End());
}

// Completes the reply whose result is the state of inner.
void CompleteReply(const AsyncResultPtr &inner, uint32_t error) { FailOnce(StateOf<UriResult>(inner), error); }

// A rule change at the service: refused unless logged in; send hands the
// service the request with the result as its state.
template <class Result, class Request, class Send>
LoginContext::BeginResult BeginRuleChange(LoginState state, const Request &request,
                                          const LoginContext::CallbackPtr &callback,
                                          const LoginContext::StatePtr &caller, Send send) {
    if (state != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    // The result stores the request, which is how CompleteRuleChange later knows what to insert or
    // erase without any lookup of its own.
    SmartPtr<Result> result = Result::Create(request, callback, caller);
    send(AsyncResultPtr(result));
    return LoginContext::BeginResult(AsyncResultPtr(result));
}

// Its completion: the service's error fails it and changes nothing here;
// success applies the change, then completes.
template <class Result, class Apply>
void CompleteRuleChange(const AsyncResultPtr &web, const VoidMethodResult &changed, Apply apply) {
    // StateOf yields nothing when the web result does not carry a result of this type; there is
    // then no caller to answer.
    SmartPtr<Result> result = StateOf<Result>(web);
    if (!result) return;
    if (changed.Failed()) {
        result->SetException(changed.GetError(), false);
        return;
    }
    // The change is applied before completion, so a callback that looks at the rules or the
    // watchers already finds them updated. SetComplete gets false here and in the other web
    // completions, and true where a Begin method finishes its result itself.
    apply(result->GetRequest());
    result->SetComplete(false);
}

// Adds a watcher as a buddy once the current handler has returned.
class AutoAddBuddyDelegate : public HalynSystem::IDelegateNoArgs {
    // Holds everything BeginSetBuddy needs by value, because it runs after the frame that queued
    // it is gone. The login pointer member keeps the target usable until then.
    HALYN_CLASS_NAME(AutoAddBuddyDelegate, HalynSystem::IDelegateNoArgs)

    AutoAddBuddyDelegate(const LoginContextPtr &login, const SipUri &uri, const AsyncCallbackPtr &callback,
                         const SharedStaObjectPtr &state)
        : m_loginContext(login), m_uri(uri), m_callback(callback), m_state(state) {}
    IDelegateNoArgs *Clone() const override { return new AutoAddBuddyDelegate(*this); }
    // The buddy is added with an empty name, empty data and group 0, as a subscription supplies
    // none of these here.
    void Execute() const override {
        LoginContext::BeginResult begun =
            m_loginContext->BeginSetBuddy(m_uri, String(), String(), 0, m_callback, m_state);
        // The login may have ended between queueing and running. BeginSetBuddy then refuses at
        // once without reaching the callback, so this check is the place where that shows.
        HN_CHECK(begun.Succeeded(), "m_loginContext->BeginSetBuddy(m_uri, ...).Succeeded()");
    }
    String ToString() const override {
        HalynSystem::StringStream text;
        text << IDelegateNoArgs::ToString() << " m_loginContext " << m_loginContext->GetObjectHandle().GetValue()
             << " m_uri " << m_uri.GetFullUri();
        return text.str();
    }

private:
    LoginContextPtr m_loginContext;
    SipUri m_uri;
    AsyncCallbackPtr m_callback;
    SharedStaObjectPtr m_state;
};

}  // namespace

// ---------------------------------------------------------------- start and end

bool LoginContext::ServerPresence() const {
    // Only an explicit true from the prelogin configuration counts. A missing configuration and an
    // unset value both read as false, so presence then goes directly to the watchers.
    if (m_preloginConfiguration.IsNull()) return false;
    const HalynSystem::Nullable<bool> &value = m_preloginConfiguration->GetServerPresenceEnabled();
    return value.HasValue() && value.GetValue();
}

// Sets up presence from what the login received: first the source of pending watchers, then groups
// and buddies, and the publication of the own state last.
void LoginContext::StartPresence() {
    // Watcher information comes from the service, so it is subscribed to only when the service
    // handles presence and persistence is on. Otherwise watchers arrive through
    // OnIncomingSipSubscriber.
    if (ServerPresence() && m_presenceMode.presencePersistence) {
        MethodResult<WatcherInfoBuddyPtr> watcher = WatcherInfoBuddy::Create(
            m_registration, m_uri, String(), String(), String(), m_application, kPresenceExpiration, kPresenceRetry,
            kPresenceFailedRetry, 0, String(), true);
        // A failure here is logged and the rest of the start goes on; m_watcherInfoBuddy stays
        // unset, which UnbindPresence allows for.
        if (watcher.Failed()) {
            HN_LOG_ERROR("WatcherInfoBuddy::Create failed - " << watcher.GetError());
        } else {
            m_watcherInfoBuddy = watcher.GetValue();
            m_watcherInfoBuddy->_EventWatcherInfo().AddEventListener(&LoginContext::OnWatcherInfoPending, this);
        }
    }
    // Containers are the groups and leaves the buddies. Groups are keyed by the id the service
    // gave them, the same id that buddy records refer to.
    if (!m_receivedBuddies.IsNull()) {
        for (const auto &group : m_receivedBuddies->GetContainers())
            m_buddyGroups[group.second->GetGroupId()] =
                BuddyGroup::Create(group.second->GetName(), group.second->GetData(), group.second->GetGroupId());
        for (const auto &listed : m_receivedBuddies->GetLeaves())
            MakeBuddy(*listed.second, !m_presenceMode.presencePersistence, nullptr);
    }
    if (ServerPresence() && m_presenceMode.presencePersistence) PublishAtRegistration();
}

// Sends the stored own state once when presence starts. Later changes go through
// SetPresenceInternal, which would send nothing for a state that equals the stored one.
void LoginContext::PublishAtRegistration() {
    PresenceStatePair own = GetOwnPresence();
    // With nothing stored, the own presence reads as offline and no document is sent. A state that
    // was stored while there was no registration is picked up here.
    if (own.state == PresenceStateOffline || m_registration.IsNull()) return;
    const String presentity = m_uri.GetFullUri();
    SmartPtr<PresenceDocument> document =
        PresenceDocument::Create(own.state, own.message, presentity, String(),
                                 presentity + ";line=" + m_registration->GetLine(), GetDisplayName(),
                                 String(kPriority), m_application, true);
    HalynSip::SipHeaders headers = Header::GetStandardHeaders(m_application);
    Header::AddHnAliasUserName(headers, m_uri.GetUnencodedUsername());
    m_registration->SendPresenceViaPublish(m_uri, GetDisplayName(), String(PresenceDocument::PRESENCE_CONTENT_TYPE),
                                           document->GetNotifyBody(), headers, kRegistrationPublication);
}

// Takes back what was published under each alias by setting it offline. It has to run before the
// state becomes logged out, because SetPresenceInternal refuses from then on.
void LoginContext::WithdrawPresence() {
    // SetPresenceInternal erases each alias from m_publishedAliases as it goes offline, so the
    // loop walks a copy; iterating over the member itself would leave the loop with an invalid
    // iterator.
    HalynSystem::Set<String> aliases = m_publishedAliases;
    for (const String &alias : aliases) {
        VoidMethodResult withdrawn = SetPresenceInternal(alias, m_uri, PresenceStateOffline, String());
        HN_CHECK(withdrawn.Succeeded(), "SetPresenceInternal(alias, m_uri, PresenceStateOffline, "").Succeeded()");
    }
}

// The flag remembers whether the listener is attached, so repeated calls with the same value
// neither add it twice nor remove one that is absent. Without a registration nothing happens and
// the flag keeps its value.
void LoginContext::BindSubscribers(bool bind) {
    if (m_registration.IsNull() || bind == m_listeningToSubscribers) return;
    m_registration->_EventIncomingSubscriber().UpdateEventListener(&LoginContext::OnIncomingSipSubscriber, this, bind);
    m_listeningToSubscribers = bind;
}

// Detaches the login from its watchers, buddies and watcher information before letting go of them.
// Something else may still hold one of these objects, and its events would otherwise keep calling
// into this login.
void LoginContext::UnbindPresence() {
    for (const ReverseBuddyPtr &watcher : m_reverseBuddies)
        watcher->_EventTerminated().RemoveEventListener(&LoginContext::OnReverseBuddyTerminated, this);
    m_reverseBuddies.clear();
    // The registration's end closes their dialogs: nothing is stopped here.
    for (auto &entry : m_buddies) entry.second->_EventChanged().RemoveEventListener(&LoginContext::OnBuddyChanged, this);
    m_buddies.clear();
    if (!m_watcherInfoBuddy.IsNull())
        m_watcherInfoBuddy->_EventWatcherInfo().RemoveEventListener(&LoginContext::OnWatcherInfoPending, this);
    m_watcherInfoBuddy = WatcherInfoBuddyPtr();
    // The ids handed out for pending server watchers belong to this login session and are
    // forgotten with it.
    m_pendingServerWatchers.clear();
}

// ---------------------------------------------------------------- buddies

BuddyPtr LoginContext::MakeBuddy(const HalynWeb::Buddy &record, bool contactTracking, uint32_t *error) {
    // Creates the live buddy for a service record, attaches the change listener and files it under
    // its URI. StartPresence uses it for the received list and OnWebClientBuddySet for a newly
    // added buddy.
    MethodResult<BuddyPtr> made = Buddy::Create(m_registration, record.GetUri(), record.GetDisplayName(), String(),
                                                m_application, kPresenceExpiration, kPresenceRetry,
                                                kPresenceFailedRetry, record.GetGroupId(), record.GetBuddyData(),
                                                ServerPresence(), contactTracking);
    // The error pointer is optional: StartPresence passes null and relies on the log line, while
    // OnWebClientBuddySet needs the code to fail its caller's result.
    if (error) *error = made.GetError();
    if (made.Failed()) {
        HN_LOG_ERROR("Buddy::Create failed - " << record.GetUri().GetFullUri() << " " << made.GetError());
        return BuddyPtr();
    }
    // The listener goes on only after creation succeeded and is taken off wherever the buddy
    // leaves m_buddies, in UnbindPresence and in both removal paths.
    made.GetValue()->_EventChanged().AddEventListener(&LoginContext::OnBuddyChanged, this);
    m_buddies[record.GetUri()] = made.GetValue();
    return made.GetValue();
}

void LoginContext::OnBuddyChanged(const Buddy::EventChanged::args_t &args) {
    // Passes the buddy's own event arguments on, with this login as the sender.
    m_eventAfterBuddyPresenceChanged.RaiseEvent(LoginContextPtr(this), args.GetArgs());
}

MethodResult<HalynSip::SubscriptionPtr> LoginContext::CreateSubscription(const SipUri &uri,
                                                                         const TimeSpan &expiration,
                                                                         const TimeSpan &retry) {
    // Presence being disabled is reported ahead of a missing registration, so the caller learns
    // the lasting reason first.
    if (!m_presenceMode.buddiesAndPresence) return MethodResult<HalynSip::SubscriptionPtr>::FromError(kErrorPresenceDisabled);
    if (m_registration.IsNull()) return MethodResult<HalynSip::SubscriptionPtr>::FromError(HalynSystem::kErrorNotLoggedIn);
    return m_registration->CreateSubscription(uri, String(PresenceDocument::PRESENCE_EVENT),
                                              String(PresenceDocument::PRESENCE_CONTENT_TYPE), expiration, retry,
                                              Header::GetStandardHeaders(m_application));
}

LoginContext::BeginResult LoginContext::BeginSetBuddy(const SipUri &uri, const String &displayName,
                                                      const String &buddyData, uint32_t groupId,
                                                      const CallbackPtr &callback, const StatePtr &state) {
    // An invalid URI is refused whatever the login state; the state and the presence mode are
    // looked at only after that.
    if (!uri.IsValid()) return Refused(HalynSystem::kErrorInvalidArgument);
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.buddiesAndPresence) return Refused(kErrorPresenceDisabled);
    HalynWeb::BuddyPtr record = HalynWeb::Buddy::Create(uri, displayName, groupId, buddyData);
    SmartPtr<BuddySetResult> result = BuddySetResult::Create(record, callback, state);
    Buddies::iterator held = m_buddies.find(uri);
    // A URI not yet held goes to the service in either mode. The cast limits the comparison to the
    // part that is a service record: name, group and data, not the live state. A held buddy with
    // an equal record needs no request and completes below.
    if (held == m_buddies.end() ||
        (*record != static_cast<const HalynWeb::Buddy &>(*held->second) && m_presenceMode.presencePersistence)) {
        m_webClient->BeginBuddySet(record, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientBuddySet),
                                   result);
    } else {
        // The response is set before completion, since the callback may call EndSetBuddy at once
        // and read it.
        result->SetResponse(held->second);
        result->SetComplete(true);
    }
    return BeginResult(AsyncResultPtr(result));
}

void LoginContext::OnWebClientBuddySet(const AsyncResultPtr &web) {
    SmartPtr<BuddySetResult> result = StateOf<BuddySetResult>(web);
    if (!result) return;
    VoidMethodResult set = Reader().EndBuddySet(web);
    if (set.Failed()) {
        result->SetException(set.GetError(), false);
        return;
    }
    // The registration the buddy would subscribe through is gone.
    if (m_loginState != LoginStateLoggedIn) {
        result->SetException(HalynSystem::kErrorNotLoggedIn, false);
        return;
    }
    const HalynWeb::BuddyPtr &record = result->GetRequest();
    // Looked up again instead of carried over from BeginSetBuddy, because another request for the
    // same URI may have finished while this one was under way. Two quick adds thus give one buddy:
    // the first creates it and the second updates it.
    Buddies::iterator held = m_buddies.find(record->GetUri());
    BuddyPtr buddy;
    if (held == m_buddies.end()) {
        uint32_t error = 0;
        buddy = MakeBuddy(*record, m_presenceMode.presencePersistence, &error);
        if (buddy.IsNull()) {
            result->SetException(error, false);
            return;
        }
    } else {
        // The held object is updated in place, so its listener and the pointers the application
        // already has stay good.
        buddy = held->second;
        buddy->Update(*record);
    }
    // The event is posted before the result completes, and only once the buddy is in m_buddies.
    m_eventAfterBuddySet.PostEvent(LoginContextPtr(this), buddy);
    result->SetResponse(buddy);
    result->SetComplete(false);
}

MethodResult<BuddyPtr> LoginContext::EndSetBuddy(const AsyncResultPtr &result) {
    // The cast covers two cases at once: a null result and a result of another operation both give
    // a null pointer and become an invalid-argument error.
    BuddySetResult *set = dynamic_cast<BuddySetResult *>(result.Get());
    if (set == nullptr) return MethodResult<BuddyPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    if (set->End() != 0) return MethodResult<BuddyPtr>::FromError(set->End());
    return MethodResult<BuddyPtr>(set->GetResponse());
}

LoginContext::BeginResult LoginContext::BeginRemoveBuddy(const SipUri &uri, const CallbackPtr &callback,
                                                         const StatePtr &state) {
    if (!uri.IsValid()) return Refused(HalynSystem::kErrorInvalidArgument);
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.buddiesAndPresence) return Refused(kErrorPresenceDisabled);
    SmartPtr<UriResult> result = UriResult::Create(uri, callback, state);
    Buddies::iterator held = m_buddies.find(uri);
    // An unknown buddy is refused directly; the result just created is dropped without being
    // completed.
    if (held == m_buddies.end()) return Refused(kErrorNoSuchBuddy);
    // With persistence the service owns the list, so the buddy stays in m_buddies until
    // OnWebClientBuddyDeleted has the service's answer. If the service refuses, nothing has
    // changed here.
    if (m_presenceMode.presencePersistence) {
        m_webClient->BeginBuddyDelete(
            uri, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientBuddyDeleted), result);
        return BeginResult(AsyncResultPtr(result));
    }
    // Without persistence the removal is local and immediate. The extra pointer keeps the buddy
    // alive until the listener is off and its Release has run, even after the map lets go.
    BuddyPtr buddy = held->second;
    buddy->_EventChanged().RemoveEventListener(&LoginContext::OnBuddyChanged, this);
    buddy->Release();
    m_buddies.erase(uri);
    result->SetComplete(true);
    return BeginResult(AsyncResultPtr(result));
}

void LoginContext::OnWebClientBuddyDeleted(const AsyncResultPtr &web) {
    SmartPtr<UriResult> result = StateOf<UriResult>(web);
    if (!result) return;
    VoidMethodResult deleted = Reader().EndBuddyDelete(web);
    if (deleted.Failed()) {
        result->SetException(deleted.GetError(), false);
        return;
    }
    // The buddy may be gone already, for example after a second removal of the same URI or after
    // UnbindPresence cleared the map. The service has confirmed the deletion, so the result still
    // succeeds.
    Buddies::iterator held = m_buddies.find(result->GetRequest());
    if (held != m_buddies.end()) {
        // This copy holds the buddy through the posted event, the release and the erase from the
        // map.
        BuddyPtr buddy = held->second;
        m_eventBeforeBuddyDeleted.PostEvent(LoginContextPtr(this), buddy);
        buddy->_EventChanged().RemoveEventListener(&LoginContext::OnBuddyChanged, this);
        // Gone for good: its dialogs would otherwise refresh until logout.
        buddy->Release();
        m_buddies.erase(result->GetRequest());
    }
    result->SetComplete(false);
}

VoidMethodResult LoginContext::EndRemoveBuddy(const AsyncResultPtr &result) { return EndOf(result); }

// Groups exist only with persistence, unlike buddies, which the other mode also allows. An empty
// name is refused before anything else is looked at.
LoginContext::BeginResult LoginContext::BeginSetBuddyGroup(uint32_t groupId, const String &name, const String &data,
                                                           const CallbackPtr &callback, const StatePtr &state) {
    if (name.empty()) return Refused(HalynSystem::kErrorInvalidArgument);
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.presencePersistence) return Refused(kErrorPresenceDisabled);
    BuddyGroupPtr record = BuddyGroup::Create(name, data, groupId);
    SmartPtr<GroupSetResult> result = GroupSetResult::Create(record, callback, state);
    // Id 0 asks for a new group and skips the lookup, as the service assigns the real id. Any
    // other id has to be known already, and an unchanged record is answered from the held group
    // without a request.
    if (groupId != 0) {
        HalynSystem::Map<uint32_t, BuddyGroupPtr>::iterator held = m_buddyGroups.find(groupId);
        if (held == m_buddyGroups.end()) return Refused(kErrorNoSuchBuddyGroup);
        if (*record == *held->second) {
            result->SetResponse(held->second);
            result->SetComplete(true);
            return BeginResult(AsyncResultPtr(result));
        }
    }
    m_webClient->BeginBuddyGroupSet(
        record, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientBuddyGroupSet), result);
    return BeginResult(AsyncResultPtr(result));
}

void LoginContext::OnWebClientBuddyGroupSet(const AsyncResultPtr &web) {
    SmartPtr<GroupSetResult> result = StateOf<GroupSetResult>(web);
    if (!result) return;
    // The value returned on success is the group's id, which matters for a group that was sent
    // with id 0.
    MethodResult<uint32_t> set = Reader().EndBuddyGroupSet(web);
    if (set.Failed()) {
        result->SetException(set.GetError(), false);
        return;
    }
    // A late answer must not put a group into a login that is no longer logged in.
    if (m_loginState != LoginStateLoggedIn) {
        result->SetException(HalynSystem::kErrorNotLoggedIn, false);
        return;
    }
    const BuddyGroupPtr &record = result->GetRequest();
    HalynSystem::Map<uint32_t, BuddyGroupPtr>::iterator held = m_buddyGroups.find(record->GetGroupId());
    BuddyGroupPtr group;
    if (held == m_buddyGroups.end()) {
        // The id comes from the service's answer, not from the record. A group sent with id 0 and
        // answered with 7 is stored as m_buddyGroups[7], and its own id is 7 too.
        group = BuddyGroup::Create(record->GetName(), record->GetData(), set.GetValue());
        m_buddyGroups[group->GetGroupId()] = group;
    } else {
        // The contents are copied into the held group instead of replacing the pointer, so whoever
        // already holds the group sees the new name and data.
        group = held->second;
        *group = *record;
    }
    m_eventAfterBuddyGroupSet.PostEvent(LoginContextPtr(this), group);
    result->SetResponse(group);
    result->SetComplete(false);
}

MethodResult<BuddyGroupPtr> LoginContext::EndSetBuddyGroup(const AsyncResultPtr &result) {
    GroupSetResult *set = dynamic_cast<GroupSetResult *>(result.Get());
    if (set == nullptr) return MethodResult<BuddyGroupPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    if (set->End() != 0) return MethodResult<BuddyGroupPtr>::FromError(set->End());
    return MethodResult<BuddyGroupPtr>(set->GetResponse());
}

LoginContext::BeginResult LoginContext::BeginRemoveBuddyGroup(uint32_t groupId, const CallbackPtr &callback,
                                                              const StatePtr &state) {
    // The id is not checked against m_buddyGroups here; an unknown one goes to the service, whose
    // answer decides.
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.presencePersistence) return Refused(kErrorPresenceDisabled);
    SmartPtr<GroupRemoveResult> result = GroupRemoveResult::Create(groupId, callback, state);
    m_webClient->BeginBuddyGroupDelete(
        groupId, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientBuddyGroupDeleted),
        result);
    return BeginResult(AsyncResultPtr(result));
}

void LoginContext::OnWebClientBuddyGroupDeleted(const AsyncResultPtr &web) {
    SmartPtr<GroupRemoveResult> result = StateOf<GroupRemoveResult>(web);
    if (!result) return;
    VoidMethodResult deleted = Reader().EndBuddyGroupDelete(web);
    if (deleted.Failed()) {
        result->SetException(deleted.GetError(), false);
        return;
    }
    // A group that is not held locally is no error once the service has deleted it. Buddies that
    // still carry this group id are left as they are.
    HalynSystem::Map<uint32_t, BuddyGroupPtr>::iterator held = m_buddyGroups.find(result->GetRequest());
    if (held != m_buddyGroups.end()) {
        // Posted while the group is still in the map, so the event can be given the group itself.
        m_eventBeforeBuddyGroupDeleted.PostEvent(LoginContextPtr(this), held->second);
        m_buddyGroups.erase(result->GetRequest());
    }
    result->SetComplete(false);
}

VoidMethodResult LoginContext::EndRemoveBuddyGroup(const AsyncResultPtr &result) { return EndOf(result); }

// ---------------------------------------------------------------- own presence

PresenceStatePair LoginContext::GetOwnPresence() const {
    // The entry for the own user name wins, then the one stored under the empty alias, then a
    // default pair, which reads as offline. If user 1001 has only called SetPresence with an empty
    // alias, the lookup for 1001 fails and that entry is used.
    auto found = m_presenceStore.find(m_uri.GetUnencodedUsername());
    if (found == m_presenceStore.end()) found = m_presenceStore.find(String());
    return found == m_presenceStore.end() ? PresenceStatePair() : found->second;
}

// The entry for callers: it insists on being logged in and publishes for the login's own URI. The
// internal method accepts any state but logged out, which is what lets WithdrawPresence send its
// offline states outside the logged-in state.
VoidMethodResult LoginContext::SetPresence(const String &alias, PresenceState state, const String &message) {
    if (m_loginState != LoginStateLoggedIn) return VoidMethodResult(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.buddiesAndPresence) return VoidMethodResult(kErrorPresenceDisabled);
    return SetPresenceInternal(alias, m_uri, state, message);
}

VoidMethodResult LoginContext::SetPresenceInternal(const String &alias, const SipUri &target, PresenceState state,
                                                   const String &message) {
    if (m_loginState == LoginStateLoggedOut) return VoidMethodResult(HalynSystem::kErrorNotLoggedIn);
    if (!m_presenceMode.buddiesAndPresence) return VoidMethodResult(kErrorPresenceDisabled);
    // A missing entry reads as offline without message, so setting that
    // first sends nothing either.
    auto found = m_presenceStore.find(alias);
    PresenceStatePair before = found == m_presenceStore.end() ? PresenceStatePair() : found->second;
    // State and message both have to match. Going from online with no message to online with
    // "Lunch" is a change and is sent.
    if (before.state == state && before.message == message) return VoidMethodResult();
    PresenceStatePair now;
    now.state = state;
    now.message = message;
    // Stored before anything is sent, so the state holds even without a registration, and
    // PublishAtRegistration and ApproveReverseBuddy read it from here.
    m_presenceStore[alias] = now;
    // m_publishedAliases follows the store: an alias is in it while its last state set here is
    // anything but offline. WithdrawPresence depends on this to know what to take back.
    if (state == PresenceStateOffline) {
        auto published = m_publishedAliases.find(alias);
        if (published != m_publishedAliases.end()) m_publishedAliases.erase(published);
    } else {
        m_publishedAliases.insert(alias);
    }
    // Without a registration the call still succeeds; the state is kept and there is nobody to
    // send it to yet.
    if (m_registration.IsNull()) return VoidMethodResult();
    if (ServerPresence()) {
        // An alias replaces only the user part of the presentity. For sip:1001@example and alias
        // 2002 the document speaks for sip:2002@example, while the request itself still goes to
        // target.
        SipUri presentity = m_uri;
        if (!alias.empty()) presentity.SetUsernameFromUnencoded(alias);
        const String presentityText = presentity.GetFullUri();
        SmartPtr<PresenceDocument> document =
            PresenceDocument::Create(state, message, presentityText, String(),
                                     presentityText + ";line=" + m_registration->GetLine(), GetDisplayName(),
                                     String(kPriority), m_application, true);
        const String &body = document->GetNotifyBody();
        HalynSip::SipHeaders headers =
            m_broker.IsNull() ? Header::GetStandardHeaders(m_application) : m_broker->GetStandardHeaders();
        Header::AddHnAliasUserName(headers, alias);
        // A document with a body is published for twenty minutes. An empty body goes out with a
        // default TimeSpan instead, as there is no state to keep alive.
        m_registration->SendPresenceViaPublish(target, GetDisplayName(),
                                               String(PresenceDocument::PRESENCE_CONTENT_TYPE), body, headers,
                                               body.empty() ? TimeSpan() : kPresenceExpiration);
        return VoidMethodResult();
    }
    // Without server presence each approved watcher is told directly. The document then names the
    // login's own URI, whatever the alias.
    const String presentityText = m_uri.GetFullUri();
    const String contact = m_registration->GetContactUri().GetFullUri();
    // The walk uses a copy because a watcher that ends during it is erased from m_reverseBuddies
    // by OnReverseBuddyTerminated. Watchers still waiting for approval are passed over; they get
    // the current state from ApproveReverseBuddy when they are accepted.
    ReverseBuddies watchers = m_reverseBuddies;
    for (const ReverseBuddyPtr &watcher : watchers)
        if (!watcher->GetPendingApproval())
            watcher->SetPresence(presentityText, contact, GetDisplayName(), state, message, m_application);
    return VoidMethodResult();
}

// ---------------------------------------------------------------- watchers

void LoginContext::OnIncomingSipSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args) {
    const HalynSip::IncomingSubscriberEventPtr &event = args.GetArgs();
    // The subscriber supplies the URI, the contact and the way to answer, so without it there is
    // nothing to decide.
    if (event.IsNull() || event->GetSubscriber().IsNull()) return;
    const HalynSip::SubscriberPtr &subscriber = event->GetSubscriber();
    const HalynSip::SipHeaders headers = event->GetSipHeaders();
    const String userAgent = Header::GetUserAgent(headers);
    const String application = Header::GetApplication(headers);
    const SipUri from = subscriber->GetFrom().GetUri();
    const SipUri contact = subscriber->GetContact();

    // A buddy that watches us is online through the device it watches from.
    const bool serverPresenceOff = !m_preloginConfiguration.IsNull() &&
                                   m_preloginConfiguration->GetServerPresenceEnabled().HasValue() &&
                                   !m_preloginConfiguration->GetServerPresenceEnabled().GetValue();
    // This part runs before the login check and the rules, so a buddy's device is noted even when
    // its subscription is then turned down. It needs an explicit false for server presence or a
    // matching user agent; an unset configuration value alone does not count.
    Buddies::iterator buddy = m_buddies.find(from);
    if ((serverPresenceOff || Header::IsSdk2UserAgent(userAgent)) && buddy != m_buddies.end()) {
        BuddyContactPtr held;
        // A device already known is refreshed only while it shows as offline, since its
        // subscription is evidence that it is back. One shown in another state is left alone.
        if (buddy->second->GetBuddyContactByContact(contact.GetFullUri(), held)) {
            if (held->GetPresenceState() == PresenceStateOffline &&
                held->ReinitIfNecessary(m_registration).Succeeded() && !held->GetSubscription().IsNull())
                held->GetSubscription()->ForceRefresh();
        } else {
            // A new device starts as offline and takes the buddy's own intervals; its real state
            // has to come from the subscription made for it.
            buddy->second->SafeCreateAndAddBuddyContact(
                m_registration, contact, String(), buddy->second->GetExpirationTime(), buddy->second->RetryTime(),
                buddy->second->GetFailedSubscribeTime(), application, false, PresenceStateOffline);
        }
    }
    // Unanswered, the watcher would wait for its own time-out.
    if (m_loginState != LoginStateLoggedIn) {
        // In SIP, 480 means temporarily unavailable, which tells the watcher to try again later
        // without saying that it is blocked.
        event->SetDisposition(480);
        return;
    }
    // Accept rules are asked first, so a new watcher matched by both kinds of rule is accepted
    // here. A decision made by a rule passes false for createRule, because the rule is already
    // there.
    auto accept = FirstMatch(m_acceptRules, from);
    if (accept != m_acceptRules.end()) {
        AcceptSubscriber(args, accept->second->GetAddAsBuddy(), false, false);
        return;
    }
    auto block = FirstMatch(m_blockRules, from);
    if (block != m_blockRules.end()) {
        BlockSubscriber(args, block->second->GetBlockPresenceOnly(), false);
        return;
    }
    // No rule matches, so the management mode decides. The modes that accept or block on their own
    // also create a rule for this URI, and the watcher's next subscription is then settled by that
    // rule. The application mode creates none and leaves the watcher pending.
    switch (m_buddyManagementMode) {
    case BuddyManagementModeAcceptAll:
        AcceptSubscriber(args, false, true, false);
        break;
    case BuddyManagementModeAcceptAndAddAll:
        AcceptSubscriber(args, true, true, false);
        break;
    case BuddyManagementModeBlockAllNonBuddies:
        if (IsBuddy(from))
            AcceptSubscriber(args, false, true, false);
        else
            BlockSubscriber(args, false, true);
        break;
    // Differs from the blocking of non-buddies in two ways: buddies get no exception, and the rule
    // made is presence-only.
    case BuddyManagementModeHideFromAll:
        BlockSubscriber(args, true, true);
        break;
    case BuddyManagementModeApplication:
        AcceptSubscriber(args, false, false, true);
        break;
    }
}

void LoginContext::AcceptSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args,
                                    bool addAsBuddy, bool createRule, bool askApplication) {
    const HalynSip::IncomingSubscriberEventPtr &event = args.GetArgs();
    const HalynSip::SipHeaders headers = event->GetSipHeaders();
    // In SIP, 200 is a plain success, while 202 means accepted with the decision possibly still
    // open. The choice depends on the user agent alone, not on whether the application is being
    // asked.
    event->SetDisposition(Header::IsSdk2UserAgent(Header::GetUserAgent(headers)) ? 200 : 202);
    const SipUri from = event->GetSubscriber()->GetFrom().GetUri();
    // The watcher is taken on without waiting for the service to store the rule. If that fails,
    // OnAcceptCompleted logs it and the watcher stays accepted.
    if (createRule)
        BeginCreateAcceptRule(AcceptRule::Create(UriRule(from), addAsBuddy),
                              AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnAcceptCompleted),
                              StatePtr());
    ReverseBuddyPtr watcher = ReverseBuddy::Create(GetObjectHandle(), ObjectHandle(), event->GetSubscriber(),
                                                   askApplication, Header::GetApplication(headers));
    watcher->_EventTerminated().AddEventListener(&LoginContext::OnReverseBuddyTerminated, this);
    // The application is told once per URI while a request is pending. If a user subscribes from a
    // second device before the first is answered, the second watcher is kept too but raises no
    // event. The loop must run before the insert below, or a pending watcher would find itself.
    bool askedAlready = false;
    for (const ReverseBuddyPtr &held : m_reverseBuddies)
        if (held->GetPendingApproval() && held->GetUri().GetFullUri() == watcher->GetUri().GetFullUri())
            askedAlready = true;
    if (!askedAlready) m_eventAfterReverseBuddyAdded.PostEvent(LoginContextPtr(this), watcher);
    m_reverseBuddies.insert(watcher);
    // Approval follows the insert, so if the watcher ends during it, OnReverseBuddyTerminated
    // finds it in the set and can remove it.
    if (!askApplication) ApproveReverseBuddy(watcher);
    // Adding is queued and not done here, so the buddy list does not change while the subscription
    // is still being handled.
    if (addAsBuddy && !IsBuddy(from)) QueueAutoAddBuddy(from);
}

void LoginContext::BlockSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args,
                                   bool presenceOnly, bool createRule) {
    const HalynSip::IncomingSubscriberEventPtr &event = args.GetArgs();
    if (createRule)
        BeginCreateBlockRule(BlockRule::Create(UriRule(event->GetSubscriber()->GetFrom().GetUri()), presenceOnly),
                             AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnBlockCompleted),
                             StatePtr());
    // The watcher sees the same 200 as an accepted one, but no ReverseBuddy is made for it, so
    // state changes are not sent to it.
    event->SetDisposition(200);
}

// Approval sends the current own state along, which gives the watcher its first notification.
// Without a registration there is no contact to name, and the watcher stays pending.
void LoginContext::ApproveReverseBuddy(const ReverseBuddyPtr &watcher) {
    if (m_registration.IsNull()) return;
    PresenceStatePair own = GetOwnPresence();
    watcher->Approve(m_uri.GetFullUri(), m_registration->GetContactUri().GetFullUri(), GetDisplayName(), own.state,
                     own.message, m_application);
}

// The counterpart of OnIncomingSipSubscriber for watchers reported by the service. The order of
// rules and mode is the same, but there is no SIP request to answer and no ReverseBuddy to keep,
// so decisions take effect as rules at the service.
void LoginContext::OnWatcherInfoPending(const WatcherInfoBuddy::EventWatcherInfo::args_t &args) {
    const WatcherInfoEventPtr &event = args.GetArgs();
    if (event.IsNull()) return;
    MethodResult<SipUri> uri = SipUri::Parse(event->GetWatcherUri());
    // A watcher whose URI cannot be parsed can be neither matched nor given a rule, so it is
    // reported and skipped.
    if (!HN_CHECK(uri.Succeeded(), "SipUri::Parse(e->GetWatcherUri()).Succeeded()")) return;
    const SipUri &watcher = uri.GetValue();
    auto accept = FirstMatch(m_acceptRules, watcher);
    if (accept != m_acceptRules.end()) {
        AcceptSubscriberFromWatcherInfo(watcher, event->GetApplication(), event->GetDisplayName(),
                                        accept->second->GetAddAsBuddy(), false);
        return;
    }
    // The rule that blocks this watcher already exists, so there is nothing left to create or to
    // announce.
    if (FirstMatch(m_blockRules, watcher) != m_blockRules.end()) return;
    switch (m_buddyManagementMode) {
    case BuddyManagementModeAcceptAll:
        AcceptSubscriberFromWatcherInfo(watcher, event->GetApplication(), event->GetDisplayName(), false, true);
        break;
    case BuddyManagementModeAcceptAndAddAll:
        AcceptSubscriberFromWatcherInfo(watcher, event->GetApplication(), event->GetDisplayName(), true, true);
        break;
    case BuddyManagementModeBlockAllNonBuddies:
        if (IsBuddy(watcher))
            AcceptSubscriberFromWatcherInfo(watcher, event->GetApplication(), event->GetDisplayName(), false, true);
        else
            BlockSubscriberFromWatcherInfo(watcher, false, true);
        break;
    case BuddyManagementModeHideFromAll:
        BlockSubscriberFromWatcherInfo(watcher, true, true);
        break;
    case BuddyManagementModeApplication:
        AcceptSubscriberFromWatcherInfo(watcher, event->GetApplication(), event->GetDisplayName(), false, false);
        break;
    }
}

void LoginContext::AcceptSubscriberFromWatcherInfo(const SipUri &uri, const String &application,
                                                   const String &displayName, bool addAsBuddy, bool createRule) {
    // Either a rule is created or the watcher is announced, not both. An announced watcher gets a
    // fresh GUID, since the service's report brings no dialog to identify it by. The id goes out
    // with the event and comes back as subscriptionId in BeginSendSubscriptionReply, which clears
    // the entry.
    if (createRule) {
        BeginCreateAcceptRule(AcceptRule::Create(UriRule(uri), addAsBuddy),
                              AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnAcceptCompleted),
                              StatePtr());
    } else {
        const String id = HalynSystem::CreateGuid();
        m_pendingServerWatchers[id] = uri.GetFullUri();
        m_eventAfterServerPresenceReverseBuddyAdded.PostEvent(
            LoginContextPtr(this), ReverseBuddyEvent::Create(uri.GetFullUri(), application, displayName, id));
    }
    if (addAsBuddy && !IsBuddy(uri)) QueueAutoAddBuddy(uri);
}

void LoginContext::BlockSubscriberFromWatcherInfo(const SipUri &uri, bool presenceOnly, bool createRule) {
    if (!createRule) return;
    BeginCreateBlockRule(BlockRule::Create(UriRule(uri), presenceOnly),
                         AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnBlockCompleted),
                         StatePtr());
}

// Callers test IsBuddy first, but that stays false until the service has confirmed the buddy, so
// the same URI can be queued twice. OnWebClientBuddySet copes with this by updating the buddy that
// the first request made.
void LoginContext::QueueAutoAddBuddy(const SipUri &uri) {
    SmartPtr<HalynSystem::Apartment> apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    // Outside an apartment there is no queue to put the work in, and the buddy is not added.
    if (apartment.IsNull()) return;
    apartment->InvokeLater(
        AutoAddBuddyDelegate(LoginContextPtr(this), uri,
                             AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnAutoAddBuddyCompleted),
                             StatePtr()),
        TimeSpan());
}

// No caller waits for an automatic add, a mode's block rule or a mode's accept rule, so these
// three completions only log a failure.
void LoginContext::OnAutoAddBuddyCompleted(const AsyncResultPtr &result) {
    MethodResult<BuddyPtr> added = EndSetBuddy(result);
    if (added.Failed()) HN_LOG_ERROR("EndSetBuddy() failed - " << HalynSystem::ArgList(HN_NAMED_ARG("error", added.GetError())));
}

void LoginContext::OnBlockCompleted(const AsyncResultPtr &result) {
    VoidMethodResult e = EndCreateBlockRule(result);
    if (e.Failed()) HN_LOG_ERROR("e.GetResult() " << e.GetResult());
}

void LoginContext::OnAcceptCompleted(const AsyncResultPtr &result) {
    VoidMethodResult e = EndCreateAcceptRule(result);
    if (e.Failed()) HN_LOG_ERROR("e.GetResult() " << e.GetResult());
}

LoginContext::BeginResult LoginContext::BeginSendSubscriptionReply(const String &subscriptionId, bool addBuddy,
                                                                   SubscriptionReplyType reply, const SipUri &uri,
                                                                   const CallbackPtr &callback,
                                                                   const StatePtr &state) {
    // Only watchers reported by the service have an entry here. The id is forgotten before the
    // checks below, whatever their outcome.
    if (ServerPresence()) m_pendingServerWatchers.erase(subscriptionId);
    // This result is passed as the state of the rule request. The completion handlers get it back
    // with StateOf and finish it, so the caller sees one operation even when a rule and a buddy
    // are involved.
    SmartPtr<UriResult> result = UriResult::Create(uri, callback, state);
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    BeginResult begun;
    switch (reply) {
    case SubscriptionReplyTypeAllow:
        begun = BeginCreateAcceptRule(
            AcceptRule::Create(UriRule(uri), addBuddy),
            AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnSubscriptionReplyNormalAcceptCompleted),
            result);
        break;
    case SubscriptionReplyTypeBlock:
    case SubscriptionReplyTypeHide:
        // Hide and block differ only in the rule's presence-only flag, true for hide. When a buddy
        // is wanted as well, another completion handler is chosen, which adds the buddy before it
        // finishes the reply.
        begun = BeginCreateBlockRule(
            BlockRule::Create(UriRule(uri), reply == SubscriptionReplyTypeHide),
            AsyncCallbackAdapter<LoginContext>::Create(
                this, addBuddy ? &LoginContext::OnSubscriptionReplyBlockWithBuddyAddBlockCompleted
                               : &LoginContext::OnSubscriptionReplyNormalBlockCompleted),
            result);
        break;
    default:
        return Refused(HalynSystem::kErrorInvalidArgument);
    }
    // If the rule request was refused, no completion will follow, so its error is returned in
    // place of the pending result.
    if (begun.Failed()) return begun;
    // An allowed SIP watcher needs no queueing here: its accept rule has the add flag, and
    // ReApplyPresenceRules acts on it for the watcher held in m_reverseBuddies. Watchers from the
    // service are not in that set, so with server presence the buddy is queued here.
    if (addBuddy && (reply != SubscriptionReplyTypeAllow || ServerPresence()) && !IsBuddy(uri)) QueueAutoAddBuddy(uri);
    return BeginResult(AsyncResultPtr(result));
}

VoidMethodResult LoginContext::EndSendSubscriptionReply(const AsyncResultPtr &result) { return EndOf(result); }

void LoginContext::OnSubscriptionReplyNormalAcceptCompleted(const AsyncResultPtr &rule) {
    CompleteReply(rule, EndCreateAcceptRule(rule).GetError());
}

void LoginContext::OnSubscriptionReplyNormalBlockCompleted(const AsyncResultPtr &rule) {
    CompleteReply(rule, EndCreateBlockRule(rule).GetError());
}

// Second step of a block that also adds a buddy: the rule is stored first, and only then is the
// buddy requested, with the caller's result handed on as the state once more.
void LoginContext::OnSubscriptionReplyBlockWithBuddyAddBlockCompleted(const AsyncResultPtr &rule) {
    SmartPtr<UriResult> result = StateOf<UriResult>(rule);
    if (!result) return;
    uint32_t error = EndCreateBlockRule(rule).GetError();
    if (error != 0) {
        result->SetException(error, false);
        return;
    }
    BeginResult added = BeginSetBuddy(
        result->GetRequest(), String(), String(), 0,
        AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnSubscriptionReplyBlockWithBuddyAddBuddyAddCompleted),
        result);
    // A refusal, for instance after a logout in between, does not reach the next handler. Without
    // this line the caller's result would stay open.
    if (added.Failed()) result->SetException(added.GetError(), false);
}

// The reply takes the outcome of the buddy request. If that fails, the block rule created before
// it remains in force.
void LoginContext::OnSubscriptionReplyBlockWithBuddyAddBuddyAddCompleted(const AsyncResultPtr &buddy) {
    CompleteReply(buddy, EndSetBuddy(buddy).GetError());
}

// ---------------------------------------------------------------- rules

LoginContext::BeginResult LoginContext::BeginCreateBlockRule(const BlockRulePtr &rule, const CallbackPtr &callback,
                                                             const StatePtr &state) {
    // The null check applies only when logged in, so that a call without a login gets the
    // not-logged-in error from BeginRuleChange whatever the rule is.
    if (m_loginState == LoginStateLoggedIn && rule.IsNull()) return Refused(HalynSystem::kErrorInvalidArgument);
    // The lambda captures by reference, which holds because BeginRuleChange calls it before
    // returning. It must not be stored for later.
    return BeginRuleChange<BlockRuleResult>(m_loginState, rule, callback, state, [&](const AsyncResultPtr &result) {
        m_webClient->BeginCreateBlockRule(
            rule, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientCreateBlockRuleCompleted),
            result);
    });
}

void LoginContext::OnWebClientCreateBlockRuleCompleted(const AsyncResultPtr &web) {
    CompleteRuleChange<BlockRuleResult>(web, Reader().EndCreateBlockRule(web), [&](const BlockRulePtr &rule) {
        m_blockRules.insert(rule->GetMatchRule(), rule);
        // A new block rule also has to end subscriptions that are already running; the rule lookup
        // for new watchers would not touch those.
        ReApplyPresenceRules();
    });
}

VoidMethodResult LoginContext::EndCreateBlockRule(const AsyncResultPtr &result) { return EndOf(result); }

LoginContext::BeginResult LoginContext::BeginDeleteBlockRule(const MatchRule &rule, const CallbackPtr &callback,
                                                             const StatePtr &state) {
    return BeginRuleChange<MatchRuleResult>(m_loginState, rule, callback, state, [&](const AsyncResultPtr &result) {
        m_webClient->BeginDeleteBlockRule(
            rule, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientDeleteBlockRuleCompleted),
            result);
    });
}

void LoginContext::OnWebClientDeleteBlockRuleCompleted(const AsyncResultPtr &web) {
    CompleteRuleChange<MatchRuleResult>(web, Reader().EndDeleteBlockRule(web), [&](const MatchRule &rule) {
        m_blockRules.erase(rule);
        // Blocked watchers are not kept in m_reverseBuddies, so lifting a rule does not bring one
        // back. It is judged anew when it subscribes again.
        ReApplyPresenceRules();
    });
}

VoidMethodResult LoginContext::EndDeleteBlockRule(const AsyncResultPtr &result) { return EndOf(result); }

LoginContext::BeginResult LoginContext::BeginCreateAcceptRule(const AcceptRulePtr &rule, const CallbackPtr &callback,
                                                              const StatePtr &state) {
    if (m_loginState == LoginStateLoggedIn && rule.IsNull()) return Refused(HalynSystem::kErrorInvalidArgument);
    return BeginRuleChange<AcceptRuleResult>(m_loginState, rule, callback, state, [&](const AsyncResultPtr &result) {
        m_webClient->BeginCreateAcceptRule(
            rule, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientCreateAcceptRuleCompleted),
            result);
    });
}

void LoginContext::OnWebClientCreateAcceptRuleCompleted(const AsyncResultPtr &web) {
    CompleteRuleChange<AcceptRuleResult>(web, Reader().EndCreateAcceptRule(web), [&](const AcceptRulePtr &rule) {
        m_acceptRules.insert(rule->GetMatchRule(), rule);
        // This is how an allowed answer reaches a waiting SIP watcher: the new rule matches it,
        // and the reapplication approves it.
        ReApplyPresenceRules();
    });
}

VoidMethodResult LoginContext::EndCreateAcceptRule(const AsyncResultPtr &result) { return EndOf(result); }

LoginContext::BeginResult LoginContext::BeginDeleteAcceptRule(const MatchRule &rule, const CallbackPtr &callback,
                                                              const StatePtr &state) {
    return BeginRuleChange<MatchRuleResult>(m_loginState, rule, callback, state, [&](const AsyncResultPtr &result) {
        m_webClient->BeginDeleteAcceptRule(
            rule, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientDeleteAcceptRuleCompleted),
            result);
    });
}

void LoginContext::OnWebClientDeleteAcceptRuleCompleted(const AsyncResultPtr &web) {
    CompleteRuleChange<MatchRuleResult>(web, Reader().EndDeleteAcceptRule(web), [&](const MatchRule &rule) {
        m_acceptRules.erase(rule);
        // Without its rule a watcher falls back to the management mode. In the application mode,
        // for example, its subscription is ended here.
        ReApplyPresenceRules();
    });
}

VoidMethodResult LoginContext::EndDeleteAcceptRule(const AsyncResultPtr &result) { return EndOf(result); }

LoginContext::BeginResult LoginContext::BeginListBlockRules(const CallbackPtr &callback, const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    // The caller's callback and state go straight to the web client, with no handler of the login
    // in between. The local rules are therefore refreshed only when the caller calls
    // EndListBlockRules; the accept list works the same way.
    return BeginResult(m_webClient->BeginListBlockRules(callback, state));
}

MethodResult<HalynWeb::BlockRuleMapPtr> LoginContext::EndListBlockRules(const AsyncResultPtr &result) {
    MethodResult<HalynWeb::BlockRuleMapPtr> read = Reader().EndListBlockRules(result);
    if (read.Failed()) return read;
    // The service's list replaces the local one entirely, so rules deleted elsewhere disappear as
    // well. A failed read has returned before this point and leaves the old rules in force, while
    // a success without a map counts as an empty list.
    m_blockRules.clear();
    if (!read.GetValue().IsNull())
        for (const auto &entry : *read.GetValue()) m_blockRules[entry.first] = entry.second;
    ReApplyPresenceRules();
    return read;
}

LoginContext::BeginResult LoginContext::BeginListAcceptRules(const CallbackPtr &callback, const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn) return Refused(HalynSystem::kErrorNotLoggedIn);
    return BeginResult(m_webClient->BeginListAcceptRules(callback, state));
}

MethodResult<HalynWeb::AcceptRuleMapPtr> LoginContext::EndListAcceptRules(const AsyncResultPtr &result) {
    MethodResult<HalynWeb::AcceptRuleMapPtr> read = Reader().EndListAcceptRules(result);
    if (read.Failed()) return read;
    m_acceptRules.clear();
    if (!read.GetValue().IsNull())
        for (const auto &entry : *read.GetValue()) m_acceptRules[entry.first] = entry.second;
    // Runs once the whole new list is in place. Doing it during the loop would judge watchers
    // against half a list and could end some whose rule was still to come.
    ReApplyPresenceRules();
    return read;
}

// Removes the listener before the watcher leaves the set. One that is no longer in the set is
// passed over, as it may have been removed by its terminated event already.
void LoginContext::DropReverseBuddies(const Vector<ReverseBuddyPtr> &dropped) {
    for (const ReverseBuddyPtr &watcher : dropped) {
        watcher->_EventTerminated().RemoveEventListener(&LoginContext::OnReverseBuddyTerminated, this);
        auto held = m_reverseBuddies.find(watcher);
        if (held != m_reverseBuddies.end()) m_reverseBuddies.erase(held);
    }
}

// Judges the watchers already held against the present rules and mode: block rules first, then
// accept rules, then the mode. It works on m_reverseBuddies only, so it can end or approve
// subscriptions but not start any.
void LoginContext::ReApplyPresenceRules() {
    // Ended watchers are collected and dropped after the loop, because erasing an entry of the set
    // under iteration would invalidate the iterator.
    Vector<ReverseBuddyPtr> marked;
    for (const ReverseBuddyPtr &watcher : m_reverseBuddies) {
        if (FirstMatch(m_blockRules, watcher->GetUri()) == m_blockRules.end()) continue;
        watcher->Terminate();
        marked.push_back(watcher);
    }
    DropReverseBuddies(marked);
    marked.clear();
    // Copied after the blocked ones are gone. Approving a watcher runs code beyond this method,
    // and if that ends the watcher, the set shrinks while this loop goes on.
    ReverseBuddies watchers = m_reverseBuddies;
    for (const ReverseBuddyPtr &watcher : watchers) {
        const SipUri uri = watcher->GetUri();
        auto accept = FirstMatch(m_acceptRules, uri);
        if (accept != m_acceptRules.end()) {
            // Only pending watchers are approved, so one approved earlier does not get its state a
            // second time with each rule change.
            if (watcher->GetPendingApproval()) ApproveReverseBuddy(watcher);
            if (accept->second->GetAddAsBuddy() && !IsBuddy(uri)) QueueAutoAddBuddy(uri);
            continue;
        }
        // No rule matches, so the mode has the last word. The two accepting modes keep the
        // watcher, and blocking non-buddies keeps it if it is a buddy; otherwise the subscription
        // is ended. An approval in the application mode therefore lasts as long as its accept
        // rule.
        if (m_buddyManagementMode == BuddyManagementModeHideFromAll ||
            m_buddyManagementMode == BuddyManagementModeApplication ||
            (m_buddyManagementMode == BuddyManagementModeBlockAllNonBuddies && !IsBuddy(uri))) {
            watcher->Terminate();
            marked.push_back(watcher);
        }
    }
    DropReverseBuddies(marked);
}

// Handles a watcher that ended by itself, such as one that unsubscribed. It uses the same removal
// as the rules, so the listener is taken off here too.
void LoginContext::OnReverseBuddyTerminated(const ReverseBuddy::EventTerminated::args_t &args) {
    Vector<ReverseBuddyPtr> dropped;
    dropped.push_back(args.GetSender());
    DropReverseBuddies(dropped);
}

void LoginContext::ForceRefreshIfBuddyExists(const HalynSip::Registration::EventForceBuddyRefresh::args_t &args) {
    if (args.GetArgs().IsNull()) return;
    Buddies::iterator held = m_buddies.find(args.GetArgs()->GetReqUri());
    // A buddy that is not online has no state that could be out of date, so only online ones are
    // refreshed.
    if (held == m_buddies.end() || !held->second->IsBuddyOnline()) return;
    BuddyPtr buddy = held->second;
    // The contacts are set offline before subscribing again, so that a device which no longer
    // answers does not keep its old online state. The local pointer keeps the buddy alive if a
    // listener removes it from m_buddies meanwhile.
    buddy->ForceAllBuddyContactsOffline();
    buddy->ForceSubscribeToRefresh();
}

}  // namespace HalynClient
