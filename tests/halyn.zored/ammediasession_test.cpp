// ctest-labels: asan tsan
// Calls between two registrations through kamailio: the incoming session
// and its answer, each side's RTP session reaching its voice processor, the
// BYE and its status, the refusals that make no session, and the call
// statistics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.core/ZoRedStats.h"
#include "halyn.zored/AmMediaSession.h"
#include "halyn.zored/AmRegistration.h"
#include "support/SipPeers.h"
#include "support/SipStack.h"
#include "zored/src/zored.h"

using namespace HalynZoRed;
using HalynSip::SessionState;
using HalynSystem::kErrorBannedFromChannel;
using HalynSystem::kErrorCallEndedByServer;
using HalynSystem::kErrorCallEndedNoRtp;
using HalynSystem::kErrorInvalidState;
using HalynSystem::kErrorKickedFromChannel;
using HalynSystem::SmartPtr;
using HalynTest::RunOn;

namespace {

// What a session posts, and the incoming sessions of a registration.
class CallRecorder : public HalynSystem::SharedStaObject {
public:
    struct State {
        SessionState state;
        uint32_t code;
        std::string text;
        std::string body;
    };
    void Watch(HalynSip::Session &s) { s._EventSessionStateChanged().AddEventListener(&CallRecorder::OnState, this); }
    void Unwatch(HalynSip::Session &s) {
        s._EventSessionStateChanged().RemoveEventListener(&CallRecorder::OnState, this);
    }
    void Listen(HalynSip::Registration &r) {
        r._EventIncomingSession().AddEventListener(&CallRecorder::OnIncoming, this);
    }
    void Unlisten(HalynSip::Registration &r) {
        r._EventIncomingSession().RemoveEventListener(&CallRecorder::OnIncoming, this);
    }
    void OnState(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        const HalynSip::SessionStateChangedEvent &e = *args.GetArgs();
        states.push_back({e.GetState(), e.GetStatusCode(), e.GetStatusText().c_str(), e.GetBody().c_str()});
    }
    void OnMessage(const HalynSip::Session::EventIncomingSessionMessage::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        inDialog.push_back(args.GetArgs()->GetContent().c_str());
        args.GetArgs()->SetDisposition(405);
    }
    void OnIncoming(const HalynSip::Registration::EventIncomingSession::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        SmartPtr<AmMediaSession> session(args.GetArgs()->GetSession());
        Watch(*session);
        incoming.push_back(session);
        args.GetArgs()->SetDisposition(disposition);
    }
    std::vector<State> States() {
        std::lock_guard<std::mutex> hold(m_lock);
        return states;
    }
    bool Reached(SessionState s) {
        for (const State &st : States())
            if (st.state == s) return true;
        return false;
    }
    size_t IncomingCount() {
        std::lock_guard<std::mutex> hold(m_lock);
        return incoming.size();
    }

    uint32_t disposition = 0;
    std::vector<SmartPtr<AmMediaSession>> incoming;
    std::vector<std::string> inDialog;

private:
    std::mutex m_lock;
    std::vector<State> states;
};

class MediaSessionTest : public HalynTest::SipStackFixture {
protected:
    void SetUp() override {
        HalynTest::SipStackFixture::SetUp();
        // Room for a few calls below the SIP port (30 above the first).
        RunOn(m_apartment, [&] {
            am_option_set_initial_audio_port(static_cast<uint32_t>(m_rtpPort), static_cast<uint32_t>(m_rtpPort + 20));
        });
        m_audio = StartApartment("Halyn Audio");
        RunOn(m_audio, [&] {
            for (auto *vp : {&m_vpA, &m_vpB})
                *vp = HalynClient::VoiceProcessor::Create(HalynSystem::MessageHandlerId::GetNextId());
        });
    }
    void TearDown() override {
        RunOn(m_apartment, [&] {
            for (auto &r : {m_callsA, m_callsB}) {
                for (auto &s : r->incoming) r->Unwatch(*s);
                r->incoming.clear();
            }
            for (size_t i = 0; i < m_listened.size(); ++i) m_listened[i].second->Unlisten(Reg(m_listened[i].first));
            if (m_outgoing) m_callsA->Unwatch(*m_outgoing);
            m_outgoing = nullptr;
        });
        // The processors give back what they hold before the stack goes.
        RunOn(m_audio, [&] {
            for (auto *vp : {&m_vpA, &m_vpB}) {
                (*vp)->Shutdown();
                *vp = nullptr;
            }
        });
        HalynTest::SipStackFixture::TearDown();
    }
    void Listen(size_t reg, const SmartPtr<CallRecorder> &r) {
        RunOn(m_apartment, [&] { r->Listen(Reg(reg)); });
        m_listened.push_back({reg, r});
    }
    bool VpStarted(const HalynClient::VoiceProcessorPtr &vp) {
        bool started = false;
        RunOn(m_audio, [&] { started = vp->GetStarted(); });
        return started;
    }
    uint64_t ConnectedCalls() { return HalynSystem::GetStat<uint64_t>(g_stats, StatConnectedCalls); }

    HalynSystem::ApartmentId m_audio;
    HalynClient::VoiceProcessorPtr m_vpA, m_vpB;
    SmartPtr<CallRecorder> m_callsA = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
    SmartPtr<CallRecorder> m_callsB = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
    std::vector<std::pair<size_t, SmartPtr<CallRecorder>>> m_listened;
    SmartPtr<AmMediaSession> m_outgoing;
};

const HalynSip::RegistrationState kRegistered = HalynSip::RegistrationStateRegistered;

}  // namespace

TEST_F(MediaSessionTest, TwoRegistrationsCallEachOtherThroughKamailio) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_callsB);
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));
    uint64_t connectedBefore = ConnectedCalls();
    uint64_t samplesBefore = HalynSystem::GetStat<uint64_t>(g_stats, StatCallDuration);

    uint32_t error = 1;
    RunOn(m_apartment, [&] {
        m_outgoing = SmartPtr<AmMediaSession>(
            Reg(a).CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("bob", "halyn.test"))));
        m_callsA->Watch(*m_outgoing);
        EXPECT_TRUE(m_outgoing->GetIsOutbound());
        error = m_outgoing->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError();
        EXPECT_EQ(1u, Reg(a).GetSessionCount());
        // A second Call on a live session sends nothing.
        EXPECT_EQ(kErrorInvalidState,
                  m_outgoing->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
    });
    ASSERT_EQ(0u, error);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->IncomingCount() == 1; }, 10000));
    SmartPtr<AmMediaSession> in;
    RunOn(m_apartment, [&] {
        in = m_callsB->incoming[0];
        EXPECT_FALSE(in->GetIsOutbound());
        EXPECT_EQ(HalynSip::SessionStateIncoming, in->GetState());
        EXPECT_EQ("sip:alice@halyn.test", std::string(in->GetFrom().GetUri().GetFullUri().c_str()));
        EXPECT_EQ(kErrorInvalidState, in->SendDTMF(HalynSip::dtmf_value(1)).GetError());
        error = in->Answer(m_vpB->GetId(), HalynSip::SipHeaders(), 0, 200).GetError();
        // The media started inside the answer.
        EXPECT_TRUE(in->GetSessionStarted());
    });
    ASSERT_EQ(0u, error);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateConnected); }, 10000));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->Reached(HalynSip::SessionStateConnected); }, 10000));
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return VpStarted(m_vpA) && VpStarted(m_vpB); }, 10000));
    EXPECT_EQ(connectedBefore + 2, ConnectedCalls());
    for (const auto &s : m_callsA->States()) {
        if (s.state == HalynSip::SessionStateConnected) {
            EXPECT_NE(std::string::npos, s.body.find("m=audio"));
        }
    }
    auto statesB = m_callsB->States();
    ASSERT_GE(statesB.size(), 2u);
    EXPECT_EQ(HalynSip::SessionStateConnecting, statesB[0].state);

    RunOn(m_apartment, [&] { EXPECT_EQ(0u, m_outgoing->Terminate(0, false).GetError()); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    bool sawBye = false;
    for (const auto &s : m_callsB->States()) {
        if (s.state == HalynSip::SessionStateDisconnecting) {
            sawBye = true;
            EXPECT_EQ(kErrorCallEndedByServer, s.code);
        }
        if (s.state == HalynSip::SessionStateDisconnected) {
            EXPECT_EQ(kErrorCallEndedByServer, s.code);
        }
    }
    EXPECT_TRUE(sawBye);
    // B handed its session back; A detached itself at Terminate.
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return !VpStarted(m_vpB); }, 10000));
    EXPECT_TRUE(VpStarted(m_vpA));
    EXPECT_EQ(connectedBefore, ConnectedCalls());
    EXPECT_EQ(samplesBefore + 2, HalynSystem::GetStat<uint64_t>(g_stats, StatCallDuration));
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(a).GetSessionCount());
        EXPECT_EQ(0u, Reg(b).GetSessionCount());
        // Over: Terminate again posts nothing.
        size_t before = m_callsA->States().size();
        EXPECT_EQ(0u, m_outgoing->Terminate(0, false).GetError());
        EXPECT_EQ(before, m_callsA->States().size());
    });
}

TEST_F(MediaSessionTest, RefusalsMakeNoSession) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_callsB);
    m_callsB->disposition = 180;
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));

    RunOn(m_apartment, [&] {
        m_outgoing = SmartPtr<AmMediaSession>(
            Reg(a).CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("bob", "halyn.test"))));
        m_callsA->Watch(*m_outgoing);
        EXPECT_EQ(0u,
                  m_outgoing->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
    });
    // Ringing through the listener's 180, then a second call from alice is busy.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateRinging); }, 10000));
    SmartPtr<AmMediaSession> second;
    SmartPtr<CallRecorder> secondCalls = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
    RunOn(m_apartment, [&] {
        second = SmartPtr<AmMediaSession>(
            Reg(a).CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("bob", "halyn.test"))));
        secondCalls->Watch(*second);
        EXPECT_EQ(0u, second->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return secondCalls->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    EXPECT_EQ(486u, secondCalls->States().back().code);
    EXPECT_EQ(1u, m_callsB->IncomingCount());
    RunOn(m_apartment, [&] {
        secondCalls->Unwatch(*second);
        second = nullptr;
        // The ringing one is declined with 486 and ends at once.
        EXPECT_EQ(0u, m_callsB->incoming[0]->Terminate(486, true).GetError());
        EXPECT_EQ(HalynSip::SessionStateDisconnected, m_callsB->incoming[0]->GetState());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    EXPECT_EQ(486u, m_callsA->States().back().code);
    EXPECT_FALSE(VpStarted(m_vpB));
}

// With the call table full (8 calls here), one more INVITE is answered 486
// at once and makes no session; the ringing ones end when declined.
TEST_F(MediaSessionTest, CallBeyondTheTableIsBusyAtOnce) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_callsB);
    m_callsB->disposition = 180;
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(b, kRegistered));

    const int kTable = 8;
    const std::string trace = HalynTest::TempPath("zored_busy.msg");
    unlink(trace.c_str());
    HalynTest::PeerProcess sipp;
    ASSERT_TRUE(HalynTest::StartSipp(
        sipp, "call_uac_busy_when_full.xml", HalynTest::FreePort(), false, "127.0.0.1:" + std::to_string(kam.port),
        "zored_busy",
        {"-key", "ruri", "sip:bob@halyn.test", "-m", std::to_string(kTable + 1), "-l", std::to_string(kTable + 1), "-r",
         "50", "-trace_msg", "-message_file", trace, "-mp", std::to_string(HalynTest::FreePort())}));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->IncomingCount() == size_t(kTable); }, 10000));
    // The one beyond the table is answered while the others still ring.
    auto busyAnswers = [&] {
        std::ifstream in(trace);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        size_t n = 0;
        for (size_t at = all.find("SIP/2.0 486"); at != std::string::npos; at = all.find("SIP/2.0 486", at + 1)) ++n;
        return n;
    };
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return busyAnswers() >= 1; }, 5000)) << sipp.Log();
    EXPECT_EQ(size_t(kTable), m_callsB->IncomingCount());
    RunOn(m_apartment, [&] {
        EXPECT_EQ(size_t(kTable), Reg(b).GetSessionCount());
        for (auto &s : m_callsB->incoming) EXPECT_EQ(0u, s->Terminate(486, true).GetError());
    });
    EXPECT_EQ(0, sipp.Wait(15000)) << sipp.Log();
    EXPECT_EQ(size_t(kTable), m_callsB->IncomingCount());
    unlink(trace.c_str());
}

// The transaction bound that drops an unanswered INVITE does not drop a
// ringing one: that one waits for the longer bound, then gets 480.
TEST_F(MediaSessionTest, RingingCallOutlivesTheServerBoundThenGets480) {
    struct Bounds {
        Bounds() { halyn_ua_set_answer_timeouts(300, 1500, &server, &ringing); }
        ~Bounds() { halyn_ua_set_answer_timeouts(server, ringing, nullptr, nullptr); }
        int server, ringing;
    } bounds;
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_callsB);
    m_callsB->disposition = 180;
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));

    auto call = [&] {
        RunOn(m_apartment, [&] {
            if (m_outgoing) m_callsA->Unwatch(*m_outgoing);
            m_outgoing = SmartPtr<AmMediaSession>(
                Reg(a).CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("bob", "halyn.test"))));
            m_callsA = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
            m_callsA->Watch(*m_outgoing);
            EXPECT_EQ(
                0u,
                m_outgoing->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
        });
        return HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateRinging); }, 10000);
    };

    // Answered after the server bound: still connects.
    ASSERT_TRUE(call());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    uint32_t error = 1;
    RunOn(m_apartment,
          [&] { error = m_callsB->incoming[0]->Answer(m_vpB->GetId(), HalynSip::SipHeaders(), 0, 200).GetError(); });
    EXPECT_EQ(0u, error);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateConnected); }, 10000));
    RunOn(m_apartment, [&] { m_outgoing->Terminate(0, false); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->Reached(HalynSip::SessionStateDisconnected); }, 10000));

    // Left ringing past the longer bound: 480 for the caller, the end for us.
    ASSERT_TRUE(call());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    EXPECT_EQ(480u, m_callsA->States().back().code);
    SmartPtr<AmMediaSession> second;
    RunOn(m_apartment, [&] {
        ASSERT_EQ(2u, m_callsB->incoming.size());
        second = m_callsB->incoming[1];
    });
    ASSERT_TRUE(HalynTest::WaitUntil(
        [&] {
            HalynSip::SessionState state = HalynSip::SessionStateIncoming;
            RunOn(m_apartment, [&] { state = second->GetState(); });
            return state == HalynSip::SessionStateDisconnected;
        },
        10000));
}

// A BYE from the far end: answered 200, its reason becomes the status of
// Disconnecting and, once the call is closed, of Disconnected.
TEST_F(MediaSessionTest, ByeReasonsAgainstSipp) {
    struct Case {
        const char *reason;
        uint32_t code;
        const char *text;
    } cases[] = {
        {"kick", kErrorKickedFromChannel, ""}, {"BAN", kErrorBannedFromChannel, ""},
        {"timeout", kErrorCallEndedNoRtp, ""}, {"Moved", kErrorCallEndedByServer, "Moved"},
        {"", kErrorCallEndedByServer, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        ASSERT_TRUE(HalynTest::StartSipp(sipp, "call_uas_bye_reason.xml", port, false, "", "zored_bye",
                                         {"-key", "reason", c.reason}));
        ASSERT_TRUE(HalynTest::WaitListening(port, false));
        size_t r = AddRegistration(port, "alice");
        SmartPtr<CallRecorder> calls = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
        SmartPtr<AmMediaSession> session;
        RunOn(m_apartment, [&] {
            session = SmartPtr<AmMediaSession>(Reg(r).CreateMediaSession(
                HalynSip::SipTo(HalynCore::SipUri("sipp", ("127.0.0.1:" + std::to_string(port)).c_str()))));
            calls->Watch(*session);
            EXPECT_EQ(0u,
                      session->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return calls->Reached(HalynSip::SessionStateDisconnected); }, 10000));
        bool sawDisconnecting = false;
        for (const auto &s : calls->States()) {
            if (s.state == HalynSip::SessionStateDisconnecting || s.state == HalynSip::SessionStateDisconnected) {
                sawDisconnecting |= s.state == HalynSip::SessionStateDisconnecting;
                EXPECT_EQ(c.code, s.code);
                EXPECT_EQ(c.text, s.text);
            }
        }
        EXPECT_TRUE(sawDisconnecting);
        EXPECT_TRUE(calls->Reached(HalynSip::SessionStateConnected));
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return !VpStarted(m_vpA); }, 5000));
        EXPECT_EQ(0, sipp.Wait(5000));
        RunOn(m_apartment, [&] {
            calls->Unwatch(*session);
            EXPECT_EQ(0u, Reg(r).GetSessionCount());
            session = nullptr;
        });
    }
    // Each call's RTP session came back to the processor's side at the BYE.
    EXPECT_FALSE(VpStarted(m_vpA));
}

// In-dialog MESSAGEs go one at a time, each completing with its own code;
// the one in flight when the call ends completes with 487. sipp's own
// MESSAGE is answered with what the listener chose.
TEST_F(MediaSessionTest, InDialogMessagesOneAtATime) {
    HalynTest::PeerProcess sipp;
    int port = HalynTest::FreePort();
    ASSERT_TRUE(HalynTest::StartSipp(sipp, "call_uas_messages.xml", port, false, "", "zored_indialog"));
    ASSERT_TRUE(HalynTest::WaitListening(port, false));
    size_t r = AddRegistration(port, "alice");
    SmartPtr<CallRecorder> calls = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
    SmartPtr<AmMediaSession> session;
    RunOn(m_apartment, [&] {
        session = SmartPtr<AmMediaSession>(Reg(r).CreateMediaSession(
            HalynSip::SipTo(HalynCore::SipUri("sipp", ("127.0.0.1:" + std::to_string(port)).c_str()))));
        calls->Watch(*session);
        session->_EventIncomingSessionMessage().AddEventListener(&CallRecorder::OnMessage, calls.Get());
        // Not connected yet: refused, nothing queued.
        EXPECT_EQ(kErrorInvalidState,
                  session
                      ->BeginSendSipMessage("text/plain", "early", HalynSip::SipHeaders(),
                                            HalynSystem::AsyncCallbackPtr(), HalynSystem::SharedStaObjectPtr())
                      .GetError());
        EXPECT_EQ(0u, session->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
        EXPECT_EQ(HalynSip::SessionStateConnecting, session->GetState());
        EXPECT_EQ(kErrorInvalidState,
                  session
                      ->BeginSendSipMessage("text/plain", "early", HalynSip::SipHeaders(),
                                            HalynSystem::AsyncCallbackPtr(), HalynSystem::SharedStaObjectPtr())
                      .GetError());
        EXPECT_EQ(0u, session->GetQueuedMessageCount());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return calls->Reached(HalynSip::SessionStateConnected); }, 10000));
    ASSERT_TRUE(HalynTest::WaitUntil(
        [&] {
            std::vector<std::string> got;
            RunOn(m_apartment, [&] { got = calls->inDialog; });
            return got.size() == 1;
        },
        10000));
    RunOn(m_apartment, [&] { EXPECT_EQ("from sipp", calls->inDialog[0].substr(0, 9)); });

    std::vector<SmartPtr<HalynTest::ResultRecorder>> recorders;
    RunOn(m_apartment, [&] {
        const char *bodies[][2] = {{"text/plain", "first"}, {"", ""}, {"text/plain", "third"}};
        for (auto &b : bodies) {
            recorders.push_back(SmartPtr<HalynTest::ResultRecorder>::FromNew(new HalynTest::ResultRecorder()));
            auto begun = session->BeginSendSipMessage(b[0], b[1], HalynSip::SipHeaders(), recorders.back(),
                                                      HalynSystem::SharedStaObjectPtr());
            EXPECT_EQ(0u, begun.GetError());
        }
        EXPECT_TRUE(session->HasMessageInFlight());
        EXPECT_EQ(2u, session->GetQueuedMessageCount());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return !recorders[2]->Errors().empty(); }, 10000));
    EXPECT_EQ(std::vector<uint32_t>{0u}, recorders[0]->Errors());
    EXPECT_EQ(std::vector<uint32_t>{202u}, recorders[1]->Errors());
    EXPECT_EQ(std::vector<uint32_t>{403u}, recorders[2]->Errors());

    // A fourth in flight and a fifth queued when the call ends: both 487.
    RunOn(m_apartment, [&] {
        for (int i = 0; i < 2; ++i) {
            recorders.push_back(SmartPtr<HalynTest::ResultRecorder>::FromNew(new HalynTest::ResultRecorder()));
            EXPECT_EQ(0u, session
                              ->BeginSendSipMessage("text/plain", "late", HalynSip::SipHeaders(), recorders.back(),
                                                    HalynSystem::SharedStaObjectPtr())
                              .GetError());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, session->Terminate(0, true).GetError());
        EXPECT_EQ(std::vector<uint32_t>{487u}, recorders[3]->Errors());
        EXPECT_EQ(std::vector<uint32_t>{487u}, recorders[4]->Errors());
        EXPECT_EQ(0u, session->GetQueuedMessageCount());
        EXPECT_FALSE(session->HasMessageInFlight());
    });
    EXPECT_EQ(0, sipp.Wait(5000));
    RunOn(m_apartment, [&] {
        session->_EventIncomingSessionMessage().RemoveEventListener(&CallRecorder::OnMessage, calls.Get());
        calls->Unwatch(*session);
        session = nullptr;
    });
}

// A call whose processor cannot be reached frees the RTP session the glue
// hands over (LeakSanitizer watches the asan run).
TEST_F(MediaSessionTest, RtpSessionNobodyTakesIsFreed) {
    {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        ASSERT_TRUE(HalynTest::StartSipp(sipp, "call_uas_bye_reason.xml", port, false, "", "zored_untaken",
                                         {"-key", "reason", "kick"}));
        ASSERT_TRUE(HalynTest::WaitListening(port, false));
        size_t r = AddRegistration(port, "alice");
        SmartPtr<CallRecorder> calls = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
        SmartPtr<AmMediaSession> session;
        RunOn(m_apartment, [&] {
            session = SmartPtr<AmMediaSession>(Reg(r).CreateMediaSession(
                HalynSip::SipTo(HalynCore::SipUri("sipp", ("127.0.0.1:" + std::to_string(port)).c_str()))));
            calls->Watch(*session);
            ASSERT_EQ(0u, session
                              ->Call(HalynSystem::MessageHandlerId::GetNextId(), HalynSip::SipHeaders(),
                                     HalynSip::SdpLines(), 0, false)
                              .GetError());
            // The glue starts the media only at the answer.
            EXPECT_FALSE(session->GetSessionStarted());
        });
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return calls->Reached(HalynSip::SessionStateDisconnected); }, 10000));
        EXPECT_EQ(0, sipp.Wait(5000));
        RunOn(m_apartment, [&] {
            calls->Unwatch(*session);
            session = nullptr;
        });
    }
    EXPECT_FALSE(VpStarted(m_vpA));
}

// Terminate while ringing sends CANCEL; the callee's 200 crossing it is
// acknowledged and ended with one BYE, and the session still ends.
TEST_F(MediaSessionTest, AnswerCrossingTerminateGetsOneBye) {
    HalynTest::PeerProcess sipp;
    int port = HalynTest::FreePort();
    ASSERT_TRUE(HalynTest::StartSipp(sipp, "call_uas_crossing.xml", port, false, "", "zored_crossing"));
    ASSERT_TRUE(HalynTest::WaitListening(port, false));
    size_t r = AddRegistration(port, "alice");
    RunOn(m_apartment, [&] {
        m_outgoing = SmartPtr<AmMediaSession>(Reg(r).CreateMediaSession(
            HalynSip::SipTo(HalynCore::SipUri("sipp", ("127.0.0.1:" + std::to_string(port)).c_str()))));
        m_callsA->Watch(*m_outgoing);
        EXPECT_EQ(0u, m_outgoing->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateRinging); }, 10000));
    RunOn(m_apartment, [&] { EXPECT_EQ(0u, m_outgoing->Terminate(0, false).GetError()); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsA->Reached(HalynSip::SessionStateDisconnected); }, 10000));
    // A second BYE would be a message sipp does not expect.
    EXPECT_EQ(0, sipp.Wait(10000)) << sipp.Log();
    EXPECT_FALSE(m_callsA->Reached(HalynSip::SessionStateConnected));
    RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(r).GetSessionCount()); });
}

// baresip (G.711 only) registered at kamailio: alice calls it and ends the
// call with her BYE; it calls alice and ends the call with its own.
TEST_F(MediaSessionTest, BaresipCallsAndIsCalled) {
    if (!HalynTest::BaresipPeer::Available()) GTEST_SKIP() << "baresip and sox are needed";
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    const std::string registrar = "127.0.0.1:" + std::to_string(kam.port);
    RunOn(m_apartment, [] {
        palometc.codecs[0].enabled = 0;  // what baresip can answer
        palometc.codecs[1].enabled = 0;
    });
    size_t a = AddRegistration(kam.port, "alice");
    Listen(a, m_callsB);
    m_callsB->disposition = 0;
    ASSERT_EQ(0u, Start(a));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    {
        SCOPED_TRACE("alice calls baresip");
        HalynTest::BaresipPeer baresip;
        ASSERT_TRUE(baresip.StartRegistered(HalynTest::FreePort(), 20.0, 25, registrar));
        // Until baresip's binding is there, kamailio answers 404.
        bool connected = false;
        for (int attempt = 0; attempt < 20 && !connected; ++attempt) {
            SmartPtr<CallRecorder> calls = SmartPtr<CallRecorder>::FromNew(new CallRecorder());
            SmartPtr<AmMediaSession> session;
            RunOn(m_apartment, [&] {
                session = SmartPtr<AmMediaSession>(
                    Reg(a).CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("carol", "halyn.test"))));
                calls->Watch(*session);
                EXPECT_EQ(0u,
                          session->Call(m_vpA->GetId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false).GetError());
            });
            HalynTest::WaitUntil([&] {
                return calls->Reached(HalynSip::SessionStateConnected) ||
                       calls->Reached(HalynSip::SessionStateDisconnected);
            }, 5000);
            connected = calls->Reached(HalynSip::SessionStateConnected);
            if (connected) {
                RunOn(m_apartment, [&] { EXPECT_EQ(0u, session->Terminate(0, false).GetError()); });
                EXPECT_TRUE(
                    HalynTest::WaitUntil([&] { return calls->Reached(HalynSip::SessionStateDisconnected); }, 10000));
                EXPECT_TRUE(HalynTest::WaitUntil([&] { return baresip.Log().find("session closed") != std::string::npos; },
                                                 10000))
                    << baresip.Log();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            RunOn(m_apartment, [&] { calls->Unwatch(*session); });
        }
        ASSERT_TRUE(connected) << baresip.Log();
    }
    {
        SCOPED_TRACE("baresip calls alice");
        HalynTest::BaresipPeer baresip;
        // Its 2 s file ends the call from its side.
        ASSERT_TRUE(baresip.StartRegistered(HalynTest::FreePort(), 2.0, 15, registrar, "sip:alice@halyn.test"));
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->IncomingCount() == 1; }, 10000)) << baresip.Log();
        SmartPtr<AmMediaSession> in;
        RunOn(m_apartment, [&] {
            in = m_callsB->incoming[0];
            EXPECT_EQ("sip:carol@halyn.test", std::string(in->GetFrom().GetUri().GetFullUri().c_str()));
            EXPECT_EQ(0u, in->Answer(m_vpB->GetId(), HalynSip::SipHeaders(), 0, 200).GetError());
        });
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->Reached(HalynSip::SessionStateConnected); }, 10000))
            << baresip.Log();
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_callsB->Reached(HalynSip::SessionStateDisconnected); }, 15000))
            << baresip.Log();
        EXPECT_EQ(kErrorCallEndedByServer, m_callsB->States().back().code);
        RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(a).GetSessionCount()); });
    }
}
