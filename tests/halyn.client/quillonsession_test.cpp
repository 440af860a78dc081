// QuillonSession, one channel of a session group: its state changes around
// a failed step and a removal, its text and notifications, an incoming
// channel INVITE answered, and leaving audio as the dialog's other users
// decide (the group's side is in livesessiongroup_test.cpp).
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "channel_sessions_test_support.h"
#include "support/Delegates.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::ChannelSessionsTest;
using HalynTest::FakeMediaSession;
using HalynTest::kAnswer;
using HalynTest::kCh1;
using HalynTest::kCh2;
using HalynTest::kMe;
using HalynTest::RunOn;

namespace {

// The group's only channel ended by a failed step: its BYE leaves while the
// channel still shows connected, and the state changes follow it.
TEST_F(ChannelSessionsTest, AFailedStepSendsTheByeBeforeTheStatesChange) {
    LiveSessionPtr one;
    size_t anchors = 0;
    RunOn(api, [&] { anchors = reg->m_sessions.size(); });
    ASSERT_EQ(0u, Add(kCh1, true, false, &one));
    FakeMediaSession *anchor = Anchor(anchors);
    ASSERT_TRUE(anchor);
    // The voice processor forgets the channel, so applying the answer's
    // channel properties fails.
    std::atomic<bool> dropped{false};
    RunOn(api, [&] {
        group->GetVoiceProcessor()->BeginDropSession(
            kCh1, HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &) { dropped = true; }), nullptr);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return dropped.load(); }));
    int atBye = -1;
    RunOn(api, [&] {
        anchor->m_onTerminate = [&] { atBye = static_cast<int>(one->GetMediaState()); };
        anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer);
    });
    EXPECT_TRUE(recorder->WaitFor("removed confctl-1")) << ::testing::PrintToString(recorder->Lines());
    // The failure's number still reaches the application, in the Disconnected event.
    EXPECT_EQ("confctl-1 media 1 3006", recorder->Of("confctl-1 media").back());
    RunOn(api, [&] {
        EXPECT_EQ("Terminate 0", anchor->m_calls.back());
        EXPECT_EQ(static_cast<int>(HalynCore::MediaStateConnected), atBye);
        anchor->m_onTerminate = nullptr;
        one = nullptr;
    });
}

TEST_F(ChannelSessionsTest, LocalUserRemovedGivesKickAndBanReasons) {
    struct Case {
        ParticipantRemovedReason reason;
        uint32_t code;
    } cases[] = {{ParticipantRemovedReasonKicked, 3097},
                 {ParticipantRemovedReasonBanned, 3096},
                 {ParticipantRemovedReasonTimedOut, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        FakeMediaSession *anchor = JoinFirst(kCh1);
        ASSERT_TRUE(anchor);
        RunOn(api, [&] {
            anchor = nullptr;
            VoiceProcessorProxyPtr vp = group->GetVoiceProcessor();
            vp->_EventParticipantRemoved(kCh1).RaiseEvent(
                vp, ParticipantRemovedEvent::Create(SipFrom(kMe, String(), String()), c.reason));
        });
        ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
        std::string code = std::to_string(c.code);
        EXPECT_EQ((std::vector<std::string>{"confctl-1 media 6 0", "confctl-1 media 3 0", "confctl-1 media 2 0",
                                            "confctl-1 media 7 " + code, "confctl-1 media 1 " + code}),
                  recorder->Of("confctl-1 media"));
        EXPECT_TRUE(recorder->Has("confctl-1 text 0 " + code));
        RunOn(api, [&] { recorder->Clear(); });
    }
}

TEST_F(ChannelSessionsTest, ChannelTextAndNotifications) {
    LiveSessionPtr one;
    FakeMediaSession *anchor = JoinFirst(kCh1, &one);
    ASSERT_TRUE(anchor);
    const SipFrom channel(kCh1, String(), String());
    struct Case {
        const char *what;
        SipFrom from;
        HalynTest::HeaderList headers;
        bool delivered;
    } cases[] = {
        {"first delivery", channel, {{"HnMessageId", "m1"}, {"HnFrom", "<sip:bob@halyn.test>"}}, true},
        {"the same id again", channel, {{"HnMessageId", "m1"}, {"HnFrom", "<sip:bob@halyn.test>"}}, false},
        {"another id", channel, {{"HnMessageId", "m2"}, {"HnFrom", "<sip:bob@halyn.test>"}}, true},
        {"no id", channel, {{"HnFrom", "<sip:bob@halyn.test>"}}, true},
        {"no id again", channel, {{"HnFrom", "<sip:bob@halyn.test>"}}, true},
        {"no author", channel, {{"HnMessageId", "m3"}}, false},
        {"its id stays seen", channel, {{"HnMessageId", "m3"}, {"HnFrom", "<sip:bob@halyn.test>"}}, false},
        {"another sender",
         SipFrom(SipUri("mallory", "halyn.test"), String(), String()),
         {{"HnMessageId", "m4"}, {"HnFrom", "<sip:bob@halyn.test>"}},
         false},
    };
    size_t delivered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t answer = 0;
        RunOn(api, [&] {
            answer =
                reg->ReceiveMessage(HalynTest::FakeIncomingMessage::Create(c.from, kMe, "text/plain", "hi", c.headers));
        });
        EXPECT_EQ(200u, answer);
        delivered += c.delivered;
        EXPECT_EQ(delivered, recorder->Count("message hi from bob"));
    }

    RunOn(api, [&] {
        EXPECT_EQ(3001u, one->BeginSendTextMessage("text/plain\r\nX-Evil: 1", "x", nullptr, nullptr).GetError());
        EXPECT_EQ(3001u, one->BeginSendTextMessage("text", "x", nullptr, nullptr).GetError());
        EXPECT_EQ(0u, one->BeginSendTextMessage("text/plain", "hello", nullptr, nullptr).GetError());
        ASSERT_EQ(3u, anchor->m_lastHeaders.size());
        EXPECT_EQ("HnTo", anchor->m_lastHeaders[1].first);
        EXPECT_EQ("sip:confctl-1@halyn.test", anchor->m_lastHeaders[1].second);
        EXPECT_EQ("HnMessageID", anchor->m_lastHeaders[2].first);

        struct Step {
            bool typing;  // else hand raised
            bool on;
            const char *notification;  // "" when nothing is sent
        } steps[] = {{true, true, "1"}, {true, true, ""}, {false, true, "3"}, {true, false, "2"}};
        for (const Step &s : steps) {
            size_t before = anchor->m_messages.size();
            EXPECT_EQ(0u, (s.typing ? one->SetIsTyping(s.on) : one->SetHandRaised(s.on)).GetError());
            if (*s.notification == 0) {
                EXPECT_EQ(before, anchor->m_messages.size());
                continue;
            }
            ASSERT_EQ(before + 1, anchor->m_messages.size());
            EXPECT_EQ("text/plain", anchor->m_messages.back().first);
            EXPECT_EQ("", anchor->m_messages.back().second);
            EXPECT_EQ(HalynTest::HeaderList({{"HnApplication", "App"},
                                             {"HnNotification", s.notification},
                                             {"HnTo", "sip:confctl-1@halyn.test"}}),
                      anchor->m_lastHeaders);
        }
        one = nullptr;
        anchor = nullptr;
    });
}

TEST_F(ChannelSessionsTest, IncomingChannelInviteIsAnswered) {
    SmartPtr<FakeMediaSession> offered;
    LiveSessionPtr session;
    RunOn(api, [&] {
        offered = FakeMediaSession::Create(false, SipFrom(SipUri("mediaserver", "halyn.test"), String(), String()),
                                           HalynSip::SipTo(kCh1));
        offered->m_answerSdp = kAnswer;
        SmartPtr<HalynTest::FakeIncomingSession> invite =
            HalynTest::FakeIncomingSession::Create(HalynSip::SessionPtr(offered), {{"HnSessionId", "1f"}});
        group->HandleIncomingSipSession(HalynSip::Registration::EventIncomingSession::args_t(
            HalynSip::RegistrationPtr(reg), HalynSip::IncomingSessionEventPtr(invite)));
        ASSERT_TRUE(group->GetQuillonSessionGroup());
        ASSERT_EQ(1u, group->GetQuillonSessionGroup()->GetSessions2().size());
        session = LiveSessionPtr(group->GetQuillonSessionGroup()->GetSessions2().begin()->second);
        EXPECT_TRUE(session->GetIsIncoming());
    });
    ASSERT_TRUE(recorder->WaitFor("mediaserver media 8 0"));
    RunOn(api, [&] {
        EXPECT_EQ(0u,
                  session
                      ->BeginConnect(true, false, SessionCredentials(), manager, manager,
                                     HalynMedia::AudioConfigurationUpdate(),
                                     HalynMedia::VadConfiguration(100, 43, 576, 0), 0, 0, SipUriSet(), nullptr, nullptr)
                      .GetError());
        EXPECT_EQ(std::vector<std::string>{"Answer 200"}, offered->m_calls);
        EXPECT_EQ("1f.1-2@127.0.0.1", std::string(session->GetDurableMediaIdentifier().c_str()));
    });
    ASSERT_TRUE(recorder->WaitFor("mediaserver media 2 0"));
    EXPECT_EQ((std::vector<std::string>{"mediaserver media 8 0", "mediaserver media 6 0", "mediaserver media 2 0"}),
              recorder->Of("mediaserver media"));
    RunOn(api, [&] {
        session = nullptr;
        offered = nullptr;
    });
}

TEST_F(ChannelSessionsTest, RemovingAudioDependsOnWhoElseUsesTheDialog) {
    struct Case {
        const char *what;
        bool ownText, otherChannel;
        HalynTest::ServiceReply reply;
        const char *script, *mode;  // "" for the BYE
        uint32_t error;
        const char *media;  // the media states after Connected
    } cases[] = {
        {"alone, no text: BYE", false, false, HalynTest::ServiceReply::OkBody(), "", "", 0, "7 1"},
        {"own text left", true, false, HalynTest::ServiceReply::OkBody(), "hln_chan_cmd.php", "remove_audio", 0, "7 1"},
        {"another channel", false, true, HalynTest::ServiceReply::OkBody(), "hln_multi_chan_cmd.php", "remove", 0,
         "7 1"},
        {"refused 403: back to Connected", true, false, HalynTest::ServiceReply::HttpStatus(403), "hln_chan_cmd.php",
         "remove_audio", 403, "7 6 2"},
        {"a server error is taken as done", true, false, HalynTest::ServiceReply::Error("5000"), "hln_chan_cmd.php",
         "remove_audio", 0, "7 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LiveSessionPtr one;
        FakeMediaSession *anchor = nullptr;
        size_t anchors = 0;
        RunOn(api, [&] { anchors = reg->m_sessions.size(); });
        ASSERT_EQ(0u, Add(kCh1, true, c.ownText, &one));
        anchor = Anchor(anchors);
        ASSERT_TRUE(anchor);
        RunOn(api, [&] { anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer); });
        ASSERT_TRUE(recorder->WaitFor("confctl-1 media 2 0"));
        if (c.otherChannel) {
            ASSERT_EQ(0u, Add(kCh2, true, false));
            ASSERT_TRUE(recorder->WaitFor("confctl-2 media 2 0"));
        }
        if (*c.script) service.Reply(c.script, c.reply, c.mode);
        service.ClearRequests();
        recorder->Clear();
        std::atomic<uint32_t> ended{0xFFFFFFFFu};
        RunOn(api, [&] {
            EXPECT_EQ(0u,
                      one->BeginDisconnectMedia(0, HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
                                                    ended = one->EndDisconnectMedia(ar).GetError();
                                                }),
                                                nullptr)
                          .GetError());
        });
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return ended.load() != 0xFFFFFFFFu; }, 10000));
        EXPECT_EQ(c.error, ended.load());
        std::string want = c.media;
        ASSERT_TRUE(HalynTest::WaitUntil(
            [&] {
                std::string got;
                for (const std::string &l : recorder->Of("confctl-1 media")) {
                    if (!got.empty()) got += " ";
                    got += l.substr(16, 1);
                }
                return got == want;
            },
            10000))
            << ::testing::PrintToString(recorder->Lines());
        std::vector<HalynTest::AccountServiceRequest> sent = service.Requests();
        if (*c.script) {
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(c.script, sent[0].script);
            EXPECT_EQ(c.mode, sent[0].mode);
        } else {
            EXPECT_TRUE(sent.empty());
            RunOn(api, [&] { EXPECT_EQ("Terminate 0", anchor->m_calls.back()); });
        }
        RunOn(api, [&] {
            one = nullptr;
            anchor = nullptr;
            ReplaceGroup();
        });
    }
}

}  // namespace
