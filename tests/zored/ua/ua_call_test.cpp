// ctest-labels: asan tsan
// Calls through the agent against sipp and a raw UDP peer on 127.0.0.1:
// both directions, their exact event sequences, ACK, PRACK, CANCEL, BYE,
// requests inside calls, the timers of our 2xx and reliable 1xx, and no
// context left once a call is released.
#include "ua_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

void SetSdp(osip_message_t *m, const char *sdp = kPcmuOffer) {
    osip_message_set_body(m, sdp, std::strlen(sdp));
    osip_message_set_content_type(m, "application/sdp");
}

void Replace(std::string &s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
}

int AudioPort(sdp_message_t *sdp) {
    sdp_media_t *m = eXosip_get_audio_media(sdp);
    return m != nullptr && m->m_port != nullptr ? std::atoi(m->m_port) : -1;
}

// The port of the first m=audio of an SDP getter's result (freed), or -1.
int PortOf(sdp_message_t *sdp) {
    int port = AudioPort(sdp);
    sdp_message_free(sdp);
    return port;
}

// Events 5-26 in order; owns the one last taken.
class CallEvents {
public:
    ~CallEvents() { eXosip_event_free(m_last); }
    // The next call event, which must be of type; null (and a failure) otherwise.
    eXosip_event_t *Expect(int type, int timeoutMs = 10000) {
        eXosip_event_free(m_last);
        m_last = nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            eXosip_event_t *e = eXosip_event_wait(0, 50);
            if (e == nullptr) {
                continue;
            }
            if (e->type < EXOSIP_CALL_INVITE || e->type > EXOSIP_CALL_RELEASED) {
                eXosip_event_free(e);
                continue;
            }
            m_last = e;
            EXPECT_EQ(e->type, type) << e->textinfo;
            return e->type == type ? e : nullptr;
        }
        ADD_FAILURE() << "no event " << type;
        return nullptr;
    }
    // No call event within ms.
    void ExpectNone(int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            eXosip_event_t *e = eXosip_event_wait(0, 50);
            if (e != nullptr && e->type >= EXOSIP_CALL_INVITE && e->type <= EXOSIP_CALL_RELEASED) {
                ADD_FAILURE() << "unexpected event " << e->type << " " << e->textinfo;
            }
            eXosip_event_free(e);
        }
    }

private:
    eXosip_event_t *m_last = nullptr;
};

class UaCall : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOutboundFilterForTest();
        unsetenv("HALYN_BLOCK_OUTBOUND_SIP");
        Core::s_trustAllSenders = true;
        ASSERT_TRUE(m_agent.Ok());
    }
    void TearDown() override {
        Core::s_trustAllSenders = false;
        // Every call of the scenario was released: nothing is left behind.
        Locked l;
        EXPECT_EQ(GetCore()->calls.Size(), 0u);
        EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
    }

    // sipp playing scenario on a free port, and our call to it: the cid, or
    // <= 0 when either fails.
    int CallSipp(Child &sipp, const char *scenario, const char *tag, const std::vector<std::string> &extra = {}) {
        int port = FreePort();
        if (!StartSipp(sipp, scenario, port, false, "", tag, extra) || !WaitListening(port, false)) {
            return -1;
        }
        return Call(port);
    }

    static void Terminate(int cid, int did) {
        Locked l;
        EXPECT_EQ(eXosip_call_terminate(cid, did), 0);
    }

    // Our INVITE (with the PCMU offer) to a peer on 127.0.0.1:port, over TCP when asked.
    int Call(int port, bool withSdp = true, bool tcp = false) {
        Locked l;
        osip_message_t *inv = nullptr;
        std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + (tcp ? ";transport=tcp>" : ">");
        if (eXosip_call_build_initial_invite(&inv, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "a call") != 0) {
            return -100;
        }
        if (withSdp) {
            SetSdp(inv);
        }
        return eXosip_call_send_initial_invite(inv);
    }

    static void Ack(int did) {
        Locked l;
        osip_message_t *ack = nullptr;
        ASSERT_EQ(eXosip_call_build_ack(did, &ack), 0);
        EXPECT_EQ(eXosip_call_send_ack(did, ack), 0);
    }

    static int Answer(int tid, int code, bool withSdp) {
        Locked l;
        osip_message_t *a = nullptr;
        int rc = eXosip_call_build_answer(tid, code, &a);
        if (rc != 0) {
            return rc;
        }
        if (withSdp) {
            SetSdp(a);
        }
        if (code == 183) {
            osip_message_set_header(a, "Require", "100rel");
            osip_message_set_header(a, "RSeq", "1");
        }
        return eXosip_call_send_answer(tid, code, a);
    }

    static int InDialog(int did, const char *method, const char *type = nullptr, const char *body = nullptr) {
        Locked l;
        osip_message_t *r = nullptr;
        int rc = eXosip_call_build_request(did, method, &r);
        if (rc != 0) {
            return rc;
        }
        if (body != nullptr) {
            osip_message_set_body(r, body, std::strlen(body));
            osip_message_set_content_type(r, type);
        }
        return eXosip_call_send_request(did, r);
    }

    // The BYE (or other request) of the application ends: 20, 25, 26.
    static void ExpectClosedByUs(CallEvents &ev, int cid, int did) {
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_MESSAGE_ANSWERED);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->request->sip_method, "BYE");
        EXPECT_EQ(e->cid, cid);
        EXPECT_EQ(e->did, did);
        e = ev.Expect(EXOSIP_CALL_CLOSED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
        e = ev.Expect(EXOSIP_CALL_RELEASED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
    }

    Agent m_agent;
};

// --- We call sipp -----------------------------------------------------------

TEST_F(UaCall, OutgoingCallRingsIsAnsweredAcknowledgedAndEndedWithBye) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        int port = FreePort();
        Child sipp;
        ASSERT_TRUE(StartSipp(sipp, "call_uas_answer.xml", port, tcp, "", "call_answer"));
        ASSERT_TRUE(WaitListening(port, tcp));
        int cid = Call(port, true, tcp);
        ASSERT_GT(cid, 0);
        CallEvents ev;
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_PROCEEDING);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
        EXPECT_EQ(e->did, 0);  // 100 has no To-tag: no dialog yet
        int tid = e->tid;
        e = ev.Expect(EXOSIP_CALL_RINGING);
        ASSERT_NE(e, nullptr);
        int did = e->did;
        EXPECT_GT(did, 0);
        EXPECT_EQ(e->tid, tid);
        EXPECT_EQ(e->response->status_code, 180);
        e = ev.Expect(EXOSIP_CALL_ANSWERED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->did, did);
        EXPECT_STREQ(e->request->sip_method, "INVITE");
        ASSERT_EQ(e->response->status_code, 200);
        int sippMedia = PortOf(eXosip_get_sdp_info(e->response));
        EXPECT_GT(sippMedia, 0);
        {
            Locked l;
            EXPECT_EQ(PortOf(eXosip_get_remote_sdp(did)), sippMedia);
            EXPECT_EQ(PortOf(eXosip_get_remote_sdp_from_tid(tid)), sippMedia);
            EXPECT_EQ(PortOf(eXosip_get_local_sdp(did)), 40000);
        }
        Ack(did);
        Terminate(cid, did);
        ExpectClosedByUs(ev, cid, did);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
}

TEST_F(UaCall, ReliableRingingIsPrackedOnceAndItsRepeatRaisesNothing) {
    Child sipp;
    int cid = CallSipp(sipp, "call_uas_100rel.xml", "call_100rel");
    ASSERT_GT(cid, 0);
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_RINGING);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(HeaderValue(e->response, "rseq"), "1");
    int tid = e->tid;
    {
        Locked l;
        osip_message_t *prack = nullptr;
        ASSERT_EQ(eXosip_call_build_prack(tid, &prack), 0);
        EXPECT_EQ(HeaderValue(prack, "rack"), "1 1 INVITE");
        EXPECT_EQ(eXosip_call_send_prack(tid, prack), 0);
    }
    // The second 183 (same RSeq) raises no second 9; the 200 comes next.
    e = ev.Expect(EXOSIP_CALL_ANSWERED);
    ASSERT_NE(e, nullptr);
    int did = e->did;
    Ack(did);
    Terminate(cid, did);
    ExpectClosedByUs(ev, cid, did);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, TerminateBeforeAndAfterTheFirstProvisionalAnswerCancels) {
    for (bool early : {true, false}) {
        SCOPED_TRACE(early ? "terminate before the 180" : "terminate after the 180");
        Child sipp;
        int cid = CallSipp(sipp, "call_uas_cancel.xml", "call_cancel");
        ASSERT_GT(cid, 0);
        CallEvents ev;
        if (early) {
            Locked l;
            EXPECT_EQ(eXosip_call_terminate(cid, 0), 0);  // held until the 180
        }
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_RINGING);
        ASSERT_NE(e, nullptr);
        int did = e->did;
        if (!early) {
            Locked l;
            EXPECT_EQ(eXosip_call_terminate(cid, did), 0);
        }
        e = ev.Expect(EXOSIP_CALL_REQUESTFAILURE);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->response->status_code, 487);
        EXPECT_EQ(e->cid, cid);
        e = ev.Expect(EXOSIP_CALL_RELEASED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    }
}

TEST_F(UaCall, AnswerCrossingOurCancelIsAcknowledgedAndEndedWithBye) {
    struct Case {
        const char *scenario;
        bool byeStillOut;  // the far end answers our BYE a second late
    } cases[] = {{"call_uas_crossing.xml", false}, {"call_uas_crossing_slow_bye.xml", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Child sipp;
        int cid = CallSipp(sipp, c.scenario, c.byeStillOut ? "call_crossing_slow_bye" : "call_crossing");
        ASSERT_GT(cid, 0);
        CallEvents ev;
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_RINGING);
        ASSERT_NE(e, nullptr);
        int did = e->did;
        Terminate(cid, did);
        e = ev.Expect(EXOSIP_CALL_ANSWERED);  // still raised
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->did, did);
        if (c.byeStillOut) {
            // Our BYE is out: a second terminate sends no other.
            Locked l;
            EXPECT_EQ(eXosip_call_terminate(cid, did), OSIP_WRONG_STATE);
        }
        ExpectClosedByUs(ev, cid, did);
        EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();  // one BYE: a second would be unexpected
    }
}

TEST_F(UaCall, RequestsInsideTheCallBothWays) {
    Child sipp;
    int cid = CallSipp(sipp, "call_uas_indialog.xml", "call_indialog");
    ASSERT_GT(cid, 0);
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_ANSWERED);
    ASSERT_NE(e, nullptr);
    int did = e->did;
    Ack(did);

    // Ours: re-INVITE (acknowledged by us), INFO, MESSAGE, each answered 20.
    const char kReoffer[] =
        "v=0\r\no=zored 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40002 RTP/AVP 0\r\n";
    struct Ours {
        const char *method, *type, *body;
    } ours[] = {
        {"INVITE", "application/sdp", kReoffer},
        {"INFO", "application/dtmf-relay", "Signal=5\r\nDuration=250\r\n"},
        {"MESSAGE", "text/plain", "Hello inside the call"},
    };
    for (const Ours &o : ours) {
        SCOPED_TRACE(o.method);
        int tid = InDialog(did, o.method, o.type, o.body);
        ASSERT_GT(tid, 0);
        e = ev.Expect(EXOSIP_CALL_MESSAGE_ANSWERED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tid, tid);
        EXPECT_EQ(e->did, did);
        EXPECT_STREQ(e->request->sip_method, o.method);
        if (std::strcmp(o.method, "INVITE") == 0) {
            Ack(did);
            Locked l;
            EXPECT_EQ(PortOf(eXosip_get_local_sdp(did)), 40002);
        }
    }

    // Theirs: re-INVITE (6, our 200, their ACK 15), INFO, MESSAGE (18).
    e = ev.Expect(EXOSIP_CALL_REINVITE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->did, did);
    EXPECT_EQ(Answer(e->tid, 200, true), 0);
    e = ev.Expect(EXOSIP_CALL_ACK);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->ack, nullptr);
    EXPECT_EQ(e->response->status_code, 200);
    for (const char *method : {"INFO", "MESSAGE"}) {
        SCOPED_TRACE(method);
        e = ev.Expect(EXOSIP_CALL_MESSAGE_NEW);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->request->sip_method, method);
        Locked l;
        EXPECT_EQ(eXosip_call_send_answer(e->tid, 200, nullptr), 0);
    }
    // UPDATE is answered 501 by the agent, unseen; BYE comes as 18, unanswered.
    e = ev.Expect(EXOSIP_CALL_MESSAGE_NEW);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->request->sip_method, "BYE");
    EXPECT_EQ(HeaderValue(e->request, "hnreason"), "kick");
    EXPECT_EQ(e->cid, cid);
    {
        Locked l;
        EXPECT_EQ(eXosip_call_send_answer(e->tid, 200, nullptr), 0);
    }
    e = ev.Expect(EXOSIP_CALL_CLOSED);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->request->sip_method, "BYE");
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    {
        Locked l;
        osip_message_t *r = nullptr;
        EXPECT_EQ(eXosip_call_build_request(did, "INFO", &r), OSIP_NOTFOUND);  // -6: the dialog is gone
        EXPECT_EQ(r, nullptr);
    }
    // sipp's BYE in the ended dialog gets 481 (sipp checks it).
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, ChallengedInviteIsRetriedWithCredentialsByAutomaticAction) {
    {
        Locked l;
        ASSERT_EQ(eXosip_add_authentication_info("alice", "", "secret", nullptr, "halyn.test"), 0);
    }
    Child sipp;
    int cid = CallSipp(sipp, "call_uas_auth.xml", "call_auth");
    ASSERT_GT(cid, 0);
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_REQUESTFAILURE);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->response->status_code, 401);
    ev.ExpectNone(200);  // no 26: the call waits for its retry
    {
        Locked l;
        EXPECT_EQ(eXosip_automatic_action(), 0);
    }
    e = ev.Expect(EXOSIP_CALL_ANSWERED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    EXPECT_GT(osip_list_size(&e->request->authorizations), 0);
    int did = e->did;
    Ack(did);
    Terminate(cid, did);
    ExpectClosedByUs(ev, cid, did);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    eXosip_clear_authentication_info();
}

TEST_F(UaCall, ChallengedInviteWithoutCredentialsIsReleased) {
    RawUdpPeer peer;
    int cid = Call(peer.Port());
    ASSERT_GT(cid, 0);
    std::string invite = peer.Recv(2000);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u);
    peer.Reply(invite, 401, "Unauthorized", "WWW-Authenticate: Digest realm=\"elsewhere\", nonce=\"n1\"\r\n");
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_REQUESTFAILURE);
    ASSERT_NE(e, nullptr);
    {
        Locked l;
        EXPECT_EQ(eXosip_automatic_action(), 0);
    }
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
}

TEST_F(UaCall, OutgoingCallWithoutAnyAnswerTimesOut) {
    Child sipp;
    int cid = CallSipp(sipp, "call_uas_noanswer.xml", "call_noanswer", {"-timeout", "60s"});
    ASSERT_GT(cid, 0);
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_TIMEOUT, 40000);  // timer B, 64*T1
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    EXPECT_EQ(e->response, nullptr);
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sipp.Wait(20000), 0) << sipp.Log();
}

// --- sipp calls us ----------------------------------------------------------

TEST_F(UaCall, IncomingCallIsAnsweredAcknowledgedAndEndedByTheirBye) {
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "call_uac_answer.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()),
                          "call_in"));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid, did = e->did;
    EXPECT_GT(tid, 0);
    EXPECT_GT(cid, 0);
    EXPECT_GT(did, 0);
    int sippMedia = PortOf(eXosip_get_sdp_info(e->request));
    EXPECT_GT(sippMedia, 0);
    {
        Locked l;
        EXPECT_EQ(PortOf(eXosip_get_remote_sdp_from_tid(tid)), sippMedia);
        EXPECT_EQ(PortOf(eXosip_get_remote_sdp(did)), sippMedia);
    }
    EXPECT_EQ(Answer(tid, 180, false), 0);
    EXPECT_EQ(Answer(tid, 200, true), 0);
    EXPECT_LT(Answer(tid, 200, true), 0);  // a second final answer
    e = ev.Expect(EXOSIP_CALL_ACK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tid, tid);
    EXPECT_EQ(e->did, did);
    EXPECT_STREQ(e->request->sip_method, "INVITE");
    EXPECT_EQ(e->response->status_code, 200);
    ASSERT_NE(e->ack, nullptr);
    EXPECT_STREQ(e->ack->sip_method, "ACK");
    {
        Locked l;
        EXPECT_EQ(PortOf(eXosip_get_local_sdp(did)), 40000);
        EXPECT_EQ(PortOf(eXosip_get_remote_sdp_from_tid(tid)), sippMedia);  // after its transaction ended
    }
    e = ev.Expect(EXOSIP_CALL_MESSAGE_NEW);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->request->sip_method, "BYE");
    EXPECT_EQ(HeaderValue(e->request, "hnreason"), "kick");
    {
        Locked l;
        EXPECT_EQ(eXosip_call_send_answer(e->tid, 200, nullptr), 0);
    }
    e = ev.Expect(EXOSIP_CALL_CLOSED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, IncomingCallGetsOurReliable183ThenTheCallEndsWithOurBye) {
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "call_uac_100rel.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()),
                          "call_in_100rel"));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid, did = e->did;
    EXPECT_EQ(Answer(tid, 183, false), 0);
    // The PRACK is answered by the agent, without an event; then our 200.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            Locked l;
            HalynZoRed::Ua::Call *c = GetCore()->calls.Find(cid);
            ASSERT_NE(c, nullptr);
            if (c->resend.answer == nullptr) {
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no PRACK";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Answer(tid, 200, true), 0);
    e = ev.Expect(EXOSIP_CALL_ACK);
    ASSERT_NE(e, nullptr);
    Terminate(cid, did);
    ExpectClosedByUs(ev, cid, did);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, IncomingCallCancelledWhileRinging) {
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "call_uac_cancel.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()),
                          "call_in_cancel"));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid;
    EXPECT_EQ(Answer(tid, 180, false), 0);
    e = ev.Expect(EXOSIP_CALL_CANCELLED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tid, tid);
    EXPECT_EQ(e->cid, cid);
    EXPECT_STREQ(e->request->sip_method, "CANCEL");
    e = ev.Expect(EXOSIP_CALL_CLOSED);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->response, nullptr);
    EXPECT_EQ(e->response->status_code, 487);
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    {
        Locked l;
        EXPECT_LT(eXosip_call_send_answer(tid, 200, nullptr), 0);  // the call is gone
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, IncomingCallWithoutAckForOurAnswerEndsWithBye) {
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "call_uac_noack.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()),
                          "call_in_noack", {"-timeout", "60s"}));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid, did = e->did;
    EXPECT_EQ(Answer(tid, 200, true), 0);
    e = ev.Expect(EXOSIP_CALL_TIMEOUT, 40000);  // 64*T1 without ACK
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tid, tid);
    EXPECT_EQ(e->did, did);
    e = ev.Expect(EXOSIP_CALL_CLOSED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sipp.Wait(20000), 0) << sipp.Log();  // sipp got the BYE
}

TEST_F(UaCall, IncomingCallFromUntrustedSenderIsRefusedWithoutEvent) {
    Core::s_trustAllSenders = false;
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "call_uac_403.xml", port, false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()),
                          "call_in_403"));
    CallEvents ev;
    ev.ExpectNone(1500);
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaCall, DeclinedAndTerminatedIncomingCallsAreReleased) {
    struct Case {
        const char *name;
        bool terminate;  // eXosip_call_terminate (603) instead of our 486
        int code;
    } cases[] = {{"declined 486", false, 486}, {"terminated unanswered", true, 603}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawUdpPeer peer;
        std::string invite = "INVITE sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(peer.Port()) + ";branch=z9hG4bKdecl" + std::to_string(c.code) +
                             "\r\n"
                             "From: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:ua@127.0.0.1>\r\n"
                             "Call-ID: decl" +
                             std::to_string(c.code) +
                             "@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
                             "Contact: <sip:peer@127.0.0.1:" +
                             std::to_string(peer.Port()) +
                             ">\r\n"
                             "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        peer.SendTo(m_agent.UdpPort(), invite);
        CallEvents ev;
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
        ASSERT_NE(e, nullptr);
        int cid = e->cid;
        if (c.terminate) {
            Locked l;
            EXPECT_EQ(eXosip_call_terminate(cid, e->did), 0);
        } else {
            EXPECT_EQ(Answer(e->tid, c.code, false), 0);
        }
        e = ev.Expect(EXOSIP_CALL_RELEASED);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
        bool sawFinal = false;
        for (const std::string &d : peer.RecvAll(600)) {
            sawFinal = sawFinal || d.rfind("SIP/2.0 " + std::to_string(c.code), 0) == 0;
        }
        EXPECT_TRUE(sawFinal);
    }
}

// An offer whose last line is "m=audio 0 R" ending in a bare LF made
// libosip2 read past the copy it parsed: the getters read it safely, and
// the next call is answered at once.
TEST_F(UaCall, OfferEndingInABareLfIsReadSafelyAndTheNextCallIsAnswered) {
    const std::string offers[] = {
        "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 0 R\n",
        "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n",
    };
    int n = 0;
    for (const std::string &sdp : offers) {
        SCOPED_TRACE(n);
        RawUdpPeer peer;
        std::string id = "lfsdp" + std::to_string(++n);
        std::string invite = "INVITE sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(peer.Port()) + ";branch=z9hG4bK" + id +
                             "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:ua@127.0.0.1>\r\n"
                             "Call-ID: " +
                             id +
                             "@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
                             "Contact: <sip:peer@127.0.0.1:" +
                             std::to_string(peer.Port()) +
                             ">\r\n"
                             "Max-Forwards: 70\r\nContent-Type: application/sdp\r\n"
                             "Content-Length: " +
                             std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        peer.SendTo(m_agent.UdpPort(), invite);
        CallEvents ev;
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
        ASSERT_NE(e, nullptr);
        {
            Locked l;
            sdp_message_t *info = eXosip_get_sdp_info(e->request);
            EXPECT_NE(eXosip_get_audio_media(info), nullptr);
            sdp_message_free(info);
            sdp_message_t *remote = eXosip_get_remote_sdp_from_tid(e->tid);
            EXPECT_NE(remote, nullptr);
            sdp_message_free(remote);
        }
        EXPECT_EQ(Answer(e->tid, 200, false), 0);
        std::string ok;
        for (const std::string &d : peer.RecvAll(600)) {
            if (d.rfind("SIP/2.0 200", 0) == 0) {
                ok = d;
            }
        }
        ASSERT_FALSE(ok.empty());
        // They acknowledge and hang up; the call is released.
        std::string to = RawUdpPeer::HeaderLine(ok, "To");
        for (const char *method : {"ACK", "BYE"}) {
            int cseq = std::string(method) == "ACK" ? 1 : 2;
            peer.SendTo(m_agent.UdpPort(),
                        std::string(method) + " sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) +
                            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                            ";branch=z9hG4bK" + id + method + "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\n" + to +
                            "\r\nCall-ID: " + id + "@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
                            "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
        }
        EXPECT_NE(ev.Expect(EXOSIP_CALL_ACK), nullptr);
        eXosip_event_t *bye = ev.Expect(EXOSIP_CALL_MESSAGE_NEW);
        ASSERT_NE(bye, nullptr);
        EXPECT_EQ(Answer(bye->tid, 200, false), 0);
        EXPECT_NE(ev.Expect(EXOSIP_CALL_CLOSED), nullptr);
        EXPECT_NE(ev.Expect(EXOSIP_CALL_RELEASED), nullptr);
    }
}

// --- Timers of our answers, against a peer played by hand --------------------

class UaCallTimers : public UaCall {
protected:
    std::string Invite(const std::string &branch, bool reliable) {
        return "INVITE sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) +
               " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(m_peer.Port()) + ";branch=" + branch +
               "\r\n"
               "From: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:ua@127.0.0.1>\r\n"
               "Call-ID: " +
               branch +
               "@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
               "Contact: <sip:peer@127.0.0.1:" +
               std::to_string(m_peer.Port()) + ">\r\n" + (reliable ? "Supported: 100rel\r\n" : "") +
               "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // A request of the peer in the call that Invite(call) began, with our
    // To-tag taken from answer.
    std::string InDialogRequest(const std::string &method, const std::string &call, const std::string &branch,
                                const std::string &answer, int cseq, const std::string &extra) {
        std::string to = RawUdpPeer::HeaderLine(answer, "To");
        return method + " sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) +
               " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(m_peer.Port()) + ";branch=" + branch +
               "\r\n"
               "From: <sip:peer@127.0.0.1>;tag=p1\r\n" +
               to +
               "\r\n"
               "Call-ID: " +
               call + "@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra +
               "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // The datagrams starting with prefix among those that come within ms.
    std::vector<std::string> Collect(const std::string &prefix, int ms) {
        std::vector<std::string> hits;
        for (std::string &d : m_peer.RecvAll(ms)) {
            if (d.rfind(prefix, 0) == 0) {
                hits.push_back(d);
            }
        }
        return hits;
    }
    RawUdpPeer m_peer;
};

TEST_F(UaCallTimers, Our2xxIsResentUntilTheAck) {
    m_peer.SendTo(m_agent.UdpPort(), Invite("z9hG4bKresend2xx", false));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid;
    EXPECT_EQ(Answer(tid, 200, true), 0);
    // Sent at 0, T1 and 3*T1: three within 1.8 s.
    std::vector<std::string> oks = Collect("SIP/2.0 200", 1800);
    ASSERT_EQ(oks.size(), 3u);
    EXPECT_EQ(oks[0], oks[2]);
    m_peer.SendTo(m_agent.UdpPort(), InDialogRequest("ACK", "z9hG4bKresend2xx", "z9hG4bKack1", oks[0], 1, ""));
    e = ev.Expect(EXOSIP_CALL_ACK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tid, tid);
    EXPECT_TRUE(Collect("SIP/2.0 200", 2500).empty());
    {
        Locked l;
        EXPECT_EQ(eXosip_call_terminate(cid, e->did), 0);
    }
    std::vector<std::string> byes = Collect("BYE ", 600);
    ASSERT_FALSE(byes.empty());
    m_peer.Reply(byes[0], 200, "OK");
    ExpectClosedByUs(ev, cid, e->did);
}

TEST_F(UaCallTimers, OurReliable183IsResentUntilItsPrackWhichIsAnswered200) {
    m_peer.SendTo(m_agent.UdpPort(), Invite("z9hG4bKresend183", true));
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
    ASSERT_NE(e, nullptr);
    int tid = e->tid, cid = e->cid;
    EXPECT_EQ(Answer(tid, 183, false), 0);
    std::vector<std::string> ringing = Collect("SIP/2.0 183", 1800);
    ASSERT_EQ(ringing.size(), 3u);  // 0, T1, 3*T1
    // A PRACK with a wrong RAck matches nothing of ours.
    m_peer.SendTo(m_agent.UdpPort(),
                  InDialogRequest("PRACK", "z9hG4bKresend183", "z9hG4bKprack1", ringing[0], 2, "RAck: 2 1 INVITE\r\n"));
    EXPECT_FALSE(Collect("SIP/2.0 481", 400).empty());
    m_peer.SendTo(m_agent.UdpPort(),
                  InDialogRequest("PRACK", "z9hG4bKresend183", "z9hG4bKprack2", ringing[0], 3, "RAck: 1 1 INVITE\r\n"));
    std::vector<std::string> all = m_peer.RecvAll(2500);
    int ok = 0, more183 = 0;
    for (const std::string &d : all) {
        ok += d.rfind("SIP/2.0 200", 0) == 0 && d.find("PRACK") != std::string::npos;
        more183 += d.rfind("SIP/2.0 183", 0) == 0;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(more183, 0);

    ev.ExpectNone(100);  // the PRACK raised nothing
    {
        Locked l;
        EXPECT_EQ(eXosip_call_terminate(cid, e->did), 0);  // 603: unanswered
    }
    e = ev.Expect(EXOSIP_CALL_RELEASED);
    ASSERT_NE(e, nullptr);
}

TEST_F(UaCallTimers, OurAckGoesAgainOnEachRepeatedAnswer) {
    int cid = Call(m_peer.Port());
    ASSERT_GT(cid, 0);
    std::string invite = m_peer.Recv(2000);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u);
    std::string contact = "Contact: <sip:peer@127.0.0.1:" + std::to_string(m_peer.Port()) + ">\r\n";
    m_peer.Reply(invite, 200, "OK", contact);
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_ANSWERED);
    ASSERT_NE(e, nullptr);
    int did = e->did;
    Ack(did);
    std::string ack = m_peer.Recv(2000);
    ASSERT_EQ(ack.rfind("ACK sip:peer@127.0.0.1:", 0), 0u) << ack;
    for (int i = 0; i < 2; ++i) {
        m_peer.Reply(invite, 200, "OK", contact);
        EXPECT_EQ(m_peer.Recv(2000), ack);
    }
    ev.ExpectNone(200);  // repeats raise no second 10
    Terminate(cid, did);
    std::string bye = m_peer.Recv(2000);
    ASSERT_EQ(bye.rfind("BYE ", 0), 0u);
    EXPECT_NE(bye.find("CSeq: 2 BYE"), std::string::npos) << bye;
    m_peer.Reply(bye, 200, "OK");
    ExpectClosedByUs(ev, cid, did);
}

TEST_F(UaCallTimers, ReferAndReferToOfAConfirmedCall) {
    int cid = Call(m_peer.Port(), false);
    ASSERT_GT(cid, 0);
    std::string invite = m_peer.Recv(2000);
    ASSERT_EQ(invite.rfind("INVITE ", 0), 0u);
    m_peer.Reply(invite, 200, "OK", "Contact: <sip:peer@127.0.0.1:" + std::to_string(m_peer.Port()) + ">\r\n");
    CallEvents ev;
    eXosip_event_t *e = ev.Expect(EXOSIP_CALL_ANSWERED);
    ASSERT_NE(e, nullptr);
    int did = e->did;
    Ack(did);
    const osip_call_id_t *id = e->request->call_id;
    std::string callId = std::string(id->number) + (id->host != nullptr ? std::string("@") + id->host : "");
    osip_generic_param_t *tag = nullptr;
    ASSERT_EQ(osip_generic_param_get_byname(&e->request->from->gen_params, const_cast<char *>("tag"), &tag), 0);
    std::string ourTag = tag->gvalue;
    {
        Locked l;
        char referTo[512];
        ASSERT_EQ(eXosip_call_get_referto(did, referTo, sizeof referTo), 0);
        // The far end's target, and this dialog seen from there (RFC 3891).
        std::string callIdEscaped = callId;
        Replace(callIdEscaped, "@", "%40");
        EXPECT_EQ(std::string(referTo), "<sip:peer@127.0.0.1:" + std::to_string(m_peer.Port()) + "?Replaces=" +
                                            callIdEscaped + "%3Bto-tag%3Dpeer1%3Bfrom-tag%3D" + ourTag + ">");
        char tiny[8];
        EXPECT_LT(eXosip_call_get_referto(did, tiny, sizeof tiny), 0);
        osip_message_t *refer = nullptr;
        EXPECT_EQ(eXosip_call_build_refer(did, "<sip:carol@127.0.0.1>\r\nInjected: 1", &refer), OSIP_BADPARAMETER);
        EXPECT_EQ(refer, nullptr);
        ASSERT_EQ(eXosip_call_build_refer(did, referTo, &refer), 0);
        EXPECT_EQ(HeaderValue(refer, "refer-to"), referTo);
        EXPECT_STREQ(refer->cseq->method, "REFER");
        EXPECT_GT(eXosip_call_send_request(did, refer), 0);
    }
    std::string refer;
    for (int i = 0; i < 3 && refer.rfind("REFER ", 0) != 0; ++i) {
        refer = m_peer.Recv(2000);  // past the ACK
    }
    ASSERT_EQ(refer.rfind("REFER sip:peer@127.0.0.1:", 0), 0u) << refer;
    m_peer.Reply(refer, 202, "Accepted");
    e = ev.Expect(EXOSIP_CALL_MESSAGE_ANSWERED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->response->status_code, 202);
    Terminate(cid, did);
    std::string bye = m_peer.Recv(2000);
    ASSERT_EQ(bye.rfind("BYE ", 0), 0u);
    m_peer.Reply(bye, 200, "OK");
    ExpectClosedByUs(ev, cid, did);
}

// A ringing INVITE ends with our 480 at its own ringing bound, shorter or
// longer than the 64*T1 that covers unanswered requests, and a 200 given
// before the bound still reaches the caller. Each INVITE keeps the bound in
// force at its 180, so the calls run side by side; the default one is only
// checked for its deadline and for outliving 64*T1.
TEST_F(UaCallTimers, RingingInviteEndsWith480AtItsOwnBound) {
    struct Bound {
        Bound() { halyn_ua_set_answer_timeouts(0, 0, nullptr, &ringing); }
        ~Bound() { halyn_ua_set_answer_timeouts(0, ringing, nullptr, nullptr); }
        int ringing = 0;
    } restore;
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char *name;
        const char *branch;  // also its Call-ID
        int boundMs;         // set before its 180; 0: the default
        int answerAtMs;      // our 200, from the INVITE; 0: none
        int expect480AtMs;   // 0: no 480 within the test
    } cases[] = {
        {"default", "z9hG4bKringdefault", 0, 0, 0},
        {"5 s", "z9hG4bKring5", 5000, 0, 5000},
        {"40 s, left ringing", "z9hG4bKring40", 40000, 0, 40000},
        {"40 s, answered at 35 s", "z9hG4bKring40answered", 40000, 35000, 0},
    };
    constexpr size_t kCases = std::size(cases);
    // What each call did.
    struct Seen {
        int tid = 0, cid = 0, did = 0;
        Clock::time_point sent;
        int got480AtMs = -1, got200AtMs = -1;
        bool answered = false, released = false;
    } seen[kCases];
    auto msSince = [](Clock::time_point t) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    // The peer's side for a while: finals acknowledged, BYEs answered, the
    // application's events taken.
    auto pump = [&](int ms) {
        std::string d = m_peer.Recv(ms);
        for (size_t i = 0; i < kCases && !d.empty(); ++i) {
            const char *branch = cases[i].branch;
            if (RawUdpPeer::HeaderLine(d, "Call-ID").find(std::string(branch) + "@") == std::string::npos) {
                continue;
            }
            if (d.rfind("BYE ", 0) == 0) {
                m_peer.Reply(d, 200, "OK");
            } else if (d.rfind("SIP/2.0 200", 0) == 0 && d.find(" INVITE\r\n") != std::string::npos) {
                seen[i].got200AtMs = seen[i].got200AtMs < 0 ? msSince(seen[i].sent) : seen[i].got200AtMs;
                m_peer.SendTo(m_agent.UdpPort(), InDialogRequest("ACK", branch, std::string(branch) + "ack", d, 1, ""));
            } else if (d.rfind("SIP/2.0 ", 0) == 0 && d.size() > 8 && d[8] >= '3') {
                if (d.rfind("SIP/2.0 480", 0) == 0 && seen[i].got480AtMs < 0) {
                    seen[i].got480AtMs = msSince(seen[i].sent);
                }
                m_peer.SendTo(m_agent.UdpPort(), InDialogRequest("ACK", branch, branch, d, 1, ""));
            }
        }
        while (eXosip_event_t *e = eXosip_event_wait(0, 0)) {
            for (Seen &s : seen) {
                s.released = s.released || (e->type == EXOSIP_CALL_RELEASED && e->cid == s.cid);
            }
            eXosip_event_free(e);
        }
    };

    CallEvents ev;
    for (size_t i = 0; i < kCases; ++i) {
        if (cases[i].boundMs > 0) {
            halyn_ua_set_answer_timeouts(0, cases[i].boundMs, nullptr, nullptr);
        }
        seen[i].sent = Clock::now();
        m_peer.SendTo(m_agent.UdpPort(), Invite(cases[i].branch, false));
        eXosip_event_t *e = ev.Expect(EXOSIP_CALL_INVITE);
        ASSERT_NE(e, nullptr) << cases[i].name;
        seen[i].tid = e->tid;
        seen[i].cid = e->cid;
        seen[i].did = e->did;
        ASSERT_EQ(Answer(e->tid, 180, false), 0) << cases[i].name;
    }
    {
        Locked l;
        TxContext *ctx = GetCore()->tx.Find(seen[0].tid);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->ringingDueMs - ctx->createdMs, 180000);
    }
    while (msSince(seen[0].sent) < 40600) {  // past the last bound
        for (size_t i = 0; i < kCases; ++i) {
            if (cases[i].answerAtMs > 0 && !seen[i].answered && msSince(seen[i].sent) >= cases[i].answerAtMs) {
                seen[i].answered = true;
                EXPECT_EQ(Answer(seen[i].tid, 200, true), 0) << cases[i].name;
            }
        }
        pump(20);
    }
    for (size_t i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].expect480AtMs > 0) {
            EXPECT_NEAR(seen[i].got480AtMs, cases[i].expect480AtMs, 500);
            EXPECT_TRUE(seen[i].released);
        } else {
            EXPECT_EQ(seen[i].got480AtMs, -1);
            EXPECT_FALSE(seen[i].released);
        }
        if (cases[i].answerAtMs > 0) {
            EXPECT_NEAR(seen[i].got200AtMs, cases[i].answerAtMs, 500);
        }
    }

    // The rest end: the default one unanswered (603), the answered one with our BYE.
    for (const Seen &s : seen) {
        if (!s.released) {
            Terminate(s.cid, s.did);
        }
    }
    auto allReleased = [&] {
        return std::all_of(std::begin(seen), std::end(seen), [](const Seen &s) { return s.released; });
    };
    for (Clock::time_point until = Clock::now() + std::chrono::seconds(10); !allReleased() && Clock::now() < until;) {
        pump(20);
    }
    EXPECT_TRUE(allReleased());
}

TEST_F(UaCallTimers, BadCallsAreRefusedWithErrorCodes) {
    Locked l;
    osip_message_t *m = nullptr;
    EXPECT_EQ(eXosip_call_build_request(12345678, "INFO", &m), OSIP_NOTFOUND);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(eXosip_call_build_ack(12345678, &m), OSIP_NOTFOUND);
    EXPECT_EQ(eXosip_call_build_prack(12345678, &m), OSIP_NOTFOUND);
    EXPECT_EQ(eXosip_call_terminate(12345678, 0), OSIP_NOTFOUND);
    EXPECT_LT(eXosip_call_send_answer(12345678, 200, nullptr), 0);
    EXPECT_LT(eXosip_call_build_initial_invite(&m, "not a uri", "<sip:a@b>", nullptr, nullptr), 0);
    EXPECT_LT(eXosip_call_build_initial_invite(&m, "<sip:b@127.0.0.1>", "<sip:a@b>", nullptr, "x\r\nInjected: 1"), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(eXosip_get_remote_sdp(12345678), nullptr);
    EXPECT_EQ(eXosip_get_remote_sdp_from_tid(12345678), nullptr);
    char buf[8];
    EXPECT_EQ(eXosip_call_get_referto(12345678, buf, sizeof buf), OSIP_NOTFOUND);
}

}  // namespace
