// Conversions of parsed SIP into the contract's values and back, the header
// and content-type refusals, and the trace texts over captured messages.
// ctest-labels: asan
#include "halyn.zored/Conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halyn.system/StringStream.h"

using namespace HalynZoRed;
using HalynSip::SipHeader;
using HalynSip::SipHeaders;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::String;

namespace {

// A captured MESSAGE as the agent receives it through a registrar.
const char kMessage[] =
    "MESSAGE sip:bob@127.0.0.1:5072;line=abc SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Alice \\\"A\\\" Smith\" <sip:alice%20x@halyn.test:5071>;tag=1928301774\r\n"
    "To: Bob <sip:bob@halyn.test>;tag=9;nothing\r\n"
    "Call-ID: a84b4c76e66710@127.0.0.1\r\n"
    "CSeq: 314159 MESSAGE\r\n"
    "X-First: one\r\n"
    "HnAl: alias\r\n"
    "X-Third: three\r\n"
    "Authorization: Digest username=\"alice\", realm=\"halyn.test\", nonce=\"abc\", "
    "uri=\"sip:halyn.test\", response=\"6629fae49393a05397450978507c4ef1\"\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 5\r\n"
    "\r\n"
    "hello";

class Parsed {
public:
    explicit Parsed(const char *text) {
        static bool ready = (parser_init(), true);
        (void)ready;
        osip_message_init(&m_message);
        m_ok = osip_message_parse(m_message, text, std::strlen(text)) == 0;
    }
    ~Parsed() { osip_message_free(m_message); }
    osip_message_t *get() const { return m_message; }
    bool ok() const { return m_ok; }

private:
    osip_message_t *m_message = nullptr;
    bool m_ok = false;
};

osip_from_t *FromText(const char *text) {
    osip_from_t *from = nullptr;
    osip_from_init(&from);
    if (osip_from_parse(from, text) != 0) {
        osip_from_free(from);
        return nullptr;
    }
    return from;
}

}  // namespace

TEST(Conversions, FromOfCapturedMessage) {
    Parsed m(kMessage);
    ASSERT_TRUE(m.ok());
    HalynSip::SipFrom from = ConvertToSipFrom(m.get()->from);
    EXPECT_EQ(String("alice%20x"), from.GetUri().GetUsername());
    EXPECT_EQ(String("halyn.test"), from.GetUri().GetHost());
    EXPECT_EQ(String("Alice \"A\" Smith"), from.GetDisplayName());
    EXPECT_EQ(String("halyn.test:5071"), ConvertToSipUri(m.get()->from->url).GetHost());
    EXPECT_EQ(String("127.0.0.1:5072"), ConvertToSipUri(m.get()->req_uri).GetHost());
}

TEST(Conversions, DisplayNames) {
    struct Case {
        const char *header;
        const char *displayName;
    } cases[] = {
        {"\"Quoted\" <sip:a@h>", "Quoted"},
        {"\"Leading only <sip:a@h>", nullptr},  // does not parse: skipped
        {"Plain Name <sip:a@h>", "Plain Name"},
        {"<sip:a@h>", ""},
        {"sip:a@h", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        osip_from_t *from = FromText(c.header);
        if (c.displayName == nullptr) {
            osip_from_free(from);
            continue;
        }
        ASSERT_NE(nullptr, from);
        EXPECT_EQ(String(c.displayName), ConvertToSipFrom(from).GetDisplayName());
        osip_from_free(from);
    }
    // A leading quote without its closing one loses only the leading quote.
    osip_from_t *from = FromText("<sip:a@h>");
    ASSERT_NE(nullptr, from);
    from->displayname = osip_strdup("\"half open");
    EXPECT_EQ(String("half open"), ConvertToSipFrom(from).GetDisplayName());
    osip_from_free(from);
    EXPECT_FALSE(ConvertToSipFrom(nullptr).GetUri().IsValid());
    EXPECT_TRUE(ConvertToSipUri(static_cast<const osip_uri_t *>(nullptr)).GetHost().empty());
}

TEST(Conversions, ToKeepsDisplayNameAndParametersWithValues) {
    Parsed m(kMessage);
    ASSERT_TRUE(m.ok());
    HalynSip::SipTo to = ConvertToSipTo(m.get()->to);
    EXPECT_EQ(String("Bob"), to.GetDisplayName());
    ASSERT_EQ(1u, to.GetParameters().size());
    EXPECT_EQ(String("tag=9"), to.GetParameters().at(0));
    EXPECT_EQ(String("bob"), to.GetUri().GetUsername());
}

TEST(Conversions, HeadersInOrderAndBack) {
    Parsed m(kMessage);
    ASSERT_TRUE(m.ok());
    SipHeaders headers = ConvertToSipHeaders(m.get()->headers);
    // The parser keeps Max-Forwards among the plain headers and writes
    // names in lower case.
    ASSERT_EQ(4u, headers.size());
    EXPECT_EQ(0u, headers.at(0).first);
    EXPECT_EQ(String("max-forwards"), headers.at(0).second.GetName());
    EXPECT_EQ(String("x-first"), headers.at(1).second.GetName());
    EXPECT_EQ(String("hnal"), headers.at(2).second.GetName());
    EXPECT_EQ(3u, headers.at(3).first);
    EXPECT_EQ(String("three"), headers.at(3).second.GetValue());

    SipHeaders three;
    HalynSip::AddSipHeader(three, SipHeader("A", "1"));
    HalynSip::AddSipHeader(three, SipHeader("B", "2"));
    HalynSip::AddSipHeader(three, SipHeader("C", "3"));
    Parsed out(
        "OPTIONS sip:x@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
        "To: <sip:x@h>\r\nCall-ID: 1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(AddCustomSipHeaders(three, out.get()).Succeeded());
    SipHeaders back = ConvertToSipHeaders(out.get()->headers);
    EXPECT_TRUE(back == three);

    auto list = ConvertFromSipHeaders(three);
    ASSERT_TRUE(list.Succeeded());
    EXPECT_EQ(3, osip_list_size(list.GetValue()));
    EXPECT_TRUE(ConvertToSipHeaders(*list.GetValue()) == three);
    FreeConvertedHeaders(list.GetValue());
    FreeConvertedHeaders(nullptr);
}

TEST(Conversions, RefusedHeadersAndContentTypes) {
    struct Case {
        const char *name;
        const char *value;
        bool sendable;
    } cases[] = {
        {"X-Ok", "value with blanks", true},
        {"X-Bad Name", "v", false},
        {"", "v", false},
        {"X-Colon:", "v", false},
        {"X-Cr", "a\rInjected: 1", false},
        {"X-Lf", "a\nInjected: 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SipHeaders h;
        HalynSip::AddSipHeader(h, SipHeader(c.name, c.value));
        Parsed out(
            "OPTIONS sip:x@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
            "To: <sip:x@h>\r\nCall-ID: 1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
        size_t before = static_cast<size_t>(osip_list_size(&out.get()->headers));
        auto added = AddCustomSipHeaders(h, out.get());
        auto list = ConvertFromSipHeaders(h);
        EXPECT_EQ(c.sendable ? 0u : kErrorBadHeaderOrContentType, added.GetError());
        EXPECT_EQ(c.sendable ? 0u : kErrorBadHeaderOrContentType, list.GetError());
        EXPECT_EQ(before + (c.sendable ? 1 : 0), static_cast<size_t>(osip_list_size(&out.get()->headers)));
        FreeConvertedHeaders(list.GetValue());
    }
    // A NUL inside a value.
    SipHeaders nul;
    HalynSip::AddSipHeader(nul, SipHeader("X-Nul", String("a\0b", 3)));
    EXPECT_EQ(kErrorBadHeaderOrContentType, CheckSipHeaders(nul).GetError());

    struct TypeCase {
        const char *type;
        bool ok;
    } types[] = {
        {"text/plain", true},
        {"application/xpidf+xml", true},
        {"text/plain; charset=utf-8", true},
        {"text", false},
        {"text/", false},
        {"text/plain\r\nX: 1", false},
        {"te xt/plain", false},
        {"text/plain;charset", false},
    };
    for (const TypeCase &t : types) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(t.ok, HalynSip::IsSendableContentType(t.type));
    }
}

TEST(Conversions, EventTypeNames) {
    struct Case {
        int type;
        const char *name;
    } cases[] = {
        {0, "EXOSIP_REGISTRATION_NEW"},     {1, "EXOSIP_REGISTRATION_SUCCESS"},
        {27, "EXOSIP_MESSAGE_NEW"},         {33, "EXOSIP_MESSAGE_GLOBALFAILURE"},
        {43, "EXOSIP_SUBSCRIPTION_NOTIFY"}, {53, "EXOSIP_NOTIFICATION_GLOBALFAILURE"},
        {54, "EXOSIP_EVENT_COUNT"},         {55, "UNKNOWN EXOSIP TYPE"},
        {60, "UNKNOWN EXOSIP TYPE"},        {-1, "UNKNOWN EXOSIP TYPE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(c.name, EventTypeName(c.type));
    }
}

TEST(Conversions, EventTraceMasksCredentials) {
    Parsed m(kMessage);
    ASSERT_TRUE(m.ok());
    eXosip_event_t event{};
    event.type = EXOSIP_MESSAGE_NEW;
    event.request = m.get();
    event.tid = 7;
    event.ss_reason = -1;
    std::string text = ToString(event).c_str();
    event.request = nullptr;
    EXPECT_EQ(0u, text.find(" {  type=EXOSIP_MESSAGE_NEW external_reference="));
    EXPECT_NE(std::string::npos, text.find(" request= { MESSAGE sip:bob@127.0.0.1:5072;line=abc SIP/2.0\\r\\n"));
    EXPECT_NE(std::string::npos, text.find(" response= { (null) } "));
    EXPECT_NE(std::string::npos, text.find(" tid=7 did=0 rid=0 cid=0 sid=0 nid=0 ss_status=0 ss_reason=-1 } "));
    EXPECT_EQ(std::string::npos, text.find("6629fae4"));
    EXPECT_EQ(std::string::npos, text.find("\r\n"));
    EXPECT_NE(std::string::npos, text.find("Authorization: ********"));
}

TEST(Conversions, MaskTable) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"INVITE sip:a@h;passwd=s3cret;x=1 SIP/2.0\r\n", "INVITE sip:a@h;passwd=********;x=1 SIP/2.0\r\n"},
        {"To: <sip:a@h;alg=md5>\r\n", "To: <sip:a@h;alg=********>\r\n"},
        {"Proxy-Authorization: Digest response=\"x\"\r\nX: 1\r\n", "Proxy-Authorization: ********\r\nX: 1\r\n"},
        {"authorization: Digest a\r\n", "authorization: ********\r\n"},
        {"X-Authorization: keep\r\n", "X-Authorization: keep\r\n"},
        {"To: <sip:a@h;password=x>\r\n", "To: <sip:a@h;password=x>\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(String(c.out), MaskSipSecrets(c.in));
    }
}

TEST(Conversions, MessagePointerTexts) {
    HalynSystem::StringStream s;
    HalynZoRed::operator<<(s, static_cast<const osip_message_t *>(nullptr));
    EXPECT_EQ(String(" { (null) } "), s.str());
    Parsed m(kMessage);
    HalynSystem::StringStream pointer;
    pointer << static_cast<const void *>(m.get());
    EXPECT_EQ(pointer.str(), ToString(m.get()));
}
