// Checking one echo report as the diagnostic does (head, count, body) on a
// 4096-byte report whose "Content-Length: " comes last, beside a plain
// memmem over the same bytes in the same run. Goal: the check costs at most
// twice the memmem.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "halyn.client/EchoProtocol.h"

namespace {

const size_t kBody = 200;

std::string Report() {
    const std::string tail = "Content-Length: " + std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, 'b');
    // Header lines first, the last one stretched so the report fills the buffer.
    std::string pad;
    while (pad.size() + 64 + tail.size() < HalynClient::kEchoBufferSize) pad += "X-Pad: abcdefghijklmnopqrstuvwxyz\r\n";
    pad += "X-Pad: " + std::string(HalynClient::kEchoBufferSize - tail.size() - pad.size() - 9, 'p') + "\r\n";
    return pad + tail;
}

void BM_EchoReportParse(benchmark::State &state) {
    const std::string report = Report();
    const std::string body(kBody, 'b');
    if (report.size() != HalynClient::kEchoBufferSize) state.SkipWithError("the report is not 4096 bytes");
    for (auto _ : state) {
        long count = 0;
        size_t offset = 0;
        bool ok = HalynClient::ParseEchoReportHead(report.data(), report.size(), count, offset) &&
                  static_cast<size_t>(count) == kBody && report.size() - offset == kBody &&
                  std::memcmp(report.data() + offset, body.data(), kBody) == 0;
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report.size()));
}
BENCHMARK(BM_EchoReportParse);

// The reference: one search that scans the whole report.
void BM_EchoReportMemmemBaseline(benchmark::State &state) {
    const std::string report = Report();
    static const char kAbsent[] = "Content-Length: 9";
    for (auto _ : state) benchmark::DoNotOptimize(memmem(report.data(), report.size(), kAbsent, sizeof kAbsent - 1));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report.size()));
}
BENCHMARK(BM_EchoReportMemmemBaseline);

}  // namespace
