// Connector audio, session group, session and login records: filled
// records against their goldens, each family's reading rules, and values
// outside their tables.
// ctest-labels: asan
#include <cstring>
#include <functional>

#include "apm_test_support.h"
#include "support/LogCapture.h"

namespace {

using apmtest::Req;
using apmtest::RequestRead;
using apmtest::ResponseRead;

char *Dup(const char *text) { return hn_strdup_internal(text); }

class SessionRecords : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }
};

// The request part of a golden (a response's InputXml holds the same text).
std::string GoldenRequest(const char *name) { return apmtest::Golden(std::string(name) + "_request.xml"); }

TEST_F(SessionRecords, FilledRequestsWriteTheirGoldens) {
    struct Case {
        const char *golden;
        std::function<hn_req_base *()> fill;
    } cases[] = {
        {"connector_mute_local_mic",
         [] {
             hn_req_connector_mute_local_mic *r = nullptr;
             hn_req_connector_mute_local_mic_create(&r);
             r->connector_handle = Dup("conn-61");
             r->value = 2;  // any value above 0 mutes
             return &r->base;
         }},
        {"connector_set_local_mic_volume",
         [] {
             hn_req_connector_set_local_mic_volume *r = nullptr;
             hn_req_connector_set_local_mic_volume_create(&r);
             r->connector_handle = Dup("conn-63");
             r->value = 75;
             return &r->base;
         }},
        {"sessiongroup_create",
         [] {
             hn_req_sessiongroup_create *r = nullptr;
             hn_req_sessiongroup_create_create(&r);
             r->account_handle = Dup("acct-6");
             r->type = 1;
             r->loop_mode_duration_seconds = 30;
             r->capture_device_specifier = Dup("mic-a");
             r->render_device_specifier = Dup("spk-b");
             r->alias_username = Dup("alias-6");
             r->sessiongroup_handle = Dup("sgh-6");
             return &r->base;
         }},
        {"sessiongroup_add_session",
         [] {
             hn_req_sessiongroup_add_session *r = nullptr;
             hn_req_sessiongroup_add_session_create(&r);
             r->sessiongroup_handle = Dup("sgh-8");
             r->uri = Dup("sip:chan8@conf.example.test");
             r->name = Dup("Room & 8");
             r->password = Dup("pw-8");
             r->connect_audio = -1;  // non-zero: "true"
             r->password_hash_algorithm = password_hash_algorithm_sha1_username;
             r->session_font_id = 4;
             r->connect_text = 1;
             r->jitter_compensation = 50;  // not carried
             r->session_handle = Dup("sh-8");
             r->access_token = Dup("tok-8");
             return &r->base;
         }},
        {"sessiongroup_remove_session",
         [] {
             hn_req_sessiongroup_remove_session *r = nullptr;
             hn_req_sessiongroup_remove_session_create(&r);
             r->session_handle = Dup("sh-9");
             r->sessiongroup_handle = Dup("sgh-9");
             return &r->base;
         }},
        {"session_create",
         [] {
             hn_req_session_create *r = nullptr;
             hn_req_session_create_create(&r);
             r->account_handle = Dup("acct-16");
             r->name = Dup("Lobby");
             r->uri = Dup("sip:chan16@conf.example.test");
             r->password = Dup("pw-16");
             r->connect_audio = -1;  // "false": only values above 0 are true here
             r->join_audio = 0;
             r->join_text = 1;
             r->password_hash_algorithm = password_hash_algorithm_sha1_username;
             r->connect_text = 0;
             r->session_font_id = 2;
             r->alias_username = Dup("alias-16");
             r->sessiongroup_handle = Dup("sgh-16");
             r->session_handle = Dup("sh-16");
             r->access_token = Dup("tok-16");
             return &r->base;
         }},
        {"session_media_connect",
         [] {
             hn_req_session_media_connect *r = nullptr;
             hn_req_session_media_connect_create(&r);
             r->sessiongroup_handle = Dup("sgh-18");
             r->session_handle = Dup("sh-18");
             r->session_font_id = 6;
             r->media = media_type_audiovideo;
             r->capture_device_specifier = Dup("mic-18");
             r->render_device_specifier = Dup("spk-18");
             r->loop_mode_duration_seconds = 15;
             return &r->base;
         }},
        {"session_media_disconnect",
         [] {
             hn_req_session_media_disconnect *r = nullptr;
             hn_req_session_media_disconnect_create(&r);
             r->sessiongroup_handle = Dup("sgh-19");
             r->session_handle = Dup("sh-19");
             r->media = media_type_audio;
             r->termination_status = termination_status_busy;
             return &r->base;
         }},
        {"account_login",
         [] {
             hn_req_account_login *r = nullptr;
             hn_req_account_login_create(&r);
             r->connector_handle = Dup("conn-3");
             r->account_name = Dup("alice");
             r->account_password = Dup("pw-3");
             r->audio_session_answer_mode = mode_busy_answer;
             r->enable_text = text_mode_disabled;
             r->participant_property_frequency = 50;
             r->enable_buddies_and_presence = 1;
             r->buddy_management_mode = mode_application;
             r->enable_client_ringback = 1;
             r->acct_mgmt_server = Dup("https://acct.example.test/");
             r->app_token = Dup("app-3");
             r->application_override = Dup("override-3");
             r->source_ip = Dup("10.1.2.3");  // not carried
             r->enable_presence_persistence = 0;
             r->account_handle = Dup("ah-3");
             return &r->base;
         }},
        {"account_anonymous_login",
         [] {
             hn_req_account_anonymous_login *r = nullptr;
             hn_req_account_anonymous_login_create(&r);
             r->connector_handle = Dup("conn-131");
             r->display_name = Dup("Guest 131");
             r->participant_property_frequency = 5;
             r->enable_buddies_and_presence = 1;
             r->buddy_management_mode = mode_block;
             r->acct_mgmt_server = Dup("https://acct131.example.test/");
             r->app_token = Dup("app-131");
             r->application_override = Dup("override-131");
             r->enable_presence_persistence = 0;
             r->account_handle = Dup("ah-131");
             r->acct_name = Dup(".guest131.");
             hn_free_internal(r->access_token);
             r->access_token = Dup("tok-131");
             return &r->base;
         }},
        {"account_set_login_properties",
         [] {
             hn_req_account_set_login_properties *r = nullptr;
             hn_req_account_set_login_properties_create(&r);
             r->account_handle = Dup("ah-5");
             r->audio_session_answer_mode = mode_busy_answer;
             r->participant_property_frequency = 10;
             return &r->base;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        hn_req_base *r = c.fill();
        ASSERT_NE(nullptr, r);
        std::string golden = GoldenRequest(c.golden);
        hn_cookie_create(golden.substr(20, golden.find('"', 20) - 20).c_str(), &r->cookie);
        EXPECT_EQ(golden, apmtest::RequestText(r));
        destroy_req(r);
    }
}

TEST_F(SessionRecords, FilledResponsesWriteTheirGoldens) {
    RequestRead request(GoldenRequest("account_authtoken_login"));
    ASSERT_NE(nullptr, request.record);
    hn_resp_account_authtoken_login *r = nullptr;
    r = reinterpret_cast<hn_resp_account_authtoken_login *>(hn_create_resp(resp_account_authtoken_login));
    ASSERT_NE(nullptr, r);
    r->base.status_string = Dup("OK");
    r->account_handle = Dup("ah-132");
    r->account_id = 1132;
    r->user_name = Dup("bob");
    r->display_name = Dup("Bob B");
    r->uri = Dup("sip:bob@example.test");
    r->number_of_aliases = 1;
    r->buddy_list_uri = Dup("sip:bob-list@example.test");
    r->encoded_uri_with_tag = Dup("sip:bob@example.test;tag=132");
    r->base.request = static_cast<hn_req_base *>(request.record);
    request.record = nullptr;  // the response owns it now
    EXPECT_EQ(apmtest::Golden("account_authtoken_login_response.xml"), apmtest::ResponseText(r));

    hn_resp_connector_get_local_audio_info *info =
        reinterpret_cast<hn_resp_connector_get_local_audio_info *>(hn_create_resp(resp_connector_get_local_audio_info));
    RequestRead infoRequest(GoldenRequest("connector_get_local_audio_info"));
    info->base.status_string = Dup("OK");
    info->speaker_volume = 81;
    info->is_speaker_muted = 1;
    info->mic_volume = 33;
    info->base.request = static_cast<hn_req_base *>(infoRequest.record);
    infoRequest.record = nullptr;
    EXPECT_EQ(apmtest::Golden("connector_get_local_audio_info_response.xml"), apmtest::ResponseText(info));
    EXPECT_TRUE(hn_resp_connector_get_local_audio_info_free(info));
    EXPECT_TRUE(hn_resp_account_authtoken_login_free(r));
}

TEST_F(SessionRecords, CreationDefaults) {
    apmtest::EnvGuard token("HALYN_USE_ACCESS_TOKENS", "tok-default");
    hn_req_session_create *s = nullptr;
    hn_req_session_create_create(&s);
    EXPECT_EQ(1, s->connect_audio);
    EXPECT_EQ(1, s->join_audio);
    EXPECT_EQ(0, s->join_text);
    EXPECT_EQ(1, s->connect_text);
    EXPECT_STREQ("tok-default", s->access_token);
    destroy_req(&s->base);
    hn_req_session_media_connect *m = nullptr;
    hn_req_session_media_connect_create(&m);
    EXPECT_EQ(-1, m->loop_mode_duration_seconds);
    destroy_req(&m->base);
    hn_req_account_login *l = nullptr;
    hn_req_account_login_create(&l);
    EXPECT_EQ(mode_verify_answer, l->audio_session_answer_mode);
    EXPECT_EQ(text_mode_enabled, l->enable_text);
    EXPECT_EQ(100, l->participant_property_frequency);
    EXPECT_EQ(1, l->autopost_crash_dumps);
    EXPECT_EQ(1, l->enable_presence_persistence);
    // Written unchanged: every default as its word, an empty AccountURI.
    std::string text = apmtest::RequestText(l);
    for (const char *piece :
         {"<EnableText>TextModeEnabled</EnableText><AudioSessionAnswerMode>VerifyAnswer</AudioSessionAnswerMode>"
          "<AccountURI /><ParticipantPropertyFrequency>100</ParticipantPropertyFrequency><EnableBuddiesAndPresence>"
          "false</EnableBuddiesAndPresence><BuddyManagementMode>AutoAccept</BuddyManagementMode><EnableClientRingback>"
          "false</EnableClientRingback><AutopostCrashDumps>true</AutopostCrashDumps><AccountManagementServer "
          "/><AppToken"
          " /><ApplicationOverride /><EnablePresencePersistence>true</EnablePresencePersistence><AccountHandle />"})
        EXPECT_NE(std::string::npos, text.find(piece)) << text;
    RequestRead back(text);
    auto *b = back.As<hn_req_account_login>();
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("", b->acct_mgmt_server);
    EXPECT_STREQ("", b->app_token);
    EXPECT_EQ(nullptr, b->account_handle);
    destroy_req(&l->base);
    hn_req_account_anonymous_login *a = nullptr;
    hn_req_account_anonymous_login_create(&a);
    EXPECT_STREQ("tok-default", a->access_token);
    destroy_req(&a->base);
}

// Text in, a field out (or the read's error), for the rules that depart
// from the common ones.
TEST_F(SessionRecords, ReadingRules) {
    apmtest::EnvGuard token("HALYN_USE_ACCESS_TOKENS", "tok-default");
    const std::string mute = "<ConnectorHandle>c</ConnectorHandle>";
    const std::string add = "<SessionGroupHandle>g</SessionGroupHandle><URI>u</URI><Name>n</Name>";
    const std::string create = "<AccountHandle>a</AccountHandle><URI>u</URI><Name>n</Name>";
    const std::string login =
        "<ConnectorHandle>c</ConnectorHandle><AccountName>n</AccountName>"
        "<AccountPassword>p</AccountPassword>";
    const std::string sgs = "<SessionGroupHandle>g</SessionGroupHandle><SessionHandle>s</SessionHandle>";
    struct Case {
        const char *name;
        std::string text;
        const char *error;
        std::function<void(const RequestRead &)> check;
    } cases[] = {
        {"mute 1", Req("Connector.MuteLocalMic.1", mute + "<Value>1</Value>"), "",
         [](const RequestRead &r) { EXPECT_EQ(1, r.As<hn_req_connector_mute_local_mic>()->value); }},
        {"mute on", Req("Connector.MuteLocalSpeaker.1", mute + "<Value>on</Value>"), "Error 3003", nullptr},
        {"volume 75.9", Req("Connector.SetLocalSpeakerVolume.1", mute + "<Value>75.9</Value>"), "",
         [](const RequestRead &r) { EXPECT_EQ(75, r.As<hn_req_connector_set_local_speaker_volume>()->value); }},
        {"group type playback, lower case",
         Req("SessionGroup.Create.1",
             "<AccountHandle>a</AccountHandle><Type>"
             "playback</Type>"),
         "",
         [](const RequestRead &r) {
             auto *g = r.As<hn_req_sessiongroup_create>();
             EXPECT_EQ(1, g->type);
             EXPECT_EQ(nullptr, g->capture_device_specifier);
             EXPECT_EQ(nullptr, g->sessiongroup_handle);
         }},
        {"group type Live", Req("SessionGroup.Create.1", "<AccountHandle>a</AccountHandle><Type>Live</Type>"), "",
         [](const RequestRead &r) { EXPECT_EQ(0, r.As<hn_req_sessiongroup_create>()->type); }},
        {"ConnectAudio 1 is not true; ConnectText 1 is",
         Req("SessionGroup.AddSession.1", add + "<ConnectAudio>1</ConnectAudio><ConnectText>1</ConnectText>"
                                                "<Password /><PasswordHashAlgorithm>cleartext</PasswordHashAlgorithm>"),
         "",
         [](const RequestRead &r) {
             auto *s = r.As<hn_req_sessiongroup_add_session>();
             EXPECT_EQ(0, s->connect_audio);
             EXPECT_EQ(1, s->connect_text);
             EXPECT_EQ(nullptr, s->access_token);  // the default is released
         }},
        {"add session without Password",
         Req("SessionGroup.AddSession.1", add + "<ConnectAudio>true</ConnectAudio><PasswordHashAlgorithm>ClearText"
                                                "</PasswordHashAlgorithm>"),
         "Error 3069", nullptr},
        {"add session hash Unknown",
         Req("SessionGroup.AddSession.1", add + "<ConnectAudio>TRUE</ConnectAudio>"
                                                "<Password /><PasswordHashAlgorithm>"
                                                "Unknown</PasswordHashAlgorithm>"),
         "Error 3003", nullptr},
        {"session create truth words",
         Req("Session.Create.1", create + "<ConnectAudio>1</ConnectAudio>"
                                          "<ConnectText>TrUe</ConnectText>"),
         "",
         [](const RequestRead &r) {
             auto *s = r.As<hn_req_session_create>();
             EXPECT_EQ(0, s->connect_audio);
             EXPECT_EQ(1, s->connect_text);
             EXPECT_EQ(1, s->join_audio);
             EXPECT_EQ(0, s->join_text);
             EXPECT_STREQ("", s->password);
             EXPECT_EQ(nullptr, s->access_token);
         }},
        {"media lower case keeps 0", Req("Session.MediaConnect.1", sgs + "<Media>audio</Media>"), "",
         [](const RequestRead &r) {
             EXPECT_EQ(0, r.As<hn_req_session_media_connect>()->media);
             EXPECT_EQ(0, r.As<hn_req_session_media_connect>()->loop_mode_duration_seconds);
         }},
        {"media disconnect needs Media", Req("Session.MediaDisconnect.1", sgs), "Error 3069", nullptr},
        {"termination decline",
         Req("Session.MediaDisconnect.1", sgs + "<Media>Text</Media><TerminationStatus>"
                                                "TerminationStatusDecline</TerminationStatus>"),
         "", [](const RequestRead &r) { EXPECT_EQ(2, r.As<hn_req_session_media_disconnect>()->termination_status); }},
        {"exact true for presence, any boolean for crash dumps",
         Req("Account.Login.1", login + "<EnableBuddiesAndPresence>True</EnableBuddiesAndPresence>"
                                        "<EnableClientRingback>1</EnableClientRingback><AutopostCrashDumps>1"
                                        "</AutopostCrashDumps><EnablePresencePersistence>maybe"
                                        "</EnablePresencePersistence>"),
         "",
         [](const RequestRead &r) {
             auto *l = r.As<hn_req_account_login>();
             EXPECT_EQ(0, l->enable_buddies_and_presence);
             EXPECT_EQ(0, l->enable_client_ringback);
             EXPECT_EQ(1, l->autopost_crash_dumps);
             EXPECT_EQ(1, l->enable_presence_persistence);
         }},
        {"login without the crash-dump element", Req("Account.Login.1", login), "",
         [](const RequestRead &r) {
             auto *l = r.As<hn_req_account_login>();
             EXPECT_EQ(0, l->autopost_crash_dumps);  // created 1
             EXPECT_EQ(100, l->participant_property_frequency);
             EXPECT_EQ(text_mode_enabled, l->enable_text);
         }},
        {"answer words ignore case; others keep 2",
         Req("Account.Login.1", login + "<AudioSessionAnswerMode>busyanswer"
                                        "</AudioSessionAnswerMode>"),
         "",
         [](const RequestRead &r) {
             EXPECT_EQ(mode_busy_answer, r.As<hn_req_account_login>()->audio_session_answer_mode);
         }},
        {"answer outside its table",
         Req("Account.SetLoginProperties.1",
             "<AccountHandle>a</AccountHandle>"
             "<AudioSessionAnswerMode>Ring"
             "</AudioSessionAnswerMode>"),
         "",
         [](const RequestRead &r) {
             EXPECT_EQ(mode_verify_answer, r.As<hn_req_account_set_login_properties>()->audio_session_answer_mode);
         }},
        {"an empty AccountHandle is NULL", Req("Account.Login.1", login + "<AccountHandle />"), "",
         [](const RequestRead &r) { EXPECT_EQ(nullptr, r.As<hn_req_account_login>()->account_handle); }},
        {"anonymous login needs DisplayName", Req("Account.AnonymousLogin.1", "<ConnectorHandle>c</ConnectorHandle>"),
         "Error 3069", nullptr},
        {"anonymous login without AccessToken",
         Req("Account.AnonymousLogin.1",
             "<ConnectorHandle>c</ConnectorHandle>"
             "<DisplayName>d</DisplayName>"),
         "", [](const RequestRead &r) { EXPECT_STREQ("", r.As<hn_req_account_anonymous_login>()->access_token); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestRead r(c.text);
        EXPECT_EQ(c.error, r.error);
        EXPECT_EQ(*c.error == 0, r.record != nullptr);
        if (r.record && c.check) c.check(r);
    }
}

TEST_F(SessionRecords, ResponseRules) {
    const std::string request = GoldenRequest("session_create");
    auto response = [&](const char *code, const std::string &results) {
        return std::string("<Response requestId=\"s-16\" action=\"Session.Create.1\"><ReturnCode>") + code +
               "</ReturnCode>" + results + "<InputXml>" + request + "</InputXml></Response>";
    };
    const std::string status = "<StatusCode>1001</StatusCode><StatusString>no</StatusString>";
    {
        ResponseRead failed(response("1", "<Results>" + status + "</Results>"));
        ASSERT_NE(nullptr, failed.record);
        EXPECT_EQ(nullptr, failed.As<hn_resp_session_create>()->session_handle);
    }
    EXPECT_EQ("Error 3069", ResponseRead(response("1", "")).error);  // the envelope needs its Results
    EXPECT_EQ("Error 3069",
              ResponseRead(response("0", "<Results>" + status + "<SessionGroupHandle>g</SessionGroupHandle></Results>"))
                  .error);
    // Audio info flags: "true" in any letter case only.
    std::string info = apmtest::Golden("connector_get_local_audio_info_response.xml");
    info.replace(info.find("<IsSpeakerMuted>true"), 20, "<IsSpeakerMuted>TRUE");
    info.replace(info.find("<IsMicMuted>false"), 17, "<IsMicMuted>1");
    ResponseRead flags(info);
    ASSERT_NE(nullptr, flags.record);
    EXPECT_EQ(1, flags.As<hn_resp_connector_get_local_audio_info>()->is_speaker_muted);
    EXPECT_EQ(0, flags.As<hn_resp_connector_get_local_audio_info>()->is_mic_muted);
    // A login response with only its handle: empty texts and zeros.
    std::string login = apmtest::Golden("account_login_response.xml");
    size_t from = login.find("<DisplayName>"), to = login.find("</Results>");
    ResponseRead bare(login.substr(0, from) + login.substr(to));
    ASSERT_NE(nullptr, bare.record);
    auto *l = bare.As<hn_resp_account_login>();
    EXPECT_STREQ("ah-3", l->account_handle);
    EXPECT_STREQ("", l->display_name);
    EXPECT_STREQ("", l->buddy_list_uri);
    EXPECT_EQ(0, l->account_id);
}

TEST_F(SessionRecords, ValuesOutsideTheirTables) {
    struct Case {
        const char *name;
        std::function<hn_req_base *()> make;
        const char *written;
        const char *absent;
        const char *error;
    } cases[] = {
        {"group type 2",
         [] {
             hn_req_sessiongroup_create *r = nullptr;
             hn_req_sessiongroup_create_create(&r);
             r->type = 2;
             return &r->base;
         },
         "<Type>Normal</Type>", nullptr, ""},
        {"hash 2",
         [] {
             hn_req_sessiongroup_add_session *r = nullptr;
             hn_req_sessiongroup_add_session_create(&r);
             r->password_hash_algorithm = static_cast<hn_password_hash_algorithm_t>(2);
             return &r->base;
         },
         "<PasswordHashAlgorithm>Unknown</PasswordHashAlgorithm>", nullptr, "Error 3003"},
        {"media 9",
         [] {
             hn_req_session_media_connect *r = nullptr;
             hn_req_session_media_connect_create(&r);
             r->media = static_cast<hn_media_type>(9);
             return &r->base;
         },
         "<VoiceFontID>0</VoiceFontID><LoopModeDurationSeconds>", "<Media>", ""},
        {"termination 3",
         [] {
             hn_req_session_media_disconnect *r = nullptr;
             hn_req_session_media_disconnect_create(&r);
             r->termination_status = static_cast<hn_termination_status>(3);
             return &r->base;
         },
         "<Media>None</Media>", "TerminationStatus", ""},
        {"management 7, text mode 5",
         [] {
             hn_req_account_login *r = nullptr;
             hn_req_account_login_create(&r);
             r->buddy_management_mode = static_cast<hn_buddy_management_mode>(7);
             r->enable_text = static_cast<hn_text_mode>(5);
             return &r->base;
         },
         "<EnableText>TextModeDisabled</EnableText>", "BuddyManagementMode", ""},
        {"logout reserved text",
         [] {
             hn_req_account_logout *r = nullptr;
             hn_req_account_logout_create(&r);
             r->reserved_text = Dup("kept here only");
             return &r->base;
         },
         "<AccountHandle />", "kept here", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hn_req_base *r = c.make();
        std::string xml = apmtest::RequestText(r);
        EXPECT_NE(std::string::npos, xml.find(c.written)) << xml;
        if (c.absent) {
            EXPECT_EQ(std::string::npos, xml.find(c.absent)) << xml;
        }
        RequestRead back(xml);
        EXPECT_EQ(c.error, back.error);
        destroy_req(r);
    }
}

// Passwords and tokens set to a marker: no create, write, read or failure
// path puts the marker into the log.
TEST_F(SessionRecords, SecretsNeverReachTheLog) {
    const char *marker = "S3cr3t-M4rker";
    HalynTest::LogCapture log;
    apmtest::EnvGuard token("HALYN_USE_ACCESS_TOKENS", marker);
    struct Case {
        const char *golden;
        std::function<hn_req_base *()> make;
    } cases[] = {
        {"sessiongroup_add_session",
         [&] {
             hn_req_sessiongroup_add_session *r = nullptr;
             hn_req_sessiongroup_add_session_create(&r);
             r->password = Dup(marker);
             return &r->base;
         }},
        {"session_create",
         [&] {
             hn_req_session_create *r = nullptr;
             hn_req_session_create_create(&r);
             r->password = Dup(marker);
             return &r->base;
         }},
        {"account_login",
         [&] {
             hn_req_account_login *r = nullptr;
             hn_req_account_login_create(&r);
             r->account_password = Dup(marker);
             r->app_token = Dup(marker);
             return &r->base;
         }},
        {"account_authtoken_login",
         [&] {
             hn_req_account_authtoken_login *r = nullptr;
             hn_req_account_authtoken_login_create(&r);
             r->auth_token = Dup(marker);
             r->app_token = Dup(marker);
             return &r->base;
         }},
        {"account_anonymous_login",
         [&] {
             hn_req_account_anonymous_login *r = nullptr;
             hn_req_account_anonymous_login_create(&r);
             r->app_token = Dup(marker);
             return &r->base;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        hn_req_base *r = c.make();
        ASSERT_NE(nullptr, r);
        std::string xml = apmtest::RequestText(r);
        ASSERT_NE(std::string::npos, xml.find(marker));  // the wire form keeps it
        {
            RequestRead back(xml);
            EXPECT_EQ("", back.error);
        }
        // Failures: a foreign action, a missing required element, a cut text.
        std::string foreign = xml;
        foreign.replace(foreign.find("action=\"") + 8, 1, "X");
        {
            RequestRead bad(foreign);
            EXPECT_NE("", bad.error);
        }
        {
            RequestRead cut(xml.substr(0, xml.find(marker) + 4));
            EXPECT_NE("", cut.error);
        }
        size_t first = xml.find('>') + 1;
        {
            RequestRead missing(xml.substr(0, first) + xml.substr(xml.find('>', xml.find("</", first)) + 1));
            EXPECT_NE("", missing.error);
        }
        char *none = nullptr;
        hn_response_to_xml(r, &none);  // a request given as a response
        hn_free(none);
        destroy_req(r);
    }
    EXPECT_EQ(std::string::npos, log.Text().find(marker)) << log.Text();
}

}  // namespace
