// One 20 ms frame through each codec of the voice packets.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"

namespace {

std::vector<int16_t> Voice(size_t n, double rate) {
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 140 * i / rate) +
                                      2000 * std::sin(2 * M_PI * 1130 * i / rate + 0.3));
    return pcm;
}

void SirenEncode(benchmark::State &state, bool wide) {
    const uint32_t n = wide ? 640 : 320;
    HnCodecAPISiren14EncoderState_t enc;
    (wide ? HnCodecAPISiren14EncoderInitialize : HnCodecAPISiren7EncoderInitialize)(&enc, 32000, 0.02f);
    const std::vector<int16_t> pcm = Voice(n, wide ? 32000 : 16000);
    uint8_t out[80];
    for (auto _ : state) {
        HnCodecAPISiren14Encode(&enc, pcm.data(), out, n);
        benchmark::DoNotOptimize(out);
    }
}

void SirenDecode(benchmark::State &state, bool wide) {
    const uint32_t n = wide ? 640 : 320;
    HnCodecAPISiren14EncoderState_t enc;
    HnCodecAPISiren14DecoderState_t dec;
    (wide ? HnCodecAPISiren14EncoderInitialize : HnCodecAPISiren7EncoderInitialize)(&enc, 32000, 0.02f);
    (wide ? HnCodecAPISiren14DecoderInitialize : HnCodecAPISiren7DecoderInitialize)(&dec, 32000, 0.02f);
    const std::vector<int16_t> pcm = Voice(n, wide ? 32000 : 16000);
    uint8_t bytes[80];
    HnCodecAPISiren14Encode(&enc, pcm.data(), bytes, n);
    HnCodecAPISiren14Encode(&enc, pcm.data(), bytes, n);
    std::vector<int16_t> out(n);
    for (auto _ : state) {
        HnCodecAPISiren14Decode(&dec, bytes, out.data(), n, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Siren14Encode(benchmark::State &s) { SirenEncode(s, true); }
void BM_Siren14Decode(benchmark::State &s) { SirenDecode(s, true); }
void BM_Siren7Encode(benchmark::State &s) { SirenEncode(s, false); }
void BM_Siren7Decode(benchmark::State &s) { SirenDecode(s, false); }

void BM_G711(benchmark::State &state) {
    const std::vector<int16_t> pcm = Voice(160, 8000);
    uint8_t coded[160];
    int16_t back[160];
    for (auto _ : state) {
        for (int i = 0; i < 160; ++i) coded[i] = Snack_Lin2Mulaw(pcm[i]);
        for (int i = 0; i < 160; ++i) back[i] = Snack_Mulaw2Lin(coded[i]);
        benchmark::DoNotOptimize(back);
    }
}

void BM_OpusEncode(benchmark::State &state) {
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(40000));
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(9));
    const std::vector<int16_t> pcm = Voice(960, 48000);
    uint8_t out[320];
    for (auto _ : state) benchmark::DoNotOptimize(opus_encode(enc, pcm.data(), 960, out, 100));
    opus_encoder_destroy(enc);
}

void BM_OpusDecode(benchmark::State &state) {
    const bool plc = state.range(0) != 0;
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(40000));
    OpusDecoder *dec = opus_decoder_create(48000, 1, &err);
    const std::vector<int16_t> pcm = Voice(960, 48000);
    uint8_t packet[320];
    const int n = opus_encode(enc, pcm.data(), 960, packet, 100);
    int16_t out[960];
    for (auto _ : state)
        benchmark::DoNotOptimize(plc ? opus_decode(dec, nullptr, 0, out, 960, 0)
                                     : opus_decode(dec, packet, n, out, 960, 0));
    opus_decoder_destroy(dec);
    opus_encoder_destroy(enc);
    state.SetLabel(plc ? "PLC" : "packet");
}

}  // namespace

BENCHMARK(BM_Siren14Encode);
BENCHMARK(BM_Siren14Decode);
BENCHMARK(BM_Siren7Encode);
BENCHMARK(BM_Siren7Decode);
BENCHMARK(BM_G711);
BENCHMARK(BM_OpusEncode);
BENCHMARK(BM_OpusDecode)->Arg(0)->Arg(1)->ArgName("PLC");
