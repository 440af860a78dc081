// HTTP round trips against the loopback server (HTTP/1.1, keep-alive on its
// side). Each transfer has a libcurl handle of its own, but the handles share
// one connection cache, so consecutive requests reuse a connection, which
// tcp_connections shows (at most one per pooled connection):
// requests per second and per-request latency (p50, p99) through the default
// pool with 1, 4 and 16 callers keeping a request in flight each; for
// comparison a direct connection per calling thread, and libcurl's own multi
// interface with keep-alive and as many transfers in flight. Also the percent
// encoder on 1 KiB.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "halyn.system/Box.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"
#include "fixtures/http/LoopbackHttpServer.h"
#include "support/Delegates.h"

using namespace HalynSystem;

namespace {

const int kBatch = 64;  // requests per benchmark iteration of the pool runs

struct Setup {
    HalynTest::LoopbackHttpServer server{3600};
    ApartmentId caller;
    HttpUrl url;
    Setup() {
        setenv("no_proxy", "*", 1);
        HttpConnection::Initialize();
        // Room for sixteen callers in the default pool.
        g_hn_sdk_config.processing_mode = 16;
        server.On("/ping", HalynTest::HttpTestReply::Ok(std::string(512, 'p'), "text/xml"));
        caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("http bench caller", false, 0, -1);
        url = HttpUrl::Parse(String(server.Url("/ping").c_str())).GetValue();
        url.SetParameterValue("b", "2");
        url.SetParameterValue("a", "x y");
    }
};

Setup &Shared() {
    static Setup *setup = new Setup();
    return *setup;
}

// Keeps `callers` requests in flight on the default pool until `total` are
// done; lives on the caller apartment.
class Driver : public SharedStaObject {
public:
    Driver(int callers, int total, std::vector<double> *latencies, std::promise<bool> *done)
        : m_callers(callers), m_left(total), m_latencies(latencies), m_done(done) {}

    void Start() {
        m_pool = HttpConnectionPool::GetDefaultInstance();
        for (int i = 0; i < m_callers; ++i) BeginOne();
    }

    void OnCompleted(const AsyncResultPtr &result) {
        SmartPtr<SharedBox<int64_t>> started(result->GetState());
        if (started) m_latencies->push_back(double(NowNs() - started->GetValue()) / 1000.0);
        if (m_pool->EndDownload(result).Failed()) m_failed = true;
        if (--m_inFlight == 0 && m_left == 0) {
            m_done->set_value(!m_failed);
            m_pool = nullptr;
            return;
        }
        if (m_left > 0) BeginOne();
    }

private:
    void BeginOne() {
        --m_left;
        ++m_inFlight;
        HttpRequest request(HttpRequestTypeGet, Shared().url);
        m_pool->BeginDownload(request, HttpCookieManager::Create(),
                              AsyncCallbackAdapter<Driver>::Create(this, &Driver::OnCompleted),
                              SharedStaObjectPtr(SharedBox<int64_t>::Create(NowNs())));
    }

    static int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    int m_callers;
    int m_left;
    int m_inFlight = 0;
    bool m_failed = false;
    std::vector<double> *m_latencies;
    std::promise<bool> *m_done;
    HttpConnectionPoolPtr m_pool;
};

void Percentiles(benchmark::State &state, std::vector<double> &latencies) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}

void BM_HttpPoolRoundTrip(benchmark::State &state) {
    Setup &setup = Shared();
    int callers = int(state.range(0));
    std::vector<double> latencies;
    int connectionsBefore = setup.server.ConnectionCount();
    for (auto _ : state) {
        std::promise<bool> done;
        std::future<bool> finished = done.get_future();
        MessageRouter::Get()
            ->GetApartment(setup.caller)
            ->InvokeLater(HalynTest::FunctionDelegate([&] {
                              SmartPtr<Driver> driver =
                                  SmartPtr<Driver>::FromNew(new Driver(callers, kBatch, &latencies, &done));
                              driver->Start();
                          }),
                          TimeSpan());
        if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready || !finished.get()) {
            state.SkipWithError("transfers failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    Percentiles(state, latencies);
    // Keep-alive: new TCP connections the run needed (at most one per
    // pooled connection when it works).
    state.counters["tcp_connections"] = setup.server.ConnectionCount() - connectionsBefore;
}
BENCHMARK(BM_HttpPoolRoundTrip)->ArgName("callers")->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

// libcurl multi with keep-alive, `callers` transfers in flight: the
// reference the pool is measured against, in the same run.
void BM_CurlMultiKeepAlive(benchmark::State &state) {
    Setup &setup = Shared();
    const int callers = int(state.range(0));
    const std::string url = setup.url.ToString().c_str();
    CURLM *multi = curl_multi_init();
    // Handles leave the multi between transfers, which would shrink its
    // default cache (four per added handle).
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(callers));
    std::vector<CURL *> easy(size_t(callers), nullptr);
    auto discard = [](char *, size_t size, size_t count, void *) -> size_t { return size * count; };
    auto start = [&](size_t i) {
        if (!easy[i]) easy[i] = curl_easy_init();
        curl_easy_setopt(easy[i], CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy[i], CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy[i], CURLOPT_WRITEFUNCTION, +discard);
        curl_multi_add_handle(multi, easy[i]);
    };
    int connectionsBefore = setup.server.ConnectionCount();
    for (auto _ : state) {
        int left = kBatch, running = 0;
        for (int i = 0; i < callers && left > 0; ++i, --left) start(size_t(i));
        do {
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg *m = curl_multi_info_read(multi, &queued)) {
                if (m->msg != CURLMSG_DONE) continue;
                CURL *done = m->easy_handle;
                curl_multi_remove_handle(multi, done);
                if (left > 0) {
                    for (size_t i = 0; i < easy.size(); ++i)
                        if (easy[i] == done) start(i);
                    --left;
                    ++running;
                }
            }
            if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        } while (running > 0 || left > 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["tcp_connections"] = setup.server.ConnectionCount() - connectionsBefore;
    for (CURL *e : easy)
        if (e) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_CurlMultiKeepAlive)->ArgName("callers")->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

void BM_HttpDirectRoundTrip(benchmark::State &state) {
    HttpRequest request(HttpRequestTypeGet, Shared().url);
    HttpConnectionPtr connection = HttpConnection::Create(MessageHandlerId::GetNextId());
    HttpCookieManagerPtr cookies = HttpCookieManager::Create();
    std::vector<double> latencies;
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
        // Each calling thread's percentiles, averaged over the threads.
        state.counters["p50_us"] = benchmark::Counter(latencies[latencies.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] =
            benchmark::Counter(latencies[latencies.size() * 99 / 100], benchmark::Counter::kAvgThreads);
    }
    connection = nullptr;
    MessageRouter::Get()->DeleteStaApartment();  // registering made this thread an apartment
}
BENCHMARK(BM_HttpDirectRoundTrip)->Threads(1)->Threads(4)->UseRealTime();

void BM_UrlEncode1K(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < 1024; ++i) text.push_back(char(i * 7 + 3));
    String input(text.data(), text.size());
    for (auto _ : state) benchmark::DoNotOptimize(HttpUrl::UrlEncode(input));
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_UrlEncode1K);

}  // namespace
