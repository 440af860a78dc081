// The requests that act on one session: media, text and leaving, its audio
// controls and what it sends. Each resolves the session and starts one
// operation on it; the completions end the command from the End's result.
#include "Frame.h"
#include "HandlerTexts.h"
#include "SessionChecks.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/RecordConversions.h"
#include "halyn.api/SdkCounters.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LiveSession;
using HalynClient::LiveSessionPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;

namespace {

LiveSessionPtr ResolveSession(CommandHandler *handler, const CommandPtr &command, const char *handle) {
    return LiveSessionPtr(ResolveHandle(handler, command, handle, kSessionHandleField));
}

// The checks, the route and the session; null when the command has ended.
template <class TReq>
LiveSessionPtr CheckedSession(CommandHandler *handler, const CommandPtr &command, const Refusal &check) {
    if (Refused(handler, command, check)) return LiveSessionPtr();
    if (handler->TakenByRoute(command)) return LiveSessionPtr();
    LiveSessionPtr session = ResolveSession(handler, command, RequestOf<TReq>(command).session_handle);
    if (!session.IsNull()) command->SetDelegatedObject(session);
    return session;
}

// Stored as int: the range of the scope is not tested here.
HalynCore::MuteScope ScopeOf(const hn_mute_scope &field) {
    int value = StoredNumber(field);
    if (value == mute_scope_audio) return HalynCore::MuteScopeAudio;
    if (value == mute_scope_text) return HalynCore::MuteScopeText;
    return HalynCore::MuteScopeAll;
}

// Destroys the response with the request it owns: nothing is queued.
void DropUnwantedResponse(const CommandPtr &command) {
    hn_resp_base *&slot = command->ResponseSlot();
    if (!slot) return;
    destroy_resp(slot);
    slot = nullptr;
}

HalynCore::Position PositionOf(const double *at, const double *forward, const double *up, const double *left) {
    return HalynCore::Position(at[0], at[1], at[2], forward, up, left);
}

}  // namespace

// Media and text.

void Handlers::SessionMediaConnect(const CommandPtr &command) {
    const hn_req_session_media_connect &r = RequestOf<hn_req_session_media_connect>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_media_connect>(this, command, CheckMediaConnect(r));
    if (session.IsNull()) return;
    // A device of the session's own gets a manager of its own: a capture
    // device in the second slot, a render device in the first.
    HalynMedia::AudioConfManagerProxyPtr first = m_localMachine->GetAudioManager();
    HalynMedia::AudioConfManagerProxyPtr second = m_localMachine->GetAudioManager();
    HalynMedia::AudioConfigurationUpdate update;
    update.SetAutomaticGainControlEnabled(session->GetEnableAGC());
    update.SetAcousticEchoCancellationEnabled(session->GetEnableAEC());
    update.SetAEC_PCCThreshold(session->GetAEC_PCCThreshold());
    update.SetAEC_MERThreshold(session->GetAEC_MERThreshold());
    HalynSystem::ApartmentId realtime = HalynClient::RealtimeApartmentPool::GetInstance()->GetApartmentId();
    if (!IsMissing(r.capture_device_specifier)) {
        HalynSystem::MethodResult<HalynMedia::CaptureDeviceId> id =
            CvtCaptureDevice(r.capture_device_specifier, m_deviceFactory);
        if (id.Failed()) {
            FailCommand(command, static_cast<int>(id.GetError()), "");
            return;
        }
        second = HalynMedia::AudioConfManagerProxy::Create(realtime);
        update.SetCaptureDeviceId(id.GetValue());
    } else {
        update.SetCaptureDeviceId(m_localMachine->GetSelectedCaptureDeviceId());
    }
    if (!IsMissing(r.render_device_specifier)) {
        HalynSystem::MethodResult<HalynMedia::RenderDeviceId> id =
            CvtRenderDevice(r.render_device_specifier, m_deviceFactory);
        if (id.Failed()) {
            FailCommand(command, static_cast<int>(id.GetError()), "");
            return;
        }
        first = HalynMedia::AudioConfManagerProxy::Create(realtime);
        update.SetRenderDeviceId(id.GetValue());
    } else {
        update.SetRenderDeviceId(m_localMachine->GetSelectedRenderDeviceId());
    }
    FailIfNotBegun(this, command,
                   session->BeginConnectMedia(first, second, update, m_localMachine->GetVadConfiguration(),
                                              static_cast<uint32_t>(r.session_font_id),
                                              static_cast<uint32_t>(r.jitter_compensation),
                                              Bind(this, &Handlers::OnLiveSessionConnectMediaCompleted), command));
}

void Handlers::SessionMediaDisconnect(const CommandPtr &command) {
    const hn_req_session_media_disconnect &r = RequestOf<hn_req_session_media_disconnect>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_media_disconnect>(this, command, CheckMediaDisconnect(r));
    if (session.IsNull()) return;
    int status = StoredNumber(r.termination_status);
    FailIfNotBegun(
        this, command,
        session->BeginDisconnectMedia(SipStatusOfTermination(status),
                                      Bind(this, &Handlers::OnLiveSessionDisconnectMediaCompleted), command));
}

void Handlers::SessionTextConnect(const CommandPtr &command) {
    LiveSessionPtr session = CheckedSession<hn_req_session_text_connect>(
        this, command, CheckSessionHandle(RequestOf<hn_req_session_text_connect>(command).session_handle));
    if (session.IsNull()) return;
    FailIfNotBegun(this, command,
                   session->BeginConnectText(Bind(this, &Handlers::OnLiveSessionTextConnectCompleted), command));
}

void Handlers::SessionTextDisconnect(const CommandPtr &command) {
    LiveSessionPtr session = CheckedSession<hn_req_session_text_disconnect>(
        this, command, CheckSessionHandle(RequestOf<hn_req_session_text_disconnect>(command).session_handle));
    if (session.IsNull()) return;
    FailIfNotBegun(
        this, command,
        session->BeginDisconnectText(0, Bind(this, &Handlers::OnLiveSessionTextDisconnectCompleted), command));
}

void Handlers::SessionTerminate(const CommandPtr &command) {
    LiveSessionPtr session = CheckedSession<hn_req_session_terminate>(
        this, command, CheckSessionHandle(RequestOf<hn_req_session_terminate>(command).session_handle));
    if (session.IsNull()) return;
    FailIfNotBegun(this, command,
                   session->BeginTerminate(0, 0, Bind(this, &Handlers::OnLiveSessionTerminateCompleted), command));
}

void Handlers::OnLiveSessionConnectMediaCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndConnectMedia);
}
void Handlers::OnLiveSessionDisconnectMediaCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndDisconnectMedia);
}
void Handlers::OnLiveSessionTextConnectCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndConnectText);
}
void Handlers::OnLiveSessionTextDisconnectCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndDisconnectText);
}
void Handlers::OnLiveSessionTerminateCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndTerminate);
}

// Audio controls.

void Handlers::SessionMuteLocalSpeaker(const CommandPtr &command) {
    const hn_req_session_mute_local_speaker &r = RequestOf<hn_req_session_mute_local_speaker>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_mute_local_speaker>(this, command, CheckMuteLocalSpeaker(r));
    if (session.IsNull()) return;
    FailIfNotBegun(
        this, command,
        session->BeginSetSessionRenderMuted(ScopeOf(r.scope), r.mute_level != 0,
                                            Bind(this, &Handlers::OnLiveSessionSetRenderMutedCompleted), command));
}

void Handlers::SessionSetLocalSpeakerVolume(const CommandPtr &command) {
    const hn_req_session_set_local_speaker_volume &r = RequestOf<hn_req_session_set_local_speaker_volume>(command);
    LiveSessionPtr session =
        CheckedSession<hn_req_session_set_local_speaker_volume>(this, command, CheckLocalSpeakerVolume(r));
    if (session.IsNull()) return;
    FailIfNotBegun(
        this, command,
        session->BeginSetSessionRenderVolume(static_cast<uint32_t>(r.volume),
                                             Bind(this, &Handlers::OnLiveSessionSetRenderVolumeCompleted), command));
}

void Handlers::SessionSetParticipantVolumeForMe(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_session_set_participant_volume_for_me>(command);
    HalynCore::SipUri participant;
    LiveSessionPtr session = CheckedSession<hn_req_session_set_participant_volume_for_me>(
        this, command, CheckParticipantVolume(r, participant));
    if (session.IsNull()) return;
    // Unchecked here: the session clamps any volume.
    FailIfNotBegun(
        this, command,
        session->BeginSetParticipantVolume(participant, static_cast<uint32_t>(r.volume),
                                           Bind(this, &Handlers::OnLiveSessionSetParticipantVolumeCompleted), command));
}

void Handlers::SessionSetParticipantMuteForMe(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_session_set_participant_mute_for_me>(command);
    HalynCore::SipUri participant;
    LiveSessionPtr session =
        CheckedSession<hn_req_session_set_participant_mute_for_me>(this, command, CheckParticipantMute(r, participant));
    if (session.IsNull()) return;
    FailIfNotBegun(
        this, command,
        session->BeginSetParticipantMuted(ScopeOf(r.scope), participant, r.mute != 0,
                                          Bind(this, &Handlers::OnLiveSessionSetParticipantMutedCompleted), command));
}

void Handlers::SessionSet3dPosition(const CommandPtr &command) {
    const hn_req_session_set_3d_position &r = RequestOf<hn_req_session_set_3d_position>(command);
    LiveSessionPtr session =
        CheckedSession<hn_req_session_set_3d_position>(this, command, CheckSessionHandle(r.session_handle));
    if (session.IsNull()) return;
    HalynCore::Position speaker =
        PositionOf(r.speaker_position, r.speaker_at_orientation, r.speaker_up_orientation, r.speaker_left_orientation);
    HalynCore::Position listener = PositionOf(r.listener_position, r.listener_at_orientation, r.listener_up_orientation,
                                              r.listener_left_orientation);
    bool silent = r.reply_disposition == 1;
    HalynClient::BeginResult begun = session->BeginSetPositionSelf(
        speaker, listener, Bind(this, &Handlers::OnLiveSessionSetPositionSelfCompleted), command);
    if (!silent) {
        FailIfNotBegun(this, command, begun);
        return;
    }
    // No response is wanted: count it as taken now, so the pending count
    // the issuing side keeps does not grow by it.
    g_response_count.fetch_add(1);
    if (begun.Failed()) DropUnwantedResponse(command);
}

void Handlers::SessionSetVoiceFont(const CommandPtr &command) {
    const hn_req_session_set_voice_font &r = RequestOf<hn_req_session_set_voice_font>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_set_voice_font>(this, command, CheckVoiceFont(r));
    if (session.IsNull()) return;
    FailIfNotBegun(this, command,
                   session->BeginSetVoiceFont(static_cast<uint32_t>(r.session_font_id),
                                              Bind(this, &Handlers::OnLiveSessionSetVoiceFontCompleted), command));
}

void Handlers::OnLiveSessionSetRenderMutedCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetSessionRenderMuted);
}
void Handlers::OnLiveSessionSetRenderVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetSessionRenderVolume);
}
void Handlers::OnLiveSessionSetParticipantVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetParticipantVolume);
}
void Handlers::OnLiveSessionSetParticipantMutedCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetParticipantMuted);
}
void Handlers::OnLiveSessionSetVoiceFontCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetVoiceFont);
}

void Handlers::OnLiveSessionSetPositionSelfCompleted(const AsyncResultPtr &result) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    if (RequestOf<hn_req_session_set_3d_position>(command).reply_disposition != 1) {
        CompleteOnDelegate(this, result, &LiveSession::EndSetPositionSelf);
        return;
    }
    LiveSessionPtr session(command->GetDelegatedObject());
    if (!session.IsNull()) session->EndSetPositionSelf(result);
    DropUnwantedResponse(command);
}

// Messages, notifications, DTMF, invitations.

void Handlers::SessionSendMessage(const CommandPtr &command) {
    const hn_req_session_send_message &r = RequestOf<hn_req_session_send_message>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_send_message>(this, command, CheckSendMessage(r));
    if (session.IsNull()) return;
    HalynSystem::String contentType(IsMissing(r.message_header) ? "text/plain" : r.message_header);
    FailIfNotBegun(this, command,
                   session->BeginSendTextMessage(contentType, HalynSystem::String(r.message_body ? r.message_body : ""),
                                                 Bind(this, &Handlers::OnLiveSessionSendMessageCompleted), command));
}

void Handlers::OnLiveSessionSendMessageCompleted(const AsyncResultPtr &result) {
    CompleteTextMessage(this, result, &LiveSession::EndSendTextMessage);
}

void Handlers::SendNotification(const CommandPtr &command) {
    const hn_req_session_send_notification &r = RequestOf<hn_req_session_send_notification>(command);
    LiveSessionPtr session = CheckedSession<hn_req_session_send_notification>(this, command, CheckSendNotification(r));
    if (session.IsNull()) return;
    int type = StoredNumber(r.notification_type);
    HalynSystem::VoidMethodResult sent = type <= notification_typing
                                             ? session->SetIsTyping(type == notification_typing)
                                             : session->SetHandRaised(type == notification_hand_raised);
    if (sent.Failed()) {
        FailCommand(command, static_cast<int>(sent.GetError()), "");
        return;
    }
    PassCommand(command, "");
}

void Handlers::SendDTMF(const CommandPtr &command) {
    const hn_req_session_send_dtmf &r = RequestOf<hn_req_session_send_dtmf>(command);
    if (Refused(this, command, CheckSendDtmf(r))) return;
    if (TakenByRoute(command)) return;
    // This request alone answers a missing session with the standard text.
    static const HandleField kDtmfSessionField = {"LiveSession", T::kInvalidSessionHandle, ""};
    LiveSessionPtr session(ResolveHandle(this, command, r.session_handle, kDtmfSessionField));
    if (session.IsNull()) return;
    int key = StoredNumber(r.dtmf_type);
    HalynSystem::VoidMethodResult sent = session->SendDTMF(CvtDtmf(static_cast<hn_dtmf_type>(key)));
    if (sent.Failed()) {
        FailCommand(command, static_cast<int>(sent.GetError()), "");
        return;
    }
    PassCommand(command, "");
}

void Handlers::SessionChannelInviteUser(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_session_channel_invite_user>(command);
    HalynCore::SipUri participant;
    LiveSessionPtr session =
        CheckedSession<hn_req_session_channel_invite_user>(this, command, CheckInviteUser(r, participant));
    if (session.IsNull()) return;
    FailIfNotBegun(
        this, command,
        session->BeginInviteUser(participant, Bind(this, &Handlers::OnSessionChannelInviteUserCompleted), command));
}

void Handlers::OnSessionChannelInviteUserCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndInviteUser);
}

HN_ENTRY(session_media_connect, SessionMediaConnect)
HN_ENTRY(session_media_disconnect, SessionMediaDisconnect)
HN_ENTRY(session_text_connect, SessionTextConnect)
HN_ENTRY(session_text_disconnect, SessionTextDisconnect)
HN_ENTRY(session_terminate, SessionTerminate)
HN_ENTRY(session_mute_local_speaker, SessionMuteLocalSpeaker)
HN_ENTRY(session_set_local_speaker_volume, SessionSetLocalSpeakerVolume)
HN_ENTRY(session_set_participant_volume_for_me, SessionSetParticipantVolumeForMe)
HN_ENTRY(session_set_participant_mute_for_me, SessionSetParticipantMuteForMe)
HN_ENTRY(session_set_3d_position, SessionSet3dPosition)
HN_ENTRY(session_set_voice_font, SessionSetVoiceFont)
HN_ENTRY(session_send_message, SessionSendMessage)
HN_ENTRY(session_send_notification, SendNotification)
HN_ENTRY(session_send_dtmf, SendDTMF)
HN_ENTRY(session_channel_invite_user, SessionChannelInviteUser)

}  // namespace HalynApi
