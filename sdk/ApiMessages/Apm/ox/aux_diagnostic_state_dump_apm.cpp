// Diagnostic state dump (type 129): the object tree (connectors, accounts,
// buddies with their contacts, buddy groups, session groups, sessions,
// participants) and the audio devices in use. Only the response side is ever
// registered; the request side exists, but nothing registers it.
#include <cstdio>
#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/StringHelper.h"
#include "sdk/ApiMessages/Common/ApmDeviceItem.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"
#include "sdk/ApiMessages/Common/ApmStateRecords.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using namespace HalynSystem;

namespace {

using Req = hn_req_aux_diagnostic_state_dump;
using Resp = hn_resp_aux_diagnostic_state_dump;

constexpr ApmWord kLevelWords[] = {{diagnostic_dump_level_all, "All"}, {diagnostic_dump_level_sessions, "Sessions"}};
// "Sessions" exactly gives 1; anything else, or nothing, gives 0.
constexpr ApmWords kLevel{kLevelWords, 2, "All", false, diagnostic_dump_level_all, true};

constexpr ApmField kRequestFields[] = {
    APM_WORD(Req, level, "Level", APM_REQ_PATH("Level"), Optional, "All", kLevel),
};

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

// Item fields are read by paths evaluated on their own item. An item's own
// fields come before its containers, so the depth-first search finds them
// before a field of the same name further down.
#define ITEM(p) "//" p "/text()"

using C = hn_state_connector;
constexpr ApmField kConnectorFields[] = {
    APM_TEXT(C, connector_handle, "ConnectorHandle", ITEM("ConnectorHandle"), Required, nullptr),
    APM_INT(C, mic_vol, "MicVol", ITEM("MicVol"), Optional, 0),
    APM_INT(C, mic_mute, "MicMute", ITEM("MicMute"), Optional, 0),
    APM_INT(C, speaker_vol, "SpeakerVol", ITEM("SpeakerVol"), Optional, 0),
    APM_INT(C, speaker_mute, "SpeakerMute", ITEM("SpeakerMute"), Optional, 0),
};

using A = hn_state_account;
constexpr ApmField kAccountFields[] = {
    APM_TEXT(A, account_handle, "AccountHandle", ITEM("AccountHandle"), Required, nullptr),
    APM_TEXT(A, account_uri, "AccountUri", ITEM("AccountUri"), Required, nullptr),
    APM_TEXT(A, account_display_name, "AccountDisplayName", ITEM("AccountDisplayName"), Optional, ""),
    APM_BOOL_ONE(A, is_anonymous_login, "IsAnonymousLogin", ITEM("IsAnonymousLogin"), Required, 0),
    APM_INT(A, state, "State", ITEM("State"), Optional, 0),
};

using B = hn_state_buddy;
constexpr ApmField kBuddyFields[] = {
    APM_TEXT(B, buddy_uri, "BuddyURI", ITEM("BuddyURI"), Required, nullptr),
    APM_TEXT(B, display_name, "DisplayName", ITEM("DisplayName"), Optional, ""),
    APM_TEXT(B, buddy_data, "BuddyData", ITEM("BuddyData"), Optional, ""),
    APM_INT(B, parent_group_id, "ParentGroupID", ITEM("ParentGroupID"), Optional, 0),
};

// Presence comes first; see WriteContact.
using K = hn_state_buddy_contact;
constexpr ApmField kContactFields[] = {
    APM_TEXT(K, display_name, "DisplayName", ITEM("DisplayName"), Optional, ""),
    APM_TEXT(K, application, "Application", ITEM("Application"), Optional, ""),
    APM_TEXT(K, custom_message, "CustomMessage", ITEM("CustomMessage"), Optional, ""),
    APM_TEXT(K, contact_name, "ContactName", ITEM("ContactName"), Optional, ""),
    APM_TEXT(K, priority, "Priority", ITEM("Priority"), Optional, ""),
    APM_TEXT(K, id, "Id", ITEM("Id"), Optional, ""),
};

using G = hn_state_buddy_group;
constexpr ApmField kBuddyGroupFields[] = {
    APM_INT(G, group_id, "GroupID", ITEM("GroupID"), Required, 0),
    APM_TEXT(G, group_name, "GroupName", ITEM("GroupName"), Optional, ""),
    APM_TEXT(G, group_data, "GroupData", ITEM("GroupData"), Optional, ""),
};

constexpr ApmWord kPlaybackModeWords[] = {{0, "Normal"}, {1, "SkipSilence"}};
// Any value but 0 skips silence; any word but "SkipSilence" reads as 0.
constexpr ApmWords kPlaybackMode{kPlaybackModeWords, 2, "SkipSilence", false, 0};

using S = hn_state_sessiongroup;
constexpr ApmField kSessionGroupFields[] = {
    APM_TEXT(S, sessiongroup_handle, "SessionGroupHandle", ITEM("SessionGroupHandle"), Required, nullptr),
    APM_BOOL_ONE(S, in_delayed_playback, "InDelayedPlayback", ITEM("InDelayedPlayback"), Required, 0),
    APM_DOUBLE(S, current_playback_speed, "CurrentPlaybackSpeed", ITEM("CurrentPlaybackSpeed"), Optional, 0.0),
    APM_LINE(ApmKind::Word, ApmNeed::Optional, APM_MEMBER(Int, S, current_playback_mode), "CurrentPlaybackMode",
             ITEM("CurrentPlaybackMode"), "Normal", 0, 0.0, nullptr, &kPlaybackMode),
    APM_BOOL_ONE(S, playback_paused, "PlaybackPaused", ITEM("PlaybackPaused"), Required, 0),
    APM_INT(S, loop_buffer_capacity, "LoopBufferCapacity", ITEM("LoopBufferCapacity"), Optional, 0),
    APM_INT(S, first_loop_frame, "FirstLoopFrame", ITEM("FirstLoopFrame"), Optional, 0),
    APM_INT(S, total_loop_frames_captured, "TotalLoopFramesCaptured", ITEM("TotalLoopFramesCaptured"), Optional, 0),
    APM_INT(S, last_loop_frame_played, "LastLoopFramePlayed", ITEM("LastLoopFramePlayed"), Optional, 0),
    APM_TEXT(S, current_recording_filename, "CurrentRecordingFilename", ITEM("CurrentRecordingFilename"), Optional, ""),
    APM_INT(S, total_recorded_frames, "TotalRecordedFrames", ITEM("TotalRecordedFrames"), Optional, 0),
};

using N = hn_state_session;
constexpr ApmField kSessionFields[] = {
    APM_TEXT(N, session_handle, "SessionHandle", ITEM("SessionHandle"), Required, nullptr),
    APM_TEXT(N, uri, "Uri", ITEM("Uri"), Required, nullptr),
    APM_TEXT(N, name, "Name", ITEM("Name"), Required, nullptr),
    APM_BOOL_ONE(N, has_audio, "HasAudio", ITEM("HasAudio"), Required, 0),
    APM_BOOL_ONE(N, has_text, "HasText", ITEM("HasText"), Required, 0),
    APM_BOOL_ONE(N, is_focused, "IsFocused", ITEM("IsFocused"), Required, 0),
    APM_BOOL_ONE(N, is_transmit_enabled, "IsTransmitEnabled", ITEM("IsTransmitEnabled"), Required, 0),
    APM_BOOL_ONE(N, is_incoming, "IsIncoming", ITEM("IsIncoming"), Required, 0),
    APM_BOOL_ONE(N, is_positional, "IsPositional", ITEM("IsPositional"), Required, 0),
    APM_BOOL_ONE(N, is_connected, "IsConnected", ITEM("IsConnected"), Required, 0),
    APM_BOOL_ONE(N, is_audio_muted_for_me, "IsAudioMutedForMe", ITEM("IsAudioMutedForMe"), Required, 0),
    APM_BOOL_ONE(N, is_text_muted_for_me, "IsTextMutedForMe", ITEM("IsTextMutedForMe"), Required, 0),
    APM_INT(N, session_font_id, "SessionFontId", ITEM("SessionFontId"), Required, 0),
    APM_INT(N, volume, "Volume", ITEM("Volume"), Required, 0),
    APM_TEXT(N, durable_media_id, "DurableMediaId", ITEM("DurableMediaId"), Required, nullptr),
};

// The participant's fields before and after its Type word; see WriteParticipant.
using P = hn_state_participant;
constexpr ApmField kParticipantHead[] = {
    APM_TEXT(P, uri, "Uri", ITEM("Uri"), Required, nullptr),
    APM_TEXT(P, display_name, "DisplayName", ITEM("DisplayName"), Required, nullptr),
    APM_BOOL_ONE(P, has_audio, "HasAudio", ITEM("HasAudio"), Required, 0),
    APM_BOOL_ONE(P, has_text, "HasText", ITEM("HasText"), Required, 0),
    APM_BOOL_ONE(P, is_audio_moderator_muted, "IsAudioModeratorMuted", ITEM("IsAudioModeratorMuted"), Required, 0),
    APM_BOOL_ONE(P, is_text_moderator_muted, "IsTextModeratorMuted", ITEM("IsTextModeratorMuted"), Required, 0),
    APM_BOOL_ONE(P, is_audio_muted_for_me, "IsAudioMutedForMe", ITEM("IsAudioMutedForMe"), Required, 0),
    APM_BOOL_ONE(P, is_hand_raised, "IsHandRaised", ITEM("IsHandRaised"), Required, 0),
    APM_BOOL_ONE(P, is_typing, "IsTyping", ITEM("IsTyping"), Required, 0),
    APM_BOOL_ONE(P, is_speaking, "IsSpeaking", ITEM("IsSpeaking"), Required, 0),
};
constexpr ApmField kParticipantTail[] = {
    APM_INT(P, volume, "Volume", ITEM("Volume"), Optional, 0),
    APM_DOUBLE(P, energy, "Energy", ITEM("Energy"), Optional, 0.0),
    APM_BOOL_ONE(P, is_anonymous_login, "IsAnonymousLogin", ITEM("IsAnonymousLogin"), Optional, 0),
};
#undef ITEM

template <size_t N>
constexpr ApmRecordDesc Desc(const ApmField (&fields)[N]) {
    return ApmRecordDesc{0, fields, N, nullptr, 0, nullptr};
}

constexpr const char *kParticipantTypes[] = {"User", "Moderator", "Owner"};

void WriteParticipant(const XmlElement &item, const P &p) {
    ApmWriteFields(Desc(kParticipantHead), &p, item);
    if (p.type >= 0 && p.type <= 2) {
        AddChildNode(item, "Type", kParticipantTypes[p.type]);
    } else {
        char check[64];
        std::snprintf(check, sizeof check, "invalid participant type %d", p.type);
        HN_CHECK(false, check);
    }
    ApmWriteFields(Desc(kParticipantTail), &p, item);
}

uint32_t ReadParticipant(const XmlElement &item, P &p) {
    if (uint32_t e = ApmReadFields(Desc(kParticipantHead), &p, item)) return e;
    // A missing Type reads as an empty text, which is no role either.
    String type;
    item.XPathGetValue("//Type/text()", type);
    int role = -1;
    for (int i = 0; i < 3; ++i)
        if (StringHelper::StringCompareLiteralCaseInsensitive(type.c_str(), kParticipantTypes[i]) == 0) role = i;
    if (role < 0) return HalynSystem::kErrorNoReason;
    p.type = role;
    return ApmReadFields(Desc(kParticipantTail), &p, item);
}

void WriteSession(const XmlElement &item, const N &s) {
    ApmWriteFields(Desc(kSessionFields), &s, item);
    WriteItems(item, "Participants", "Participant", s.participants, s.participant_count, true, WriteParticipant);
}

uint32_t ReadSession(const XmlElement &item, N &s) {
    if (uint32_t e = ApmReadFields(Desc(kSessionFields), &s, item)) return e;
    return ReadItems(item, "//Participants/Participant", s.participants, s.participant_count,
                     hn_state_participant_list_create_internal, hn_state_participant_create_internal, ReadParticipant);
}

void WriteSessionGroup(const XmlElement &item, const S &g) {
    ApmWriteFields(Desc(kSessionGroupFields), &g, item);
    WriteItems(item, "Sessions", "Session", g.sessions, g.session_count, true, WriteSession);
}

uint32_t ReadSessionGroup(const XmlElement &item, S &g) {
    if (uint32_t e = ApmReadFields(Desc(kSessionGroupFields), &g, item)) return e;
    return ReadItems(item, "//Sessions/Session", g.sessions, g.session_count, hn_state_session_list_create_internal,
                     hn_state_session_create_internal, ReadSession);
}

void WriteContact(const XmlElement &item, const K &k) {
    // The application may have stored any int there; reading it as the enum
    // would be undefined for values outside the enumeration's range.
    int presence;
    static_assert(sizeof presence == sizeof k.presence, "enum fields are ints");
    std::memcpy(&presence, &k.presence, sizeof presence);
    AddChildNode(item, "Presence", ApmWordOf(kApmPresenceWords, presence));
    ApmWriteFields(Desc(kContactFields), &k, item);
}

uint32_t ReadContact(const XmlElement &item, K &k) {
    String word;
    if (uint32_t e = item.XPathGetValue("//Presence/text()", word).GetError()) return e;
    int presence = 0;
    if (uint32_t e = ApmReadWord(kApmPresenceWords, word.c_str(), presence)) return e;
    k.presence = static_cast<hn_buddy_presence_state>(presence);
    return ApmReadFields(Desc(kContactFields), &k, item);
}

void WriteBuddy(const XmlElement &item, const B &b) {
    ApmWriteFields(Desc(kBuddyFields), &b, item);
    WriteItems(item, "BuddyContacts", "Contact", b.buddy_contacts, b.buddy_contact_count, false, WriteContact);
}

uint32_t ReadBuddy(const XmlElement &item, B &b) {
    if (uint32_t e = ApmReadFields(Desc(kBuddyFields), &b, item)) return e;
    return ReadItems(item, "//BuddyContacts/Contact", b.buddy_contacts, b.buddy_contact_count,
                     hn_state_buddy_contact_list_create_internal, hn_state_buddy_contact_create_internal, ReadContact);
}

void WriteBuddyGroup(const XmlElement &item, const G &g) { ApmWriteFields(Desc(kBuddyGroupFields), &g, item); }

uint32_t ReadBuddyGroup(const XmlElement &item, G &g) { return ApmReadFields(Desc(kBuddyGroupFields), &g, item); }

void WriteAccount(const XmlElement &item, const A &a) {
    ApmWriteFields(Desc(kAccountFields), &a, item);
    WriteItems(item, "Buddies", "Buddy", a.buddies, a.buddy_count, false, WriteBuddy);
    WriteItems(item, "BuddyGroups", "BuddyGroup", a.buddy_groups, a.buddy_group_count, false, WriteBuddyGroup);
    WriteItems(item, "SessionGroups", "SessionGroup", a.sessiongroups, a.sessiongroup_count, true, WriteSessionGroup);
}

uint32_t ReadAccount(const XmlElement &item, A &a) {
    if (uint32_t e = ApmReadFields(Desc(kAccountFields), &a, item)) return e;
    if (uint32_t e = ReadItems(item, "//Buddies/Buddy", a.buddies, a.buddy_count, hn_state_buddy_list_create_internal,
                               hn_state_buddy_create_internal, ReadBuddy))
        return e;
    if (uint32_t e =
            ReadItems(item, "//BuddyGroups/BuddyGroup", a.buddy_groups, a.buddy_group_count,
                      hn_state_buddy_group_list_create_internal, hn_state_buddy_group_create_internal, ReadBuddyGroup))
        return e;
    return ReadItems(item, "//SessionGroups/SessionGroup", a.sessiongroups, a.sessiongroup_count,
                     hn_state_sessiongroup_list_create_internal, hn_state_sessiongroup_create_internal,
                     ReadSessionGroup);
}

void WriteConnector(const XmlElement &item, const C &c) {
    ApmWriteFields(Desc(kConnectorFields), &c, item);
    WriteItems(item, "Accounts", "Account", c.accounts, c.account_count, true, WriteAccount);
}

uint32_t ReadConnector(const XmlElement &item, C &c) {
    if (uint32_t e = ApmReadFields(Desc(kConnectorFields), &c, item)) return e;
    return ReadItems(item, "//Accounts/Account", c.accounts, c.account_count, hn_state_account_list_create_internal,
                     hn_state_account_create_internal, ReadAccount);
}

struct DeviceSlot {
    const char *name;
    const char *query;
    hn_device *Resp::*field;
};
constexpr DeviceSlot kDevices[] = {
    {"CurrentRenderDevice", "//Response/Results/CurrentRenderDevice", &Resp::current_render_device},
    {"EffectiveRenderDevice", "//Response/Results/EffectiveRenderDevice", &Resp::effective_render_device},
    {"CurrentCaptureDevice", "//Response/Results/CurrentCaptureDevice", &Resp::current_capture_device},
    {"EffectiveCaptureDevice", "//Response/Results/EffectiveCaptureDevice", &Resp::effective_capture_device},
};

void WriteResults(const void *record, const XmlElement &results) {
    const Resp &r = *static_cast<const Resp *>(record);
    for (const DeviceSlot &d : kDevices) {
        const hn_device *device = r.*d.field;
        if (device && device->device) device_to_xml(AddChildNode(results, d.name), device);
    }
    WriteItems(results, "Connectors", "Connector", r.connectors, r.connector_count, true, WriteConnector);
}

uint32_t ReadResults(void *record, const XmlElement &root) {
    Resp &r = *static_cast<Resp *>(record);
    for (const DeviceSlot &d : kDevices) {
        // The writer leaves a device without an id out: that reads as none.
        MethodResult<XmlNode> node = root.XPathGetNode(d.query);
        if (node.Failed()) continue;
        MethodResult<hn_device *> device = device_from_xml(node.GetValue().ToElement());
        if (device.Failed()) return device.GetError();
        r.*d.field = device.GetValue();
    }
    return ReadItems(root, "//Response/Results/Connectors/Connector", r.connectors, r.connector_count,
                     hn_state_connector_list_create_internal, hn_state_connector_create_internal, ReadConnector);
}

void FreeResults(void *record) {
    Resp &r = *static_cast<Resp *>(record);
    hn_state_connector_list_free_internal(r.connectors, r.connector_count);
    r.connectors = nullptr;
    r.connector_count = 0;
    for (const DeviceSlot &d : kDevices) {
        hn_device_free_internal(r.*d.field);
        r.*d.field = nullptr;
    }
}

ApmRecordDesc ResponseDesc() {
    ApmRecordDesc d{sizeof(Resp), nullptr, 0, nullptr, 0, nullptr};
    d.writeHook = WriteResults;
    d.readHook = ReadResults;
    d.freeHook = FreeResults;
    // Its request cannot exist, so its responses carry none.
    d.requestOptional = true;
    return d;
}

const ApmRecordDesc kResponse = ResponseDesc();

}  // namespace

APM_REQUEST_TYPE(aux_diagnostic_state_dump, kRequest)
APM_RESPONSE_TYPE(aux_diagnostic_state_dump, kResponse, false)
