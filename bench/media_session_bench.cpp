// Media sessions of the SIP object layer against a sipp UAS: whole calls
// (Call, Connected, Terminate, Disconnected) 1 and 8 at a time, to read
// beside glue_call_bench's BM_GlueCallsPerSecond of the same run; and
// in-dialog MESSAGEs, Begin to End one after another in one call, beside
// ua_message_bench's MessageRate. Each runs HALYN_UA_BENCH_SECONDS (10 by
// default). The calls' RTP sessions go to no voice processor and are freed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "halyn.zored/AmMediaSession.h"
#include "halyn.zored/AmRegistration.h"
#include "sip_bench_stack.h"
#include "support/PeerProcess.h"
#include "ua_bench_support.h"

namespace {

using namespace HalynSystem;
using HalynZoRed::AmMediaSession;
using HalynZoRed::AmRegistration;
using SipBench::Stack;

// Places calls and ends each once it is connected, keeping inFlight going
// until the time is up; everything runs on the provider's apartment.
class Caller : public SharedStaObject {
public:
    Caller(const SmartPtr<AmRegistration> &registration, const std::string &target, int inFlight, double seconds)
        : m_registration(registration), m_target(target.c_str()), m_inFlight(inFlight), m_seconds(seconds) {}

    // Run this on the provider's apartment. The closing Check matters when not even one call could
    // be placed: with nothing running it finishes the run at once, instead of leaving Wait to its
    // timeout.
    void Begin() {
        m_start = std::chrono::steady_clock::now();
        for (int i = 0; i < m_inFlight && !m_failed; ++i) Place();
        Check();
    }
    // Drives a call's whole life: Connected leads to Terminate, and the Disconnected that follows
    // counts the call and may place its successor. One ended call places at most one new call, so
    // no more than m_inFlight are up together.
    void OnState(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
        SmartPtr<AmMediaSession> session(args.GetSender());
        HalynSip::SessionState state = args.GetArgs()->GetState();
        if (state == HalynSip::SessionStateConnected) {
            session->Terminate(0, false);
        } else if (state == HalynSip::SessionStateDisconnected) {
            session->_EventSessionStateChanged().RemoveEventListener(&Caller::OnState, this);
            --m_running;
            // Status 0 and kErrorCallEndedByServer both count as a normal end. Another code marks
            // the run failed, which also stops new calls while those still up drain.
            if (args.GetArgs()->GetStatusCode() != 0 && args.GetArgs()->GetStatusCode() != kErrorCallEndedByServer) {
                m_failed = true;
            } else {
                ++m_done;
            }
            // The successor has to be placed before Check. With one call in flight m_running goes
            // 1, 0, 1 and Check lets the run go on; checking first would see 0 and end the run
            // after a single call.
            if (!m_failed && std::chrono::steady_clock::now() - m_start < std::chrono::duration<double>(m_seconds)) {
                Place();
            }
            Check();
        }
    }
    // Called from the benchmark's thread, outside the apartment. The 30 s on top of the run's
    // length let the last calls drain, so a 10 s run waits 40 s at most; a timeout gives false, as
    // does a failed call.
    bool Wait(int64_t &done, double &elapsed) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_over.wait_for(hold, std::chrono::duration<double>(m_seconds + 30), [&] { return m_finished; });
        done = m_done;
        elapsed = m_elapsed;
        return m_finished && !m_failed;
    }

private:
    void Place() {
        SmartPtr<AmMediaSession> session(
            m_registration->CreateMediaSession(HalynSip::SipTo(HalynCore::SipUri("bench", m_target))));
        // Listening starts before Call so that no state change can slip by between the two.
        session->_EventSessionStateChanged().AddEventListener(&Caller::OnState, this);
        // A processor nobody registered: the RTP session is freed at once.
        if (session->Call(MessageHandlerId::GetNextId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false)
                .Failed()) {
            // A call that did not start is never added to m_running, so Check does not wait for a
            // Disconnected on its behalf. Both callers of Place run Check afterwards, which ends
            // the run once the other calls are gone.
            session->_EventSessionStateChanged().RemoveEventListener(&Caller::OnState, this);
            m_failed = true;
            return;
        }
        ++m_running;
    }
    // Finishes the run when the last call has ended, not when the time is up. The elapsed time
    // therefore includes the draining, matching m_done, which counts the calls that ended in it
    // too.
    void Check() {
        if (m_running > 0) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_finished = true;
        m_over.notify_all();
    }

    SmartPtr<AmRegistration> m_registration;
    String m_target;
    int m_inFlight;
    double m_seconds;
    std::chrono::steady_clock::time_point m_start;
    // Calls started and not yet disconnected; changed on the apartment, without m_lock.
    int m_running = 0;
    int64_t m_done = 0;
    bool m_failed = false;
    std::mutex m_lock;
    std::condition_variable m_over;
    // Set under m_lock together with m_elapsed, so a waiter that sees it true also sees the final
    // time.
    bool m_finished = false;
    double m_elapsed = 0;
};

// Needs a started stack, since it uses its port and provider. The registration is created on the
// apartment, and the benchmarks let go of it there too. With a stack port of 5060 the audio ports
// would run from 5030 to 5058.
SmartPtr<AmRegistration> Registration(Stack &stack, int sippPort) {
    SmartPtr<AmRegistration> r;
    stack.Run([&] {
        // Room for the calls' RTP pairs below the SIP port; the UAS wants PCMU.
        am_option_set_initial_audio_port(static_cast<uint32_t>(stack.port - 30), static_cast<uint32_t>(stack.port - 2));
        palometc.codecs[0].enabled = 0;
        palometc.codecs[1].enabled = 0;
        r = SmartPtr<AmRegistration>(stack.m_provider->CreateRegistration(
            HalynSip::SipProxy(("sip:127.0.0.1:" + std::to_string(sippPort)).c_str()),
            HalynCore::SipUri("alice", "halyn.test"), "", "secret", TimeSpan::FromSeconds(900),
            TimeSpan::FromSeconds(1200), HalynSip::SipHeaders(), "alice", "", 0, false));
    });
    return r;
}

void BM_MediaSessionCallsPerSecond(benchmark::State &state) {
    const int inFlight = static_cast<int>(state.range(0));
    const double seconds = BenchSeconds(10);
    uint32_t savedMask = GetLogMask();
    // The mask is global, so it is put back after the loop; the error paths leave by break, not
    // return, to reach that line.
    SetLogMask(LogError);
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        // The UAS is up before the stack, so the first INVITE finds it listening. The -nr option
        // turns off sipp's UDP retransmissions.
        if (!StartSippUas(sipp, "call_uas_answer.xml", port, {"-nr"})) {
            state.SkipWithError("sipp did not start");
            break;
        }
        Stack stack;
        if (stack.port == 0) {
            state.SkipWithError("the provider did not start");
            break;
        }
        SmartPtr<AmRegistration> r = Registration(stack, port);
        SmartPtr<Caller> caller = SmartPtr<Caller>::FromNew(
            new Caller(r, "127.0.0.1:" + std::to_string(port), inFlight, seconds));
        // Read after the set-up, so starting the stack and creating the registration are not
        // charged to the calls.
        double cpu0 = CpuSeconds();
        // Only Begin goes through Run. Waiting inside it would hold up the apartment on which the
        // awaited state changes arrive.
        stack.Run([&] { caller->Begin(); });
        int64_t done = 0;
        double elapsed = 0;
        bool ok = caller->Wait(done, elapsed);
        double cpu = CpuSeconds() - cpu0;
        // The last local references are dropped on the apartment while the stack still exists,
        // rather than on this thread when the scope ends.
        stack.Run([&] {
            stack.m_provider->DeleteRegistration(HalynSip::RegistrationPtr(r));
            r = nullptr;
            caller = nullptr;
        });
        sipp.Stop();
        if (!ok) {
            state.SkipWithError("a call failed");
            break;
        }
        SetRateCounters(state, "calls_per_s", "cpu_us_per_call", done, elapsed, cpu);
    }
    SetLogMask(savedMask);
}
// The caller keeps its own time, so one iteration is a whole run; the argument is the number of
// calls in flight.
BENCHMARK(BM_MediaSessionCallsPerSecond)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One MESSAGE in flight at a time in one connected call, the next begun
// from the last one's completion.
class Messenger : public HalynSystem::AsyncCallback {
public:
    Messenger(const SmartPtr<AmMediaSession> &session, double seconds) : m_session(session), m_seconds(seconds) {}
    void Begin() {
        m_start = std::chrono::steady_clock::now();
        Send();
    }
    // Counts a MESSAGE only after its End succeeded, and looks at the clock only between messages.
    // The last one may thus end past m_seconds, and m_elapsed covers that too.
    void Invoke(const AsyncResultPtr &result) override {
        if (m_session->EndSendSipMessage(result).Failed()) {
            Finish(false);
            return;
        }
        ++m_done;
        if (std::chrono::steady_clock::now() - m_start < std::chrono::duration<double>(m_seconds)) {
            Send();
        } else {
            Finish(true);
        }
    }
    // False on a timeout as well as on a failed MESSAGE, because m_ok starts false and only a good
    // Finish sets it.
    bool Wait(int64_t &done, double &elapsed) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_over.wait_for(hold, std::chrono::duration<double>(m_seconds + 30), [&] { return m_finished; });
        done = m_done;
        elapsed = m_elapsed;
        return m_finished && m_ok;
    }

private:
    void Send() {
        if (m_session->BeginSendSipMessage("text/plain", "hello", HalynSip::SipHeaders(), AsyncCallbackPtr(this),
                                           SharedStaObjectPtr())
                .Failed()) {
            // A Begin that fails ends the run here, so Wait returns at once rather than after its
            // full timeout.
            Finish(false);
        }
    }
    // Result, time and flag change under one lock, so Wait cannot see m_finished without the m_ok
    // and m_elapsed that belong to it.
    void Finish(bool ok) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_ok = ok;
        m_finished = true;
        m_over.notify_all();
    }

    SmartPtr<AmMediaSession> m_session;
    double m_seconds;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_done = 0;
    std::mutex m_lock;
    std::condition_variable m_over;
    bool m_finished = false, m_ok = false;
    double m_elapsed = 0;
};

// Whether the session reached Connected.
class Connected : public SharedStaObject {
public:
    // Runs on the apartment while the benchmark's thread sits in Wait, hence the lock. Noting
    // Disconnected lets a refused call end the wait early.
    void OnState(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (args.GetArgs()->GetState() == HalynSip::SessionStateConnected) m_connected = true;
        if (args.GetArgs()->GetState() == HalynSip::SessionStateDisconnected) m_ended = true;
        m_changed.notify_all();
    }
    // Gives up after 10 s. A call that connected and has already ended still gives true, as
    // m_connected is never cleared.
    bool Wait() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_connected || m_ended; });
        return m_connected;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_connected = false, m_ended = false;
};

void BM_InDialogMessageRate(benchmark::State &state) {
    const double seconds = BenchSeconds(10);
    uint32_t savedMask = GetLogMask();
    SetLogMask(LogError);
    for (auto _ : state) {
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        // With -m 1 sipp exits after one call, which is all this benchmark places.
        if (!StartSippUas(sipp, "bench_call_messages_uas.xml", port, {"-m", "1"})) {
            state.SkipWithError("sipp did not start");
            break;
        }
        Stack stack;
        SmartPtr<AmRegistration> r = Registration(stack, port);
        SmartPtr<AmMediaSession> session;
        SmartPtr<Connected> connected = SmartPtr<Connected>::FromNew(new Connected());
        stack.Run([&] {
            session = SmartPtr<AmMediaSession>(r->CreateMediaSession(
                HalynSip::SipTo(HalynCore::SipUri("bench", ("127.0.0.1:" + std::to_string(port)).c_str()))));
            session->_EventSessionStateChanged().AddEventListener(&Connected::OnState, connected.Get());
            session->Call(MessageHandlerId::GetNextId(), HalynSip::SipHeaders(), HalynSip::SdpLines(), 0, false);
        });
        bool ok = connected->Wait();
        SmartPtr<Messenger> messenger = SmartPtr<Messenger>::FromNew(new Messenger(session, seconds));
        int64_t done = 0;
        double elapsed = 0;
        // Taken once the call is up, so the figure holds the messages and not the call's set-up.
        double cpu0 = CpuSeconds();
        if (ok) {
            stack.Run([&] { messenger->Begin(); });
            ok = messenger->Wait(done, elapsed);
        }
        double cpu = CpuSeconds() - cpu0;
        // The listener goes first, so the Disconnected brought on by Terminate no longer reaches
        // connected. The messenger holds its own pointer to the session, so both are cleared
        // before the registration is deleted. This also runs when the call never connected.
        stack.Run([&] {
            session->_EventSessionStateChanged().RemoveEventListener(&Connected::OnState, connected.Get());
            session->Terminate(0, true);
            session = nullptr;
            messenger = nullptr;
            stack.m_provider->DeleteRegistration(HalynSip::RegistrationPtr(r));
            r = nullptr;
        });
        sipp.Stop();
        if (!ok) {
            state.SkipWithError("the call or a MESSAGE failed");
            break;
        }
        SetRateCounters(state, "tx_per_s", "cpu_us_per_tx", done, elapsed, cpu);
    }
    SetLogMask(savedMask);
}
BENCHMARK(BM_InDialogMessageRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
