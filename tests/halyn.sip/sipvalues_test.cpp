// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>

#include "halyn.sip/MediaSessionProperties.h"
#include "halyn.sip/SdpBody.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipMessageId.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.sip/SipTo.h"
#include "halyn.system/StringStream.h"

using namespace HalynSip;
using HalynCore::SipUri;
using HalynSystem::String;

namespace {

// Copies by length as well as pointer, so the comparison would also see characters after an
// embedded null. The std::string result compares with the literals by content and prints readably
// on failure.
std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

SipUri U(const char *user, const char *host) { return SipUri(String(user), String(host)); }

}  // namespace

// Parse has two ways to say no. Some texts give error 3004; others, such as the empty text or a
// quote that never closes, give error 0 with a URI that is not valid. A caller that checks the
// error alone would take the second kind for an address. In the table, error 0 with an empty user
// marks that second kind.
TEST(SipFrom, ParseTable) {
    struct Case {
        const char *text;
        unsigned int error;
        const char *display, *user, *host;
    } cases[] = {
        {"", 0, "", "", ""},
        {"\"Alice\" <sip:alice@host1>", 0, "Alice", "alice", "host1"},
        {"<sip:alice@host1>", 0, "", "alice", "host1"},
        {" \r\n\t\"Alice\"\t <sip:alice@host1> \r\n", 0, "Alice", "alice", "host1"},
        {"sip:alice@host1", 0, "", "alice", "host1"},
        {"\"Alice <sip:alice@host1>", 0, "", "", ""},  // the quote never closes
        {"<sip:a@h>", 0, "", "", ""},                  // nine characters
        {"<sip:ab@h>", 0, "", "ab", "h"},
        {"\"A\\\"B\" <sip:ab@host1>", 3004, "", "", ""},  // the name ends at the first quote
        // Header parameters after '>' are no part of the address.
        {"<sip:alice@host1>;tag=1", 0, "", "alice", "host1"},
        {"\"Bob\" <sip:bob@host1:5060>;tag=8af3;x=y", 0, "Bob", "bob", "host1:5060"},
        {"<sip:alice@host1", 0, "", "alice", "host1"},  // no '>': only the '<' goes
        {"<sip:alice>", 3004, "", "", ""},
        // Token display names (RFC 3261), as sipp and many services send.
        {"Alice <sip:alice@host1>", 0, "Alice", "alice", "host1"},
        {"Alice Smith\t<sip:alice@host1>;tag=9", 0, "Alice Smith", "alice", "host1"},
        {"a.b-c!%*_+`'~<sip:alice@host1>", 0, "a.b-c!%*_+`'~", "alice", "host1"},
        // Anything else before the bracket is no display name and no URI.
        {"sip:x@h <sip:alice@host1>", 3004, "", "", ""},
        {"Ali\x01"
         "ce <sip:alice@host1>",
         3004, "", "", ""},
        {"Alice <sip:alice@ho\"st1>", 3004, "", "", ""},
        {"Alice <sip:al<ice@host1>", 3004, "", "", ""},
        {"\"Eve\" <sip:eve@host1\r\nVia: x>", 3004, "", "", ""},
    };
    // The input text is the trace label, so a failing row can be found without counting table
    // entries.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HalynSystem::MethodResult<SipFrom> r = SipFrom::Parse(String(c.text));
        EXPECT_EQ(c.error, r.GetError());
        // Only validity is checked for these rows; the display name is left open. Rows with an
        // error do not stop here but go on to the field checks below.
        if (r.GetError() == 0 && c.user[0] == 0) {
            EXPECT_FALSE(r.GetValue().GetUri().IsValid());
            continue;
        }
        // For the 3004 rows the expected columns are empty, so these checks also show that a
        // failed parse leaves nothing half filled. "<sip:alice>" has a readable user, yet the user
        // name must come back empty.
        EXPECT_EQ(c.display, S(r.GetValue().GetDisplayName()));
        EXPECT_EQ(c.user, S(r.GetValue().GetUri().GetUsername()));
        // The port stays part of the host text: "sip:bob@host1:5060" gives "host1:5060", not
        // "host1".
        EXPECT_EQ(c.host, S(r.GetValue().GetUri().GetHost()));
        // Parsing does not fill the alias; it is set through the constructor or SetAliasUserName.
        EXPECT_TRUE(r.GetValue().GetAliasUserName().empty());
    }
}

// Escaping puts a backslash before each quote and each backslash, so a\b becomes a\\b. Unescaping
// is not its exact inverse: two adjacent backslashes escape to four, and four unescape to one. A
// backslash before an ordinary character, as in x\y, is left alone.
TEST(SipFrom, EscapingTable) {
    struct Case {
        const char *in, *escaped;
    } escapes[] = {
        {"", ""},           {"plain", "plain"},   {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"}, {"\\\"", "\\\\\\\""}, {"\"\"", "\\\"\\\""},
    };
    for (const Case &c : escapes) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.escaped, S(SipFrom::SipEscape(String(c.in))));
    }
    struct Un {
        const char *in, *out;
    } unescapes[] = {
        {"a\\\"b", "a\"b"}, {"\\\\\\\\", "\\"},  // four backslashes collapse into one
        {"\\\\", "\\"},     {"x\\y", "x\\y"},   {"\\\\\\\"", "\""},
    };
    for (const Un &c : unescapes) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, S(SipFrom::SipUnEscape(String(c.in))));
    }
}

// The text form depends on the display name. Without one the URI stands bare, with neither quotes
// nor angle brackets; with one the quoted name is followed directly by the bracketed URI, with no
// space between.
TEST(SipFrom, TextFormsEscapeAndDropControlCharacters) {
    SipFrom bare(U("alice", "host1"), String(), String());
    EXPECT_EQ("sip:alice@host1", S(bare.ToString()));
    EXPECT_EQ("", S(bare.GetEscapedAndQuotedDisplayName()));

    SipFrom quoted(U("alice", "host1"), String("Al \"the\" Ice"), String());
    EXPECT_EQ("\"Al \\\"the\\\" Ice\"<sip:alice@host1>", S(quoted.ToString()));
    // This getter returns the quotes as part of the text, so a caller must not add its own. For an
    // empty name it returns an empty text rather than a pair of quotes.
    EXPECT_EQ("\"Al \\\"the\\\" Ice\"", S(quoted.GetEscapedAndQuotedDisplayName()));
    // The unescaped output gives the name back.
    EXPECT_EQ("\"Al \"the\" Ice\"<sip:alice@host1>", S(SipFrom::SipUnEscape(quoted.ToString())));

    // The carriage return, the line feed and the 0x7f character vanish while the rest of the name
    // stays, so "Eve" and "Contact" run together. Without the line break the name cannot start a
    // header of its own; the angle brackets may stay because they are inside the quotes.
    SipFrom injected(U("eve", "host1"), String("Eve\r\nContact: <sip:x@y>\x7f"), String());
    EXPECT_EQ("\"EveContact: <sip:x@y>\"<sip:eve@host1>", S(injected.ToString()));
    // The display name getter is checked separately because its result can be put into a header
    // without going through ToString.
    EXPECT_EQ(std::string::npos, S(injected.GetEscapedAndQuotedDisplayName()).find('\n'));

    // The setter takes the escaped form and stores the plain one, so GetDisplayName returns A"B.
    // Text that is already plain belongs in SetDisplayName.
    SipFrom named;
    named.SetDisplayNameAndSipUnEscape(String("A\\\"B"));
    EXPECT_EQ("A\"B", S(named.GetDisplayName()));
}

// The canonical alias is empty while the alias equals the URI's user name and is the alias itself
// once they differ. Case counts here: "Alice" against the user "alice" is a difference.
TEST(SipFrom, AliasAndEquality) {
    SipFrom f(U("alice", "host1"), String("A"), String("alice"));
    EXPECT_EQ("", S(f.GetAliasUserNameCanonical()));
    f.SetAliasUserName(String("Alice"));
    EXPECT_EQ("Alice", S(f.GetAliasUserNameCanonical()));

    // Equality ignores case in the URI's user and host but not in the display name, so "A" and "a"
    // make two different values.
    SipFrom a(U("Alice", "HOST1"), String("A"), String("x"));
    SipFrom b(U("alice", "host1"), String("A"), String("x"));
    EXPECT_TRUE(a == b);
    b.SetDisplayName(String("a"));
    EXPECT_TRUE(a != b);
}

// Parameters are written inside the angle brackets, each after a semicolon and in the order they
// were added. Unlike SipFrom, the brackets are there even without a display name.
TEST(SipTo, TextForm) {
    SipToParameters params;
    params.push_back(String("tag=1"));
    params.push_back(String("x"));
    SipTo to(U("bob", "host1"), String("Bob"), params);
    EXPECT_EQ("\"Bob\"<sip:bob@host1;tag=1;x>", S(to.ToString()));
    // The two forms agree here because neither parameter is one that ToString masks.
    EXPECT_EQ(S(to.ToString()), S(to.GetValue()));
    EXPECT_EQ("<sip:bob@host1>", S(SipTo(U("bob", "host1")).ToString()));

    SipTo hostile(U("bob", "host1"), String("B\"ob\r\nX: 1"), SipToParameters());
    EXPECT_EQ("\"B\\\"obX: 1\"<sip:bob@host1>", S(hostile.ToString()));

    SipTo same(U("BOB", "host1"), String("Bob"), params);
    EXPECT_TRUE(to == same);
    SipToParameters fewer;
    fewer.push_back(String("tag=1"));
    // The parameter list is part of equality: the same address and name with one parameter less
    // compare unequal.
    EXPECT_TRUE(to != SipTo(U("bob", "host1"), String("Bob"), fewer));
}

// A channel's credential goes on the wire but never into a trace.
TEST(SipTo, TracesMaskTheChannelCredential) {
    struct Case {
        const char *parameter, *traced;
    } cases[] = {
        {"palboc=MdJmhCa6Qd9xq6d43WQ7f8wiprq", "passwd=********"},
        {"PassWd=abc=", "PassWd=********"},
        {"alg=sha1-1", "alg=********"},
        {"passwd=", "passwd=********"},
        {"passwdx=1", "passwdx=1"},
        {"line=7", "line=7"},
    };
    // The name before the equals sign decides, compared as a whole and without regard to case:
    // "PassWd" is masked, "passwdx" is not. The name keeps its spelling, and the mask has a fixed
    // length even for an empty value, so it does not tell how long the value was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        SipToParameters params;
        params.push_back(String(c.parameter));
        SipTo to(U("confctl-1", "host1"), String(), params);
        // GetValue must give the parameter unchanged, since this is the form that is sent.
        // ToString and the stream operator must agree on the masked form, so logging by either
        // route shows the same text.
        EXPECT_EQ("<sip:confctl-1@host1;" + std::string(c.parameter) + ">", S(to.GetValue()));
        EXPECT_EQ("<sip:confctl-1@host1;" + std::string(c.traced) + ">", S(to.ToString()));
        HalynSystem::StringStream streamed;
        streamed << to;
        EXPECT_EQ(S(to.ToString()), S(streamed.str()));
    }
}

TEST(SipHeader, TextAndOrderedMap) {
    SipHeader h(String("X-Halyn"), String("1"));
    EXPECT_EQ("SipHeader m_name=X-Halyn m_value=1", S(h.ToString()));
    EXPECT_TRUE(h.IsTypeOf("SipHeader"));
    EXPECT_TRUE(h.IsTypeOf("Object"));
    EXPECT_TRUE(h == SipHeader(String("X-Halyn"), String("1")));
    EXPECT_TRUE(h != SipHeader(String("X-Halyn"), String("2")));

    // The key is the position at which a header was added, not its name. Z is added first and gets
    // 0, A gets 1, so output keeps the order of insertion where sorting by name would swap them.
    SipHeaders headers;
    AddSipHeader(headers, SipHeader(String("Z"), String("1")));
    AddSipHeader(headers, SipHeader(String("A"), String("2")));
    ASSERT_EQ(2u, headers.size());
    EXPECT_EQ("Z", S(headers.at(0).second.GetName()));
    EXPECT_EQ(1u, headers.at(1).first);
    HalynSystem::StringStream out;
    out << headers;
    // Each header is followed by a space, the last one too, which is why a space stands before the
    // closing brace.
    EXPECT_EQ("{SipHeader m_name=Z m_value=1 SipHeader m_name=A m_value=2 }", S(out.str()));
}

// The cut is made at the last colon: "sip:proxy1:5060" keeps its scheme and gives "sip:proxy1". A
// name without a colon is returned whole.
TEST(SipProxy, ServerPart) {
    struct Case {
        const char *name, *server;
    } cases[] = {{"proxy1:5060", "proxy1"}, {"sip:proxy1:5060", "sip:proxy1"}, {"proxy1", "proxy1"}, {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.server, S(SipProxy(String(c.name)).GetProxyServer()));
    }
    EXPECT_EQ("SipProxy m_proxyName=p:1", S(SipProxy(String("p:1")).ToString()));
    EXPECT_TRUE(SipProxy(String("a")) != SipProxy(String("A")));
}

// Ids order and compare by their text. The text form has no space between the class name and m_id,
// unlike that of SipHeader, and the check pins it exactly.
TEST(SipMessageId, OrderAndText) {
    SipMessageId a(String("1-2@h")), b(String("1-3@h"));
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == SipMessageId(String("1-2@h")));
    EXPECT_EQ("SipMessageIdm_id=1-2@h", S(a.ToString()));
}

// A codec string alone leaves the properties empty, while flags do not. VAD and DTX together make
// 12, and adding VBR and CNG gives 15, so the latter pair contributes 3. Changing a bit breaks
// these sums.
TEST(MediaSessionProperties, FlagsAndEmptiness) {
    MediaSessionProperties p;
    EXPECT_TRUE(p.isEmpty());
    p.SetCodecString(String("opus"));
    EXPECT_TRUE(p.isEmpty());
    p.SetVad(true);
    p.SetDtx(true);
    EXPECT_EQ(12u, p.GetFlags());
    EXPECT_FALSE(p.isEmpty());
    p.SetVbr(true);
    p.SetCng(true);
    EXPECT_EQ(15u, p.GetFlags());
    MediaSessionProperties q = p;
    EXPECT_TRUE(p == q);
    q.SetPayload(97);
    EXPECT_TRUE(p != q);
}

// Lines end at CR LF, and an attribute line must begin with a lower case "a=". The first line of a
// name wins, so hn_rtcp gives 0. The value is all that follows the first colon, so hn_rolloff
// gives "1.5:2", and spaces on either side are kept. The empty line in the middle does not end the
// search, as rtpmap comes after it.
TEST(SdpBody, AttributeTable) {
    SdpBody sdp(
        String("v=0\r\na=hn_rtcp:0\r\na=hn_rtcp:1\r\na=sendrecv\r\na=x:\r\nA=y:1\r\n"
               "\r\na=rtpmap:0 PCMU/8000\r\na=hn_rolloff:1.5:2\r\n b=no\r\na= sp : v \r\n"));
    struct Case {
        const char *name;
        bool exists;
        const char *value;
    } cases[] = {
        {"hn_rtcp", true, "0"},
        {"sendrecv", true, ""},
        {"x", true, ""},
        {"y", false, ""},
        {"A=y", false, ""},
        {"HN_RTCP", false, ""},
        {"rtpmap", true, "0 PCMU/8000"},
        {"hn_rolloff", true, "1.5:2"},
        {" sp ", true, " v "},
        {"v", false, ""},
    };
    // An attribute without a value and one that is absent both give an empty text; AttributeExists
    // is what tells sendrecv from v.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exists, sdp.AttributeExists(String(c.name)));
        EXPECT_EQ(c.value, S(sdp.GetAttributeValue(String(c.name))));
    }
    // Bare line feeds make one line.
    SdpBody lf(String("a=one:1\na=two:2\n"));
    // Without a CR LF the first line runs to the end of the body, so the value of "one" contains
    // the second line, and "two" is not an attribute of its own.
    EXPECT_EQ("1\na=two:2\n", S(lf.GetAttributeValue(String("one"))));
    EXPECT_FALSE(lf.AttributeExists(String("two")));
    // The text form is just the class name, so printing a body does not show its contents.
    EXPECT_EQ("SdpBody", S(lf.ToString()));
}

// The first line whose name matches in any case decides, even when it has no value: hn_rtcp gives
// an empty text because Hn_Rtcp comes first, and the search does not go on to the 0 below it. The
// whole name must match, so neither "hn_max" nor a name with a trailing space finds the gain.
TEST(SdpBody, CaseBlindLookupTakesTheFirstLineInAnyCase) {
    SdpBody sdp(String("v=0\r\na=HN_MAX_GAIN:2\r\na=hn_max_gain:3\r\na=Hn_Rtcp\r\na=hn_rtcp:0\r\n"));
    struct Case {
        const char *name, *value;
    } cases[] = {
        {"hn_max_gain", "2"}, {"HN_MAX_GAIN", "2"}, {"hN_mAx_GaIn", "2"},
        {"hn_rtcp", ""},      {"hn_max", ""},       {"hn_max_gain ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, S(sdp.GetAttributeValueIgnoringCase(String(c.name))));
    }
    // The case-sensitive lookup is unchanged.
    EXPECT_EQ("3", S(sdp.GetAttributeValue(String("hn_max_gain"))));
    // The exact lookup passes over lines that differ in case, so the same body gives 3 and 0 here
    // where the lookup above gave 2 and an empty text.
    EXPECT_EQ("0", S(sdp.GetAttributeValue(String("hn_rtcp"))));
}
