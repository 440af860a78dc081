// Subscriptions set up per second through the SIP user agent against a
// sipp notifier on loopback: each one is our SUBSCRIBE, its 200, the
// notifier's NOTIFY and our 200 to it (the events 38 and 43), after which
// the subscription is forgotten; 1 and 16 kept in flight. A run is 4000
// subscriptions: the agent keeps each answered NOTIFY 32 s for its
// retransmissions and takes at most 8192 such at once, so a longer run at
// these rates would measure its 503s.
#include <benchmark/benchmark.h>

#include "ua_bench_support.h"

#include <map>
#include <string>

namespace {

int StartSubscription(const std::string &to)
{
    eXosip_lock();
    osip_message_t *s = nullptr;
    int sid = -1;
    if (eXosip_subscribe_build_initial_request(&s, to.c_str(), "<sip:bench@halyn.test>", "", "presence", 600) == 0) {
        osip_message_set_accept(s, "application/xpidf+xml");
        sid = eXosip_subscribe_send_initial_request(s);
    }
    eXosip_unlock();
    return sid;
}

void BM_SubscriptionsSetUpAgainstSipp(benchmark::State &state)
{
    const int inFlight = static_cast<int>(state.range(0));
    HalynTest::PeerProcess sipp;
    int port = HalynTest::FreePort();
    bool ok = StartSippUas(sipp, "subscribe_uas.xml", port);
    AgentScope agent;
    if (!ok || !agent.ok) {
        state.SkipWithError("sipp or the agent did not start");
        return;
    }
    std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
    std::map<int, int> seen; // sid -> events of 38 and 43 seen (bits)
    bool failed = false;
    for (int i = 0; i < inFlight - 1 && !failed; ++i) {
        int sid = StartSubscription(to);
        failed = sid <= 0;
        seen[sid] = 0;
    }
    for (auto _ : state) {
        int sid = StartSubscription(to);
        if (failed || sid <= 0) {
            failed = true;
            break;
        }
        seen[sid] = 0;
        // One subscription completes per iteration.
        bool done = false;
        while (!done && !failed) {
            eXosip_event_t *e = eXosip_event_wait(5, 0);
            if (e == nullptr) {
                failed = true;
                break;
            }
            auto it = seen.find(e->sid);
            if (it == seen.end()) {
                failed = true;
            } else if (e->type == EXOSIP_SUBSCRIPTION_ANSWERED || e->type == EXOSIP_SUBSCRIPTION_NOTIFY) {
                it->second |= e->type == EXOSIP_SUBSCRIPTION_ANSWERED ? 1 : 2;
                if (it->second == 3) {
                    eXosip_lock();
                    eXosip_subscribe_remove(it->first);
                    eXosip_unlock();
                    seen.erase(it);
                    done = true;
                }
            } else {
                failed = true;
            }
            eXosip_event_free(e);
        }
    }
    sipp.Stop();
    if (failed) {
        state.SkipWithError("a subscription failed");
        return;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubscriptionsSetUpAgainstSipp)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(4000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
