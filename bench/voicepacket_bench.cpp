// The voice payload on the 20 ms tick: writing the one block a client sends,
// and reading a server packet with several talkers and roster records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "HnMediaProc/VevavOzud.h"

namespace {

// Times the writing of one audio block and the reading of a larger packet built once before the
// loop. ServerPacket writes through a moving pointer into a 4096-byte buffer without checking the
// end, so the counts passed in must fit. Each audio block gets a subheader and header of its own,
// while all roster records share one pair. BM_PacketParse relies on this layout when it counts
// items.
std::vector<uint8_t> ServerPacket(int blocks, int records) {
    std::vector<uint8_t> p(4096);
    uint8_t *at = p.data();
    at += VevavOzudEncodeHeader(at, {3, 1});
    for (int i = 0; i < blocks; ++i) {
        at += VevavOzudEncodeSubHeader(at, {98, 1});
        HnMediaV2Header_t h = {uint32_t(i + 1), 7, uint32_t(i) << 24, 0x1};
        at += HnMediaEncodeV2Header(&h, at);
        std::memset(at, i, 80);
        at += 80;
    }
    at += VevavOzudEncodeSubHeader(at, {18, 1});
    HnMediaV2Header_t roster = {0, 0, 0, 0x40};
    at += HnMediaEncodeV2Header(&roster, at);
    static const char uri[] = "sip:participant@voice.example.org";
    for (int i = 0; i < records; ++i) {
        // The head holds the length of the body, which is known only once the body is written. So
        // 16 bytes are skipped here and filled in last.
        uint8_t *head = at;
        at += 16;
        std::memcpy(at, uri, sizeof uri);
        at += sizeof uri;
        at += HnMediaEncodeUint32(3, at);
        // This encoder returns the new write position; the others return a byte count to add.
        at = HnMediaEncodeSString("Display Name", 12, at);
        at += HnMediaEncodeUint32(0x17, at);
        HnMediaV2RosterUpdateHeader_t h = {uint32_t(at - head - 16), 0x1 | 0x10000 | 0x20000 | 0x2000000, 7,
                                           uint32_t(100 + i)};
        HnMediaEncodeV2RosterUpdateHeader(&h, head);
    }
    // Cuts the buffer to the bytes written, so the walker does not run on into the unused zeros.
    p.resize(size_t(at - p.data()));
    return p;
}

}  // namespace

static void BM_PacketWrite(benchmark::State &state) {
    uint8_t codec[80];
    std::memset(codec, 0x5A, sizeof codec);
    VevavOzudBlock block = {1, {0x1234, 0x5678, 1u << 29, 0x2}, true, {8, -20, 0}, codec, sizeof codec};
    uint8_t out[kVevavOzudMaxPacket];
    for (auto _ : state) {
        float position[3] = {1.0f, -2.5f, 0.124f};
        // Overwrites the position given above, so the conversion is part of the measured cost.
        HnMediaPositionConvertToWire(position, block.position);
        benchmark::DoNotOptimize(VevavOzudWritePacket(block, out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PacketWrite);

// 5 audio blocks and 10 roster records.
static void BM_PacketParse(benchmark::State &state) {
    std::vector<uint8_t> packet = ServerPacket(5, 10);
    VevavOzudBlock block;
    VevavOzudRosterRecord record;
    for (auto _ : state) {
        // A walker goes through the packet once, so each iteration needs a new one.
        VevavOzudPayloadWalker walker(packet.data(), uint32_t(packet.size()));
        int items = 0;
        while (walker.Next(&block, &record) != VevavOzudItemEnd) ++items;
        // 5 audio blocks and 10 roster records make 15 items. The status is checked as well, since
        // the loop above sees nothing but the end mark.
        if (items != 15 || walker.GetStatus() != VevavOzudReadOk) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}
BENCHMARK(BM_PacketParse);
