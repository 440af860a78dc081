// MESSAGE round trips through the SIP user agent against a sipp UAS on
// loopback: build, send, 200 OK back as an EXOSIP_MESSAGE_ANSWERED event.
#include <benchmark/benchmark.h>

#include <string>

namespace {
std::string FixturesDir()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/fixtures";
}
} // namespace
#define HALYN_TEST_FIXTURES FixturesDir().c_str()
#include "zored/ua/ua_test_support.h"

using namespace UaTest;

namespace {

struct SippUas {
    SippUas()
    {
        port = FreePort();
        ok = sipp.Start({"sipp", "-sf", Fixture("message_uas.xml"), "-i", "127.0.0.1", "-p", std::to_string(port),
                         "-timeout", "600s", "-nostdin", "-t", "u1", "-nr"},
                        TempPath("bench_sipp.log")) &&
             WaitListening(port, false);
    }
    int port = 0;
    bool ok = false;
    Child sipp;
};

int SendOne(const std::string &to)
{
    eXosip_lock();
    osip_message_t *m = nullptr;
    int tid = -1;
    if (eXosip_message_build_request(&m, "MESSAGE", to.c_str(), "<sip:bench@halyn.test>", nullptr) == 0) {
        osip_message_set_body(m, "Hello", 5);
        osip_message_set_content_type(m, "text/plain");
        tid = eXosip_message_send_request(m);
    }
    eXosip_unlock();
    return tid;
}

void RoundTrips(benchmark::State &state)
{
    const int inFlight = static_cast<int>(state.range(0));
    SippUas uas;
    Agent agent(true, false);
    if (!uas.ok || !agent.Ok()) {
        state.SkipWithError("sipp or the agent did not start");
        return;
    }
    std::string to = "<sip:bench@127.0.0.1:" + std::to_string(uas.port) + ">";
    int64_t done = 0;
    for (auto _ : state) {
        for (int i = 0; i < inFlight; ++i) {
            if (SendOne(to) <= 0) {
                state.SkipWithError("send failed");
                return;
            }
        }
        for (int i = 0; i < inFlight; ++i) {
            eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE}, 5000);
            if (e == nullptr || e->type != EXOSIP_MESSAGE_ANSWERED) {
                eXosip_event_free(e);
                state.SkipWithError("no answer");
                return;
            }
            eXosip_event_free(e);
            ++done;
        }
    }
    state.SetItemsProcessed(done);
}

BENCHMARK(RoundTrips)->Arg(1)->Arg(16)->UseRealTime()->MinTime(2.0);

} // namespace
