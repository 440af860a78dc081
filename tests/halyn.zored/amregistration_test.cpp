// The REGISTER state machine against kamailio (digest 401, 407, wrong
// password, un-REGISTER removing the binding), against a raw registrar
// (forced refreshes under an injected clock, no-registration mode and its
// trusted registrar), and over synthetic answers (what is raised and what
// is posted, 408, the second 401, the line kept).
#include "halyn.zored/AmRegistration.h"

#include <gtest/gtest.h>

#include <string>

#include "halyn.system/SdkConfig.h"
#include "support/LogCapture.h"
#include "support/SipPeers.h"
#include "support/SipStack.h"

using namespace HalynZoRed;
using HalynSip::RegistrationState;
using HalynSystem::DateTime;
using HalynSystem::kErrorInvalidState;
using HalynSystem::TimeSpan;
using HalynTest::RawUdpPeer;
using HalynTest::RunOn;

namespace {

const RegistrationState kUnregistered = HalynSip::RegistrationStateUnregistered;
const RegistrationState kRegistering = HalynSip::RegistrationStateRegistering;
const RegistrationState kRegistered = HalynSip::RegistrationStateRegistered;
const RegistrationState kUnregistering = HalynSip::RegistrationStateUnregistering;

std::vector<RegistrationState> StatesOf(const HalynTest::RegistrationRecorder &r) {
    std::vector<RegistrationState> out;
    for (const auto &s : r.Copy(r.states)) out.push_back(s.state);
    return out;
}

DateTime g_now;
DateTime FakeNow() { return g_now; }

// A REGISTER and its answer, parsed, as the agent hands them over.
struct Exchange {
    explicit Exchange(int status, bool withResponse = true,
                      const char *contact = "<sip:alice@127.0.0.1:5090;line=abcdef0123456789>",
                      const char *expires = nullptr) {
        static bool ready = (parser_init(), true);
        (void)ready;
        std::string request = std::string(
                                  "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                                  "Via: SIP/2.0/UDP 127.0.0.1:5090;branch=z9hG4bK1\r\n"
                                  "From: <sip:alice@halyn.test>;tag=ours\r\nTo: <sip:alice@halyn.test>\r\n"
                                  "Call-ID: reg1\r\nCSeq: 1 REGISTER\r\nContact: ") +
                              contact + "\r\n" + (expires ? std::string("Expires: ") + expires + "\r\n" : "") +
                              "Content-Length: 0\r\n\r\n";
        osip_message_init(&event.request);
        osip_message_parse(event.request, request.c_str(), request.size());
        if (withResponse) {
            std::string answer = "SIP/2.0 " + std::to_string(status) + " Reason " + std::to_string(status) +
                                 "\r\nVia: SIP/2.0/UDP 127.0.0.1:5090;branch=z9hG4bK1\r\n"
                                 "From: <sip:alice@halyn.test>;tag=ours\r\nTo: <sip:alice@halyn.test>;tag=theirs\r\n"
                                 "Call-ID: reg1\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n";
            osip_message_init(&event.response);
            osip_message_parse(event.response, answer.c_str(), answer.size());
        }
        event.type = status >= 200 && status < 300 ? EXOSIP_REGISTRATION_SUCCESS : EXOSIP_REGISTRATION_FAILURE;
    }
    ~Exchange() {
        osip_message_free(event.request);
        osip_message_free(event.response);
    }
    eXosip_event_t event{};
};

class RegistrationTest : public HalynTest::SipStackFixture {
protected:
    void TearDown() override {
        AmRegistration::SetClockForTest(nullptr);
        g_hn_sdk_config.access_token_mode = 0;
        g_hn_sdk_config.multiparty_text = 0;
        SipStackFixture::TearDown();
    }
    void Dispatch(size_t i, const eXosip_event_t &event, bool probe) {
        RunOn(m_apartment, [&] {
            Rec(i).probe = probe;
            Reg(i).DispatchRegisterResponse(event);
            Rec(i).probe = false;
        });
    }
};

}  // namespace

TEST_F(RegistrationTest, KamailioChallengeThenRegisteredAndStopRemovesBinding) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    ASSERT_EQ(0u, Start(a));
    EXPECT_EQ(kErrorInvalidState, Start(a));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    EXPECT_EQ((std::vector<RegistrationState>{kRegistering, kRegistered}), StatesOf(Rec(a)));
    RunOn(m_apartment, [&] {
        EXPECT_EQ(kRegistered, Reg(a).GetState());
        EXPECT_FALSE(Reg(a).GetContactUri().GetHost().empty());
        EXPECT_EQ(16u, Reg(a).GetLine().length());
        EXPECT_EQ(Reg(a).GetLine(), Reg(a).GetLineId());
        EXPECT_FALSE(Reg(a).GetUriWithTag().GetTag().empty());
    });
    EXPECT_NE(std::string::npos, kam.Lookup("alice").find("Contact")) << kam.Lookup("alice");

    RunOn(m_apartment, [&] { EXPECT_TRUE(Reg(a).Stop().Succeeded()); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(a).StateCount() == 4; }));
    EXPECT_EQ((std::vector<RegistrationState>{kRegistering, kRegistered, kUnregistering, kUnregistered}),
              StatesOf(Rec(a)));
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return kam.Lookup("alice").find("Contact") == std::string::npos; }));
    // The un-REGISTER's answer raises nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(4u, Rec(a).StateCount());
    RunOn(m_apartment, [&] { EXPECT_TRUE(Reg(a).Stop().Succeeded()); });
    EXPECT_EQ(4u, Rec(a).StateCount());
}

TEST_F(RegistrationTest, FullTraceHoldsNoCredential) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start("s3cr3t-Pw"));
    HalynTest::LogCapture log;
    uint32_t saved = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(0x1ff);
    RunOn(m_apartment, [] { SetInternalLogLevels(9, 9); });
    size_t a = AddRegistration(kam.port, "alice", "s3cr3t-Pw");
    ASSERT_EQ(0u, Start(a));
    bool registered = WaitForState(a, kRegistered);
    RunOn(m_apartment, [&] { Reg(a).Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunOn(m_apartment, [] { SetInternalLogLevels(0, 0); });
    HalynSystem::SetLogMask(saved);
    log.Stop();
    ASSERT_TRUE(registered);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("REGISTER sip:")) << "the trace shows the exchange";
    EXPECT_NE(std::string::npos, text.find("Authorization: ********"));
    EXPECT_EQ(std::string::npos, text.find("s3cr3t-Pw"));
    EXPECT_EQ(std::string::npos, text.find("response=\""));
    EXPECT_EQ(std::string::npos, text.find("passwd="));
}

TEST_F(RegistrationTest, KamailioRefusals) {
    struct Case {
        const char *name;
        const char *password;
        std::vector<std::string> defines;
        uint32_t code;
    } cases[] = {
        {"wrong password", "not-the-secret", {}, 401},
        {"proxy challenge at once", "secret", {"PROXY_AUTH"}, 407},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HalynTest::KamailioRegistrar kam;
        ASSERT_TRUE(kam.Start("secret", c.defines));
        size_t r = AddRegistration(kam.port, "alice", c.password);
        ASSERT_EQ(0u, Start(r));
        ASSERT_TRUE(WaitForState(r, kUnregistered));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        auto states = Rec(r).Copy(Rec(r).states);
        ASSERT_EQ(2u, states.size());
        EXPECT_EQ(kRegistering, states[0].state);
        EXPECT_EQ(kUnregistered, states[1].state);
        EXPECT_EQ(c.code, states[1].code);
        EXPECT_FALSE(states[1].text.empty());
    }
}

// One kamailio plays a refusing proxy on its second port beside a working one
// on its first: the refusal is a 503 before any challenge.
TEST_F(RegistrationTest, KamailioRefusePortAnswers503) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.StartTwoPorts(true)) << kam.process.Log();
    size_t refused = AddRegistration(kam.secondPort, "alice");
    ASSERT_EQ(0u, Start(refused));
    ASSERT_TRUE(WaitForState(refused, kUnregistered));
    auto states = Rec(refused).Copy(Rec(refused).states);
    ASSERT_EQ(2u, states.size());
    EXPECT_EQ(503u, states[1].code);
    EXPECT_EQ(std::string::npos, kam.Lookup("alice").find("Contact"));

    size_t taken = AddRegistration(kam.port, "bob");
    ASSERT_EQ(0u, Start(taken));
    ASSERT_TRUE(WaitForState(taken, kRegistered));
    EXPECT_NE(std::string::npos, kam.Lookup("bob").find("Contact"));
    RunOn(m_apartment, [&] { EXPECT_TRUE(Reg(taken).Stop().Succeeded()); });
    ASSERT_TRUE(WaitForState(taken, kUnregistered));
}

TEST_F(RegistrationTest, AnswersRaisedAndPosted) {
    size_t a = AddRegistration(5, "alice");
    {
        // Registered reaches the listener before the dispatch returns.
        Exchange ok(200);
        Dispatch(a, ok.event, true);
        auto states = Rec(a).Copy(Rec(a).states);
        ASSERT_EQ(1u, states.size());
        EXPECT_EQ(kRegistered, states[0].state);
        EXPECT_TRUE(states[0].raisedInline);
        RunOn(m_apartment, [&] {
            EXPECT_EQ(std::string("abcdef0123456789"), Reg(a).GetLine().c_str());
            // The From tag of the answer: our own, echoed.
            EXPECT_EQ(std::string("ours"), Reg(a).GetUriWithTag().GetTag().c_str());
            EXPECT_EQ(std::string("127.0.0.1:5090"), Reg(a).GetContactUri().GetHost().c_str());
        });
    }
    {
        // A refresh succeeding whose Contact has no line keeps the line.
        Exchange ok(200, true, "<sip:alice@127.0.0.1:5091>");
        Dispatch(a, ok.event, true);
        EXPECT_EQ(1u, Rec(a).StateCount());
        RunOn(m_apartment, [&] { EXPECT_EQ(std::string("abcdef0123456789"), Reg(a).GetLine().c_str()); });
    }
    struct Case {
        const char *name;
        std::vector<int> answers;  // 0: no answer at all
        uint32_t code;
        const char *text;
    } cases[] = {
        {"one 401 then 200", {401, 200}, 0, nullptr},
        {"two 401", {401, 401}, 401, "Reason 401"},
        {"407 at once", {407}, 407, "Reason 407"},
        {"403", {403}, 403, "Reason 403"},
        {"no answer", {0}, 408, "No REGISTER response received"},
    };
    // A registrar that never answers keeps each one Registering.
    RawUdpPeer sink;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t r = AddRegistration(sink.Port(), "bob");
        ASSERT_EQ(0u, Start(r));
        ASSERT_TRUE(WaitForState(r, kRegistering));
        for (int status : c.answers) {
            Exchange e(status == 0 ? 500 : status, status != 0);
            Dispatch(r, e.event, true);
        }
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(r).StateCount() >= 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto states = Rec(r).Copy(Rec(r).states);
        ASSERT_EQ(2u, states.size());
        if (c.code == 0) {
            EXPECT_EQ(kRegistered, states[1].state);
            EXPECT_TRUE(states[1].raisedInline);
            continue;
        }
        // Failures are posted: none was seen inside the dispatch.
        EXPECT_EQ(kUnregistered, states[1].state);
        EXPECT_FALSE(states[1].raisedInline);
        EXPECT_EQ(c.code, states[1].code);
        EXPECT_EQ(std::string(c.text), states[1].text);
    }
    // The answer to an un-REGISTER changes nothing more once Unregistered.
    size_t u = AddRegistration(5, "carol");
    Exchange unregister(200, true, "<sip:carol@127.0.0.1:5090;line=1>", "0");
    Dispatch(u, unregister.event, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, Rec(u).StateCount());
}

TEST_F(RegistrationTest, ForcedRefreshesAtMost301SecondsApart) {
    RawUdpPeer registrar;
    size_t a = AddRegistration(registrar.Port(), "alice");
    ASSERT_EQ(0u, Start(a));
    std::string first = registrar.Recv(3000);
    ASSERT_NE(std::string::npos, first.find("REGISTER"));
    registrar.Reply(first, 200, "OK", "Expires: 1200\r\n");
    ASSERT_TRUE(WaitForState(a, kRegistered));
    AmRegistration::SetClockForTest(&FakeNow);
    struct Case {
        int64_t atSeconds;
        bool sends;
    } cases[] = {{0, true}, {300, false}, {301, true}, {301, false}, {700, true}};
    // Only new REGISTERs count: retransmissions and keep-alives do not.
    std::string lastCSeq = RawUdpPeer::HeaderLine(first, "CSeq");
    auto nextRegister = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            std::string d = registrar.Recv(50);
            if (d.compare(0, 8, "REGISTER") != 0) continue;
            registrar.Reply(d, 200, "OK", "Expires: 1200\r\n");
            std::string cseq = RawUdpPeer::HeaderLine(d, "CSeq");
            if (cseq == lastCSeq) continue;
            lastCSeq = cseq;
            return true;
        }
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.atSeconds);
        g_now = DateTime(0) + TimeSpan::FromSeconds(c.atSeconds);
        RunOn(m_apartment, [&] { Reg(a).RefreshRegistration(); });
        EXPECT_EQ(c.sends, nextRegister(c.sends ? 3000 : 600));
    }
}

TEST_F(RegistrationTest, NoRegistrationModeSendsNothingAndTrustsItsRegistrar) {
    g_hn_sdk_config.access_token_mode = 1;
    g_hn_sdk_config.multiparty_text = 0;
    RawUdpPeer registrar;
    size_t a = AddRegistration(registrar.Port(), "alice");
    ASSERT_EQ(0u, Start(a));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(a).StateCount() == 2; }));
    EXPECT_EQ((std::vector<RegistrationState>{kRegistering, kRegistered}), StatesOf(Rec(a)));
    EXPECT_FALSE(Rec(a).Copy(Rec(a).states)[1].raisedInline);
    RunOn(m_apartment, [&] { Reg(a).RefreshRegistration(); });
    // The service's own NOTIFY from the registrar's address is taken.
    Rec(a).disposition = 202;
    std::string notify =
        "NOTIFY sip:alice@127.0.0.1:" + std::to_string(m_rtpPort + 30) +
        " SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" +
        std::to_string(registrar.Port()) +
        ";branch=z9hG4bKn1\r\n"
        "From: <sip:admin@halyn.test>;tag=n1\r\nTo: <sip:alice@halyn.test>\r\nCall-ID: n1@127.0.0.1\r\n"
        "CSeq: 1 NOTIFY\r\nEvent: x-halyn-admin\r\nContent-Type: text/plain\r\nMax-Forwards: 70\r\n"
        "Content-Length: 5\r\n\r\nhello";
    registrar.SendTo(m_rtpPort + 30, notify);
    std::string answer;
    for (int i = 0; i < 10 && answer.find("SIP/2.0 ") != 0; ++i) answer = registrar.Recv(1000);
    EXPECT_EQ(0u, answer.find("SIP/2.0 202")) << answer;
    auto notifies = Rec(a).Copy(Rec(a).notifies);
    ASSERT_EQ(1u, notifies.size());
    EXPECT_EQ("hello", notifies[0].content);
    EXPECT_EQ("sip:admin@halyn.test", notifies[0].from);

    RunOn(m_apartment, [&] { Reg(a).Stop(); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(a).StateCount() == 4; }));
    // Nothing but that answer ever reached the registrar.
    EXPECT_TRUE(registrar.RecvAll(300).empty());
    // Once stopped, the registrar is no longer trusted.
    std::string again = notify;
    again.replace(again.find("z9hG4bKn1"), 9, "z9hG4bKn9");
    again.replace(again.find("Call-ID: n1"), 11, "Call-ID: n9");
    registrar.SendTo(m_rtpPort + 30, again);
    answer = registrar.Recv(2000);
    EXPECT_EQ(0u, answer.find("SIP/2.0 403")) << answer;
}

TEST_F(RegistrationTest, UnownedServiceNotifyGets480) {
    RawUdpPeer peer;
    RunOn(m_apartment, [&] {
        ExoSipAutoLock lock;
        ASSERT_EQ(0, halyn_ua_trust_registrar(("sip:127.0.0.1:" + std::to_string(peer.Port())).c_str(), 1));
    });
    std::string notify =
        "NOTIFY sip:nobody@127.0.0.1:" + std::to_string(m_rtpPort + 30) +
        " SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" +
        std::to_string(peer.Port()) +
        ";branch=z9hG4bKn2\r\n"
        "From: <sip:admin@halyn.test>;tag=n2\r\nTo: <sip:nobody@halyn.test>\r\nCall-ID: n2@127.0.0.1\r\n"
        "CSeq: 1 NOTIFY\r\nEvent: x-halyn-admin\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    peer.SendTo(m_rtpPort + 30, notify);
    std::string answer;
    for (int i = 0; i < 10 && answer.find("SIP/2.0 ") != 0; ++i) answer = peer.Recv(1000);
    EXPECT_EQ(0u, answer.find("SIP/2.0 480")) << answer;
    RunOn(m_apartment, [&] {
        ExoSipAutoLock lock;
        halyn_ua_trust_registrar(("sip:127.0.0.1:" + std::to_string(peer.Port())).c_str(), 0);
    });
}
