// One account signed in through a connector: the object behind an account
// handle. It signs the account in at the account service, registers it
// through the first SIP proxy that takes it, reports every state change,
// logs out on request or by itself (network down, address change, wake from
// sleep), posts the machine's crash reports once logged in, and passes the
// account's web operations and out-of-dialog messages through.
//
// Lives on the client apartment (the command handler's): every call, event
// and completion runs there; no lock.
//
// The buddy, reverse-buddy, watcher and session-group parts of the login
// plug in at the marked members and private steps below.
#pragma once

#include <cstdint>

#include "halyn.client/Buddy.h"
#include "halyn.client/BuddyStateChangedEvent.h"
#include "halyn.client/ClientTypes.h"
#include "halyn.client/HandledObject.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/NetworkMessage.h"
#include "halyn.client/ReverseBuddy.h"
#include "halyn.client/ReverseBuddyEvent.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.core/BlockManager.h"
#include "halyn.client/WatcherInfoBuddy.h"
#include "halyn.core/MediaCookie.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.sip/Provider.h"
#include "halyn.sip/Registration.h"
#include "halyn.sip/ScmEvent.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.system/Apartment.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Event.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/Map.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Pair.h"
#include "halyn.system/Set.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "halyn.web/Buddy.h"
#include "halyn.web/LoginConfiguration.h"
#include "halyn.web/MatchRule.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

// "LoginStateLoggedOut" and the other names; other values as their number.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, LoginState state);

extern const char *const kMismatchedCredentialsText;

// The presence refusals, as the presence code and its callers spell them.
using HalynSystem::kErrorNoSuchBuddy;
using HalynSystem::kErrorNoSuchBuddyGroup;
using HalynSystem::kErrorPresenceDisabled;
// The periods of every presence subscription: expiry asked for, wait before
// a failed one is tried again, and the failed-subscribe time kept with it.
extern const HalynSystem::TimeSpan kPresenceExpiration;  // 20 minutes
extern const HalynSystem::TimeSpan kPresenceRetry;       // 5 minutes
extern const HalynSystem::TimeSpan kPresenceFailedRetry;  // 1 minute

// One entry of the own-presence store.
struct PresenceStatePair {
    PresenceState state = PresenceStateOffline;
    HalynSystem::String message;
};

class LoginContext;
typedef HalynSystem::SmartPtr<LoginContext> LoginContextPtr;

class LoginContext : public HandledObject {
    HALYN_CLASS_NAME(LoginContext, HandledObject)

public:
    typedef HalynSip::ScmEvent<LoginState> LoginStateChangedEvent;
    typedef HalynSystem::Event<LoginContextPtr, HalynSystem::SmartPtr<LoginStateChangedEvent>>
        EventLoginStateChanged;
    typedef HalynSystem::Event<LoginContextPtr, HalynSip::PublicationStateChangedEventPtr>
        EventPublicationStateChanged;
    typedef HalynSystem::Event<LoginContextPtr, HalynWeb::BuddyGroupPtr> EventBuddyGroup;
    typedef HalynSystem::Event<LoginContextPtr, HalynSystem::SmartPtr<NetworkMessage>> EventNetworkMessageReceived;
    typedef HalynSystem::Event<LoginContextPtr, HalynSip::IncomingMessageEventPtr> EventOutOfBandNotifyReceived;
    typedef HalynSystem::Event<LoginContextPtr, BuddyPtr> EventBuddy;
    typedef HalynSystem::Event<LoginContextPtr, BuddyStateChangedEventPtr> EventBuddyPresenceChanged;
    typedef HalynSystem::Event<LoginContextPtr, ReverseBuddyPtr> EventReverseBuddyAdded;
    typedef HalynSystem::Event<LoginContextPtr, ReverseBuddyEventPtr> EventServerPresenceReverseBuddyAdded;
    typedef HalynSystem::Map<HalynCore::SipUri, BuddyPtr> Buddies;
    typedef HalynSystem::Set<ReverseBuddyPtr> ReverseBuddies;
    typedef HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginResult;
    typedef HalynSystem::AsyncCallbackPtr CallbackPtr;
    typedef HalynSystem::SharedStaObjectPtr StatePtr;

    // Listens to the current apartment's network and power events.
    static LoginContextPtr Create(const ObjectHandle &requested, const HalynSystem::HttpUrl &server,
                                  const HalynSip::ProviderPtr &provider,
                                  const HalynWeb::PreLoginConfigurationPtr &prelogin,
                                  const HalynSystem::String &application, const HalynSystem::String &sourceAddress);
    // Drops a pending login result without completing it, unbinds every
    // event and wipes the secrets.
    ~LoginContext() override;

    // ---- login and logout
    // 3001 without account name and token, 3002 unless LoggedOut. The login
    // result's value (EndLogin) is the sign-in's configuration with the
    // account's own SIP URI written in.
    BeginResult BeginLogin(const HalynSystem::String &accountName, const HalynSystem::String &password,
                           const HalynSystem::String &authToken, const HalynSystem::String &displayName,
                           PresenceMode presenceMode, PresenceState initialPresence, bool busyAnswer, bool textEnabled,
                           HalynMedia::AudioEventFrequency frequency, BuddyManagementMode buddyManagementMode,
                           bool clientRingback, bool autoPostCrashDumps, const HalynSystem::String &accessToken,
                           const CallbackPtr &callback, const StatePtr &state, bool anonymous,
                           const HalynSystem::String &appToken, const HalynSystem::String &requestCookie,
                           void *vcookie);
    HalynSystem::MethodResult<HalynWeb::LoginConfigurationPtr> EndLogin(const HalynSystem::AsyncResultPtr &result);
    // terminate goes to the session groups' termination; reason is the
    // status of the final LoggedOut (0 for a requested logout). 3061 while
    // LoggingOut; else 0, and the handle is unregistered once LoggedOut.
    HalynSystem::VoidMethodResult Logout(bool terminate, uint32_t reason);

    // ---- state and accessors
    LoginState GetLoginState() const { return m_loginState; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    const HalynSystem::String &GetAccountName() const { return m_accountName; }
    // The sign-in's display name; "" while there is none.
    HalynSystem::String GetDisplayName() const;
    bool GetIsAnonymousLogin() const { return m_anonymous; }
    PresenceMode GetPresenceMode() const { return m_presenceMode; }
    bool GetBusyAnswer() const { return m_busyAnswer; }
    bool GetTextEnabled() const { return m_textEnabled; }
    HalynMedia::AudioEventFrequency GetAudioEventFrequency() const { return m_frequency; }
    BuddyManagementMode GetBuddyManagementMode() const { return m_buddyManagementMode; }
    const HalynSystem::String &GetApplication() const { return m_application; }
    const HalynSystem::String &GetSourceAddress() const { return m_sourceAddress; }
    const HalynSip::ProviderPtr &GetProvider() const { return m_provider; }
    const HalynSip::RegistrationPtr &GetRegistration() const { return m_registration; }
    // The registration's URI with its tag; empty without a registration.
    HalynCore::SipUri GetRegistrationUri() const;
    // Present only while LoggedIn.
    const SipIncomingEventBrokerPtr &GetBroker() const { return m_broker; }
    const HalynWeb::WebClientPtr &GetWebClient() const { return m_webClient; }
    const HalynWeb::LoginConfigurationPtr &GetLoginConfiguration() const { return m_loginConfiguration; }
    const HalynWeb::PreLoginConfigurationPtr &GetPreloginConfiguration() const { return m_preloginConfiguration; }
    // The proxies not tried yet, and the one of the registration in progress.
    const HalynWeb::SipProxyList &GetProxies() const { return m_proxies; }
    const HalynSip::SipProxy &GetCurrentProxy() const { return m_currentProxy; }
    // The buddy groups (by id) and the rules kept from the sign-in's lists.
    const HalynSystem::Map<uint32_t, HalynWeb::BuddyGroupPtr> &GetBuddyGroups() const { return m_buddyGroups; }
    const HalynWeb::BlockRuleMap &GetBlockRules() const { return m_blockRules; }
    const HalynWeb::AcceptRuleMap &GetAcceptRules() const { return m_acceptRules; }
    // The buddy list as the service sent it; null without one.
    const HalynWeb::BuddyContainer *GetReceivedBuddyList() const { return m_receivedBuddies.Get(); }
    // Answered by the broker: callers ask only while LoggedIn.
    HalynMedia::VoiceFontTransform GetSessionFont(uint32_t fontId) const;
    HalynMedia::VoiceFontTransform GetTemplateFont(uint32_t fontId) const;
    const HalynSystem::HttpUrl &GetServer() const { return m_server; }
    const HalynSystem::String &GetCookie() const { return m_requestCookie; }
    void *GetVCookie() const { return m_vcookie; }

    // Only while LoggedIn (else 3040); the flag takes effect with the next
    // registration, the frequency with each later session group.
    HalynSystem::VoidMethodResult SetLoginProperties(bool busyAnswer, HalynMedia::AudioEventFrequency frequency);
    // Re-registers when a registration exists.
    void RefreshRegistration();
    // Hands the settings to every session group; kept nowhere.
    void SetVadProperties(const HalynMedia::VadConfiguration &configuration);

    // ---- buddy lists (LoggedIn only, else 3040)
    BeginResult BeginListBuddiesAndGroups(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::BuddyContainerPtr> EndListBuddiesAndGroups(
        const HalynSystem::AsyncResultPtr &result);

    // ---- automatic logout and crash reports
    void OnEffectiveNetworkStateChanged(const HalynSystem::Apartment::EventEffectiveNetworkStateChange::args_t &args);
    void OnNetworkAddressChanged(const HalynSystem::Apartment::EventNetworkAddressChange::args_t &args);
    void OnPowerStateChanged(const HalynSystem::Apartment::EventPowerStateChanged::args_t &args);
    // Uploads the stored crash reports within the service's limits and marks
    // every listed one posted. Called once LoggedIn.
    void PostCrashDumpMayBe();
    // 3040 unless LoggedIn; 3001 without a prelogin configuration, when this
    // installation does not upload, or without a valid upload URL.
    BeginResult BeginPostCrashDump(const HalynSystem::String &document, const CallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::VoidMethodResult EndPostCrashDump(const HalynSystem::AsyncResultPtr &result);

    // ---- out-of-dialog messages (LoggedIn only, else 3040 and nothing sent)
    // A MESSAGE with the standard headers and "HnAl" when alias is not empty.
    BeginResult BeginSendTextMessage(const HalynCore::SipUri &to, const HalynSystem::String &contentType,
                                     const HalynSystem::String &content, const HalynSystem::String &aliasUserName,
                                     const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSendTextMessage(const HalynSystem::AsyncResultPtr &result);
    void OnRegistrationSendSipMessageCompleted(const HalynSystem::AsyncResultPtr &result);
    // A NOTIFY of event "x-halyn-p2p-notify"; the SIP layer completes the
    // caller's callback itself.
    BeginResult BeginSendUserAppData(const HalynCore::SipUri &to, const HalynSystem::String &contentType,
                                     const HalynSystem::String &content, const CallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndSendUserAppData(const HalynSystem::AsyncResultPtr &result);

    // ---- account web operations: LoggedIn only (else 3040, nothing sent);
    // each End returns the web client's End unchanged.
    BeginResult BeginChannelCreate(const HalynWeb::ChannelPtr &channel,
                                   const HalynSystem::Nullable<HalynSystem::String> &password,
                                   const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynCore::SipUri> EndChannelCreate(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelUpdate(const HalynWeb::ChannelPtr &channel,
                                   const HalynSystem::Nullable<HalynSystem::String> &password,
                                   const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelUpdate(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelDelete(const HalynCore::SipUri &channel, const CallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelDelete(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFavoriteGetList(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::FavoriteListPtr> EndChannelFavoriteGetList(
        const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFavoriteSet(int favoriteId, int groupId,
                                        const HalynSystem::Nullable<HalynCore::SipUri> &channel,
                                        const HalynSystem::Nullable<HalynSystem::String> &label,
                                        const HalynSystem::Nullable<HalynSystem::String> &data,
                                        const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<uint32_t> EndChannelFavoriteSet(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFavoriteDelete(uint32_t favoriteId, const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelFavoriteDelete(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFavoriteGroupSet(const HalynWeb::ChannelFavoriteGroupPtr &group,
                                             const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<uint32_t> EndChannelFavoriteGroupSet(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFavoriteGroupDelete(uint32_t groupId, const CallbackPtr &callback,
                                                const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelFavoriteGroupDelete(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelGetInfo(const HalynCore::SipUri &channel, const CallbackPtr &callback,
                                    const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ChannelPtr> EndChannelGetInfo(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelSearch(uint32_t page, uint32_t pageSize, const HalynSystem::String &name,
                                   const HalynSystem::String &description, bool activeOnly,
                                   HalynWeb::ChannelSearchPositionalMatchType matchType, const CallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ChannelPagePtr> EndChannelSearch(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginAccountSearch(uint32_t page, uint32_t pageSize, const HalynSystem::String &accountName,
                                   const HalynSystem::String &email, const HalynSystem::String &firstName,
                                   const HalynSystem::String &lastName, const HalynSystem::String &displayName,
                                   const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::AccountPagePtr> EndAccountSearch(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelAddModerator(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                         const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelAddModerator(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelRemoveModerator(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                            const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelRemoveModerator(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelGetModerators(const HalynCore::SipUri &channel, const CallbackPtr &callback,
                                          const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ModeratorPagePtr> EndChannelGetModerators(
        const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelAddAcl(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                   const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelAddAcl(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelRemoveAcl(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                      const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelRemoveAcl(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelGetAcl(const HalynCore::SipUri &channel, const CallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::AccountPagePtr> EndChannelGetAcl(const HalynSystem::AsyncResultPtr &result);
    // The five moderation commands below carry the dialog tag and media
    // cookie of the account's connection to the channel, when it has one.
    BeginResult BeginChannelMuteUser(HalynCore::MuteScope scope, const HalynCore::SipUri &channel,
                                     const HalynCore::SipUri &user, bool mute, const HalynSystem::String &accessToken,
                                     const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelMuteUser(const HalynSystem::AsyncResultPtr &result);
    // Banning oneself: 3001 (lifting one's own ban goes on).
    BeginResult BeginChannelBanUser(const HalynCore::SipUri &channel, const HalynCore::SipUri &user, bool ban,
                                    const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelBanUser(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelGetBannedUsers(const HalynCore::SipUri &channel, const CallbackPtr &callback,
                                           const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::AccountPagePtr> EndChannelGetBannedUsers(
        const HalynSystem::AsyncResultPtr &result);
    // Kicking oneself: 3001.
    BeginResult BeginChannelKickUser(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                     const HalynSystem::String &accessToken, const CallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelKickUser(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelMuteAllUsers(HalynCore::MuteScope scope, const HalynCore::SipUri &channel, bool mute,
                                         const HalynSystem::String &accessToken, const CallbackPtr &callback,
                                         const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelMuteAllUsers(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSetChannelLockMode(const HalynCore::SipUri &channel, bool locked, const CallbackPtr &callback,
                                        const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetChannelLockMode(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChangeChannelOwner(const HalynCore::SipUri &channel, const HalynCore::SipUri &newOwner,
                                        const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChangeChannelOwner(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelGetParticipants(const HalynCore::SipUri &channel, uint32_t page, uint32_t pageSize,
                                            const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ParticipantPagePtr> EndChannelGetParticipants(
        const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginUpdateAccount(const HalynSystem::String &displayName, const CallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::VoidMethodResult EndUpdateAccount(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginGetAccount(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::AccountPtr> EndGetAccount(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginSendSms(const HalynCore::SipUri &recipient, const HalynSystem::String &text,
                             const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSendSms(const HalynSystem::AsyncResultPtr &result);
    // The two font lists also replace the broker's cached map (while
    // LoggedIn); a failed list leaves it.
    BeginResult BeginGetSessionFonts(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::VoiceFontMapPtr> EndGetSessionFonts(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginGetTemplateFonts(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::VoiceFontMapPtr> EndGetTemplateFonts(
        const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginWebCall(
        const HalynSystem::String &relativePath,
        const HalynSystem::Vector<HalynSystem::Pair<HalynSystem::String, HalynSystem::String>> &parameters,
        const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::WebResponsePtr> EndWebCall(const HalynSystem::AsyncResultPtr &result);
    // Directory operations no request reaches.
    BeginResult BeginChannelGetList(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ChannelDirectoryPtr> EndChannelGetList(
        const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFolderCreate(const HalynWeb::ChannelFolderPtr &folder, const CallbackPtr &callback,
                                         const StatePtr &state);
    HalynSystem::MethodResult<uint32_t> EndChannelFolderCreate(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFolderUpdate(const HalynWeb::ChannelFolderPtr &folder, const CallbackPtr &callback,
                                         const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelFolderUpdate(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFolderDelete(uint32_t folderId, const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndChannelFolderDelete(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginChannelFolderGetInfo(uint32_t folderId, const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::ChannelFolderPtr> EndChannelFolderGetInfo(
        const HalynSystem::AsyncResultPtr &result);
    // The dialog tag and media cookie of the account's connected channel
    // session for channel; both untouched when there is none.
    void GetSessionIdInfo(const HalynCore::SipUri &channel, HalynSystem::String &tag,
                          HalynCore::MediaCookie &cookie) const;

    // ---- session groups (LoggedIn only, else 3040)
    typedef HalynSystem::Event<LoginContextPtr, LiveSessionGroupPtr> EventSessionGroup;
    typedef HalynSystem::Set<LiveSessionGroupPtr> SessionGroups;
    // A new group of this account; its Terminated removes it again (with
    // BeforeSessionGroupRemoved). loopModeDuration is handed to the group.
    HalynSystem::MethodResult<LiveSessionGroupPtr> AddSessionGroup(
        const ObjectHandle &requested, const HalynSystem::TimeSpan &loopModeDuration,
        const AudioManagerPtr &audioManager, const HalynMedia::VadConfiguration &vad,
        const HalynSystem::ApartmentId &audioApartment, const HalynMedia::AudioConfigurationUpdate &update,
        const HalynSystem::String &aliasUserName);
    const SessionGroups &GetSessionGroups() const { return m_sessionGroups; }
    // A chat a peer opens makes a group only while the account has fewer
    // groups than this; beyond it the opener is answered 486.
    static constexpr size_t kMaxSessionGroupsForPeerChats = 64;
    // Default values with the machine's default communication devices.
    HalynMedia::AudioConfiguration GetAudioConfiguration() const;
    // The account's participant as the application sees it: a display name
    // filled in from the sign-in or the URI.
    void FillParticipantDisplayName(ParticipantAddedEvent &added) const;
    // ---- blocked users: local to this client, kept for the login's life;
    // each change reaches every session group, and only the users whose
    // state changed.
    void ClearBlockedUsers();
    void BlockUsers(const HalynCore::SipUriSet &users);
    void UnblockUsers(const HalynCore::SipUriSet &users);
    bool UserBlocked(const HalynCore::SipUri &user) const;
    const HalynCore::SipUriSet &GetBlockedUsers() const { return m_blockManager->GetBlockedUsers(); }
    EventSessionGroup &_EventAfterSessionGroupAdded() { return m_eventAfterSessionGroupAdded; }
    EventSessionGroup &_EventBeforeSessionGroupRemoved() { return m_eventBeforeSessionGroupRemoved; }
    SessionBase::EventParticipantAdded &_EventParticipantAdded() { return m_eventParticipantAdded; }
    // ---- buddies and groups: 3001 for a bad URI or an empty group name,
    // 3040 unless LoggedIn, 3059 with buddies and presence off (groups:
    // presence persistence off); each with no asynchronous result.
    BeginResult BeginSetBuddy(const HalynCore::SipUri &uri, const HalynSystem::String &displayName,
                              const HalynSystem::String &buddyData, uint32_t groupId, const CallbackPtr &callback,
                              const StatePtr &state);
    HalynSystem::MethodResult<BuddyPtr> EndSetBuddy(const HalynSystem::AsyncResultPtr &result);
    // 3042 for a buddy not held.
    BeginResult BeginRemoveBuddy(const HalynCore::SipUri &uri, const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndRemoveBuddy(const HalynSystem::AsyncResultPtr &result);
    // Group 0 makes a new group; 3043 for another id not held.
    BeginResult BeginSetBuddyGroup(uint32_t groupId, const HalynSystem::String &name, const HalynSystem::String &data,
                                   const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::BuddyGroupPtr> EndSetBuddyGroup(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginRemoveBuddyGroup(uint32_t groupId, const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndRemoveBuddyGroup(const HalynSystem::AsyncResultPtr &result);
    // A "presence" subscription with the application's header; 3059 with
    // buddies and presence off.
    HalynSystem::MethodResult<HalynSip::SubscriptionPtr> CreateSubscription(const HalynCore::SipUri &uri,
                                                                            const HalynSystem::TimeSpan &expiration,
                                                                            const HalynSystem::TimeSpan &retry);
    const Buddies &GetBuddies() const { return m_buddies; }
    void OnBuddyChanged(const Buddy::EventChanged::args_t &args);

    // ---- own presence: published to the service when it handles
    // presence, else sent to every approved watcher. 3040 unless LoggedIn,
    // 3059 with buddies and presence off.
    HalynSystem::VoidMethodResult SetPresence(const HalynSystem::String &alias, PresenceState state,
                                              const HalynSystem::String &message);
    // Also used by the logout: refuses only LoggedOut (3040) and 3059.
    HalynSystem::VoidMethodResult SetPresenceInternal(const HalynSystem::String &alias,
                                                      const HalynCore::SipUri &target, PresenceState state,
                                                      const HalynSystem::String &message);
    // The own presence: the entry under the account's user name, else the
    // one set without alias, else offline.
    PresenceStatePair GetOwnPresence() const;
    const HalynSystem::Set<HalynSystem::String> &GetPublishedAliases() const { return m_publishedAliases; }

    // ---- watchers of the own presence
    void OnIncomingSipSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args);
    void AcceptSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args, bool addAsBuddy,
                          bool createRule, bool askApplication);
    void BlockSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args, bool presenceOnly,
                         bool createRule);
    void OnWatcherInfoPending(const WatcherInfoBuddy::EventWatcherInfo::args_t &args);
    void AcceptSubscriberFromWatcherInfo(const HalynCore::SipUri &uri, const HalynSystem::String &application,
                                         const HalynSystem::String &displayName, bool addAsBuddy, bool createRule);
    void BlockSubscriberFromWatcherInfo(const HalynCore::SipUri &uri, bool presenceOnly, bool createRule);
    // The application's answer about a watcher (the subscription id names a
    // watcher the service reported).
    BeginResult BeginSendSubscriptionReply(const HalynSystem::String &subscriptionId, bool addBuddy,
                                           SubscriptionReplyType reply, const HalynCore::SipUri &uri,
                                           const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSendSubscriptionReply(const HalynSystem::AsyncResultPtr &result);
    // Rule changes at the service, mirrored here once they succeed.
    BeginResult BeginCreateBlockRule(const HalynWeb::BlockRulePtr &rule, const CallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndCreateBlockRule(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginDeleteBlockRule(const HalynWeb::MatchRule &rule, const CallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndDeleteBlockRule(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginCreateAcceptRule(const HalynWeb::AcceptRulePtr &rule, const CallbackPtr &callback,
                                      const StatePtr &state);
    HalynSystem::VoidMethodResult EndCreateAcceptRule(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginDeleteAcceptRule(const HalynWeb::MatchRule &rule, const CallbackPtr &callback,
                                      const StatePtr &state);
    HalynSystem::VoidMethodResult EndDeleteAcceptRule(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginListBlockRules(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::BlockRuleMapPtr> EndListBlockRules(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginListAcceptRules(const CallbackPtr &callback, const StatePtr &state);
    HalynSystem::MethodResult<HalynWeb::AcceptRuleMapPtr> EndListAcceptRules(
        const HalynSystem::AsyncResultPtr &result);
    void ReApplyPresenceRules();
    void OnReverseBuddyTerminated(const ReverseBuddy::EventTerminated::args_t &args);
    void ForceRefreshIfBuddyExists(const HalynSip::Registration::EventForceBuddyRefresh::args_t &args);
    const ReverseBuddies &GetReverseBuddies() const { return m_reverseBuddies; }
    const HalynSystem::Map<HalynSystem::String, HalynSystem::String> &GetPendingServerWatchers() const {
        return m_pendingServerWatchers;
    }
    const WatcherInfoBuddyPtr &GetWatcherInfoBuddy() const { return m_watcherInfoBuddy; }

    // ---- events
    EventLoginStateChanged &_EventLoginStateChanged() { return m_eventLoginStateChanged; }
    EventBuddy &_EventAfterBuddySet() { return m_eventAfterBuddySet; }
    EventBuddy &_EventBeforeBuddyDeleted() { return m_eventBeforeBuddyDeleted; }
    EventBuddyPresenceChanged &_EventAfterBuddyPresenceChanged() { return m_eventAfterBuddyPresenceChanged; }
    EventReverseBuddyAdded &_EventAfterReverseBuddyAdded() { return m_eventAfterReverseBuddyAdded; }
    EventServerPresenceReverseBuddyAdded &_EventAfterServerPresenceReverseBuddyAdded() {
        return m_eventAfterServerPresenceReverseBuddyAdded;
    }
    EventPublicationStateChanged &_EventPublicationStateChanged() { return m_eventPublicationStateChanged; }
    EventBuddyGroup &_EventAfterBuddyGroupSet() { return m_eventAfterBuddyGroupSet; }
    EventBuddyGroup &_EventBeforeBuddyGroupDeleted() { return m_eventBeforeBuddyGroupDeleted; }
    EventNetworkMessageReceived &_EventNetworkMessageReceived() { return m_eventNetworkMessageReceived; }
    EventOutOfBandNotifyReceived &_EventOutOfBandNotifyReceived() { return m_eventOutOfBandNotifyReceived; }

    // ---- seams
    // The machine's local IPv4 address as seen at login and logout. Null
    // restores HnGetLocalIpAddress.
    typedef HalynSystem::String (*LocalAddressSource)();
    static void SetLocalAddressSourceForTesting(LocalAddressSource source);
    // The once-per-process crash-upload decision, forgotten. (Its sampling
    // key is the connector's: Client::GetSamplingAddress.)
    static void ResetCrashUploadDecisionForTesting();

private:
    LoginContext(const ObjectHandle &requested, const HalynSystem::HttpUrl &server,
                 const HalynSip::ProviderPtr &provider, const HalynWeb::PreLoginConfigurationPtr &prelogin,
                 const HalynSystem::String &application, const HalynSystem::String &sourceAddress);

    // Login road.
    void OnWebClientLoginCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnListBuddiesAndGroupsCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnListBlockRulesCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnListAcceptRulesCompleted(const HalynSystem::AsyncResultPtr &result);
    uint32_t BuildProxiesAndIdentity();
    HalynSystem::VoidMethodResult TryNextProxy();
    void EndLoginWithError(uint32_t error);
    void OnRegistrationStateChanged(const HalynSip::Registration::EventRegistrationStateChanged::args_t &args);
    void OnRegistrationPublicationStateChanged(
        const HalynSip::Registration::EventPublicationStateChanged::args_t &args);
    void ListenToRegistration(bool listen);
    void OnRegistered();
    // Start-up steps of buddies, watchers and the own presence (the
    // presence parts of the login fill these in).
    void StartPresence();
    void SetState(LoginState state, uint32_t status);
    void EnterLoggedIn();
    void EnterLoggedOut();
    void UnbindEvents();

    // Logout.
    HalynSystem::VoidMethodResult InternalLogout(uint32_t reason, bool terminate);
    // Starts the termination of every session group; the number started.
    uint32_t TerminateSessionGroups(uint32_t reason, bool terminate);
    // Withdraws the published own presence (buddies and presence on).
    void WithdrawPresence();
    void StartWebLogout();
    void OnWebClientLogoutCompleted(const HalynSystem::AsyncResultPtr &result);
    void StopRegistration();

    // Crash reports.
    void OnCrashDumpPosted(const HalynSystem::AsyncResultPtr &result);
    bool InstallationUploadsCrashDumps();

    // Requests no session claimed (bound while the broker lives).
    void BindBrokerEvents(bool bind);
    void OnUnhandledIncomingSipMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args);
    void OnUnhandledIncomingSipNotify(const SipIncomingEventBroker::EventOutOfDialogNotify::args_t &args);
    void OnIncomingSipSession(const SipIncomingEventBroker::EventIncomingSession::args_t &args);
    // Whether the first block rule matching uri blocks more than presence.
    bool BlockedByRule(const HalynCore::SipUri &uri) const;
    // The service's new display name for the account, already made safe.
    void ApplyDisplayName(const HalynSystem::String &name);

    // Session groups.
    void BindSessionGroup(const LiveSessionGroupPtr &group, bool bind);
    void ReleaseSessionGroups();
    void OnSessionGroupTerminated(const LiveSessionGroup::EventTerminated::args_t &args);
    void OnSessionGroupParticipantAdded(const SessionBase::EventParticipantAdded::args_t &args);
    void OnSessionGroupTerminateCompleted(const HalynSystem::AsyncResultPtr &result);
    // Presence parts.
    void BindSubscribers(bool bind);
    void UnbindPresence();
    // The Buddy of a confirmed or listed record; logged and null on failure.
    BuddyPtr MakeBuddy(const HalynWeb::Buddy &record, bool contactTracking, uint32_t *error);
    void PublishAtRegistration();
    bool ServerPresence() const;
    bool IsBuddy(const HalynCore::SipUri &uri) const { return m_buddies.contains(uri); }
    void QueueAutoAddBuddy(const HalynCore::SipUri &uri);
    void ApproveReverseBuddy(const ReverseBuddyPtr &reverseBuddy);
    void DropReverseBuddies(const HalynSystem::Vector<ReverseBuddyPtr> &dropped);
    void OnWebClientBuddySet(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientBuddyDeleted(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientBuddyGroupSet(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientBuddyGroupDeleted(const HalynSystem::AsyncResultPtr &result);
    void OnBlockCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnAcceptCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientCreateBlockRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientDeleteBlockRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientCreateAcceptRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnWebClientDeleteAcceptRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnSubscriptionReplyNormalAcceptCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnSubscriptionReplyNormalBlockCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnSubscriptionReplyBlockWithBuddyAddBlockCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnSubscriptionReplyBlockWithBuddyAddBuddyAddCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnAutoAddBuddyCompleted(const HalynSystem::AsyncResultPtr &result);

    // Moderation commands' shared checks.
    BeginResult CheckLoggedIn() const;
    void WipeSecrets();
    // The web client that reads a completed request: the login's own, or
    // once that is gone (LoggedOut) a stand-in that never sends.
    HalynWeb::WebClient &Reader();

    EventLoginStateChanged m_eventLoginStateChanged;
    EventPublicationStateChanged m_eventPublicationStateChanged;
    EventBuddyGroup m_eventAfterBuddyGroupSet;
    EventBuddyGroup m_eventBeforeBuddyGroupDeleted;
    EventNetworkMessageReceived m_eventNetworkMessageReceived;
    EventOutOfBandNotifyReceived m_eventOutOfBandNotifyReceived;
    EventBuddy m_eventAfterBuddySet;
    EventBuddy m_eventBeforeBuddyDeleted;
    EventBuddyPresenceChanged m_eventAfterBuddyPresenceChanged;
    EventReverseBuddyAdded m_eventAfterReverseBuddyAdded;
    EventServerPresenceReverseBuddyAdded m_eventAfterServerPresenceReverseBuddyAdded;

    LoginState m_loginState;
    // Buddies, reverse buddies, watcher information and session groups are
    // added beside these by their parts.
    HalynSystem::Map<uint32_t, HalynWeb::BuddyGroupPtr> m_buddyGroups;
    HalynWeb::BlockRuleMap m_blockRules;
    HalynWeb::AcceptRuleMap m_acceptRules;
    Buddies m_buddies;
    ReverseBuddies m_reverseBuddies;
    // Subscription id -> the watcher's full URI, until the application answers.
    HalynSystem::Map<HalynSystem::String, HalynSystem::String> m_pendingServerWatchers;
    WatcherInfoBuddyPtr m_watcherInfoBuddy;
    HalynSystem::Map<HalynSystem::String, PresenceStatePair> m_presenceStore;
    HalynSystem::Set<HalynSystem::String> m_publishedAliases;
    bool m_listeningToSubscribers = false;
    HalynSystem::HttpCookieManagerPtr m_cookieManager;
    HalynWeb::WebClientPtr m_webClient;
    HalynWeb::WebClientPtr m_crashDumpWebClient;
    HalynWeb::WebClientPtr m_readerClient;
    HalynSip::ProviderPtr m_provider;
    SipIncomingEventBrokerPtr m_broker;
    HalynSip::RegistrationPtr m_registration;
    bool m_listeningToRegistration;
    HalynWeb::LoginConfigurationPtr m_loginConfiguration;
    HalynWeb::PreLoginConfigurationPtr m_preloginConfiguration;
    HalynWeb::BuddyContainerPtr m_receivedBuddies;
    HalynWeb::BlockRuleMapPtr m_receivedBlockRules;
    HalynWeb::AcceptRuleMapPtr m_receivedAcceptRules;
    HalynWeb::SipProxyList m_proxies;
    HalynSip::SipProxy m_currentProxy;
    HalynCore::SipUri m_uri;
    // Options fixed at BeginLogin.
    PresenceMode m_presenceMode;
    bool m_busyAnswer;
    bool m_textEnabled;
    HalynMedia::AudioEventFrequency m_frequency;
    BuddyManagementMode m_buddyManagementMode;
    bool m_autoPostCrashDumps;
    bool m_anonymous;
    // Secrets: wiped at LoggedOut, at a new login and when the login goes.
    HalynSystem::String m_password;
    bool m_secretIsHa1;
    HalynSystem::String m_sipSecret;
    HalynSystem::String m_authToken;
    HalynSystem::String m_application;
    HalynSystem::HttpUrl m_server;
    HalynSystem::String m_sourceAddress;
    HalynSystem::String m_accountName;
    HalynSystem::String m_displayName;
    uint32_t m_logoutReason;
    HalynSystem::AsyncResultPtr m_loginResult;
    uint32_t m_loggedInCount;
    HalynSystem::String m_requestCookie;
    void *m_vcookie;
    HalynSystem::String m_localIpAddress;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_apartment;
    // Session groups and blocked users.
    SessionGroups m_sessionGroups;
    EventSessionGroup m_eventAfterSessionGroupAdded;
    EventSessionGroup m_eventBeforeSessionGroupRemoved;
    SessionBase::EventParticipantAdded m_eventParticipantAdded;
    // Made with the login, kept for its life (a logout does not empty it).
    HalynSystem::SmartPtr<HalynCore::BlockManager> m_blockManager = HalynCore::BlockManager::Create();
};

}  // namespace HalynClient
