// The provider: argument checks, the port search, start-up on a real port
// pair (UDP and TCP), state events, the event pump fed by sipp and by
// synthetic events through the routing table, and Shutdown.
#include "halyn.zored/AmProvider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halyn.zored/AmRegistration.h"
#include "halyn.zored/Conversions.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/StunPeers.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"
#include "zored/src/zored.h"

using namespace HalynZoRed;
using HalynSip::ProviderState;
using HalynSystem::kErrorInvalidArgument;
using HalynSystem::kErrorInvalidState;
using HalynSystem::kErrorNoUdpPorts;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynTest::RunOn;
using HalynTest::UdpFree;

namespace {

// A refused connection is a plain false here, so the same helper shows both that a listener is up
// and that it is gone. The socket is closed on either outcome.
bool TcpConnects(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// An even RTP port whose pair and SIP port (+30, UDP and TCP) are free now,
// below the ephemeral ports, where no connection a test opens meanwhile can
// take the SIP port.
uint16_t FreeRtpPort() {
    // A low bound of 0 means there is no range to draw from, and the loop falls back to FreePort
    // with the lowest bit cleared, so 40001 becomes 40000.
    const HalynTest::PortRange below = HalynTest::ConnectorPorts();
    static std::mt19937 draw(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Steps of two from the low bound keep its parity. With 10000 and 10100 the draw is 0 to
        // 49, giving 10000 to 10098. The bounds must lie at least two apart, or the modulus would
        // be zero.
        int p = below.low ? below.low + 2 * static_cast<int>(draw() % uint32_t((below.high - below.low) / 2))
                          : HalynTest::FreePort() & ~1;
        // The probes reserve nothing; they only say that the ports were free at that moment.
        if (p > 1024 && p + 31 < 65535 && UdpFree(p) && UdpFree(p + 1) && UdpFree(p + 30) &&
            HalynTest::TcpFree(p + 30)) {
            return static_cast<uint16_t>(p);
        }
    }
    // 0 means that 50 draws found nothing; callers assert on it before they use the port.
    return 0;
}

// Records every provider state it hears of.
class StateListener : public HalynSystem::SharedStaObject {
public:
    // Appends without a lock; the fixture reads the list back on its apartment through States().
    void OnState(const HalynSip::Provider::EventProviderStateChanged::args_t &args) {
        states.push_back(args.GetArgs()->GetState());
    }
    std::vector<ProviderState> states;
};

// Globals, because the start hook is a plain function pointer and cannot capture anything. Tests
// set g_answer and clear g_started themselves.
std::vector<int> g_started;
int g_answer = 0;
// Opens no socket. It records the SIP port, not the RTP port: a candidate 9002 shows up as 9032.
int FakeNetworkStart(const char *, int sipPort, time_t) {
    g_started.push_back(sipPort);
    return g_answer;
}

}  // namespace

TEST(PortSearch, Candidates) {
    // Candidates are even ports whose odd partner is also in range: 9001 to 9010 gives 9002, 9004,
    // 9006 and 9008, since 9010 would need 9011. The random number picks the starting place modulo
    // the number of candidates: 6 % 4 = 2 starts at 9006 and wraps to 9002 after 9008. The default
    // range has 28467 candidates, so 28466 lands on the last one, 64998, and 28467 is back at
    // 8066. Both bounds must be set, or both defaults apply.
    struct Case {
        const char *name;
        Nullable<uint16_t> minPort, maxPort;
        uint32_t random;
        // Zero and positive answers count as success and give result 0. -1 stops the search at
        // once and comes back as 4294967295. Other negatives move on to the next port; after the
        // last one, -5 is returned as it is, while -999 becomes kErrorNoUdpPorts.
        int answer;  // every start gives this
        uint32_t result;
        std::vector<uint32_t> tried;  // empty: not checked
        // Checked for every case, so the ones with an empty list still prove that no start was
        // attempted.
        size_t triedCount;
    } cases[] = {
        {"range of four",
         Nullable<uint16_t>(9001),
         Nullable<uint16_t>(9010),
         0,
         -999,
         kErrorNoUdpPorts,
         {9002, 9004, 9006, 9008},
         4},
        {"random start wraps",
         Nullable<uint16_t>(9001),
         Nullable<uint16_t>(9010),
         6,
         -999,
         kErrorNoUdpPorts,
         {9006, 9008, 9002, 9004},
         4},
        {"success ends", Nullable<uint16_t>(9000), Nullable<uint16_t>(9010), 1, 1, 0, {9002}, 1},
        {"0 is success too", Nullable<uint16_t>(9000), Nullable<uint16_t>(9010), 0, 0, 0, {9000}, 1},
        {"-1 ends the search", Nullable<uint16_t>(9000), Nullable<uint16_t>(9010), 0, -1, 4294967295u, {9000}, 1},
        {"other errors go on",
         Nullable<uint16_t>(9000),
         Nullable<uint16_t>(9003),
         0,
         -5,
         static_cast<uint32_t>(-5),
         {9000, 9002},
         2},
        {"1870 is never started", Nullable<uint16_t>(1870), Nullable<uint16_t>(1871), 0, 1, kErrorNoUdpPorts, {}, 0},
        {"no whole pair", Nullable<uint16_t>(9001), Nullable<uint16_t>(9002), 0, 1, kErrorNoUdpPorts, {}, 0},
        {"min above max", Nullable<uint16_t>(9010), Nullable<uint16_t>(9001), 0, 1, kErrorNoUdpPorts, {}, 0},
        {"one bound uses the defaults", Nullable<uint16_t>(9001), Nullable<uint16_t>(), 0, 1, 0, {8066}, 1},
        {"default range", Nullable<uint16_t>(), Nullable<uint16_t>(), 28466, 1, 0, {64998}, 1},
        {"default range from 0", Nullable<uint16_t>(), Nullable<uint16_t>(), 28467, 1, 0, {8066}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> tried;
        uint32_t result = SearchPorts(c.minPort, c.maxPort, c.random, [&](uint32_t port) {
            tried.push_back(port);
            return c.answer;
        });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.triedCount, tried.size());
        if (!c.tried.empty()) {
            EXPECT_EQ(c.tried, tried);
        }
    }
    // The default range visits every even port from 8066 to 64998 once.
    std::vector<uint32_t> all;
    // -999 neither succeeds nor ends the search, so one call walks through the whole range, here
    // from a start in the middle.
    SearchPorts(Nullable<uint16_t>(), Nullable<uint16_t>(), 12345, [&](uint32_t port) {
        all.push_back(port);
        return -999;
    });
    // (64998 - 8066) / 2 + 1 = 28467 candidates.
    ASSERT_EQ((64998u - 8066u) / 2 + 1, all.size());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(8066u, all.front());
    EXPECT_EQ(64998u, all.back());
    // Sorting has put equal ports next to each other, so an adjacent match would mean that a port
    // was tried twice.
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
}

TEST(ProviderHash, Crc16Xmodem) {
    // The CRC-16/XMODEM check value for these nine digits is 0x31C3, and the hash is its low byte,
    // 0xC3. The length 9 leaves out the terminating zero. Empty input gives the CRC's start value,
    // 0.
    const unsigned char text[] = "123456789";
    EXPECT_EQ(0xC3, ipAddressHash(text, 9));
    EXPECT_EQ(0, ipAddressHash(nullptr, 0));
}

// Runs the provider on an apartment of its own. A test calls Create first, then Initialize; both,
// like States, hop to m_apartment through RunOn, and tests that touch m_provider directly must do
// the same.
class ProviderTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override { m_apartment = StartApartment("Provider"); }
    void TearDown() override {
        // The provider is shut down before its listener is removed, and both references are
        // dropped on the apartment that created them. m_provider is still null if a test ended
        // before Create. Tests that have already called Shutdown get a harmless second call here.
        RunOn(m_apartment, [this] {
            if (m_provider) {
                m_provider->Shutdown(TimeSpan());
                m_provider->_EventProviderStateChanged().RemoveEventListener(&StateListener::OnState, m_listener.Get());
            }
            m_provider = nullptr;
            m_listener = nullptr;
        });
        // The start hook and the environment variable belong to the whole process, so left in
        // place they would change how the next test's provider starts.
        AmProvider::SetNetworkStartForTest(nullptr);
        unsetenv("HALYN_FORCE_TCP");
        // Comes last because the lambda above still needs the apartment.
        HalynTest::ApartmentsFixture::TearDown();
    }
    void Create() {
        RunOn(m_apartment, [this] {
            m_provider = AmProvider::Create();
            m_listener = SmartPtr<StateListener>::FromNew(new StateListener());
            // Attached before any Initialize, so the very first state change is recorded too.
            m_provider->_EventProviderStateChanged().AddEventListener(&StateListener::OnState, m_listener.Get());
        });
    }
    // Returns the error code, 0 for success. The name "Client" and the empty STUN server are fixed
    // here; a test that needs another server calls the provider directly.
    uint32_t Initialize(uint32_t maxCalls, Nullable<uint16_t> minPort, Nullable<uint16_t> maxPort) {
        uint32_t error = 0;
        // The lambda writes to a local by reference, so this relies on RunOn returning only after
        // the lambda has finished.
        RunOn(m_apartment, [&] {
            error = m_provider
                        ->Initialize(maxCalls, minPort, maxPort, "Client", "", TimeSpan::FromSeconds(1),
                                     TimeSpan::FromMilliseconds(20), 0)
                        .GetError();
        });
        return error;
    }
    std::vector<ProviderState> States() {
        std::vector<ProviderState> states;
        // Copies the list on the apartment, so that the test thread does not read the vector while
        // OnState may be growing it.
        RunOn(m_apartment, [&] { states = m_listener->states; });
        return states;
    }

    HalynSystem::ApartmentId m_apartment;
    SmartPtr<AmProvider> m_provider;
    SmartPtr<StateListener> m_listener;
};

TEST_F(ProviderTest, BadArgumentsFailWith3001) {
    Create();
    // The call counts lie just outside the accepted limits: 1 is below 2 and 10001 is above 10000,
    // the two values the next test passes. Equal ports leave no room for an RTP pair.
    struct Case {
        const char *name;
        uint32_t maxCalls;
        Nullable<uint16_t> minPort, maxPort;
    } cases[] = {
        {"equal ports", 4, Nullable<uint16_t>(9000), Nullable<uint16_t>(9000)},
        {"descending ports", 4, Nullable<uint16_t>(9002), Nullable<uint16_t>(9000)},
        {"one call", 1, Nullable<uint16_t>(), Nullable<uint16_t>()},
        {"10001 calls", 10001, Nullable<uint16_t>(), Nullable<uint16_t>()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kErrorInvalidArgument, Initialize(c.maxCalls, c.minPort, c.maxPort));
    }
    // Arguments are rejected before any state change is announced.
    EXPECT_TRUE(States().empty());
}

TEST_F(ProviderTest, CallLimitsAcceptedAndEveryStartFailing) {
    Create();
    AmProvider::SetNetworkStartForTest(&FakeNetworkStart);
    g_answer = -999;
    // Getting kErrorNoUdpPorts rather than kErrorInvalidArgument shows that both limits passed the
    // argument check and the search really ran.
    for (uint32_t calls : {2u, 10000u}) {
        SCOPED_TRACE(calls);
        // Without this the second pass would also see the four ports of the first.
        g_started.clear();
        EXPECT_EQ(kErrorNoUdpPorts, Initialize(calls, Nullable<uint16_t>(9001), Nullable<uint16_t>(9010)));
        // The RTP candidates 9002 to 9008 plus 30. The search begins at a random candidate, so a
        // copy is sorted before comparing.
        EXPECT_EQ((std::vector<int>{9032, 9034, 9036, 9038}), [] {
            std::vector<int> s = g_started;
            std::sort(s.begin(), s.end());
            return s;
        }());
    }
    // The glue was quit after each failure: the next start finds it free.
    EXPECT_EQ(0, am_init("probe", 4, nullptr, 0, 0, malloc, free, realloc));
    // Undoes the probe's own am_init, which would otherwise keep the glue in use for later tests.
    am_quit();
    EXPECT_TRUE(States().empty());
}

TEST_F(ProviderTest, StartsOnRtpPlus30AndShutsDown) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    // A range of rtp to rtp + 1 holds exactly one pair, so the search has a single candidate and
    // the test knows the SIP port in advance.
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    EXPECT_FALSE(UdpFree(rtp + 30));
    EXPECT_EQ(static_cast<uint32_t>(rtp), palometc.initial_audio_port);
    // The events may reach the listener after Initialize has returned, hence the wait instead of a
    // direct check.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return States().size() == 2; }));
    EXPECT_EQ((std::vector<ProviderState>{HalynSip::ProviderStateInitializing, HalynSip::ProviderStateInitialized}),
              States());
    // A second start leaves the running stack alone.
    EXPECT_EQ(kErrorInvalidState, Initialize(4, Nullable<uint16_t>(), Nullable<uint16_t>()));
    EXPECT_FALSE(UdpFree(rtp + 30));
    // No STUN server: no test ran.
    RunOn(m_apartment, [&] {
        EXPECT_EQ(String(""), m_provider->GetNatInfo());
        EXPECT_EQ(0u, m_provider->GetPort());
    });

    auto started = std::chrono::steady_clock::now();
    RunOn(m_apartment, [&] { EXPECT_TRUE(m_provider->Shutdown(TimeSpan::FromMilliseconds(300)).Succeeded()); });
    auto took = std::chrono::steady_clock::now() - started;
    // No less than the 300 ms deadline, with 10 ms of slack for timing.
    EXPECT_GE(took, std::chrono::milliseconds(290));  // drains to its deadline
    EXPECT_TRUE(UdpFree(rtp + 30));
    started = std::chrono::steady_clock::now();
    RunOn(m_apartment, [&] {
        // On a stack that is already down, Shutdown succeeds without draining again: it must be
        // back within two seconds although it is allowed five.
        EXPECT_TRUE(m_provider->Shutdown(TimeSpan::FromSeconds(5)).Succeeded());
        EXPECT_EQ(HalynSip::ProviderStateShutdown, m_provider->GetState());
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Two states from the start and two from the shutdown; the assertion also guards the indexing
    // below.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return States().size() == 4; }));
    EXPECT_EQ(HalynSip::ProviderStateShuttingDown, States()[2]);
    EXPECT_EQ(HalynSip::ProviderStateShutdown, States()[3]);
}

TEST_F(ProviderTest, ForcedTcpListens) {
    Create();
    // Set before Initialize, so that it is in place when the stack starts; TearDown unsets it.
    setenv("HALYN_FORCE_TCP", "1", 1);
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    EXPECT_TRUE(TcpConnects(rtp + 30));
    RunOn(m_apartment, [&] { m_provider->Shutdown(TimeSpan()); });
    EXPECT_FALSE(TcpConnects(rtp + 30));
}

TEST_F(ProviderTest, SecondProviderFailingKeepsTheFirstStack) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    // The second provider is created, fails and is released on the same apartment, all while the
    // first one is running.
    RunOn(m_apartment, [&] {
        SmartPtr<AmProvider> second = AmProvider::Create();
        EXPECT_NE(
            0u,
            second->Initialize(4, Nullable<uint16_t>(), Nullable<uint16_t>(), "Other", "", TimeSpan(), TimeSpan(), 0)
                .GetError());
        EXPECT_EQ(HalynSip::ProviderStateShutdown, second->GetState());
    });
    EXPECT_FALSE(UdpFree(rtp + 30));
    // palometc is shared by the whole process, so a second start that got too far would have left
    // "Other" here.
    EXPECT_EQ(String("Client"), String(palometc.name));
}

TEST_F(ProviderTest, OptionsAnsweredThroughWakeupAndTimer) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    // The order matters: the second pass removes the wake-up callback and nothing puts it back, so
    // the pass that needs it must come first.
    for (bool hook : {true, false}) {
        SCOPED_TRACE(hook ? "wake-up" : "timer only");
        if (!hook) eXosip_set_wakeup_callback(nullptr, nullptr);
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        ASSERT_TRUE(HalynTest::StartSipp(sipp, "options_uac.xml", port, false, "127.0.0.1:" + std::to_string(rtp + 30),
                                         "provider_options"));
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(0, sipp.Wait(10000)) << sipp.Log();
        // The timer drains the queue once a second without any wake-up.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(hook ? 2 : 4));
    }
}

TEST_F(ProviderTest, RoutingOfUnownedEvents) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    HalynSystem::SetLogMask(HalynSystem::LogError | HalynSystem::LogWarning);
    // The event type alone does not decide: EXOSIP_MESSAGE_NEW is quiet with a NOTIFY but
    // unhandled with a MESSAGE, and EXOSIP_MESSAGE_ANSWERED is quiet without a request but
    // unhandled with a MESSAGE.
    struct Case {
        int type;
        const char *method;  // of a request, or null for none
        bool unhandled;
    } cases[] = {
        {EXOSIP_SUBSCRIPTION_PROCEEDING, nullptr, false},
        {EXOSIP_NOTIFICATION_ANSWERED, nullptr, false},
        {EXOSIP_MESSAGE_NEW, "NOTIFY", false},
        {EXOSIP_MESSAGE_ANSWERED, nullptr, false},
        {EXOSIP_CALL_RELEASED, nullptr, false},
        {EXOSIP_MESSAGE_NEW, "MESSAGE", true},
        {EXOSIP_MESSAGE_ANSWERED, "MESSAGE", true},
        {EXOSIP_CALL_RINGING, nullptr, true},
        {EXOSIP_CALL_INVITE, "INVITE", true},
        {EXOSIP_IN_SUBSCRIPTION_NEW, "SUBSCRIBE", true},
        {EXOSIP_SUBSCRIPTION_ANSWERED, "SUBSCRIBE", true},
        {EXOSIP_NOTIFICATION_REQUESTFAILURE, nullptr, true},
        {EXOSIP_REGISTRATION_NEW, nullptr, true},
        {EXOSIP_SUBSCRIPTION_UPDATE, nullptr, true},
        {60, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(EventTypeName(c.type));
        // Fresh for each case, so the count below covers one event only.
        HalynTest::LogCapture log;
        RunOn(m_apartment, [&] {
            // Zeroed, so the ids are 0 and request stays null unless the case names a method.
            eXosip_event_t event{};
            event.type = static_cast<eXosip_event_type_t>(c.type);
            std::string text;
            if (c.method != nullptr) {
                text = std::string(c.method) +
                       " sip:bob@127.0.0.1:5099 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n"
                       "From: <sip:a@h>;tag=1\r\nTo: <sip:bob@h>\r\nCall-ID: r1\r\nCSeq: 1 " +
                       c.method + "\r\nContent-Length: 0\r\n\r\n";
                osip_message_init(&event.request);
                osip_message_parse(event.request, text.c_str(), text.size());
            }
            // Goes straight to the routing, past the event queue, so the event stays ours and its
            // request is freed here. osip_message_free accepts null.
            m_provider->DispatchEvent(event);
            osip_message_free(event.request);
        });
        EXPECT_EQ(c.unhandled ? 1u : 0u, log.CountContaining("Unhandled SIP Message - ")) << log.Text();
        if (c.type == 60) {
            EXPECT_TRUE(log.Contains("UNKNOWN EXOSIP TYPE"));
        }
    }
}

TEST_F(ProviderTest, StunResultsThroughCoturnAndEmptyAfterShutdown) {
    if (!HalynTest::CoturnServer::Available()) GTEST_SKIP() << "coturn is not installed";
    HalynTest::CoturnServer coturn;
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    uint32_t error = 0;
    RunOn(m_apartment, [&] {
        // Bypasses the fixture's Initialize, which always passes an empty STUN server.
        error =
            m_provider
                ->Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1), "Client", coturn.Name().c_str(),
                             TimeSpan::FromMilliseconds(500), TimeSpan::FromMilliseconds(20), 0)
                .GetError();
    });
    ASSERT_EQ(0u, error);
    RunOn(m_apartment, [&] {
        // Loopback is no NAT: no text, the mapped address is our own.
        EXPECT_EQ(String(""), m_provider->GetNatInfo());
        EXPECT_EQ(String("127.0.0.1"), m_provider->GetFirewallIP());
        // With no address translation in between, the mapped port equals the local RTP port.
        EXPECT_EQ(static_cast<uint32_t>(rtp), m_provider->GetPort());
        m_provider->Shutdown(TimeSpan());
        // Shutdown clears the STUN results, so no stale address or port is reported afterwards.
        EXPECT_EQ(String(""), m_provider->GetFirewallIP());
        EXPECT_EQ(0u, m_provider->GetPort());
    });
}

TEST_F(ProviderTest, UnownedRegisterAnswerRemovesItsRegistration) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    // A bare socket plays the registrar, so the test decides when the REGISTER is answered.
    HalynTest::RawUdpPeer registrar;
    int rid = 0;
    RunOn(m_apartment, [&] {
        rid = am_register_start("sip:nobody@halyn.test", ("sip:127.0.0.1:" + std::to_string(registrar.Port())).c_str(),
                                0, 600, nullptr, nullptr);
    });
    ASSERT_GT(rid, 0);
    // Asks the agent to build another REGISTER for this id, which works only while the
    // registration exists. The message is never sent, just freed, and next stays null if the build
    // fails. eXosip has to be locked around the call.
    auto known = [&] {
        int rc = 0;
        RunOn(m_apartment, [&] {
            ExoSipAutoLock lock;
            osip_message_t *next = nullptr;
            rc = eXosip_register_build_register(rid, 600, &next);
            osip_message_free(next);
        });
        return rc == 0;
    };
    // Known before the answer goes out, so its later disappearance can be put down to the answer.
    EXPECT_TRUE(known());
    std::string reg = registrar.Recv(3000);
    ASSERT_EQ(0u, reg.find("REGISTER"));
    registrar.Reply(reg, 200, "OK", "Expires: 600\r\n");
    // Nobody owns the answer: the agent forgets the registration.
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return !known(); }));
}

namespace {
// The media of a call nobody owns: taken over and dropped at once.
void DropMedia(void *, void *session, void *profile, const char *, uint32_t) {
    // The callback owns the session and the profile once it is called. The session is erased from
    // emodel while its pointer is still valid, then destroyed.
    emodel_erase(static_cast<RtpSession *>(session));
    rtp_session_destroy(static_cast<RtpSession *>(session));
    rtp_profile_destroy(static_cast<RtpProfile *>(profile));
}
void NoStop(void *) {}
const am_media_callbacks_t kDropMedia = {DropMedia, NoStop};
}  // namespace

TEST_F(ProviderTest, UnownedAnsweredCallGetsAckAndBye) {
    Create();
    uint16_t rtp = FreeRtpPort();
    ASSERT_NE(0, rtp);
    ASSERT_EQ(0u, Initialize(4, Nullable<uint16_t>(rtp), Nullable<uint16_t>(rtp + 1)));
    // Starts before the call does, so that the answer event is in the captured text.
    HalynTest::LogCapture log;
    HalynTest::PeerProcess sipp;
    int port = HalynTest::FreePort();
    ASSERT_TRUE(HalynTest::StartSipp(sipp, "call_uas_answer_at_once.xml", port, false, "", "provider_call",
                                     {"-mp", std::to_string(HalynTest::FreePort())}));
    // sipp must be listening before the INVITE is sent.
    ASSERT_TRUE(HalynTest::WaitListening(port, false));
    int cid = 0;
    RunOn(m_apartment, [&] {
        am_option_set_ipv4_for_gateway("127.0.0.1");
        // Room for the call's own RTP pair above the provider's one.
        palometc.maximum_audio_port = palometc.initial_audio_port + 20;
        std::string to = "<sip:sipp@127.0.0.1:" + std::to_string(port) + ">";
        // kDropMedia hands the call's media to DropMedia, so no object in the test owns the call
        // and its answer event goes the unowned way.
        cid = am_session_start("<sip:alice@halyn.test>", to.c_str(), "sip:127.0.0.1", nullptr, nullptr, nullptr,
                               &kDropMedia, nullptr, 0, 0, time(nullptr) + 10);
    });
    ASSERT_GT(cid, 0);
    // sipp ends well only after our ACK and the BYE that ends the call.
    EXPECT_EQ(0, sipp.Wait(15000)) << sipp.Log();
    EXPECT_TRUE(log.Contains("EXOSIP_CALL_ANSWERED"));
}
