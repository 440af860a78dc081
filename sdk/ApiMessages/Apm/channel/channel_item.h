// The XML item of one channel, shared by the channel information and the
// channel search responses; they differ only in how an empty Host reads.
#pragma once

#include "sdk/ApiMessages/Common/ApmRecord.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

// Mode words ignoring letter case; another word reads as 0, a value outside
// 1-5 is written "none".
inline constexpr ApmWord kChannelModeWords[] = {{0, "none"},    {1, "normal"}, {2, "presentation"},
                                                {3, "lecture"}, {4, "open"},   {5, "auditorium"}};
// The 6 is the number of words and has to grow with the table. With these settings "Lecture" reads
// as 3 and "panel" as 0, while a value of 7 is written as "none".
inline constexpr ApmWords kChannelMode{kChannelModeWords, 6, "none", false, 0};

// HostRead is fixed at compile time and reaches the Host row alone, so a response picks its
// reading of an empty Host without a second copy of the table. Each distinct HostRead has its own
// fields and desc.
template <ApmRead HostRead>
struct ChannelItem {
    // The rows pass nullptr where the request tables pass a path, because one table serves many
    // channel items rather than one fixed place in the document. OwnerDisplayName and
    // ActiveParticipants are the two Optional rows, with "" and 0 as their fallbacks. Persistent
    // and Protected are booleans here, unlike the integer rows of the channel update request.
    static constexpr ApmField fields[] = {
        APM_TEXT(hn_channel, channel_name, "ChannelName", nullptr, Required, nullptr),
        APM_TEXT(hn_channel, description, "Description", nullptr, Required, nullptr),
        ApmReadAs(APM_TEXT(hn_channel, host, "Host", nullptr, Required, nullptr), HostRead),
        APM_INT(hn_channel, channel_id, "ChannelId", nullptr, Required, 0),
        APM_INT(hn_channel, limit, "Limit", nullptr, Required, 0),
        APM_INT(hn_channel, capacity, "Capacity", nullptr, Required, 0),
        APM_TEXT(hn_channel, modified, "Modified", nullptr, Required, nullptr),
        APM_TEXT(hn_channel, owner, "Owner", nullptr, Required, nullptr),
        APM_TEXT(hn_channel, owner_user_name, "OwnerUserName", nullptr, Required, nullptr),
        APM_TEXT(hn_channel, owner_display_name, "OwnerDisplayName", nullptr, Optional, ""),
        APM_INT(hn_channel, active_participants, "ActiveParticipants", nullptr, Optional, 0),
        APM_BOOL(hn_channel, is_persistent, "Persistent", nullptr, Required, 0),
        APM_BOOL(hn_channel, is_protected, "Protected", nullptr, Required, 0),
        APM_INT(hn_channel, size, "Size", nullptr, Required, 0),
        APM_INT(hn_channel, type, "Type", nullptr, Required, 0),
        APM_WORD(hn_channel, channel_mode, "ChannelMode", nullptr, Required, nullptr, kChannelMode),
        APM_TEXT(hn_channel, channel_uri, "ChannelURI", nullptr, Required, nullptr),
        APM_INT(hn_channel, max_range, "MaxRange", nullptr, Required, 0),
        APM_INT(hn_channel, clamping_dist, "ClampingDist", nullptr, Required, 0),
        APM_DOUBLE(hn_channel, roll_off, "RollOff", nullptr, Required, 0.0),
        APM_DOUBLE(hn_channel, max_gain, "MaxGain", nullptr, Required, 0.0),
        APM_INT(hn_channel, dist_model, "DistModel", nullptr, Required, 0),
        APM_INT(hn_channel, encrypt_audio, "EncryptAudio", nullptr, Required, 0),
    };
    // Points at fields rather than holding a copy; both are static, so the descriptor stays valid
    // for the whole run.
    static constexpr ApmRecordDesc desc{sizeof(hn_channel), fields, ApmCount(fields), nullptr, 0, nullptr};
};
