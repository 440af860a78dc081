// The reply readers of sign-in, prelogin and the font lists, over replies
// written by hand, and the records they fill.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/WebClient.h"

using namespace HalynSystem;
using namespace HalynWeb;
using HalynTest::AccountServiceFixture;

namespace {

std::string Std(const String &s) { return std::string(s.data(), s.length()); }

// A completed request whose reply is xml.
AsyncResultPtr Reply(const std::string &xml) {
    ClientRequestAsyncResultPtr result =
        ClientRequestAsyncResult::Create(HttpRequest(HttpUrl(), HttpRequestTypePost), AsyncCallbackPtr(),
                                         SharedStaObjectPtr(), ClientRequestStateFinalRequest, false);
    EXPECT_EQ(0u, Parse(result->NewReplyDocument(), String(xml.c_str())).GetError()) << xml;
    return AsyncResultPtr(result);
}

std::string Body(const std::string &inner) {
    return "<response><level0><status>OK</status><body>" + inner + "</body></level0></response>";
}

WebClientPtr NewClient() {
    return WebClient::Create(HttpUrl(), HttpConnectionPoolPtr(), HttpCookieManagerPtr(), String(), 0);
}

TEST(LoginReader, ReadsEveryFieldWithItsDefaultsAndBounds) {
    struct Case {
        const char *name;
        std::string body;
        std::function<void(const LoginConfiguration &)> check;
    } cases[] = {
        {"empty reply: defaults", "",
         [](const LoginConfiguration &c) {
             EXPECT_FALSE(c.GetSipHA1().HasValue());
             EXPECT_FALSE(c.GetSipPassword().HasValue());
             EXPECT_EQ("1", Std(c.GetQValue()));
             EXPECT_DOUBLE_EQ(0.7, c.GetAEC_PCCThreshold());
             EXPECT_DOUBLE_EQ(0.5, c.GetAEC_MERThreshold());
             EXPECT_TRUE(c.GetEnableAGC());
             EXPECT_TRUE(c.GetEnableAEC());
             EXPECT_FALSE(c.GetEnableSRTP());
             EXPECT_FALSE(c.GetForceCrashPosting());
             EXPECT_FALSE(c.GetCrashFlags().HasValue());
             EXPECT_FALSE(c.GetJitterCompensation().HasValue());
             EXPECT_EQ(65536u, c.GetCrashDumpTransferRule().GetMaxSize());
             EXPECT_EQ(5u, c.GetCrashDumpTransferRule().GetMaxTransfers());
             EXPECT_EQ(129600000, c.GetCrashDumpTransferRule().GetMaxAge().GetTotalMilliseconds());
             EXPECT_EQ(2147483647u, c.GetCrashDumpTransferRule().GetUploadSpeed());
             EXPECT_EQ(0u, c.GetProxies().size());
             EXPECT_EQ(nullptr, c.GetVoiceFonts().Get());  // no font list
         }},
        {"empty sip_password, no ha1", "<sip_password></sip_password>",
         [](const LoginConfiguration &c) {
             EXPECT_TRUE(c.GetSipPassword().HasValue());
             EXPECT_EQ("", Std(c.GetSipPassword().GetValue()));
             EXPECT_FALSE(c.GetSipHA1().HasValue());
         }},
        {"fields",
         "<displayname>Ann</displayname><sample_name>s</sample_name><account_id>42x</account_id>"
         "<sample_freq>30</sample_freq><sip_ha1>h</sip_ha1><sip_qval>0.5</sip_qval>"
         "<enableSRTP>TRUE</enableSRTP><enableDeflate>t</enableDeflate><enableAGC>0</enableAGC>"
         "<enableAEC>maybe</enableAEC><buddylist_uri>sip:b@h</buddylist_uri>"
         "<JitterCompensation>60</JitterCompensation>",
         [](const LoginConfiguration &c) {
             EXPECT_EQ("Ann", Std(c.GetDisplayName()));
             EXPECT_EQ(42u, c.GetAccountId());
             EXPECT_EQ(30000, c.GetSampleInterval().GetTotalMilliseconds());
             EXPECT_EQ("h", Std(c.GetSipHA1().GetValue()));
             EXPECT_EQ("0.5", Std(c.GetQValue()));
             EXPECT_TRUE(c.GetEnableSRTP());
             EXPECT_TRUE(c.GetEnableDeflate());
             EXPECT_FALSE(c.GetEnableAGC());
             EXPECT_TRUE(c.GetEnableAEC());  // not a boolean word: the default
             EXPECT_EQ(60u, c.GetJitterCompensation().GetValue());
         }},
        {"thresholds kept",
         "<AECParams><x><PCCThreshold>1.0</PCCThreshold></x><MERThreshold>0.0</MERThreshold></AECParams>",
         [](const LoginConfiguration &c) {
             EXPECT_DOUBLE_EQ(1.0, c.GetAEC_PCCThreshold());
             EXPECT_DOUBLE_EQ(0.0, c.GetAEC_MERThreshold());
         }},
        {"thresholds replaced",
         "<AECParams><PCCThreshold>-1.0</PCCThreshold><MERThreshold>1.0</MERThreshold></AECParams>",
         [](const LoginConfiguration &c) {
             EXPECT_DOUBLE_EQ(0.7, c.GetAEC_PCCThreshold());
             EXPECT_DOUBLE_EQ(0.5, c.GetAEC_MERThreshold());
         }},
        {"crash posting 0, jitter 0",
         "<forceCrashPosting>0</forceCrashPosting><JitterCompensation>0</JitterCompensation>",
         [](const LoginConfiguration &c) {
             EXPECT_TRUE(c.GetForceCrashPosting());
             EXPECT_EQ(0, c.GetCrashFlags().GetValue());
             EXPECT_TRUE(c.GetCrashFlags().HasValue());
             EXPECT_FALSE(c.GetJitterCompensation().HasValue());
         }},
        {"transfer rule",
         "<CrashDumpTransferRule><MaxSize>128</MaxSize><MaxTransfers>2</MaxTransfers>"
         "<UploadSpeed>100</UploadSpeed></CrashDumpTransferRule>",
         [](const LoginConfiguration &c) {
             EXPECT_EQ(131072u, c.GetCrashDumpTransferRule().GetMaxSize());
             EXPECT_EQ(2u, c.GetCrashDumpTransferRule().GetMaxTransfers());
             EXPECT_EQ(100u, c.GetCrashDumpTransferRule().GetUploadSpeed());
             EXPECT_EQ(36 * 3600, c.GetCrashDumpTransferRule().GetMaxAge().GetTotalSeconds());
         }},
        {"large MaxSize does not wrap",
         "<CrashDumpTransferRule><MaxSize>4194304</MaxSize><MaxAgeSeconds>60</MaxAgeSeconds></CrashDumpTransferRule>",
         [](const LoginConfiguration &c) {
             EXPECT_EQ(4294967296ull, c.GetCrashDumpTransferRule().GetMaxSize());
             EXPECT_EQ(60, c.GetCrashDumpTransferRule().GetMaxAge().GetTotalSeconds());
         }},
        {"proxies in order, empty one", "<sip_proxy><level3>A</level3><level3>B</level3><level3/></sip_proxy>",
         [](const LoginConfiguration &c) {
             ASSERT_EQ(3u, c.GetProxies().size());
             EXPECT_EQ("sip:A", Std(c.GetProxies().at(0).GetProxyName()));
             EXPECT_EQ("sip:B", Std(c.GetProxies().at(1).GetProxyName()));
             EXPECT_EQ("sip:", Std(c.GetProxies().at(2).GetProxyName()));
         }},
        {"bad sip_uri keeps the URI", "<sip_uri>not a uri</sip_uri>",
         [](const LoginConfiguration &c) { EXPECT_EQ("sip:old@h", Std(c.GetUri().GetFullUri())); }},
        {"good sip_uri", "<sip_uri>sip:new@h</sip_uri>",
         [](const LoginConfiguration &c) { EXPECT_EQ("sip:new@h", Std(c.GetUri().GetFullUri())); }},
        {"fonts", "<fonts>" + AccountServiceFixture::FontItem(1, "a") + "</fonts>",
         [](const LoginConfiguration &c) {
             ASSERT_NE(nullptr, c.GetVoiceFonts().Get());
             EXPECT_EQ(1u, c.GetVoiceFonts()->size());
         }},
        {"bad font list still signs in", "<fonts>" + AccountServiceFixture::FontItem(1, "a", "") + "</fonts>",
         [](const LoginConfiguration &c) { EXPECT_EQ(nullptr, c.GetVoiceFonts().Get()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebClientPtr client = NewClient();
        client->SetUri(HalynCore::SipUri("old", "h"));
        MethodResult<LoginConfigurationPtr> end = client->EndLogin(Reply(Body(c.body)));
        ASSERT_EQ(0u, end.GetError());
        c.check(*end.GetValue());
        EXPECT_EQ(Std(end.GetValue()->GetUri().GetFullUri()), Std(client->GetUri().GetFullUri()));
        EXPECT_EQ(std::string::npos, Std(end.GetValue()->ToString()).find("m_sipPassword"));
    }
}

TEST(PreloginReader, ReadsEveryKeyWithItsDefaultsAndRules) {
    PreLoginConfiguration::SetDefaultServiceEndpoint("https://reports.service.test/r");
    struct Case {
        const char *name;
        std::string config;  // the children of VCConfiguration; null: no element at all
        std::function<void(const PreLoginConfiguration &)> check;
    } cases[] = {
        {"no VCConfiguration", std::string(),
         [](const PreLoginConfiguration &c) {
             EXPECT_EQ(0u, c.GetProxies().size());
             EXPECT_EQ(65535u, c.GetPermittedCodecs());
             EXPECT_FALSE(c.GetUseStun().HasValue());
             EXPECT_TRUE(c.GetServerPresenceEnabled().HasValue());
             EXPECT_FALSE(c.GetServerPresenceEnabled().GetValue());
             EXPECT_EQ(300, c.GetSubscribeRetry().GetTotalSeconds());
             EXPECT_EQ("https://reports.service.test/r", Std(c.m_brevikUrl.ToString()));
             EXPECT_EQ("https://reports.service.test/r", Std(c.m_tamselUrl.ToString()));
             EXPECT_EQ("https://reports.service.test/r", Std(c.m_oskarnUrl.ToString()));
             EXPECT_DOUBLE_EQ(1.0, c.m_tamselSampleRate);
             EXPECT_EQ(1u, c.m_brevikSampleRate);
             EXPECT_EQ(0u, c.m_oskarnSampleRate);
             EXPECT_TRUE(c.m_tamselPersistentEventLogs);
             EXPECT_FALSE(c.GetReportConfiguration());
         }},
        {"mask 0x10", "<PermittedCodecs>0x10</PermittedCodecs>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(16u, c.GetPermittedCodecs()); }},
        {"mask 16", "<PermittedCodecs>16</PermittedCodecs>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(16u, c.GetPermittedCodecs()); }},
        {"mask 020", "<PermittedCodecs>020</PermittedCodecs>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(16u, c.GetPermittedCodecs()); }},
        {"mask 0", "<PermittedCodecs>0</PermittedCodecs>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(65535u, c.GetPermittedCodecs()); }},
        {"mask 12ab", "<PermittedCodecs>12ab</PermittedCodecs>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(65535u, c.GetPermittedCodecs()); }},
        {"STUN TRUE",
         "<DefaultAttemptUseSTUN>TRUE</DefaultAttemptUseSTUN><DefaultSTUNTimeout>1500</DefaultSTUNTimeout>",
         [](const PreLoginConfiguration &c) {
             EXPECT_FALSE(c.GetUseStun().HasValue());
             EXPECT_EQ(1500, c.GetStunTimeout().GetTotalMilliseconds());
         }},
        {"STUN false",
         "<DefaultAttemptUseSTUN>false</DefaultAttemptUseSTUN><ServerPresenceEnabled>true</ServerPresenceEnabled>",
         [](const PreLoginConfiguration &c) {
             EXPECT_TRUE(c.GetUseStun().HasValue());
             EXPECT_FALSE(c.GetUseStun().GetValue());
             EXPECT_TRUE(c.GetServerPresenceEnabled().GetValue());
         }},
        {"empty elements", "<DefaultAttemptUseSTUN/><DefaultPublicKey/><DefaultSIPProxy/>",
         [](const PreLoginConfiguration &c) {
             EXPECT_FALSE(c.GetUseStun().HasValue());
             EXPECT_EQ("", Std(c.GetRTPPublicKey()));
             ASSERT_EQ(1u, c.GetProxies().size());
             EXPECT_EQ("sip:", Std(c.GetProxies().at(0).GetProxyName()));
         }},
        {"echo",
         "<DefaultEchoPort>70000</DefaultEchoPort><DefaultTimeout>-5</DefaultTimeout><DefaultEchoServer>e</"
         "DefaultEchoServer>",
         [](const PreLoginConfiguration &c) {
             EXPECT_EQ(4464u, c.GetEchoPort());
             EXPECT_EQ(0, c.GetEchoTimeout().GetTotalMilliseconds());
             EXPECT_EQ("e", Std(c.GetEchoServer()));
         }},
        {"subscribe retry 0", "<SubscribeRetry>0</SubscribeRetry>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(300, c.GetSubscribeRetry().GetTotalSeconds()); }},
        {"subscribe retry 60", "<SubscribeRetry>60</SubscribeRetry>",
         [](const PreLoginConfiguration &c) { EXPECT_EQ(60, c.GetSubscribeRetry().GetTotalSeconds()); }},
        {"bad Brevik address", "<DefaultBrevik>http://a?b?c</DefaultBrevik><DefaultTamsel>https://t/x</DefaultTamsel>",
         [](const PreLoginConfiguration &c) {
             EXPECT_FALSE(c.m_brevikUrl.IsValid());
             EXPECT_EQ("https://t/x", Std(c.m_tamselUrl.ToString()));
             EXPECT_EQ("https://reports.service.test/r", Std(c.m_oskarnUrl.ToString()));
         }},
        {"the rest",
         "<DefaultSIPProxy>p1</DefaultSIPProxy><DefaultSIPProxy>p2</DefaultSIPProxy><DefaultRealm>r</DefaultRealm>"
         "<DefaultSTUNServer>s</DefaultSTUNServer><DefaultPublicKey>k</DefaultPublicKey>"
         "<TamselSampleRate>0.25</TamselSampleRate><BrevikSampleRate>7</BrevikSampleRate>"
         "<OskarnSampleRate>3</OskarnSampleRate><TamselPersistentEventLogs>f</TamselPersistentEventLogs>"
         "<DisabledVadSampleRate>9</DisabledVadSampleRate><DefaultWellKnownIP>1.2.3.4</DefaultWellKnownIP>"
         "<ReportConfig>1</ReportConfig>",
         [](const PreLoginConfiguration &c) {
             ASSERT_EQ(2u, c.GetProxies().size());
             EXPECT_EQ("sip:p2", Std(c.GetProxies().at(1).GetProxyName()));
             EXPECT_EQ("r", Std(c.GetDefaultRealm()));
             EXPECT_EQ("s", Std(c.GetStunServer()));
             EXPECT_EQ("k", Std(c.GetRTPPublicKey()));
             EXPECT_DOUBLE_EQ(0.25, c.m_tamselSampleRate);
             EXPECT_EQ(7u, c.m_brevikSampleRate);
             EXPECT_EQ(3u, c.m_oskarnSampleRate);
             EXPECT_FALSE(c.m_tamselPersistentEventLogs);
             EXPECT_EQ(9u, c.m_disabledVadSampleRate);
             EXPECT_EQ("1.2.3.4", Std(c.GetWellKnownIp()));
             EXPECT_TRUE(c.GetReportConfiguration());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = c.config.empty() && std::string(c.name) == "no VCConfiguration"
                              ? "<other/>"
                              : "<VCConfiguration>" + c.config + "</VCConfiguration>";
        MethodResult<PreLoginConfigurationPtr> end = NewClient()->EndPrelogin(Reply(xml));
        ASSERT_EQ(0u, end.GetError());
        c.check(*end.GetValue());
    }
    PreLoginConfiguration::SetDefaultServiceEndpoint("uri:none");
    MethodResult<PreLoginConfigurationPtr> off = NewClient()->EndPrelogin(Reply("<other/>"));
    EXPECT_EQ("uri:none", Std(off.GetValue()->m_brevikUrl.ToString()));
}

TEST(FontReader, ListsFailAsAWholeAndKeepTheFirstOfOneId) {
    const std::string item = AccountServiceFixture::FontItem(1, "one");
    auto withPayload = [](const std::string &payload) {
        return "<level3><name>n</name><description>d</description><id>2</id><parent_id>0</parent_id>"
               "<cdata><![CDATA[" +
               payload + "]]></cdata></level3>";
    };
    struct Case {
        const char *name;
        std::string fonts;  // the fonts element, or "" for none
        uint32_t error;
        size_t count;
        std::string first;  // the name of the first record
    } cases[] = {
        {"no fonts element", "", 3069, 0, ""},
        {"no items", "<fonts/>", 0, 0, ""},
        {"duplicate ids", "<fonts>" + item + AccountServiceFixture::FontItem(1, "two") + "</fonts>", 0, 1, "one"},
        {"empty data", "<fonts>" + AccountServiceFixture::FontItem(1, "a", "") + "</fonts>", 3010, 0, ""},
        {"payload not XML", "<fonts>" + withPayload("<payload><data>x</data>") + "</fonts>", 30000, 0, ""},
        {"expired word", "<fonts>" + AccountServiceFixture::FontItem(1, "a", "x", "yes") + "</fonts>", 3003, 0, ""},
        {"expired T", "<fonts>" + AccountServiceFixture::FontItem(1, "a", "x", "TRUE") + "</fonts>", 0, 1, "a"},
        {"missing parent_id",
         "<fonts><level3><name>n</name><description>d</description><id>2</id><cdata>x</cdata></level3></fonts>", 3069,
         0, ""},
        {"missing rules",
         "<fonts>" +
             withPayload("<payload><data>x</data><expires>2030-01-01 00:00:00</expires>"
                         "<delta/><expired>f</expired></payload>") +
             "</fonts>",
         3069, 0, ""},
        {"one bad item fails the list", "<fonts>" + item + AccountServiceFixture::FontItem(3, "b", "") + "</fonts>",
         3010, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AsyncResultPtr ar = Reply(Body(c.fonts));
        MethodResult<VoiceFontMapPtr> read =
            ExtractVoiceFonts(ClientRequestAsyncResultPtr(ar)->GetReplyDocument(), "//response/level0/body/fonts");
        if (c.error == 30000) {
            EXPECT_GE(read.GetError(), 30000u);
        } else {
            EXPECT_EQ(c.error, read.GetError());
        }
        if (read.Succeeded()) {
            ASSERT_EQ(c.count, read.GetValue()->size());
            if (c.count) {
                EXPECT_EQ(c.first, Std(read.GetValue()->begin()->second->GetName()));
            }
        } else {
            EXPECT_EQ(nullptr, read.GetValue().Get());
        }
    }
}

TEST(FontReader, ReadsEveryFieldOfAnItem) {
    struct Case {
        const char *extra;
        VoiceFontType type;
        bool isFree;
    } cases[] = {
        {"", VoiceFontTypeRoot, true},
        {"<type>root</type><status>1</status>", VoiceFontTypeRoot, true},
        {"<type>Root</type><status>0</status>", VoiceFontTypeUser, false},
        {"<type/><status/>", VoiceFontTypeUser, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        std::string fonts =
            "<fonts>" + AccountServiceFixture::FontItem(-1, "Deep", "&lt;f/&gt;", "t", c.extra) + "</fonts>";
        AsyncResultPtr ar = Reply(Body(fonts));
        MethodResult<VoiceFontMapPtr> read =
            ExtractVoiceFonts(ClientRequestAsyncResultPtr(ar)->GetReplyDocument(), "//body/fonts");
        ASSERT_EQ(0u, read.GetError());
        ASSERT_EQ(1u, read.GetValue()->size());
        const VoiceFont &f = *read.GetValue()->begin()->second;
        EXPECT_EQ(4294967295u, f.GetId());  // as atoi reads it, wrapped
        EXPECT_EQ(0u, f.GetParentId());
        EXPECT_EQ(c.type, f.GetType());
        EXPECT_EQ(c.isFree, f.GetIsFree());
        EXPECT_EQ("Deep", Std(f.GetName()));
        EXPECT_EQ("about Deep", Std(f.GetDescription()));
        EXPECT_EQ("<f/>", Std(f.GetDefinition()));
        EXPECT_EQ("r", Std(f.GetRules()));
        EXPECT_EQ("d", Std(f.GetDelta()));
        EXPECT_TRUE(f.GetExpired());
        EXPECT_EQ(1893553445000ull, f.GetExpirationDate().GetTotalMilliseconds());  // 2030-01-02 03:04:05 UTC
    }
}

TEST(VoiceFontRecord, CopiesAreIndependent) {
    EXPECT_EQ(nullptr, VoiceFont::Create(nullptr).Get());
    VoiceFontPtr a = VoiceFont::Create();
    a->SetId(5);
    a->SetName("x");
    VoiceFontPtr b = VoiceFont::Create(a.Get());
    b->SetName("y");
    EXPECT_EQ("x", Std(a->GetName()));
    EXPECT_EQ(5u, b->GetId());
    EXPECT_EQ("VoiceFont m_refCnt=1 m_id=5 m_parentId=0 m_type=VoiceFontTypeUser m_isFree=0", Std(b->ToString()));
}

}  // namespace
