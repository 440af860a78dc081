// The request handlers and the translators of client events, by family; each
// family's definitions are a file of this folder. CommandHandler::Create makes
// this class, so the object behind every CommandHandler is one, and the
// dispatch table enters it through Frame.h's HN_ENTRY. It lives alone on the
// command handler's apartment "Halyn Command Handler"; every member runs there.
// It keeps the command handler's class name: logs and casts see that one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "halyn.api/CommandHandler.h"
#include "halyn.client/Client.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/LocalMachine.h"
#include "halyn.client/LoginContext.h"

namespace HalynApi {

struct LoginFields;
struct LoginCall;

class Handlers : public CommandHandler {
public:
    explicit Handlers(const HalynSystem::MessageHandlerId &id);
    ~Handlers() override;

    // The local machine's translators on (add) or off; the handler binds the
    // machine the core makes and unbinds it before the core drops it.
    void BindToEvents(const HalynClient::LocalMachinePtr &machine, bool add);
    // Connector creation and shutdown.
    void ConnectorCreate(const CommandPtr &command);
    void ClientInitializeCompleted(const HalynSystem::AsyncResultPtr &result);
    void ConnectorInitiateShutdown(const CommandPtr &command);
    void ClientShutdownCompleted(const HalynSystem::AsyncResultPtr &result);
    // The client's login-state listener on (listen) or off.
    void ListenToLoginStates(const HalynClient::ClientPtr &client, bool listen);
    // Every listener on the machine's clients and what they hold detached;
    // run before the machine goes.
    void UnbindClients();
    // Logins, logout, login properties and the login-state event.
    void AccountLogin(const CommandPtr &command);
    void AccountAuthTokenLogin(const CommandPtr &command);
    void AccountAnonymousLogin(const CommandPtr &command);
    void OnLoginContextLoginCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextAuthTokenLoginCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextAnonymousLoginCompleted(const HalynSystem::AsyncResultPtr &result);
    void AccountLogout(const CommandPtr &command);
    void SetLoginProperties(const CommandPtr &command);
    void OnLoginContextStateChanged(const HalynClient::Client::EventLoginStateChanged::args_t &args);
    // The login context's translators on (add) or off; they stay for the
    // login's life.
    void BindToEvents(const HalynClient::LoginContextPtr &login, bool add);
    // What an anonymous login signs in with: the setting
    // HALYN_ANONYMOUS_PASSWORD, else this default. Sent only in the sign-in.
    static constexpr const char kDefaultAnonymousPassword[] = "gst";
    static HalynSystem::String AnonymousPassword();
    // The local machine's translators.
    void OnLocalMachineAudioCaptured(const HalynClient::LocalMachine::AudioEvent::args_t &args);
    void OnLocalMachineAudioRendered(const HalynClient::LocalMachine::AudioEvent::args_t &args);
    void OnLocalMachineRenderStopped(const HalynClient::LocalMachine::BoolEvent::args_t &args);
    void OnLocalMachineCaptureDeviceHotPlugChanged(const HalynClient::LocalMachine::CaptureHotPlugEvent::args_t &args);
    void OnLocalMachineRenderDeviceHotPlugChanged(const HalynClient::LocalMachine::RenderHotPlugEvent::args_t &args);
    void OnLocalMachineDevicePollingTerminated(const HalynClient::LocalMachine::BoolEvent::args_t &args);
    void OnLocalMachineDeviceAdded(const HalynClient::LocalMachine::DeviceEvent::args_t &args);
    void OnLocalMachineDeviceRemoved(const HalynClient::LocalMachine::DeviceEvent::args_t &args);
    void OnLocalMachineBindingFired(const HalynClient::LocalMachine::BindingEvent::args_t &args);
    void OnLocalMachineIdleStateChanged(const HalynClient::LocalMachine::IdleEvent::args_t &args);

    // Device lists and selection.
    void GetRenderDevices(const CommandPtr &command);
    void GetCaptureDevices(const CommandPtr &command);
    void SetRenderDevice(const CommandPtr &command);
    void SetCaptureDevice(const CommandPtr &command);
    void OnLocalMachineEndSetRenderDeviceCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineEndSetCaptureDeviceCompleted(const HalynSystem::AsyncResultPtr &result);
    // Local device levels and mute.
    void GetMicLevel(const CommandPtr &command);
    void GetSpeakerLevel(const CommandPtr &command);
    void SetMicLevel(const CommandPtr &command);
    void SetSpeakerLevel(const CommandPtr &command);
    void ConnectorMuteLocalMic(const CommandPtr &command);
    void ConnectorMuteLocalSpeaker(const CommandPtr &command);
    void ConnectorSetLocalMicVolume(const CommandPtr &command);
    void ConnectorSetLocalSpeakerVolume(const CommandPtr &command);
    void GetLocalAudioInfo(const CommandPtr &command);
    void OnLocalMachineEndSetCaptureDeviceVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineEndSetRenderDeviceVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnClientMuteCaptureDeviceCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnClientMuteRenderCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnClientSetCaptureDeviceVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnClientSetRenderDeviceVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    // Voice activity settings.
    void SetVadProperties(const CommandPtr &command);
    void GetVadProperties(const CommandPtr &command);
    void OnLocalMachineSetVadPropertiesCompleted(const HalynSystem::AsyncResultPtr &result);
    // Key bindings, idle time-out, application state.
    void GlobalMonitorKeyboardMouse(const CommandPtr &command);
    void SetIdleTimeout(const CommandPtr &command);
    void AuxNotifyApplicationStateChange(const CommandPtr &command);

    // Session groups (SessionGroupHandlers.cpp).
    void SessionGroupCreate(const CommandPtr &command);
    void SessionGroupAddSession(const CommandPtr &command);
    void SessionGroupRemoveSession(const CommandPtr &command);
    void SessionGroupTerminate(const CommandPtr &command);
    void OnLiveSessionGroupRemoveSessionCompleted(const HalynSystem::AsyncResultPtr &result);
    void LiveSessionGroupBeginTerminateCompleted(const HalynSystem::AsyncResultPtr &result);
    // The audio a new session of the group starts with.
    void SetupAudio(const HalynClient::LiveSessionGroupPtr &group, HalynMedia::AudioConfigurationUpdate &update,
                    int connectAudio);
    void SessionGroupSetFocus(const CommandPtr &command);
    void SessionGroupUnsetFocus(const CommandPtr &command);
    void SessionGroupResetFocus(const CommandPtr &command);
    void SessionGroupSetTxSession(const CommandPtr &command);
    void SessionGroupSetTxAllSessions(const CommandPtr &command);
    void SessionGroupSetTxNoSession(const CommandPtr &command);
    void OnLiveSessionGroupSetFocusCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionGroupUnsetFocusCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionGroupResetFocusCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionGroupSetSingleSessionTransmitCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionGroupAllSessionsTransmitCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionGroupNoSessionsTransmitCompleted(const HalynSystem::AsyncResultPtr &result);
    void SetSession3dPosition(const CommandPtr &command);
    void OnLiveSessionSetPositionCompleted(const HalynSystem::AsyncResultPtr &result);
    void SessionGroupControlAudioInjection(const CommandPtr &command);
    void OnLiveSessionGroupControlAudioInjectionCompleted(const HalynSystem::AsyncResultPtr &result);
    void SessionGroupGetStats(const CommandPtr &command);

    // Sessions (SessionHandlers.cpp).
    void SessionCreate(const CommandPtr &command);
    void SessionMediaConnect(const CommandPtr &command);
    void SessionMediaDisconnect(const CommandPtr &command);
    void SessionTextConnect(const CommandPtr &command);
    void SessionTextDisconnect(const CommandPtr &command);
    void SessionTerminate(const CommandPtr &command);
    void OnLiveSessionConnectMediaCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionDisconnectMediaCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionTextConnectCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionTextDisconnectCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionTerminateCompleted(const HalynSystem::AsyncResultPtr &result);
    void SessionMuteLocalSpeaker(const CommandPtr &command);
    void SessionSetLocalSpeakerVolume(const CommandPtr &command);
    void SessionSetParticipantVolumeForMe(const CommandPtr &command);
    void SessionSetParticipantMuteForMe(const CommandPtr &command);
    void SessionSet3dPosition(const CommandPtr &command);
    void SessionSetVoiceFont(const CommandPtr &command);
    void OnLiveSessionSetRenderMutedCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionSetRenderVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionSetParticipantVolumeCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionSetParticipantMutedCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionSetPositionSelfCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLiveSessionSetVoiceFontCompleted(const HalynSystem::AsyncResultPtr &result);
    void SessionSendMessage(const CommandPtr &command);
    void OnLiveSessionSendMessageCompleted(const HalynSystem::AsyncResultPtr &result);
    void SendNotification(const CommandPtr &command);
    void SendDTMF(const CommandPtr &command);
    void SessionChannelInviteUser(const CommandPtr &command);
    void OnSessionChannelInviteUserCompleted(const HalynSystem::AsyncResultPtr &result);

    // Session group translators (SessionGroupEvents.cpp): the group binding
    // attaches these and the session translators below.
    void BindToEvents(const HalynClient::LiveSessionGroupPtr &group, bool add);
    void BindToEvents(const HalynClient::SessionGroupBasePtr &group, bool add);
    void OnLoginContextSessionGroupAdded(const HalynClient::LoginContext::EventSessionGroup::args_t &args);
    void OnLoginContextSessionGroupRemoved(const HalynClient::LoginContext::EventSessionGroup::args_t &args);
    void OnSessionGroupAfterSessionAdded(const HalynClient::SessionGroupBase::EventSessionChange::args_t &args);
    void OnSessionGroupBeforeSessionRemoved(const HalynClient::SessionGroupBase::EventSessionChange::args_t &args);
    void OnSessionGroupUpdated(const HalynClient::SessionGroupBase::EventSessionGroupUpdated::args_t &args);
    void OnSessionGroupEventAudioInjectionCompleted(
        const HalynClient::SessionGroupBase::EventAudioInjectionCompleted::args_t &args);
    // Session and participant translators (SessionEvents.cpp).
    void OnSessionMediaStateChanged(const HalynClient::SessionBase::EventMediaStateChanged::args_t &args);
    void OnSessionTextStateChanged(const HalynClient::SessionBase::EventTextStateChanged::args_t &args);
    void OnSessionIncomingSessionMessage(const HalynClient::SessionBase::EventIncomingSessionMessage::args_t &args);
    void OnSessionUpdated(const HalynClient::SessionBase::EventSessionUpdated::args_t &args);
    void OnParticipantAdded(const HalynClient::SessionBase::EventParticipantAdded::args_t &args);
    void OnParticipantRemoved(const HalynClient::SessionBase::EventParticipantRemoved::args_t &args);
    void OnParticipantUpdated(const HalynClient::SessionBase::EventParticipantUpdated::args_t &args);
    void OnParticipantTypingStateChanged(
        const HalynClient::SessionBase::EventParticipantTypingStateChanged::args_t &args);
    void OnParticipantHandRaisedStateChanged(
        const HalynClient::SessionBase::EventParticipantHandRaisedStateChanged::args_t &args);
    // The participant is the account of the group (URIs unencoded, any case).
    bool IsCurrentUser(const HalynSystem::String &groupHandle, const HalynCore::SipUri &uri) const;
    HalynClient::LiveSessionGroupPtr FindGroup(const HalynSystem::String &groupHandle) const;
    // Local audio tests.
    void RenderAudioStart(const CommandPtr &command);
    void RenderAudioModify(const CommandPtr &command);
    void RenderAudioStop(const CommandPtr &command);
    void CaptureAudioStart(const CommandPtr &command);
    void CaptureAudioStop(const CommandPtr &command);
    void StartBufferCapture(const CommandPtr &command);
    void PlayAudioBuffer(const CommandPtr &command);
    void OnLocalMachineRenderAudioStartCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineRenderAudioModifyCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineRenderAudioStopCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineCaptureAudioStartCompleted(const HalynSystem::AsyncResultPtr &result);
    // Posts the media completion before the response when a recording came.
    void OnLocalMachineCaptureAudioStopCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineStartBufferCaptureCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachinePlayAudioBufferCompleted(const HalynSystem::AsyncResultPtr &result);
    // Connectivity diagnostic.
    void ConnectivityInfo(const CommandPtr &command);
    void OnLocalMachineRunConnectivityTestCompleted(const HalynSystem::AsyncResultPtr &result);
    // Account service.
    void CreateAccount(const CommandPtr &command);
    void ReactivateAccount(const CommandPtr &command);
    void DeactivateAccount(const CommandPtr &command);
    void ResetPassword(const CommandPtr &command);
    void OnLocalMachineCreateAccountCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineReactivateAccountCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineDeactivateAccountCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLocalMachineResetPasswordCompleted(const HalynSystem::AsyncResultPtr &result);

    // Buddies and groups (BuddyHandlers.cpp).
    void BuddySet(const CommandPtr &command);
    void BuddyDelete(const CommandPtr &command);
    void BuddyGroupSet(const CommandPtr &command);
    void BuddyGroupDelete(const CommandPtr &command);
    void ListBuddiesAndGroups(const CommandPtr &command);
    void OnLoginContextSetBuddyCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextDeleteBuddyCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextSetBuddyGroupCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextDeleteBuddyGroupCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextListBuddiesAndGroupsCompleted(const HalynSystem::AsyncResultPtr &result);
    // Own presence and the answers to watchers.
    void SetPresence(const CommandPtr &command);
    void SendSubscriptionReply(const CommandPtr &command);
    void OnLoginContextSendSubscriptionReplyCompleted(const HalynSystem::AsyncResultPtr &result);
    // Messages, SMS, application data, account details and blocked users
    // (AccountMessageHandlers.cpp).
    void AccountSendMessage(const CommandPtr &command);
    void OnAccountSendMessageCompleted(const HalynSystem::AsyncResultPtr &result);
    void SendSms(const CommandPtr &command);
    void OnLoginContextSendSmsCompleted(const HalynSystem::AsyncResultPtr &result);
    void SendUserAppData(const CommandPtr &command);
    void OnSendUserAppDataCompleted(const HalynSystem::AsyncResultPtr &result);
    void GetAccount(const CommandPtr &command);
    void OnLoginContextGetAccountCompleted(const HalynSystem::AsyncResultPtr &result);
    void UpdateAccount(const CommandPtr &command);
    void OnLoginContextUpdateAccountCompleted(const HalynSystem::AsyncResultPtr &result);
    void AccountControlCommunications(const CommandPtr &command);
    // Block and auto-accept rules (RuleHandlers.cpp).
    void CreateBlockRule(const CommandPtr &command);
    void DeleteBlockRule(const CommandPtr &command);
    void ListBlockRules(const CommandPtr &command);
    void CreateAcceptRule(const CommandPtr &command);
    void DeleteAcceptRule(const CommandPtr &command);
    void ListAcceptRules(const CommandPtr &command);
    void OnLoginContextCreateBlockRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextDeleteBlockRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextListBlockRulesCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextCreateAcceptRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextDeleteAcceptRuleCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextListAcceptRulesCompleted(const HalynSystem::AsyncResultPtr &result);
    // The login context's buddy, presence and message translators
    // (LoginContextEvents.cpp); the login binding attaches them.
    void BindToAccountEvents(const HalynClient::LoginContextPtr &login, bool add);
    void OnLoginContextBuddySet(const HalynClient::LoginContext::EventBuddy::args_t &args);
    void OnLoginContextBuddyDeleted(const HalynClient::LoginContext::EventBuddy::args_t &args);
    void OnLoginContextBuddyGroupSet(const HalynClient::LoginContext::EventBuddyGroup::args_t &args);
    void OnLoginContextBuddyGroupDeleted(const HalynClient::LoginContext::EventBuddyGroup::args_t &args);
    void OnLoginContextBuddyPresenceChanged(const HalynClient::LoginContext::EventBuddyPresenceChanged::args_t &args);
    void OnPublicationStateChanged(const HalynClient::LoginContext::EventPublicationStateChanged::args_t &args);
    void OnLoginContextAfterReverseBuddyAdded(const HalynClient::LoginContext::EventReverseBuddyAdded::args_t &args);
    void OnLoginContextAfterServerPresenceReverseBuddyAdded(
        const HalynClient::LoginContext::EventServerPresenceReverseBuddyAdded::args_t &args);
    void OnLoginContextNetworkMessageReceived(
        const HalynClient::LoginContext::EventNetworkMessageReceived::args_t &args);
    void OnLoginContextOutOfDialogNotifyReceived(
        const HalynClient::LoginContext::EventOutOfBandNotifyReceived::args_t &args);
    // Channels and favourites (ChannelHandlers.cpp).
    void ChannelCreate(const CommandPtr &command);
    void ChannelUpdate(const CommandPtr &command);
    void ChannelDelete(const CommandPtr &command);
    void OnLoginContextCreateChannelCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelUpdateCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelDeleteCompleted(const HalynSystem::AsyncResultPtr &result);
    void ChannelFavoritesGetList(const CommandPtr &command);
    void ChannelFavoriteSet(const CommandPtr &command);
    void ChannelFavoriteDelete(const CommandPtr &command);
    void ChannelFavoriteGroupSet(const CommandPtr &command);
    void ChannelFavoriteGroupDelete(const CommandPtr &command);
    void OnLoginContextChannelFavoriteGetListCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelFavoriteSetCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelFavoriteDeleteCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelFavoriteGroupSetCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelFavoriteGroupDeleteCompleted(const HalynSystem::AsyncResultPtr &result);
    void ChannelGetInfo(const CommandPtr &command);
    void ChannelSearch(const CommandPtr &command);
    void OnLoginContextChannelGetInfoCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelSearchCompleted(const HalynSystem::AsyncResultPtr &result);
    // Moderation, moderators, access lists, owner, member lists
    // (ModerationHandlers.cpp).
    void ChannelMuteUser(const CommandPtr &command);
    void ChannelBanUser(const CommandPtr &command);
    void ChannelKickUser(const CommandPtr &command);
    void ChannelMuteAllUsers(const CommandPtr &command);
    void ChannelSetLockMode(const CommandPtr &command);
    void OnLoginContextChannelMuteUserCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelBanUserCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelKickUserCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelMuteAllUsersCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextSetChannelLockMode(const HalynSystem::AsyncResultPtr &result);
    void ChannelAddModerator(const CommandPtr &command);
    void ChannelRemoveModerator(const CommandPtr &command);
    void ChannelAddAcl(const CommandPtr &command);
    void ChannelRemoveAcl(const CommandPtr &command);
    void SetChannelOwner(const CommandPtr &command);
    void OnLoginContextChannelAddModeratorCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelRemoveModeratorCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelAddAclCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelRemoveAclCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextSetChannelOwnerCompleted(const HalynSystem::AsyncResultPtr &result);
    void ChannelGetModerators(const CommandPtr &command);
    void ChannelGetAcl(const CommandPtr &command);
    void ChannelGetBannedUsers(const CommandPtr &command);
    void GetChannelParticipants(const CommandPtr &command);
    void OnLoginContextChannelGetModeratorsCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelGetAclCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextChannelGetBannedUsersCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextGetChannelParticipantsCompleted(const HalynSystem::AsyncResultPtr &result);
    // Fonts, crash reports, web calls, account search (AccountWebHandlers.cpp).
    void GetSessionFonts(const CommandPtr &command);
    void GetTemplateFonts(const CommandPtr &command);
    void PostCrashDump(const CommandPtr &command);
    void WebCall(const CommandPtr &command);
    void BuddySearch(const CommandPtr &command);
    void OnLoginContextGetSessionFontsCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextGetTemplateFontsCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextPostCrashDumpCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextWebCallCompleted(const HalynSystem::AsyncResultPtr &result);
    void OnLoginContextAccountSearchCompleted(const HalynSystem::AsyncResultPtr &result);

private:
    // The logins' shared steps after their checks, and their completions.
    void StartLogin(const CommandPtr &command, LoginFields &fields, LoginCall &call,
                    void (Handlers::*completed)(const HalynSystem::AsyncResultPtr &));
    template <class TResp>
    void CompleteLogin(const HalynSystem::AsyncResultPtr &result,
                       void (*fill)(TResp &, const HalynClient::LoginContextPtr &,
                                    const HalynWeb::LoginConfigurationPtr &));

    // When each login context was made (ms), for its state rows.
    std::map<std::string, uint64_t> m_loginCreatedMs;
};

}  // namespace HalynApi
