// The field tables of the event records: one line per element in writing
// order, a read order where the reader looks at the elements in another
// order, presets, and the few parts that are not plain lines (lists, call
// statistics, diagnostic codes, the speaking position, the device).
#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/StringHelper.h"
#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApmDeviceItem.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"
#include "sdk/ApiMessages/Common/ApmXmlOut.h"
#include "sdk/HncEventPrims.h"

using namespace HalynSystem;

#define EP(p) APM_EVT_PATH(p)

namespace {

template <size_t N>
constexpr ApmRecordDesc Desc(size_t size, const ApmField (&fields)[N], void (*defaults)(void *) = nullptr) {
    return ApmRecordDesc{size, fields, N, nullptr, 0, defaults};
}
template <size_t N, size_t R>
constexpr ApmRecordDesc Desc(size_t size, const ApmField (&fields)[N], const uint8_t (&order)[R],
                             void (*defaults)(void *) = nullptr) {
    return ApmRecordDesc{size, fields, N, order, R, defaults};
}

// ---- account, presence and subscription -------------------------------

using LoginState = hn_evt_account_login_state_change;
constexpr ApmField kLoginState[] = {
    /* 0 */ APM_TEXT(LoginState, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_INT(LoginState, status_code, "StatusCode", EP("StatusCode"), Optional, 0),
    /* 2 */ APM_TEXT(LoginState, status_string, "StatusString", EP("StatusString"), Required, nullptr),
    /* 3 */ APM_INT(LoginState, state, "State", EP("State"), Optional, 0),
    /* 4 */ APM_TEXT(LoginState, request_id, "RequestId", EP("RequestId"), Optional, ""),
};
constexpr uint8_t kLoginStateRead[] = {3, 0, 1, 2, 4};

using Presence = hn_evt_buddy_presence;
constexpr ApmField kPresence[] = {
    /* 0 */ APM_TEXT(Presence, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Presence, buddy_uri, "BuddyURI", EP("BuddyURI"), Required, nullptr),
    /* 2 */ APM_WORD(Presence, presence, "Presence", EP("Presence"), Required, nullptr, kApmPresenceWords),
    /* 3 */ APM_TEXT(Presence, display_name, "DisplayName", EP("DisplayName"), Optional, ""),
    /* 4 */ APM_TEXT(Presence, application, "Application", EP("Application"), Optional, ""),
    /* 5 */ APM_TEXT(Presence, custom_message, "CustomMessage", EP("CustomMessage"), Required, nullptr),
    /* 6 */ APM_TEXT(Presence, contact, "Contact", EP("Contact"), Optional, ""),
    /* 7 */ APM_TEXT(Presence, priority, "Priority", EP("Priority"), Optional, ""),
    /* 8 */ APM_TEXT(Presence, id, "Id", EP("Id"), Optional, ""),
};
constexpr uint8_t kPresenceRead[] = {0, 1, 2, 5, 3, 4, 6, 7, 8};

// Written only for presence (0); any other text keeps the preset 0.
constexpr ApmWord kSubscriptionTypeWords[] = {{0, "Presence"}};
constexpr ApmWords kSubscriptionType{kSubscriptionTypeWords, 1, nullptr, true, 0};
using Subscription = hn_evt_subscription;
constexpr ApmField kSubscription[] = {
    /* 0 */ APM_TEXT(Subscription, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Subscription, buddy_uri, "BuddyURI", EP("BuddyURI"), Required, nullptr),
    /* 2 */
    APM_TEXT(Subscription, subscription_handle, "SubscriptionHandle", EP("SubscriptionHandle"), Required, nullptr),
    /* 3 */ APM_TEXT(Subscription, display_name, "DisplayName", EP("DisplayName"), Optional, ""),
    /* 4 */ APM_TEXT(Subscription, application, "Application", EP("Application"), Optional, ""),
    /* 5 */
    APM_WORD(Subscription, subscription_type, "SubscriptionType", EP("SubscriptionType"), Required, nullptr,
             kSubscriptionType),
    /* 6 */ APM_TEXT(Subscription, message, "Message", EP("Message"), Optional, ""),
};
constexpr uint8_t kSubscriptionRead[] = {0, 1, 2, 5, 3, 4, 6};

// Only the two error words read back; "Success" and anything else give 0.
constexpr ApmWord kPublicationWords[] = {{0, "Success", true}, {1, "TransientError"}, {2, "PermanentError"}};
constexpr ApmWords kPublicationState{kPublicationWords, 3, "InvalidPublicationState", false, 0, true};
using Publication = hn_evt_publication_state_changed;
constexpr ApmField kPublication[] = {
    /* 0 */ APM_TEXT(Publication, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_INT(Publication, status_code, "StatusCode", EP("StatusCode"), Optional, 0),
    /* 2 */ APM_TEXT(Publication, status_string, "StatusString", EP("StatusString"), Required, nullptr),
    /* 3 */ APM_WORD(Publication, state, "State", EP("State"), Optional, "Success", kPublicationState),
    /* 4 */ APM_TEXT(Publication, alias_username, "AliasUserName", EP("AliasUserName"), Optional, ""),
    /* 5 */ APM_WORD(Publication, presence, "Presence", EP("Presence"), Required, nullptr, kApmPresenceWords),
    /* 6 */ APM_TEXT(Publication, custom_message, "CustomMessage", EP("CustomMessage"), Required, nullptr),
};
constexpr uint8_t kPublicationRead[] = {0, 4, 3, 5, 6, 1, 2};

constexpr ApmWord kNetworkMessageWords[] = {{1, "OfflineMessage"}, {2, "AdminMessage"}, {3, "SessionlessMessage"}};
constexpr ApmWords kNetworkMessageType{kNetworkMessageWords, 3, nullptr, false, 0};
using NetworkMessage = hn_evt_network_message;
constexpr ApmField kNetworkMessage[] = {
    /* 0 */ APM_TEXT(NetworkMessage, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */
    APM_WORD(NetworkMessage, network_message_type, "NetworkMessageType", EP("NetworkMessageType"), Required, nullptr,
             kNetworkMessageType),
    /* 2 */ APM_TEXT(NetworkMessage, sender_uri, "SenderUri", EP("SenderUri"), Required, nullptr),
    /* 3 */
    APM_TEXT(NetworkMessage, sender_display_name, "SenderDisplayName", EP("SenderDisplayName"), Required, nullptr),
    /* 4 */ APM_TEXT(NetworkMessage, content_type, "ContentType", EP("ContentType"), Required, nullptr),
    /* 5 */ APM_TEXT(NetworkMessage, content, "Content", EP("Content"), Required, nullptr),
    /* 6 */
    APM_TEXT(NetworkMessage, sender_alias_username, "SenderAliasUserName", EP("SenderAliasUserName"), Required,
             nullptr),
    /* 7 */
    APM_TEXT(NetworkMessage, receiver_alias_username, "ReceiverAliasUserName", EP("ReceiverAliasUserName"), Required,
             nullptr),
};
constexpr uint8_t kNetworkMessageRead[] = {0, 1, 4, 5, 2, 3, 6, 7};

using UserAppData = hn_evt_user_app_data;
constexpr ApmField kUserAppData[] = {
    APM_TEXT(UserAppData, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    APM_TEXT(UserAppData, from_uri, "FromURI", EP("FromURI"), Required, nullptr),
    APM_TEXT(UserAppData, content_type, "ContentType", EP("ContentType"), Required, nullptr),
    APM_TEXT(UserAppData, content, "Content", EP("Content"), Required, nullptr),
};

using ServerAppData = hn_evt_server_app_data;
constexpr ApmField kServerAppData[] = {
    APM_TEXT(ServerAppData, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    APM_TEXT(ServerAppData, content_type, "ContentType", EP("ContentType"), Required, nullptr),
    APM_TEXT(ServerAppData, content, "Content", EP("Content"), Required, nullptr),
};

// ---- buddy lists --------------------------------------------------------

// Read with letter case; "Unknown" is written for any other value and, like
// every other text, fails the read.
constexpr ApmWord kChangeWords[] = {{change_type_set, "Set"}, {change_type_delete, "Delete"}};
constexpr ApmWords kChangeType{kChangeWords, 2, "Unknown", false, 0, true, true};

using BuddyChanged = hn_evt_buddy_changed;
constexpr ApmField kBuddyChanged[] = {
    /* 0 */ APM_TEXT(BuddyChanged, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(BuddyChanged, buddy_uri, "BuddyURI", EP("BuddyURI"), Required, nullptr),
    /* 2 */ APM_TEXT(BuddyChanged, display_name, "DisplayName", EP("DisplayName"), Required, nullptr),
    /* 3 */ APM_TEXT(BuddyChanged, buddy_data, "BuddyData", EP("BuddyData"), Required, nullptr),
    /* 4 */ APM_INT(BuddyChanged, group_id, "GroupID", EP("GroupID"), Required, 0),
    /* 5 */ APM_INT(BuddyChanged, account_id, "AccountID", EP("AccountID"), Optional, 0),
    /* 6 */ APM_WORD(BuddyChanged, change_type, "ChangeType", EP("ChangeType"), Required, nullptr, kChangeType),
};
constexpr uint8_t kBuddyChangedRead[] = {6, 0, 1, 2, 3, 4, 5};

using GroupChanged = hn_evt_buddy_group_changed;
constexpr ApmField kGroupChanged[] = {
    /* 0 */ APM_TEXT(GroupChanged, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_INT(GroupChanged, group_id, "GroupID", EP("GroupID"), Required, 0),
    /* 2 */ APM_TEXT(GroupChanged, group_name, "GroupName", EP("GroupName"), Required, nullptr),
    /* 3 */ APM_TEXT(GroupChanged, group_data, "GroupData", EP("GroupData"), Required, nullptr),
    /* 4 */ APM_WORD(GroupChanged, change_type, "ChangeType", EP("ChangeType"), Required, nullptr, kChangeType),
};
constexpr uint8_t kGroupChangedRead[] = {4, 0, 1, 2, 3};

void ChangeDefaults(void *record) {
    // Both records put change_type at the same place after the handle.
    static_assert(offsetof(BuddyChanged, change_type) == offsetof(GroupChanged, change_type), "change_type");
    static_cast<BuddyChanged *>(record)->change_type = change_type_set;
}

constexpr ApmField kBuddyItem[] = {
    APM_TEXT(hn_buddy, buddy_uri, "BuddyURI", "//BuddyURI/text()", Required, nullptr),
    APM_TEXT(hn_buddy, display_name, "DisplayName", "//DisplayName/text()", Required, nullptr),
    APM_TEXT(hn_buddy, buddy_data, "BuddyData", "//BuddyData/text()", Required, nullptr),
    APM_INT(hn_buddy, parent_group_id, "ParentGroupID", "//ParentGroupID/text()", Required, 0),
    APM_INT(hn_buddy, account_id, "AccountID", "//AccountID/text()", Optional, 0),
};
constexpr ApmRecordDesc kBuddyItemDesc = Desc(sizeof(hn_buddy), kBuddyItem);

constexpr ApmField kGroupItem[] = {
    APM_INT(hn_group, group_id, "GroupID", "//GroupID/text()", Required, 0),
    APM_TEXT(hn_group, group_name, "GroupName", "//GroupName/text()", Required, nullptr),
    APM_TEXT(hn_group, group_data, "GroupData", "//GroupData/text()", Required, nullptr),
};
constexpr ApmRecordDesc kGroupItemDesc = Desc(sizeof(hn_group), kGroupItem);

template <const ApmRecordDesc &D, typename T>
void WriteItem(const XmlElement &item, const T &record) {
    ApmWriteFields(D, &record, item);
}
// A list printed straight into text: the container always, one item per set
// entry.
template <const ApmRecordDesc &D, typename T>
void PrintItems(ApmXmlOut &out, const char *container, const char *item, T *const *list, int count) {
    out.Open(container);
    for (int i = 0; list && i < count; ++i) {
        if (!list[i]) continue;
        out.Open(item);
        ApmWriteFieldsOut(D, list[i], out);
        out.Close();
    }
    out.Close();
}
template <const ApmRecordDesc &D, typename T>
uint32_t ReadItem(const XmlElement &item, T &record) {
    return ApmReadFieldsIn(D, &record, item, item);
}

using Lists = hn_evt_buddy_and_group_list_changed;
constexpr ApmCustom kBuddies{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const Lists *>(r);
        WriteItems(at, "Buddies", "Buddy", e->buddies, e->buddy_count, true, WriteItem<kBuddyItemDesc, hn_buddy>);
    },
    [](void *r, const XmlElement &start) {
        auto *e = static_cast<Lists *>(r);
        return ReadItems(start, "//Event/Buddies/Buddy", e->buddies, e->buddy_count, hn_buddy_list_create_internal,
                         hn_buddy_create_internal, ReadItem<kBuddyItemDesc, hn_buddy>);
    },
    [](void *r) {
        auto *e = static_cast<Lists *>(r);
        hn_buddy_list_free_internal(e->buddies, e->buddy_count);
        e->buddies = nullptr;
        e->buddy_count = 0;
    },
    [](const void *r, ApmXmlOut &out) {
        auto *e = static_cast<const Lists *>(r);
        PrintItems<kBuddyItemDesc>(out, "Buddies", "Buddy", e->buddies, e->buddy_count);
    },
};
constexpr ApmCustom kGroups{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const Lists *>(r);
        WriteItems(at, "Groups", "Group", e->groups, e->group_count, true, WriteItem<kGroupItemDesc, hn_group>);
    },
    [](void *r, const XmlElement &start) {
        auto *e = static_cast<Lists *>(r);
        return ReadItems(start, "//Event/Groups/Group", e->groups, e->group_count, hn_group_list_create_internal,
                         hn_group_create_internal, ReadItem<kGroupItemDesc, hn_group>);
    },
    [](void *r) {
        auto *e = static_cast<Lists *>(r);
        hn_group_list_free_internal(e->groups, e->group_count);
        e->groups = nullptr;
        e->group_count = 0;
    },
    [](const void *r, ApmXmlOut &out) {
        auto *e = static_cast<const Lists *>(r);
        PrintItems<kGroupItemDesc>(out, "Groups", "Group", e->groups, e->group_count);
    },
};
constexpr ApmField kLists[] = {
    /* 0 */ APM_TEXT(Lists, account_handle, "AccountHandle", EP("AccountHandle"), Required, nullptr),
    /* 1 */ APM_CUSTOM(kBuddies),
    /* 2 */ APM_CUSTOM(kGroups),
};
// Groups before buddies.
constexpr uint8_t kListsRead[] = {0, 2, 1};

// ---- session groups and sessions ----------------------------------------

constexpr ApmWord kGroupTypeWords[] = {{1, "Playback"}, {0, "Normal"}};
constexpr ApmWords kGroupType{kGroupTypeWords, 2, "Normal", false, 0};
using GroupAdded = hn_evt_sessiongroup_added;
constexpr ApmField kGroupAdded[] = {
    /* 0 */ APM_TEXT(GroupAdded, account_handle, "AccountHandle", EP("AccountHandle"), Optional, ""),
    /* 1 */
    APM_TEXT(GroupAdded, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    /* 2 */ APM_WORD(GroupAdded, type, "Type", EP("Type"), Required, nullptr, kGroupType),
    /* 3 */ APM_TEXT(GroupAdded, alias_username, "AliasUserName", EP("AliasUserName"), Required, nullptr),
};
constexpr uint8_t kGroupAddedRead[] = {1, 0, 2, 3};

constexpr ApmField kGroupRemoved[] = {
    APM_TEXT(hn_evt_sessiongroup_removed, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required,
             nullptr),
};

// 1 only for "SkipSilence" with letter case.
constexpr ApmWord kPlaybackModeWords[] = {{1, "SkipSilence"}, {0, "Normal"}};
constexpr ApmWords kPlaybackMode{kPlaybackModeWords, 2, "Normal", false, 0, true};
using GroupUpdated = hn_evt_sessiongroup_updated;
constexpr ApmField kGroupUpdated[] = {
    APM_TEXT(GroupUpdated, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_INT(GroupUpdated, in_delayed_playback, "InDelayedPlayback", EP("InDelayedPlayback"), Required, 0),
    APM_DOUBLE(GroupUpdated, current_playback_speed, "CurrentPlaybackSpeed", EP("CurrentPlaybackSpeed"), Required, 0.0),
    APM_WORD(GroupUpdated, current_playback_mode, "CurrentPlaybackMode", EP("CurrentPlaybackMode"), Required, nullptr,
             kPlaybackMode),
    APM_INT(GroupUpdated, playback_paused, "PlaybackPaused", EP("PlaybackPaused"), Required, 0),
    APM_INT(GroupUpdated, loop_buffer_capacity, "LoopBufferCapacity", EP("LoopBufferCapacity"), Required, 0),
    APM_INT(GroupUpdated, first_loop_frame, "FirstLoopFrame", EP("FirstLoopFrame"), Required, 0),
    APM_INT(GroupUpdated, total_loop_frames_captured, "TotalLoopFramesCaptured", EP("TotalLoopFramesCaptured"),
            Required, 0),
    APM_INT(GroupUpdated, last_loop_frame_played, "LastLoopFramePlayed", EP("LastLoopFramePlayed"), Required, 0),
    APM_TEXT(GroupUpdated, current_recording_filename, "CurrentRecordingFilename", EP("CurrentRecordingFilename"),
             Required, nullptr),
    APM_INT(GroupUpdated, total_recorded_frames, "TotalRecordedFrames", EP("TotalRecordedFrames"), Required, 0),
    APM_LONG_LONG(GroupUpdated, first_frame_timestamp_us, "FirstFrameTimestamp", EP("FirstFrameTimestamp"), Required),
};

using FramePlayed = hn_evt_sessiongroup_playback_frame_played;
constexpr ApmField kFramePlayed[] = {
    APM_TEXT(FramePlayed, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_INT(FramePlayed, first_frame, "FirstFrame", EP("FirstFrame"), Required, 0),
    APM_INT(FramePlayed, current_frame, "CurrentFrame", EP("CurrentFrame"), Required, 0),
    APM_INT(FramePlayed, total_frames, "TotalFrames", EP("TotalFrames"), Required, 0),
};

using SessionAdded = hn_evt_session_added;
constexpr ApmField kSessionAdded[] = {
    APM_TEXT(SessionAdded, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(SessionAdded, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(SessionAdded, uri, "Uri", EP("Uri"), Required, nullptr),
    APM_BOOL(SessionAdded, is_channel, "IsChannel", EP("IsChannel"), Required, 0),
    APM_BOOL(SessionAdded, incoming, "Incoming", EP("Incoming"), Required, 0),
    APM_TEXT(SessionAdded, channel_name, "ChannelName", EP("ChannelName"), Required, nullptr),
    APM_TEXT(SessionAdded, display_name, "DisplayName", EP("DisplayName"), Optional, ""),
    APM_TEXT(SessionAdded, application, "Application", EP("Application"), Optional, ""),
    APM_TEXT(SessionAdded, alias_username, "AliasUserName", EP("AliasUserName"), Required, nullptr),
};

using SessionRemoved = hn_evt_session_removed;
constexpr ApmField kSessionRemoved[] = {
    APM_TEXT(SessionRemoved, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(SessionRemoved, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(SessionRemoved, uri, "Uri", EP("Uri"), Required, nullptr),
};

using SessionUpdated = hn_evt_session_updated;
// Written in place; read from the raw text (PositionFromText), so that it
// never fails the read.
constexpr ApmCustom kSpeakerPosition{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const SessionUpdated *>(r);
        XmlElement position = AddChildNode(AddChildNode(at, "SpeakerPosition"), "Position");
        AddChildNode(position, "X", e->speaker_position[0]);
        AddChildNode(position, "Y", e->speaker_position[1]);
        AddChildNode(position, "Z", e->speaker_position[2]);
    },
    nullptr,
    nullptr,
    [](const void *r, ApmXmlOut &out) {
        auto *e = static_cast<const SessionUpdated *>(r);
        out.Open("SpeakerPosition");
        out.Open("Position");
        out.Element("X", e->speaker_position[0]);
        out.Element("Y", e->speaker_position[1]);
        out.Element("Z", e->speaker_position[2]);
        out.Close();
        out.Close();
    },
};
void PositionFromText(void *record, const char *xml) {
    auto *e = static_cast<SessionUpdated *>(record);
    String position = BetweenTags(BetweenTags(String(xml), "SpeakerPosition"), "Position");
    const char *axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) e->speaker_position[i] = ApmLenientDouble(BetweenTags(position, axes[i]).c_str());
}
constexpr ApmField kSessionUpdated[] = {
    APM_TEXT(SessionUpdated, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(SessionUpdated, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(SessionUpdated, uri, "Uri", EP("Uri"), Required, nullptr),
    APM_INT(SessionUpdated, is_muted, "IsMuted", EP("IsMuted"), Required, 0),
    APM_INT(SessionUpdated, volume, "Volume", EP("Volume"), Required, 0),
    APM_INT(SessionUpdated, transmit_enabled, "TransmitEnabled", EP("TransmitEnabled"), Required, 0),
    APM_INT(SessionUpdated, is_focused, "IsFocused", EP("IsFocused"), Required, 0),
    APM_CUSTOM(kSpeakerPosition),
    APM_INT(SessionUpdated, session_font_id, "SessionFontID", EP("SessionFontID"), Required, 0),
    APM_INT(SessionUpdated, is_text_muted, "IsTextMuted", EP("IsTextMuted"), Optional, 0),
    APM_INT(SessionUpdated, is_ad_playing, "IsAdPlaying", EP("IsAdPlaying"), Optional, 0),
};

// ---- media, text, messages and notifications ----------------------------

constexpr ApmWord kMediaStateWords[] = {
    {0, "None"}, {1, "Disconnected"}, {2, "Connected"},  {3, "Ringing"},
    {4, "Hold"}, {5, "Refer"},        {6, "Connecting"}, {7, "Disconnecting"},
};
constexpr ApmWords kMediaStates{kMediaStateWords, 8, "Unknown", false, 0};
constexpr ApmWord kTextStateWords[] = {{0, "Disconnected"}, {1, "Connected"}, {2, "Connecting"}, {3, "Disconnecting"}};
constexpr ApmWords kTextStates{kTextStateWords, 4, "Unknown", false, 0};

#define CP(p) APM_EVT_PATH("CallStats/" p)
constexpr ApmField kCallStatsFields[] = {
    APM_INT(hn_call_stats, insufficient_bandwidth, "InsufficientBandwidth", CP("InsufficientBandwidth"), Optional, 0),
    APM_INT(hn_call_stats, min_bars, "MinBars", CP("MinBars"), Optional, 0),
    APM_INT(hn_call_stats, max_bars, "MaxBars", CP("MaxBars"), Optional, 0),
    APM_INT(hn_call_stats, current_bars, "CurrentBars", CP("CurrentBars"), Optional, 0),
    APM_INT(hn_call_stats, packet_loss, "PacketLoss", CP("PacketLoss"), Optional, 0),
    APM_INT(hn_call_stats, incoming_received, "IncomingReceived", CP("IncomingReceived"), Optional, 0),
    APM_INT(hn_call_stats, incoming_expected, "IncomingExpected", CP("IncomingExpected"), Optional, 0),
    APM_INT(hn_call_stats, incoming_packetloss, "IncomingPacketLoss", CP("IncomingPacketLoss"), Optional, 0),
    APM_INT(hn_call_stats, incoming_out_of_time, "IncomingOutOfTime", CP("IncomingOutOfTime"), Optional, 0),
    APM_INT(hn_call_stats, incoming_discarded, "IncomingDiscarded", CP("IncomingDiscarded"), Optional, 0),
    APM_INT(hn_call_stats, outgoing_sent, "OutgoingSent", CP("OutgoingSent"), Optional, 0),
    APM_TEXT(hn_call_stats, call_id, "CallId", CP("CallId"), Optional, ""),
    APM_BOOL(hn_call_stats, plc_on, "PlcOn", CP("PlcOn"), Optional, 0),
    APM_INT(hn_call_stats, plc_synthetic_frames, "PlcSyntheticFrames", CP("PlcSyntheticFrames"), Optional, 0),
    APM_TEXT(hn_call_stats, codec_name, "CodecName", CP("CodecName"), EmptyIsNull, nullptr),
    APM_INT(hn_call_stats, codec_mode, "CodecMode", CP("CodecMode"), Optional, 0),
    APM_DOUBLE(hn_call_stats, min_latency, "MinLatency", CP("MinLatency"), Optional, -1.0),
    APM_DOUBLE(hn_call_stats, max_latency, "MaxLatency", CP("MaxLatency"), Optional, -1.0),
    APM_INT(hn_call_stats, latency_measurement_count, "LatencyMeasurementCount", CP("LatencyMeasurementCount"),
            Optional, 0),
    APM_DOUBLE(hn_call_stats, latency_sum, "LatencySum", CP("LatencySum"), Optional, 0.0),
    APM_DOUBLE(hn_call_stats, last_latency, "LastLatency", CP("LastLatency"), Optional, 0.0),
    APM_INT(hn_call_stats, latency_packets_lost, "LatencyPacketsLost", CP("LatencyPacketsLost"), Optional, 0),
    APM_DOUBLE(hn_call_stats, r_factor, "RFactor", CP("RFactor"), Optional, 0.0),
    APM_INT(hn_call_stats, latency_packets_sent, "LatencyPacketsSent", CP("LatencyPacketsSent"), Optional, 0),
    APM_INT(hn_call_stats, latency_packets_dropped, "LatencyPacketsDropped", CP("LatencyPacketsDropped"), Optional, 0),
    APM_INT(hn_call_stats, latency_packets_malformed, "LatencyPacketsMalformed", CP("LatencyPacketsMalformed"),
            Optional, 0),
    APM_INT(hn_call_stats, latency_packets_negative_latency, "LatencyPacketsNegativeLatency",
            CP("LatencyPacketsNegativeLatency"), Optional, 0),
    APM_DOUBLE(hn_call_stats, sample_interval_begin, "SampleIntervalBegin", CP("SampleIntervalBegin"), Optional, 0.0),
    APM_DOUBLE(hn_call_stats, sample_interval_end, "SampleIntervalEnd", CP("SampleIntervalEnd"), Optional, 0.0),
};
#undef CP
constexpr ApmRecordDesc kCallStatsDesc = Desc(sizeof(hn_call_stats), kCallStatsFields);

using MediaStream = hn_evt_media_stream_updated;
// Statistics cross XML whenever the writer wrote them, and a stream that is
// disconnecting always carries a record (zero, latencies -1.0, when the text
// has none).
constexpr ApmCustom kCallStats{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const MediaStream *>(r);
        if (e->call_stats) ApmWriteFields(kCallStatsDesc, e->call_stats, AddChildNode(at, "CallStats"));
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *e = static_cast<MediaStream *>(r);
        if (e->state != 7 && start.XPathGetNode("//Event/CallStats").Failed()) return 0;
        auto *stats = static_cast<hn_call_stats *>(ApmAllocRecord(sizeof(hn_call_stats)));
        if (!stats) return HalynSystem::kErrorNoReason;
        e->call_stats = stats;
        return ApmReadFieldsIn(kCallStatsDesc, stats, start, ApmChild(start, "CallStats"));
    },
    [](void *r) {
        auto *e = static_cast<MediaStream *>(r);
        if (!e->call_stats) return;
        ApmFreeFields(kCallStatsDesc, e->call_stats);
        hn_free_internal(e->call_stats);
        e->call_stats = nullptr;
    },
    [](const void *r, ApmXmlOut &out) {
        auto *e = static_cast<const MediaStream *>(r);
        if (!e->call_stats) return;
        out.Open("CallStats");
        ApmWriteFieldsOut(kCallStatsDesc, e->call_stats, out);
        out.Close();
    },
};
constexpr ApmField kMediaStream[] = {
    APM_TEXT(MediaStream, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(MediaStream, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_INT(MediaStream, status_code, "StatusCode", EP("StatusCode"), Optional, 0),
    APM_TEXT(MediaStream, status_string, "StatusString", EP("StatusString"), Required, nullptr),
    APM_INT(MediaStream, state, "State", EP("State"), Optional, 1),
    ApmReadAs(APM_WORD(MediaStream, state, "StateDescription", nullptr, Optional, nullptr, kMediaStates),
              ApmRead::None),
    APM_BOOL(MediaStream, incoming, "Incoming", EP("Incoming"), Required, 0),
    APM_TEXT(MediaStream, durable_media_id, "DurableMediaId", EP("DurableMediaId"), Optional, ""),
    APM_TEXT(MediaStream, media_probe_server, "MediaProbeServer", EP("MediaProbeServer"), Optional, ""),
    APM_CUSTOM(kCallStats),
};
void MediaStreamDefaults(void *record) { static_cast<MediaStream *>(record)->state = 1; }

using TextStream = hn_evt_text_stream_updated;
constexpr ApmField kTextStream[] = {
    APM_TEXT(TextStream, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(TextStream, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_BOOL(TextStream, enabled, "Enabled", EP("Enabled"), Required, 0),
    APM_INT(TextStream, state, "State", EP("State"), Optional, 0),
    ApmReadAs(APM_WORD(TextStream, state, "StateDescription", nullptr, Optional, nullptr, kTextStates), ApmRead::None),
    APM_BOOL(TextStream, incoming, "Incoming", EP("Incoming"), Required, 0),
    APM_INT(TextStream, status_code, "StatusCode", EP("StatusCode"), Optional, 0),
    APM_TEXT(TextStream, status_string, "StatusString", EP("StatusString"), Required, nullptr),
};

using Message = hn_evt_message;
constexpr ApmField kMessage[] = {
    APM_TEXT(Message, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_TEXT(Message, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(Message, participant_uri, "ParticipantURI", EP("ParticipantURI"), Required, nullptr),
    APM_TEXT(Message, message_header, "MessageHeader", EP("MessageHeader"), Required, nullptr),
    APM_TEXT(Message, message_body, "MessageBody", EP("MessageBody"), Required, nullptr),
    APM_TEXT(Message, display_name, "DisplayName", EP("DisplayName"), Optional, ""),
    APM_TEXT(Message, application, "Application", EP("Application"), Optional, ""),
    APM_TEXT_NOT_CARRIED(Message, alias_username),
    APM_TEXT(Message, encoded_uri_with_tag, "EncodedUriWithTag", EP("EncodedUriWithTag"), Optional, ""),
    APM_BOOL(Message, is_current_user, "IsCurrentUser", EP("IsCurrentUser"), Optional, 0),
};

constexpr ApmWord kNotificationWords[] = {{0, "NotTyping"}, {1, "Typing"}, {2, "HandLowered"}, {3, "HandRaised"}};
constexpr ApmWords kNotificationType{
    kNotificationWords, 4, nullptr, false, 0, false, true, "\"Invalid notification_type\""};
using Notification = hn_evt_session_notification;
constexpr ApmField kNotification[] = {
    APM_TEXT(Notification, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(Notification, participant_uri, "ParticipantURI", EP("ParticipantURI"), Required, nullptr),
    APM_WORD(Notification, notification_type, "NotificationType", EP("NotificationType"), Required, nullptr,
             kNotificationType),
    APM_TEXT(Notification, encoded_uri_with_tag, "EncodedUriWithTag", EP("EncodedUriWithTag"), Optional, ""),
    APM_BOOL(Notification, is_current_user, "IsCurrentUser", EP("IsCurrentUser"), Optional, 0),
};

constexpr ApmWord kCompletionWords[] = {
    {1, "AuxBufferAudioCapture"}, {2, "AuxBufferAudioRender"}, {3, "SessionGroupAudioInjection"}};
constexpr ApmWords kCompletionType{kCompletionWords, 3, "None", false, 0};
using Completion = hn_evt_media_completion;
constexpr ApmField kCompletion[] = {
    APM_TEXT(Completion, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required, nullptr),
    APM_WORD(Completion, media_completion_type, "MediaCompletionType", EP("MediaCompletionType"), Required, nullptr,
             kCompletionType),
};

// ---- participants -------------------------------------------------------

using ParticipantAdded = hn_evt_participant_added;
constexpr ApmField kParticipantAdded[] = {
    /* 0 */ APM_TEXT(ParticipantAdded, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required,
                     nullptr),
    /* 1 */ APM_TEXT(ParticipantAdded, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    /* 2 */ APM_TEXT(ParticipantAdded, participant_uri, "ParticipantUri", EP("ParticipantUri"), Required, nullptr),
    /* 3 */ APM_TEXT(ParticipantAdded, account_name, "AccountName", EP("AccountName"), Required, nullptr),
    /* 4 */ APM_TEXT(ParticipantAdded, display_name, "DisplayName", EP("DisplayName"), Required, nullptr),
    /* 5 */ APM_INT(ParticipantAdded, participant_type, "ParticipantType", EP("ParticipantType"), Optional, 0),
    /* 6 */ APM_TEXT(ParticipantAdded, application, "Application", EP("Application"), Optional, ""),
    /* 7 */ APM_INT(ParticipantAdded, is_anonymous_login, "IsAnonymousLogin", EP("IsAnonymousLogin"), Optional, 0),
    /* 8 */ APM_TEXT(ParticipantAdded, alias_username, "AliasUserName", EP("AliasUserName"), Required, nullptr),
    /* 9 */
    APM_TEXT(ParticipantAdded, encoded_uri_with_tag, "EncodedUriWithTag", EP("EncodedUriWithTag"), Optional, ""),
    /* 10 */ APM_BOOL(ParticipantAdded, is_current_user, "IsCurrentUser", EP("IsCurrentUser"), Optional, 0),
    /* 11 */ APM_TEXT_NOT_CARRIED(ParticipantAdded, participant_display_name),
};
constexpr uint8_t kParticipantAddedRead[] = {0, 1, 2, 3, 5, 6, 7, 4, 8, 9, 10};
// The one DisplayName fills both names, as two copies.
uint32_t ParticipantAddedNames(void *record, const XmlElement &) {
    auto *e = static_cast<ParticipantAdded *>(record);
    hn_free_internal(e->participant_display_name);
    e->participant_display_name = safe_strdup(e->display_name);
    return 0;
}

constexpr ApmWord kReasonWords[] = {{0, "Left"}, {1, "Timeout"}, {2, "Kicked"}, {3, "Banned"}};
constexpr ApmWords kReason{kReasonWords, 4, nullptr, false, 0};
using ParticipantRemoved = hn_evt_participant_removed;
constexpr ApmField kParticipantRemoved[] = {
    APM_TEXT(ParticipantRemoved, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required,
             nullptr),
    APM_TEXT(ParticipantRemoved, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(ParticipantRemoved, participant_uri, "ParticipantUri", EP("ParticipantUri"), Required, nullptr),
    APM_TEXT(ParticipantRemoved, account_name, "AccountName", EP("AccountName"), Required, nullptr),
    APM_WORD(ParticipantRemoved, reason, "Reason", EP("Reason"), Optional, "Left", kReason),
    APM_TEXT(ParticipantRemoved, alias_username, "AliasUserName", EP("AliasUserName"), Required, nullptr),
    APM_TEXT(ParticipantRemoved, encoded_uri_with_tag, "EncodedUriWithTag", EP("EncodedUriWithTag"), Optional, ""),
    APM_BOOL(ParticipantRemoved, is_current_user, "IsCurrentUser", EP("IsCurrentUser"), Optional, 0),
};

// A missing Type reads as the empty text, which fails like any other word
// outside the table.
constexpr ApmWord kRoleWords[] = {{0, "User"}, {1, "Moderator"}, {2, "Owner"}};
constexpr ApmWords kRole{kRoleWords, 3, nullptr, false, 0, false, true, "\"Invalid type\""};

constexpr ApmWord kDiagnosticWords[] = {{1, "SpeakingWhileMicMuted"}, {2, "SpeakingWhileMicVolumeZero"}};
constexpr ApmWords kDiagnostic{kDiagnosticWords, 2, nullptr, false, 0, false, true};

using ParticipantUpdated = hn_evt_participant_updated;
constexpr ApmCustom kDiagnosticStates{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const ParticipantUpdated *>(r);
        XmlElement holder = AddChildNode(at, "DiagnosticStates");
        if (!e->diagnostic_states) return;
        for (int i = 0; i < e->diagnostic_state_count; ++i)
            for (const ApmWord &w : kDiagnosticWords)
                if (w.value == e->diagnostic_states[i]) AddChildNode(holder, "DiagnosticState", w.word);
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *e = static_cast<ParticipantUpdated *>(r);
        XmlNodeSet items = start.XPathGetNodeSet("//Event/DiagnosticStates/DiagnosticState").GetValue();
        const int n = static_cast<int>(items.u_get_nb_node_in_set());
        if (n == 0) return 0;
        e->diagnostic_states = static_cast<int *>(ApmAllocRecord(sizeof(int) * static_cast<size_t>(n)));
        if (!e->diagnostic_states) return HalynSystem::kErrorNoReason;
        e->diagnostic_state_count = n;
        for (int i = 0; i < n; ++i) {
            String text = items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement().GetInnerText();
            if (uint32_t err = ApmReadWord(kDiagnostic, text.c_str(), e->diagnostic_states[i])) return err;
        }
        return 0;
    },
    [](void *r) {
        auto *e = static_cast<ParticipantUpdated *>(r);
        hn_free_internal(e->diagnostic_states);
        e->diagnostic_states = nullptr;
        e->diagnostic_state_count = 0;
    },
    [](const void *r, ApmXmlOut &out) {
        auto *e = static_cast<const ParticipantUpdated *>(r);
        out.Open("DiagnosticStates");
        for (int i = 0; e->diagnostic_states && i < e->diagnostic_state_count; ++i)
            for (const ApmWord &w : kDiagnosticWords)
                if (w.value == e->diagnostic_states[i]) out.Element("DiagnosticState", w.word);
        out.Close();
    },
};
constexpr ApmField kParticipantUpdated[] = {
    APM_TEXT(ParticipantUpdated, sessiongroup_handle, "SessionGroupHandle", EP("SessionGroupHandle"), Required,
             nullptr),
    APM_TEXT(ParticipantUpdated, session_handle, "SessionHandle", EP("SessionHandle"), Required, nullptr),
    APM_TEXT(ParticipantUpdated, participant_uri, "ParticipantUri", EP("ParticipantUri"), Required, nullptr),
    APM_BOOL(ParticipantUpdated, is_moderator_muted, "IsModeratorMuted", EP("IsModeratorMuted"), Required, 0),
    APM_BOOL(ParticipantUpdated, is_speaking, "IsSpeaking", EP("IsSpeaking"), Required, 0),
    APM_INT(ParticipantUpdated, volume, "Volume", EP("Volume"), Required, 0),
    APM_DOUBLE(ParticipantUpdated, energy, "Energy", EP("Energy"), Required, 0.0),
    APM_INT(ParticipantUpdated, active_media, "ActiveMedia", EP("ActiveMedia"), Required, 0),
    APM_BOOL(ParticipantUpdated, is_muted_for_me, "IsMutedForMe", EP("IsMutedForMe"), Required, 0),
    APM_BOOL(ParticipantUpdated, is_text_muted_for_me, "IsTextMutedForMe", EP("IsTextMutedForMe"), Required, 0),
    APM_BOOL(ParticipantUpdated, is_moderator_text_muted, "IsModeratorTextMuted", EP("IsModeratorTextMuted"), Required,
             0),
    APM_WORD(ParticipantUpdated, type, "Type", EP("Type"), Optional, "", kRole),
    APM_CUSTOM(kDiagnosticStates),
    APM_TEXT(ParticipantUpdated, alias_username, "AliasUserName", EP("AliasUserName"), Required, nullptr),
    APM_TEXT(ParticipantUpdated, encoded_uri_with_tag, "EncodedUriWithTag", EP("EncodedUriWithTag"), Optional, ""),
    APM_BOOL(ParticipantUpdated, is_current_user, "IsCurrentUser", EP("IsCurrentUser"), Optional, 0),
};

// ---- local machine and voice service ------------------------------------

using AudioProperties = hn_evt_aux_audio_properties;
constexpr ApmField kAudioProperties[] = {
    /* 0 */ APM_BOOL(AudioProperties, mic_is_active, "MicIsActive", EP("MicIsActive"), Required, 0),
    /* 1 */ APM_DOUBLE(AudioProperties, mic_energy, "MicEnergy", EP("MicEnergy"), Required, 0.0),
    /* 2 */ APM_INT(AudioProperties, mic_volume, "MicVolume", EP("MicVolume"), Required, 0),
    /* 3 */ APM_INT(AudioProperties, speaker_volume, "SpeakerVolume", EP("SpeakerVolume"), Required, 0),
    /* 4 */ APM_DOUBLE(AudioProperties, speaker_energy, "SpeakerEnergy", EP("SpeakerEnergy"), Required, 0.0),
    /* 5 */ APM_BOOL(AudioProperties, speaker_is_active, "SpeakerIsActive", EP("SpeakerIsActive"), Required, 0),
    /* 6 */ APM_DOUBLE(AudioProperties, fast_energy_meter, "FastEnergyMeter", EP("FastEnergyMeter"), Required, 0.0),
    /* 7 */ APM_DOUBLE(AudioProperties, noise_floor_meter, "NoiseFloorMeter", EP("NoiseFloorMeter"), Required, 0.0),
    /* 8 */
    APM_DOUBLE(AudioProperties, speech_threshold_meter, "SpeechThresholdMeter", EP("SpeechThresholdMeter"), Required,
               0.0),
};
constexpr uint8_t kAudioPropertiesRead[] = {0, 2, 1, 3, 4, 5, 6, 7, 8};

constexpr ApmField kKeyboardMouse[] = {
    APM_TEXT(hn_evt_keyboard_mouse, name, "Name", EP("Name"), Required, nullptr),
    APM_INT(hn_evt_keyboard_mouse, is_down, "IsDown", EP("IsDown"), Required, 0),
};

constexpr ApmField kIdle[] = {
    APM_INT(hn_evt_idle_state_changed, is_idle, "IsIdle", EP("IsIdle"), Required, 0),
};

using Connection = hn_evt_voice_service_connection_state_changed;
constexpr ApmField kConnection[] = {
    APM_NUMBER_BOOL(Connection, connected, "Connected", EP("Connected"), Required, 0),
    APM_TEXT(Connection, platform, "Platform", EP("Platform"), Optional, ""),
    APM_TEXT(Connection, version, "Version", EP("Version"), Optional, ""),
    // A local path: on this platform the code-page conversion is a copy.
    APM_TEXT(Connection, data_directory, "DataDirectory", EP("DataDirectory"), Optional, ""),
    // Without the test's elements the test counts as run, completed, passed.
    APM_BOOL(Connection, network_test_run, "NetworkTestRun", EP("NetworkTestRun"), Optional, 1),
    APM_BOOL(Connection, network_test_completed, "NetworkTestCompleted", EP("NetworkTestCompleted"), Optional, 1),
    APM_BOOL(Connection, network_test_state, "NetworkTestState", EP("NetworkTestState"), Optional, 1),
    APM_BOOL(Connection, network_is_down, "NetworkIsDown", EP("NetworkIsDown"), Optional, 0),
};

constexpr ApmWord kHotSwapWords[] = {
    {audio_device_hot_swap_event_type_disabled, "Disabled"},
    {audio_device_hot_swap_event_type_render_device_changed, "RenderDeviceChanged"},
    {audio_device_hot_swap_event_type_capture_device_changed, "CaptureDeviceChanged"},
    {audio_device_hot_swap_event_type_device_added, "DeviceAdded"},
    {audio_device_hot_swap_event_type_device_removed, "DeviceRemoved"},
    {audio_device_hot_swap_event_type_disabled, "Unknown"},
};
constexpr ApmWords kHotSwapType{kHotSwapWords, 6, "Unknown", false, 0, true, true};

using HotSwap = hn_evt_audio_device_hot_swap;
bool CarriesDevice(const HotSwap &e) {
    return e.event_type == audio_device_hot_swap_event_type_render_device_changed ||
           e.event_type == audio_device_hot_swap_event_type_capture_device_changed;
}
constexpr ApmCustom kRelevantDevice{
    [](const void *r, const XmlElement &at) {
        auto *e = static_cast<const HotSwap *>(r);
        if (CarriesDevice(*e)) device_to_xml(AddChildNode(at, "RelevantDevice"), e->relevant_device);
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *e = static_cast<HotSwap *>(r);
        if (!CarriesDevice(*e)) return 0;
        MethodResult<XmlNode> node = start.XPathGetNode("//Event/RelevantDevice");
        if (node.Failed()) return node.GetError();
        // An element without a Device child is a NULL device.
        MethodResult<hn_device *> device = device_from_xml(node.GetValue().ToElement());
        if (device.Failed()) return device.GetError();
        e->relevant_device = device.GetValue();
        return 0;
    },
    [](void *r) {
        auto *e = static_cast<HotSwap *>(r);
        if (e->relevant_device) hn_device_free_internal(e->relevant_device);
        e->relevant_device = nullptr;
    },
};
constexpr ApmField kHotSwap[] = {
    APM_WORD(HotSwap, event_type, "EventType", EP("EventType"), Required, nullptr, kHotSwapType),
    APM_CUSTOM(kRelevantDevice),
};

}  // namespace

const ApmRecordDesc kEvt_account_login_state_change = Desc(sizeof(LoginState), kLoginState, kLoginStateRead);
const ApmRecordDesc kEvt_buddy_presence = Desc(sizeof(Presence), kPresence, kPresenceRead);
const ApmRecordDesc kEvt_subscription = Desc(sizeof(Subscription), kSubscription, kSubscriptionRead);
const ApmRecordDesc kEvt_session_notification = Desc(sizeof(Notification), kNotification);
const ApmRecordDesc kEvt_message = Desc(sizeof(Message), kMessage);
const ApmRecordDesc kEvt_aux_audio_properties = Desc(sizeof(AudioProperties), kAudioProperties, kAudioPropertiesRead);
const ApmRecordDesc kEvt_buddy_changed = Desc(sizeof(BuddyChanged), kBuddyChanged, kBuddyChangedRead, ChangeDefaults);
const ApmRecordDesc kEvt_buddy_group_changed =
    Desc(sizeof(GroupChanged), kGroupChanged, kGroupChangedRead, ChangeDefaults);
const ApmRecordDesc kEvt_buddy_and_group_list_changed = Desc(sizeof(Lists), kLists, kListsRead);
const ApmRecordDesc kEvt_keyboard_mouse = Desc(sizeof(hn_evt_keyboard_mouse), kKeyboardMouse);
const ApmRecordDesc kEvt_idle_state_changed = Desc(sizeof(hn_evt_idle_state_changed), kIdle);
const ApmRecordDesc kEvt_media_stream_updated = Desc(sizeof(MediaStream), kMediaStream, MediaStreamDefaults);
const ApmRecordDesc kEvt_text_stream_updated = Desc(sizeof(TextStream), kTextStream);
const ApmRecordDesc kEvt_sessiongroup_added = Desc(sizeof(GroupAdded), kGroupAdded, kGroupAddedRead);
const ApmRecordDesc kEvt_sessiongroup_removed = Desc(sizeof(hn_evt_sessiongroup_removed), kGroupRemoved);
const ApmRecordDesc kEvt_session_added = Desc(sizeof(SessionAdded), kSessionAdded);
const ApmRecordDesc kEvt_session_removed = Desc(sizeof(SessionRemoved), kSessionRemoved);
const ApmRecordDesc kEvt_participant_added = [] {
    ApmRecordDesc d = Desc(sizeof(ParticipantAdded), kParticipantAdded, kParticipantAddedRead);
    d.readHook = ParticipantAddedNames;
    return d;
}();
const ApmRecordDesc kEvt_participant_removed = Desc(sizeof(ParticipantRemoved), kParticipantRemoved);
const ApmRecordDesc kEvt_participant_updated = Desc(sizeof(ParticipantUpdated), kParticipantUpdated);
const ApmRecordDesc kEvt_sessiongroup_playback_frame_played = Desc(sizeof(FramePlayed), kFramePlayed);
const ApmRecordDesc kEvt_session_updated = [] {
    ApmRecordDesc d = Desc(sizeof(SessionUpdated), kSessionUpdated);
    d.rawReadHook = PositionFromText;
    return d;
}();
const ApmRecordDesc kEvt_sessiongroup_updated = Desc(sizeof(GroupUpdated), kGroupUpdated);
const ApmRecordDesc kEvt_media_completion = Desc(sizeof(Completion), kCompletion);
const ApmRecordDesc kEvt_server_app_data = Desc(sizeof(ServerAppData), kServerAppData);
const ApmRecordDesc kEvt_user_app_data = Desc(sizeof(UserAppData), kUserAppData);
const ApmRecordDesc kEvt_network_message = Desc(sizeof(NetworkMessage), kNetworkMessage, kNetworkMessageRead);
const ApmRecordDesc kEvt_voice_service_connection_state_changed = Desc(sizeof(Connection), kConnection);
const ApmRecordDesc kEvt_publication_state_changed = Desc(sizeof(Publication), kPublication, kPublicationRead);
const ApmRecordDesc kEvt_audio_device_hot_swap = Desc(sizeof(HotSwap), kHotSwap);
