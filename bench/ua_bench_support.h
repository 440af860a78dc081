// Shared by the user agent's benchmarks: the SIP fixtures, the run length,
// process CPU time, an agent on 127.0.0.1 and a sipp UAS beside it.
#pragma once

#include <benchmark/benchmark.h>

#include "support/Net.h"
#include "support/PeerProcess.h"
#include "zored.ua/eXosip.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// By the source tree's path: __FILE__ may be relative to the build folder
// (ccache's base_dir), which found nothing when run from anywhere else.
inline std::string SipFixture(const std::string &name) {
    return std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/sip/" + name;
}

// Seconds a rate benchmark runs: HALYN_UA_BENCH_SECONDS, else fallback.
inline int BenchSeconds(int fallback) {
    const char *v = getenv("HALYN_UA_BENCH_SECONDS");
    int s = v != nullptr ? std::atoi(v) : 0;
    return s > 0 ? s : fallback;
}

inline double TimevalSeconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The kernel's share of this process's CPU so far (system time).
inline double SystemSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return TimevalSeconds(ru.ru_stime);
}

inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads named name (from schedstat, in
// ns): which side of the agent a rate is bound by.
inline double ThreadCpuSeconds(const char *name) {
    double total = 0;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return 0;
    }
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name) {
            continue;
        }
        unsigned long long ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        total += static_cast<double>(ns) / 1e9;
    }
    closedir(dir);
    return total;
}

// The agent, listening on UDP on 127.0.0.1, for the scope's lifetime.
struct AgentScope {
    AgentScope() {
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
                         const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"sipp",
                                     "-sf",
                                     SipFixture(scenario),
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-timeout",
                                     "600s",
                                     "-nostdin",
                                     "-t",
                                     "u1",
                                     "-deadcall_wait",
                                     "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sipp.Start(args) && HalynTest::WaitListening(port, false);
}

// A peer program run to its end: its wall time and the CPU (user + system)
// it used, read from wait4. ok is false when it did not start, ran past
// timeoutS (it is then killed) or failed.
struct PeerRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double sysSeconds = 0;  // the kernel's part of cpuSeconds
};

inline PeerRun RunPeerTimed(const std::vector<std::string> &args, int timeoutS) {
    PeerRun run;
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        return run;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    for (;;) {
        pid_t r = wait4(pid, &status, WNOHANG, &ru);
        if (r == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutS)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.sysSeconds = TimevalSeconds(ru.ru_stime);
    run.cpuSeconds = TimevalSeconds(ru.ru_utime) + run.sysSeconds;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// sipp's own UAC playing scenario against a sipp UAS at uasPort for
// seconds, inFlight at a time: its CPU, and in done the units it completed
// (read from its statistics file; a call lost on a loaded loopback fails
// after 5 s and counts for nothing).
inline PeerRun RunSippUac(const std::string &scenario, int uasPort, int inFlight, int seconds, int64_t &done) {
    int port = HalynTest::FreePort();
    std::string stats = HalynTest::TempPath("sipp-uac-stats.csv");
    PeerRun run = RunPeerTimed({"sipp",
                                "-sf",
                                SipFixture(scenario),
                                "-i",
                                "127.0.0.1",
                                "-p",
                                std::to_string(port),
                                "127.0.0.1:" + std::to_string(uasPort),
                                "-l",
                                std::to_string(inFlight),
                                "-r",
                                "1000000",
                                "-rp",
                                "1000",
                                "-nostdin",
                                "-t",
                                "u1",
                                "-timeout",
                                std::to_string(seconds) + "s",
                                "-recv_timeout",
                                "5000",
                                "-deadcall_wait",
                                "1000",
                                "-trace_stat",
                                "-stf",
                                stats,
                                "-fd",
                                "1"},
                               seconds + 30);
    done = -1;
    std::ifstream f(stats);
    std::string header, line, last;
    std::getline(f, header);
    while (std::getline(f, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    std::remove(stats.c_str());
    // Columns are ';'-separated; SuccessfulCall(C) is the running count.
    auto split = [](const std::string &text) {
        std::vector<std::string> out;
        size_t pos = 0;
        for (size_t semi; (semi = text.find(';', pos)) != std::string::npos; pos = semi + 1) {
            out.push_back(text.substr(pos, semi - pos));
        }
        out.push_back(text.substr(pos));
        return out;
    };
    std::vector<std::string> names = split(header), values = split(last);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i] == "SuccessfulCall(C)") {
            done = std::atoll(values[i].c_str());
        } else if (names[i] == "ElapsedTime(C)") {
            // hh:mm:ss:microseconds, the time those calls took
            int h = 0, m = 0, sec = 0;
            long us = 0;
            if (std::sscanf(values[i].c_str(), "%d:%d:%d:%ld", &h, &m, &sec, &us) == 4) {
                run.seconds = h * 3600.0 + m * 60.0 + sec + us / 1e6;
            }
        }
    }
    return run;
}

// One benchmark transaction, call or subscription of the agent: started by
// Start, its events fed to OnEvent until that says it is over.
enum class Step { Going, Done, Failed };

// Keeps inFlight units going through the agent until more() (asked after
// each completion) says no: the number completed, or -1 when one failed.
inline int64_t DriveUnits(int inFlight, const std::function<bool()> &start,
                          const std::function<Step(const eXosip_event_t &)> &onEvent,
                          const std::function<bool(int64_t)> &more) {
    int64_t done = 0;
    for (int i = 0; i < inFlight; ++i) {
        if (!start()) {
            return -1;
        }
    }
    int idle = 0;
    while (more(done)) {
        eXosip_event_t *e = eXosip_event_wait(0, 200);
        if (e == nullptr) {
            if (++idle > 25) {
                return -1;  // 5 s without an event: something is stuck
            }
            continue;
        }
        idle = 0;
        Step step = onEvent(*e);
        eXosip_event_free(e);
        if (step == Step::Failed) {
            return -1;
        }
        if (step == Step::Done) {
            ++done;
            if (more(done) && !start()) {
                return -1;
            }
        }
    }
    return done;
}

inline int StartBenchMessage(const std::string &to) {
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

// MESSAGE transactions against sipp's message_uas.xml.
inline int64_t DriveMessages(const std::string &to, int inFlight, const std::function<bool(int64_t)> &more) {
    return DriveUnits(
        inFlight, [&] { return StartBenchMessage(to) > 0; },
        [](const eXosip_event_t &e) { return e.type == EXOSIP_MESSAGE_ANSWERED ? Step::Done : Step::Failed; }, more);
}

inline const char *BenchOffer() {
    return "v=0\r\n"
           "o=zored 1 1 IN IP4 127.0.0.1\r\n"
           "s=-\r\n"
           "c=IN IP4 127.0.0.1\r\n"
           "t=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 8 101\r\n"
           "a=rtpmap:0 PCMU/8000\r\n"
           "a=rtpmap:8 PCMA/8000\r\n"
           "a=ptime:20\r\n"
           "a=sendrecv\r\n";
}

inline osip_message_t *BenchInvite(const std::string &to) {
    osip_message_t *inv = nullptr;
    if (eXosip_call_build_initial_invite(&inv, to.c_str(), "\"Alice\" <sip:alice@halyn.test>", nullptr, nullptr) != 0) {
        return nullptr;
    }
    osip_message_set_header(inv, "Supported", "path, 100rel");
    osip_message_set_body(inv, BenchOffer(), std::strlen(BenchOffer()));
    osip_message_set_content_type(inv, "application/sdp");
    return inv;
}

// Whole calls against sipp's call_uas_answer.xml: each answer acknowledged
// and the call ended at once; its release completes it.
inline int64_t DriveCalls(const std::string &to, int inFlight, const std::function<bool(int64_t)> &more) {
    auto start = [&] {
        eXosip_lock();
        osip_message_t *inv = BenchInvite(to);
        int cid = inv != nullptr ? eXosip_call_send_initial_invite(inv) : -1;
        eXosip_unlock();
        return cid > 0;
    };
    auto onEvent = [](const eXosip_event_t &e) {
        switch (e.type) {
        case EXOSIP_CALL_ANSWERED: {
            eXosip_lock();
            osip_message_t *ack = nullptr;
            bool failed = eXosip_call_build_ack(e.did, &ack) != 0 || eXosip_call_send_ack(e.did, ack) != 0 ||
                          eXosip_call_terminate(e.cid, e.did) != 0;
            eXosip_unlock();
            return failed ? Step::Failed : Step::Going;
        }
        case EXOSIP_CALL_RELEASED:
            return Step::Done;
        case EXOSIP_CALL_PROCEEDING:
        case EXOSIP_CALL_RINGING:
        case EXOSIP_CALL_MESSAGE_ANSWERED:
        case EXOSIP_CALL_CLOSED:
            return Step::Going;
        default:
            return Step::Failed;
        }
    };
    return DriveUnits(inFlight, start, onEvent, more);
}

// Subscriptions against sipp's subscribe_uas.xml: our SUBSCRIBE, its 200,
// the NOTIFY and our 200 (events 38 and 43); then it is forgotten.
inline int64_t DriveSubscriptions(const std::string &to, int inFlight, const std::function<bool(int64_t)> &more) {
    std::map<int, int> seen;  // sid -> events 38 (1) and 43 (2) seen
    auto start = [&] {
        eXosip_lock();
        osip_message_t *s = nullptr;
        int sid = -1;
        if (eXosip_subscribe_build_initial_request(&s, to.c_str(), "<sip:bench@halyn.test>", "", "presence", 600) ==
            0) {
            osip_message_set_accept(s, "application/xpidf+xml");
            sid = eXosip_subscribe_send_initial_request(s);
        }
        eXosip_unlock();
        if (sid > 0) {
            seen[sid] = 0;
        }
        return sid > 0;
    };
    auto onEvent = [&](const eXosip_event_t &e) {
        auto it = seen.find(e.sid);
        if (it == seen.end() || (e.type != EXOSIP_SUBSCRIPTION_ANSWERED && e.type != EXOSIP_SUBSCRIPTION_NOTIFY)) {
            return Step::Failed;
        }
        it->second |= e.type == EXOSIP_SUBSCRIPTION_ANSWERED ? 1 : 2;
        if (it->second != 3) {
            return Step::Going;
        }
        eXosip_lock();
        eXosip_subscribe_remove(it->first);
        eXosip_unlock();
        seen.erase(it);
        return Step::Done;
    };
    return DriveUnits(inFlight, start, onEvent, more);
}

// A rate run's counters: units per second, the process CPU per unit and the
// kernel's part of it (the sockets, and the waits and wake-ups between
// threads and processes).
inline void SetRateCounters(benchmark::State &state, const char *rateName, const char *cpuName, int64_t done,
                            double seconds, double cpu, double sys = -1) {
    state.counters[rateName] = static_cast<double>(done) / seconds;
    state.counters[cpuName] = done > 0 ? cpu * 1e6 / static_cast<double>(done) : 0;
    if (sys >= 0) {
        state.counters["sys_us_per_unit"] = done > 0 ? sys * 1e6 / static_cast<double>(done) : 0;
    }
    state.SetItemsProcessed(done);
}

// Brackets a rate run: the CPU of the whole process and of the agent's
// thread, set as counters per unit by Finish.
struct CpuWatch {
    double process0 = CpuSeconds();
    double sys0 = SystemSeconds();
    double sip0 = ThreadCpuSeconds("Halyn SIP");
    void Finish(benchmark::State &state, const char *rateName, const char *cpuName, int64_t done, double seconds) {
        double cpu = CpuSeconds() - process0;
        double sys = SystemSeconds() - sys0;
        double sip = ThreadCpuSeconds("Halyn SIP") - sip0;
        SetRateCounters(state, rateName, cpuName, done, seconds, cpu, sys);
        // The SIP thread's share of its wall time: near 1, it bounds the rate.
        state.counters["sip_thread_busy"] = seconds > 0 ? sip / seconds : 0;
        state.counters["sip_thread_us_per_unit"] = done > 0 ? sip * 1e6 / static_cast<double>(done) : 0;
    }
};

// sipp's own UAC against a sipp UAS of uasScenario for seconds at inFlight:
// its rate and its CPU per unit, as the agent's are counted.
inline void SippReference(benchmark::State &state, const std::string &uasScenario, const std::string &uacScenario,
                          int seconds, const char *rateName, const char *cpuName) {
    const int inFlight = static_cast<int>(state.range(0));
    for (auto _ : state) {
        HalynTest::PeerProcess uas;
        int port = HalynTest::FreePort();
        if (!StartSippUas(uas, uasScenario, port, {"-nr"})) {
            state.SkipWithError("the sipp UAS did not start");
            return;
        }
        int64_t done = 0;
        PeerRun run = RunSippUac(uacScenario, port, inFlight, seconds, done);
        uas.Stop();
        if (done <= 0) {
            state.SkipWithError("sipp's UAC completed nothing");
            return;
        }
        SetRateCounters(state, rateName, cpuName, done, run.seconds, run.cpuSeconds, run.sysSeconds);
    }
}
