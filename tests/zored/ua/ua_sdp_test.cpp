// ctest-labels: asan
// The SDP getters over captured messages: which body counts as the SDP,
// which m= line is the audio one, and bodies that count as none.
#include "ua_test_support.h"

#include <gtest/gtest.h>

namespace {

std::string Message(const std::string &contentType, const std::string &body) {
    return "INVITE sip:ua@127.0.0.1:5060 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKsdp1\r\n"
           "From: <sip:peer@127.0.0.1>;tag=p1\r\n"
           "To: <sip:ua@127.0.0.1>\r\n"
           "Call-ID: sdp1@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n" +
           (contentType.empty() ? std::string() : "Content-Type: " + contentType + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Sdp(const std::string &media) {
    return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media;
}

TEST(UaSdpGetters, FirstSdpBodyAndFirstAudioLine) {
    const std::string audio = "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string multipart =
        "--b1\r\nContent-Type: text/plain\r\n\r\nnot this\r\n"
        "--b1\r\nContent-Type: application/sdp\r\n\r\n" +
        Sdp("m=audio 4010 RTP/AVP 8\r\n") + "\r\n--b1--\r\n";
    struct Case {
        const char *name;
        std::string contentType;
        std::string body;
        bool sdp;       // a body counts as the SDP
        int audioPort;  // of the first m=audio, -1 when none
    } cases[] = {
        {"no body", "", "", false, -1},
        {"one SDP body", "application/sdp", Sdp(audio), true, 4000},
        {"type in other case", "Application/SDP", Sdp(audio), true, 4000},
        {"not SDP", "text/plain", Sdp(audio), false, -1},
        {"multipart: the SDP part", "multipart/mixed;boundary=b1", multipart, true, 4010},
        {"video first, then audio", "application/sdp", Sdp("m=video 5000 RTP/AVP 96\r\nm=audio 4020 RTP/AVP 0\r\n"),
         true, 4020},
        {"two audio lines", "application/sdp", Sdp("m=audio 4030 RTP/AVP 0\r\nm=audio 4040 RTP/AVP 8\r\n"), true, 4030},
        {"no audio line", "application/sdp", Sdp("m=video 5000 RTP/AVP 96\r\n"), true, -1},
        {"over 16 KiB", "application/sdp", Sdp(audio + "a=x:" + std::string(17000, 'y') + "\r\n"), false, -1},
        {"not SDP text", "application/sdp", "hello\r\n", false, -1},
        // libosip2 reads past the text it is handed on this one.
        {"last line m=audio 0 R with a bare LF", "application/sdp", Sdp("m=audio 0 R\n"), true, 0},
    };
    parser_init();  // the agent does it at eXosip_init; none is running here
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = Message(c.contentType, c.body);
        osip_message_t *msg = nullptr;
        ASSERT_EQ(osip_message_init(&msg), 0);
        ASSERT_EQ(osip_message_parse(msg, text.data(), text.size()), 0);
        sdp_message_t *sdp = eXosip_get_sdp_info(msg);
        EXPECT_EQ(sdp != nullptr, c.sdp);
        sdp_media_t *m = eXosip_get_audio_media(sdp);
        EXPECT_EQ(m != nullptr ? std::atoi(m->m_port) : -1, c.audioPort);
        sdp_message_free(sdp);
        osip_message_free(msg);
    }
    EXPECT_EQ(eXosip_get_sdp_info(nullptr), nullptr);
    EXPECT_EQ(eXosip_get_audio_media(nullptr), nullptr);
}

}  // namespace
