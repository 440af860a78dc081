// The field checks of the session group and session requests, in each
// request's order, up to the out-of-process route. Each returns the first
// refusal (Frame.h) or a pass. Pure functions of the request.
#pragma once

#include "Frame.h"
#include "halyn.system/String.h"
#include "halyn/halyn.h"

namespace HalynApi {

Refusal CheckSessionGroupCreate(const hn_req_sessiongroup_create &request);
// uri receives the parsed target URI on a pass.
Refusal CheckAddSession(const hn_req_sessiongroup_add_session &request, HalynCore::SipUri &uri);
Refusal CheckRemoveSession(const hn_req_sessiongroup_remove_session &request);
Refusal CheckSessionCreate(const hn_req_session_create &request, HalynCore::SipUri &uri);

// Every text the handlers put into a SIP message, a presence document or a
// header line goes through here: CR or LF fails 1008 "contains invalid
// characters" under the field's name.
Refusal CheckHeaderText(const char *name, const char *text);

// The group-addressed requests (terminate, reset focus, transmit to all or
// none, statistics).
Refusal CheckGroupHandle(const char *handle);
// The session-addressed requests without other checked fields.
Refusal CheckSessionHandle(const char *handle);

Refusal CheckAudioInjection(const hn_req_sessiongroup_control_audio_injection &request);
Refusal CheckMediaConnect(const hn_req_session_media_connect &request);
Refusal CheckMediaDisconnect(const hn_req_session_media_disconnect &request);
Refusal CheckMuteLocalSpeaker(const hn_req_session_mute_local_speaker &request);
Refusal CheckLocalSpeakerVolume(const hn_req_session_set_local_speaker_volume &request);
Refusal CheckParticipantVolume(const hn_req_session_set_participant_volume_for_me &request,
                               HalynCore::SipUri &participant);
Refusal CheckParticipantMute(const hn_req_session_set_participant_mute_for_me &request, HalynCore::SipUri &participant);
Refusal CheckVoiceFont(const hn_req_session_set_voice_font &request);
Refusal CheckSendMessage(const hn_req_session_send_message &request);
Refusal CheckSendNotification(const hn_req_session_send_notification &request);
Refusal CheckSendDtmf(const hn_req_session_send_dtmf &request);
Refusal CheckInviteUser(const hn_req_session_channel_invite_user &request, HalynCore::SipUri &participant);

// The SIP status a media disconnect ends an offered call with.
unsigned SipStatusOfTermination(int terminationStatus);

}  // namespace HalynApi
