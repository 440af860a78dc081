// The real-time apartment's 20 ms tick on the system clock, over 10 s: how
// late each wake-up comes ("RTA Last Sleep Skew usec", read by an interval
// listener at the start of every tick) and how long the previous tick's work
// took, as p50, p99 and maximum in microseconds, with the skew histogram and
// whether the tick thread ran under SCHED_FIFO. The process raises its own
// RLIMIT_RTPRIO soft limit when the hard limit allows it, and the first tick
// asks for SCHED_FIFO itself when the library did not get it; when the
// machine refuses both, the tick stays at normal priority and the run goes on.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/RealTimeApartment.h"
#include "halyn.system/SystemStats.h"

#include "bench_percentile.h"

using namespace HalynSystem;

namespace {

void AllowRealtimePriority() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_RTPRIO, &rl) != 0 || rl.rlim_cur >= 20) return;
    struct rlimit wanted = rl;
    wanted.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= 20 ? 20 : rl.rlim_max;
    // Raising the hard limit too needs privilege; without it the soft one
    // goes as far as the hard one allows.
    if (wanted.rlim_cur < 20) {
        struct rlimit privileged = {20, 20};
        if (setrlimit(RLIMIT_RTPRIO, &privileged) == 0) return;
    }
    if (wanted.rlim_cur > rl.rlim_cur) setrlimit(RLIMIT_RTPRIO, &wanted);
}

// The policy comes back with SCHED_RESET_ON_FORK or-ed in.
bool RunsFifo() { return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO; }

// Written on the audio apartment's thread only; read after it was joined.
struct TickRecord {
    std::vector<double> skews;
    std::vector<double> services;
    bool fifo = false;
    int ticks = 0;
};

class TickRecorder : public SharedStaObject {
    HALYN_CLASS_NAME(TickRecorder, SharedStaObject)

    explicit TickRecorder(TickRecord *record) : m_record(record) {}

    void OnTick(const Apartment::EventRealTimeTimerExpired::args_t &) {
        // The first call comes before any wait, so there is no lateness yet.
        if (m_record->ticks++ == 0) {
            // The library asks for SCHED_FIFO only within RLIMIT_RTPRIO; a
            // process that may still have it (CAP_SYS_NICE) gets it here.
            if (!RunsFifo()) {
                struct sched_param sp;
                sp.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
                sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp);
            }
            m_record->fifo = RunsFifo();
            return;
        }
        m_record->skews.push_back(double(GetStat<uint64_t>(g_stats, StatRtaLastSleepSkewUsec)));
        m_record->services.push_back(double(GetStat<uint64_t>(g_stats, StatRtaLastTimePerPollUsec)));
    }

private:
    TickRecord *m_record;
};

class AddRecorder : public IDelegateNoArgs {
    HALYN_CLASS_NAME(AddRecorder, IDelegateNoArgs)

    explicit AddRecorder(TickRecord *record) : m_record(record) {}
    IDelegateNoArgs *Clone() const override { return new AddRecorder(m_record); }
    void Execute() const override {
        SmartPtr<Apartment> self = MessageRouter::Get()->GetCurrentApartment();
        SmartPtr<TickRecorder> recorder = SmartPtr<TickRecorder>::FromNew(new TickRecorder(m_record));
        self->_EventRealTimeTimerExpired(kRealTimeKeyVoiceProcessor)
            .AddEventListener(&TickRecorder::OnTick, recorder.Get());
        // Released with the apartment's local data when its loop ends.
        self->SetLocalData("bench", "recorder", recorder);
    }

private:
    TickRecord *m_record;
};

// range(0): seconds of ticking.
void BM_RealTimeTickSkew(benchmark::State &state) {
    AllowRealtimePriority();
    for (uint32_t i = StatRtaLastTimePerPollUsec; i <= StatRtaSleepSkewMaxMs; ++i) ClearStat(g_stats, i);
    TickRecord record;
    for (auto _ : state) {
        SmartPtr<MessageRouter> router = MessageRouter::Get();
        ApartmentId audio = router->CreateStaApartmentThreadNamed("Halyn Audio", true, 0, -1);
        SmartPtr<Apartment> apartment = router->GetApartment(audio);
        if (apartment.IsNull()) {
            state.SkipWithError("the audio apartment did not start");
            break;
        }
        apartment->InvokeLater(AddRecorder(&record), TimeSpan());
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
        router->QuitAll();
        router->WaitAll();
        router = nullptr;
        MessageRouter::DestroyInstance();
    }
    state.counters["ticks"] = record.ticks;
    state.counters["fifo"] = record.fifo ? 1 : 0;
    state.counters["skew_p50_us"] = Percentile(record.skews, 0.50);
    state.counters["skew_p99_us"] = Percentile(record.skews, 0.99);
    state.counters["skew_max_us"] = Percentile(record.skews, 1.0);
    state.counters["service_p50_us"] = Percentile(record.services, 0.50);
    state.counters["service_p99_us"] = Percentile(record.services, 0.99);
    static const char *const kBuckets[7] = {"skew_lt1ms",  "skew_lt5ms",  "skew_lt10ms", "skew_lt16ms",
                                            "skew_lt20ms", "skew_lt25ms", "skew_ge25ms"};
    for (uint32_t i = 0; i < 7; ++i)
        state.counters[kBuckets[i]] = double(GetStat<uint64_t>(g_stats, StatRtaSleepSkewLt1Ms + i));
}
BENCHMARK(BM_RealTimeTickSkew)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
