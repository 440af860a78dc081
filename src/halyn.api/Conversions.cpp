#include "halyn.api/Conversions.h"

#include "halyn.system/Log.h"

namespace HalynApi {

int Cvt(HalynClient::LoginState state) {
    switch (state) {
    case HalynClient::LoginStateLoggedOut: return 0;
    case HalynClient::LoginStateLoggingIn: return 2;
    case HalynClient::LoginStateLoggedIn: return 1;
    case HalynClient::LoginStateLoggingOut: return 3;
    }
    return 0;
}

int Cvt(HalynCore::MediaState state) {
    switch (state) {
    case HalynCore::MediaStateDisconnected: return 1;
    case HalynCore::MediaStateConnected: return 2;
    case HalynCore::MediaStateRinging: return 3;
    case HalynCore::MediaStateConnecting: return 6;
    case HalynCore::MediaStateDisconnecting: return 7;
    case HalynCore::MediaStateIncoming: return 3;
    }
    return 1;
}

int Cvt(HalynCore::TextState state) { return state <= HalynCore::TextStateDisconnecting ? int(state) : 0; }

int Cvt(HalynClient::ParticipantRemovedReason reason) {
    switch (reason) {
    case HalynClient::ParticipantRemovedReasonLeft: return 0;
    case HalynClient::ParticipantRemovedReasonKicked: return 2;
    case HalynClient::ParticipantRemovedReasonBanned: return 3;
    case HalynClient::ParticipantRemovedReasonTimedOut: return 1;
    }
    return 0;
}

int Cvt(HalynCore::ParticipantType type) { return type <= HalynCore::ParticipantTypeOwner ? int(type) : 0; }

int Cvt(HalynClient::NetworkMessageType type) {
    return type >= HalynClient::NetworkMessageTypeOfflineMessage &&
                   type <= HalynClient::NetworkMessageTypeSessionlessMessage
               ? int(type)
               : 1;
}

int Cvt(HalynCore::AudioHasSpokenWhileMutedCode code) { return code == 1 ? 2 : 1; }

hn_buddy_presence_state Cvt(HalynClient::PresenceState state) {
    return state >= 2 && state <= 7 ? hn_buddy_presence_state(state) : buddy_presence_unknown;
}

HalynClient::PresenceState Cvt(hn_buddy_presence_state state) {
    return state >= 2 && state <= 7 ? HalynClient::PresenceState(state) : HalynClient::PresenceStateOffline;
}

int CvtChannelType(HalynWeb::ChannelType type) {
    switch (type) {
    case HalynWeb::ChannelTypeNonPositionalChannel: return channel_type_normal;
    case HalynWeb::ChannelTypePositionalChannel: return channel_type_positional;
    }
    HN_LOG_ERROR("Invalid Channel Type Enumeration "
                 << HalynSystem::ArgList(HN_NAMED_ARG("error", "ErrorInternalError"),
                                         HN_NAMED_ARG("value", static_cast<uint32_t>(type))));
    return channel_type_normal;
}

int Cvt(HalynWeb::ChannelMode mode) { return mode <= HalynWeb::ChannelModeAuditorium ? int(mode) + 1 : 1; }

int Cvt(HalynWeb::VoiceFontType type) { return type == HalynWeb::VoiceFontTypeRoot ? font_type_root : font_type_user; }

int CvtDtmf(HalynSip::dtmf_value digit) { return digit <= 14 ? int(digit) : 15; }

int Cvt(HalynCore::CodecType codec) {
    switch (codec) {
    case HalynCore::CodecTypeNone: return 0;
    case HalynCore::CodecTypeSiren143d: return 1;
    case HalynCore::CodecTypePcmu: return 2;
    case HalynCore::CodecTypeNellyMoser: return 3;
    case HalynCore::CodecTypeSpeex: return 4;
    case HalynCore::CodecTypeSiren73d: return 5;
    case HalynCore::CodecTypeOpus: return 6;
    default: return 0;
    }
}

HalynCore::CodecType CvtApiCodec(int codec) {
    static const HalynCore::CodecType kTable[] = {
        HalynCore::CodecTypeNone,  HalynCore::CodecTypeSiren143d, HalynCore::CodecTypePcmu, HalynCore::CodecTypeNellyMoser,
        HalynCore::CodecTypeSpeex, HalynCore::CodecTypeSiren73d,  HalynCore::CodecTypeOpus,
    };
    return codec >= 0 && codec <= 6 ? kTable[codec] : HalynCore::CodecTypeNone;
}

HalynCore::MuteScope CvtMuteScope(hn_mute_scope scope) {
    switch (scope) {
    case mute_scope_audio: return HalynCore::MuteScopeAudio;
    case mute_scope_text: return HalynCore::MuteScopeText;
    default: return HalynCore::MuteScopeAll;
    }
}

HalynClient::BuddyManagementMode Cvt(hn_buddy_management_mode mode) {
    return mode >= 0 && mode <= 4 ? HalynClient::BuddyManagementMode(mode) : HalynClient::BuddyManagementModeAcceptAll;
}

bool Cvt(hn_password_hash_algorithm_t algorithm) { return algorithm == password_hash_algorithm_sha1_username; }

HalynWeb::ChannelMode Cvt(hn_channel_mode mode) {
    return mode >= channel_mode_presentation && mode <= channel_mode_auditorium ? HalynWeb::ChannelMode(mode - 1)
                                                                                : HalynWeb::ChannelModeNormal;
}

bool Cvt(hn_channel_type type) { return type == channel_type_positional; }

uint32_t Cvt(hn_channel_search_type type) {
    return type >= 0 && type <= channel_search_type_positional ? uint32_t(type) : 0;
}

HalynClient::SubscriptionReplyType Cvt(hn_rule_type type) {
    switch (type) {
    case rule_hide: return HalynClient::SubscriptionReplyTypeHide;
    case rule_block: return HalynClient::SubscriptionReplyTypeBlock;
    default: return HalynClient::SubscriptionReplyTypeAllow;
    }
}

HalynWeb::VoiceFontType Cvt(hn_font_type type) {
    return type == font_type_root ? HalynWeb::VoiceFontTypeRoot : HalynWeb::VoiceFontTypeUser;
}

HalynSip::dtmf_value CvtDtmf(hn_dtmf_type type) {
    if (type >= dtmf_0 && type <= dtmf_d) return HalynSip::dtmf_value(type);
    HN_LOG_ERROR("Invalid dtmf_type - must be valid hn_dtmf_type enum "
                 << HalynSystem::ArgList(HN_NAMED_ARG("error", "ErrorInvalidArgument"),
                                         HN_NAMED_ARG("value", static_cast<int>(type))));
    return 0;
}

int CvtAudioEventFrequency(int frequency) { return frequency; }

NameValuePairs Cvt(hn_name_value_pair **pairs, int count) {
    NameValuePairs out;
    if (!pairs || count < 1) return out;
    for (int i = 0; i < count; ++i) {
        const hn_name_value_pair *p = pairs[i];
        if (!p) continue;
        out.push_back(HalynSystem::Pair<HalynSystem::String, HalynSystem::String>(p->name ? p->name : "",
                                                                                  p->value ? p->value : ""));
    }
    return out;
}

HalynSystem::Set<int> Cvt(const int *values, int count) {
    HalynSystem::Set<int> out;
    if (!values || count < 1) return out;
    for (int i = 0; i < count; ++i) out.insert(values[i]);
    return out;
}

}  // namespace HalynApi
