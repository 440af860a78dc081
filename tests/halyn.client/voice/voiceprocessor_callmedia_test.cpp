// A call's RTP session as the SIP glue builds it from an offer and an
// answer, handed to a voice processor through the call's media callbacks:
// a tone spoken into one party's microphone comes out of the other's
// speaker, and closing the call's sound gives the processor's session and
// its port back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/Net.h"
#include "voiceprocessor_test_support.h"
#include "zored.rtpext/rtpext.h"
#include "zored/src/zored.h"

using namespace VoiceTest;

namespace {

// The call's owner: the processor takes what the glue hands over.
void StartMedia(void *user, void *session, void *profile, const char *payload, uint32_t mask) {
    static_cast<Party *>(user)->vp->SessionStarted(session, profile, payload, static_cast<int>(mask));
}
void StopMedia(void *user) {
    auto *p = static_cast<Party *>(user);
    if (p->vp) p->vp->SessionStopped();
}
const am_media_callbacks_t kMedia = {StartMedia, StopMedia};

const char kOffer[] =
    "v=0\r\no=zored 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 30250 RTP/AVP 127 111 0 101\r\na=rtpmap:127 VEVAVOZUD/32000\r\n";

std::string Answer(int port) {
    return "v=0\r\no=ms 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 127 0\r\na=rtpmap:127 VEVAVOZUD/32000\r\na=rtpmap:0 PCMU/8000\r\n";
}

// An even port with its odd neighbour free too (RTP and RTCP).
int FreePortPair() {
    for (int i = 0; i < 50; ++i) {
        int port = HalynTest::FreePort();
        if (port > 0 && port % 2 == 0 && port < 65534) {
            HalynTest::UdpEndpoint rtcp(port + 1);
            if (rtcp.Ok()) return port;
        }
    }
    return 0;
}

class VoiceProcessorCallMediaTest : public VoiceProcessorTest {
protected:
    void SetUp() override {
        VoiceProcessorTest::SetUp();
        ortp_init();
        am_initialize_codecs();
    }
    am_call_t NewCall(Party &p) {
        am_call_t call;
        std::memset(&call, 0, sizeof call);
        call.state = 5;
        call.media_callbacks = &kMedia;
        call.user_data = &p;
        return call;
    }
};

}  // namespace

TEST_F(VoiceProcessorCallMediaTest, ToneOverSessionsTheGlueBuilt) {
    const int portA = FreePortPair();
    const int portB = FreePortPair();
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    ASSERT_NE(portA, portB);
    Join(m_a, kAlice, kBob, 20, 21);
    Join(m_b, kBob, kAlice, 22, 23);
    m_renderRate = 32000;
    am_call_t callA = NewCall(m_a), callB = NewCall(m_b);
    HalynTest::RunOn(m_audio, [&] {
        ASSERT_EQ(0, os_sound_start(&callA, Answer(portB).c_str(), kOffer, portA, "127.0.0.1", portB));
        ASSERT_EQ(0, os_sound_start(&callB, Answer(portA).c_str(), kOffer, portB, "127.0.0.1", portA));
        EXPECT_STREQ("VEVAVOZUD", callA.payload_name);
        for (Party *p : {&m_a, &m_b}) {
            // One-to-one: the glue's mask less Opus, the best of the rest.
            EXPECT_EQ(HalynCore::CodecTypeSiren143d, p->vp->GetCodecFormat().GetCodecType());
            EXPECT_EQ(32000u, p->vp->GetCodecFormat().GetSamplesPerSecond());
            EXPECT_TRUE(p->vp->GetAudioUnit());
        }
    });
    SpeakTone(m_a, 1000, 0.3);
    Tick(100);
    Heard(m_b);
    Tick(50);
    const auto heard = Heard(m_b);
    EXPECT_GT(heard.first, 300) << "1 kHz in B's speaker";
    EXPECT_LT(heard.second, heard.first / 10);
    EXPECT_LT(Heard(m_a).first, heard.first / 10) << "B spoke nothing";
    HalynTest::RunOn(m_audio, [&] {
        os_sound_close(&callA);
        os_sound_close(&callB);
        EXPECT_EQ(nullptr, callA.user_data);
        EXPECT_FALSE(m_a.vp->GetAudioUnit()) << "the processor stopped with the call's sound";
        EXPECT_EQ(HalynCore::CodecTypeNone, m_a.vp->GetCodecFormat().GetCodecType());
    });
    // The processor freed the glue's sessions: their ports bind again.
    for (int port : {portA, portB}) {
        HalynTest::UdpEndpoint again(port);
        EXPECT_TRUE(again.Ok()) << port;
    }
    m_backend->SetCaptureSource(m_a.micId, nullptr);
}
