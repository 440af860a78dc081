// The packet decoder's tick: a packet of three Siren14 talkers, a tick of
// concealment without a packet, and a hostile 64 KiB payload of distinct
// talkers, whose cost the per-packet bounds hold near a full packet's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/VevavOzud.h"
#include "HnMediaProc/VevavOzudCodec.h"

namespace {

// Builds payloads in advance and pushes them through one decoder filter, one Tick per decoding
// step. Packet and ManyTalkers join single-block packets into one payload: the first keeps its two
// leading bytes, the others drop theirs. Fixture holds the filter and both queues for a whole run,
// so what the decoder keeps from one tick is there in the next.
std::vector<uint8_t> Packet(int talkers) {
    HnCodecAPISiren14EncoderState_t enc;
    HnCodecAPISiren14EncoderInitialize(&enc, 32000, 0.02f);
    int16_t pcm[640];
    for (int i = 0; i < 640; ++i) pcm[i] = static_cast<int16_t>(6000 * std::sin(i * 0.1));
    uint8_t codec[80];
    HnCodecAPISiren14Encode(&enc, pcm, codec, 640);
    // Codes the same samples again over the first result, so the packet carries a frame from an
    // encoder that already has a past.
    HnCodecAPISiren14Encode(&enc, pcm, codec, 640);
    std::vector<uint8_t> bytes;
    for (int t = 0; t < talkers; ++t) {
        VevavOzudBlock b{};
        b.subType = VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000;
        b.header = {0x100u + t, 0x2222, 1000u * (t + 1), VEVAVOZUD_FLAG_SPEECH};
        b.codec = codec;
        b.codecSize = 80;
        uint8_t one[400];
        const uint32_t n = VevavOzudWritePacket(b, one, sizeof one);
        bytes.insert(bytes.end(), one + (bytes.empty() ? 0 : 2), one + n);
    }
    return bytes;
}

// Blocks of distinct talkers without codec bytes, filling about `bytes`.
std::vector<uint8_t> ManyTalkers(size_t bytes) {
    std::vector<uint8_t> out;
    // The size is tested before a block is added, so the payload may pass `bytes`, by less than
    // one block.
    for (uint32_t t = 0; out.size() < bytes; ++t) {
        VevavOzudBlock b{};
        b.subType = VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000;
        b.header = {0x10000u + t, 0x2222, 1000u + t, VEVAVOZUD_FLAG_SPEECH};
        uint8_t one[64];
        const uint32_t n = VevavOzudWritePacket(b, one, sizeof one);
        out.insert(out.end(), one + (out.empty() ? 0 : 2), one + n);
    }
    return out;
}

struct Fixture {
    queue_t in, out;
    HnMsFilter f{};
    Fixture() {
        qinit(&in);
        qinit(&out);
        // The filter points into this object, so a Fixture must stay where it was built; the
        // queues are ready and linked before the decoder's init runs.
        f.input = &in;
        f.output = &out;
        vevavozud_dec_init(&f);
    }
    ~Fixture() {
        vevavozud_dec_uninit(&f);
        flushq(&in, 0);
        flushq(&out, 0);
    }
    void Tick(const std::vector<uint8_t> *packet) {
        if (packet) {
            mblk_t *m = allocb(packet->size(), 0);
            std::memcpy(m->b_wptr, packet->data(), packet->size());
            // A message's length is the span up to its write pointer, so without this step the
            // decoder would see an empty one.
            m->b_wptr += packet->size();
            // The queue takes the message over, hence a new one per tick.
            putq(&in, m);
        }
        f.ticks++;
        vevavozud_dec_process(&f);
        // Drops the decoded audio so that it does not pile up over the run.
        flushq(&out, 0);
    }
};

void BM_DecoderTick(benchmark::State &state) {
    const std::vector<uint8_t> packet = Packet(static_cast<int>(state.range(0)));
    Fixture fx;
    for (auto _ : state) fx.Tick(&packet);
}

void BM_DecoderConceal(benchmark::State &state) {
    const std::vector<uint8_t> packet = Packet(3);
    Fixture fx;
    for (auto _ : state) {
        // The tick that brings a packet is left out of the timing. Each timed tick is therefore
        // the first one without a packet, not a late one in a long gap.
        state.PauseTiming();
        fx.Tick(&packet);
        state.ResumeTiming();
        fx.Tick(nullptr);
    }
}

}  // namespace

void BM_DecoderManyTalkers(benchmark::State &state) {
    const std::vector<uint8_t> packet = ManyTalkers(static_cast<size_t>(state.range(0)));
    Fixture fx;
    for (auto _ : state) fx.Tick(&packet);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
}

BENCHMARK(BM_DecoderTick)->Arg(3)->Arg(16);
BENCHMARK(BM_DecoderManyTalkers)->Arg(1400)->Arg(8000)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecoderConceal);
