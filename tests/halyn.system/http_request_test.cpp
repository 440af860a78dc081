// ctest-labels: asan
#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpResponse.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace HalynSystem;

namespace {

HttpUrl Url(const char *text) { return HttpUrl::Parse(text).GetValue(); }

}  // namespace

TEST(HttpRequest, ConstructorsSetTypeAndDefaults) {
    HttpUrl url = Url("http://h/p?a=1");
    HttpRequest proxied(url, String("proxy.example"), 3128u);
    EXPECT_EQ(HttpRequestTypePost, proxied.GetRequestType());
    EXPECT_EQ("", proxied.GetPostData());
    EXPECT_EQ("proxy.example", proxied.GetHttpProxyServer());
    EXPECT_EQ(3128u, proxied.GetHttpProxyPort());

    HttpRequest get(HttpRequestTypeGet, url);
    EXPECT_EQ(HttpRequestTypeGet, get.GetRequestType());
    EXPECT_EQ(url, get.GetUrl());
    EXPECT_EQ(1000000000u, get.GetUploadSpeed());
    EXPECT_EQ(0u, get.GetHttpProxyPort());
    EXPECT_FALSE(get.GetEncodeFileAsBase64());
    EXPECT_FALSE(get.GetDownloadFailed());
    EXPECT_EQ(get, HttpRequest(url, HttpRequestTypeGet));

    HttpRequest post(url, String("a=1"));
    EXPECT_EQ(HttpRequestTypePost, post.GetRequestType());
    EXPECT_EQ("a=1", post.GetPostData());

    HttpRequest upload(url, String("pro"), FilePath(String("/tmp/f")), String("epi"), true, 5u);
    EXPECT_EQ(HttpRequestTypePost, upload.GetRequestType());
    EXPECT_EQ("pro", upload.GetPrologue());
    EXPECT_EQ("epi", upload.GetEpilogue());
    EXPECT_EQ("/tmp/f", upload.GetFilePath().GetValue());
    EXPECT_TRUE(upload.GetEncodeFileAsBase64());
    EXPECT_EQ(5u, upload.GetUploadSpeed());

    HttpRequest carried(HttpRequestTypeGet, url, "op", "exe", "par", "res", "ok", "del", true);
    EXPECT_EQ("op", carried.GetOperation());
    EXPECT_EQ("exe", carried.GetExecutable());
    EXPECT_EQ("par", carried.GetParameters());
    EXPECT_EQ("res", carried.GetResultFile());
    EXPECT_EQ("ok", carried.GetSuccessString());
    EXPECT_EQ("del", carried.GetTransferDelegateType());
    EXPECT_TRUE(carried.GetDownloadFailed());
    HttpRequest copy(carried);
    EXPECT_EQ(carried, copy);
    copy = post;
    EXPECT_EQ(post, copy);
}

TEST(HttpRequest, EveryFieldTakesPartInEquality) {
    HttpUrl url = Url("http://h/p");
    HttpRequest a(url, String("p"), FilePath(String("f")), String("e1"), false, 1u);
    HttpRequest b(url, String("p"), FilePath(String("f")), String("e2"), false, 1u);
    EXPECT_NE(a, b);  // only the epilogue differs, which nothing reads
    HttpRequest c(a);
    c.SetRequestType(HttpRequestTypeGet);
    EXPECT_NE(a, c);
    c = a;
    c.SetFilePath(FilePath(String("g")));
    EXPECT_NE(a, c);
}

TEST(HttpRequest, ToStringShowsTypeAndMaskedUrlButNoBody) {
    HttpUrl url = Url("http://h/p?a=1&auth_token=tok");
    url.SetParameterValue("pw", String("hunter2"), true);
    HttpRequest request(url, String("password=hunter2"));
    EXPECT_EQ("HttpRequest m_requestType=1 m_url=http://h/p?a=1&auth_token=***&pw=***", request.ToString());
    EXPECT_EQ("HttpRequest m_requestType=0 m_url=http://h/p?a=1",
              HttpRequest(HttpRequestTypeGet, Url("http://h/p?a=1")).ToString());
}

TEST(HttpContentType, SplitsAtTheFirstSemicolonUntrimmed) {
    struct Case {
        const char *value;
        const char *type;
        const char *encoding;
    } cases[] = {
        {"text/xml; charset=utf-8", "text/xml", " charset=utf-8"},
        {"text/html", "text/html", ""},
        {";x", "", "x"},
        {"a;b;c", "a", "b;c"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        HttpContentType type{String(c.value)};
        EXPECT_STREQ(c.type, type.GetType().c_str());
        EXPECT_STREQ(c.encoding, type.GetEncoding().c_str());
        EXPECT_STREQ(c.value, type.GetTypeAndEncoding().c_str());
        EXPECT_STREQ(c.value, type.ToString().c_str());
    }
    EXPECT_EQ(HttpContentType(), HttpContentType(String("")));
    EXPECT_NE(HttpContentType(String("a")), HttpContentType(String("b")));
}

TEST(HttpResponse, FactoriesEqualityAndTraceText) {
    HttpResponsePtr empty = HttpResponse::Create();
    EXPECT_EQ(0u, empty->GetResponseCode());
    HttpResponsePtr codeOnly = HttpResponse::Create(204);
    EXPECT_EQ(204u, codeOnly->GetResponseCode());
    EXPECT_EQ("", codeOnly->GetContent());
    EXPECT_EQ("", codeOnly->GetContentType().GetTypeAndEncoding());

    HttpResponsePtr full = HttpResponse::Create(404, HttpContentType(String("text/plain")), "ok");
    EXPECT_EQ("HttpResponse m_responseCode=404 m_contentType=text/plain m_content=ok...", full->ToString());
    HttpResponsePtr copy = HttpResponse::Create(*full);
    EXPECT_EQ(*full, *copy);
    EXPECT_NE(*full, *codeOnly);

    String longBody(String("x") + String(std::string(150, 'y').c_str()));
    HttpResponse big(200, HttpContentType(), longBody);
    String text = big.ToString();
    String expectedTail = longBody.substr(0, 100) + "...";
    EXPECT_EQ(expectedTail, text.substr(text.length() - expectedTail.length()));
}
