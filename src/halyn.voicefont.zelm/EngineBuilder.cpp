#include "EngineBuilder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "zelm/src/Zelm.h"

namespace HalynVoiceFontZelm {

EngineBuild::EngineBuild(const ZELM_Ctl &ctl) : m_ctl(ctl) {}

EngineBuild::~EngineBuild() {
    // Built and never taken: the last owner deletes it.
    if (m_state.load(std::memory_order_acquire) == kDone) delete m_engine;
}

Zelm *EngineBuild::Take() {
    int done = kDone;
    if (!m_state.compare_exchange_strong(done, kTaken, std::memory_order_acq_rel)) return nullptr;
    Zelm *engine = m_engine;
    m_engine = nullptr;
    return engine;
}

void EngineBuild::Abandon() {
    int pending = kPending;
    if (m_state.compare_exchange_strong(pending, kAbandoned, std::memory_order_acq_rel)) return;
    RetireEngine(Take());
}

bool EngineBuild::Wait(int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state.load(std::memory_order_acquire) == kPending) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class EngineBuilder {
public:
    EngineBuilder() : m_thread([this] { Run(); }) {}

    // Joins the thread; work still queued is done here, so that no build
    // is left pending and no retired engine leaks.
    ~EngineBuilder() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
        for (Job &job : m_jobs) {
            delete job.retired;
            if (job.build && job.build->m_state.load(std::memory_order_acquire) == EngineBuild::kPending)
                Build(*job.build);
        }
        m_jobs.clear();
    }

    void Post(EngineBuildPtr build, Zelm *retired) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(Job{std::move(build), retired});
        }
        m_wake.notify_one();
    }

    // Builds b unless it was abandoned meanwhile.
    static void Build(EngineBuild &b) {
        Zelm *engine = new Zelm(&b.m_ctl);
        b.m_engine = engine;
        int pending = EngineBuild::kPending;
        if (!b.m_state.compare_exchange_strong(pending, EngineBuild::kDone, std::memory_order_acq_rel)) {
            b.m_engine = nullptr;
            delete engine;  // abandoned while it was being built
        }
    }

private:
    struct Job {
        EngineBuildPtr build;
        Zelm *retired;
    };

    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [this] { return m_quit || !m_jobs.empty(); });
                if (m_quit) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            delete job.retired;
            EngineBuild *b = job.build.get();
            if (b && b->m_state.load(std::memory_order_acquire) == EngineBuild::kPending) Build(*b);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};

namespace {

// The builder's thread runs from the first job until StopEngineBuilder;
// while stopped, the caller does the work itself. g_builderLock is held only
// to post a job and, at a stop, to take the builder away.
std::mutex g_builderLock;
EngineBuilder *g_builder = nullptr;
bool g_builderAllowed = true;

// False when the caller must do the work.
bool PostToBuilder(EngineBuildPtr build, Zelm *retired) {
    std::lock_guard<std::mutex> hold(g_builderLock);
    if (!g_builderAllowed) return false;
    if (!g_builder) g_builder = new EngineBuilder();
    g_builder->Post(std::move(build), retired);
    return true;
}

// A process that never shuts the library down stops the thread at exit,
// before anything the engines use is torn down.
struct StopAtExit {
    ~StopAtExit() { StopEngineBuilder(); }
} s_stopAtExit;

}  // namespace

void StartEngineBuilder() {
    std::lock_guard<std::mutex> hold(g_builderLock);
    g_builderAllowed = true;
}

void StopEngineBuilder() {
    EngineBuilder *builder = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_builderLock);
        builder = g_builder;
        g_builder = nullptr;
        g_builderAllowed = false;
    }
    delete builder;
}

EngineBuildPtr BuildEngine(const ZELM_Ctl &ctl) {
    EngineBuildPtr build = std::make_shared<EngineBuild>(ctl);
    if (!PostToBuilder(build, nullptr)) EngineBuilder::Build(*build);
    return build;
}

void RetireEngine(Zelm *engine) {
    if (engine && !PostToBuilder(nullptr, engine)) delete engine;
}

}  // namespace HalynVoiceFontZelm
