// Requests through the out-of-process route to the stand-in voice service on
// loopback: requests per second and the round trip at 1 and 8 in flight, and
// the time until a reply of about 3 MiB has been read, framed and queued.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_percentile.h"
#include "halyn/halyn.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

namespace {

const char kReply[] =
    "<Response requestId=\"{ID}\" action=\"Connector.Create.1\"><ReturnCode>0</ReturnCode><Results>"
    "<StatusCode>0</StatusCode><StatusString /><VersionID>9.9</VersionID><ConnectorHandle>c1</ConnectorHandle>"
    "</Results><InputXml>{REQUEST}</InputXml></Response>\n\n\n";

hn_req_base *Request(unsigned int handle, int i) {
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    r->base.message.sdk_handle = handle;
    hn_free(r->base.cookie);
    r->base.cookie = hn_strdup(std::to_string(i).c_str());
    r->client_name = hn_strdup("bench");
    return &r->base;
}

bool TakeResponse() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        hn_message_base *m = nullptr;
        if (hn_get_message(&m) == 0) {
            bool response = m && m->type == msg_response;
            hn_destroy_message(m);
            if (response) return true;
        } else {
            std::this_thread::yield();
        }
    }
    return false;
}

// Starts the stand-in service answering with the reply file, initialises
// the library and names the service; the handle, 0 when it did not start.
unsigned int StartRoute(HalynTest::PeerProcess &service, const std::string &reply) {
    int port = HalynTest::FreePort();
    if (!service.Start({"python3", HALYN_SOURCE_DIR "/tests/fixtures/voice_service/voice_service.py", "--port",
                        std::to_string(port), "--reply", reply}) ||
        !HalynTest::WaitListening(port, true)) {
        return 0;
    }
    hn_initialize();
    unsigned int handle = 0;
    hn_alloc_sdk_handle("127.0.0.1", static_cast<unsigned short>(port), &handle);
    return handle;
}

void BM_OutOfProcessRoundTrip(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    std::string reply = HalynTest::TempPath("bench_reply");
    std::ofstream(reply, std::ios::binary) << kReply;
    HalynTest::PeerProcess service;
    unsigned int handle = StartRoute(service, reply);
    if (handle == 0) {
        state.SkipWithError("no voice service");
        return;
    }
    hn_issue_request(Request(handle, 0));  // creates the handler and connects
    TakeResponse();
    hn_set_message_rate_params(100000, 1e6f, 1);  // measure the route, not the shaper
    std::vector<double> roundTrips;
    int n = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < inFlight; ++i) hn_issue_request(Request(handle, n++));
        for (int i = 0; i < inFlight; ++i) {
            if (!TakeResponse()) {
                state.SkipWithError("no response");
                break;
            }
        }
        roundTrips.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * inFlight);
    state.counters["p50_us"] = Percentile(roundTrips, 0.50);
    state.counters["p99_us"] = Percentile(roundTrips, 0.99);
    hn_uninitialize();
    service.Stop();
    std::remove(reply.c_str());
}
BENCHMARK(BM_OutOfProcessRoundTrip)->Arg(1)->Arg(8)->UseRealTime()->MinTime(2.0);

// One request answered by its response and then an event carrying about
// 3 MiB of text: the route's reads and framing dominate.
void BM_OutOfProcessLargeReply(benchmark::State &state) {
    std::string reply = HalynTest::TempPath("bench_large_reply");
    std::ofstream(reply, std::ios::binary)
        << kReply << "<Event type=\"VoiceServiceConnectionStateChangedEvent\"><Connected>1</Connected><Platform>"
        << std::string(3u << 20, 'p')
        << "</Platform><Version /><DataDirectory /><NetworkTestRun>false</NetworkTestRun>"
           "<NetworkTestCompleted>false</NetworkTestCompleted><NetworkTestState>false</NetworkTestState>"
           "<NetworkIsDown>false</NetworkIsDown></Event>\n\n\n";
    HalynTest::PeerProcess service;
    unsigned int handle = StartRoute(service, reply);
    if (handle == 0) {
        state.SkipWithError("no voice service");
        return;
    }
    int n = 1;
    for (auto _ : state) {
        hn_issue_request(Request(handle, n++));
        bool gotEvent = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!gotEvent && std::chrono::steady_clock::now() < until) {
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0 && m) {
                gotEvent = m->type == msg_event;
                hn_destroy_message(m);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (!gotEvent) {
            state.SkipWithError("no event");
            break;
        }
    }
    hn_uninitialize();
    service.Stop();
    std::remove(reply.c_str());
}
BENCHMARK(BM_OutOfProcessLargeReply)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
