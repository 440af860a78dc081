// P2PSession, the one-to-one session, with its legs (P2PVoiceSession,
// P2PTextSession) and P2PSessionGroup, as LiveSessionGroup makes them, over
// a scripted SIP stack: the session group on a client apartment with a real
// voice processor proxy on an audio apartment; the registration, its calls
// and its MESSAGEs are the FakeSip fakes. The legs' own rules are in
// p2pparticipant_test.cpp and p2ptextsession_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.client/LiveSessionGroup.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "support/Apartments.h"
#include "support/FakeSip.h"
#include "support/SessionRecorder.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::FakeIncomingMessage;
using HalynTest::FakeIncomingSession;
using HalynTest::FakeMediaSession;
using HalynTest::FakeRegistration;
using HalynTest::HeaderList;
using HalynTest::RunOn;

namespace {

const SipUri kMe("alice", "halyn.test");
const SipUri kBob("bob", "halyn.test");
const SipUri kMallory("mallory", "halyn.test");
const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// The fixed display name "Name" is what the recorder later shows in "joined bob/Name".
SipFrom From(const SipUri &uri) { return SipFrom(uri, String("Name"), String()); }

// Returns the first header of exactly that name, or "-" if there is none. An absent header can
// thus be told from one that is present but empty.
std::string Header(const HalynTest::HeaderList &headers, const std::string &name) {
    for (const auto &h : headers)
        if (h.first == name) return h.second;
    return "-";
}

// The group, broker, registration and manager are made, used and released on the api apartment, so
// the tests reach them through RunOn(api, ...) and do their waiting on the recorder from outside
// it. A test plays the remote party through the fakes: Receive for messages, ReceiveInvite for
// calls and RaiseState for what becomes of a call.
class P2PSessionTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        api = StartApartment("api");
        audio = StartApartment("Halyn Audio");
        recorder = SmartPtr<HalynTest::SessionRecorder>::FromNew(new HalynTest::SessionRecorder());
        RunOn(api, [this] {
            provider = HalynTest::FakeProvider::Create();
            reg = FakeRegistration::Create(HalynSip::ProviderPtr(provider), kMe);
            // The state is written straight into the fake, with no registration exchange, so the
            // broker and the group find a registered account from the start.
            reg->m_state = HalynSip::RegistrationStateRegistered;
            // "App" is the value the tests later find in the HnApplication header of messages and
            // answers.
            broker = SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(reg), "App", "");
            manager = HalynMedia::AudioConfManagerProxy::Create(audio);
            group = MakeGroup(true);
        });
    }
    void TearDown() override {
        RunOn(api, [this] {
            // The null check covers a SetUp that did not get as far as making the group.
            if (group) recorder->Bind(*group, false);
            // Users are released before what they use: the group before the broker, the broker
            // before the registration, and that before the provider. It happens on their own
            // apartment, which the base class's TearDown still has to find running.
            group = nullptr;
            broker = nullptr;
            reg = nullptr;
            provider = nullptr;
            manager = nullptr;
        });
        HalynTest::ApartmentsFixture::TearDown();
    }
    // With text false the group refuses chat in both directions: 3066 to a local caller and 405 to
    // an incoming message. The recorder is shared, and TearDown unbinds it from the member group
    // alone, so a test that makes another group has to unbind that one itself.
    LiveSessionGroupPtr MakeGroup(bool text) {
        LiveSessionGroupPtr g = LiveSessionGroup::Create(
            "acct", ObjectHandle(), broker, HalynMedia::AudioConfiguration(), nullptr,
            HalynMedia::AudioEventFrequencyNever, manager, kVad, nullptr, audio, "", HalynMedia::AudioConfigurationUpdate(),
            HalynSystem::TimeSpan(), text);
        recorder->Bind(*g);
        return g;
    }
    // Starts an outgoing session to bob and returns the immediate error, 0 if the session was
    // taken on. A call that fails later does not show here but in the recorder. out is assigned
    // even when there is an error.
    uint32_t Add(bool audioOn, bool textOn, LiveSessionPtr *out = nullptr) {
        uint32_t e = 0;
        RunOn(api, [&] {
            HalynSystem::MethodResult<LiveSessionPtr> r =
                group->AddSession(ObjectHandle(), kBob, "chat", audioOn, textOn, SessionCredentials(), manager, manager,
                                  HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet());
            e = r.GetError();
            if (out) *out = r.GetValue();
        });
        return e;
    }
    P2PSessionPtr Session() {
        P2PSessionPtr s;
        RunOn(api, [&] {
            if (group->GetP2PSessionGroup()) s = group->GetP2PSessionGroup()->GetSession();
        });
        return s;
    }
    // To be called once the group has a session; the pointers on the way are not checked.
    std::string SessionId() {
        std::string id;
        RunOn(api, [&] { id = group->GetP2PSessionGroup()->GetSession()->GetSessionId().GetValue().c_str(); });
        return id;
    }
    // The message enters at the registration, so the broker's routing is tested along with the
    // session. The result is the SIP status the sender would get.
    uint32_t Receive(const SipUri &from, const HeaderList &headers, const std::string &type = "text/plain",
                     const std::string &body = "hi") {
        uint32_t answer = 0;
        RunOn(api, [&] {
            answer = reg->ReceiveMessage(FakeIncomingMessage::Create(From(from), kMe, type, body, headers));
        });
        return answer;
    }
    // Lets the apartment deliver what is posted.
    void Settle() {
        // Two rounds, because work that is run in the first may post more. For a longer chain of
        // events use the recorder's WaitFor.
        RunOn(api, [] {});
        RunOn(api, [] {});
    }

    HalynSystem::ApartmentId api, audio;
    SmartPtr<HalynTest::FakeProvider> provider;
    SmartPtr<FakeRegistration> reg;
    SipIncomingEventBrokerPtr broker;
    AudioManagerPtr manager;
    LiveSessionGroupPtr group;
    SmartPtr<HalynTest::SessionRecorder> recorder;
};

}  // namespace

TEST_F(P2PSessionTest, ChatTypingEndOfTextAndForgedSenders) {
    LiveSessionPtr session;
    ASSERT_EQ(0u, Add(false, true, &session));
    // The text leg counts differently from the media leg: here 1 is a chat that can be used and 0
    // one that has ended, whereas "media 1" is a call that has ended.
    ASSERT_TRUE(recorder->WaitFor("bob text 1 0"));
    // The leg gets this far without a word to bob, as the empty m_sent below shows.
    EXPECT_EQ((std::vector<std::string>{"bob text 2 0", "bob text 1 0"}), recorder->Of("bob text"));
    EXPECT_TRUE(recorder->WaitFor("joined alice") && recorder->WaitFor("joined bob"));
    const std::string id = SessionId();
    RunOn(api, [&] {
        // Before anything was answered typing stays local.
        EXPECT_EQ(0u, session->SetIsTyping(true).GetError());
        EXPECT_TRUE(reg->m_sent.empty());
        // The content type goes into a header, where the CR LF would begin a new one. It is
        // refused with 3001 before sending, as is "text", which has no subtype.
        EXPECT_EQ(3001u, session->BeginSendTextMessage("text/plain\r\nX-Evil: 1", "hi", nullptr, nullptr).GetError());
        EXPECT_EQ(3001u, session->BeginSendTextMessage("text", "hi", nullptr, nullptr).GetError());
        EXPECT_EQ(0u, session->BeginSendTextMessage("text/plain", "hello", nullptr, nullptr).GetError());
        // Exactly one message: neither the typing change nor the two refused texts went out.
        ASSERT_EQ(1u, reg->m_sent.size());
        EXPECT_EQ("sip:bob@halyn.test", reg->m_sent[0].to);
        EXPECT_EQ(id, Header(reg->m_sent[0].headers, "HnSessionId"));
        EXPECT_EQ("App", Header(reg->m_sent[0].headers, "HnApplication"));
    });
    // Gives the answer to the first message its turn. Until then typing would stay local, and the
    // notification expected next would not be sent.
    Settle();
    RunOn(api, [&] {
        EXPECT_EQ(0u, session->SetIsTyping(false).GetError());
        ASSERT_EQ(2u, reg->m_sent.size());
        // A typing change is a message with no body and no content type; the header alone carries
        // it, "0" for stopped and "1" for typing, as in bob's notification below.
        EXPECT_EQ("0", Header(reg->m_sent[1].headers, "HnNotification"));
        EXPECT_EQ("", reg->m_sent[1].body);
        EXPECT_EQ("", reg->m_sent[1].contentType);
    });

    // Routed by the id alone: only bob may use it.
    EXPECT_EQ(403u, Receive(kMallory, {{"HnSessionId", id}}));
    EXPECT_EQ(200u, Receive(kBob, {{"HnSessionId", id}, {"HnNotification", "1"}}, "", ""));
    EXPECT_EQ(200u, Receive(kBob, {{"HnSessionId", id}}, "text/plain", "from bob"));
    EXPECT_TRUE(recorder->WaitFor("typing bob 1"));
    EXPECT_TRUE(recorder->WaitFor("message from bob from bob"));
    // "hi" is the default body of Receive, so this is the line mallory's message would have left.
    // Bob's messages came after it and are already recorded, so the line is not merely late.
    EXPECT_FALSE(recorder->Has("message hi from mallory"));

    RunOn(api, [&] { EXPECT_EQ(0u, session->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
    RunOn(api, [&] {
        // The end of the chat is the third and last message. It is marked by HnEndText, and "-"
        // shows that HnApplication is left out of it.
        ASSERT_EQ(3u, reg->m_sent.size());
        EXPECT_EQ("text/text", reg->m_sent[2].contentType);
        EXPECT_EQ("1", Header(reg->m_sent[2].headers, "HnEndText"));
        EXPECT_EQ("-", Header(reg->m_sent[2].headers, "HnApplication"));
    });
    ASSERT_TRUE(recorder->WaitFor("bob text 0 0"));
    ASSERT_TRUE(recorder->WaitFor("removed bob"));
    EXPECT_EQ((std::vector<std::string>{"left alice"}), recorder->Of("left")) << "the remote party goes silently";
}

TEST_F(P2PSessionTest, SecondInviteBusyForgedInviteRefused) {
    LiveSessionPtr session;
    ASSERT_EQ(0u, Add(true, false, &session));
    ASSERT_TRUE(recorder->WaitFor("bob media 6 0"));
    FakeMediaSession *call = nullptr;
    const std::string id = SessionId();
    RunOn(api, [&] {
        ASSERT_EQ(1u, reg->m_sessions.size());
        // A plain pointer is enough, as m_sessions goes on holding the call while the test uses
        // it.
        call = reg->m_sessions[0].Get();
        // The offer tells the other side which legs are wanted: audio 1 and text 0 mirror
        // Add(true, false).
        EXPECT_EQ((std::vector<std::string>{"a=hn_join_audio:1", "a=hn_join_text:0"}), call->m_sdpLines);
        EXPECT_EQ(id, Header(call->m_lastHeaders, "HnSessionId"));
    });
    // Both callers present the id of the running session. Bob owns it but is already in a call, so
    // he gets 486; mallory is not the session's party and gets 403. The running call must survive
    // both, as the steps after the loop show.
    for (const SipUri &caller : {kBob, kMallory}) {
        SmartPtr<FakeMediaSession> again;
        RunOn(api, [&] {
            again = FakeMediaSession::Create(false, From(caller), HalynSip::SipTo(kMe));
            reg->ReceiveInvite(FakeIncomingSession::Create(HalynSip::SessionPtr(again), {{"HnSessionId", id}}));
            ASSERT_EQ(1u, again->m_calls.size());
            EXPECT_EQ(caller == kBob ? "Terminate 486" : "Terminate 403", again->m_calls[0]);
            // The variable lives outside the lambda, so it is cleared here to release the call on
            // the api apartment.
            again = nullptr;
        });
    }
    RunOn(api, [&] {
        // Plays bob's phone: it rings, then answers with a session description. The fake does not
        // do this by itself for an outgoing call.
        call->RaiseState(HalynSip::SessionStateRinging);
        call->RaiseState(HalynSip::SessionStateConnected, "application/sdp", "v=0\r\n");
    });
    ASSERT_TRUE(recorder->WaitFor("bob media 2 0"));
    RunOn(api, [&] {
        // The refusals differ by reason: 3007 for what a one-to-one session does not offer, 3001
        // for a volume of 101, 3033 and 3032 for setting one's own volume or mute, 3045 for
        // connecting media that is connected already, and 3002 for a second session in a group
        // that has one.
        EXPECT_EQ(3007u, session->SetHandRaised(true).GetError());
        EXPECT_EQ(3007u, session->BeginInviteUser(kMallory, nullptr, nullptr).GetError());
        EXPECT_EQ(3001u, session->BeginSetParticipantVolume(kBob, 101, nullptr, nullptr).GetError());
        EXPECT_EQ(3033u, session->BeginSetParticipantVolume(kMe, 50, nullptr, nullptr).GetError());
        EXPECT_EQ(3032u,
                  session->BeginSetParticipantMuted(HalynCore::MuteScopeAudio, kMe, true, nullptr, nullptr).GetError());
        EXPECT_EQ(3045u, session->BeginConnectMedia(manager, manager, HalynMedia::AudioConfigurationUpdate(), kVad, 0,
                                                    0, nullptr, nullptr)
                             .GetError());
        EXPECT_EQ(3002u, group->AddSession(ObjectHandle(), kMallory, "", true, false, SessionCredentials(), manager,
                                           manager, HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet())
                             .GetError());
        EXPECT_FALSE(session->GetDurableMediaIdentifier().empty());
    });
    // bob hangs up.
    RunOn(api, [&] { call->RaiseState(HalynSip::SessionStateDisconnected, "", "", 200); });
    ASSERT_TRUE(recorder->WaitFor("removed bob"));
    EXPECT_EQ("bob media 1 200", recorder->Of("bob media").back());
    EXPECT_EQ((std::vector<std::string>{"left alice"}), recorder->Of("left"));
    RunOn(api, [&] {
        // The test's own pointer keeps the session usable after the group has removed it:
        // statistics can still be read, but changing the render volume is refused.
        EXPECT_EQ("1-2@127.0.0.1", std::string(P2PSessionPtr(session)->GetStats().GetValue().Sip.CallId.c_str()))
            << "the last call's statistics stay";
        EXPECT_EQ(3002u, P2PSessionPtr(session)->BeginSetRenderVolume(10, nullptr, nullptr).GetError()) << "the call has ended";
    });
}

TEST_F(P2PSessionTest, RefusedCallReleasesAndEnds) {
    // Has to be set before Add, which places the call.
    RunOn(api, [&] { reg->m_nextCallError = 503; });
    LiveSessionPtr session;
    // Add still returns 0: the refusal comes from the far side and is reported through the states,
    // not as the result of AddSession.
    ASSERT_EQ(0u, Add(true, false, &session));
    ASSERT_TRUE(recorder->WaitFor("removed bob"));
    // Even a call that was not connected passes through 7 on its way to 1, and the 503 appears on
    // the last state alone.
    EXPECT_EQ((std::vector<std::string>{"bob media 6 0", "bob media 7 0", "bob media 1 503"}),
              recorder->Of("bob media"))
        << ::testing::PrintToString(recorder->Lines());
    RunOn(api, [&] {
        EXPECT_EQ(3002u, P2PSessionPtr(session)->BeginSetRenderVolume(10, nullptr, nullptr).GetError());
        EXPECT_TRUE(group->GetSessions().empty());
    });
}

TEST_F(P2PSessionTest, ConnectRefusals) {
    RunOn(api, [&] {
        // Neither audio nor text is asked for, so there is no leg to connect: 3001.
        EXPECT_EQ(3001u, group->AddSession(ObjectHandle(), kBob, "", false, false, SessionCredentials(), manager,
                                           manager, HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet())
                             .GetError());
        LiveSessionGroupPtr textless = MakeGroup(false);
        // Asking for both legs fails as a whole with 3066; the audio leg is not started on its
        // own.
        EXPECT_EQ(3066u, textless->AddSession(ObjectHandle(), kBob, "", true, true, SessionCredentials(), manager,
                                              manager, HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet())
                             .GetError());
        // This group is local to the test, so it is unbound here and not by TearDown. Settle then
        // lets whatever it posted run before the apartments stop.
        recorder->Bind(*textless, false);
    });
    Settle();
}

TEST_F(P2PSessionTest, IncomingCallAnsweredWithoutSessionId) {
    SmartPtr<FakeMediaSession> call;
    RunOn(api, [&] {
        call = FakeMediaSession::Create(false, From(kBob), HalynSip::SipTo(kMe));
        SmartPtr<FakeIncomingSession> invite = FakeIncomingSession::Create(
            HalynSip::SessionPtr(call), {{"HnSessionId", "1a2b"}, {"HnAl", "bobby"}});
        // Handed to the group directly, without the broker, so what is tested is how the group
        // itself takes a call.
        group->HandleIncomingSipSession(
            HalynSip::Registration::EventIncomingSession::args_t(HalynSip::RegistrationPtr(reg), invite));
    });
    ASSERT_TRUE(recorder->WaitFor("bob media 8 0"));
    EXPECT_EQ("1a2b", SessionId());
    RunOn(api, [&] {
        P2PSessionPtr s = group->GetP2PSessionGroup()->GetSession();
        EXPECT_TRUE(s->GetIsIncoming());
        EXPECT_EQ(0u, s->BeginConnect(true, false, SessionCredentials(), manager, manager,
                                      HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet(), nullptr, nullptr)
                          .GetError());
        // BeginConnect answers the call before it returns, and the answer is the one thing done to
        // it.
        ASSERT_EQ((std::vector<std::string>{"Answer 200"}), call->m_calls);
        EXPECT_EQ("-", Header(call->m_lastHeaders, "HnSessionId")) << "the answer carries no id";
        EXPECT_EQ("App", Header(call->m_lastHeaders, "HnApplication"));
    });
    // Nothing in the test raises the connected state here, unlike for an outgoing call: answering
    // is enough to reach it.
    ASSERT_TRUE(recorder->WaitFor("bob media 2 0"));
    EXPECT_EQ((std::vector<std::string>{"bob media 8 0", "bob media 6 0", "bob media 2 0"}), recorder->Of("bob media"));
    EXPECT_TRUE(recorder->WaitFor("joined bob/Name")) << "the remote party's display name";
    RunOn(api, [&] {
        call->RaiseState(HalynSip::SessionStateDisconnected, "", "", 200);
        // Released on the api apartment, as the variable itself lives until the end of the test.
        call = nullptr;
    });
    ASSERT_TRUE(recorder->WaitFor("removed bob"));
}

TEST_F(P2PSessionTest, TextlessGroupRefusesChatAndKeepsNoSession) {
    LiveSessionGroupPtr textless;
    SmartPtr<FakeIncomingMessage> m;
    RunOn(api, [&] {
        textless = MakeGroup(false);
        m = FakeIncomingMessage::Create(From(kBob), kMe, "text/plain", "hi", {{"HnSessionId", "1a2b"}});
        // The group returns 0 because it has dealt with the message; the refusal is on the message
        // itself, as disposition 405.
        EXPECT_EQ(0u, textless->HandleIncomingSipMessage(
                              HalynSip::Registration::EventIncomingMessage::args_t(HalynSip::RegistrationPtr(reg), m))
                          .GetError());
        EXPECT_EQ(405u, m->GetDisposition());
    });
    // The recorder reports a removal, so a session did exist for a moment. That is why the test
    // waits before it expects the list to be empty.
    ASSERT_TRUE(recorder->WaitFor("removed bob")) << "the refused chat leaves no session behind";
    RunOn(api, [&] {
        EXPECT_TRUE(textless->GetSessions().empty());
        recorder->Bind(*textless, false);
        textless = nullptr;
    });
}

TEST_F(P2PSessionTest, SecondCallAfterTheFirstEnded) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Without this the second round would be satisfied by the first round's lines.
        recorder->Clear();
        LiveSessionPtr session;
        ASSERT_EQ(0u, Add(true, false, &session));
        ASSERT_TRUE(recorder->WaitFor("bob media 6 0"));
        FakeMediaSession *call = nullptr;
        RunOn(api, [&] {
            // The registration keeps the finished call too: one entry in round 0, two in round 1.
            // The last entry is this round's, and its single "Call" shows that the second session
            // placed a new call and did not reuse the old one.
            ASSERT_EQ(size_t(round + 1), reg->m_sessions.size());
            call = reg->m_sessions.back().Get();
            EXPECT_EQ((std::vector<std::string>{"Call"}), call->m_calls);
            call->RaiseState(HalynSip::SessionStateConnected, "application/sdp", "v=0\r\n");
        });
        ASSERT_TRUE(recorder->WaitFor("bob media 2 0")) << "the group's voice processor takes a new call";
        RunOn(api, [&] { EXPECT_EQ(0u, session->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
        // The next round depends on this wait: a group that still has its session refuses another
        // with 3002.
        ASSERT_TRUE(recorder->WaitFor("removed bob"));
    }
}

TEST_F(P2PSessionTest, UnreachableVoiceProcessorFailsTheLegAtOnce) {
    // The group's voice processor lives on an apartment that is gone: each
    // update fails before it returns.
    for (bool incoming : {false, true}) {
        SCOPED_TRACE(incoming ? "answer" : "call");
        recorder->Clear();
        LiveSessionGroupPtr orphan;
        SmartPtr<FakeMediaSession> call;
        uint32_t error = 0;
        RunOn(api, [&] {
            // The default ApartmentId() takes the place of the audio apartment, so the group's
            // voice processor cannot be reached. The manager passed along is still the working
            // one.
            orphan = LiveSessionGroup::Create("acct", ObjectHandle(), broker, HalynMedia::AudioConfiguration(), nullptr,
                                              HalynMedia::AudioEventFrequencyNever, manager, kVad, nullptr,
                                              HalynSystem::ApartmentId(), "", HalynMedia::AudioConfigurationUpdate(),
                                              HalynSystem::TimeSpan(), true);
            recorder->Bind(*orphan);
            if (!incoming) {
                // The failure is known before AddSession returns, so it is the result itself.
                // Compare RefusedCallReleasesAndEnds, where the call does go out, the result is 0
                // and the failure follows as states.
                error = orphan
                            ->AddSession(ObjectHandle(), kBob, "", true, false, SessionCredentials(), manager, manager,
                                         HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet())
                            .GetError();
                // Leaves the lambda, not the loop; the checks after it still run for the outgoing
                // case.
                return;
            }
            call = FakeMediaSession::Create(false, From(kBob), HalynSip::SipTo(kMe));
            orphan->HandleIncomingSipSession(HalynSip::Registration::EventIncomingSession::args_t(
                HalynSip::RegistrationPtr(reg),
                FakeIncomingSession::Create(HalynSip::SessionPtr(call), {{"HnSessionId", "1a2b"}})));
        });
        if (incoming) {
            // The INVITE alone does not need the voice processor, so the session first appears as
            // usual; it fails when the call is answered.
            ASSERT_TRUE(recorder->WaitFor("bob media 8 0"));
            RunOn(api, [&] {
                error = orphan->GetP2PSessionGroup()
                            ->GetSession()
                            ->BeginConnect(true, false, SessionCredentials(), manager, manager,
                                           HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet(), nullptr,
                                           nullptr)
                            .GetError();
                EXPECT_EQ((std::vector<std::string>{"Terminate 0"}), call->m_calls) << "refused, never answered";
            });
            EXPECT_TRUE(recorder->WaitFor("removed bob"));
        }
        EXPECT_EQ(3002u, error);
        Settle();
        RunOn(api, [&] {
            if (!incoming) {
                // The empty check comes first because back() must not be called on an empty list.
                // Either outcome will do: no call object was made, or one was made and left
                // unused.
                EXPECT_TRUE(reg->m_sessions.empty() || reg->m_sessions.back()->m_calls.empty()) << "no call went out";
            }
            EXPECT_TRUE(orphan->GetSessions().empty());
            // The orphan group is not the fixture's, so each pass unbinds it and releases it, with
            // its call, on the api apartment before the next pass makes another.
            recorder->Bind(*orphan, false);
            orphan = nullptr;
            call = nullptr;
        });
    }
}
