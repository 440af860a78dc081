// The voice processor's per-tick reading of the decoder's frames: three
// talkers' 20 ms frames and one roster frame into payload items.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/SessionHashResolver.h"
#include "halyn.media/MtiInboundPayload.h"

using namespace HalynCore;

static void BM_InboundPayload(benchmark::State &state) {
    std::vector<uint8_t> frames;
    auto append = [&frames](const HnMsOpenalHeader_t &h) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&h);
        frames.insert(frames.end(), p, p + sizeof h);
        frames.resize(frames.size() + h.decoded_data_size_bytes, 0x11);
    };
    for (uint32_t talker = 1; talker <= 3; ++talker) {
        HnMsOpenalHeader_t h;
        std::memset(&h, 0, sizeof h);
        h.user_hash = talker;
        h.session_hash = 7;
        h.smoothed_energy = 1u << 28;
        h.encoding_type = 9;
        h.encoded_data_size_bytes = 120;
        h.decoded_data_size_bytes = 1920;
        h.bytes_including_header = sizeof h + 1920;
        append(h);
    }
    HnMsOpenalHeader_t roster;
    std::memset(&roster, 0, sizeof roster);
    roster.bytes_including_header = sizeof roster;
    roster.session_hash = 7;
    roster.roster_update = 1;
    roster.roster_flags = 0x1 | 0x20000 | 0x2000000 | 0x400000;
    roster.roster_user_hash = 4;
    std::strcpy(roster.roster_uri, "sip:dave@voice.example.org");
    std::strcpy(roster.display_name, "Dave");
    append(roster);

    SessionHashResolver resolver;
    const MediaFormat format(CodecTypeNone, 48000, 16, 1);
    for (auto _ : state) {
        MediaPayloadPtr payload(new MediaPayload(format, uint32_t(frames.size())));
        std::memcpy(payload->GetPayloadData(), frames.data(), frames.size());
        HalynMedia::MtiInboundPayloadPtr items = HalynMedia::MtiInboundPayload::Create(resolver, payload);
        if (items->GetItems().size() != 4) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(items.Get());
    }
}
BENCHMARK(BM_InboundPayload);
