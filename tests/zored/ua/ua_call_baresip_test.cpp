// ctest-labels: asan
// Calls between the agent and baresip on 127.0.0.1, both ways: the call
// comes up, baresip's PCMU SDP is read through the getters, and a BYE from
// either side ends it with 25 and 26. baresip runs headless from the
// config in tests/fixtures/sip/baresip/, its audio a WAV made by sox.
#include "ua_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

// True when sdp offers PCMU (payload 0 with its rtpmap) on its audio line.
bool OffersPcmu(sdp_message_t *sdp) {
    sdp_media_t *m = eXosip_get_audio_media(sdp);
    if (m == nullptr) {
        return false;
    }
    bool payload = false;
    for (int i = 0; i < osip_list_size(&m->m_payloads); ++i) {
        payload = payload || std::strcmp(static_cast<char *>(osip_list_get(&m->m_payloads, i)), "0") == 0;
    }
    bool rtpmap = false;
    for (int i = 0; i < osip_list_size(&m->a_attributes); ++i) {
        auto *a = static_cast<sdp_attribute_t *>(osip_list_get(&m->a_attributes, i));
        rtpmap = rtpmap || (a->a_att_field != nullptr && std::strcmp(a->a_att_field, "rtpmap") == 0 &&
                            a->a_att_value != nullptr && strcasecmp(a->a_att_value, "0 PCMU/8000") == 0);
    }
    return payload && rtpmap;
}

// The next call event of type, skipping the provisional ones (8, 9) that a
// peer may or may not send.
eXosip_event_t *NextCallEvent(int type, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        eXosip_event_t *e = eXosip_event_wait(0, 50);
        if (e == nullptr) {
            continue;
        }
        bool provisional = e->type == EXOSIP_CALL_PROCEEDING || e->type == EXOSIP_CALL_RINGING;
        if (e->type == type) {
            return e;
        }
        if (e->type >= EXOSIP_CALL_INVITE && e->type <= EXOSIP_CALL_RELEASED && !provisional) {
            ADD_FAILURE() << "event " << e->type << " (" << e->textinfo << ") while waiting for " << type;
        }
        eXosip_event_free(e);
    }
    ADD_FAILURE() << "no event " << type;
    return nullptr;
}

class UaCallBaresip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HalynTest::BaresipPeer::Available()) {
            GTEST_SKIP() << "baresip-core and sox are needed (scripts/test installs them)";
        }
        ResetOutboundFilterForTest();
        unsetenv("HALYN_BLOCK_OUTBOUND_SIP");
        Core::s_trustAllSenders = true;
        ASSERT_TRUE(m_agent.Ok());
    }
    void TearDown() override {
        Core::s_trustAllSenders = false;
        m_baresip.Stop();
        if (m_agent.Ok()) {
            Locked l;
            EXPECT_EQ(GetCore()->calls.Size(), 0u);
            EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
        }
    }

    // baresip on port with a WAV of seconds, running at most runS seconds.
    void StartBaresip(int port, double seconds, int runS, const std::string &dial = "") {
        ASSERT_TRUE(m_baresip.Start(port, seconds, runS, dial));
    }

    Agent m_agent;
    HalynTest::BaresipPeer m_baresip;
};

TEST_F(UaCallBaresip, BaresipCallsUsAndHangsUpWhenItsWavEnds) {
    int port = FreePort();
    StartBaresip(port, 1.5, 20, "sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()));
    eXosip_event_t *e = NextCallEvent(EXOSIP_CALL_INVITE, 10000);
    ASSERT_NE(e, nullptr) << m_baresip.Log();
    int tid = e->tid, cid = e->cid, did = e->did;
    {
        Locked l;
        sdp_message_t *sdp = eXosip_get_remote_sdp_from_tid(tid);
        EXPECT_TRUE(OffersPcmu(sdp));
        sdp_message_free(sdp);
        osip_message_t *a = nullptr;
        ASSERT_EQ(eXosip_call_build_answer(tid, 200, &a), 0);
        osip_message_set_body(a, kPcmuOffer, std::strlen(kPcmuOffer));
        osip_message_set_content_type(a, "application/sdp");
        EXPECT_EQ(eXosip_call_send_answer(tid, 200, a), 0);
    }
    eXosip_event_free(e);
    e = NextCallEvent(EXOSIP_CALL_ACK, 10000);
    ASSERT_NE(e, nullptr) << m_baresip.Log();
    EXPECT_EQ(e->did, did);
    eXosip_event_free(e);
    {
        Locked l;
        sdp_message_t *sdp = eXosip_get_remote_sdp(did);
        EXPECT_TRUE(OffersPcmu(sdp));
        sdp_message_free(sdp);
    }
    // The WAV's end ends baresip's call: its BYE.
    e = NextCallEvent(EXOSIP_CALL_MESSAGE_NEW, 15000);
    ASSERT_NE(e, nullptr) << m_baresip.Log();
    EXPECT_STREQ(e->request->sip_method, "BYE");
    {
        Locked l;
        EXPECT_EQ(eXosip_call_send_answer(e->tid, 200, nullptr), 0);
    }
    eXosip_event_free(e);
    e = NextCallEvent(EXOSIP_CALL_CLOSED, 5000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    eXosip_event_free(e);
    e = NextCallEvent(EXOSIP_CALL_RELEASED, 5000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cid, cid);
    eXosip_event_free(e);
}

TEST_F(UaCallBaresip, WeCallBaresipWhichAnswersAndWeHangUp) {
    StartBaresip(FreePort(), 30, 20);
    const int port = m_baresip.Port();
    ASSERT_TRUE(WaitListening(port, false));
    int cid = 0;
    {
        Locked l;
        osip_message_t *inv = nullptr;
        std::string to = "<sip:baresip@127.0.0.1:" + std::to_string(port) + ">";
        ASSERT_EQ(eXosip_call_build_initial_invite(&inv, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, nullptr), 0);
        osip_message_set_body(inv, kPcmuOffer, std::strlen(kPcmuOffer));
        osip_message_set_content_type(inv, "application/sdp");
        cid = eXosip_call_send_initial_invite(inv);
        ASSERT_GT(cid, 0);
    }
    eXosip_event_t *e = NextCallEvent(EXOSIP_CALL_ANSWERED, 10000);
    ASSERT_NE(e, nullptr) << m_baresip.Log();
    int did = e->did;
    EXPECT_EQ(e->cid, cid);
    {
        Locked l;
        sdp_message_t *sdp = eXosip_get_sdp_info(e->response);
        EXPECT_TRUE(OffersPcmu(sdp));
        sdp_message_free(sdp);
        sdp = eXosip_get_remote_sdp(did);
        EXPECT_TRUE(OffersPcmu(sdp));
        sdp_message_free(sdp);
        osip_message_t *ack = nullptr;
        ASSERT_EQ(eXosip_call_build_ack(did, &ack), 0);
        EXPECT_EQ(eXosip_call_send_ack(did, ack), 0);
    }
    eXosip_event_free(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some audio flows
    {
        Locked l;
        EXPECT_EQ(eXosip_call_terminate(cid, did), 0);
    }
    e = NextCallEvent(EXOSIP_CALL_MESSAGE_ANSWERED, 10000);
    ASSERT_NE(e, nullptr) << m_baresip.Log();
    EXPECT_STREQ(e->request->sip_method, "BYE");
    eXosip_event_free(e);
    for (int type : {EXOSIP_CALL_CLOSED, EXOSIP_CALL_RELEASED}) {
        e = NextCallEvent(type, 5000);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cid, cid);
        eXosip_event_free(e);
    }
}

}  // namespace
