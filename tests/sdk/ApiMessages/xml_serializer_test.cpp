// ctest-labels: asan
// The XML codec registry: dispatch of raw texts, the envelopes, the exported
// conversions, the shared value conventions, and numbers under a
// comma-decimal locale.
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <pthread.h>
#include <string>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

using apmtest::Golden;
using apmtest::Take;

// glibc keeps the search path of a LOCPATH lookup in newlocale for good.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its fixed name, hence the C linkage and default visibility.
    // Each line of the result is "leak:" plus a pattern matched against the stack frames of a
    // leaked block. CommaLocale below triggers the lookup when it sets LOCPATH.
    return "leak:__argz_add_sep\n";
}

namespace {

class XmlSerializer : public apmtest::CountingAllocatorTest {
protected:
    // Overriding SetUp replaces the base version, so it must be called explicitly. The
    // registration runs once per test, so it has to tolerate being repeated within one process.
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }

    // The type read, with the record released; the error text in *error.
    static int ReadRequest(const std::string &xml, std::string *error) {
        // Both pointers start as null, so a failed read that leaves them untouched is handled
        // below. The error text is copied into the string before its buffer is freed. A result of
        // 0 with an empty error is possible: the dispatch test gets it for a response text.
        void *record = nullptr;
        char *e = nullptr;
        int t = hn_xml_to_request(xml.c_str(), &record, &e);
        *error = e ? e : "";
        hn_free(e);
        if (record) destroy_req(static_cast<hn_req_base *>(record));
        return t;
    }
    // Mirrors ReadRequest, but the record has to go to destroy_resp; the void pointer itself does
    // not tell which of the two release functions fits.
    static int ReadResponse(const std::string &xml, std::string *error) {
        void *record = nullptr;
        char *e = nullptr;
        int t = hn_xml_to_response(xml.c_str(), &record, &e);
        *error = e ? e : "";
        hn_free(e);
        if (record) destroy_resp(static_cast<hn_resp_base *>(record));
        return t;
    }
};

// The attribute order matters: requestId comes before action, as the writer prints them, so
// TestXml can reproduce this text byte for byte. The tests also embed it as the valid inner
// request of a response.
const char kShutdown[] =
    "<Request requestId=\"c\" action=\"Connector.InitiateShutdown.1\"><ConnectorHandle>h</ConnectorHandle></Request>";

TEST_F(XmlSerializer, RawTextsAreDispatchedByRootAndAction) {
    std::string shutdownResponse = Golden("connector_initiate_shutdown_response.xml");
    // The codes separate the stages of a read. 3004 means that no known root was found, 3003 that
    // a root was found but its action was not recognised, and 30005 comes from the parser. The
    // action is recognised in double quotes, so the same action in single quotes ends in 3003.
    struct Case {
        const char *what;
        std::string xml;
        int request;        // type from hn_xml_to_request
        const char *error;  // its error text
    } cases[] = {
        {"request", kShutdown, req_connector_initiate_shutdown, ""},
        {"declaration first", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kShutdown,
         req_connector_initiate_shutdown, ""},
        {"create action", Golden("connector_create_request.xml"), req_connector_create, ""},
        {"unknown action", "<Request requestId=\"\" action=\"Connector.Destroy.1\" />", 0, "Error 3003"},
        {"action in single quotes", "<Request requestId=\"\" action='Connector.InitiateShutdown.1' />", 0,
         "Error 3003"},
        {"no action", "<Request requestId=\"\" />", 0, "Error 3003"},
        {"no root prefix", "<Message action=\"Connector.InitiateShutdown.1\" />", 0, "Error 3004"},
        {"event text", "<Event type=\"BuddyChangedEvent\" />", 0, "Error 3003"},
        {"response given to the request reader", shutdownResponse, 0, ""},
        {"not well-formed", "<Request requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ConnectorHandle>", 0,
         "Error 30005"},
        {"empty text", "", 0, "Error 3004"},
    };
    HalynTest::LogCapture checks;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(c.request, ReadRequest(c.xml, &error));
        EXPECT_EQ(c.error, error);
    }
    // Raised by the row that hands a response to the request reader. That row has no error text,
    // so this assertion is the visible sign of the refusal.
    EXPECT_TRUE(checks.SawAssert("msg->type == msg_request"));

    // A Response holds a Request inside InputXml: the earliest root decides.
    std::string error;
    EXPECT_EQ(resp_connector_initiate_shutdown, ReadResponse(shutdownResponse, &error));
    EXPECT_EQ("", error);
    EXPECT_EQ(0, ReadResponse("<Response requestId=\"\" action=\"Connector.Gone.1\" />", &error));
    EXPECT_EQ("Error 3003", error);

    void *record = nullptr;
    // A null text or a null place for the record gives req_none and an assertion. The error
    // pointer is optional, as the successful read below shows by passing null for it.
    EXPECT_EQ(req_none, hn_xml_to_request(nullptr, &record, nullptr));
    EXPECT_TRUE(checks.SawAssert("xml != NULL"));
    EXPECT_EQ(req_none, hn_xml_to_request(kShutdown, nullptr, nullptr));
    EXPECT_TRUE(checks.SawAssert("request != NULL"));
    EXPECT_EQ(req_connector_initiate_shutdown, hn_xml_to_request(kShutdown, &record, nullptr));
    destroy_req(static_cast<hn_req_base *>(record));
}

// Text from a voice service process is outside input: a document nested far
// deeper than any record is refused with a parser error, on a small stack.
TEST_F(XmlSerializer, DeeplyNestedTextIsRefusedNotCrashed) {
    // The tags are balanced, so the text is well formed and the refusal has to come from its
    // depth, not from a missing end tag.
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    for (int i = 0; i < 100000; ++i) nested += "</a>";
    // Carries the inputs to the thread and the results back. The types start at -1 because 0 is
    // the expected answer; a thread that never stored its result would otherwise pass.
    struct Run {
        std::string request, response, requestError, responseError;
        int requestType = -1, responseType = -1;
    } run;
    // The nesting is placed inside a field the request reader wants, while in the response it sits
    // directly under the root, outside the nodes that make up the envelope.
    run.request = std::string("<Request requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ConnectorHandle>") +
                  nested + "</ConnectorHandle></Request>";
    run.response =
        "<Response requestId=\"\" action=\"Connector.Create.1\"><ReturnCode>0</ReturnCode>" + nested + "</Response>";
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    // 256 KiB spread over 100000 levels is under three bytes per level, so code that recursed once
    // per level would overrun this stack. A main thread's usual stack is far larger and could hide
    // that.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 256 * 1024));
    pthread_t thread;
    // pthread_create needs a plain function pointer, which a lambda converts to just when it
    // captures nothing; the data therefore travels through the void argument.
    ASSERT_EQ(0, pthread_create(
                     &thread, &attr,
                     [](void *arg) -> void * {
                         auto *r = static_cast<Run *>(arg);
                         r->requestType = ReadRequest(r->request, &r->requestError);
                         r->responseType = ReadResponse(r->response, &r->responseError);
                         return nullptr;
                     },
                     &run));
    // The join must come before the results are read, and it also keeps the local run alive for as
    // long as the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(0, run.requestType);
    // Position 0 means that the message begins with this prefix; the digits after it are left
    // open. An empty message gives npos and fails.
    EXPECT_EQ(0u, run.requestError.find("Error 300")) << run.requestError;
    EXPECT_EQ(0, run.responseType);
    EXPECT_EQ(0u, run.responseError.find("Error 300")) << run.responseError;
}

TEST_F(XmlSerializer, ResponseEnvelopeWrittenAndRead) {
    hn_resp_base *resp = hn_create_resp(resp_connector_initiate_shutdown);
    ASSERT_NE(nullptr, resp);
    HalynTest::LogCapture checks;
    // No request: requestId is empty and InputXml stays empty.
    resp->return_code = 1;
    resp->status_code = 1008;
    // The strings are allocated copies, not literals, because the record is handed to destroy_resp
    // at the end.
    resp->status_string = hn_strdup_internal("Invalid Connector Handle.");
    resp->extended_status_info = hn_strdup_internal("detail");
    char *xml = nullptr;
    hn_response_to_xml(resp, &xml);
    EXPECT_EQ(
        "<Response requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>1</ReturnCode>"
        "<Results><StatusCode>1008</StatusCode><StatusString>Invalid Connector Handle.</StatusString>"
        "<ExtendedStatusInfo>detail</ExtendedStatusInfo></Results><InputXml /></Response>",
        Take(xml));
    // With no request attached there is nothing to place in InputXml. The writer reports this
    // through the assertion but still returns the complete envelope with an empty InputXml node.
    EXPECT_TRUE(checks.SawAssert("reqxml != NULL"));
    destroy_resp(resp);

    // Each row breaks one thing. A missing node gives 3069, be it the inner request, Results or
    // StatusString. An inner request that is present but lacks its ConnectorHandle gives 3003
    // instead. The last two rows embed kShutdown, so that the inner request cannot be the cause of
    // the error.
    struct Case {
        const char *what;
        std::string xml;
        const char *error;
    } cases[] = {
        {"no InputXml request",
         "<Response requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>0"
         "</ReturnCode><Results><StatusCode>0</StatusCode><StatusString /></Results>"
         "<InputXml /></Response>",
         "Error 3069"},
        {"unreadable InputXml request",
         "<Response requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>0</ReturnCode><Results>"
         "<StatusCode>0</StatusCode><StatusString /></Results><InputXml><Request requestId=\"\" "
         "action=\"Connector.InitiateShutdown.1\" /></InputXml></Response>",
         "Error 3003"},
        {"no Results",
         "<Response requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>1</ReturnCode>"
         "<InputXml>" +
             std::string(kShutdown) + "</InputXml></Response>",
         "Error 3069"},
        {"no StatusString",
         "<Response requestId=\"\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>1"
         "</ReturnCode><Results><StatusCode>5</StatusCode></Results><InputXml>" +
             std::string(kShutdown) + "</InputXml></Response>",
         "Error 3069"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(0, ReadResponse(c.xml, &error));
        EXPECT_EQ(c.error, error);
    }

    // The outer requestId replaces the inner one; ExtendedStatusInfo is never read.
    std::string text =
        "<Response requestId=\"outer\" action=\"Connector.InitiateShutdown.1\"><ReturnCode>0"
        "</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>s</StatusString>"
        "<ExtendedStatusInfo>x</ExtendedStatusInfo></Results><InputXml>" +
        std::string(kShutdown) + "</InputXml></Response>";
    void *record = nullptr;
    ASSERT_EQ(resp_connector_initiate_shutdown, hn_xml_to_response(text.c_str(), &record, nullptr));
    auto *read = static_cast<hn_resp_base *>(record);
    // kShutdown carries requestId "c", so "outer" can have come just from the Response element.
    // Likewise the text holds "x" as ExtendedStatusInfo, yet the field reads back as an empty
    // string, not null.
    EXPECT_STREQ("outer", read->request->cookie);
    EXPECT_STREQ("", read->extended_status_info);
    EXPECT_STREQ("s", read->status_string);
    destroy_resp(read);
}

// TestXml reads a text, writes the record back and compares the two strings. An empty result means
// no difference, and a null text also counts as none.
TEST_F(XmlSerializer, TestXmlReportsEachKindOfMismatch) {
    ApiMessageSerializer *s = ApiMessageSerializer::GetInstance();
    EXPECT_STREQ("", s->TestXml(nullptr).c_str());
    EXPECT_STREQ("", s->TestXml(kShutdown).c_str());
    EXPECT_STREQ("FromXml Failed Error 3004", s->TestXml("plain text").c_str());
    // The same request as kShutdown with its attributes swapped. It is equal as XML, but the
    // comparison is textual and the writer puts requestId first, so it is reported as a mismatch.
    std::string reordered =
        "<Request action=\"Connector.InitiateShutdown.1\" "
        "requestId=\"c\"><ConnectorHandle>h</ConnectorHandle></Request>";
    EXPECT_EQ("Xml failed to match: oldxml='" + reordered + "', newxml='" + kShutdown + "'",
              std::string(s->TestXml(reordered.c_str()).c_str()));
}

TEST_F(XmlSerializer, EmptyResponsePairAndBareRequestWriter) {
    HalynTest::LogCapture checks;
    char *text = empty_response_to_xml_impl("Connector.InitiateShutdown.1", nullptr);
    EXPECT_EQ("", Take(text));
    EXPECT_TRUE(checks.SawAssert("r != NULL"));

    // The record lives on the stack and is never passed to destroy_req, so its cookie may point at
    // a literal. The action is printed as given, although no record type stands behind it.
    hn_req_base req{};
    req.cookie = const_cast<char *>("a\"b<");
    char *bare = nullptr;
    request_to_xml_impl(&req, "Any.Action.1", &bare);
    // An attribute holding a double quote is printed in single quotes.
    EXPECT_EQ("<Request requestId='a&quot;b&lt;' action=\"Any.Action.1\" />", Take(bare));
}

// A small record exercising the value conventions the connector records
// do not use.
struct ValueRecord {
    // The head has to be the first member: the writers are handed a pointer to the message inside
    // it and reach the other fields by their offset from there.
    hn_req_base base;
    double ratio;
    int flag;
};

TEST_F(XmlSerializer, DoublesAndStrictBooleans) {
    // The descriptor below stores a pointer to this array, not a copy, so the array must live at
    // least as long; static storage ensures that.
    static constexpr ApmField kFields[] = {
        APM_DOUBLE(ValueRecord, ratio, "Ratio", APM_REQ_PATH("Ratio"), Optional, -1.0),
        APM_BOOL(ValueRecord, flag, "Flag", APM_REQ_PATH("Flag"), Required, 0),
    };
    static const ApmRecordDesc kDesc{sizeof(ValueRecord), kFields, ApmCount(kFields), nullptr, 0, nullptr};

    // Doubles are written with six significant digits, as %g does, so the text may lose precision:
    // 1.23456789 becomes 1.23457. One million needs seven digits and therefore switches to the
    // exponent form 1e+06.
    struct Write {
        double value;
        const char *text;
    } writes[] = {{0.1, "0.1"}, {1.0 / 3, "0.333333"}, {1e6, "1e+06"}, {1.23456789, "1.23457"}, {-2.5, "-2.5"}};
    for (const Write &w : writes) {
        ValueRecord r{};
        r.ratio = w.value;
        // A nonzero value other than 1 shows that the writer tests for nonzero and prints true,
        // not the number.
        r.flag = 7;
        HalynSystem::XmlDocument doc;
        HalynSystem::XmlElement root = HalynSystem::AddChildNode(doc, "Request");
        ApmWriteFields(kDesc, &r, root);
        EXPECT_EQ("<Request><Ratio>" + std::string(w.text) + "</Ratio><Flag>true</Flag></Request>",
                  std::string(HalynSystem::XmlToString(doc).c_str()));
    }

    // Doubles are read leniently: "2.5e1x" yields 25 with the tail ignored, and "abc" yields 0
    // without an error. Booleans are strict: TRUE, f and 0 pass, while yes and T give 3003. A
    // missing optional field takes its default of -1, a missing required one gives 3069. The
    // numbers in the failing rows are not compared.
    struct Read {
        const char *xml;
        uint32_t error;
        double ratio;
        int flag;
    } reads[] = {
        {"<Request><Ratio>2.5e1x</Ratio><Flag>TRUE</Flag></Request>", 0, 25.0, 1},
        {"<Request><Flag>f</Flag></Request>", 0, -1.0, 0},
        {"<Request><Ratio>abc</Ratio><Flag>0</Flag></Request>", 0, 0.0, 0},
        {"<Request><Flag>yes</Flag></Request>", 3003, 0, 0},
        {"<Request><Flag>T</Flag></Request>", 3003, 0, 0},
        {"<Request></Request>", 3069, 0, 0},
    };
    for (const Read &c : reads) {
        SCOPED_TRACE(c.xml);
        HalynSystem::XmlDocument doc;
        ASSERT_TRUE(HalynSystem::Parse(doc, c.xml).Succeeded());
        // A fresh zeroed record for each row means that a ratio of -1 must have been stored by the
        // reader as the default, not left over from an earlier row. Note that reading starts at
        // the document, whereas writing started at the Request element.
        ValueRecord r{};
        EXPECT_EQ(c.error, ApmReadFields(kDesc, &r, doc));
        if (!c.error) {
            EXPECT_DOUBLE_EQ(c.ratio, r.ratio);
            EXPECT_EQ(c.flag, r.flag);
        }
    }
}

TEST_F(XmlSerializer, WritersRefuseNoRecordAndForeignActions) {
    static constexpr ApmField kFields[] = {
        APM_INT(ValueRecord, flag, "Flag", APM_REQ_PATH("Flag"), Required, 0),
    };
    static const ApmRecordDesc kDesc{sizeof(ValueRecord), kFields, ApmCount(kFields), nullptr, 0, nullptr};
    ValueRecord r{};
    r.base.message.type = msg_request;
    r.flag = 3;
    HalynTest::LogCapture checks;
    // The first name is the writer's own action and the second the one asked for. A null record or
    // a difference between the two names yields null plus an assertion; the same record with
    // matching names is then written normally.
    EXPECT_EQ(nullptr, ApmRequestToXml(kDesc, "Own.Action.1", "Own.Action.1", nullptr));
    EXPECT_TRUE(checks.SawAssert("r != NULL"));
    EXPECT_EQ(nullptr, ApmRequestToXml(kDesc, "Own.Action.1", "Other.Action.1", &r.base.message));
    EXPECT_TRUE(checks.SawAssert("actionName == ACTION_NAME"));
    EXPECT_EQ("<Request requestId=\"\" action=\"Own.Action.1\"><Flag>3</Flag></Request>",
              Take(ApmRequestToXml(kDesc, "Own.Action.1", "Own.Action.1", &r.base.message)));

    // A response writer checks the action only when it has one of its own.
    struct ValueResponse {
        hn_resp_base base;
        int flag;
    };
    static constexpr ApmField kResults[] = {
        APM_INT(ValueResponse, flag, "Flag", APM_RESP_PATH("Flag"), Required, 0),
    };
    static const ApmRecordDesc kResponseDesc{sizeof(ValueResponse), kResults, ApmCount(kResults), nullptr, 0, nullptr};
    ValueResponse resp{};
    resp.base.message.type = msg_response;
    resp.flag = 4;
    EXPECT_EQ(nullptr, ApmResponseToXml(kResponseDesc, "Own.Action.1", "Other.Action.1", &resp.base.message));
    // With null as its own action the writer has nothing to compare, so it accepts the requested
    // name and prints it. The checks below pin the start of the text and the place of Flag as the
    // last node inside Results.
    std::string written = Take(ApmResponseToXml(kResponseDesc, nullptr, "Other.Action.1", &resp.base.message));
    EXPECT_EQ(0u, written.find("<Response requestId=\"\" action=\"Other.Action.1\">")) << written;
    EXPECT_NE(std::string::npos, written.find("<Flag>4</Flag></Results>")) << written;
}

// A comma-decimal locale: the system's when it is installed, else one built
// with localedef into a private folder; NULL when neither works.
locale_t CommaLocale() {
    locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
    if (l) return l;
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) return (locale_t)0;
    // The user id keeps users of a shared /tmp from writing into each other's folder. The folder
    // is left in place, so a later run can use what it holds.
    std::string dir = "/tmp/halyn-apm-locale-" + std::to_string(getuid());
    std::string command = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    // localedef may exit with an error status after mere warnings although it wrote its output, so
    // a failed status counts just when the LC_NUMERIC file is missing too.
    if (std::system(command.c_str()) != 0 && !std::ifstream(dir + "/de_DE.UTF-8/LC_NUMERIC")) return (locale_t)0;
    // The guard has to be alive while newlocale searches; the return value is computed before the
    // guard is destroyed.
    apmtest::EnvGuard path("LOCPATH", dir.c_str());
    return newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
}

TEST_F(XmlSerializer, NumbersIgnoreTheLocale) {
    locale_t comma = CommaLocale();
    if (!comma) GTEST_SKIP() << "no de_DE locale";
    // uselocale switches the calling thread and leaves other threads alone. It returns the
    // previous setting, which is needed for the way back.
    locale_t previous = uselocale(comma);
    char probe[16];
    // Without this probe a locale that still used a decimal point would let the checks below pass
    // without proving anything.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ("0,5", probe);  // the locale is really in force

    // Connector records round-trip byte for byte.
    for (const char *g : {"connector_create_request.xml", "connector_create_response.xml"})
        EXPECT_STREQ("", ApiMessageSerializer::GetInstance()->TestXml(Golden(g).c_str()).c_str()) << g;

    static constexpr ApmField kFields[] = {
        APM_DOUBLE(ValueRecord, ratio, "Ratio", APM_REQ_PATH("Ratio"), Required, 0.0),
        APM_INT(ValueRecord, flag, "Flag", APM_REQ_PATH("Flag"), Required, 0),
    };
    static const ApmRecordDesc kDesc{sizeof(ValueRecord), kFields, ApmCount(kFields), nullptr, 0, nullptr};
    ValueRecord r{};
    // Both values would show a locale leak: 1234.5 could turn into "1234,5", and seven integer
    // digits leave room for grouping marks.
    r.ratio = 1234.5;
    r.flag = -1234567;
    HalynSystem::XmlDocument doc;
    ApmWriteFields(kDesc, &r, HalynSystem::AddChildNode(doc, "Request"));
    std::string text = HalynSystem::XmlToString(doc).c_str();
    EXPECT_EQ("<Request><Ratio>1234.5</Ratio><Flag>-1234567</Flag></Request>", text);
    HalynSystem::XmlDocument back;
    // A parser following the locale would stop at the point and read 0.25 as 0. The record is
    // reused, so the old 1234.5 has to be overwritten for the check to pass.
    ASSERT_TRUE(HalynSystem::Parse(back, "<Request><Ratio>0.25</Ratio><Flag>12</Flag></Request>").Succeeded());
    EXPECT_EQ(0u, ApmReadFields(kDesc, &r, back));
    EXPECT_DOUBLE_EQ(0.25, r.ratio);

    // The thread has to leave the locale before it is freed, since freeing one that is still in
    // use is undefined.
    uselocale(previous);
    freelocale(comma);
}

}  // namespace
