// Shared by the user agent's benchmarks: the SIP fixtures, the run length,
// process CPU time, an agent on 127.0.0.1 and a sipp UAS beside it.
#pragma once

#include "support/Net.h"
#include "support/PeerProcess.h"
#include "zored.ua/eXosip.h"

#include <netinet/in.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

inline std::string SipFixture(const std::string &name)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/fixtures/sip/" + name;
}

// Seconds a rate benchmark runs: HALYN_UA_BENCH_SECONDS, else fallback.
inline int BenchSeconds(int fallback)
{
    const char *v = getenv("HALYN_UA_BENCH_SECONDS");
    int s = v != nullptr ? std::atoi(v) : 0;
    return s > 0 ? s : fallback;
}

inline double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The agent, listening on UDP on 127.0.0.1, for the scope's lifetime.
struct AgentScope {
    AgentScope()
    {
        ok = eXosip_init() == 0;
        eXosip_lock();
        ok = ok && eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0) == 0;
        eXosip_unlock();
    }
    ~AgentScope() { eXosip_quit(); }
    AgentScope(const AgentScope &) = delete;
    AgentScope &operator=(const AgentScope &) = delete;
    bool ok = false;
};

// sipp playing scenario on 127.0.0.1:port over UDP, listening once this
// returns true. sipp keeps ended calls 33 s by default and slows down with
// them; a second is plenty here.
inline bool StartSippUas(HalynTest::PeerProcess &sipp, const std::string &scenario, int port,
                         const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args = {"sipp", "-sf", SipFixture(scenario), "-i", "127.0.0.1", "-p",
                                     std::to_string(port), "-timeout", "600s", "-nostdin", "-t", "u1",
                                     "-deadcall_wait", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sipp.Start(args) && HalynTest::WaitListening(port, false);
}
