// LiveSessionGroup's channel side: QuillonSessionGroup, the channels and the
// one media dialog they share, and QuillonSession, one channel (the
// one-to-one side is in p2psession_test.cpp). Over a scripted SIP stack: the
// session group on a client apartment with a real voice processor on an
// audio apartment and a real web client against the account-service
// fixture; the registration and its media dialog are the FakeSip fakes, so
// each test moves the dialog through the states a media server would.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.web/WebClient.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/FakeSip.h"
#include "support/SessionRecorder.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::FakeMediaSession;
using HalynTest::FakeRegistration;
using HalynTest::RunOn;

namespace {

const SipUri kMe("alice", "halyn.test");
const SipUri kCh1("confctl-1", "halyn.test");
const SipUri kCh2("confctl-2", "halyn.test");
const char kAnswer[] = "v=0\r\na=hn_media_cookie:c1\r\na=hn_chan_type:positional\r\n";

String Wifi() { return String("wifi"); }

typedef HalynTest::SessionRecorder Recorder;

class ChannelSessionsTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HalynSystem::HttpConnection::Initialize().GetError());
        QuillonSession::SetNetworkTypeSource(&Wifi);
        api = StartApartment("api");
        audio = StartApartment("Halyn Audio");
        recorder = SmartPtr<Recorder>::FromNew(new Recorder());
        RunOn(api, [this] {
            provider = HalynTest::FakeProvider::Create();
            reg = FakeRegistration::Create(HalynSip::ProviderPtr(provider), kMe);
            reg->m_state = HalynSip::RegistrationStateRegistered;
            reg->m_displayName = "Alice";
            broker = SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(reg), "App", "");
            pool = HalynSystem::HttpConnectionPool::Create(1, 1);
            web = HalynWeb::WebClient::Create(HalynSystem::HttpUrl::Parse(service.BaseUrl().c_str()).GetValue(), pool,
                                              HalynSystem::HttpCookieManager::Create(), String(), 0);
            web->SetUri(kMe);
            manager = HalynMedia::AudioConfManagerProxy::Create(audio);
            group = MakeGroup(true);
            recorder->Bind(*group);
        });
    }
    void TearDown() override {
        RunOn(api, [this] {
            if (group) recorder->Bind(*group, false);
            group = nullptr;
            broker = nullptr;
            reg = nullptr;
            provider = nullptr;
            web = nullptr;
            manager = nullptr;
            if (pool) pool->Close();
            pool = nullptr;
        });
        QuillonSession::SetNetworkTypeSource(nullptr);
        HalynTest::ApartmentsFixture::TearDown();
        HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
    }

    LiveSessionGroupPtr MakeGroup(bool textEnabled) {
        return LiveSessionGroup::Create("acct", ObjectHandle(), broker, HalynMedia::AudioConfiguration(), web,
                                        HalynMedia::AudioEventFrequencyNever, manager,
                                        HalynMedia::VadConfiguration(100, 43, 576, 0), nullptr, audio, "",
                                        HalynMedia::AudioConfigurationUpdate(), HalynSystem::TimeSpan(), textEnabled);
    }

    uint32_t Add(const SipUri &uri, bool audioOn, bool textOn, LiveSessionPtr *out = nullptr,
                 const SessionCredentials &credentials = SessionCredentials(), uint32_t jitter = 0,
                 uint32_t font = 0, LiveSessionGroup *target = nullptr) {
        uint32_t error = 0;
        RunOn(api, [&] {
            LiveSessionGroupPtr g = target ? LiveSessionGroupPtr(target) : group;
            HalynSystem::MethodResult<LiveSessionPtr> r =
                g->AddSession(ObjectHandle(), uri, "name", audioOn, textOn, credentials, manager, manager,
                              HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                              font, jitter, SipUriSet());
            error = r.GetError();
            if (out) *out = r.GetValue();
        });
        return error;
    }

    // The registration keeps its dialogs: a plain pointer, so the test's
    // thread never counts an object of the apartment.
    FakeMediaSession *Anchor(size_t i = 0) {
        FakeMediaSession *a = nullptr;
        RunOn(api, [&] {
            if (i < reg->m_sessions.size()) a = reg->m_sessions[i].Get();
        });
        return a;
    }

    // The first channel joined with audio and text and the dialog answered.
    FakeMediaSession *JoinFirst(const SipUri &uri, LiveSessionPtr *session = nullptr) {
        size_t anchors = 0;
        RunOn(api, [&] { anchors = reg->m_sessions.size(); });
        EXPECT_EQ(0u, Add(uri, true, true, session));
        FakeMediaSession *anchor = Anchor(anchors);
        EXPECT_TRUE(anchor);
        if (!anchor) return anchor;
        RunOn(api, [&] {
            anchor->RaiseState(HalynSip::SessionStateRinging);
            anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer);
        });
        EXPECT_TRUE(recorder->WaitFor(User(uri) + " text 1 0"));
        return anchor;
    }

    static std::string User(const SipUri &uri) { return uri.GetUsername().c_str(); }

    HalynTest::AccountServiceFixture service;
    HalynSystem::ApartmentId api, audio;
    SmartPtr<HalynTest::FakeProvider> provider;
    SmartPtr<FakeRegistration> reg;
    SipIncomingEventBrokerPtr broker;
    HalynSystem::HttpConnectionPoolPtr pool;
    HalynWeb::WebClientPtr web;
    AudioManagerPtr manager;
    LiveSessionGroupPtr group;
    SmartPtr<Recorder> recorder;
};

TEST_F(ChannelSessionsTest, FirstChannelByInviteLaterByWebLastLeavesByBye) {
    LiveSessionPtr one, two;
    ASSERT_EQ(0u, Add(kCh1, true, true, &one, SessionCredentials(HashAlgorithmTypePlainText, "secret", "")));
    FakeMediaSession *anchor = Anchor();
    ASSERT_TRUE(anchor);
    RunOn(api, [&] {
        EXPECT_EQ(std::vector<std::string>{"Call"}, anchor->m_calls);
        EXPECT_EQ((std::vector<std::string>{"a=hn_join_audio:1", "a=hn_join_text:1", "a=hn_jc:60"}),
                  anchor->m_sdpLines);
        EXPECT_EQ(60u, anchor->m_jitterCompensation);
        ASSERT_EQ(2u, anchor->GetTo().GetParameters().size());
        EXPECT_EQ(7u + 27u, anchor->GetTo().GetParameters()[0].size());
        EXPECT_EQ(HalynTest::HeaderList({{"HnApplication", "App"}}), anchor->m_lastHeaders);
        anchor->RaiseState(HalynSip::SessionStateRinging);
        anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer);
    });
    ASSERT_TRUE(recorder->WaitFor("confctl-1 text 1 0"));
    EXPECT_EQ((std::vector<std::string>{"confctl-1 media 6 0", "confctl-1 media 3 0", "confctl-1 media 2 0"}),
              recorder->Of("confctl-1 media"));
    EXPECT_EQ((std::vector<std::string>{"confctl-1 text 2 0", "confctl-1 text 1 0"}), recorder->Of("confctl-1 text"));
    RunOn(api, [&] {
        String tag;
        HalynCore::MediaCookie cookie;
        EXPECT_TRUE(group->GetSessionIdInfo(kCh1, tag, cookie));
        EXPECT_EQ("tag-1", std::string(tag.c_str()));
        EXPECT_EQ("c1", std::string(cookie.GetValue().c_str()));
        EXPECT_FALSE(group->GetSessionIdInfo(kCh2, tag, cookie));
    });

    // The second channel joins the running dialog through the web service.
    ASSERT_EQ(0u, Add(kCh2, true, false, &two));
    ASSERT_TRUE(recorder->WaitFor("confctl-2 media 2 0"));
    RunOn(api, [&] {
        EXPECT_EQ(1u, reg->m_sessions.size());
        EXPECT_EQ(std::vector<std::string>{"Call"}, anchor->m_calls);
    });
    std::vector<HalynTest::AccountServiceRequest> adds = service.Requests("hln_multi_chan_cmd.php");
    ASSERT_EQ(1u, adds.size());
    EXPECT_EQ("add", adds[0].mode);
    EXPECT_EQ("sip:confctl-1@halyn.test", adds[0].Value("chan_uri"));
    EXPECT_EQ("sip:confctl-2@halyn.test", adds[0].Value("to_uri"));

    // One of two leaves by web; the last by BYE.
    RunOn(api, [&] { EXPECT_EQ(0u, group->BeginRemoveSession(two, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(recorder->WaitFor("removed confctl-2"));
    EXPECT_EQ((std::vector<std::string>{"confctl-2 media 6 0", "confctl-2 media 2 0", "confctl-2 media 7 0",
                                        "confctl-2 media 1 0"}),
              recorder->Of("confctl-2 media"));
    EXPECT_EQ("remove", service.Requests("hln_multi_chan_cmd.php").back().mode);
    RunOn(api, [&] { EXPECT_EQ(0u, group->BeginRemoveSession(one, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
    RunOn(api, [&] {
        EXPECT_EQ((std::vector<std::string>{"Call", "Terminate 0"}), anchor->m_calls);
        EXPECT_FALSE(group->GetQuillonSessionGroup());
    });
    EXPECT_EQ(0u, recorder->Count("terminated"));

    // An ended dialog is not reused: the next join makes a new one.
    ASSERT_EQ(0u, Add(kCh1, true, false));
    FakeMediaSession *fresh = Anchor(1);
    ASSERT_TRUE(fresh);
    RunOn(api, [&] {
        EXPECT_EQ(std::vector<std::string>{"Call"}, fresh->m_calls);
        one = two = nullptr;
        anchor = fresh = nullptr;
    });
}

TEST_F(ChannelSessionsTest, AddSessionRefusals) {
    LiveSessionGroupPtr textless;
    LiveSessionGroup *textlessRaw = nullptr;
    RunOn(api, [&] {
        textless = MakeGroup(false);
        textlessRaw = textless.Get();
    });
    RunOn(api, [&] { reg->m_state = HalynSip::RegistrationStateRegistering; });
    EXPECT_EQ(3040u, Add(kCh1, true, false));
    RunOn(api, [&] { reg->m_state = HalynSip::RegistrationStateRegistered; });
    EXPECT_EQ(3041u, Add(kCh1, true, false, nullptr, SessionCredentials(), 0, 7));
    EXPECT_EQ(3066u, Add(kCh1, true, true, nullptr, SessionCredentials(), 0, 0, textlessRaw));
    EXPECT_EQ(0u, Add(kCh1, true, false, nullptr, SessionCredentials(), 0, 0, textlessRaw));
    RunOn(api, [&] {
        // A user's URI as the first session makes the one-to-one sub-group.
        LiveSessionGroupPtr other = MakeGroup(true);
        EXPECT_EQ(0u, other->AddSession(ObjectHandle(), SipUri("bob", "halyn.test"), "", false, true,
                                        SessionCredentials(), manager, manager, HalynMedia::AudioConfigurationUpdate(),
                                        HalynMedia::VadConfiguration(100, 43, 576, 0), 0, 0, SipUriSet())
                          .GetError());
        EXPECT_TRUE(other->GetP2PSessionGroup());
        EXPECT_FALSE(other->GetQuillonSessionGroup());
    });
    EXPECT_EQ(3001u, Add(kCh1, false, false));
    EXPECT_EQ(3001u, Add(kCh1, true, false, nullptr, SessionCredentials(HashAlgorithmTypeSha1UserName, "a;b", "")));
    RunOn(api, [&] {
        EXPECT_FALSE(group->GetQuillonSessionGroup()) << "a refused first session leaves no sub-group";
        EXPECT_EQ(1u, reg->m_sessions.size()) << "only the text-less group's dialog";
    });
    // A join refused at once leaves the group again.
    EXPECT_EQ(3001u, Add(kCh1, true, false, nullptr, SessionCredentials(), 151));
    ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
    LiveSessionPtr one;
    EXPECT_EQ(0u, Add(kCh1, true, false, &one, SessionCredentials(), 150));
    EXPECT_EQ(3008u, Add(kCh1, true, false));
    RunOn(api, [&] {
        reg->m_sessions.back()->m_state = HalynSip::SessionStateConnecting;
        String tag("untouched");
        HalynCore::MediaCookie cookie;
        EXPECT_FALSE(group->GetSessionIdInfo(kCh1, tag, cookie)) << "only a connected dialog answers";
        EXPECT_EQ("untouched", std::string(tag.c_str()));
    });
    EXPECT_EQ(3002u, Add(kCh2, true, false));
    RunOn(api, [&] { reg->m_sessions.back()->m_state = HalynSip::SessionStateConnected; });
    EXPECT_EQ(3062u, Add(SipUri("bob", "halyn.test"), true, false));
    RunOn(api, [&] {
        EXPECT_EQ(150u, reg->m_sessions.back()->m_jitterCompensation);
        EXPECT_EQ(3009u, group->BeginRemoveSession(nullptr, nullptr, nullptr).GetError());
        one = nullptr;
        textless = nullptr;
    });
}

TEST_F(ChannelSessionsTest, VoiceProcessorFailuresEndEveryChannel) {
    struct Case {
        const char *what;
        uint32_t code;
    } cases[] = {{"audio unit failure", 3021}, {"call zombie", 3031}, {"group terminated", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMediaSession *anchor = JoinFirst(kCh1);
        ASSERT_TRUE(anchor);
        ASSERT_EQ(0u, Add(kCh2, true, true));
        ASSERT_TRUE(recorder->WaitFor("confctl-2 text 1 0"));
        RunOn(api, [&] {
            VoiceProcessorProxyPtr vp = group->GetVoiceProcessor();
            if (c.code == 3021) vp->_EventAudioUnitFailure().RaiseEvent(vp, nullptr);
            if (c.code == 3031) vp->_EventCallZombie().RaiseEvent(vp, nullptr);
            if (c.code == 0) group->BeginTerminate(0, 0, false, nullptr, nullptr);
        });
        ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
        ASSERT_TRUE(recorder->WaitFor("removed confctl-2"));
        std::string down = " media 1 " + std::to_string(c.code);
        EXPECT_TRUE(recorder->Has("confctl-1" + down));
        EXPECT_TRUE(recorder->Has("confctl-2" + down));
        EXPECT_TRUE(recorder->Has("confctl-2 text 0 0")) << "the media event took the reason";
        RunOn(api, [&] {
            size_t byes = 0;
            for (const std::string &call : anchor->m_calls) byes += call.compare(0, 9, "Terminate") == 0;
            EXPECT_EQ(1u, byes);
        });
        if (c.code == 0) {
            EXPECT_TRUE(recorder->WaitFor("terminated"));
        }
        RunOn(api, [] {});
        EXPECT_EQ(c.code == 0 ? 1u : 0u, recorder->Count("terminated"));
        RunOn(api, [&] {
            anchor = nullptr;
            recorder->Bind(*group, false);
            recorder->Clear();
            group = MakeGroup(true);
            recorder->Bind(*group);
        });
    }
}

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
        {"another sender", SipFrom(SipUri("mallory", "halyn.test"), String(), String()),
         {{"HnMessageId", "m4"}, {"HnFrom", "<sip:bob@halyn.test>"}}, false},
    };
    size_t delivered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t answer = 0;
        RunOn(api, [&] {
            answer = reg->ReceiveMessage(HalynTest::FakeIncomingMessage::Create(c.from, kMe, "text/plain", "hi",
                                                                                c.headers));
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
            EXPECT_EQ(HalynTest::HeaderList(
                          {{"HnApplication", "App"}, {"HnNotification", s.notification}, {"HnTo", "sip:confctl-1@halyn.test"}}),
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
        EXPECT_EQ(0u, session
                          ->BeginConnect(true, false, SessionCredentials(), manager, manager,
                                         HalynMedia::AudioConfigurationUpdate(),
                                         HalynMedia::VadConfiguration(100, 43, 576, 0), 0, 0, SipUriSet(), nullptr,
                                         nullptr)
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
        {"own text left", true, false, HalynTest::ServiceReply::OkBody(), "hln_chan_cmd.php", "remove_audio", 0,
         "7 1"},
        {"another channel", false, true, HalynTest::ServiceReply::OkBody(), "hln_multi_chan_cmd.php", "remove", 0,
         "7 1"},
        {"refused 403: back to Connected", true, false, HalynTest::ServiceReply::HttpStatus(403),
         "hln_chan_cmd.php", "remove_audio", 403, "7 6 2"},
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
            EXPECT_EQ(0u, one->BeginDisconnectMedia(0, HalynTest::FunctionCallback::Create([&](const AsyncResultPtr &ar) {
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
            recorder->Bind(*group, false);
            recorder->Clear();
            group = MakeGroup(true);
            recorder->Bind(*group);
        });
    }
}

}  // namespace
