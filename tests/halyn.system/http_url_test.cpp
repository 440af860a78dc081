// ctest-labels: asan
#include "halyn.system/HttpUrl.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace HalynSystem;

namespace {

String Wire(const HttpUrl &url) { return url.ToStringWithParameters(true).GetValue(); }

HttpUrl Parsed(const char *text) {
    MethodResult<HttpUrl> parsed = HttpUrl::Parse(text);
    EXPECT_EQ(0u, parsed.GetError()) << text;
    return parsed.GetValue();
}

}  // namespace

TEST(HttpUrl, ParseSplitsBaseAndSortsParameters) {
    struct Case {
        const char *text;
        const char *base;
        const char *wire;
    } cases[] = {
        {"http://h/p?b=2&a=1", "http://h/p", "http://h/p?a=1&b=2"},
        {"http://h/p?a=x%20y", "http://h/p", "http://h/p?a=x%2520y"},  // nothing decoded
        {"http://h/p?", "http://h/p", "http://h/p"},
        {"http://h/p??", "http://h/p", "http://h/p"},
        {"?a=1", "a=1", "a=1"},
        {"http://h/p?a=1&&b", "http://h/p", "http://h/p?a=1&b="},
        {"http://h/p?a=&=b&==", "http://h/p", "http://h/p?a=&b="},
        {"http://h/p?a=1&a=2", "http://h/p", "http://h/p?a=2"},  // a later duplicate wins
        {"", "", ""},
        {"?", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HttpUrl url = Parsed(c.text);
        EXPECT_STREQ(c.base, url.ToStringWithoutParameters().c_str());
        EXPECT_STREQ(c.wire, Wire(url).c_str());
    }
    EXPECT_FALSE(Parsed("").IsValid());
    EXPECT_EQ("", Parsed("http://h/p?a=1&&b").GetParameterValue("b"));
}

TEST(HttpUrl, ParseRefusesSecondQueryAndDoubleEquals) {
    for (const char *text : {"http://h/p?a=1?b=2", "http://h/p?a=1=2", "a?b?c"}) {
        SCOPED_TRACE(text);
        MethodResult<HttpUrl> parsed = HttpUrl::Parse(text);
        EXPECT_EQ(3004u, parsed.GetError());
        EXPECT_FALSE(parsed.GetValue().IsValid());
        EXPECT_EQ("", Wire(parsed.GetValue()));
    }
}

TEST(HttpUrl, ParametersAreOrderedByNameBytes) {
    HttpUrl url = Parsed("http://h/p");
    url.SetParameterValue("b", "4");
    url.SetParameterValue("aa", "3");
    url.SetParameterValue("a", "2");
    url.SetParameterValue("B", "1");
    EXPECT_EQ("B=1&a=2&aa=3&b=4", url.GetUrlEncodedParameterList(true).GetValue());
}

TEST(HttpUrl, ValueSettersFormatNumbers) {
    struct Case {
        void (*set)(HttpUrl &);
        const char *stored;
    } cases[] = {
        {[](HttpUrl &u) { u.SetParameterValue("v", -7); }, "-7"},
        {[](HttpUrl &u) { u.SetParameterValue("v", 4000000000u); }, "4000000000"},
        {[](HttpUrl &u) { u.SetParameterValue("v", -9000000000LL); }, "-9000000000"},
        {[](HttpUrl &u) { u.SetParameterValue("v", 18000000000000000000ULL); }, "18000000000000000000"},
        {[](HttpUrl &u) { u.SetParameterValue("v", 2.5); }, "2.5"},
        {[](HttpUrl &u) { u.SetParameterValue("v", 1000000.0); }, "1e+06"},
        {[](HttpUrl &u) { u.SetParameterValue("v", true); }, "1"},
        {[](HttpUrl &u) { u.SetParameterValue("v", false); }, "0"},
        {[](HttpUrl &u) { u.SetParameterValue("v", "a b"); }, "a b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        HttpUrl url;
        c.set(url);
        EXPECT_STREQ(c.stored, url.GetParameterValue("v").c_str());
    }
    HttpUrl url;
    EXPECT_EQ("", url.GetParameterValue("missing"));
}

TEST(HttpUrl, FlaggedParametersAndClearing) {
    HttpUrl url = Parsed("http://h/p");
    url.SetParameterValue("pwd", String("x"), true);
    url.SetParameterValue("user", "u");
    EXPECT_EQ("http://h/p?pwd=x", url.ToStringWithParameters(false).GetValue());
    url.SetParameterValue("pwd", String("y"), false);  // the mark stays
    EXPECT_EQ("pwd=y", url.GetUrlEncodedParameterList(false).GetValue());

    HttpUrl plain = Parsed("http://h/p?a=1");
    EXPECT_EQ("http://h/p", plain.ToStringWithParameters(false).GetValue());

    url.Clear();  // base and parameters go, the mark stays
    EXPECT_FALSE(url.IsValid());
    EXPECT_EQ("", Wire(url));
    url.SetParameterValue("pwd", "z");
    EXPECT_EQ("pwd=z", url.GetUrlEncodedParameterList(false).GetValue());
    url.ClearParameterValue("pwd");  // and now the mark too
    url.SetParameterValue("pwd", "z");
    EXPECT_EQ("", url.GetUrlEncodedParameterList(false).GetValue());
    url.ClearParameterValue("absent");
}

TEST(HttpUrl, TraceTextMasksCredentialNamesEvenWhenNotFlagged) {
    HttpUrl url = Parsed(
        "https://h/p?pwd=a&app_token=b&chan_passwd=c&sip_HA1=d&client_secret=e&ApiKey=f"
        "&session_cookie=g&Password=h&user=ann");
    EXPECT_EQ(
        "https://h/p?ApiKey=***&Password=***&app_token=***&chan_passwd=***&client_secret=***"
        "&pwd=***&session_cookie=***&sip_HA1=***&user=ann",
        url.ToString());
}

TEST(HttpUrl, TraceTextMasksSecretsButWireKeepsThem) {
    HttpUrl url = Parsed("https://h/p?auth_token=T0k3n&x=1");
    url.SetParameterValue("password", String("s3cr&t"), true);
    EXPECT_EQ("https://h/p?auth_token=***&password=***&x=1", url.ToString());
    EXPECT_EQ("https://h/p?auth_token=T0k3n&password=s3cr%26t&x=1", Wire(url));
    EXPECT_EQ("auth_token=T0k3n&password=s3cr%26t&x=1", url.GetUrlEncodedParameterList(true).GetValue());

    struct Case {
        const char *base, *traced;
    } authorities[] = {
        {"https://ann:pa55@h/p", "https://ann:***@h/p"}, {"http://ann:p@ss@h:8080/p", "http://ann:***@h:8080/p"},
        {"https://ann@h/p", "https://ann@h/p"},          {"https://ann:pw@h", "https://ann:***@h"},
        {"https://h:443/a@b", "https://h:443/a@b"},      {"relative/a:b@c", "relative/a:b@c"},
    };
    for (const Case &c : authorities) {
        HttpUrl withUser = Parsed(c.base);
        EXPECT_EQ(c.traced, withUser.ToString()) << c.base;
        EXPECT_EQ(c.base, Wire(withUser)) << c.base;
    }
}

TEST(HttpUrl, EqualityIgnoresFlags) {
    HttpUrl a = Parsed("http://h/p?a=1");
    HttpUrl b = Parsed("http://h/p");
    EXPECT_NE(a, b);
    b.SetParameterValue("a", String("1"), true);
    EXPECT_EQ(a, b);
    HttpUrl c(b);
    EXPECT_EQ(c, a);
    c = Parsed("http://h/q?a=1");
    EXPECT_NE(c, a);
}

TEST(HttpUrl, PercentCodec) {
    struct Case {
        const char *plain;
        const char *encoded;
    } encodeCases[] = {
        {"a b-c.d_e~f", "a%20b%2Dc%2Ed%5Fe%7Ef"},
        {"\xC3\xA9", "%C3%A9"},
        {"AZaz09", "AZaz09"},
        {"+/%", "%2B%2F%25"},
        {"", ""},
    };
    for (const Case &c : encodeCases) {
        SCOPED_TRACE(c.plain);
        EXPECT_STREQ(c.encoded, HttpUrl::UrlEncode(c.plain).GetValue().c_str());
        EXPECT_EQ(String(c.plain), HttpUrl::UrlDecode(c.encoded).GetValue());
    }
    String zero("a\0b", 3);
    EXPECT_EQ("a%00b", HttpUrl::UrlEncode(zero).GetValue());
    EXPECT_EQ(zero, HttpUrl::UrlDecode("a%00b").GetValue());

    Case decodeCases[] = {
        {"100%", "100%"}, {"%4", "%4"},     {"a+b", "a+b"}, {"%41%4a", "AJ"},
        {"%%41", "%A"},   {"%zz1", "%zz1"}, {"x%4", "x%4"}, {"%", "%"},
    };
    for (const Case &c : decodeCases) {
        SCOPED_TRACE(c.plain);
        EXPECT_STREQ(c.encoded, HttpUrl::UrlDecode(c.plain).GetValue().c_str());
    }
}

TEST(HttpUrl, BaseInspection) {
    struct Case {
        const char *base;
        const char *host;
        int port;
        const char *path;
        const char *protocolAndHost;
        bool secure;
        bool relative;
    } cases[] = {
        {"http://h:8080/x", "h", 8080, "/x", "http://h", false, false},
        {"https://h/x", "h", 443, "/x", "https://h", true, false},
        {"https://h:0/x", "h", 443, "/x", "https://h", true, false},
        {"http://h:abc/", "h", 80, "/", "http://h", false, false},
        {"https://h:8443/x", "h", 8443, "/x", "https://h", true, false},
        {"http://h", "h", 80, "/", "http://h", false, false},
        {"http://h/a/b", "h", 80, "/a/b", "http://h", false, false},
        {"http://h:4294967296/", "h", 80, "/", "http://h", false, false},  // low 32 bits are 0
        {"dir/file", "dir/file", 80, "dir/file", "http://dir/file", false, true},
        {"HTTP://h/", "HTTP://h/", 80, "HTTP://h/", "http://HTTP://h/", false, true},
        {"", "", 80, "", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        HttpUrl url = Parsed(c.base);
        EXPECT_STREQ(c.host, url.GetHost().c_str());
        EXPECT_EQ(c.port, url.GetPort());
        EXPECT_STREQ(c.path, url.GetPath().c_str());
        EXPECT_STREQ(c.protocolAndHost, url.GetProtocolAndHost().c_str());
        EXPECT_EQ(c.secure, url.IsSecure());
        EXPECT_EQ(c.relative, url.IsRelative());
    }
}

// Where the transfer connects, as libcurl reads the base; user info is
// refused, and an IPv6 host keeps its brackets.
TEST(HttpUrl, OriginIsWhatTheTransferConnectsTo) {
    struct Case {
        const char *base;
        uint32_t error;
        const char *scheme;
        const char *host;
        const char *port;
    } cases[] = {
        {"http://h:8080/x", 0, "http", "h", "8080"},
        {"HTTPS://Host.Example/x", 0, "https", "host.example", "443"},
        {"http://h", 0, "http", "h", "80"},
        {"http://[::1]:8443/api", 0, "http", "[::1]", "8443"},
        {"http://[::1]/", 0, "http", "[::1]", "80"},
        {"http://127.0.0.1:1111@127.0.0.1:2222/s/reset", 10003, "", "", ""},
        {"http://user:pw@h/x", 10003, "", "", ""},
        {"http://user@h/x", 10003, "", "", ""},
        {"http://h:1111#@e:2222/", 0, "http", "h", "1111"},
        {"http://", 10003, "", "", ""},
        {"", 10003, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        MethodResult<HttpOrigin> origin = Parsed(c.base).GetOrigin();
        EXPECT_EQ(c.error, origin.GetError());
        EXPECT_STREQ(c.scheme, origin.GetValue().scheme.c_str());
        EXPECT_STREQ(c.host, origin.GetValue().host.c_str());
        EXPECT_STREQ(c.port, origin.GetValue().port.c_str());
    }
}

// A name is encoded as a value is, so it cannot add parameters of its own;
// the unreserved marks stay, so the names in use go out unchanged.
TEST(HttpUrl, NamesAreEncodedLikeValues) {
    HttpUrl url = Parsed("http://h/p");
    url.SetParameterValue("x=1&auth_token", "v");
    url.SetParameterValue("a b", "c");
    url.SetParameterValue("user_uri-2.x~", "d");
    url.SetParameterValue("%41", "e");
    EXPECT_EQ("%2541=e&a%20b=c&user_uri-2.x~=d&x%3D1%26auth_token=v", url.GetUrlEncodedParameterList(true).GetValue());
    EXPECT_EQ("http://h/p?%2541=e&a%20b=c&user_uri-2.x~=d&x%3D1%26auth_token=***", url.ToString());
}

TEST(HttpUrl, PathComponentsAndParents) {
    struct Case {
        const char *base;
        const char *component;
        const char *result;
    } cases[] = {
        {"http://h", "x", "http://h/x"},
        {"http://h/", "x", "http://h/x"},
        {"http://h/", "/x", "http://h/x"},
        {"http://h/", "//x", "http://h//x"},
        {"http://h", "/x", "http://h/x"},
        {"http://h", "", "http://h/"},
        {"", "x", "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(String(c.base) + " + " + c.component);
        HttpUrl url = Parsed(c.base);
        url.AddPathComponent(c.component);
        EXPECT_STREQ(c.result, url.ToStringWithoutParameters().c_str());
    }

    Case parents[] = {
        {"http://host/a/b?x=1", "", "http://host/a"},
        {"http://host/a/", "", "http://host/a"},
        {"/a", "", ""},
        {"nofolder", "", ""},
    };
    for (const Case &c : parents) {
        SCOPED_TRACE(c.base);
        HttpUrl parent = Parsed(c.base).GetParentUrl();
        EXPECT_STREQ(c.result, Wire(parent).c_str());
    }
}
