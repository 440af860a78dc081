// Event records: presets and release, destroy_evt, the XML writer and
// reader with each family's edge cases, and records filled field by field
// that must write their golden text.
// ctest-labels: asan
#include <cstring>
#include <functional>

#include "sdk/ApiMessages/apm_test_support.h"
#include "sdk/HncEventPrims.h"
#include "support/LogCapture.h"

namespace {

class Events : public apmtest::CountingAllocatorTest {};

char *Dup(const char *text) { return hn_strdup_internal(text); }

std::string Write(void *event) {
    char *xml = nullptr;
    hn_event_to_xml(event, &xml);
    return apmtest::Take(xml);
}

// Reads text; the record (or NULL) and the error text ("" when none).
struct Read {
    hn_evt_base *record = nullptr;
    hn_event_type type = evt_none;
    std::string error;
    explicit Read(const std::string &text) {
        void *r = nullptr;
        char *e = nullptr;
        type = hn_xml_to_event(text.c_str(), &r, &e);
        record = static_cast<hn_evt_base *>(r);
        error = e ? e : "";
        hn_free(e);
    }
    ~Read() { destroy_evt(record); }
    template <typename T>
    T *As() const {
        return reinterpret_cast<T *>(record);
    }
};

std::string Ev(const char *type, const std::string &body) {
    return std::string("<Event type=\"") + type + "\">" + body + "</Event>";
}

TEST_F(Events, FreshRecordsHoldTheirPresetsAndEveryOtherFieldZero) {
    struct Case {
        hn_event_type type;
        size_t size;
        size_t presetOffset;  // 0: none
        int preset;
    } cases[] = {
        {evt_buddy_changed, sizeof(hn_evt_buddy_changed), offsetof(hn_evt_buddy_changed, change_type), 1},
        {evt_buddy_group_changed, sizeof(hn_evt_buddy_group_changed), offsetof(hn_evt_buddy_group_changed, change_type),
         1},
        {evt_media_stream_updated, sizeof(hn_evt_media_stream_updated), offsetof(hn_evt_media_stream_updated, state),
         1},
        {evt_participant_updated, sizeof(hn_evt_participant_updated), 0, 0},
        {evt_voice_service_connection_state_changed, sizeof(hn_evt_voice_service_connection_state_changed), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        hn_evt_base *e = nullptr;
        switch (c.type) {
        case evt_buddy_changed:
            hn_evt_buddy_changed_create(reinterpret_cast<hn_evt_buddy_changed **>(&e));
            break;
        case evt_buddy_group_changed:
            hn_evt_buddy_group_changed_create(reinterpret_cast<hn_evt_buddy_group_changed **>(&e));
            break;
        case evt_media_stream_updated:
            hn_evt_media_stream_updated_create(reinterpret_cast<hn_evt_media_stream_updated **>(&e));
            break;
        case evt_participant_updated:
            hn_evt_participant_updated_create(reinterpret_cast<hn_evt_participant_updated **>(&e));
            break;
        default:
            hn_evt_voice_service_connection_state_changed_create(
                reinterpret_cast<hn_evt_voice_service_connection_state_changed **>(&e));
        }
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(msg_event, e->message.type);
        EXPECT_EQ(c.type, e->type);
        EXPECT_EQ(0u, e->message.sdk_handle);
        EXPECT_EQ(e->message.create_time_ms, e->message.last_step_time_ms);
        EXPECT_EQ(nullptr, e->extended_status_info);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(e);
        for (size_t i = sizeof(hn_evt_base); i < c.size; ++i) {
            if (c.presetOffset && i >= c.presetOffset && i < c.presetOffset + sizeof(int)) continue;
            EXPECT_EQ(0, bytes[i]) << i;
        }
        if (c.presetOffset) {
            EXPECT_EQ(c.preset, *reinterpret_cast<const int *>(bytes + c.presetOffset));
        }
        destroy_evt(e);
    }
}

TEST_F(Events, DestroyEvtReleasesOnlyEventsOfALiveType) {
    HalynTest::LogCapture log;
    destroy_evt(nullptr);

    hn_evt_message *m = nullptr;
    hn_evt_message_create(&m);
    m->alias_username = Dup("not carried, still released");
    m->base.type = static_cast<hn_event_type>(34);  // retired
    const long before = Outstanding();
    destroy_evt(&m->base);
    EXPECT_EQ(before, Outstanding());
    EXPECT_TRUE(log.SawAssert("\"Attempting to free event with invalid type\""));
    m->base.type = evt_message;

    // A request is not an event: hn_destroy_message releases it by its kind.
    hn_req_session_terminate *req = nullptr;
    hn_req_session_terminate_create(&req);
    ASSERT_NE(nullptr, req);
    destroy_evt(reinterpret_cast<hn_evt_base *>(req));
    EXPECT_EQ(before + 1, Outstanding());
    hn_destroy_message(&req->base.message);
    hn_destroy_message(&m->base.message);

    // Statistics, lists and devices go with their record.
    hn_evt_media_stream_updated *s = nullptr;
    hn_evt_media_stream_updated_create(&s);
    destroy_evt(&s->base);  // call_stats NULL
    hn_evt_buddy_and_group_list_changed *lists = nullptr;
    hn_evt_buddy_and_group_list_changed_create(&lists);
    hn_buddy_list_create(2, &lists->buddies);
    lists->buddy_count = 2;
    hn_buddy_create(&lists->buddies[1]);
    lists->buddies[1]->buddy_uri = Dup("sip:x@example.test");
    hn_evt_buddy_and_group_list_changed_free(lists);
}

TEST_F(Events, AllocatorRefusalLeavesTheOutPointerNull) {
    apmtest::CountingHooks::RefuseSize() = sizeof(hn_evt_session_updated);
    hn_evt_session_updated *e = reinterpret_cast<hn_evt_session_updated *>(this);
    hn_evt_session_updated_create(&e);
    EXPECT_EQ(nullptr, e);
}

TEST_F(Events, WriterEnvelope) {
    HalynTest::LogCapture log;
    hn_evt_idle_state_changed *idle = nullptr;
    hn_evt_idle_state_changed_create(&idle);
    idle->is_idle = 1;
    EXPECT_EQ("<Event type=\"IdleStateChangedEvent\"><IsIdle>1</IsIdle></Event>", Write(idle));
    idle->base.extended_status_info = Dup("why");
    EXPECT_EQ(
        "<Event type=\"IdleStateChangedEvent\"><ExtendedStatusInfo>why</ExtendedStatusInfo><IsIdle>1</IsIdle>"
        "</Event>",
        Write(idle));
    // A pointer the caller left in *xml is not ours to free: logged, replaced.
    char stale[] = "stale";
    char *xml = stale;
    hn_event_to_xml(idle, &xml);
    EXPECT_TRUE(log.SawAssert("*xml == NULL"));
    EXPECT_NE(stale, xml);
    hn_free(xml);
    xml = nullptr;
    hn_event_to_xml(nullptr, &xml);
    EXPECT_EQ(nullptr, xml);
    idle->base.type = static_cast<hn_event_type>(29);
    hn_event_to_xml(idle, &xml);
    EXPECT_EQ(nullptr, xml);
    idle->base.type = evt_idle_state_changed;
    hn_evt_idle_state_changed_free(idle);

    // The nine types without status info never write it.
    hn_evt_buddy_changed *b = nullptr;
    hn_evt_buddy_changed_create(&b);
    b->base.extended_status_info = Dup("no");
    EXPECT_EQ(std::string::npos, Write(b).find("ExtendedStatusInfo"));
    hn_evt_buddy_changed_free(b);
}

// Failures give 0, no record, "Error N" and the reader's assertion; read
// records carry a non-NULL status info.
TEST_F(Events, ReaderEnvelope) {
    struct Case {
        const char *name;
        std::string text;
        const char *error;
    } cases[] = {
        {"null text", std::string(), "Error 30012"},
        {"no type attribute", "<Event><IsIdle>1</IsIdle></Event>", "Error 3070"},
        {"type names are exact", Ev("messageevent", ""), "Error 3020"},
        {"retired type", Ev("Event29", ""), "Error 3020"},
        {"empty body", Ev("IdleStateChangedEvent", ""), "Error 3069"},
        // Both used to be handed out half-read; they fail like the others now.
        {"list without a group name",
         apmtest::Golden("evt_buddy_and_group_list_changed.xml")
             .replace(apmtest::Golden("evt_buddy_and_group_list_changed.xml").find("<GroupName>"),
                      std::strlen("<GroupName>Work</GroupName>"), ""),
         "Error 3069"},
        {"text stream without Enabled",
         Ev("TextStreamUpdatedEvent", "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle>"),
         "Error 3069"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalynTest::LogCapture log;
        void *r = this;
        char *e = nullptr;
        EXPECT_EQ(evt_none, hn_xml_to_event(c.name == std::string("null text") ? nullptr : c.text.c_str(), &r, &e));
        EXPECT_EQ(nullptr, r);
        EXPECT_STREQ(c.error, e);
        hn_free(e);
        EXPECT_TRUE(log.SawAssert("(*eventt) != NULL"));
    }
    EXPECT_EQ(evt_none, hn_xml_to_event(Ev("IdleStateChangedEvent", "<IsIdle>1</IsIdle>").c_str(), nullptr, nullptr));

    Read first(Ev("IdleStateChangedEvent", "<IsIdle>7</IsIdle><IsIdle>8</IsIdle>"));
    ASSERT_EQ(evt_idle_state_changed, first.type);
    EXPECT_EQ(7, first.As<hn_evt_idle_state_changed>()->is_idle);  // the first one wins
    EXPECT_STREQ("", first.record->extended_status_info);
}

// Each family's edge cases: text in, a field out, or the read's error.
TEST_F(Events, FamilyEdgeCases) {
    struct Case {
        const char *name;
        std::string text;
        const char *error;  // "" for success
        std::function<void(const Read &)> check;
    } cases[] = {
        {"presence Closed reads as unknown",
         Ev("BuddyPresenceEvent",
            "<AccountHandle>a</AccountHandle><BuddyURI>b</BuddyURI><Presence>Closed</Presence>"
            "<CustomMessage>c</CustomMessage>"),
         "", [](const Read &r) { EXPECT_EQ(buddy_presence_unknown, r.As<hn_evt_buddy_presence>()->presence); }},
        {"presence words are exact",
         Ev("BuddyPresenceEvent",
            "<AccountHandle>a</AccountHandle><BuddyURI>b</BuddyURI><Presence>online</Presence>"
            "<CustomMessage>c</CustomMessage>"),
         "Error 3003", nullptr},
        {"publication words other than the errors read 0",
         Ev("PublicationStateChangeEvent",
            "<AccountHandle>a</AccountHandle><StatusString>s</StatusString>"
            "<State>InvalidPublicationState</State><Presence>Busy</Presence>"
            "<CustomMessage>m</CustomMessage>"),
         "", [](const Read &r) { EXPECT_EQ(0, r.As<hn_evt_publication_state_changed>()->state); }},
        {"admin message in lower case",
         Ev("NetworkMessageEvent",
            "<AccountHandle>a</AccountHandle><NetworkMessageType>adminmessage</NetworkMessageType><SenderUri>u"
            "</SenderUri><SenderDisplayName>d</SenderDisplayName><ContentType>t</ContentType><Content>c</Content>"
            "<SenderAliasUserName>s</SenderAliasUserName><ReceiverAliasUserName>r</ReceiverAliasUserName>"),
         "", [](const Read &r) { EXPECT_EQ(2, r.As<hn_evt_network_message>()->network_message_type); }},
        {"login state without State",
         Ev("AccountLoginStateChangeEvent", "<AccountHandle>a</AccountHandle><StatusString>s</StatusString>"), "",
         [](const Read &r) {
             auto *e = r.As<hn_evt_account_login_state_change>();
             EXPECT_EQ(0, e->state);
             EXPECT_EQ(nullptr, e->vcookie);
             EXPECT_STREQ("", e->request_id);
         }},
        {"change type set in lower case",
         Ev("BuddyGroupChangedEvent",
            "<AccountHandle>a</AccountHandle><GroupID>1</GroupID><GroupName>n</GroupName>"
            "<GroupData>d</GroupData><ChangeType>set</ChangeType>"),
         "Error 3003", nullptr},
        {"empty lists", Ev("BuddyAndGroupListChangedEvent", "<AccountHandle>a</AccountHandle><Buddies /><Groups />"),
         "",
         [](const Read &r) {
             auto *e = r.As<hn_evt_buddy_and_group_list_changed>();
             EXPECT_EQ(0, e->buddy_count);
             EXPECT_EQ(nullptr, e->buddies);
             EXPECT_EQ(0, e->group_count);
             EXPECT_EQ(nullptr, e->groups);
         }},
        {"playback in lower case",
         Ev("SessionGroupAddedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle>"
            "<Type>playback</Type><AliasUserName /> "),
         "",
         [](const Read &r) {
             EXPECT_EQ(1, r.As<hn_evt_sessiongroup_added>()->type);
             EXPECT_STREQ("", r.As<hn_evt_sessiongroup_added>()->account_handle);
         }},
        {"session added without AliasUserName",
         Ev("SessionAddedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle><Uri>u"
            "</Uri><IsChannel>true</IsChannel><Incoming>0</Incoming><ChannelName>c</ChannelName>"),
         "Error 3069", nullptr},
        {"position with attributes and empty elements, after the others",
         Ev("SessionUpdatedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle><Uri>u"
            "</Uri><IsMuted>0</IsMuted><Volume>1</Volume><TransmitEnabled>1</TransmitEnabled>"
            "<IsFocused>0</IsFocused><SessionFontID>0</SessionFontID><SpeakerPosition>"
            "<Position><X a=\"1\">4</X><Y /><Z>-1.5</Z></Position></SpeakerPosition>"),
         "",
         [](const Read &r) {
             auto *e = r.As<hn_evt_session_updated>();
             EXPECT_EQ(0.0, e->speaker_position[0]);
             EXPECT_EQ(0.0, e->speaker_position[1]);
             EXPECT_EQ(-1.5, e->speaker_position[2]);
         }},
        {"timestamp without a number reads 0",
         apmtest::Golden("evt_sessiongroup_updated.xml")
             .replace(apmtest::Golden("evt_sessiongroup_updated.xml").find("1735000000123456"), 16, "abc"),
         "", [](const Read &r) { EXPECT_EQ(0, r.As<hn_evt_sessiongroup_updated>()->first_frame_timestamp_us); }},
        {"negative timestamp",
         apmtest::Golden("evt_sessiongroup_updated.xml")
             .replace(apmtest::Golden("evt_sessiongroup_updated.xml").find("1735000000123456"), 16, "-5"),
         "", [](const Read &r) { EXPECT_EQ(-5, r.As<hn_evt_sessiongroup_updated>()->first_frame_timestamp_us); }},
        {"skip silence is exact",
         apmtest::Golden("evt_sessiongroup_updated.xml")
             .replace(apmtest::Golden("evt_sessiongroup_updated.xml").find("SkipSilence<"), 11, "skipsilence"),
         "", [](const Read &r) { EXPECT_EQ(0, r.As<hn_evt_sessiongroup_updated>()->current_playback_mode); }},
        {"state 7 without statistics gets a zero record",
         Ev("MediaStreamUpdatedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle>"
            "<StatusString /><State>7</State><Incoming>false</Incoming>"),
         "",
         [](const Read &r) {
             const hn_call_stats *s = r.As<hn_evt_media_stream_updated>()->call_stats;
             ASSERT_NE(nullptr, s);
             EXPECT_EQ(-1.0, s->min_latency);
             EXPECT_EQ(-1.0, s->max_latency);
             EXPECT_EQ(nullptr, s->codec_name);
             EXPECT_STREQ("", s->call_id);
             EXPECT_EQ(0, s->outgoing_sent);
         }},
        {"media stream without State",
         Ev("MediaStreamUpdatedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle>"
            "<StatusString /><Incoming>false</Incoming>"),
         "",
         [](const Read &r) {
             EXPECT_EQ(1, r.As<hn_evt_media_stream_updated>()->state);
             EXPECT_EQ(nullptr, r.As<hn_evt_media_stream_updated>()->call_stats);
         }},
        {"typing in lower case",
         Ev("SessionNotificationEvent",
            "<SessionHandle>s</SessionHandle><ParticipantURI>p"
            "</ParticipantURI><NotificationType>typing"
            "</NotificationType>"),
         "", [](const Read &r) { EXPECT_EQ(1, r.As<hn_evt_session_notification>()->notification_type); }},
        {"media completion words ignore case; None reads 0",
         Ev("MediaCompletionEvent",
            "<SessionGroupHandle /><MediaCompletionType>auxbufferaudiorender"
            "</MediaCompletionType>"),
         "", [](const Read &r) { EXPECT_EQ(2, r.As<hn_evt_media_completion>()->media_completion_type); }},
        {"kicked in any case; anonymous login as a number",
         Ev("ParticipantRemovedEvent",
            "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle>"
            "<ParticipantUri>p</ParticipantUri><AccountName>a</AccountName>"
            "<Reason>kIcKeD</Reason><AliasUserName />"),
         "", [](const Read &r) { EXPECT_EQ(2, r.As<hn_evt_participant_removed>()->reason); }},
        {"participant updated without Type",
         apmtest::Golden("evt_participant_updated.xml")
             .replace(apmtest::Golden("evt_participant_updated.xml").find("<Type>"),
                      std::strlen("<Type>Moderator</Type>"), ""),
         "Error 3003", nullptr},
        {"empty diagnostic states",
         apmtest::Golden("evt_participant_updated.xml")
             .replace(apmtest::Golden("evt_participant_updated.xml").find("<DiagnosticStates>"),
                      std::strlen("<DiagnosticStates><DiagnosticState>SpeakingWhileMicMuted"
                                  "</DiagnosticState><DiagnosticState>SpeakingWhileMicVolumeZero"
                                  "</DiagnosticState></DiagnosticStates>"),
                      "<DiagnosticStates />"),
         "",
         [](const Read &r) {
             EXPECT_EQ(0, r.As<hn_evt_participant_updated>()->diagnostic_state_count);
             EXPECT_EQ(nullptr, r.As<hn_evt_participant_updated>()->diagnostic_states);
         }},
        {"connection with only Connected 0", Ev("VoiceServiceConnectionStateChangedEvent", "<Connected>0</Connected>"),
         "",
         [](const Read &r) {
             auto *e = r.As<hn_evt_voice_service_connection_state_changed>();
             EXPECT_EQ(0, e->connected);
             EXPECT_EQ(1, e->network_test_run);
             EXPECT_EQ(1, e->network_test_completed);
             EXPECT_EQ(1, e->network_test_state);
             EXPECT_EQ(0, e->network_is_down);
         }},
        {"hot swap words are exact", Ev("AudioDeviceHotSwapEvent", "<EventType>deviceadded</EventType>"), "Error 3003",
         nullptr},
        {"hot swap Unknown reads 0", Ev("AudioDeviceHotSwapEvent", "<EventType>Unknown</EventType>"), "",
         [](const Read &r) { EXPECT_EQ(nullptr, r.As<hn_evt_audio_device_hot_swap>()->relevant_device); }},
        {"capture change without its device",
         Ev("AudioDeviceHotSwapEvent", "<EventType>CaptureDeviceChanged</EventType>"), "Error 3069", nullptr},
        {"an empty RelevantDevice is a NULL device",
         Ev("AudioDeviceHotSwapEvent", "<EventType>RenderDeviceChanged</EventType><RelevantDevice />"), "",
         [](const Read &r) { EXPECT_EQ(nullptr, r.As<hn_evt_audio_device_hot_swap>()->relevant_device); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Read r(c.text);
        EXPECT_EQ(c.error, r.error);
        EXPECT_EQ(*c.error == 0, r.record != nullptr);
        if (r.record && c.check) c.check(r);
    }
}

// Records written and read back: omitted or pinned elements, and what the
// reader makes of them.
TEST_F(Events, WrittenValuesOutsideTheirTables) {
    HalynTest::LogCapture log;
    struct Case {
        const char *name;
        std::function<hn_evt_base *()> make;
        const char *written;    // a piece the text must hold
        const char *absent;     // an element it must not hold (or NULL)
        const char *error;      // of the read back
        const char *assertion;  // logged by the writer (or NULL)
    } cases[] = {
        {"presence 8",
         [] {
             hn_evt_buddy_presence *e = nullptr;
             hn_evt_buddy_presence_create(&e);
             e->presence = buddy_presence_empty;
             return &e->base;
         },
         "<Presence />", nullptr, "Error 3003", nullptr},
        {"subscription type 1",
         [] {
             hn_evt_subscription *e = nullptr;
             hn_evt_subscription_create(&e);
             e->subscription_type = 1;
             return &e->base;
         },
         "<Message />", "SubscriptionType", "Error 3069", nullptr},
        {"change type 0",
         [] {
             hn_evt_buddy_changed *e = nullptr;
             hn_evt_buddy_changed_create(&e);
             e->change_type = static_cast<hn_change_type_t>(0);
             return &e->base;
         },
         "<ChangeType>Unknown</ChangeType>", nullptr, "Error 3003", nullptr},
        {"notification type 4",
         [] {
             hn_evt_session_notification *e = nullptr;
             hn_evt_session_notification_create(&e);
             e->notification_type = 4;
             return &e->base;
         },
         "<ParticipantURI />", "NotificationType", "Error 3069", "\"Invalid notification_type\""},
        {"role 5",
         [] {
             hn_evt_participant_updated *e = nullptr;
             hn_evt_participant_updated_create(&e);
             e->type = 5;
             return &e->base;
         },
         "<DiagnosticStates />", "<Type>", "Error 3003", "\"Invalid type\""},
        {"network message type 0",
         [] {
             hn_evt_network_message *e = nullptr;
             hn_evt_network_message_create_internal(&e);  // no exported create
             return &e->base;
         },
         "<SenderUri />", "NetworkMessageType", "Error 3069", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        hn_evt_base *e = c.make();
        std::string xml = Write(e);
        EXPECT_NE(std::string::npos, xml.find(c.written)) << xml;
        if (c.absent) {
            EXPECT_EQ(std::string::npos, xml.find(c.absent)) << xml;
        }
        if (c.assertion) {
            EXPECT_TRUE(log.SawAssert(c.assertion));
        }
        Read back(xml);
        EXPECT_EQ(c.error, back.error);
        destroy_evt(e);
    }
}

TEST_F(Events, RoundTripsKeepWhatTheWriterCarries) {
    // Statistics attached at state 1 cross XML, all 29 carried fields.
    Read golden(apmtest::Golden("evt_media_stream_updated.xml"));
    ASSERT_NE(nullptr, golden.record);
    auto *m = golden.As<hn_evt_media_stream_updated>();
    m->state = 1;
    m->call_stats->render_device_buffer_overflows = 9;  // not carried
    Read back(Write(m));
    ASSERT_NE(nullptr, back.record);
    const hn_call_stats *s = back.As<hn_evt_media_stream_updated>()->call_stats;
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, s->render_device_buffer_overflows);
    EXPECT_EQ(990, s->outgoing_sent);
    EXPECT_STREQ("opus", s->codec_name);
    EXPECT_EQ(88.5, s->r_factor);
    EXPECT_EQ(1060.25, s->sample_interval_end);
    back.As<hn_evt_media_stream_updated>()->state = 7;
    EXPECT_EQ(apmtest::Golden("evt_media_stream_updated.xml"), Write(back.record));

    // One DisplayName fills both names; alias of a message is not carried.
    Read added(apmtest::Golden("evt_participant_added.xml"));
    auto *p = added.As<hn_evt_participant_added>();
    EXPECT_STREQ("Ivy", p->participant_display_name);
    EXPECT_NE(p->participant_display_name, p->display_name);
    hn_evt_message *msg = nullptr;
    hn_evt_message_create(&msg);
    msg->alias_username = Dup("alias");
    Read noAlias(Write(msg));
    EXPECT_EQ(std::string::npos, Write(msg).find("alias"));
    hn_evt_message_free(msg);

    // Diagnostic codes outside the table are skipped.
    hn_evt_participant_updated *u = nullptr;
    hn_evt_participant_updated_create(&u);
    u->diagnostic_states = static_cast<int *>(hn_malloc_internal(3 * sizeof(int)));
    ASSERT_NE(nullptr, u->diagnostic_states);
    u->diagnostic_states[0] = 1, u->diagnostic_states[1] = 7, u->diagnostic_states[2] = 2;
    u->diagnostic_state_count = 3;
    Read codes(Write(u));
    ASSERT_NE(nullptr, codes.record);
    auto *c = codes.As<hn_evt_participant_updated>();
    ASSERT_EQ(2, c->diagnostic_state_count);
    EXPECT_EQ(1, c->diagnostic_states[0]);
    EXPECT_EQ(2, c->diagnostic_states[1]);
    hn_evt_participant_updated_free(u);

    // An audio-properties record from a capture block keeps the speaker at 0.
    Read audio(apmtest::Golden("evt_aux_audio_properties.xml"));
    EXPECT_EQ(0.0, audio.As<hn_evt_aux_audio_properties>()->reserved);
}

// Records filled field by field from the C names must write their goldens:
// a consistently wrong mapping would still round-trip, this does not.
TEST_F(Events, FilledRecordsWriteTheirGoldens) {
    struct Case {
        const char *golden;
        std::function<hn_evt_base *()> fill;
    } cases[] = {
        {"evt_participant_updated.xml",
         [] {
             hn_evt_participant_updated *e = nullptr;
             hn_evt_participant_updated_create(&e);
             e->base.extended_status_info = Dup("info-28");
             e->sessiongroup_handle = Dup("sgh-28");
             e->session_handle = Dup("sh-28");
             e->participant_uri = Dup("sip:kim@example.test");
             e->is_moderator_muted = 1;
             e->is_speaking = 1;
             e->volume = 62;
             e->energy = 0.75;
             e->active_media = 3;
             e->is_text_muted_for_me = 1;
             e->type = 1;
             e->diagnostic_states = static_cast<int *>(hn_malloc_internal(2 * sizeof(int)));
             e->diagnostic_states[0] = 1;
             e->diagnostic_states[1] = 2;
             e->diagnostic_state_count = 2;
             e->alias_username = Dup("alias-28");
             e->encoded_uri_with_tag = Dup("sip:kim@example.test;tag=28");
             e->is_current_user = 1;
             return &e->base;
         }},
        {"evt_account_login_state_change.xml",
         [] {
             hn_evt_account_login_state_change *e = nullptr;
             hn_evt_account_login_state_change_create_internal(&e);  // no exported create
             e->base.extended_status_info = Dup("info-2");
             e->state = 1;
             e->account_handle = Dup("ah-2");
             e->status_code = 200;
             e->status_string = Dup("OK");
             e->request_id = Dup("login-7");
             return &e->base;
         }},
        {"evt_session_updated.xml",
         [] {
             hn_evt_session_updated *e = nullptr;
             hn_evt_session_updated_create(&e);
             e->sessiongroup_handle = Dup("sgh-31");
             e->session_handle = Dup("sh-31");
             e->uri = Dup("sip:chan31@conf.example.test");
             e->is_muted = 1;
             e->volume = 48;
             e->is_focused = 1;
             e->speaker_position[0] = 1.5;
             e->speaker_position[1] = -2.25;
             e->speaker_position[2] = 3;
             e->session_font_id = 9;
             e->is_text_muted = 1;
             e->is_ad_playing = 1;
             return &e->base;
         }},
        {"evt_buddy_presence.xml",
         [] {
             hn_evt_buddy_presence *e = nullptr;
             hn_evt_buddy_presence_create(&e);
             e->account_handle = Dup("ah-7");
             e->buddy_uri = Dup("sip:bob@example.test");
             e->presence = buddy_presence_brb;
             e->custom_message = Dup("back in 5");
             e->display_name = Dup("Bob");
             e->application = Dup("app-7");
             e->contact = Dup("sip:bob@10.0.0.7");
             e->priority = Dup("0.8");
             e->id = Dup("c-7");
             return &e->base;
         }},
        {"evt_audio_device_hot_swap.xml",
         [] {
             hn_evt_audio_device_hot_swap *e = nullptr;
             hn_xml_to_event(apmtest::Golden("evt_audio_device_hot_swap.xml").c_str(), reinterpret_cast<void **>(&e),
                             nullptr);
             hn_device_free(e->relevant_device);
             hn_device_create(&e->relevant_device);
             e->relevant_device->device = Dup("usb-mic-1");
             e->relevant_device->display_name = Dup("USB Mic");
             e->relevant_device->type = device_type_specific_device;
             return &e->base;
         }},
        {"evt_buddy_and_group_list_changed.xml",
         [] {
             hn_evt_buddy_and_group_list_changed *e = nullptr;
             hn_evt_buddy_and_group_list_changed_create(&e);
             e->base.extended_status_info = Dup("info-17");
             e->account_handle = Dup("ah-17");
             hn_buddy_list_create(2, &e->buddies);
             e->buddy_count = 2;
             const char *uris[] = {"sip:gina@example.test", "sip:hank@example.test"};
             const char *names[] = {"Gina", "Hank"};
             const char *data[] = {"bd-1", "bd-2"};
             for (int i = 0; i < 2; ++i) {
                 hn_buddy_create(&e->buddies[i]);
                 e->buddies[i]->buddy_uri = Dup(uris[i]);
                 e->buddies[i]->display_name = Dup(names[i]);
                 e->buddies[i]->buddy_data = Dup(data[i]);
                 e->buddies[i]->parent_group_id = 5 + i;
                 e->buddies[i]->account_id = 71 + i;
                 e->buddies[i]->account_name = Dup("not carried");
             }
             hn_group_list_create(1, &e->groups);
             e->group_count = 1;
             hn_group_create(&e->groups[0]);
             e->groups[0]->group_id = 5;
             e->groups[0]->group_name = Dup("Work");
             e->groups[0]->group_data = Dup("gd-5");
             return &e->base;
         }},
        {"evt_buddy_changed.xml",
         [] {
             hn_evt_buddy_changed *e = nullptr;
             hn_evt_buddy_changed_create(&e);
             e->account_handle = Dup("ah-15");
             e->change_type = change_type_delete;
             e->buddy_uri = Dup("sip:frank@example.test");
             e->display_name = Dup("Frank");
             e->buddy_data = Dup("data-15");
             e->group_id = 12;
             e->account_id = 34;
             return &e->base;
         }},
        {"evt_message.xml",
         [] {
             hn_evt_message *e = nullptr;
             hn_evt_message_create(&e);
             e->sessiongroup_handle = Dup("sgh-10");
             e->session_handle = Dup("sh-10");
             e->participant_uri = Dup("sip:erin@example.test");
             e->message_header = Dup("text/plain");
             e->message_body = Dup("hello <b> & bye");
             e->display_name = Dup("Erin");
             e->application = Dup("app-10");
             e->alias_username = Dup("not carried");
             e->encoded_uri_with_tag = Dup("sip:erin@example.test;tag=10");
             e->is_current_user = 1;
             return &e->base;
         }},
        {"evt_text_stream_updated.xml",
         [] {
             hn_evt_text_stream_updated *e = nullptr;
             hn_evt_text_stream_updated_create(&e);
             e->sessiongroup_handle = Dup("sgh-21");
             e->session_handle = Dup("sh-21");
             e->enabled = 1;
             e->state = 1;
             e->incoming = 1;
             e->status_code = 200;
             e->status_string = Dup("OK");
             return &e->base;
         }},
        {"evt_aux_audio_properties.xml",
         [] {
             hn_evt_aux_audio_properties *e = nullptr;
             hn_evt_aux_audio_properties_create(&e);
             e->mic_is_active = 1;
             e->mic_volume = 55;
             e->mic_energy = 0.25;
             e->speaker_volume = 66;
             e->speaker_energy = 0.5;
             e->fast_energy_meter = 0.125;
             e->noise_floor_meter = -42.5;
             e->speech_threshold_meter = 3.75;
             return &e->base;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        hn_evt_base *e = c.fill();
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(apmtest::Golden(c.golden), Write(e));
        destroy_evt(e);
    }
}

}  // namespace
