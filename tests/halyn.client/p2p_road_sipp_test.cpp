// One-to-one requests from sipp to an account logged in through kamailio:
// the session id offered again (486) or by somebody else (403), a chat
// from the remote party only, text off (405), block rules (403, nothing
// raised), chat openers beyond the bound (486), and out-of-dialog requests
// sent straight to the account's SIP port from an address that is not the
// registrar's (403).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "support/Delegates.h"
#include "support/LoginGroups.h"
#include "support/LoginHarness.h"

using namespace HalynClient;
using HalynSystem::SmartPtr;

namespace {

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// One sipp run with its message trace.
class Sipp {
public:
    // sipp is stopped before its trace is removed, so it is no longer writing to the file. The
    // name is empty if Start was never called, and then there is nothing to remove.
    ~Sipp() {
        process.Stop();
        if (!m_messages.empty()) unlink(m_messages.c_str());
    }
    // scenario to remote ("host:port"), with -key name value pairs, from
    // local address ip.
    bool Start(const std::string &scenario, const std::string &remote,
               const std::vector<std::pair<std::string, std::string>> &keys, const std::string &ip = "127.0.0.1",
               const std::vector<std::string> &more = {}) {
        // The counter is shared by all Sipp objects, so two runs alive in one test get different
        // tags and trace files, such as p2p_road0 and p2p_road1. It is a plain int, so Start
        // should be called from one thread only.
        static int run = 0;
        const std::string tag = "p2p_road" + std::to_string(run++);
        m_messages = HalynTest::TempPath(tag + ".msg");
        std::vector<std::string> args = {
            "-trace_msg", "-message_file", m_messages, "-mp", std::to_string(HalynTest::FreePort()), "-i", ip};
        // Each pair becomes three arguments: {"sid", "beef"} turns into -key sid beef, which the
        // scenario reads as [sid].
        for (const auto &k : keys) args.insert(args.end(), {"-key", k.first, k.second});
        args.insert(args.end(), more.begin(), more.end());
        return HalynTest::StartSipp(process, scenario, HalynTest::FreePort(), false, remote, tag, args);
    }
    int Wait() { return process.Wait(25000); }
    // Counts within a single reading of the trace, so text written meanwhile cannot disturb the
    // loop. The search moves on by one character, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    size_t Count(const std::string &text) const {
        const std::string all = Trace();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // The file is read anew on each call. One that cannot be opened gives an empty string and no
    // error, so a check that something is absent means little without another that something is
    // present.
    std::string Trace() const {
        std::ifstream in(m_messages);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    HalynTest::PeerProcess process;

private:
    std::string m_messages;
};

// Network messages the account raised, as "network <sender user>" lines.
class NetworkMessages : public HalynSystem::SharedStaObject {
public:
    // The recorder is not owned here and has to outlive the listener.
    explicit NetworkMessages(HalynTest::SessionRecorder *to) : m_to(to) {}
    void On(const LoginContext::EventNetworkMessageReceived::args_t &a) {
        m_to->Add("network " + std::string(a.GetArgs()->GetSender().GetUri().GetUsername().c_str()));
    }

private:
    HalynTest::SessionRecorder *m_to;
};

// Runs an account for bob behind a real kamailio while sipp plays the other users. What the
// account raises passes through bobSide and network into the recorder b as text lines, and the
// tests compare those lines with the answers in sipp's trace. Work on the account's objects goes
// through harness.On, and its results are used as soon as it returns.
class P2PRoadSipp : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the two programs the test counts as skipped, not failed, and the harness is
        // never started.
        if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("sipp"))
            GTEST_SKIP() << "kamailio and sipp are needed";
        ASSERT_TRUE(harness.Start());
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed login, when bob is still null and no
        // listener was added. Otherwise the listeners come off and the audio manager is released
        // before Stop takes down what they depend on.
        if (bob)
            harness.On([&] {
                bob->_EventNetworkMessageReceived().RemoveEventListener(&NetworkMessages::On, network.Get());
                bobSide->Unbind();
                manager = nullptr;
            });
        harness.Stop();
    }
    void LogBobIn(bool textEnabled) {
        HalynTest::LoginHarness::Account a;
        a.user = "bob";
        a.textEnabled = textEnabled;
        bob = harness.Login(a);
        ASSERT_NE(nullptr, bob);
        // Listening starts only after the login has succeeded, so the recorder holds nothing from
        // the login itself.
        harness.On([&] {
            bobSide->Bind(bob);
            bob->_EventNetworkMessageReceived().AddEventListener(&NetworkMessages::On, network.Get());
        });
    }
    std::string Registrar() const { return "127.0.0.1:" + std::to_string(harness.kamailio.port); }
    // bob's contact as the registrar holds it (with its ";line=", which
    // names the registration), or "".
    std::string BobsContact() {
        const std::string binding = harness.kamailio.Lookup("bob");
        size_t p = binding.find("sip:bob@127.0.0.1:");
        if (p == std::string::npos) return "";
        size_t end = binding.find_first_of(" \t\r\n\">", p);
        return binding.substr(p, end == std::string::npos ? std::string::npos : end - p);
    }
    size_t Groups() {
        size_t n = 0;
        harness.On([&] { n = bobSide->groups.size(); });
        return n;
    }

    HalynTest::LoginHarness harness;
    LoginContext *bob = nullptr;
    // The order of these members matters: b is bound to the recorder inside bobSide, and network
    // takes the address of b, so each needs the one before it. Destruction runs the other way, and
    // the listener goes before the recorder it points to.
    SmartPtr<HalynTest::LoginGroups> bobSide = SmartPtr<HalynTest::LoginGroups>::FromNew(new HalynTest::LoginGroups());
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    SmartPtr<NetworkMessages> network = SmartPtr<NetworkMessages>::FromNew(new NetworkMessages(&b));
    AudioManagerPtr manager;
};

TEST_F(P2PRoadSipp, LiveSessionIdOfferedAgainOrBySomebodyElse) {
    LogBobIn(true);
    Sipp sipp;
    ASSERT_TRUE(sipp.Start("p2p_call_repeat_uac.xml", Registrar(),
                           {{"from_user", "carol"}, {"forger", "mallory"}, {"sid", "1a2b3c4d"}}));
    // 180, then 403 for mallory, 486 for carol's second call, 487 after the
    // CANCEL, each in its turn.
    EXPECT_EQ(0, sipp.Wait()) << sipp.process.Log() << sipp.Trace();
    // The counts below are taken after the session has ended, when the repeated INVITEs have
    // already been answered.
    EXPECT_TRUE(b.WaitFor("removed carol")) << "the cancelled call ends bob's session";
    EXPECT_EQ(1u, Groups()) << "the later INVITEs reached the ringing call, not the account";
    EXPECT_EQ(1u, b.Count("carol media 8 0"));
    // The sum is zero only if mallory has no lines of her own and never joined.
    EXPECT_EQ(0u, b.Of("mallory").size() + b.Of("joined mallory").size());
}

TEST_F(P2PRoadSipp, ChatActsOnlyOnTheRemotePartysMessages) {
    LogBobIn(true);
    Sipp sipp;
    ASSERT_TRUE(sipp.Start("p2p_chat_forged_uac.xml", Registrar(),
                           {{"from_user", "carol"}, {"forger", "mallory"}, {"sid", "1a2b3c4d"}}));
    // 200, 403 for mallory's text under carol's id, 200, 200.
    EXPECT_EQ(0, sipp.Wait()) << sipp.process.Log() << sipp.Trace();
    // sipp ends the body with a line break.
    EXPECT_TRUE(b.WaitFor("message hello bob\r\n from carol")) << ::testing::PrintToString(b.Lines());
    EXPECT_TRUE(b.WaitFor("typing carol 1"));
    EXPECT_TRUE(b.WaitFor("removed carol")) << "the end of text ends bob's side";
    EXPECT_EQ(1u, Groups());
    // Every line is searched, whoever it is attributed to, so the forged text would also be caught
    // under carol's name.
    for (const std::string &line : b.Lines()) EXPECT_EQ(std::string::npos, line.find("forged")) << line;
}

TEST_F(P2PRoadSipp, TextOffAnswers405ToNewChatsAndToACallsId) {
    LogBobIn(false);
    {
        SCOPED_TRACE("a chat nobody claims");
        Sipp message;
        // No session has the id "beef", so this message would have to open a new chat.
        ASSERT_TRUE(message.Start("p2p_message_ruri_uac.xml", Registrar(),
                                  {{"ruri", "sip:bob@halyn.test"}, {"from_user", "carol"}, {"sid", "beef"}}));
        EXPECT_EQ(0, message.Wait()) << message.process.Log();
        EXPECT_NE(std::string::npos, message.Trace().find("SIP/2.0 405")) << message.Trace();
        EXPECT_EQ(0u, Groups());
    }
    SCOPED_TRACE("a text under the id of a ringing call");
    Sipp call;
    ASSERT_TRUE(call.Start("p2p_call_uac.xml", Registrar(), {{"from_user", "carol"}, {"sid", "1a2b3c4d"}}));
    // The call must have reached bob before the text is sent. Otherwise its id would belong to no
    // session, and this case would merely repeat the one above.
    ASSERT_TRUE(b.WaitFor("carol media 8 0")) << call.process.Log();
    Sipp message;
    ASSERT_TRUE(message.Start("p2p_message_ruri_uac.xml", Registrar(),
                              {{"ruri", "sip:bob@halyn.test"}, {"from_user", "carol"}, {"sid", "1a2b3c4d"}}));
    EXPECT_EQ(0, message.Wait()) << message.process.Log();
    EXPECT_NE(std::string::npos, message.Trace().find("SIP/2.0 405")) << message.Trace();
    EXPECT_EQ(0u, b.Count("message hello bob from carol"));

    // The call itself goes on: bob answers, carol hangs up.
    harness.On([&] {
        manager = HalynMedia::AudioConfManagerProxy::Create(RealtimeApartmentPool::GetInstance()->GetApartmentId());
        P2PSessionPtr incoming = bobSide->LastP2PSession();
        ASSERT_TRUE(incoming);
        // Confirms that the session about to be answered is the call whose id the refused text
        // used.
        EXPECT_EQ("1a2b3c4d", std::string(incoming->GetSessionId().GetValue().c_str()));
        // Zero here only means that connecting has begun. That it took effect is seen later in the
        // line "carol media 2 0".
        EXPECT_EQ(0u,
                  incoming
                      ->BeginConnect(true, false, SessionCredentials(), manager, manager,
                                     HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet(), nullptr, nullptr)
                      .GetError());
    });
    // Waiting for the scenario to finish comes first, because the checks below concern a call that
    // was answered and then hung up.
    EXPECT_EQ(0, call.Wait()) << call.process.Log() << call.Trace();
    EXPECT_TRUE(b.Has("carol media 2 0"));
    EXPECT_TRUE(b.WaitFor("removed carol"));
    // The call made the one group; neither refused text added another.
    EXPECT_EQ(1u, Groups());
}

// Every opener of a new chat makes a session group for the application;
// beyond the bound the opener is answered 486 and makes none.
TEST_F(P2PRoadSipp, ChatOpenersBeyondTheBoundAreBusy) {
    LogBobIn(true);
    const size_t bound = LoginContext::kMaxSessionGroupsForPeerChats;
    const size_t beyond = 3;
    Sipp sipp;
    // -m sets the total number of calls and -r how many start per second. With a bound of 100, for
    // example, 103 openers would be sent, giving 100 answers of 200 and three of 486.
    ASSERT_TRUE(sipp.Start("p2p_chat_openers_uac.xml", Registrar(), {{"ruri", "sip:bob@halyn.test"}}, "127.0.0.1",
                           {"-m", std::to_string(bound + beyond), "-r", "50"}));
    EXPECT_EQ(0, sipp.Wait()) << sipp.process.Log();
    EXPECT_EQ(bound, sipp.Count("SIP/2.0 200"));
    EXPECT_EQ(beyond, sipp.Count("SIP/2.0 486"));
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return Groups() == bound; }, 10000));
    // WaitUntil stops at the first match and would miss a group made just afterwards, so the count
    // is read again after one more pass through harness.On.
    harness.On([] {});
    EXPECT_EQ(bound, Groups());
}

TEST_F(P2PRoadSipp, BlockedUserIsRefusedAndNothingRaised) {
    LogBobIn(true);
    // -1 stands for no answer yet, 0 for success and a positive value for an error. The callback
    // writes it while the test polls, hence the atomic. The callback holds it by reference, so the
    // test has to wait for the answer before leaving.
    std::atomic<int> made{-1};
    harness.On([&] {
        HalynWeb::MatchRule rule(HalynWeb::MatchRuleTypeUri, "sip:mallory@halyn.test");
        BeginResult r =
            bob->BeginCreateBlockRule(HalynWeb::BlockRule::Create(rule, false),
                                      HalynTest::FunctionCallback::Create([&](const HalynSystem::AsyncResultPtr &ar) {
                                          made = int(bob->EndCreateBlockRule(ar).GetError());
                                      }),
                                      nullptr);
        // An error returned at once is stored as well, so the wait below can end without the
        // callback.
        if (r.GetError()) made = int(r.GetError());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return made.load() >= 0; }, 10000));
    ASSERT_EQ(0, made.load());

    struct Row {
        // The second and third rows differ only in the session id; an empty one makes the text a
        // network message instead of a chat. Carol's row sends the same request as the third and
        // is accepted, which shows that the refusals depend on the sender.
        const char *what, *scenario, *from, *sid, *answer;
    } rows[] = {
        {"a call", "p2p_invite_refused_uac.xml", "mallory", "1a2b3c4d", "SIP/2.0 403"},
        {"a chat", "p2p_message_ruri_uac.xml", "mallory", "1a2b3c4d", "SIP/2.0 403"},
        {"a network message", "p2p_message_ruri_uac.xml", "mallory", "", "SIP/2.0 403"},
        {"somebody else's network message", "p2p_message_ruri_uac.xml", "carol", "", "SIP/2.0 200"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Sipp sipp;
        ASSERT_TRUE(sipp.Start(row.scenario, Registrar(),
                               {{"ruri", "sip:bob@halyn.test"}, {"from_user", row.from}, {"sid", row.sid}}));
        EXPECT_EQ(0, sipp.Wait()) << sipp.process.Log();
        EXPECT_NE(std::string::npos, sipp.Trace().find(row.answer)) << sipp.Trace();
    }
    // Carol's message is sent last, after mallory's requests were all answered. Once it is
    // recorded, an exact comparison of the lines can show that nothing came before it.
    ASSERT_TRUE(b.WaitFor("network carol"));
    harness.On([] {});
    EXPECT_EQ((std::vector<std::string>{"network carol"}), b.Lines()) << "nothing of mallory's was raised";
    EXPECT_EQ(0u, Groups());
}

TEST_F(P2PRoadSipp, OutOfDialogRequestsOnlyFromTheRegistrarsAddress) {
    LogBobIn(true);
    const std::string ruri = BobsContact();
    // An empty contact has to stop the test here, as substr(8, ...) on it would throw.
    ASSERT_NE(std::string::npos, ruri.find(";line=")) << harness.kamailio.Lookup("bob");
    const std::string direct = ruri.substr(8, ruri.find(';') - 8);
    std::string name;
    // The name is noted before the stranger's requests and compared afterwards, so a change made
    // without raising any event would still be seen.
    harness.On([&] { name = bob->GetDisplayName().c_str(); });
    {
        SCOPED_TRACE("from 127.0.0.2");
        Sipp stranger;
        // The request URI is bob's exact contact including its line parameter, so a wrong URI
        // cannot be what causes the refusals.
        ASSERT_TRUE(
            stranger.Start("p2p_stranger_uac.xml", direct, {{"ruri", ruri}, {"from_user", "carol"}}, "127.0.0.2"));
        // MESSAGE, NOTIFY, SUBSCRIBE and INVITE: 403 each, in turn.
        EXPECT_EQ(0, stranger.Wait()) << stranger.process.Log() << stranger.Trace();
    }
    {
        SCOPED_TRACE("straight to the port too, but from the registrar's address");
        Sipp sipp;
        // Target and URI are the same as the stranger's, but the source is 127.0.0.1. sipp uses a
        // port of its own rather than kamailio's, so the 200 shows that the address decides and
        // not the port.
        ASSERT_TRUE(
            sipp.Start("p2p_message_ruri_uac.xml", direct, {{"ruri", ruri}, {"from_user", "carol"}, {"sid", ""}}));
        EXPECT_EQ(0, sipp.Wait()) << sipp.process.Log();
        EXPECT_NE(std::string::npos, sipp.Trace().find("SIP/2.0 200")) << sipp.Trace();
    }
    ASSERT_TRUE(b.WaitFor("network carol"));
    harness.On([&] { EXPECT_EQ(name, std::string(bob->GetDisplayName().c_str())); });
    EXPECT_EQ((std::vector<std::string>{"network carol"}), b.Lines()) << "nothing from 127.0.0.2 was raised";
    EXPECT_EQ(0u, Groups());
}

}  // namespace
