// The connector object against the account-service fixture (prelogin and
// configuration report) with a scripted provider.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/Client.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn/hn_util.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/FakeSip.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynSystem::AsyncResultPtr;
using HalynSystem::HttpUrl;
using HalynSystem::Nullable;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynTest::AccountServiceFixture;
using HalynTest::FakeProvider;
using HalynTest::ServiceReply;

namespace {

HalynSystem::SmartPtr<FakeProvider> &g_provider = HalynTest::LastFakeProvider();

std::string g_address = "0a1b2c3d4e5f";
String Address() { return String(g_address.c_str()); }

// Held by the test for its whole run: the counting is the event's formality.
struct StateRecorder {
    uint32_t AddRef() { return 2; }
    uint32_t DecRef() { return 1; }
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // state, status
    void On(const Client::EventInitializationStateChanged::args_t &args) {
        seen.emplace_back(args.GetArgs()->GetState(), args.GetArgs()->GetStatusCode());
    }
};

std::string Prelogin(const std::string &extra) {
    return "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy>"
           "<DefaultRealm>service.test</DefaultRealm><DefaultSTUNServer>stun.service.test</DefaultSTUNServer>" +
           extra + "</VCConfiguration>";
}

struct Args {
    std::string userAgent = "Halyn test/1.0";
    std::string server;  // empty: the fixture's; "-": an empty URL
    Nullable<bool> attemptStun;
    uint32_t codecs = 65535;
    Nullable<uint16_t> minPort;
};

class ClientTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HalynSystem::HttpConnection::Initialize().GetError());
        Client::SetProviderFactoryForTesting(&HalynTest::MakeFakeProvider);
        Client::SetNetworkAddressSourceForTesting(&Address);
        HalynWeb::PreLoginConfiguration::SetDefaultServiceEndpoint(String(service.BaseUrl().c_str()));
        m_apartment = StartApartment("Client");
        On([&] {
            m_client = Client::Create(ObjectHandle());
            m_client->_EventInitializationStateChanged().AddEventListener(&StateRecorder::On, &m_states);
        });
    }
    void TearDown() override {
        On([&] {
            m_client->_EventInitializationStateChanged().RemoveEventListener(&StateRecorder::On, &m_states);
            m_client = ClientPtr();
            g_provider = HalynSystem::SmartPtr<FakeProvider>();
            HalynSystem::HttpConnectionPool::FreeDefaultInstance();
        });
        ShutDown();
        HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
        Client::SetProviderFactoryForTesting(nullptr);
        Client::SetNetworkAddressSourceForTesting(nullptr);
        HalynWeb::PreLoginConfiguration::SetDefaultServiceEndpoint("uri:none");
        unsetenv("HALYN_FORCE_NO_VAD");
    }
    void On(const std::function<void()> &f) { HalynTest::RunOn(m_apartment, f); }

    // Begins and waits for the initialisation; its End result, or the
    // synchronous error.
    uint32_t Initialize(const Args &args = Args()) {
        std::atomic<int> end{-1};
        uint32_t begin = 0;
        On([&] {
            HttpUrl url;
            if (args.server != "-")
                url =
                    HttpUrl::Parse(String((args.server.empty() ? service.BaseUrl() : args.server).c_str())).GetValue();
            Client::BeginResult r = m_client->BeginInitialize(
                String(args.userAgent.c_str()), "TestApp", url, 6, args.minPort, Nullable<uint16_t>(), args.attemptStun,
                true, args.codecs, HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
                    end = int(m_client->EndInitialize(ar).GetError());
                }),
                HalynSystem::SharedStaObjectPtr(), "", Nullable<uint16_t>());
            begin = r.GetError();
        });
        if (begin != 0) return begin;
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }, 20000));
        Settle();
        return static_cast<uint32_t>(end.load());
    }
    uint32_t Shutdown(int timeoutMs = 5000) {
        std::atomic<int> end{-1};
        uint32_t begin = 0;
        On([&] {
            Client::BeginResult r =
                m_client->BeginShutdown(TimeSpan::FromMilliseconds(timeoutMs),
                                        HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
                                            end = int(m_client->EndShutdown(ar).GetError());
                                        }),
                                        HalynSystem::SharedStaObjectPtr());
            begin = r.GetError();
        });
        if (begin != 0) return begin;
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return end.load() >= 0; }, 20000));
        Settle();
        return static_cast<uint32_t>(end.load());
    }
    void Settle() {
        On([] {});
        On([] {});
    }
    ClientInitializationState State() {
        ClientInitializationState s = ClientInitializationStateShuttingDown;
        On([&] { s = m_client->GetState(); });
        return s;
    }

    AccountServiceFixture service;
    HalynSystem::ApartmentId m_apartment;
    ClientPtr m_client;
    StateRecorder m_states;
};

typedef std::vector<std::pair<uint32_t, uint32_t>> States;

TEST_F(ClientTest, BadArgumentsAndWrongStateChangeNothing) {
    Args noAgent;
    noAgent.userAgent = "";
    EXPECT_EQ(3001u, Initialize(noAgent));
    Args badUrl;
    badUrl.server = "-";  // what a text that does not parse leaves
    EXPECT_EQ(3001u, Initialize(badUrl));
    Settle();
    EXPECT_TRUE(m_states.seen.empty());
    EXPECT_TRUE(g_provider.IsNull());  // no provider was made
    EXPECT_EQ(3002u, Shutdown());

    service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin("")));
    ASSERT_EQ(0u, Initialize());
    EXPECT_EQ(3002u, Initialize());
    EXPECT_EQ(ClientInitializationStateInitialized, State());
    EXPECT_EQ((States{{1, 0}, {2, 0}}), m_states.seen);
}

TEST_F(ClientTest, StartsTheProviderWithTheChosenStunServerAndCodecs) {
    struct Case {
        const char *name;
        Nullable<bool> attemptStun;
        const char *preloginStun;  // DefaultAttemptUseSTUN, "" for none
        uint32_t configured;
        const char *permitted;  // PermittedCodecs, "" for none (65535)
        const char *stunServer;
        uint32_t codecs;
    } cases[] = {
        {"unset/unset", Nullable<bool>(), "", 65535, "", "stun.service.test", 65535},
        {"unset/true", Nullable<bool>(), "true", 65535, "", "stun.service.test", 65535},
        {"unset/false", Nullable<bool>(), "false", 65535, "", "", 65535},
        {"true/false", Nullable<bool>(true), "false", 65535, "", "stun.service.test", 65535},
        {"false/true", Nullable<bool>(false), "true", 65535, "", "", 65535},
        {"false/unset", Nullable<bool>(false), "", 65535, "", "", 65535},
        {"codecs 0", Nullable<bool>(), "", 0, "", "stun.service.test", 0},
        {"codecs and", Nullable<bool>(), "", 6, "0x3", "stun.service.test", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string extra;
        if (*c.preloginStun)
            extra += std::string("<DefaultAttemptUseSTUN>") + c.preloginStun + "</DefaultAttemptUseSTUN>";
        if (*c.permitted) extra += std::string("<PermittedCodecs>") + c.permitted + "</PermittedCodecs>";
        service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin(extra)));
        Args args;
        args.attemptStun = c.attemptStun;
        args.codecs = c.configured;
        ASSERT_EQ(0u, Initialize(args));
        ASSERT_FALSE(g_provider.IsNull());
        EXPECT_EQ(c.stunServer, g_provider->m_stunServer);
        EXPECT_EQ(c.codecs, g_provider->GetAvailableCodecs());
        EXPECT_EQ("Halyn test/1.0", g_provider->m_clientName);
        EXPECT_EQ(6u, g_provider->m_maxCalls);
        // An incoming SUBSCRIBE without Expires lives an hour, not 20 ms.
        EXPECT_EQ(3600000, g_provider->m_defaultSubscriptionExpiration.GetTotalMilliseconds());
        EXPECT_EQ(0u, Shutdown());
        EXPECT_EQ(ClientInitializationStateUninitialized, State());
    }
}

TEST_F(ClientTest, ConfigurationReportFollowsTheRules) {
    struct Case {
        const char *name;
        bool preloginFails;
        bool reportSwitch;
        uint32_t providerError;
        uint32_t expected;
        size_t reports;
        const char *status;
    } cases[] = {
        {"download fails", true, true, 0, 500, 0, ""},
        {"provider fails, switch off", false, false, 3017, 3017, 1, "3017"},
        {"ok, switch on", false, true, 0, 0, 1, "0"},
        {"ok, switch off", false, false, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        m_states.seen.clear();
        if (c.preloginFails)
            service.Reply("hln_get_prelogin.php", ServiceReply::HttpStatus(500, "<fault/>"));
        else
            service.Reply("hln_get_prelogin.php",
                          ServiceReply::RawBody(Prelogin(c.reportSwitch ? "<ReportConfig>true</ReportConfig>" : "")));
        Client::SetProviderFactoryForTesting(c.providerError ? +[]() -> HalynSip::ProviderPtr {
            HalynTest::MakeFakeProvider();
            g_provider->m_initializeError = 3017;
            return HalynSip::ProviderPtr(g_provider);
        }
                                                             : &HalynTest::MakeFakeProvider);
        EXPECT_EQ(c.expected, Initialize());
        std::vector<HalynTest::AccountServiceRequest> reports = service.Requests("hln_report_config.php");
        ASSERT_EQ(c.reports, reports.size());
        if (!reports.empty()) {
            EXPECT_NE(std::string::npos, reports[0].query.find(std::string("statuscode=") + c.status));
        }
        if (c.expected) {
            EXPECT_EQ((States{{1, 0}, {0, c.expected}}), m_states.seen);
            EXPECT_EQ(ClientInitializationStateUninitialized, State());
        } else {
            EXPECT_EQ(0u, Shutdown());
        }
    }
}

TEST_F(ClientTest, ShutdownWithoutLoginsStopsTheProviderAtOnceWithZeroTimeout) {
    service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin("")));
    ASSERT_EQ(0u, Initialize());
    HalynSystem::SmartPtr<FakeProvider> provider = g_provider;
    EXPECT_EQ(0u, Shutdown(7000));
    EXPECT_EQ((std::vector<std::string>{"Initialize", "Shutdown 0"}), provider->m_calls);
    EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, 0}}), m_states.seen);
    On([&] {
        EXPECT_TRUE(m_client->GetProvider().IsNull());
        EXPECT_TRUE(m_client->GetApplicationName().empty());
    });
    // Uninitialised again, so it may start over.
    EXPECT_EQ(0u, Initialize());
    EXPECT_EQ(0u, Shutdown());
}

TEST_F(ClientTest, AProviderThatRefusesToStopEndsTheShutdownWithItsError) {
    service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin("")));
    ASSERT_EQ(0u, Initialize());
    On([&] { g_provider->m_shutdownError = 3002; });
    EXPECT_EQ(3002u, Shutdown());
    EXPECT_EQ(ClientInitializationStateUninitialized, State());
    EXPECT_EQ((States{{1, 0}, {2, 0}, {3, 0}, {0, 3002}}), m_states.seen);
    // Nothing is left pending: the connector may start over.
    EXPECT_EQ(0u, Initialize());
    EXPECT_EQ(0u, Shutdown());
}

TEST_F(ClientTest, ShutdownDuringTheDownloadCancelsTheInitialisation) {
    service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin("")).Delay(500));
    std::atomic<int> init{-1};
    std::atomic<int> shut{-1};
    On([&] {
        Client::BeginResult r = m_client->BeginInitialize(
            "Halyn test/1.0", "TestApp", HttpUrl::Parse(String(service.BaseUrl().c_str())).GetValue(), 4,
            Nullable<uint16_t>(), Nullable<uint16_t>(), Nullable<bool>(), true, 65535,
            HalynTest::FunctionCallback::Create(
                [&](const AsyncResultPtr &ar) { init = int(m_client->EndInitialize(ar).GetError()); }),
            HalynSystem::SharedStaObjectPtr(), "", Nullable<uint16_t>());
        ASSERT_EQ(0u, r.GetError());
        Client::BeginResult s = m_client->BeginShutdown(
            TimeSpan::FromMilliseconds(1000), HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
                shut = int(m_client->EndShutdown(ar).GetError());
            }),
            HalynSystem::SharedStaObjectPtr());
        ASSERT_EQ(0u, s.GetError());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return init.load() >= 0 && shut.load() >= 0; }, 20000));
    Settle();
    EXPECT_EQ(3088, init.load());
    EXPECT_EQ(0, shut.load());
    ASSERT_FALSE(g_provider.IsNull());
    EXPECT_TRUE(g_provider->m_calls.empty());  // never started, never stopped
    EXPECT_EQ(ClientInitializationStateUninitialized, State());
    EXPECT_EQ((States{{1, 0}, {3, 0}, {0, 0}}), m_states.seen);
}

TEST_F(ClientTest, SamplingQuestions) {
    // Without a prelogin document both answer false with an assertion.
    {
        HalynTest::LogCapture log;
        On([&] {
            EXPECT_FALSE(m_client->ShouldDisableVad());
            EXPECT_FALSE(m_client->ShouldReportEvents());
        });
        EXPECT_TRUE(log.Contains("!m_preloginConfiguration.IsNull()"));
    }
    const char *addresses[] = {"0a1b2c3d4e5f", "000000000001", "fedcba987654", "112233445566"};
    struct Case {
        const char *name;
        const char *extra;
        bool forceNoVad;
        int vad;     // -1: by hash
        int events;  // -1: by hash
        unsigned vadRate;
        double eventRate;
    } cases[] = {
        {"defaults", "", false, 0, -1, 0, 1.0},
        {"vad 100, events 100",
         "<DisabledVadSampleRate>100</DisabledVadSampleRate><TamselSampleRate>100.0</TamselSampleRate>", false, 1, 1,
         100, 100.0},
        {"vad 0 forced, events 0", "<TamselSampleRate>0</TamselSampleRate>", true, 1, 0, 0, 0.0},
        {"by hash", "<DisabledVadSampleRate>37</DisabledVadSampleRate><TamselSampleRate>42.5</TamselSampleRate>", false,
         -1, -1, 37, 42.5},
        {"service off", "<DefaultTamsel>uri:none</DefaultTamsel><TamselSampleRate>100</TamselSampleRate>", false, 0, 0,
         0, 100.0},
        {"service off, slashes", "<DefaultTamsel>uri://none</DefaultTamsel><TamselSampleRate>100</TamselSampleRate>",
         false, 0, 0, 0, 100.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_get_prelogin.php", ServiceReply::RawBody(Prelogin(c.extra)));
        if (c.forceNoVad)
            setenv("HALYN_FORCE_NO_VAD", "1", 1);
        else
            unsetenv("HALYN_FORCE_NO_VAD");
        ASSERT_EQ(0u, Initialize());
        for (const char *address : addresses) {
            SCOPED_TRACE(address);
            g_address = address;
            uint32_t hash = static_cast<uint32_t>(hn_str_hash(address));
            bool vad = c.vad >= 0 ? c.vad == 1 : hash % 100u < c.vadRate;
            bool events = c.events >= 0 ? c.events == 1 : c.eventRate > (hash & 0xFFFFu) * 100.0 / 65536.0;
            On([&] {
                EXPECT_EQ(vad, m_client->ShouldDisableVad());
                EXPECT_EQ(events, m_client->ShouldReportEvents());
            });
        }
        EXPECT_EQ(0u, Shutdown());
    }
    // A machine without an address samples nothing.
    service.Reply("hln_get_prelogin.php",
                  ServiceReply::RawBody(Prelogin("<DisabledVadSampleRate>100</DisabledVadSampleRate>")));
    unsetenv("HALYN_FORCE_NO_VAD");
    ASSERT_EQ(0u, Initialize());
    g_address = "";
    HalynTest::LogCapture log;
    On([&] {
        EXPECT_FALSE(m_client->ShouldDisableVad());
        EXPECT_FALSE(m_client->ShouldReportEvents());
    });
    EXPECT_TRUE(log.Contains("!t.empty()"));
    g_address = "0a1b2c3d4e5f";
    EXPECT_EQ(0u, Shutdown());
}

}  // namespace
