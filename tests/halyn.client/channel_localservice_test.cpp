// The channel road on the local service: one connector, two accounts (ann
// and bob) logged in through kamailio, each with a session group joining the
// stand-in's channels over kamailio's confctl- route; web channel commands
// reach the stand-in through the account service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "halyn.zored/AmProvider.h"
#include "support/ChannelLogins.h"
#include "support/CraftedTalker.h"
#include "support/LogCapture.h"
#include "support/MediaServerPeer.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::SessionRecorder;

namespace {

class ChannelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HalynTest::LocalService::Available()) GTEST_SKIP() << "the local service is not built";
        std::string why;
        ASSERT_TRUE(road.Start(why)) << why;
    }
    void TearDown() override { road.Stop(); }
    void On(const std::function<void()> &f) { road.On(f); }

    HalynTest::ChannelLogins road;
};

// A join with a channel password, every trace on: the password's digest goes
// on the wire but no log line shows a passwd= value. (Whether the stand-in
// lets the join in does not matter here: the traces are the point.)
TEST_F(ChannelRoad, AChannelPasswordNeverReachesTheLog) {
    HalynTest::ChannelLogins::Account &ann = road.accounts[0];
    HalynTest::LogCapture log;
    const uint32_t saved = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(0xFFFFFFFFu);
    On([] { HalynZoRed::SetInternalLogLevels(9, 9); });
    LiveSessionPtr joined;
    ASSERT_EQ(0u, road.Join(ann, road.Channel("confctl-static"), false, &joined,
                            SessionCredentials(HashAlgorithmTypePlainText, "letmein", "")));
    const bool settled = HalynTest::WaitUntil(
        [&] { return ann.recorder->Has("confctl-static media 2 0") || ann.recorder->Has("confctl-static media 1"); },
        15000);
    On([] { HalynZoRed::SetInternalLogLevels(0, 0); });
    HalynSystem::SetLogMask(saved);
    log.Stop();
    ASSERT_TRUE(settled) << ::testing::PrintToString(ann.recorder->Lines());
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("passwd=********")) << "the join was traced";
    for (size_t at = text.find("passwd="); at != std::string::npos; at = text.find("passwd=", at + 1))
        EXPECT_EQ(0, text.compare(at + 7, 8, "********")) << text.substr(at > 200 ? at - 200 : 0, 300);
    On([&] { joined = nullptr; });
}

TEST_F(ChannelRoad, TwoAccountsJoinTalkAndLeave) {
    HalynTest::ChannelLogins::Account &ann = road.accounts[0], &bob = road.accounts[1];
    const SipUri lobby = road.Channel("confctl-static"), plaza = road.Channel("confctl-positional");
    LiveSessionPtr annLobby, bobLobby, annPlaza;
    ASSERT_EQ(0u, road.Join(ann, lobby, true, &annLobby));
    ASSERT_TRUE(ann.recorder->WaitFor("confctl-static text 1 0", 15000)) << ::testing::PrintToString(ann.recorder->Lines());
    ASSERT_EQ(0u, road.Join(bob, lobby, true, &bobLobby));
    ASSERT_TRUE(bob.recorder->WaitFor("confctl-static text 1 0", 15000)) << ::testing::PrintToString(bob.recorder->Lines());
    for (HalynTest::ChannelLogins::Account *a : {&ann, &bob}) {
        SCOPED_TRACE(a->user);
        ASSERT_TRUE(a->recorder->WaitFor("confctl-static media 2 0"));
        EXPECT_EQ((std::vector<std::string>{"confctl-static media 6 0", "confctl-static media 3 180",
                                            "confctl-static media 2 0"}),
                  a->recorder->Of("confctl-static media"));
        EXPECT_TRUE(a->recorder->WaitFor("joined ann", 15000)) << ::testing::PrintToString(a->recorder->Lines());
        EXPECT_TRUE(a->recorder->WaitFor("joined bob", 15000)) << ::testing::PrintToString(a->recorder->Lines());
    }
    EXPECT_TRUE(ann.recorder->Has("joined ann/Ann")) << "the account's own display name";

    // Text from ann reaches bob once, naming ann.
    On([&] { EXPECT_EQ(0u, annLobby->BeginSendTextMessage("text/plain", "hello bob", nullptr, nullptr).GetError()); });
    ASSERT_TRUE(bob.recorder->WaitFor("message hello bob from ann"));
    // Typing and the raised hand reach bob through the roster.
    On([&] {
        EXPECT_EQ(0u, annLobby->SetIsTyping(true).GetError());
        EXPECT_EQ(0u, annLobby->SetHandRaised(true).GetError());
    });
    EXPECT_TRUE(bob.recorder->WaitFor("typing ann 1", 10000)) << ::testing::PrintToString(bob.recorder->Lines());
    EXPECT_TRUE(bob.recorder->WaitFor("hand ann 1", 10000));
    On([&] { EXPECT_EQ(0u, annLobby->SetIsTyping(false).GetError()); });
    EXPECT_TRUE(bob.recorder->WaitFor("typing ann 0", 10000));
    EXPECT_EQ(1u, bob.recorder->Count("message hello bob from ann"));

    // A connected channel: its dialog's tag and cookie for the moderation commands.
    On([&] {
        String tag;
        HalynCore::MediaCookie cookie;
        ann.login->GetSessionIdInfo(lobby, tag, cookie);
        EXPECT_FALSE(tag.empty());
    });

    // ann's second channel joins by web, no second INVITE.
    ASSERT_EQ(0u, road.Join(ann, plaza, false, &annPlaza));
    ASSERT_TRUE(ann.recorder->WaitFor("confctl-positional media 2 0", 15000))
        << ::testing::PrintToString(ann.recorder->Lines());
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return ann.recorder->Count("joined ann") >= 2; }, 10000))
        << "the plaza's roster: " << ::testing::PrintToString(ann.recorder->Lines());
    // One of two leaves by web, the last by BYE.
    On([&] { EXPECT_EQ(0u, ann.group->BeginRemoveSession(annPlaza, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(ann.recorder->WaitFor("removed confctl-positional", 15000));
    EXPECT_TRUE(bob.recorder->Count("left ann") == 0) << "ann is still in the lobby";
    On([&] { EXPECT_EQ(0u, ann.group->BeginRemoveSession(annLobby, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(ann.recorder->WaitFor("removed confctl-static", 15000));
    EXPECT_TRUE(ann.recorder->Has("confctl-static media 1 0"));
    EXPECT_TRUE(ann.recorder->Has("confctl-static text 0 0"));
    On([&] { EXPECT_FALSE(ann.group->GetQuillonSessionGroup()); });
    EXPECT_TRUE(bob.recorder->WaitFor("left ann", 15000)) << ::testing::PrintToString(bob.recorder->Lines());

    // bob, on the plaza too, is kicked from the lobby by the media server.
    LiveSessionPtr bobPlaza;
    ASSERT_EQ(0u, road.Join(bob, plaza, false, &bobPlaza));
    ASSERT_TRUE(bob.recorder->WaitFor("confctl-positional media 2 0", 15000));
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return bob.recorder->Count("joined bob") >= 2; }, 10000))
        << "the plaza's roster: " << ::testing::PrintToString(bob.recorder->Lines());
    const std::string control = road.service.Get("media_server_control");
    std::string kicked = HalynTest::MediaServerCommand(
        atoi(control.substr(control.rfind(':') + 1).c_str()),
        "{\"cmd\":\"kick\",\"channel\":\"" + std::string(lobby.GetFullUri().c_str()) + "\",\"uri\":\"sip:bob@" +
            road.domain + "\"}");
    EXPECT_NE(std::string::npos, kicked.find("true")) << kicked;
    EXPECT_TRUE(bob.recorder->WaitFor("confctl-static media 1 3097", 15000))
        << ::testing::PrintToString(bob.recorder->Lines());
    EXPECT_TRUE(bob.recorder->Has("confctl-static text 0 3097"));

    // bob logs out with a channel joined: his group ends as a whole (one
    // Terminated) before the login is LoggedOut.
    On([&] { EXPECT_EQ(0u, bob.login->Logout(false, 0).GetError()); });
    ASSERT_TRUE(bob.recorder->WaitFor("terminated", 15000));
    EXPECT_TRUE(bob.recorder->Has("confctl-positional media 1 0"));
    EXPECT_TRUE(HalynTest::WaitUntil(
        [&] {
            LoginState s = LoginStateLoggedIn;
            On([&] { s = bob.login->GetLoginState(); });
            return s == LoginStateLoggedOut;
        },
        15000));
    On([&] { EXPECT_TRUE(bob.login->GetSessionGroups().empty()); });
    EXPECT_EQ(1u, bob.recorder->Count("terminated"));
    On([&] { annLobby = bobLobby = annPlaza = bobPlaza = nullptr; });
}

// A talker's own blocks, 800 at once from the media server with crafted
// content, leave the talker recoverable: silent again well within the 4 s of
// nothing that follow, its normal frames show it speaking again within a
// second, round after round.
TEST_F(ChannelRoad, ATalkerSpeaksAgainAfterACraftedBurst) {
    using HalynTest::SteadyNow;
    HalynTest::ChannelLogins::Account &ann = road.accounts[0];
    const SipUri lobby = road.Channel("confctl-static"), daveUri = road.Channel("dave");
    LiveSessionPtr annLobby;
    ASSERT_EQ(0u, road.Join(ann, lobby, true, &annLobby));
    ASSERT_TRUE(ann.recorder->WaitFor("confctl-static media 2 0", 15000))
        << ::testing::PrintToString(ann.recorder->Lines());
    const std::string control = road.service.Get("media_server_control");
    const int controlPort = atoi(control.substr(control.rfind(':') + 1).c_str());
    const std::string attached = HalynTest::MediaServerCommand(
        controlPort, "{\"cmd\":\"attach\",\"channel\":\"" + std::string(lobby.GetFullUri().c_str()) +
                         "\",\"uri\":\"sip:dave@" + road.domain + "\",\"codecs\":7}");
    const long long talkerHash = HalynTest::JsonNumber(attached, "hash");
    const long long sessionHash = HalynTest::JsonNumber(attached, "session_hash");
    ASSERT_GT(talkerHash, 0) << attached;
    ASSERT_TRUE(ann.recorder->WaitFor("joined dave", 15000)) << ::testing::PrintToString(ann.recorder->Lines());
    auto speaking = [&] {
        bool is = false;
        On([&] {
            auto p = annLobby->GetParticipant(daveUri);
            is = p && p->GetIsSpeaking();
        });
        return is;
    };
    for (const HalynTest::CraftedCase &c : HalynTest::CraftedCases()) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const double cpu = HalynTest::CpuSecondsOf(getpid()), started = SteadyNow();
            HalynTest::CraftedTalker talker;
            ASSERT_TRUE(talker.Start(c, controlPort, "sip:ann@" + road.domain, talkerHash, sessionHash));
            double resumed = -1, again = -1, silent = -1;  // silent: last seen so before the frames resumed
            std::string trace;  // when speaking began (+) and ended (-)
            for (bool was = false; SteadyNow() < started + 20;) {
                if (resumed < 0) resumed = talker.Resumed();
                const bool now = speaking();
                if (resumed < 0 && !now) silent = SteadyNow();
                if (now != was) trace += " " + std::to_string(SteadyNow() - started) + (now ? "+" : "-");
                was = now;
                if (resumed > 0 && now) again = SteadyNow();
                if (resumed > 0 && (again > 0 || SteadyNow() > resumed + 5)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(0, talker.Wait()) << talker.Log();
            ASSERT_GT(resumed, 0) << talker.Log();
            std::printf("%s, round %d: speaking %.2f s after the frames resumed, cpu %.2f s;%s\n", c.name, round,
                        again > 0 ? again - resumed : -1.0, HalynTest::CpuSecondsOf(getpid()) - cpu, trace.c_str());
            EXPECT_GT(again, 0) << "not speaking again";
            EXPECT_LT(again - resumed, 1.0);
            EXPECT_GT(silent, resumed - 1.0) << "the burst still played when the frames resumed";
            EXPECT_TRUE(HalynTest::WaitUntil([&] { return !speaking(); }, 5000)) << "silent before the next round";
        }
    }
    On([&] { annLobby = nullptr; });
}

}  // namespace
