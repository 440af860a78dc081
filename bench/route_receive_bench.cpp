// The out-of-process route's receive: one large message arriving in socket
// reads of 16 KiB, framed by the three-newline delimiter. Bytes per second
// through the framing, for messages of 256 KiB to 3.5 MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "halyn.api/ProxyClient.h"
#include "halyn/halyn.h"

namespace {

void BM_RouteReceiveOneMessage(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0)) * 1024;
    const size_t chunk = 16 * 1024;
    // Not XML: the message is framed, found to be neither answer nor event,
    // and dropped, so the framing alone is measured.
    std::string wire(size, 'x');
    for (size_t i = 80; i < size; i += 81) wire[i] = '\n';
    wire += "\n\n\n";
    HalynApi::ResponseQueue queue;
    auto client = HalynApi::ProxyClient::Create(7, HalynSystem::TcpEndpoint("127.0.0.1", 1), &queue);
    for (auto _ : state) {
        for (size_t at = 0; at < wire.size(); at += chunk) {
            size_t n = std::min(chunk, wire.size() - at);
            client->HandleIncoming(HalynSystem::String(wire.data() + at, n));
        }
        if (client->GetBufferedBytes() != 0) state.SkipWithError("message not framed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_RouteReceiveOneMessage)->Arg(256)->Arg(1024)->Arg(3584)->Unit(benchmark::kMillisecond);

}  // namespace
