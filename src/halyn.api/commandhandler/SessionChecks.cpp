#include "SessionChecks.h"

#include <cstring>

#include "HandlerTexts.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynSystem::String;

namespace {

constexpr uint32_t kHighestJitterMs = 150;
constexpr uint32_t kHighestSessionVolume = 70;
constexpr uint32_t kHighestTerminationStatus = 2;
constexpr uint32_t kHighestNotificationType = 3;
constexpr uint32_t kHighestDtmf = 15;
constexpr uint32_t kHighestInjectionControl = 2;

Refusal Pass() { return Refusal(); }

Refusal NumericHandle(const char *handle) {
    if (IsNumericHandle(handle)) return Refuse(static_cast<int>(HalynSystem::kErrorHandleNumeric));
    return Pass();
}

Refusal FontId(int fontId) {
    if (fontId < 0) return Invalid(InvalidParameter("session_font_id", T::kReasonNotNegative));
    return Pass();
}

Refusal Jitter(int jitterMs) {
    if (!InRange(jitterMs, kHighestJitterMs)) return Invalid(InvalidParameter("jitter_compensation", ""));
    return Pass();
}

Refusal ChannelTarget(const char *text, HalynCore::SipUri &uri) {
    UriCheck check = CheckedChannelUri(text);
    if (check.Refused()) return check;
    uri = check.uri;
    return Pass();
}

Refusal Participant(const char *text, HalynCore::SipUri &uri) {
    UriCheck check = CheckedSipUri(text);
    if (check.Refused()) return check;
    uri = check.uri;
    return Pass();
}

}  // namespace

Refusal CheckHeaderText(const char *name, const char *text) {
    if (HasLineBreak(text)) return Invalid(InvalidParameter(name, T::kReasonHeaderBreak));
    return Pass();
}

Refusal CheckGroupHandle(const char *handle) { return CheckGiven(handle, T::kInvalidSessionGroupHandle); }
Refusal CheckSessionHandle(const char *handle) { return CheckGiven(handle, T::kInvalidSessionHandle); }

Refusal CheckSessionGroupCreate(const hn_req_sessiongroup_create &r) {
    if (r.type != 0) return Invalid(T::kInvalidSessionGroupType);
    Refusal check = CheckAccountHandle(r.account_handle);
    if (check.Refused()) return check;
    check = NumericHandle(r.sessiongroup_handle);
    if (check.Refused()) return check;
    return CheckHeaderText("alias_username", r.alias_username);
}

Refusal CheckAddSession(const hn_req_sessiongroup_add_session &r, HalynCore::SipUri &uri) {
    Refusal check = CheckGroupHandle(r.sessiongroup_handle);
    if (check.Refused()) return check;
    check = ChannelTarget(r.uri, uri);
    if (check.Refused()) return check;
    check = FontId(r.session_font_id);
    if (check.Refused()) return check;
    if (r.session_font_id != 0 && r.connect_audio == 0)
        return Invalid(InvalidParameter("session_font_id", T::kReasonFontNeedsAudio));
    check = Jitter(r.jitter_compensation);
    if (check.Refused()) return check;
    return NumericHandle(r.session_handle);
}

Refusal CheckRemoveSession(const hn_req_sessiongroup_remove_session &r) {
    Refusal check = CheckGroupHandle(r.sessiongroup_handle);
    if (check.Refused()) return check;
    return CheckSessionHandle(r.session_handle);
}

Refusal CheckSessionCreate(const hn_req_session_create &r, HalynCore::SipUri &uri) {
    Refusal check = CheckAccountHandle(r.account_handle);
    if (check.Refused()) return check;
    check = ChannelTarget(r.uri, uri);
    if (check.Refused()) return check;
    check = FontId(r.session_font_id);
    if (check.Refused()) return check;
    // This request's font check reads JoinAudio, the group's add reads ConnectAudio.
    if (r.session_font_id != 0 && r.join_audio == 0)
        return Invalid(InvalidParameter("session_font_id", T::kReasonFontNeedsAudio));
    check = Jitter(r.jitter_compensation);
    if (check.Refused()) return check;
    check = NumericHandle(r.sessiongroup_handle);
    if (check.Refused()) return check;
    check = NumericHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!IsMissing(r.sessiongroup_handle) && !IsMissing(r.session_handle) &&
        std::strcmp(r.sessiongroup_handle, r.session_handle) == 0)
        return Invalid(InvalidParameter(T::kSameHandles, ""));
    return CheckHeaderText("alias_username", r.alias_username);
}

Refusal CheckAudioInjection(const hn_req_sessiongroup_control_audio_injection &r) {
    Refusal check = CheckGroupHandle(r.sessiongroup_handle);
    if (check.Refused()) return check;
    if (!InRange(r.audio_injection_control_type, kHighestInjectionControl))
        return Invalid(InvalidArgumentMessage("audio_injection_control_type"));
    return Pass();
}

Refusal CheckMediaConnect(const hn_req_session_media_connect &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    check = FontId(r.session_font_id);
    if (check.Refused()) return check;
    return Jitter(r.jitter_compensation);
}

Refusal CheckMediaDisconnect(const hn_req_session_media_disconnect &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!InRange(StoredNumber(r.termination_status), kHighestTerminationStatus))
        return Invalid(T::kInvalidTerminationStatus);
    return Pass();
}

Refusal CheckMuteLocalSpeaker(const hn_req_session_mute_local_speaker &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!InRange(r.mute_level, 1)) return Invalid(T::kInvalidMuteLevel);
    if (!InRange(StoredNumber(r.scope), 2)) return Invalid(T::kInvalidScope);
    return Pass();
}

Refusal CheckLocalSpeakerVolume(const hn_req_session_set_local_speaker_volume &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!InRange(r.volume, kHighestSessionVolume)) return Invalid(InvalidParameter("volume", T::kReasonSessionVolume));
    return Pass();
}

Refusal CheckParticipantVolume(const hn_req_session_set_participant_volume_for_me &r, HalynCore::SipUri &participant) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    return Participant(r.participant_uri, participant);
}

Refusal CheckParticipantMute(const hn_req_session_set_participant_mute_for_me &r, HalynCore::SipUri &participant) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    check = Participant(r.participant_uri, participant);
    if (check.Refused()) return check;
    if (!InRange(r.mute, 1)) return Invalid(T::kInvalidMuteLevel);
    return Pass();
}

Refusal CheckVoiceFont(const hn_req_session_set_voice_font &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    return FontId(r.session_font_id);
}

Refusal CheckSendMessage(const hn_req_session_send_message &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    check = CheckHeaderText("message_header", r.message_header);
    if (check.Refused()) return check;
    if (!IsMissing(r.message_header) && !IsContentType(r.message_header))
        return Invalid(InvalidParameter("message_header", T::kReasonContentType));
    return Pass();
}

Refusal CheckSendNotification(const hn_req_session_send_notification &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!InRange(StoredNumber(r.notification_type), kHighestNotificationType))
        return Invalid(InvalidArgumentMessage("notification_type"));
    return Pass();
}

Refusal CheckSendDtmf(const hn_req_session_send_dtmf &r) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    if (!InRange(StoredNumber(r.dtmf_type), kHighestDtmf)) return Invalid(T::kInvalidDtmf);
    return Pass();
}

Refusal CheckInviteUser(const hn_req_session_channel_invite_user &r, HalynCore::SipUri &participant) {
    Refusal check = CheckSessionHandle(r.session_handle);
    if (check.Refused()) return check;
    return Participant(r.participant_uri, participant);
}

unsigned SipStatusOfTermination(int terminationStatus) { return terminationStatus == 1 ? 486u : 603u; }

}  // namespace HalynApi
