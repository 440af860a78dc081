// The request handlers and the translators of client events, by family; each
// family's definitions are a file of this folder. CommandHandler::Create makes
// this class, so the object behind every CommandHandler is one, and the
// dispatch table enters it through Frame.h's HN_ENTRY. It lives alone on the
// command handler's apartment "Halyn Command Handler"; every member runs there.
// It keeps the command handler's class name: logs and casts see that one.
#pragma once

#include "halyn.api/CommandHandler.h"
#include "halyn.client/LoginContext.h"

namespace HalynApi {

class Handlers : public CommandHandler {
public:
    explicit Handlers(const HalynSystem::MessageHandlerId &id);
    ~Handlers() override;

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
    // @@families@@
};

}  // namespace HalynApi
