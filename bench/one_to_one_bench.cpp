// One-to-one calls and chats between two accounts of one connector, logged
// in through kamailio, each with p50 and p99 beside an anchor measured in
// the same run through the same kamailio:
// - BM_CallSetUp: AddSession (audio) until both sides are Connected (the
//   callee's account answers as soon as the call is Incoming), 30 calls a
//   run, against a sipp caller's INVITE-to-200 through the registrar to a
//   sipp callee. Goal: p50 within 2 times the anchor.
// - BM_ChatMessage: a chat message until the callee's group raises
//   IncomingSessionMessage, 30 a run, against the caller's bare
//   registration sending one MESSAGE to the same account until its answer,
//   the two taken in turn. Goal: p50 within 1.3 times the anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "bench_percentile.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Janitor.h"
#include "support/LoginHarness.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"
#include "support/VirtualAudioDevices.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;

namespace {

typedef std::chrono::steady_clock Clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// The moments a login's groups reached what the benchmark waits for, taken
// on the client apartment as the events arrive. The callee side answers an
// incoming call at once.
class Side : public HalynSystem::SharedStaObject {
public:
    void OnGroupAdded(const LoginContext::EventSessionGroup::args_t &a) {
        LiveSessionGroupPtr g = a.GetArgs();
        Bind(g, true);
        std::lock_guard<std::mutex> hold(m_lock);
        m_groups.push_back(g);
    }
    void Bind(const LiveSessionGroupPtr &g, bool bind) {
        g->_EventMediaStateChanged().UpdateEventListener(&Side::OnMedia, this, bind);
        g->_EventBeforeSessionRemoved().UpdateEventListener(&Side::OnRemoved, this, bind);
        g->_EventIncomingSessionMessage().UpdateEventListener(&Side::OnMessage, this, bind);
    }
    void OnMedia(const SessionBase::EventMediaStateChanged::args_t &a) {
        HalynCore::MediaState s = a.GetArgs()->GetState();
        if (s == HalynCore::MediaStateIncoming && answer) {
            LiveSessionGroupPtr g = Group();
            LiveSessionPtr incoming = g ? LiveSessionPtr(g->GetP2PSessionGroup()->GetSession()) : LiveSessionPtr();
            if (incoming)
                incoming->BeginConnect(true, false, SessionCredentials(), manager, manager, devices, kVad, 0, 0,
                                       SipUriSet(), nullptr, nullptr);
        }
        if (s == HalynCore::MediaStateConnected) Mark(m_connected);
    }
    void OnRemoved(const SessionGroupBase::EventSessionChange::args_t &) { Mark(m_removed); }
    void OnMessage(const SessionBase::EventIncomingSessionMessage::args_t &) { Mark(m_message); }

    // The last group made for this side (client apartment only).
    LiveSessionGroupPtr Group() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_groups.empty() ? LiveSessionGroupPtr() : m_groups.back();
    }
    // Ends and lets go of every group (client apartment only).
    void Release() {
        std::vector<LiveSessionGroupPtr> groups;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            groups.swap(m_groups);
        }
        for (const LiveSessionGroupPtr &g : groups) {
            Bind(g, false);
            g->BeginTerminate(0, 0, true, nullptr, nullptr);
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_connected = m_removed = m_message = Clock::time_point();
    }
    bool WaitConnected(Clock::time_point *at) { return Wait(m_connected, at); }
    bool WaitRemoved() { return Wait(m_removed, nullptr); }
    bool WaitMessage(Clock::time_point *at) { return Wait(m_message, at); }

    bool answer = false;
    AudioManagerPtr manager;
    HalynMedia::AudioConfigurationUpdate devices;

private:
    void Mark(Clock::time_point &t) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (t == Clock::time_point()) t = Clock::now();
        m_changed.notify_all();
    }
    bool Wait(Clock::time_point &t, Clock::time_point *at) {
        std::unique_lock<std::mutex> hold(m_lock);
        bool ok = m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return t != Clock::time_point(); });
        if (ok && at) *at = t;
        return ok;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<LiveSessionGroupPtr> m_groups;
    Clock::time_point m_connected, m_removed, m_message;
};

// Two accounts, ann and bob, logged in on one connector through kamailio,
// with virtual devices that play silence.
class TwoAccounts {
public:
    bool Start(bool audio) {
        if (audio) {
            backend = new Hna::VirtualBackend();
            Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
            Hna::SetDeviceChangeNotifier(&Ignore);
            AddDevice(Hna::kDirectionCapture, 1, "mic-ann");
            AddDevice(Hna::kDirectionRender, 2, "spk-ann");
            AddDevice(Hna::kDirectionCapture, 3, "mic-bob");
            AddDevice(Hna::kDirectionRender, 4, "spk-bob");
            backend->StartPacedAtRates(20);
            harness.mediaPairs = 8;
        }
        if (!harness.Start()) return false;
        ann = harness.Login("ann");
        bob = harness.Login("bob");
        if (!ann || !bob) return false;
        harness.On([&] {
            ann->_EventAfterSessionGroupAdded().AddEventListener(&Side::OnGroupAdded, annSide.Get());
            bob->_EventAfterSessionGroupAdded().AddEventListener(&Side::OnGroupAdded, bobSide.Get());
            if (!audio) return;
            HalynSystem::ApartmentId rt = RealtimeApartmentPool::GetInstance()->GetApartmentId();
            annSide->manager = HalynMedia::AudioConfManagerProxy::Create(rt);
            bobSide->manager = HalynMedia::AudioConfManagerProxy::Create(rt);
            annSide->devices = Devices("mic-ann", "spk-ann");
            bobSide->devices = Devices("mic-bob", "spk-bob");
            bobSide->answer = true;
        });
        return true;
    }
    ~TwoAccounts() {
        if (ann && bob)
            harness.On([&] {
                ann->_EventAfterSessionGroupAdded().RemoveEventListener(&Side::OnGroupAdded, annSide.Get());
                bob->_EventAfterSessionGroupAdded().RemoveEventListener(&Side::OnGroupAdded, bobSide.Get());
                annSide->Release();
                bobSide->Release();
                annSide->manager = bobSide->manager = nullptr;
            });
        harness.Stop();
        if (backend) {
            backend->StopPaced();
            HalynMediaHna::Shutdown();
            Hna::SetDeviceChangeNotifier(nullptr);
            Hna::SetBackend(nullptr);
        }
        // As the library's uninitialisation does: the next run's singletons
        // (the audio apartment among them) are made afresh.
        HalynSystem::Janitor::Cleanup();
    }
    // A new group of ann's (client apartment only).
    LiveSessionGroupPtr AnnGroup() {
        HalynSystem::MethodResult<LiveSessionGroupPtr> g = ann->AddSessionGroup(
            ObjectHandle(), HalynSystem::TimeSpan(), nullptr, kVad,
            RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(), "");
        // Its AfterSessionGroupAdded binds ann's side to it.
        return g.GetError() ? LiveSessionGroupPtr() : g.GetValue();
    }

    HalynTest::LoginHarness harness;
    LoginContext *ann = nullptr;
    LoginContext *bob = nullptr;
    SmartPtr<Side> annSide = SmartPtr<Side>::FromNew(new Side()), bobSide = SmartPtr<Side>::FromNew(new Side());
    Hna::VirtualBackend *backend = nullptr;

private:
    static void Ignore(bool) {}
    void AddDevice(Hna::Direction d, uint32_t id, const char *uid) {
        HalynTest::AddVirtualDevice(backend, d, id, uid, uid);
    }
    static HalynMedia::AudioConfigurationUpdate Devices(const char *mic, const char *speaker) {
        return HalynTest::VirtualDevicesUpdate(mic, speaker);
    }
};

// sipp's INVITE-to-200 times (ms) of n calls one at a time from a sipp
// caller through the registrar to a sipp callee bound there as "uas".
std::vector<double> SippCallSetUps(HalynTest::KamailioRegistrar &kam, int n) {
    std::vector<double> ms;
    HalynTest::PeerProcess uas, uac;
    int uasPort = HalynTest::FreePort();
    std::string dir = HalynTest::TempPath("one_to_one_bench");
    if (!HalynTest::StartSipp(uas, "p2p_bench_uas.xml", uasPort, false, "", "one_to_one_uas",
                              {"-m", std::to_string(n), "-timeout", "60s"}))
        return ms;
    if (!kam.AddBinding("uas", uasPort)) return ms;
    std::string log = dir + "_setup.log";
    // -m 1 of StartSipp is overridden by the later -m.
    if (!HalynTest::StartSipp(
            uac, "p2p_bench_uac.xml", HalynTest::FreePort(), false, "127.0.0.1:" + std::to_string(kam.port),
            "one_to_one_uac",
            {"-m", std::to_string(n), "-l", "1", "-r", "1000", "-timeout", "60s", "-trace_logs", "-log_file", log}))
        return ms;
    if (uac.Wait(70000) != 0) return ms;
    uas.Wait(5000);
    std::ifstream in(log);
    std::string word;
    double s0, u0, s1, u1;
    // "set-up S0 U0 S1 U1": when the INVITE went and its 200 came.
    while (in >> word >> s0 >> u0 >> s1 >> u1) ms.push_back((s1 - s0) * 1000 + (u1 - u0) / 1000);
    std::remove(log.c_str());
    return ms;
}

void BM_CallSetUp(benchmark::State &state) {
    if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("sipp")) {
        state.SkipWithError("kamailio or sipp missing");
        return;
    }
    TwoAccounts two;
    if (!two.Start(true)) {
        state.SkipWithError("the accounts did not log in");
        return;
    }
    std::vector<double> sipp = SippCallSetUps(two.harness.kamailio, 30);
    if (sipp.size() < 30) {
        state.SkipWithError("the sipp calls failed");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        two.annSide->Reset();
        two.bobSide->Reset();
        LiveSessionPtr call;
        Clock::time_point t0;
        two.harness.On([&] {
            LiveSessionGroupPtr g = two.AnnGroup();
            if (!g) return;
            t0 = Clock::now();
            HalynSystem::MethodResult<LiveSessionPtr> s = g->AddSession(
                ObjectHandle(), SipUri("bob", "halyn.test"), "call", true, false, SessionCredentials(),
                two.annSide->manager, two.annSide->manager, two.annSide->devices, kVad, 0, 0, SipUriSet());
            if (!s.GetError()) call = s.GetValue();
        });
        Clock::time_point a, b;
        if (!call || !two.annSide->WaitConnected(&a) || !two.bobSide->WaitConnected(&b)) {
            state.SkipWithError("a call did not connect");
            break;
        }
        double took = Ms(std::max(a, b) - t0);
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
        two.harness.On([&] { call->BeginTerminate(0, 0, nullptr, nullptr); });
        if (!two.annSide->WaitRemoved() || !two.bobSide->WaitRemoved()) {
            state.SkipWithError("a call did not end");
            break;
        }
        two.harness.On([&] {
            call = nullptr;
            two.annSide->Release();
            two.bobSide->Release();
        });
    }
    state.counters["p50_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["sipp_p50_ms"] = Percentile(sipp, 0.5);
    state.counters["sipp_p99_ms"] = Percentile(sipp, 0.99);
    state.counters["p50_per_sipp"] = Percentile(ms, 0.5) / std::max(Percentile(sipp, 0.5), 0.001);
}
BENCHMARK(BM_CallSetUp)->Iterations(30)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatMessage(benchmark::State &state) {
    if (!HalynTest::HaveProgram("kamailio")) {
        state.SkipWithError("kamailio missing");
        return;
    }
    TwoAccounts two;
    if (!two.Start(false)) {
        state.SkipWithError("the accounts did not log in");
        return;
    }
    std::mutex lock;
    std::condition_variable done;
    int answered = 0;
    Clock::time_point answeredAt;
    HalynSystem::AsyncCallbackPtr onAnswer =
        HalynTest::FunctionCallback::Create([&](const HalynSystem::AsyncResultPtr &) {
            std::lock_guard<std::mutex> hold(lock);
            ++answered;
            answeredAt = Clock::now();
            done.notify_all();
        });
    auto waitAnswers = [&](int n) {
        std::unique_lock<std::mutex> hold(lock);
        return done.wait_for(hold, std::chrono::seconds(10), [&] { return answered >= n; });
    };
    // The first message opens bob's side; the ones timed go in a chat both
    // sides have.
    LiveSessionPtr chat;
    two.harness.On([&] {
        LiveSessionGroupPtr g = two.AnnGroup();
        if (!g) return;
        HalynSystem::MethodResult<LiveSessionPtr> s =
            g->AddSession(ObjectHandle(), SipUri("bob", "halyn.test"), "", false, true, SessionCredentials(), nullptr,
                          nullptr, HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet());
        if (s.GetError()) return;
        chat = s.GetValue();
        chat->BeginSendTextMessage("text/plain", "open", onAnswer, nullptr);
    });
    if (!chat || !two.bobSide->WaitMessage(nullptr) || !waitAnswers(1)) {
        state.SkipWithError("the chat did not open");
        return;
    }
    const SipUri bobUri("bob", "halyn.test");
    std::vector<double> ms, sip;
    int sent = 1;
    for (auto _ : state) {
        two.bobSide->Reset();
        Clock::time_point t0, at;
        two.harness.On([&] {
            t0 = Clock::now();
            chat->BeginSendTextMessage("text/plain", "hello bob", onAnswer, nullptr);
        });
        if (!two.bobSide->WaitMessage(&at) || !waitAnswers(++sent)) {
            state.SkipWithError("a chat message did not arrive");
            break;
        }
        double took = Ms(at - t0);
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
        // The anchor: the same account's registration, one MESSAGE to bob
        // (session-less, so bob's account answers it itself).
        Clock::time_point s0;
        two.harness.On([&] {
            s0 = Clock::now();
            two.ann->GetRegistration()->BeginSendSipMessage(bobUri, "text/plain", "hello bob", HalynSip::SipHeaders(),
                                                            onAnswer, nullptr);
        });
        if (!waitAnswers(++sent)) {
            state.SkipWithError("a bare MESSAGE was not answered");
            break;
        }
        std::lock_guard<std::mutex> hold(lock);
        sip.push_back(Ms(answeredAt - s0));
    }
    two.harness.On([&] { chat = nullptr; });
    state.counters["p50_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["sip_p50_ms"] = Percentile(sip, 0.5);
    state.counters["sip_p99_ms"] = Percentile(sip, 0.99);
    state.counters["p50_per_sip"] = Percentile(ms, 0.5) / std::max(Percentile(sip, 0.5), 0.001);
}
BENCHMARK(BM_ChatMessage)->Iterations(30)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
