// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>

#include "halyn.core/SipUri.h"
#include "halyn.system/Map.h"
#include "halyn.system/StringStream.h"

using HalynCore::SipUri;
using HalynCore::Uri;
using HalynSystem::String;

namespace {

// Passes the length along, so a 0 byte inside a String takes part in the comparison instead of
// cutting it short.
std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

}  // namespace

// The last '@' splits user from host, so a@b@host1 gives user a%40b, while port and parameters
// stay in the host text. One leading sip: is dropped, in lower case only; SIP: or a second sip:
// remains part of the user. Empty text is no error, but a missing '@' or an empty half gives 3004.
TEST(SipUri, ParseTable) {
    struct Case {
        const char *text;
        unsigned int error;
        const char *user, *host;
    } cases[] = {
        {"", 0, "", ""},
        {"alice", 3004, "", ""},
        {"sip:@host1", 3004, "", ""},
        {"sip:alice@", 3004, "", ""},
        {"alice@host1", 0, "alice", "host1"},
        {"sip:alice@host1", 0, "alice", "host1"},
        {"SIP:alice@host1", 0, "SIP:alice", "host1"},
        {"sip:john doe@host1", 0, "john%20doe", "host1"},
        {"sip:a@b@host1", 0, "a%40b", "host1"},
        {"sip:alice@host1:5060;tag=x", 0, "alice", "host1:5060;tag=x"},
        {"xsip:alice@host1", 0, "xsip:alice", "host1"},
        {"sip:sip:alice@host1", 0, "sip:alice", "host1"},
        // Nothing that could end a SIP header line or its brackets gets in.
        {"sip:alice@host1\r\nVia: evil", 3004, "", ""},
        {"sip:alice\n@host1", 3004, "", ""},
        {"sip:al\tice@host1", 3004, "", ""},
        {"sip:alice@ho\x7fst1", 3004, "", ""},
        {"sip:alice@host1>;x=1", 3004, "", ""},
        {"sip:<alice@host1", 3004, "", ""},
        {"sip:\"alice\"@host1", 3004, "", ""},
        {"sip:alice@host 1", 3004, "", ""},
        {"Alice <sip:alice@host1>", 3004, "", ""},
        {"sip:alice@host1\0x", 0, "alice", "host1"},  // the C text ends at the 0 byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HalynSystem::MethodResult<SipUri> r = SipUri::Parse(String(c.text));
        EXPECT_EQ(c.error, r.GetError());
        // The value is read on refused rows too: a failed parse has to yield an empty URI, not a
        // half filled one.
        EXPECT_EQ(c.user, S(r.GetValue().GetUsername()));
        EXPECT_EQ(c.host, S(r.GetValue().GetHost()));
        EXPECT_TRUE(r.GetValue().GetTag().empty());
    }
}

TEST(SipUri, ParseRefusesEveryControlByte) {
    for (int c = 0; c < 0x20; ++c) {
        SCOPED_TRACE(c);
        String user = String("al") + static_cast<char>(c) + "ice@host1";
        String host = String("alice@ho") + static_cast<char>(c) + "st1";
        if (c != 0) {
            EXPECT_EQ(3004u, SipUri::Parse(String(user.c_str(), user.length())).GetError());
        }
        // The explicit length matters when c is 0: taken as C text, the string would end at
        // alice@ho and have no control byte left to refuse.
        EXPECT_EQ(3004u, SipUri::Parse(String(host.c_str(), host.length())).GetError());
    }
}

// With a base, text lacking an '@' is a user name and borrows the base's whole host text, port
// included. Text with its own host ignores the base, and sip: alone gives an empty user without an
// error. A refused text leaves the host empty rather than falling back to host9:5060.
TEST(SipUri, ParseOnBaseTakesBareUserNames) {
    SipUri base(String("x"), String("host9:5060"));
    struct Case {
        const char *text;
        unsigned int error;
        const char *user, *host;
    } cases[] = {
        {"bob", 0, "bob", "host9:5060"},  {"sip:bob", 0, "bob", "host9:5060"},
        {"sip:", 0, "", "host9:5060"},    {"bob smith", 0, "bob%20smith", "host9:5060"},
        {"bob@host1", 0, "bob", "host1"}, {"bob\r\nX: 1", 3004, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HalynSystem::MethodResult<SipUri> r = SipUri::Parse(String(c.text), base);
        EXPECT_EQ(c.error, r.GetError());
        EXPECT_EQ(c.user, S(r.GetValue().GetUsername()));
        EXPECT_EQ(c.host, S(r.GetValue().GetHost()));
    }
}

TEST(SipUri, TextForms) {
    SipUri spaced = SipUri::Parse(String("sip:john doe@host1")).GetValue();
    EXPECT_EQ("sip:john%20doe@host1", S(spaced.GetFullUri()));
    EXPECT_EQ("sip:john%20doe@host1", S(spaced.GetFullUri(true)));
    // Only this form undoes the escapes; the full URI and ToString show the user name as stored.
    EXPECT_EQ("sip:john doe@host1", S(spaced.GetUnencodedUri()));
    EXPECT_EQ("SipUri( m_username=john%20doe m_host=host1)", S(spaced.ToString()));
    HalynSystem::StringStream out;
    out << SipUri(String("alice"), String("host1"));
    EXPECT_EQ("SipUri( m_username=alice m_host=host1)", S(out.str()));

    // The host field holds everything after the '@'. GetDomain stops at the first ':' and GetPort
    // returns all that follows it, so the port here is 5060;tag=x and not a bare number. The
    // separate tag t1 does not show up in the full URI.
    SipUri tagged(String("alice"), String("host1:5060;tag=x"), String("t1"));
    EXPECT_EQ("sip:alice@host1:5060;tag=x", S(tagged.GetFullUri()));
    EXPECT_EQ("host1", S(tagged.GetDomain()));
    EXPECT_EQ("5060;tag=x", S(tagged.GetPort()));
    SipUri plain(String("a"), String("host1"));
    EXPECT_EQ("host1", S(plain.GetDomain()));
    EXPECT_EQ("", S(plain.GetPort()));

    // A URI lacking either half has no text form: the result is empty, not a fragment such as
    // sip:alice@.
    SipUri noHost(String("alice"), String());
    SipUri noUser(String(), String("host1"));
    EXPECT_EQ("", S(noHost.GetFullUri()));
    EXPECT_EQ("", S(noUser.GetUnencodedUri()));
    EXPECT_FALSE(noHost.IsValid());
    tagged.Clear();
    EXPECT_TRUE(tagged.GetUsername().empty() && tagged.GetHost().empty() && tagged.GetTag().empty());
}

TEST(SipUri, UserNameEncoding) {
    SipUri uri;
    // An escape already present is kept: the '%' does not turn into %25, so 50%20off is stored
    // unchanged and decodes to 50 off.
    uri.SetUsernameFromUnencoded(String("50%20off"));
    EXPECT_EQ("50%20off", S(uri.GetUsername()));
    EXPECT_EQ("50 off", S(uri.GetUnencodedUsername()));
    // The plain setter stores its text as given, without encoding the space.
    uri.SetUsername(String("a b"));
    EXPECT_EQ("a b", S(uri.GetUsername()));
    EXPECT_EQ("a%20b%40c", S(SipUri::EncodeUsername(String("a b@c"))));
    // A '%' with no two digits after it is copied through, so the last character survives
    // decoding.
    EXPECT_EQ("a b@c%", S(SipUri::UnencodeUsername(String("a%20b%40c%"))));
}

// Equality leaves the tag out, but the order uses it as the last key after user and host. Two URIs
// can therefore be equal while one still sorts before the other, as t1 and t2 do.
TEST(SipUri, EqualityIgnoresCaseAndTagOrderDoesNot) {
    SipUri a = SipUri::Parse(String("sip:Alice@HOST1")).GetValue();
    SipUri b = SipUri::Parse(String("sip:alice@host1")).GetValue();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    SipUri t1(String("alice"), String("host1"), String("1"));
    SipUri t2(String("alice"), String("host1"), String("2"));
    EXPECT_TRUE(t1 == t2);
    EXPECT_TRUE(t1 < t2);
    EXPECT_FALSE(t2 < t1);

    // User names decide before hosts.
    EXPECT_TRUE(SipUri(String("a"), String("z")) < SipUri(String("b"), String("a")));
    // By byte value 'B' (66) would come before 'a' (97); the expected result needs hosts compared
    // without case.
    EXPECT_TRUE(SipUri(String("a"), String("a")) < SipUri(String("a"), String("B")));
    EXPECT_TRUE(SipUri(String("a"), String("h")) != SipUri(String("a"), String("i")));

    // As a map key, case variants meet in one entry.
    HalynSystem::Map<SipUri, int> map;
    map.insert(a, 1);
    EXPECT_FALSE(map.insert(b, 2).second);
    EXPECT_EQ(1u, map.size());
}

// IsUri is stricter than Parse about the form: sip: is required, and the last '@' must lie beyond
// index 5. In sip:a@b@host1 the first '@' is at 5 but the last is at 7, so it passes. Escapes need
// two upper case hex digits. A space is allowed in the user but not in the host, which may be
// empty.
TEST(SipUri, IsUriTable) {
    struct Case {
        const char *text;
        bool uri;
    } cases[] = {
        {"", false},
        {"sip:a@host1", false},  // last '@' at index 5
        {"sip:ab@", true},       // the host is not looked at
        {"sip:ab@host1", true},
        {"ab@host1", false},
        {"sip:ab", false},
        {"sip:a%2Fb@host1", true},
        {"sip:a%2fb@host1", false},
        {"sip:ab%2@host1", false},
        {"sip:a%20<b@host1", false},
        {"sip:a b@host1", true},
        {"sip:a@b@host1", true},
        {"sip:a#b@host1", false},
        {"sip:confctl-1234@host1", true},
        {"sip:ab@host1\r\nVia: x", false},
        {"sip:ab@host 1", false},
        {"sip:ab@host1>", false},
        {"sip:ab@\"host1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.uri, SipUri::IsUri(String(c.text)));
    }
}

TEST(SipUri, ChannelUriLength) {
    // Starts at a value no check expects, so the 0 after a success must have been written by the
    // call.
    int error = -1;
    // The prefix has 12 characters and @host1 has 6, hence 18: the text is exactly 1024 long, the
    // longest accepted.
    std::string ok = "sip:confctl-" + std::string(1024 - 18, 'x') + "@host1";
    ASSERT_EQ(1024u, ok.size());
    EXPECT_TRUE(SipUri::IsValidChannelUri(String(ok.c_str()), &error));
    EXPECT_EQ(0, error);
    std::string longer = "sip:confctl-" + std::string(1025 - 18, 'x') + "@host1";
    EXPECT_FALSE(SipUri::IsValidChannelUri(String(longer.c_str()), &error));
    EXPECT_EQ(3093, error);
    // Kept at the allowed length so that only the lower case escape %2f can be the cause: 3095
    // reports the form, 3093 the length.
    std::string bad = "sip:a%2fb" + std::string(1024 - 15, 'x') + "@host1";
    ASSERT_EQ(1024u, bad.size());
    EXPECT_FALSE(SipUri::IsValidChannelUri(String(bad.c_str()), &error));
    EXPECT_EQ(3095, error);
    EXPECT_FALSE(SipUri::IsValidChannelUri(String("nope"), nullptr));
}

// The predicates match the start of the user name and respect case: registrar2 still counts as a
// registrar, but Confctl-1 is not a channel. The character after confctl decides between channel
// and notifier.
TEST(Uri, PrefixPredicates) {
    struct Case {
        const char *user;
        bool channel, notifier, registrar, pstn;
    } cases[] = {
        {"confctl-1", true, false, false, false},      {"confctl_ntfy", false, true, false, false},
        {"Confctl-1", false, false, false, false},     {"registrar", false, false, true, false},
        {"registrar2", false, false, true, false},     {"*123", false, false, false, true},
        {"dialout-pstn-1", false, false, false, true}, {"alice", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        SipUri u(String(c.user), String("host1"));
        EXPECT_EQ(c.channel, Uri::IsChannel(u));
        EXPECT_EQ(c.notifier, Uri::IsEDialNotifier(u));
        EXPECT_EQ(c.registrar, Uri::IsRegistrar(u));
        EXPECT_EQ(c.pstn, Uri::IsPSTN(u));
    }
}
