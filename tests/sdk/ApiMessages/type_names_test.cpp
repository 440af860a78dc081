// Type names, the type id and the message kind of an XML text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"

namespace {

// The live request types ("number enumerator") and event types.
const char kRequests[] = R"(
1 req_connector_create
2 req_connector_initiate_shutdown
3 req_account_login
4 req_account_logout
5 req_account_set_login_properties
6 req_sessiongroup_create
7 req_sessiongroup_terminate
8 req_sessiongroup_add_session
9 req_sessiongroup_remove_session
10 req_sessiongroup_set_focus
11 req_sessiongroup_unset_focus
12 req_sessiongroup_reset_focus
13 req_sessiongroup_set_tx_session
14 req_sessiongroup_set_tx_all_sessions
15 req_sessiongroup_set_tx_no_session
16 req_session_create
18 req_session_media_connect
19 req_session_media_disconnect
21 req_session_terminate
22 req_session_mute_local_speaker
23 req_session_set_local_speaker_volume
25 req_session_channel_invite_user
26 req_session_set_participant_volume_for_me
27 req_session_set_participant_mute_for_me
28 req_session_set_3d_position
29 req_session_set_voice_font
34 req_account_channel_create
35 req_account_channel_update
36 req_account_channel_delete
42 req_account_channel_favorites_get_list
43 req_account_channel_favorite_set
44 req_account_channel_favorite_delete
45 req_account_channel_favorite_group_set
46 req_account_channel_favorite_group_delete
47 req_account_channel_get_info
48 req_account_channel_search
49 req_account_buddy_search
50 req_account_channel_add_moderator
51 req_account_channel_remove_moderator
52 req_account_channel_get_moderators
53 req_account_channel_add_acl
54 req_account_channel_remove_acl
55 req_account_channel_get_acl
56 req_channel_mute_user
57 req_channel_ban_user
58 req_channel_get_banned_users
59 req_channel_kick_user
60 req_channel_mute_all_users
61 req_connector_mute_local_mic
62 req_connector_mute_local_speaker
63 req_connector_set_local_mic_volume
64 req_connector_set_local_speaker_volume
65 req_connector_get_local_audio_info
67 req_account_buddy_set
68 req_account_buddy_delete
69 req_account_buddygroup_set
70 req_account_buddygroup_delete
71 req_account_list_buddies_and_groups
72 req_session_send_message
73 req_account_set_presence
74 req_account_send_subscription_reply
75 req_session_send_notification
76 req_account_create_block_rule
77 req_account_delete_block_rule
78 req_account_list_block_rules
79 req_account_create_auto_accept_rule
80 req_account_delete_auto_accept_rule
81 req_account_list_auto_accept_rules
82 req_account_update_account
83 req_account_get_account
84 req_account_send_sms
86 req_aux_connectivity_info
87 req_aux_get_render_devices
88 req_aux_get_capture_devices
89 req_aux_set_render_device
90 req_aux_set_capture_device
91 req_aux_get_mic_level
92 req_aux_get_speaker_level
93 req_aux_set_mic_level
94 req_aux_set_speaker_level
95 req_aux_render_audio_start
96 req_aux_render_audio_stop
97 req_aux_capture_audio_start
98 req_aux_capture_audio_stop
99 req_aux_global_monitor_keyboard_mouse
100 req_aux_set_idle_timeout
101 req_aux_create_account
102 req_aux_reactivate_account
103 req_aux_deactivate_account
104 req_account_post_crash_dump
105 req_aux_reset_password
106 req_sessiongroup_set_session_3d_position
107 req_account_get_session_fonts
108 req_account_get_template_fonts
109 req_aux_start_buffer_capture
110 req_aux_play_audio_buffer
114 req_session_text_connect
115 req_session_text_disconnect
116 req_channel_set_lock_mode
117 req_aux_render_audio_modify
118 req_session_send_dtmf
120 req_aux_set_vad_properties
121 req_aux_get_vad_properties
124 req_sessiongroup_control_audio_injection
125 req_account_channel_change_owner
126 req_account_channel_get_participants
128 req_account_send_user_app_data
129 req_aux_diagnostic_state_dump
130 req_account_web_call
131 req_account_anonymous_login
132 req_account_authtoken_login
133 req_sessiongroup_get_stats
134 req_account_send_message
135 req_aux_notify_application_state_change
136 req_account_control_communications
)";
// Numbers missing here, such as 12 to 14, have no live event type, and the table test below
// expects an empty string for them. Number 40 appears without its trailing blank because
// whitespace ends a name in Parse; the test adds the blank back.
const char kEvents[] = R"(
2 evt_account_login_state_change
7 evt_buddy_presence
8 evt_subscription
9 evt_session_notification
10 evt_message
11 evt_aux_audio_properties
15 evt_buddy_changed
16 evt_buddy_group_changed
17 evt_buddy_and_group_list_changed
18 evt_keyboard_mouse
19 evt_idle_state_changed
20 evt_media_stream_updated
21 evt_text_stream_updated
22 evt_sessiongroup_added
23 evt_sessiongroup_removed
24 evt_session_added
25 evt_session_removed
26 evt_participant_added
27 evt_participant_removed
28 evt_participant_updated
30 evt_sessiongroup_playback_frame_played
31 evt_session_updated
32 evt_sessiongroup_updated
33 evt_media_completion
35 evt_server_app_data
36 evt_user_app_data
38 evt_network_message
39 evt_voice_service_connection_state_changed
40 evt_publication_state_changed
41 evt_audio_device_hot_swap
)";

// Reads alternating numbers and names. Stream extraction skips blanks and newlines, so the line
// break that opens each raw string does no harm. The loop ends when no further number can be read,
// at the end of the text or at a malformed entry. A repeated number overwrites the earlier name.
// Both mistakes leave the map too small, which the size assertions in the table tests catch.
std::map<int, std::string> Parse(const char *text) {
    std::map<int, std::string> m;
    std::istringstream in(text);
    int n;
    std::string name;
    while (in >> n >> name) m[n] = name;
    return m;
}

// Expected strings are derived from kRequests instead of being listed twice: a response name is
// the request name with its prefix exchanged. A type added to or removed from the list also
// changes the asserted count of 115.
TEST(TypeNames, RequestAndResponseTablesCoverZeroTo135) {
    std::map<int, std::string> live = Parse(kRequests);
    ASSERT_EQ(115u, live.size());
    EXPECT_STREQ("req_none", hn_get_request_type_string(req_none));
    EXPECT_STREQ("resp_none", hn_get_response_type_string(resp_none));
    // Runs past 135 on purpose, so that 136 to 140 show the lookups answering with an empty string
    // beyond the last table entry.
    for (int n = 1; n <= 140; ++n) {
        SCOPED_TRACE(n);
        auto i = live.find(n);
        // Two cases give an empty name: a gap in the list, such as 17, and a number above 135,
        // which hides the live 136.
        std::string req = (i != live.end() && n <= 135) ? i->second : "";
        // Dropping the four characters of "req_" turns req_account_login into resp_account_login.
        // The empty case has to be split off first, because substr(4) on an empty string throws
        // std::out_of_range.
        std::string resp = req.empty() ? "" : "resp_" + req.substr(4);
        // Must follow the derivation above, which has just set resp to an empty string: 33 is
        // absent from kRequests, so the request table has no name there while the response table
        // still does.
        if (n == 33) resp = "resp_account_channel_get_list";  // retired, name kept
        // A std::string is compared with the returned C string by content, so both lookups have to
        // return a non-null pointer even for numbers without a name.
        EXPECT_EQ(req, hn_get_request_type_string(static_cast<hn_request_type>(n)));
        EXPECT_EQ(resp, hn_get_response_type_string(static_cast<hn_response_type>(n)));
    }
    // 136 is live but lies outside both tables.
    EXPECT_STREQ("", hn_get_request_type_string(req_account_control_communications));
    // A negative number needs its own check: a signed comparison with the upper bound alone would
    // accept -1 and index before the table.
    EXPECT_STREQ("", hn_get_request_type_string(static_cast<hn_request_type>(-1)));
    EXPECT_STREQ("", hn_get_response_type_string(static_cast<hn_response_type>(-1)));
}

// Same scheme as the request test: gaps such as 12 and the numbers 42 to 45 past the table's end
// must give an empty string, not null.
TEST(TypeNames, EventTableCoversZeroTo41) {
    std::map<int, std::string> live = Parse(kEvents);
    ASSERT_EQ(30u, live.size());
    EXPECT_STREQ("evt_none", hn_get_event_type_string(evt_none));
    for (int n = 1; n <= 45; ++n) {
        SCOPED_TRACE(n);
        auto i = live.find(n);
        std::string name = i != live.end() ? i->second : "";
        if (n == 40) name += " ";  // published with a trailing blank
        EXPECT_EQ(name, hn_get_event_type_string(static_cast<hn_event_type>(n)));
    }
    EXPECT_STREQ("", hn_get_event_type_string(static_cast<hn_event_type>(-1)));
}

// Actions have to be looked up, not computed from the enumerator: req_account_buddy_search maps to
// Account.AccountSearch.1. Unlike the name lookups, a number without a type yields null here, both
// for the gap at 17 and for 137, one past the last live request.
TEST(TypeNames, ActionsOfTheTypeList) {
    EXPECT_STREQ("Connector.Create.1", ApmActionOf(req_connector_create));
    EXPECT_STREQ("Account.AccountSearch.1", ApmActionOf(req_account_buddy_search));
    EXPECT_STREQ("Aux.DiagnosticStateDump.1", ApmActionOf(req_aux_diagnostic_state_dump));
    EXPECT_EQ(nullptr, ApmActionOf(17));
    EXPECT_EQ(nullptr, ApmActionOf(137));
}

// An id is a kind plus a number. Request and response names pair up under the same number in the
// tables above (5 for this pair), so the kind has to take part in equality and order.
TEST(ApiMessageTypeIdTest, EqualityOrderAndConversions) {
    ApiMessageTypeId request(req_account_set_login_properties), response(resp_account_set_login_properties);
    EXPECT_NE(request, response);
    // The kind ranks first, with requests before responses. Within one kind the number decides, as
    // in the login comparison below, where 3 sorts before 5.
    EXPECT_TRUE(request < response);
    EXPECT_FALSE(response < request);
    EXPECT_TRUE(ApiMessageTypeId(req_account_login) < request);
    EXPECT_EQ(request, ApiMessageTypeId(req_account_set_login_properties));
    EXPECT_TRUE(request.IsTypeOf(req_account_set_login_properties));
    EXPECT_FALSE(request.IsTypeOf(resp_account_set_login_properties));
    EXPECT_TRUE(ApiMessageTypeId(evt_message).IsTypeOf(evt_message));

    // Ids of kind msg_none match nothing, not even each other.
    ApiMessageTypeId none;
    // Written with EXPECT_FALSE because EXPECT_NE would exercise operator!= instead. Since neither
    // id is less than the other, an ordered container would treat two such ids as one key although
    // == tells them apart.
    EXPECT_FALSE(none == ApiMessageTypeId());
    EXPECT_FALSE(none < ApiMessageTypeId());

    // The capture has to exist before the conversions, as it collects the assertions they raise. A
    // conversion to the wrong kind does not stop the program: it reports the failed condition and
    // returns the none value of the target enum. SawAssert looks for the condition's source text,
    // so rewording that condition breaks these checks.
    HalynTest::LogCapture checks;
    EXPECT_EQ(req_account_set_login_properties, static_cast<hn_request_type>(request));
    EXPECT_EQ(resp_none, static_cast<hn_response_type>(request));
    EXPECT_TRUE(checks.SawAssert("m_type == msg_response"));
    EXPECT_EQ(evt_none, static_cast<hn_event_type>(response));
    EXPECT_TRUE(checks.SawAssert("m_type == msg_event"));
}

// The constructor gets just the message head. The kind stored there tells it which record
// surrounds the head, and so where to find the type number; both fields must therefore be set
// before the id is built.
TEST(ApiMessageTypeIdTest, FromARecordHead) {
    hn_resp_base resp{};
    resp.message.type = msg_response;
    resp.type = resp_connector_create;
    EXPECT_EQ(ApiMessageTypeId(resp_connector_create), ApiMessageTypeId(&resp.message));
    hn_evt_base evt{};
    evt.message.type = msg_event;
    evt.type = evt_buddy_changed;
    EXPECT_EQ(ApiMessageTypeId(evt_buddy_changed), ApiMessageTypeId(&evt.message));

    HalynTest::LogCapture checks;
    EXPECT_EQ(msg_none, ApiMessageTypeId(static_cast<const hn_message_base *>(nullptr)).GetType());
    EXPECT_TRUE(checks.SawAssert("pMessage != NULL"));
    // Zero initialisation leaves the kind at msg_none, so a record whose kind was never set is
    // reported by an assertion and gives an id that matches nothing.
    hn_req_base unstamped{};
    EXPECT_EQ(msg_none, ApiMessageTypeId(&unstamped.message).GetType());
    EXPECT_TRUE(checks.SawAssert("pMessage->type != msg_none"));
    // An unknown kind is kept without a number and matches nothing.
    hn_req_base odd{};
    // 7 is none of the known kinds. The type is still filled with a live request number, to show
    // that it is not picked up when the kind is unknown.
    odd.message.type = static_cast<hn_message_type>(7);
    odd.type = req_connector_create;
    ApiMessageTypeId id(&odd.message);
    // GetKind returns the raw value 7, while GetType falls back to msg_none. Two ids built from
    // this same record are therefore unequal.
    EXPECT_EQ(7, id.GetKind());
    EXPECT_EQ(msg_none, id.GetType());
    EXPECT_FALSE(id == ApiMessageTypeId(&odd.message));
}

// The kind comes from a well-formed document's root element: a leading XML declaration is skipped
// and attributes are not needed. The name is case-sensitive, so "request" gives msg_none, as does
// a Request that is never closed.
TEST(MessageKind, RootElementNamesTheKindExactly) {
    struct Case {
        const char *xml;
        hn_message_type kind;
    } cases[] = {
        {"<Request action=\"x\" />", msg_request},
        {"<?xml version=\"1.0\"?><Response><ReturnCode>0</ReturnCode></Response>", msg_response},
        {"<Event type=\"x\"></Event>", msg_event},
        {"<request />", msg_none},
        {"<Other />", msg_none},
        {"not xml at all", msg_none},
        {"<Request>", msg_none},
        {"", msg_none},
        {"<!-- only a comment -->", msg_none},
    };
    for (const Case &c : cases) EXPECT_EQ(c.kind, hn_get_message_type(c.xml)) << c.xml;
    EXPECT_EQ(msg_none, hn_get_message_type(nullptr));
}

}  // namespace
