// The 16 kHz transform codec streams against libavcodec's independent decoder
// of the standard stream (most significant byte of each word first).
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HnCodecs/Siren14/SirenCore.h"
#include "HnMediaProc/AudioSignals.h"
#include "HnMediaProc/HnCodecAPI.h"

using AudioTest::Pcm;

namespace {

// libavcodec's output level against ours (-4.81 dB).
const double kFfmpegScale = std::sqrt(160.0) / 22.0;

std::vector<uint8_t> Encode(uint32_t rate, const Pcm &in) {
    auto st = std::make_unique<HnCodecAPISiren14EncoderState_t>();
    HnCodecAPISiren7EncoderInitialize(st.get(), rate, 0.02f);
    const size_t bytes = st->common.bits_per_frame / 8;
    std::vector<uint8_t> out;
    for (size_t f = 0; f + 320 <= in.size(); f += 320) {
        std::vector<uint8_t> frame(bytes);
        HnCodecAPISiren14Encode(st.get(), &in[f], frame.data(), 320);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

Pcm Decode(uint32_t rate, const std::vector<uint8_t> &bytes) {
    auto st = std::make_unique<HnCodecAPISiren14DecoderState_t>();
    HnCodecAPISiren7DecoderInitialize(st.get(), rate, 0.02f);
    const size_t fb = st->common.bits_per_frame / 8;
    Pcm out;
    for (size_t f = 0; f + fb <= bytes.size(); f += fb) {
        Pcm frame(320);
        HnCodecAPISiren14Decode(st.get(), &bytes[f], frame.data(), 320, 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// One frame per packet; with swap, the bytes of each 16-bit word are swapped
// first. Refused packets are counted in *refused when given.
Pcm Ffmpeg(const std::vector<uint8_t> &stream, size_t frameBytes, bool swap, int *refused = nullptr) {
    av_log_set_level(AV_LOG_QUIET);
    Pcm out;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_SIREN);
    if (codec == nullptr) return out;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 16000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (size_t f = 0; f + frameBytes <= stream.size(); f += frameBytes) {
        if (av_new_packet(pkt, static_cast<int>(frameBytes)) < 0) break;
        for (size_t i = 0; i < frameBytes; ++i) pkt->data[i] = stream[f + (swap ? (i ^ 1) : i)];
        // A refused packet keeps its place as a frame of silence.
        if (avcodec_send_packet(ctx, pkt) != 0) {
            out.insert(out.end(), 320, 0);
            if (refused != nullptr) ++*refused;
        } else {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                const float *s = reinterpret_cast<const float *>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    float v = s[i] * 32768.0f;
                    v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
                    out.push_back(static_cast<int16_t>(std::lround(v)));
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

double ToneShare(const Pcm &x, double freq, size_t from) {
    double re = 0, im = 0, total = 0;
    for (size_t i = from; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * freq * i / 16000.0);
        im += x[i] * std::sin(2 * M_PI * freq * i / 16000.0);
        total += static_cast<double>(x[i]) * x[i];
    }
    const double n = static_cast<double>(x.size() - from);
    return (2.0 * (re * re + im * im) / n) / (total + 1e-9);
}

}  // namespace

// Its categorization follows the standard only up to 16 kbit/s, where every
// bit of a frame is below the point that the higher rates discount; above
// that the codec's own tests hold the standard's rule.
TEST(SirenFfmpeg, DecodesOurSiren7StreamsAtSixteenKilobits) {
    std::vector<AudioTest::Signal> signals;
    for (AudioTest::Signal &s : AudioTest::StandardSignals(16000)) {
        const std::string name = s.name;
        if (name == "tone" || name == "voiced" || name == "sweep" || name == "pink") signals.push_back(std::move(s));
    }
    signals.push_back({"speech", AudioTest::Speech(16000)});
    signals.push_back({"glide", AudioTest::Sox(16000, {"synth", "2", "sawtooth", "150-900", "vol", "-6dB"})});
    signals.push_back({"pink20", AudioTest::Sox(16000, {"synth", "2", "pinknoise", "vol", "-20dB"})});
    const uint32_t rate = 16000;
    for (const AudioTest::Signal &s : signals) {
        const std::string name = s.name;
        SCOPED_TRACE(std::to_string(rate) + " " + name);
        ASSERT_GT(s.pcm.size(), 16000u);
        const std::vector<uint8_t> stream = Encode(rate, s.pcm);
        const size_t fb = rate / 50 / 8;
        const Pcm ours = Decode(rate, stream);
        int refused = 0;
        const Pcm theirs = Ffmpeg(stream, fb, true, &refused);
        ASSERT_GT(theirs.size(), s.pcm.size() / 2);
        // Its delay is ours: one frame.
        const size_t lag = 320;
        const double oursSnr = AudioTest::SegmentalSnrDb(s.pcm, ours, 320, 640, 320);
        const double theirGain = AudioTest::GainDb(s.pcm, theirs, lag, 640);
        // Its output runs at sqrt(160) / 22 of ours at every level; with
        // that constant taken out, its SNR is compared with ours.
        Pcm level(theirs.size());
        for (size_t i = 0; i < theirs.size(); ++i)
            level[i] = static_cast<int16_t>(std::lround(theirs[i] / kFfmpegScale));
        const double theirSnr = AudioTest::SegmentalSnrDb(s.pcm, level, lag, 640, 320);
        const double corr = AudioTest::Correlation(ours, theirs, 0, 640);
        std::printf(
            "%u %-6s refused %d of %zu; ours segSNR %.2f dB; ffmpeg segSNR %.2f dB, gain %+.2f dB, "
            "correlation with ours %.3f\n",
            rate, s.name, refused, stream.size() / fb, oursSnr, theirSnr, theirGain, corr);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(theirs.size(), s.pcm.size() / 320 * 320);
        EXPECT_NEAR(theirSnr, oursSnr, 1.0);
        EXPECT_NEAR(theirGain, 20 * std::log10(kFfmpegScale), 1.0);
        // Noise fill draws its own noise; the coded part agrees.
        EXPECT_GE(corr, name.find("pink") == 0 ? 0.7 : 0.9);

        // The same bytes without the swap do not decode to the signal.
        const Pcm unswapped = Ffmpeg(stream, fb, false);
        const double badCorr = AudioTest::Correlation(ours, unswapped, 0, 640);
        std::printf("%u %-6s without the swap: correlation %.3f\n", rate, s.name, badCorr);
        EXPECT_LT(badCorr, 0.5);
    }
}

TEST(SirenFfmpeg, AHandBuiltFrameDecodesToItsSpectralLine) {
    HnSirenCommon_t common{};
    HnCodecAPISiren7CommonInitialize(&common, 32000, 0.02f);
    // One line at coefficient 40, the same in every frame: a 1 kHz tone.
    float coefs[320] = {};
    coefs[40] = 300.0f;
    uint16_t words[kHnSirenMaxWords];
    siren::encoder(&common, coefs, words);
    std::vector<uint8_t> msbFirst, lsbFirst;
    for (int rep = 0; rep < 20; ++rep) {
        for (int i = 0; i < 40; ++i) {
            msbFirst.push_back(static_cast<uint8_t>(words[i] >> 8));
            msbFirst.push_back(static_cast<uint8_t>(words[i] & 0xFF));
            lsbFirst.push_back(static_cast<uint8_t>(words[i] & 0xFF));
            lsbFirst.push_back(static_cast<uint8_t>(words[i] >> 8));
        }
    }
    const Pcm good = Ffmpeg(msbFirst, 80, false);
    const Pcm bad = Ffmpeg(lsbFirst, 80, false);
    ASSERT_GT(good.size(), 3000u);
    const double share = ToneShare(good, 1000.0, 640);
    const double badShare = ToneShare(bad, 1000.0, 640);
    std::printf("share of 1 kHz: MSB first %.3f, LSB first %.3f\n", share, badShare);
    EXPECT_GT(share, 0.8);
    EXPECT_LT(badShare, 0.3);
}
