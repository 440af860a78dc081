// ctest-labels: asan
// Diagnostic state dump (type 129): the state records, the response's tree
// through XML against a golden text, the reader's words and quirks, and the
// request side that never exists.
#include <cstring>
#include <string>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"

using apmtest::Golden;
using apmtest::Take;

namespace {

class StateDump : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }

    static std::string Write(void *response) {
        char *xml = nullptr;
        hn_response_to_xml(response, &xml);
        return Take(xml);
    }

    // The response read from xml, or NULL with the error text.
    static hn_resp_aux_diagnostic_state_dump *Read(const std::string &xml, std::string *error = nullptr) {
        void *record = nullptr;
        char *e = nullptr;
        hn_response_type t = hn_xml_to_response(xml.c_str(), &record, &e);
        if (error) *error = e ? e : "";
        hn_free(e);
        if (t != resp_aux_diagnostic_state_dump) return nullptr;
        return static_cast<hn_resp_aux_diagnostic_state_dump *>(record);
    }
};

char *Text(const char *text) { return text ? hn_strdup_internal(text) : nullptr; }

template <typename T>
T **List(int n, void (*create)(int, T ***)) {
    T **list = nullptr;
    create(n, &list);
    return list;
}

hn_device *Device(const char *id, const char *name, hn_device_type type) {
    hn_device *d = hn_device_create(nullptr);
    d->device = Text(id);
    d->display_name = Text(name);
    d->type = type;
    return d;
}

hn_state_participant *Participant(const char *uri, const char *name, int type) {
    hn_state_participant *p = nullptr;
    hn_state_participant_create(&p);
    p->uri = Text(uri);
    p->display_name = Text(name);
    p->has_audio = 1;
    p->type = type;
    return p;
}

// The tree of the golden text, set by C field name.
hn_resp_aux_diagnostic_state_dump *BuildLikeGolden() {
    auto *r = reinterpret_cast<hn_resp_aux_diagnostic_state_dump *>(hn_create_resp(resp_aux_diagnostic_state_dump));
    r->base.status_string = Text("OK");
    r->current_render_device = Device("spk1", "Speakers", device_type_specific_device);
    r->effective_render_device = Device("spk1", "Speakers", device_type_default_system_device);
    r->current_capture_device = Device("mic1", "Mic", device_type_default_communication_device);

    hn_state_participant *alice = Participant("sip:alice@example.com", "Alice", 2);
    alice->is_speaking = 1;
    alice->volume = 50;
    alice->energy = 0.25;
    hn_state_participant *carol = Participant("sip:carol@example.com", "Carol", 1);
    carol->has_text = 1;
    carol->is_audio_moderator_muted = 1;
    carol->is_audio_muted_for_me = 1;
    carol->is_hand_raised = 1;
    carol->energy = 1.0 / 3;
    carol->is_anonymous_login = 1;

    hn_state_session *s = nullptr;
    hn_state_session_create(&s);
    s->session_handle = Text("s1");
    s->uri = Text("sip:chan@example.com");
    s->name = Text("Lobby");
    s->has_audio = s->is_focused = s->is_transmit_enabled = s->is_positional = s->is_connected = 1;
    s->is_text_muted_for_me = 2;  // not exactly 1: written false
    s->session_font_id = 3;
    s->durable_media_id = Text("dm1");
    s->participant_count = 2;
    s->participants = List(2, hn_state_participant_list_create);
    s->participants[0] = alice;
    s->participants[1] = carol;

    hn_state_sessiongroup *g = nullptr;
    hn_state_sessiongroup_create(&g);
    g->sessiongroup_handle = Text("sg1");
    g->in_delayed_playback = 1;
    g->current_playback_speed = 1.5;
    g->current_playback_mode = 2;  // any value but 0 skips silence
    g->loop_buffer_capacity = 100;
    g->first_loop_frame = 2;
    g->total_loop_frames_captured = 3;
    g->last_loop_frame_played = 4;
    g->current_recording_filename = Text("rec.wav");
    g->total_recorded_frames = 5;
    g->session_count = 1;
    g->sessions = List(1, hn_state_session_list_create);
    g->sessions[0] = s;

    hn_state_buddy_contact *online = nullptr, *slc = nullptr;
    hn_state_buddy_contact_create(&online);
    online->presence = buddy_presence_online;
    online->display_name = Text("Bobby");
    online->application = Text("App");
    online->custom_message = Text("Hi <there>");
    online->contact_name = Text("bob@host");
    online->priority = Text("1.0");
    online->id = Text("c1");
    hn_state_buddy_contact_create(&slc);
    slc->presence = buddy_presence_online_slc;

    hn_state_buddy *bob = nullptr;
    hn_state_buddy_create(&bob);
    bob->buddy_uri = Text("sip:bob@example.com");
    bob->display_name = Text("Bob");
    bob->buddy_data = Text("d&b");
    bob->parent_group_id = 7;
    bob->buddy_contact_count = 2;
    bob->buddy_contacts = List(2, hn_state_buddy_contact_list_create);
    bob->buddy_contacts[0] = online;
    bob->buddy_contacts[1] = slc;

    hn_state_buddy_group *friends = nullptr;
    hn_state_buddy_group_create(&friends);
    friends->group_id = 7;
    friends->group_name = Text("Friends");

    hn_state_account *a1 = nullptr, *a2 = nullptr;
    hn_state_account_create(&a1);
    a1->account_handle = Text("acct1");
    a1->account_uri = Text("sip:alice@example.com");
    a1->account_display_name = Text("Alice");
    a1->state = 1;
    a1->buddy_count = 1;
    a1->buddies = List(1, hn_state_buddy_list_create);
    a1->buddies[0] = bob;
    a1->buddy_group_count = 1;
    a1->buddy_groups = List(1, hn_state_buddy_group_list_create);
    a1->buddy_groups[0] = friends;
    a1->sessiongroup_count = 1;
    a1->sessiongroups = List(1, hn_state_sessiongroup_list_create);
    a1->sessiongroups[0] = g;
    hn_state_account_create(&a2);
    a2->account_handle = Text("acct2");
    a2->account_uri = Text("sip:dave@example.com");
    a2->is_anonymous_login = 1;

    hn_state_connector *c = nullptr;
    hn_state_connector_create(&c);
    c->connector_handle = Text("conn1");
    c->mic_vol = 40;
    c->mic_mute = 1;
    c->speaker_vol = 60;
    c->account_count = 2;
    c->accounts = List(2, hn_state_account_list_create);
    c->accounts[0] = a1;
    c->accounts[1] = a2;

    r->connector_count = 1;
    r->connectors = List(1, hn_state_connector_list_create);
    r->connectors[0] = c;
    return r;
}

// The bytes of a record after its fields of interest are set aside: all 0.
template <typename T>
bool AllZero(const T &record) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (b[i]) return false;
    return true;
}

TEST_F(StateDump, NewStateRecordsAreZeroButSessionVolume) {
    hn_state_session *s = nullptr;
    hn_state_session_create(&s);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(44, s->volume);
    s->volume = 0;
    EXPECT_TRUE(AllZero(*s));
    hn_state_session_free(s);

#define CHECK_ZERO(x)                   \
    {                                   \
        hn_state_##x *r = nullptr;      \
        hn_state_##x##_create(&r);      \
        ASSERT_NE(nullptr, r) << #x;    \
        EXPECT_TRUE(AllZero(*r)) << #x; \
        hn_state_##x##_free(r);         \
    }
    CHECK_ZERO(participant)
    CHECK_ZERO(sessiongroup)
    CHECK_ZERO(account)
    CHECK_ZERO(connector)
    CHECK_ZERO(buddy)
    CHECK_ZERO(buddy_contact)
    CHECK_ZERO(buddy_group)
#undef CHECK_ZERO
}

TEST_F(StateDump, ListsHoldTheirCountAndReleaseWhatTheyHold) {
    hn_state_connector **kept = reinterpret_cast<hn_state_connector **>(this);
    hn_state_connector_list_create(0, &kept);
    hn_state_connector_list_create(-1, &kept);
    EXPECT_EQ(reinterpret_cast<hn_state_connector **>(this), kept);  // untouched

    hn_state_participant **list = List(3, hn_state_participant_list_create);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, list[i]);
    list[1] = Participant("sip:x@example.com", "X", 0);  // the others stay NULL
    hn_state_participant_list_free(list, 3);
    hn_state_participant_list_free(nullptr, 3);
    hn_state_participant_free(nullptr);
    EXPECT_EQ(0, Outstanding());

    // A count below 1 releases nothing, not even the array.
    hn_state_buddy_group **groups = List(1, hn_state_buddy_group_list_create);
    hn_state_buddy_group_list_free(groups, 0);
    hn_state_buddy_group_list_free(groups, 1);
}

TEST_F(StateDump, ResponseIsCreatedEmptyAndReleasesItsWholeTree) {
    hn_resp_base *empty = hn_create_resp(resp_aux_diagnostic_state_dump);
    ASSERT_NE(nullptr, empty);
    auto *r = reinterpret_cast<hn_resp_aux_diagnostic_state_dump *>(empty);
    EXPECT_EQ(msg_response, r->base.message.type);
    EXPECT_EQ(resp_aux_diagnostic_state_dump, r->base.type);
    EXPECT_EQ(0, r->connector_count);
    EXPECT_EQ(nullptr, r->connectors);
    EXPECT_EQ(nullptr, r->current_render_device);
    EXPECT_EQ(nullptr, r->effective_capture_device);
    EXPECT_TRUE(hn_resp_aux_diagnostic_state_dump_free(r));

    hn_resp_aux_diagnostic_state_dump *full = BuildLikeGolden();
    EXPECT_GT(Outstanding(), 20);
    EXPECT_TRUE(hn_resp_aux_diagnostic_state_dump_free(full));
    EXPECT_EQ(0, Outstanding());
}

TEST_F(StateDump, TreeIsWrittenAsTheGoldenTextAndReadBackByteForByte) {
    hn_resp_aux_diagnostic_state_dump *r = BuildLikeGolden();
    const std::string written = Write(r);
    hn_resp_aux_diagnostic_state_dump_free(r);
    EXPECT_EQ(Golden("aux_diagnostic_state_dump_response.xml"), written);
    EXPECT_TRUE(apmtest::WellFormed(written));

    std::string error;
    hn_resp_aux_diagnostic_state_dump *back = Read(written, &error);
    ASSERT_NE(nullptr, back) << error;
    EXPECT_EQ(written, Write(back));

    // Read back: the normalised values, and texts NULL before are "" now.
    ASSERT_EQ(1, back->connector_count);
    hn_state_account *a1 = back->connectors[0]->accounts[0];
    hn_state_sessiongroup *g = a1->sessiongroups[0];
    EXPECT_EQ(1, g->current_playback_mode);
    EXPECT_EQ(0, g->sessions[0]->is_text_muted_for_me);
    EXPECT_DOUBLE_EQ(0.333333, g->sessions[0]->participants[1]->energy);
    EXPECT_EQ(1, g->sessions[0]->participants[1]->type);
    EXPECT_EQ(buddy_presence_online_slc, a1->buddies[0]->buddy_contacts[1]->presence);
    EXPECT_STREQ("", a1->buddies[0]->buddy_contacts[1]->id);
    EXPECT_STREQ("Bob", a1->buddies[0]->display_name);
    hn_state_account *a2 = back->connectors[0]->accounts[1];
    EXPECT_EQ(0, a2->buddy_count);
    EXPECT_EQ(nullptr, a2->buddies);
    EXPECT_EQ(0, a2->sessiongroup_count);
    EXPECT_EQ(nullptr, a2->sessiongroups);
    EXPECT_STREQ("", a2->account_display_name);
    EXPECT_EQ(device_type_default_communication_device, back->current_capture_device->type);
    EXPECT_EQ(nullptr, back->effective_capture_device);  // left out, reads as none
    EXPECT_EQ(nullptr, back->base.request);
    hn_resp_aux_diagnostic_state_dump_free(back);
}

TEST_F(StateDump, EmptyDumpWritesAnEmptyConnectorsElement) {
    hn_resp_base *r = hn_create_resp(resp_aux_diagnostic_state_dump);
    const std::string written = Write(r);
    destroy_resp(r);
    EXPECT_NE(std::string::npos, written.find("<StatusString /><Connectors /></Results><InputXml />")) << written;
    hn_resp_aux_diagnostic_state_dump *back = Read(written);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, back->connector_count);
    EXPECT_EQ(nullptr, back->connectors);
    EXPECT_EQ(nullptr, back->current_render_device);
    hn_resp_aux_diagnostic_state_dump_free(back);
}

TEST_F(StateDump, ParticipantOutsideTheRolesIsWrittenWithoutTypeAndDoesNotReadBack) {
    hn_resp_aux_diagnostic_state_dump *r = BuildLikeGolden();
    r->connectors[0]->accounts[0]->sessiongroups[0]->sessions[0]->participants[0]->type = 5;
    HalynTest::LogCapture checks;
    const std::string written = Write(r);
    hn_resp_aux_diagnostic_state_dump_free(r);
    EXPECT_TRUE(checks.SawAssert("invalid participant type 5"));
    EXPECT_NE(std::string::npos, written.find("<IsSpeaking>true</IsSpeaking><Volume>50</Volume>")) << written;
    std::string error;
    EXPECT_EQ(nullptr, Read(written, &error));
    EXPECT_EQ("Error 3003", error);
}

TEST_F(StateDump, WriterWordsOfPresenceAndShortDeviceItems) {
    hn_resp_aux_diagnostic_state_dump *r = BuildLikeGolden();
    hn_state_buddy_contact **contacts = r->connectors[0]->accounts[0]->buddies[0]->buddy_contacts;
    contacts[0]->presence = buddy_presence_empty;
    contacts[1]->presence = static_cast<hn_buddy_presence_state>(42);
    std::string written;
    {
        apmtest::EnvGuard clevel("HALYN_CLEVEL", "1");
        written = Write(r);
        hn_resp_aux_diagnostic_state_dump_free(r);
        EXPECT_NE(std::string::npos, written.find("<Contact><Presence /><DisplayName>Bobby</DisplayName>")) << written;
        EXPECT_NE(std::string::npos, written.find("<Contact><Presence>Unknown</Presence>")) << written;
        EXPECT_NE(std::string::npos, written.find("<CurrentRenderDevice><Device>spk1</Device></CurrentRenderDevice>"))
            << written;

        // The short item reads back as its id alone.
        const std::string xml = Golden("aux_diagnostic_state_dump_response.xml");
        hn_resp_aux_diagnostic_state_dump *back = Read(xml);
        ASSERT_NE(nullptr, back);
        EXPECT_STREQ("mic1", back->current_capture_device->device);
        EXPECT_EQ(nullptr, back->current_capture_device->display_name);
        EXPECT_EQ(device_type_specific_device, back->current_capture_device->type);
        hn_resp_aux_diagnostic_state_dump_free(back);

        std::string error;
        EXPECT_EQ(nullptr, Read(written, &error));  // without its word, presence 8 does not read back
        EXPECT_EQ("Error 3003", error);
    }
    std::string error;
    EXPECT_EQ(nullptr, Read(written, &error));  // the full form needs Type and DisplayName
    EXPECT_EQ("Error 3069", error);
}

// One change to the golden text, and what reading it gives.
struct ReadCase {
    const char *what;
    const char *from;  // replaced once; NULL: nothing
    const char *to;
    const char *error;  // "" when the read succeeds
    void (*check)(const hn_resp_aux_diagnostic_state_dump &);
};

const hn_state_account &Account1(const hn_resp_aux_diagnostic_state_dump &r) { return *r.connectors[0]->accounts[0]; }
const hn_state_participant &Owner(const hn_resp_aux_diagnostic_state_dump &r) {
    return *Account1(r).sessiongroups[0]->sessions[0]->participants[0];
}

const ReadCase kReadCases[] = {
    {"role ignores letter case", "<Type>Owner</Type>", "<Type>oWnEr</Type>", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) { EXPECT_EQ(2, Owner(r).type); }},
    {"missing role", "<Type>Owner</Type>", "", "Error 3003", nullptr},
    {"unknown role", "<Type>Owner</Type>", "<Type>Admin</Type>", "Error 3003", nullptr},
    {"presence compares letter case", "<Presence>Online</Presence>", "<Presence>online</Presence>", "Error 3003",
     nullptr},
    {"Closed is unknown presence", "<Presence>Online</Presence>", "<Presence>Closed</Presence>", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) {
         EXPECT_EQ(buddy_presence_unknown, Account1(r).buddies[0]->buddy_contacts[0]->presence);
     }},
    {"empty presence", "<Presence>Online</Presence>", "<Presence />", "Error 3003", nullptr},
    {"missing presence", "<Presence>Online</Presence>", "", "Error 3069", nullptr},
    {"buddy without a name takes its contact's", "<DisplayName>Bob</DisplayName>", "", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) { EXPECT_STREQ("Bobby", Account1(r).buddies[0]->display_name); }},
    {"missing playback mode", "<CurrentPlaybackMode>SkipSilence</CurrentPlaybackMode>", "", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) {
         EXPECT_EQ(0, Account1(r).sessiongroups[0]->current_playback_mode);
     }},
    {"playback mode ignores letter case", "<CurrentPlaybackMode>SkipSilence</CurrentPlaybackMode>",
     "<CurrentPlaybackMode>skipsilence</CurrentPlaybackMode>", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) {
         EXPECT_EQ(1, Account1(r).sessiongroups[0]->current_playback_mode);
     }},
    {"strict boolean", "<InDelayedPlayback>true</InDelayedPlayback>", "<InDelayedPlayback>yes</InDelayedPlayback>",
     "Error 3003", nullptr},
    {"missing required text", "<AccountHandle>acct1</AccountHandle>", "", "Error 3069", nullptr},
    {"missing optional number", "<State>1</State>", "", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) { EXPECT_EQ(0, Account1(r).state); }},
    {"missing device reads as none",
     "<CurrentRenderDevice><Device>spk1</Device><DisplayName>Speakers</DisplayName><Type>SpecificDevice</Type>"
     "</CurrentRenderDevice>",
     "", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) {
         EXPECT_EQ(nullptr, r.current_render_device);
         ASSERT_NE(nullptr, r.effective_render_device);
         EXPECT_STREQ("spk1", r.effective_render_device->device);
     }},
    {"unknown device type", "<Type>SpecificDevice</Type>", "<Type>Speaker</Type>", "Error 3003", nullptr},
    {"failed response carries no results", "<ReturnCode>0</ReturnCode>", "<ReturnCode>1</ReturnCode>", "",
     [](const hn_resp_aux_diagnostic_state_dump &r) {
         EXPECT_EQ(1, r.base.return_code);
         EXPECT_EQ(0, r.connector_count);
         EXPECT_EQ(nullptr, r.connectors);
         EXPECT_EQ(nullptr, r.current_render_device);
     }},
};

TEST_F(StateDump, ReaderWordsDefaultsAndFailures) {
    const std::string golden = Golden("aux_diagnostic_state_dump_response.xml");
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(c.what);
        std::string xml = golden;
        const size_t at = xml.find(c.from);
        ASSERT_NE(std::string::npos, at);
        xml.replace(at, std::strlen(c.from), c.to);
        std::string error;
        hn_resp_aux_diagnostic_state_dump *r = Read(xml, &error);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(*c.error == 0, r != nullptr);
        if (r && c.check) c.check(*r);
        if (r) hn_resp_aux_diagnostic_state_dump_free(r);
        EXPECT_EQ(0, Outstanding());  // a failed read releases what it began
    }
}

TEST_F(StateDump, RequestSideNeverExists) {
    hn_req_aux_diagnostic_state_dump *req = reinterpret_cast<hn_req_aux_diagnostic_state_dump *>(this);
    hn_req_aux_diagnostic_state_dump_create(&req);
    EXPECT_EQ(nullptr, req);
    EXPECT_FALSE(
        ApiMessageClassFactory::GetInstance()->ClassRegistered(ApiMessageTypeId(req_aux_diagnostic_state_dump)));
    void *record = nullptr;
    char *error = nullptr;
    EXPECT_EQ(req_none,
              hn_xml_to_request("<Request requestId=\"r\" action=\"Aux.DiagnosticStateDump.1\"><Level>Sessions"
                                "</Level></Request>",
                                &record, &error));
    EXPECT_EQ("Error 3003", Take(error));
    EXPECT_EQ(nullptr, record);
}

}  // namespace
