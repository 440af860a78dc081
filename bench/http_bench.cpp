// HTTP round trips against the loopback server (HTTP/1.1, keep-alive on) with
// one and four concurrent callers: requests per second and per-request
// latency (p50, p99). Each caller runs its own connection, as each pooled
// connection does on its apartment thread. Also the percent encoder on 1 KiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpUrl.h"
#include "tests/fixtures/http/LoopbackHttpServer.h"

using namespace HalynSystem;

namespace {

HalynTest::LoopbackHttpServer &Server() {
    static HalynTest::LoopbackHttpServer *server = [] {
        setenv("no_proxy", "*", 1);
        HttpConnection::Initialize();
        auto *s = new HalynTest::LoopbackHttpServer(3600);
        s->On("/ping", HalynTest::HttpTestReply::Ok(std::string(512, 'p'), "text/xml"));
        return s;
    }();
    return *server;
}

void BM_HttpGetRoundTrip(benchmark::State &state) {
    HalynTest::LoopbackHttpServer &server = Server();
    HttpUrl url = HttpUrl::Parse(String(server.Url("/ping").c_str())).GetValue();
    url.SetParameterValue("b", "2");
    url.SetParameterValue("a", "x y");
    HttpRequest request(HttpRequestTypeGet, url);
    HttpConnectionPtr connection = HttpConnection::Create();
    HttpCookieManagerPtr cookies = HttpCookieManager::Create();
    std::vector<double> latencies;
    latencies.reserve(100000);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MethodResult<HttpResponsePtr> result = connection->DownloadData(request, cookies);
        auto took = std::chrono::steady_clock::now() - start;
        if (result.Failed()) {
            state.SkipWithError("transfer failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // Each caller's percentiles, averaged over the callers.
        state.counters["p50_us"] = benchmark::Counter(latencies[latencies.size() / 2],
                                                      benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(latencies[latencies.size() * 99 / 100],
                                                      benchmark::Counter::kAvgThreads);
    }
}
BENCHMARK(BM_HttpGetRoundTrip)->Threads(1)->Threads(4)->UseRealTime();

void BM_UrlEncode1K(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < 1024; ++i) text.push_back(char(i * 7 + 3));
    String input(text.data(), text.size());
    for (auto _ : state) benchmark::DoNotOptimize(HttpUrl::UrlEncode(input));
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_UrlEncode1K);

}  // namespace
