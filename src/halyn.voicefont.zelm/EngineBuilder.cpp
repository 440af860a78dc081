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

namespace {
// Set once the builder has stopped at exit: later builds and deletions are
// done by the caller.
std::atomic<bool> s_builderGone{false};
}  // namespace

class EngineBuilder {
public:
    // Null once the process is ending.
    static EngineBuilder *Instance() {
        static EngineBuilder builder;
        return s_builderGone.load(std::memory_order_acquire) ? nullptr : &builder;
    }

    // The build in hand ends before anything the engines use is torn down.
    ~EngineBuilder() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
        s_builderGone.store(true, std::memory_order_release);
        for (Job &job : m_jobs) delete job.retired;
        m_jobs.clear();
    }

    void Post(EngineBuildPtr build, Zelm *retired) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_jobs.push_back(Job{std::move(build), retired});
        }
        m_wake.notify_one();
    }

    // A build done by the caller.
    static void BuildHere(EngineBuild &b) {
        b.m_engine = new Zelm(&b.m_ctl);
        b.m_state.store(EngineBuild::kDone, std::memory_order_release);
    }

private:
    struct Job {
        EngineBuildPtr build;
        Zelm *retired;
    };

    EngineBuilder() : m_thread([this] { Run(); }) {}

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
            if (!b || b->m_state.load(std::memory_order_acquire) != EngineBuild::kPending) continue;
            Zelm *engine = new Zelm(&b->m_ctl);
            b->m_engine = engine;
            int pending = EngineBuild::kPending;
            if (!b->m_state.compare_exchange_strong(pending, EngineBuild::kDone, std::memory_order_acq_rel)) {
                b->m_engine = nullptr;
                delete engine;  // abandoned while it was being built
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};

EngineBuildPtr BuildEngine(const ZELM_Ctl &ctl) {
    EngineBuildPtr build = std::make_shared<EngineBuild>(ctl);
    if (EngineBuilder *builder = EngineBuilder::Instance())
        builder->Post(build, nullptr);
    else
        EngineBuilder::BuildHere(*build);
    return build;
}

void RetireEngine(Zelm *engine) {
    if (!engine) return;
    if (EngineBuilder *builder = EngineBuilder::Instance())
        builder->Post(nullptr, engine);
    else
        delete engine;
}

}  // namespace HalynVoiceFontZelm
