// The SDP the glue writes and reads: the offer of an INVITE, the answers
// to an offer given as parsed SDP and to the offer of a real incoming
// INVITE (a raw peer that the agent trusts after registering with it),
// and the helpers that rewrite parsed SDP.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/Wait.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using HalynTest::RawUdpPeer;

sdp_message_t *Parse(const std::string &text) {
    sdp_message_t *sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return nullptr;
    if (sdp_message_parse(sdp, text.c_str()) != 0) {
        sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

std::string ToText(sdp_message_t *sdp) {
    char *s = nullptr;
    if (sdp_message_to_str(sdp, &s) != 0 || s == nullptr) return "";
    std::string out = s;
    osip_free(s);
    return out;
}

std::string BodyOf(osip_message_t *m) {
    osip_body_t *b = nullptr;
    if (osip_message_get_body(m, 0, &b) < 0 || b == nullptr || b->body == nullptr) return "";
    return std::string(b->body, b->length);
}

std::string ContentTypeOf(osip_message_t *m) {
    osip_content_type_t *ct = osip_message_get_content_type(m);
    if (ct == nullptr || ct->type == nullptr || ct->subtype == nullptr) return "";
    return std::string(ct->type) + "/" + ct->subtype;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char kHeader[] = "v=0\r\no=ms 1 1 IN IP4 127.0.0.5\r\ns=-\r\nc=IN IP4 127.0.0.5\r\nt=0 0\r\n";

// The media server's usual offer.
const char kServerOffer[] =
    "v=0\r\no=ms 1 1 IN IP4 127.0.0.5\r\ns=-\r\nc=IN IP4 127.0.0.5\r\nt=0 0\r\n"
    "a=sendonly\r\n"
    "m=audio 40000 RTP/AVP 127 111 0 101\r\n"
    "a=rtpmap:127 VEVAVOZUD/32000\r\n"
    "a=fmtp:127 bitrate=32000\r\n"
    "a=rtpmap:111 SIREN14-3D/32000\r\n"
    "a=fmtp:111 bitrate=32000\r\n"
    "a=hn_payload_hdr_ver:2\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ptime:20\r\n";

class Sdp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 32000, malloc, free, realloc));
        ASSERT_EQ(0, am_option_set_ipv4_for_gateway("127.0.0.1"));
        m_call.stun_candidates[0].port = 30250;
    }
    void TearDown() override { am_quit(); }

    std::string Offer(const char *target = "sip:bob@halyn.test", const char *extra = nullptr) {
        char text[4096];
        int n = am_sdp_write_offer(&m_call, target, extra, text, sizeof text);
        EXPECT_EQ(n < 0 ? 0u : std::strlen(text), static_cast<size_t>(n < 0 ? 0 : n));
        return n < 0 ? std::string("(failed)") : std::string(text, static_cast<size_t>(n));
    }
    // sdp_complete_message's answer to offer, or "(failed)".
    std::string Answer(const std::string &offer) {
        sdp_message_t *sdp = Parse(offer);
        EXPECT_NE(nullptr, sdp) << offer;
        if (sdp == nullptr) return "(unparsed)";
        osip_message_t *m = nullptr;
        osip_message_init(&m);
        int rc = sdp_complete_message(&m_call, sdp, m);
        std::string body = BodyOf(m);
        if (rc == 0) {
            EXPECT_EQ("application/sdp", ContentTypeOf(m));
        } else {
            EXPECT_EQ("", body);
        }
        osip_message_free(m);
        sdp_message_free(sdp);
        return rc == 0 ? body : std::string("(failed)");
    }
    am_call_t m_call{};
};

TEST_F(Sdp, OfferToAChannelWithTheStartUpTable) {
    EXPECT_EQ(
        "v=0\r\no=zored 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 30250 RTP/AVP 127 111 0 101\r\n"
        "a=rtpmap:127 VEVAVOZUD/32000\r\n"
        "a=fmtp:127 ver=3;mode=3;sub-types=1,7;codecs=0x27\r\n"
        "a=rtpmap:111 SIREN14-3D/32000\r\n"
        "a=fmtp:111 bitrate=32000\r\n"
        "a=hn_payload_hdr_ver:2\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=x-halyn-join:1\r\n"
        "a=setup:passive\r\n"
        "a=hn_rtcp:0\r\n",
        Offer("<sip:confctl-2-7@halyn.test>", "a=x-halyn-join:1\r\n"));
}

TEST_F(Sdp, OfferModeMasksAndSetup) {
    struct Case {
        const char *target;
        uint32_t mask;
        const char *fmtp;
    } cases[] = {
        {"sip:confctl-1@halyn.test", 39, "a=fmtp:127 ver=3;mode=3;sub-types=1,7;codecs=0x27\r\n"},
        {"sip:bob@halyn.test", 39, "a=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0x27\r\n"},
        {"sip:bob@halyn.test", 2, "a=fmtp:127 ver=3;mode=1;sub-types=8,7;codecs=0x2\r\n"},
        {"sip:bob@halyn.test", 1, "a=fmtp:127 ver=3;mode=1;sub-types=5,7;codecs=0x1\r\n"},
        {"sip:bob@halyn.test", 0xf7, "a=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0xf7\r\n"},
        {nullptr, 39, "a=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0x27\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmtp);
        am_option_set_vevavozud_available_codecs(c.mask);
        std::string offer = Offer(c.target);
        EXPECT_TRUE(Has(offer, c.fmtp)) << offer;
        EXPECT_TRUE(Has(offer, " 101\r\n"));
        EXPECT_FALSE(Has(offer, "rtpmap:101"));
    }
    palometc.network.setup_both = 1;
    EXPECT_TRUE(Has(Offer(), "a=setup:both\r\na=hn_rtcp:0\r\n"));
}

TEST_F(Sdp, OfferAttributesBandwidthAndPacketTime) {
    am_codec_attributes_t attributes{20, 0, 64};
    ASSERT_EQ(0, am_codec_attr_modify(&attributes));
    std::string offer = Offer();
    EXPECT_TRUE(Has(offer, "101\r\nb=AS:64\r\na=rtpmap:127")) << offer;
    EXPECT_TRUE(Has(offer, "a=hn_rtcp:0\r\na=ptime:20\r\n"));
    EXPECT_EQ(-1, am_codec_attr_modify(nullptr));
}

TEST_F(Sdp, OfferCandidatesAndMappedAddresses) {
    std::strcpy(palometc.sip_mapped_address, "203.0.113.5");
    palometc.use_mapped_address = 1;
    palometc.network.mapped_port_in_sdp = 1;
    am_candidate_t &local = m_call.local_candidates[0];
    local = am_candidate_t{1, "1234", "pas1234", "198.51.100.7", 30250, 0, 0, 1.0f};
    m_call.local_candidates[1] = am_candidate_t{2, "99", "pas99", "198.51.100.8", 30250, 0, 0, 0.8f};
    m_call.stun_candidates[0] = am_candidate_t{1, "555", "pas555", "203.0.113.5", 30250, 41000, 1, 1.0f};
    std::string offer = Offer();
    EXPECT_TRUE(Has(offer, "c=IN IP4 203.0.113.5\r\n")) << offer;
    EXPECT_TRUE(Has(offer, "o=zored 0 0 IN IP4 127.0.0.1\r\n"));
    EXPECT_TRUE(Has(offer,
                    "m=audio 41000 RTP/AVP 127 111 0 101\r\n"
                    "a=candidate 1234 1 pas1234 UDP 1.0 198.51.100.7 30250\r\n"
                    "a=candidate 99 1 pas99 UDP 0.8 198.51.100.8 30250\r\n"
                    "a=candidate 555 1 pas555 UDP 1.0 203.0.113.5 41000\r\n"
                    "a=rtpmap:127"));
    // A mapped port below 1024 is not announced; without the flag no candidates.
    m_call.stun_candidates[0].mapped_port = 1000;
    EXPECT_TRUE(Has(Offer(), "m=audio 30250 "));
    palometc.use_mapped_address = 0;
    offer = Offer();
    EXPECT_FALSE(Has(offer, "a=candidate"));
    EXPECT_TRUE(Has(offer, "c=IN IP4 127.0.0.1\r\n"));
    palometc.network.mapped_address_in_sdp = 1;
    EXPECT_TRUE(Has(Offer(), "c=IN IP4 203.0.113.5\r\n"));
}

TEST_F(Sdp, OfferSpeexAndIlbcLines) {
    struct Speex {
        int32_t mode, vbr, cng;
        const char *line;
    } speex[] = {
        {3, 1, 1, "a=fmtp:98 mode=3;vbr=on;cng=on\r\n"},
        {0, 1, 1, "a=fmtp:98 mode=any;vbr=on;cng=on\r\n"},
        {3, 1, 0, "a=fmtp:98 mode=3;vbr=on\r\n"},
        {0, 1, 0, "a=fmtp:98 mode=any;vbr=on\r\n"},
        {3, 0, 1, "a=fmtp:98 mode=3;cng=on\r\n"},
        {0, 0, 1, "a=fmtp:98 mode=any;cng=on\r\n"},
        {9, 0, 0, "a=fmtp:98 mode=6\r\n"},
        {-2, 2, 0, "a=fmtp:98 mode=any\r\n"},
    };
    for (const Speex &s : speex) {
        SCOPED_TRACE(s.line);
        am_codec_t entry{1, "speex", 98, 16000, static_cast<uint32_t>(s.mode), s.vbr, s.cng};
        ASSERT_EQ(0, am_codec_info_modify(&entry, 4));
        std::string offer = Offer();
        EXPECT_TRUE(Has(offer, std::string("a=rtpmap:98 speex/16000\r\n") + s.line)) << offer;
        EXPECT_TRUE(Has(offer, "RTP/AVP 127 111 0 98 101\r\n"));
    }
    struct Ilbc {
        int32_t ptime, mode, offered;
    } ilbc[] = {{0, 0, 20}, {0, 30, 30}, {20, 0, 20}, {30, 0, 30}, {60, 20, 20}, {40, 30, 20}, {90, 20, 30}};
    for (const Ilbc &i : ilbc) {
        SCOPED_TRACE(std::to_string(i.ptime) + " ms, mode " + std::to_string(i.mode));
        am_codec_t entry{1, "iLBC", 97, 8000, static_cast<uint32_t>(i.mode), 0, 0};
        ASSERT_EQ(0, am_codec_info_modify(&entry, 3));
        am_codec_attributes_t attributes{i.ptime, 0, 0};
        am_codec_attr_modify(&attributes);
        std::string offer = Offer();
        EXPECT_TRUE(Has(offer, "a=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=" + std::to_string(i.offered) + "\r\n"))
            << offer;
        EXPECT_EQ(static_cast<uint32_t>(i.offered), palometc.codecs[3].available_codecs);  // kept
    }
    EXPECT_EQ(-1, am_codec_info_modify(nullptr, 3));
    am_codec_t entry{};
    EXPECT_EQ(-1, am_codec_info_modify(&entry, 5));
}

TEST_F(Sdp, OfferRefusesBadExtraLinesAndNeverCuts) {
    struct Case {
        const char *name;
        std::string extra;
    } cases[] = {
        {"no line end", "a=x:1"},
        {"lone LF", "a=x:1\na=y:2\r\n"},
        {"lone CR", "a=x:1\ra=y:2\r\n"},
        {"LF before CR", "a=x:1\n\r\n"},
        {"past 4095 characters", std::string("a=pad:") + std::string(4000, 'x') + "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[4096] = "untouched";
        EXPECT_EQ(-1, am_sdp_write_offer(&m_call, "sip:bob@halyn.test", c.extra.c_str(), text, sizeof text));
        EXPECT_STREQ("", text);
    }
    // A short buffer fails the same way.
    char small[200];
    EXPECT_EQ(-1, am_sdp_write_offer(&m_call, "sip:bob@halyn.test", nullptr, small, sizeof small));
    EXPECT_EQ(-1, am_sdp_write_offer(nullptr, "sip:bob@halyn.test", nullptr, small, sizeof small));
    // Up to the bound it fits.
    std::string fits = Offer();
    std::string pad = "a=p:" + std::string(4095 - fits.size() - 6, 'x') + "\r\n";
    std::string full = Offer("sip:bob@halyn.test", pad.c_str());
    EXPECT_EQ(4095u, full.size());
    pad.insert(4, "y");
    EXPECT_EQ("(failed)", Offer("sip:bob@halyn.test", pad.c_str()));
}

TEST_F(Sdp, AnswerToTheServersOffer) {
    EXPECT_EQ(
        "v=0\r\no=palometc 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "a=recvonly\r\n"
        "m=audio 30250 RTP/AVP 127 111 0 101\r\n"
        "a=rtpmap:127 VEVAVOZUD/32000\r\n"
        "a=fmtp:127 bitrate=32000\r\n"
        "a=hn_payload_hdr_ver:2\r\n"
        "a=rtpmap:111 SIREN14-3D/32000\r\n"
        "a=fmtp:111 bitrate=32000\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\n"
        "a=setup:passive\r\n"
        "a=fmtp:101 0-15\r\n"
        "a=ptime:20\r\n",
        Answer(kServerOffer));
}

TEST_F(Sdp, AnswerRows) {
    const std::string h = kHeader;
    struct Case {
        const char *name;
        std::string offer;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    } cases[] = {
        {"PCMA only", h + "m=audio 40000 RTP/AVP 8\r\n", {"(failed)"}, {}},
        {"PCMA by rtpmap", h + "m=audio 40000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", {"(failed)"}, {}},
        {"empty payload list", h + "m=audio 40000 RTP/AVP\r\n", {"(failed)"}, {}},
        {"static PCMU", h + "m=audio 40000 RTP/AVP 8 0\r\n", {"RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"}, {}},
        {"port 0", h + "m=audio 0 RTP/AVP 0\r\n", {"o=palometc 0 0 IN IP4 0.0.0.0\r\n", "c=IN IP4 0.0.0.0\r\n"}, {}},
        {"SIREN14-3D at 16000",
         h + "m=audio 40000 RTP/AVP 111 0\r\na=rtpmap:111 SIREN14-3D/16000\r\na=fmtp:111 bitrate=32000\r\n",
         {"RTP/AVP 0\r\n"},
         {"SIREN14-3D"}},
        {"SIREN14-3D without bitrate fmtp",
         h + "m=audio 40000 RTP/AVP 111 0\r\na=rtpmap:111 SIREN14-3D/32000\r\n",
         {"RTP/AVP 0\r\n"},
         {"SIREN14-3D"}},
        {"SIREN14-3D at another bitrate",
         h + "m=audio 40000 RTP/AVP 111 0\r\na=rtpmap:111 SIREN14-3D/32000\r\na=fmtp:111 bitrate=24000\r\n",
         {"RTP/AVP 0\r\n"},
         {"SIREN14-3D"}},
        {"VEVAVOZUD sub-type fmtp refused here",
         h + "m=audio 40000 RTP/AVP 127 0\r\na=rtpmap:127 VEVAVOZUD/32000\r\n"
             "a=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0x27\r\n",
         {"RTP/AVP 0\r\n"},
         {"VEVAVOZUD"}},
        {"video refused with port 0",
         h + "m=audio 40000 RTP/AVP 0\r\nm=video 5000 RTP/SAVP 34 96\r\na=rtpmap:34 H263/90000\r\n",
         {"a=rtpmap:0 PCMU/8000\r\na=setup:passive\r\nm=video 0 RTP/SAVP 34\r\n"},
         {"H263"}},
        {"session sendonly", h + "a=sendonly\r\nm=audio 40000 RTP/AVP 0\r\n", {"t=0 0\r\na=recvonly\r\nm=audio"}, {}},
        {"media recvonly", h + "m=audio 40000 RTP/AVP 0\r\na=recvonly\r\n", {"a=setup:passive\r\na=sendonly\r\n"}, {}},
        {"sendrecv",
         h + "m=audio 40000 RTP/AVP 0\r\na=sendrecv\r\na=ptime:30\r\n",
         {"a=setup:passive\r\na=sendrecv\r\na=ptime:30\r\n"},
         {}},
        {"disabled PCMU", h + "m=audio 40000 RTP/AVP 0\r\n", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::strcmp(c.name, "disabled PCMU") == 0) palometc.codecs[2].enabled = 0;
        std::string answer = Answer(c.offer);
        if (c.has.empty() && c.hasNot.empty()) {
            EXPECT_EQ("(failed)", answer);
        }
        for (const std::string &part : c.has) EXPECT_TRUE(Has(answer, part)) << answer;
        for (const std::string &part : c.hasNot) EXPECT_FALSE(Has(answer, part)) << answer;
    }
}

TEST_F(Sdp, AnswerSpeexIlbcAndCandidates) {
    am_codec_t ilbc{1, "iLBC", 97, 8000, 0, 0, 0};
    am_codec_t speex{1, "speex", 98, 16000, 9, 0, 0};
    ASSERT_EQ(0, am_codec_info_modify(&ilbc, 3));
    ASSERT_EQ(0, am_codec_info_modify(&speex, 4));
    std::strcpy(palometc.sip_mapped_address, "203.0.113.5");
    palometc.use_mapped_address = 1;
    m_call.local_candidates[0] = am_candidate_t{1, "77", "pas77", "198.51.100.7", 30250, 0, 0, 1.0f};
    std::string answer = Answer(std::string(kHeader) +
                                "m=audio 40000 RTP/AVP 98 97 101\r\n"
                                "a=rtpmap:98 speex/16000\r\na=fmtp:98 mode=any\r\n"
                                "a=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=20\r\n"
                                "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-11\r\n");
    EXPECT_TRUE(Has(answer, "c=IN IP4 127.0.0.1\r\n")) << answer;  // the switch, not the flag, counts here
    EXPECT_TRUE(Has(answer,
                    "m=audio 30250 RTP/AVP 98 97 101\r\n"
                    "a=rtpmap:98 speex/16000\r\n"
                    "a=rtpmap:97 iLBC/8000\r\n"
                    "a=rtpmap:101 telephone-event/8000\r\n"
                    "a=setup:passive\r\n"
                    "a=fmtp:97 mode=20\r\n"
                    "a=fmtp:98 mode=any\r\n"
                    "a=fmtp:101 0-11\r\n"
                    "a=candidate 77 1 pas77 UDP 1.0 198.51.100.7 30250\r\n"))
        << answer;
    EXPECT_EQ(30u, palometc.codecs[3].available_codecs);  // no packet time: 30 in answers
    EXPECT_EQ(6u, palometc.codecs[4].available_codecs);
}

TEST_F(Sdp, AnswersNeverCut) {
    std::string offer = std::string(kHeader) + "m=audio 40000 RTP/AVP 0\r\n";
    for (int i = 0; i < 200; ++i) offer += "m=video 5000 RTP/AVP 34\r\n";  // each answered with a line
    EXPECT_EQ("(failed)", Answer(offer));
    // A payload list past 127 characters.
    std::string many = std::string(kHeader) + "m=audio 40000 RTP/AVP";
    std::string maps;
    for (int p = 60; p < 128; ++p) {
        many += " " + std::to_string(p);
        maps += "a=rtpmap:" + std::to_string(p) + " telephone-event/8000\r\n";
    }
    EXPECT_EQ("(failed)", Answer(many + "\r\n" + maps));
    EXPECT_EQ(-1, sdp_complete_message(&m_call, nullptr, nullptr));
}

TEST_F(Sdp, HoldOffHoldSwitchAndVideo) {
    sdp_message_t *sdp = Parse(std::string(kHeader) +
                               "a=recvonly\r\nm=audio 40000 RTP/AVP 98 0\r\na=sendrecv\r\n"
                               "a=rtpmap:98 speex/16000\r\na=rtpmap:0 PCMU/8000\r\na=ptime:20\r\n");
    ASSERT_NE(nullptr, sdp);
    sdp_media_t *audio = eXosip_get_audio_media(sdp);
    EXPECT_EQ(0, _sdp_analyse_attribute(sdp, audio));
    EXPECT_EQ(0, _sdp_hold_call(sdp));
    EXPECT_EQ(1, _sdp_analyse_attribute(sdp, audio));
    std::string held = ToText(sdp);
    EXPECT_FALSE(Has(held, "recvonly"));
    EXPECT_FALSE(Has(held, "sendrecv"));
    EXPECT_EQ(0, _sdp_off_hold_call(sdp));
    EXPECT_FALSE(Has(ToText(sdp), "sendonly"));

    EXPECT_EQ(0, _sdp_switch_to_codec(sdp, "PCMU", 1));
    std::string switched = ToText(sdp);
    EXPECT_TRUE(Has(switched, "m=audio 40000 RTP/AVP 0 98\r\n")) << switched;
    EXPECT_TRUE(Has(switched, "a=ptime:30\r\n"));
    EXPECT_TRUE(Has(switched, "a=rtpmap:98 speex/8000\r\n"));
    EXPECT_EQ(0, _sdp_switch_to_codec(sdp, nullptr, 1));

    EXPECT_EQ(0, _sdp_add_video(sdp));
    EXPECT_EQ(0, _sdp_add_video(sdp));  // once only
    std::string video = ToText(sdp);
    EXPECT_TRUE(Has(video, "m=video 8010 RTP/AVP 34\r\na=rtpmap:34 H263-1998/90000\r\n")) << video;
    EXPECT_EQ(video.find("m=video"), video.rfind("m=video"));

    ASSERT_NE(nullptr, eXosip_hn_get_media_attribute(audio, "PTIME"));
    EXPECT_STREQ("30", eXosip_hn_get_media_attribute(audio, "ptime")->a_att_value);
    EXPECT_EQ(nullptr, eXosip_hn_get_media_attribute(audio, "fmtp"));
    char setup[64] = "x";
    EXPECT_EQ(-1, _sdp_analyse_attribute_setup(sdp, audio, setup, sizeof setup));
    sdp_message_free(sdp);

    sdp = Parse(std::string(kHeader) + "a=setup:active\r\nm=audio 40000 RTP/AVP 0\r\n");
    ASSERT_NE(nullptr, sdp);
    audio = eXosip_get_audio_media(sdp);
    EXPECT_EQ(0, _sdp_analyse_attribute_setup(sdp, audio, setup, sizeof setup));
    EXPECT_STREQ("active", setup);
    EXPECT_EQ(-1, _sdp_analyse_attribute(nullptr, audio));
    // Without any direction, hold adds a session-level sendonly.
    EXPECT_EQ(0, _sdp_hold_call(sdp));
    EXPECT_TRUE(Has(ToText(sdp), "t=0 0\r\na=setup:active\r\na=sendonly\r\n")) << ToText(sdp);
    char address[64];
    int port = -1;
    EXPECT_EQ(0, _calls_get_ip_port(sdp, address, sizeof address, &port));
    EXPECT_STREQ("127.0.0.5", address);
    EXPECT_EQ(40000, port);
    EXPECT_EQ(-1, _calls_get_ip_port(nullptr, address, sizeof address, &port));
    sdp_message_free(sdp);
}

TEST_F(Sdp, TextHelpersAppendWholeOrNothing) {
    sdp_message_t *sdp = Parse(std::string(kHeader) +
                               "a=sendonly\r\nm=audio 40000 RTP/AVP 101 0\r\na=recvonly\r\n"
                               "a=FMTP:101 0-15\r\na=fmtp:1010 x\r\na=ptime:20\r\na=ptime:40\r\n");
    ASSERT_NE(nullptr, sdp);
    sdp_media_t *audio = eXosip_get_audio_media(sdp);
    char text[256] = "";
    EXPECT_EQ(0, strcat_global_attr(text, sizeof text, sdp));
    EXPECT_EQ(0, strcat_media_attr(text, sizeof text, audio));
    EXPECT_EQ(0, strcat_fmtp_option(text, sizeof text, audio, 101));
    EXPECT_EQ(0, strcat_ptime_option(text, sizeof text, audio));
    EXPECT_STREQ("a=recvonly\r\na=sendonly\r\na=FMTP:101 0-15\r\na=ptime:20\r\na=ptime:40\r\n", text);
    char small[16] = "a=x\r\n";
    EXPECT_EQ(-1, strcat_ptime_option(small, sizeof small, audio));
    EXPECT_STREQ("a=x\r\n", small);
    sdp_message_free(sdp);
}

// The 200 writer reads the offer of a real dialog: the raw peer registers
// us (which makes it a trusted sender) and then calls.
class Sdp200 : public Sdp {
protected:
    void SetUp() override {
        Sdp::SetUp();
        m_port = HalynTest::FreePort();
        ASSERT_EQ(1, am_network_start("udp", m_port, time(nullptr) + 10));
        eXosip_lock();
        osip_message_t *reg = nullptr;
        std::string proxy = "sip:127.0.0.1:" + std::to_string(m_peer.Port());
        m_rid = eXosip_register_build_initial_register("<sip:alice@halyn.test>", proxy.c_str(), nullptr, 300, &reg);
        ASSERT_GT(m_rid, 0);
        ASSERT_EQ(0, eXosip_register_send_register(m_rid, reg));
        eXosip_unlock();
        std::string request = m_peer.Recv(3000);
        ASSERT_FALSE(request.empty());
        m_peer.Reply(request, 200, "OK", "Expires: 300\r\n");
        ASSERT_NE(nullptr, Next(EXOSIP_REGISTRATION_SUCCESS));
    }
    // The next event of type (others dropped), freed by the fixture.
    eXosip_event_t *Next(int type) {
        eXosip_event_t *found = nullptr;
        HalynTest::WaitUntil([&] {
            eXosip_event_t *e = eXosip_event_wait(0, 20);
            if (e != nullptr && e->type == type) {
                found = e;
            } else if (e != nullptr) {
                eXosip_event_free(e);
            }
            return found != nullptr;
        });
        if (found != nullptr) m_events.push_back(found);
        return found;
    }
    void TearDown() override {
        for (eXosip_event_t *e : m_events) eXosip_event_free(e);
        Sdp::TearDown();
    }
    // The 200 answer's SDP to an INVITE carrying offer, or "(failed)".
    std::string Answer200(const std::string &offer) {
        ++m_calls;
        std::string id = std::to_string(m_calls);
        std::string invite = "INVITE sip:alice@127.0.0.1:" + std::to_string(m_port) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(m_peer.Port()) + ";branch=z9hG4bKsdp" + id +
                             "\r\n"
                             "From: <sip:ms@127.0.0.1>;tag=ms" +
                             id +
                             "\r\n"
                             "To: <sip:alice@halyn.test>\r\n"
                             "Call-ID: sdp-" +
                             id +
                             "@127.0.0.1\r\n"
                             "CSeq: 1 INVITE\r\n"
                             "Contact: <sip:ms@127.0.0.1:" +
                             std::to_string(m_peer.Port()) +
                             ">\r\n"
                             "Max-Forwards: 70\r\n"
                             "Content-Type: application/sdp\r\n"
                             "Content-Length: " +
                             std::to_string(offer.size()) + "\r\n\r\n" + offer;
        m_peer.SendTo(m_port, invite);
        eXosip_event_t *e = Next(EXOSIP_CALL_INVITE);
        EXPECT_NE(nullptr, e);
        if (e == nullptr) return "(no call)";
        eXosip_lock();
        osip_message_t *answer = nullptr;
        EXPECT_EQ(0, eXosip_call_build_answer(e->tid, 200, &answer));
        am_call_t call = m_call;
        call.did = e->did;
        int rc = sdp_complete_200ok(&call, answer);
        std::string body = BodyOf(answer);
        if (rc == 0) {
            EXPECT_EQ("application/sdp", ContentTypeOf(answer));
        }
        osip_message_free(answer);
        eXosip_call_send_answer(e->tid, 486, nullptr);
        eXosip_unlock();
        return rc == 0 ? body : std::string("(failed)");
    }
    RawUdpPeer m_peer;
    int m_port = 0;
    int m_rid = 0;
    int m_calls = 0;
    std::vector<eXosip_event_t *> m_events;
};

TEST_F(Sdp200, AnswersTheDialogsOffer) {
    const std::string h = kHeader;
    struct Case {
        const char *name;
        std::string offer;
        std::string has;
        const char *hasNot;
    } cases[] = {
        {"server offer with sub-types",
         h + "m=audio 40000 RTP/AVP 127 111 0 101\r\n"
             "a=rtpmap:127 VEVAVOZUD/32000\r\na=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0x27\r\n"
             "a=rtpmap:111 SIREN14-3D/32000\r\na=fmtp:111 bitrate=32000;x=1\r\na=hn_payload_hdr_ver:2\r\n"
             "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n",
         "m=audio 30250 RTP/AVP 127 111 0 101\r\n"
         "a=rtpmap:127 VEVAVOZUD/32000\r\na=fmtp:127 ver=3;mode=1;sub-types=1,7;codecs=0x27\r\n"
         "a=hn_payload_hdr_ver:2\r\na=rtpmap:111 SIREN14-3D/32000\r\na=fmtp:111 bitrate=32000\r\n"
         "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=setup:passive\r\n",
         nullptr},
        {"VEVAVOZUD with another sub-type",
         h + "m=audio 40000 RTP/AVP 127 0\r\na=rtpmap:127 VEVAVOZUD/32000\r\n"
             "a=fmtp:127 ver=3;mode=1;sub-types=8,7;codecs=0x2\r\n",
         "m=audio 30250 RTP/AVP 0\r\n", "VEVAVOZUD"},
        {"VEVAVOZUD bitrate form refused here",
         h + "m=audio 40000 RTP/AVP 127 0\r\na=rtpmap:127 VEVAVOZUD/32000\r\na=fmtp:127 bitrate=32000\r\n",
         "m=audio 30250 RTP/AVP 0\r\n", "VEVAVOZUD"},
        {"offered protocol kept", h + "m=audio 40000 RTP/SAVP 0\r\n", "m=audio 30250 RTP/SAVP 0\r\n", nullptr},
        {"PCMA only", h + "m=audio 40000 RTP/AVP 8\r\n", "(failed)", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = Answer200(c.offer);
        EXPECT_TRUE(Has(answer, c.has)) << answer;
        if (c.hasNot != nullptr) {
            EXPECT_FALSE(Has(answer, c.hasNot)) << answer;
        }
    }
    // No dialog, no offer.
    am_call_t none{};
    osip_message_t *m = nullptr;
    osip_message_init(&m);
    eXosip_lock();
    EXPECT_EQ(-1, sdp_complete_200ok(&none, m));
    eXosip_unlock();
    EXPECT_EQ("", BodyOf(m));
    osip_message_free(m);
}

}  // namespace
