// ctest-labels: asan
// Connector create and shutdown records: creation defaults, the XML form
// against golden texts, the reader's defaults and words, and the responses.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "halyn.system/SdkConfig.h"

using apmtest::Golden;
using apmtest::Take;

namespace {

class ConnectorRecords : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }

    // Returns null unless the text reads as a Connector.Create request; otherwise the caller owns
    // the record and releases it with destroy_req. The error text is copied before it is freed,
    // and a null error becomes an empty string, so success and failure can be compared in the same
    // way.
    static hn_req_connector_create *ReadCreate(const std::string &xml, std::string *error = nullptr) {
        void *record = nullptr;
        char *e = nullptr;
        hn_request_type t = hn_xml_to_request(xml.c_str(), &record, &e);
        if (error) *error = e ? e : "";
        hn_free(e);
        if (t != req_connector_create) return nullptr;
        return static_cast<hn_req_connector_create *>(record);
    }

    // Takes void because hn_request_to_xml does: the record's own head tells the library which
    // writer to use, so one helper serves both request types.
    static std::string Write(void *request) {
        char *xml = nullptr;
        hn_request_to_xml(request, &xml);
        return Take(xml);
    }
};

// Replaces a text field. The new value is duplicated with the library's allocator, because the
// record releases its texts when it is destroyed and a literal must never end up there. The old
// value is freed first, so text must not point into it.
void Set(char *&field, const char *text) {
    hn_free(field);
    field = text ? hn_strdup_internal(text) : nullptr;
}

// The golden request's values, set by C field name.
void FillLikeGolden(hn_req_connector_create *r) {
    // These values, the golden file and GoldenFieldsLandInTheirMembers have to change together.
    // Most differ from both the creation and the reader defaults, so a dropped element shows:
    // max_calls is 7, against 4 on creation and 3 when the element is missing.
    Set(r->base.cookie, "req-1");
    Set(r->client_name, "client-a");
    // The ampersand makes the golden text depend on escaping.
    Set(r->acct_mgmt_server, "https://acct.example.test/api?a=1&b=2");
    r->minimum_port = 30000;
    r->maximum_port = 30100;
    r->attempt_stun = attempt_stun_off;
    r->mode = connector_mode_legacy;
    Set(r->log_folder, "/tmp/halyn logs");
    Set(r->log_filename_prefix, "hal-");
    Set(r->log_filename_suffix, ".txt");
    r->log_level = 3;
    // The spelling is part of the XML word the reader accepts, as the word table further down
    // shows, so it cannot be corrected in the enum's text alone.
    r->session_handle_type = session_handle_type_heirarchical_unique;
    Set(r->application, "app-b");
    r->max_calls = 7;
    r->allow_cross_domain_logins = 0;
    r->default_codec = 5;
    Set(r->user_agent_id, "ab1");
    Set(r->media_probe_server, "probe.example.test");
    Set(r->http_proxy_server, "proxy.example.test");
    r->http_proxy_server_port = 3128;
    r->enable_duplicate_participant_uris = 1;
    Set(r->connector_handle, "conn-9");
    // The largest 32-bit unsigned value would come out as -1 if the writer or reader treated the
    // mask as signed.
    r->configured_codecs = 4294967295u;
}

TEST_F(ConnectorRecords, CreateRequestStartsWithItsDefaults) {
    struct Case {
        // Being set is what counts, not the value: both an empty text and "0" select the legacy
        // type, and only an unset variable gives unique.
        const char *legacyEnv;  // NULL: unset
        hn_session_handle_type expected;
    } cases[] = {
        {nullptr, session_handle_type_unique}, {"", session_handle_type_legacy}, {"0", session_handle_type_legacy}};
    unsigned int savedMask = g_hn_sdk_config.codec_mask;
    // Creation copies the global mask into configured_codecs, so a known value is put in place for
    // the loop and the saved one is restored after it.
    g_hn_sdk_config.codec_mask = 39;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legacyEnv ? c.legacyEnv : "(unset)");
        // The guard has to be alive when the record is created. Three different settings in one
        // process also show that the variable is read anew for each record.
        apmtest::EnvGuard env("HALYN_HANDLE_TYPE_LEGACY", c.legacyEnv);
        hn_req_connector_create *r = nullptr;
        hn_req_connector_create_create(&r);
        ASSERT_NE(nullptr, r);
        EXPECT_GT(Outstanding(), 0);  // the record came through the hooks
        EXPECT_EQ(msg_request, r->base.message.type);
        EXPECT_EQ(req_connector_create, r->base.type);
        EXPECT_EQ(c.expected, r->session_handle_type);
        EXPECT_EQ(4, r->max_calls);
        EXPECT_EQ(1, r->allow_cross_domain_logins);
        EXPECT_EQ(1, r->default_codec);
        EXPECT_EQ(39u, r->configured_codecs);
        // Creation and reading have separate defaults. The ports start at 0 here, but a text
        // without them reads as 22860 and 22892; mode and max_calls differ in the same way, normal
        // against legacy and 4 against 3.
        EXPECT_EQ(0, r->minimum_port);
        EXPECT_EQ(0, r->maximum_port);
        EXPECT_EQ(connector_mode_normal, r->mode);
        EXPECT_EQ(attempt_stun_unspecified, r->attempt_stun);
        EXPECT_EQ(nullptr, r->client_name);
        EXPECT_EQ(nullptr, r->connector_handle);
        destroy_req(&r->base);
    }
    g_hn_sdk_config.codec_mask = savedMask;
}

TEST_F(ConnectorRecords, GoldenTextsSurviveReadAndWriteByteForByte) {
    const char *goldens[] = {"connector_create_request.xml", "connector_create_response.xml",
                             "connector_initiate_shutdown_request.xml", "connector_initiate_shutdown_response.xml"};
    for (const char *g : goldens) {
        SCOPED_TRACE(g);
        std::string text = Golden(g);
        // An empty text would prove nothing about the round trip, so it fails here under the name
        // of its golden.
        ASSERT_FALSE(text.empty());
        // TestXml reports success as an empty string, so a failure prints what it has to say in
        // the test output.
        EXPECT_STREQ("", ApiMessageSerializer::GetInstance()->TestXml(text.c_str()).c_str());
    }
}

TEST_F(ConnectorRecords, RecordWritesTheGoldenTextAndParsesWithXmllint) {
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    ASSERT_NE(nullptr, r);
    FillLikeGolden(r);
    std::string xml = Write(r);
    // Comparing with the golden text checks the writer alone; a round trip would miss a mistake
    // that writer and reader share.
    EXPECT_EQ(Golden("connector_create_request.xml"), xml);
    EXPECT_TRUE(apmtest::WellFormed(xml));

    // The response owns the request: written with it inside InputXml.
    hn_resp_connector_create *resp = reinterpret_cast<hn_resp_connector_create *>(hn_get_response_for(&r->base));
    ASSERT_NE(nullptr, resp);
    // From here on the response owns r, and the free at the end releases both.
    resp->base.request = &r->base;
    // The angle brackets must come out escaped, or the text would be taken for an element.
    Set(resp->base.status_string, "<ok>");
    Set(resp->version_id, "4.9.2");
    Set(resp->connector_handle, "conn-9");
    char *out = nullptr;
    hn_response_to_xml(resp, &out);
    std::string response = Take(out);
    EXPECT_EQ(Golden("connector_create_response.xml"), response);
    EXPECT_TRUE(apmtest::WellFormed(response));
    EXPECT_TRUE(hn_resp_connector_create_free(resp));
}

TEST_F(ConnectorRecords, GoldenFieldsLandInTheirMembers) {
    // The reader's counterpart to FillLikeGolden. If writer and reader both swapped two members, a
    // golden would still survive the round trip; naming each member here shows the swap.
    hn_req_connector_create *r = ReadCreate(Golden("connector_create_request.xml"));
    ASSERT_NE(nullptr, r);
    EXPECT_STREQ("req-1", r->base.cookie);
    EXPECT_STREQ("client-a", r->client_name);
    // The escaped ampersand of the golden text is a plain one again in the record.
    EXPECT_STREQ("https://acct.example.test/api?a=1&b=2", r->acct_mgmt_server);
    EXPECT_EQ(30000, r->minimum_port);
    EXPECT_EQ(30100, r->maximum_port);
    EXPECT_EQ(attempt_stun_off, r->attempt_stun);
    EXPECT_EQ(connector_mode_legacy, r->mode);
    EXPECT_STREQ("/tmp/halyn logs", r->log_folder);
    EXPECT_STREQ("hal-", r->log_filename_prefix);
    EXPECT_STREQ(".txt", r->log_filename_suffix);
    EXPECT_EQ(3, r->log_level);
    EXPECT_EQ(session_handle_type_heirarchical_unique, r->session_handle_type);
    EXPECT_STREQ("app-b", r->application);
    EXPECT_EQ(7, r->max_calls);
    EXPECT_EQ(0, r->allow_cross_domain_logins);
    EXPECT_EQ(5, r->default_codec);
    EXPECT_STREQ("ab1", r->user_agent_id);
    EXPECT_STREQ("probe.example.test", r->media_probe_server);
    EXPECT_STREQ("proxy.example.test", r->http_proxy_server);
    EXPECT_EQ(3128, r->http_proxy_server_port);
    EXPECT_EQ(1, r->enable_duplicate_participant_uris);
    EXPECT_STREQ("conn-9", r->connector_handle);
    EXPECT_EQ(4294967295u, r->configured_codecs);
    destroy_req(&r->base);
}

TEST_F(ConnectorRecords, MissingOptionalElementsTakeTheXmlDefaults) {
    unsigned int savedMask = g_hn_sdk_config.codec_mask;
    // Without a codec element the reader falls back to the global mask, so a value other than the
    // usual one is set to recognise it.
    g_hn_sdk_config.codec_mask = 0x55;
    hn_req_connector_create *r = ReadCreate(
        "<Request requestId=\"x\" action=\"Connector.Create.1\"><ClientName /><AccountManagementServer>"
        "http://a</AccountManagementServer><Logging><Folder /><FileNamePrefix /><FileNameSuffix />"
        "<LogLevel>0</LogLevel></Logging></Request>");
    // Restored straight after the read and before the first ASSERT, which could otherwise leave
    // the test with the mask still changed.
    g_hn_sdk_config.codec_mask = savedMask;
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(connector_mode_legacy, r->mode);  // no Mode reads as legacy
    EXPECT_EQ(session_handle_type_legacy, r->session_handle_type);
    EXPECT_EQ(attempt_stun_unspecified, r->attempt_stun);
    EXPECT_EQ(22860, r->minimum_port);
    EXPECT_EQ(22892, r->maximum_port);
    // This 3 is the reader's own default; a record made by the create call starts with 4.
    EXPECT_EQ(3, r->max_calls);
    EXPECT_EQ(1, r->allow_cross_domain_logins);
    EXPECT_EQ(1, r->default_codec);
    EXPECT_EQ(0, r->enable_duplicate_participant_uris);
    EXPECT_EQ(0x55u, r->configured_codecs);
    // ClientName is present but empty while Application is absent, and both read as an empty text.
    // Of the texts checked here, only the connector handle stays null when its element is missing,
    // so code can tell that it was not given.
    EXPECT_STREQ("", r->client_name);
    EXPECT_STREQ("", r->application);
    EXPECT_STREQ("", r->user_agent_id);
    EXPECT_STREQ("", r->media_probe_server);
    EXPECT_STREQ("", r->http_proxy_server);
    EXPECT_EQ(nullptr, r->connector_handle);
    destroy_req(&r->base);
}

TEST_F(ConnectorRecords, NullTextsComeBackEmptyExceptTheConnectorHandle) {
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    ASSERT_NE(nullptr, r);
    r->attempt_stun = static_cast<hn_attempt_stun>(5);  // outside the table: no element
    // A pointer means nothing outside this process. It is set here so that the null expected after
    // the read shows it was left out.
    r->base.vcookie = r;                                // never carried
    std::string xml = Write(r);
    EXPECT_EQ(std::string::npos, xml.find("AttemptStun"));
    EXPECT_NE(std::string::npos, xml.find("requestId=\"\""));
    // The original goes before the text is read, so the second record depends on nothing but the
    // XML.
    destroy_req(&r->base);

    hn_req_connector_create *back = ReadCreate(xml);
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("", back->base.cookie);  // requestId="" reads as the empty cookie
    EXPECT_EQ(nullptr, back->base.vcookie);
    // With no element written, the field keeps its creation value instead of the 5 set above.
    EXPECT_EQ(attempt_stun_unspecified, back->attempt_stun);
    EXPECT_STREQ("", back->client_name);
    EXPECT_STREQ("", back->acct_mgmt_server);
    EXPECT_STREQ("", back->log_folder);
    EXPECT_STREQ("", back->application);
    EXPECT_EQ(nullptr, back->connector_handle);
    // The writer puts Mode and MaxCalls into the text, so the creation values normal and 4 come
    // back and not the reader's legacy and 3.
    EXPECT_EQ(connector_mode_normal, back->mode);
    EXPECT_EQ(4, back->max_calls);
    destroy_req(&back->base);
}

TEST_F(ConnectorRecords, WordsAndFailuresOfTheReader) {
    // Left open on purpose: each case adds its body and the closing tag. The required elements
    // other than Logging are already in it, so a case can leave Logging out.
    const std::string head =
        "<Request requestId=\"w\" action=\"Connector.Create.1\"><ClientName>c</ClientName>"
        "<AccountManagementServer>s</AccountManagementServer>";
    const std::string logging =
        "<Logging><Folder>f</Folder><FileNamePrefix>p</FileNamePrefix>"
        "<FileNameSuffix>x</FileNameSuffix><LogLevel>1</LogLevel></Logging>";
    struct Case {
        const char *what;
        std::string body;
        const char *error;  // "" when the read succeeds
        // Expected enum values as plain numbers, compared only when the read succeeds; the zeros
        // in the error rows are fillers. A missing element and an unknown word can differ: without
        // Mode the result is 1, but the word Fast gives 0, and without SessionHandleType it is 1,
        // but Durable gives 0.
        int attemptStun, mode, handleType;
    } cases[] = {
        {"lower-case heirarchical unique", logging + "<SessionHandleType>heirarchicalunique</SessionHandleType>", "", 0,
         1, 3},
        {"heirarchical numeric", logging + "<SessionHandleType>HEIRARCHICALNUMERIC</SessionHandleType>", "", 0, 1, 2},
        {"unknown handle type word", logging + "<SessionHandleType>Durable</SessionHandleType>", "", 0, 1, 0},
        {"normal mode any case", logging + "<Mode>normal</Mode>", "", 0, 0, 1},
        {"unknown mode word", logging + "<Mode>Fast</Mode>", "", 0, 0, 1},
        {"stun on any case", logging + "<AttemptStun>attemptstunon</AttemptStun>", "", 1, 1, 1},
        {"unknown stun word keeps the creation value", logging + "<AttemptStun>Maybe</AttemptStun>", "", 0, 1, 1},
        {"no Logging element", "", "Error 3069", 0, 0, 0},
        {"Logging without LogLevel",
         "<Logging><Folder>f</Folder><FileNamePrefix>p</FileNamePrefix><FileNameSuffix>x</FileNameSuffix></Logging>",
         "Error 3069", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        hn_req_connector_create *r = ReadCreate(head + c.body + "</Request>", &error);
        // Checked for successes too, where the error has to be empty, so a read that gives both a
        // record and an error text fails.
        EXPECT_EQ(c.error, error);
        if (!*c.error) {
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(c.attemptStun, r->attempt_stun);
            EXPECT_EQ(c.mode, r->mode);
            EXPECT_EQ(c.handleType, r->session_handle_type);
            destroy_req(&r->base);
        } else {
            EXPECT_EQ(nullptr, r);
        }
    }
    // ClientName and AccountManagementServer are required as well.
    std::string error;
    // Only ClientName is left out here. The error is the same as for a missing Logging, so the
    // text does not tell which element was not found.
    EXPECT_EQ(nullptr, ReadCreate("<Request requestId=\"w\" action=\"Connector.Create.1\">" + logging +
                                      "<AccountManagementServer>s</AccountManagementServer></Request>",
                                  &error));
    EXPECT_EQ("Error 3069", error);
}

TEST_F(ConnectorRecords, BooleansReadWithTheirDefaults) {
    // Holds all required elements, so the outcome of each case depends on the one boolean added
    // after it.
    const std::string head =
        "<Request requestId=\"b\" action=\"Connector.Create.1\"><ClientName>c</ClientName>"
        "<AccountManagementServer>s</AccountManagementServer><Logging><Folder>f</Folder>"
        "<FileNamePrefix>p</FileNamePrefix><FileNameSuffix>x</FileNameSuffix>"
        "<LogLevel>1</LogLevel></Logging>";
    struct Case {
        const char *element;  // AllowCrossDomainLogins (default true) or EnableDuplicateParticipantUris (false)
        const char *text;
        // A text changes the value only if it is a recognised opposite of the default. FALSE, f
        // and 0 turn the first element off, while yes and an empty text leave it at 1. For the
        // second, 1 and True turn it on, but T and 2 leave it at 0, so the one-letter form works
        // for false and not for true.
        int value;
    } cases[] = {
        {"AllowCrossDomainLogins", "FALSE", 0},
        {"AllowCrossDomainLogins", "f", 0},
        {"AllowCrossDomainLogins", "0", 0},
        {"AllowCrossDomainLogins", "yes", 1},
        {"AllowCrossDomainLogins", "", 1},
        {"EnableDuplicateParticipantUris", "1", 1},
        {"EnableDuplicateParticipantUris", "True", 1},
        {"EnableDuplicateParticipantUris", "T", 0},
        {"EnableDuplicateParticipantUris", "2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + "=" + c.text);
        std::string element = std::string("<") + c.element + ">" + c.text + "</" + c.element + ">";
        hn_req_connector_create *r = ReadCreate(head + element + "</Request>");
        ASSERT_NE(nullptr, r);
        // Any element name other than AllowCrossDomainLogins falls to the second member, so a row
        // for a third boolean needs its own branch here.
        int read = std::strcmp(c.element, "AllowCrossDomainLogins") == 0 ? r->allow_cross_domain_logins
                                                                         : r->enable_duplicate_participant_uris;
        EXPECT_EQ(c.value, read);
        destroy_req(&r->base);
    }
}

// Record -> XML -> record -> XML for the three kinds the golden reads above
// leave out, with every carried field set.
TEST_F(ConnectorRecords, RecordsSurviveWriteAndReadBack) {
    hn_req_connector_initiate_shutdown *shutdown = nullptr;
    hn_req_connector_initiate_shutdown_create(&shutdown);
    ASSERT_NE(nullptr, shutdown);
    Set(shutdown->base.cookie, "sd-2");
    Set(shutdown->connector_handle, "conn-9");
    std::string shutdownXml = Write(shutdown);
    void *record = nullptr;
    // The error argument may be null when the caller does not want the text. The ASSERT guards the
    // cast below, which is valid only for this type.
    ASSERT_EQ(req_connector_initiate_shutdown, hn_xml_to_request(shutdownXml.c_str(), &record, nullptr));
    auto *shutdownBack = static_cast<hn_req_connector_initiate_shutdown *>(record);
    EXPECT_STREQ("sd-2", shutdownBack->base.cookie);
    EXPECT_STREQ("conn-9", shutdownBack->connector_handle);
    EXPECT_EQ(nullptr, shutdownBack->reserved);
    // Writing the second record must give the first text again, which also covers fields not
    // checked by name.
    EXPECT_EQ(shutdownXml, Write(shutdownBack));
    // Only the copy is released; the original is still needed as the request of the response
    // below.
    destroy_req(&shutdownBack->base);

    hn_resp_base *shutdownResp = hn_get_response_for(&shutdown->base);
    ASSERT_NE(nullptr, shutdownResp);
    shutdownResp->request = &shutdown->base;
    shutdownResp->status_code = 0;
    Set(shutdownResp->status_string, "done");
    char *text = nullptr;
    hn_response_to_xml(shutdownResp, &text);
    std::string shutdownRespXml = Take(text);
    // This releases the original request as well, so everything checked from here on comes from
    // the text.
    destroy_resp(shutdownResp);
    ASSERT_EQ(resp_connector_initiate_shutdown, hn_xml_to_response(shutdownRespXml.c_str(), &record, nullptr));
    auto *shutdownRespBack = static_cast<hn_resp_base *>(record);
    EXPECT_STREQ("done", shutdownRespBack->status_string);
    // The reader builds a new request record from InputXml and hands it to the response, so
    // releasing the response is enough to free both.
    ASSERT_NE(nullptr, shutdownRespBack->request);
    EXPECT_STREQ("conn-9",
                 reinterpret_cast<hn_req_connector_initiate_shutdown *>(shutdownRespBack->request)->connector_handle);
    hn_response_to_xml(shutdownRespBack, &text);
    EXPECT_EQ(shutdownRespXml, Take(text));
    destroy_resp(shutdownRespBack);

    hn_req_connector_create *create = nullptr;
    hn_req_connector_create_create(&create);
    ASSERT_NE(nullptr, create);
    FillLikeGolden(create);
    auto *createResp = reinterpret_cast<hn_resp_connector_create *>(hn_get_response_for(&create->base));
    ASSERT_NE(nullptr, createResp);
    createResp->base.request = &create->base;
    Set(createResp->base.status_string, "<ok>");
    Set(createResp->version_id, "4.9.2");
    Set(createResp->connector_handle, "conn-9");
    hn_response_to_xml(createResp, &text);
    std::string createRespXml = Take(text);
    // The filled request goes with its response, and the checks below work on records rebuilt from
    // the text.
    hn_resp_connector_create_free(createResp);
    ASSERT_EQ(resp_connector_create, hn_xml_to_response(createRespXml.c_str(), &record, nullptr));
    auto *createRespBack = static_cast<hn_resp_connector_create *>(record);
    EXPECT_EQ(0, createRespBack->base.return_code);
    EXPECT_STREQ("<ok>", createRespBack->base.status_string);
    EXPECT_STREQ("4.9.2", createRespBack->version_id);
    EXPECT_STREQ("conn-9", createRespBack->connector_handle);
    ASSERT_NE(nullptr, createRespBack->base.request);
    EXPECT_STREQ("req-1", createRespBack->base.request->cookie);
    // The cast back to the full type works because base is the first member; the port shows that
    // the nested request was read in full and not just its head.
    EXPECT_EQ(30100, reinterpret_cast<hn_req_connector_create *>(createRespBack->base.request)->maximum_port);
    hn_response_to_xml(createRespBack, &text);
    EXPECT_EQ(createRespXml, Take(text));
    // Ties the round trip to the golden text, so a change that alters writing and reading alike
    // still fails.
    EXPECT_EQ(Golden("connector_create_response.xml"), createRespXml);
    hn_resp_connector_create_free(createRespBack);
}

// Every kind of text the writers of these types produce, including the
// degenerate ones, parses with an independent parser. Control bytes are left
// out: the XML layer writes them as references XML 1.0 forbids, which only
// TinyXML itself reads back.
TEST_F(ConnectorRecords, EveryWriterOutputParsesWithXmllint) {
    // A non-zero exit status means the shell cannot find the tool. Skipping then reports the test
    // as not run instead of as a failure of the writers.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    std::vector<std::string> outputs;
    hn_req_connector_create *create = nullptr;
    hn_req_connector_create_create(&create);
    ASSERT_NE(nullptr, create);
    outputs.push_back(Write(create));  // creation defaults: NULL texts
    FillLikeGolden(create);
    // Together these are the five characters XML has predefined entities for, here in element
    // text.
    Set(create->client_name, "a<b>&\"c' d");
    // The cookie is written as the requestId attribute, where an unescaped quote would end the
    // value early.
    Set(create->base.cookie, "q\"uo'te&");
    outputs.push_back(Write(create));
    hn_req_connector_initiate_shutdown *shutdown = nullptr;
    hn_req_connector_initiate_shutdown_create(&shutdown);
    ASSERT_NE(nullptr, shutdown);
    outputs.push_back(Write(shutdown));
    Set(shutdown->connector_handle, "h&<>");
    outputs.push_back(Write(shutdown));

    hn_request_type types[] = {req_connector_create, req_connector_initiate_shutdown};
    // Runs parallel to types: each request must stand at the index of its own type, because the
    // response made from types[i] takes requests[i] as its request.
    hn_req_base *requests[] = {&create->base, &shutdown->base};
    for (int i = 0; i < 2; ++i) {
        // Created by number instead of from the request, so the first text is written by a
        // response that has no request yet.
        hn_resp_base *resp = hn_create_resp(static_cast<hn_response_type>(types[i]));
        ASSERT_NE(nullptr, resp);
        char *text = nullptr;
        hn_response_to_xml(resp, &text);  // no request, no results
        outputs.push_back(Take(text));
        // Ownership moves to the response here, so destroy_resp at the end of each round also
        // releases create or shutdown.
        resp->request = requests[i];
        resp->return_code = 1;
        resp->status_code = 1008;
        Set(resp->status_string, "bad & worse");
        // The angle brackets check escaping in the extended status as well, a field the reader
        // does not take back.
        Set(resp->extended_status_info, "<detail>");
        hn_response_to_xml(resp, &text);
        outputs.push_back(Take(text));
        destroy_resp(resp);
    }
    for (const std::string &xml : outputs) {
        // Guards against the placeholder for a missing text, so that a writer which produced
        // nothing is reported as such.
        ASSERT_NE("<null>", xml);
        EXPECT_TRUE(apmtest::WellFormed(xml));
    }
}

TEST_F(ConnectorRecords, ConversionsRefuseNullArgumentsAndTheWrongKind) {
    HalynTest::LogCapture checks;
    // An address used only as a marker for comparison: it is not a text and must not be freed.
    char *const untouched = reinterpret_cast<char *>(&checks);
    char *xml = untouched;
    hn_request_to_xml(nullptr, &xml);
    EXPECT_TRUE(checks.SawAssert("request != NULL"));
    hn_resp_base *resp = hn_create_resp(resp_connector_create);
    ASSERT_NE(nullptr, resp);
    // The parameter is an untyped pointer, so the compiler accepts a response; only the kind
    // stored in the message can turn it away.
    hn_request_to_xml(resp, &xml);
    EXPECT_TRUE(checks.SawAssert("base->message.type == msg_request"));
    // Covers both refused calls: neither touched the output pointer, so callers cannot count on it
    // being set to null.
    EXPECT_EQ(untouched, xml);
    hn_response_to_xml(resp, nullptr);
    EXPECT_TRUE(checks.SawAssert("xml != NULL"));
    destroy_resp(resp);
}

TEST_F(ConnectorRecords, FailedResponseCarriesItsEnvelopeButNoResults) {
    // The golden request serves as the nested request, so the InputXml of the response below is
    // known to be complete.
    std::string request = Golden("connector_create_request.xml");
    std::string text =
        "<Response requestId=\"req-1\" action=\"Connector.Create.1\"><ReturnCode>1</ReturnCode>"
        "<Results><StatusCode>1008</StatusCode><StatusString>Invalid argument</StatusString>"
        "<ExtendedStatusInfo>more</ExtendedStatusInfo></Results><InputXml>" +
        request + "</InputXml></Response>";
    void *record = nullptr;
    ASSERT_EQ(resp_connector_create, hn_xml_to_response(text.c_str(), &record, nullptr));
    auto *resp = static_cast<hn_resp_connector_create *>(record);
    // Status code and text are read although the call failed. The results of the type itself are
    // not looked for with return code 1, so their absence is no error and both members stay null.
    EXPECT_EQ(1, resp->base.return_code);
    EXPECT_EQ(1008, resp->base.status_code);
    EXPECT_STREQ("Invalid argument", resp->base.status_string);
    EXPECT_STREQ("", resp->base.extended_status_info);  // never read
    EXPECT_EQ(nullptr, resp->version_id);
    EXPECT_EQ(nullptr, resp->connector_handle);
    ASSERT_NE(nullptr, resp->base.request);
    EXPECT_EQ(req_connector_create, resp->base.request->type);
    EXPECT_STREQ("client-a", reinterpret_cast<hn_req_connector_create *>(resp->base.request)->client_name);
    EXPECT_TRUE(hn_resp_connector_create_free(resp));

    // With return code 0 both results are required.
    std::string missing = Golden("connector_create_response.xml");
    // The erased length is that of the whole element, version text included, so the literal must
    // match the golden file. If the element were not found, erase would throw instead of quietly
    // testing an unchanged text.
    missing.erase(missing.find("<VersionID>"), std::strlen("<VersionID>4.9.2</VersionID>"));
    char *error = nullptr;
    EXPECT_EQ(resp_none, hn_xml_to_response(missing.c_str(), &record, &error));
    EXPECT_EQ("Error 3069", Take(error));
}

TEST_F(ConnectorRecords, ShutdownRequestAndItsEmptyResponse) {
    hn_req_connector_initiate_shutdown *r = nullptr;
    hn_req_connector_initiate_shutdown_create(&r);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(nullptr, r->connector_handle);
    Set(r->base.cookie, "sd-2");
    Set(r->connector_handle, "conn-9");
    // Filled in so that the comparison with the golden text shows the writer leaves it out.
    Set(r->reserved, "never written");
    EXPECT_EQ(Golden("connector_initiate_shutdown_request.xml"), Write(r));

    hn_resp_base *resp = hn_get_response_for(&r->base);
    ASSERT_NE(nullptr, resp);
    // The shared empty pair still sizes the record for its reserved field.
    EXPECT_EQ(nullptr, reinterpret_cast<hn_resp_connector_initiate_shutdown *>(resp)->reserved);
    // Makes the response the owner, so the free below covers the request too; until the text is
    // written both must stay alive.
    resp->request = &r->base;
    char *xml = nullptr;
    hn_response_to_xml(resp, &xml);
    std::string text = Take(xml);
    EXPECT_EQ(Golden("connector_initiate_shutdown_response.xml"), text);
    EXPECT_TRUE(apmtest::WellFormed(text));
    EXPECT_TRUE(
        hn_resp_connector_initiate_shutdown_free(reinterpret_cast<hn_resp_connector_initiate_shutdown *>(resp)));

    void *back = nullptr;
    char *error = nullptr;
    // The action is known here, so the lookup succeeds and the missing ConnectorHandle is what
    // fails. Together with the null handle after creation this means a record can lack the handle,
    // but a text cannot.
    EXPECT_EQ(req_none,
              hn_xml_to_request("<Request requestId=\"a\" action=\"Connector.InitiateShutdown.1\" />", &back, &error));
    EXPECT_EQ("Error 3069", Take(error));
}

}  // namespace
