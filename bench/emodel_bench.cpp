// One E-model update per received packet, with a loss every 50 packets.
#include <benchmark/benchmark.h>

#include "zored.rtpext/rtpext.h"

namespace {

void BM_EModelUpdate(benchmark::State &state) {
    auto *session = reinterpret_cast<RtpSession *>(0x2000);
    emodel_init(session, 127);
    uint16_t seq = 0;
    for (auto _ : state) {
        emodel_recvd_packet(session, seq);
        seq = static_cast<uint16_t>(seq + ((seq % 50) == 49 ? 2 : 1));
    }
    uint32_t received = 0, lost = 0;
    emodel_get_counts(session, &received, &lost);
    benchmark::DoNotOptimize(received + lost);
    emodel_erase(session);
}

}  // namespace

BENCHMARK(BM_EModelUpdate);
