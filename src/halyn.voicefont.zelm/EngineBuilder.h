// Builds and deletes voice-font engines on a thread of its own, so that a
// font set or changed on the audio thread costs that thread no engine build
// (several milliseconds) and no teardown. One builder per process: its
// thread starts on first use and ends with the library's shutdown (or the
// process). A font posts a build from the audio thread and polls it at its
// frame boundaries; nothing here waits on the builder but the test helper
// Wait and the stop.
#pragma once

#include <atomic>
#include <memory>

#include "zelm/src/ZELM_Ctl.h"

class Zelm;

namespace HalynVoiceFontZelm {

class EngineBuild {
public:
    explicit EngineBuild(const ZELM_Ctl &ctl);
    ~EngineBuild();

    // The engine once it is built, given to the caller (who then owns it);
    // null while it is still being built or after it was taken.
    Zelm *Take();
    // The caller no longer wants it: the builder deletes what it makes.
    void Abandon();
    bool Done() const { return m_state.load(std::memory_order_acquire) == kDone; }
    // The record it is built from; never changes.
    const ZELM_Ctl &Ctl() const { return m_ctl; }
    // Until the engine is built, for at most timeoutMs (tests and tools).
    bool Wait(int timeoutMs) const;

private:
    friend class EngineBuilder;
    enum { kPending = 0, kDone = 1, kAbandoned = 2, kTaken = 3 };
    ZELM_Ctl m_ctl;
    Zelm *m_engine = nullptr;
    std::atomic<int> m_state{kPending};
};

typedef std::shared_ptr<EngineBuild> EngineBuildPtr;

// The engine of ctl, built on the builder's thread.
EngineBuildPtr BuildEngine(const ZELM_Ctl &ctl);
// Deletes engine on the builder's thread (null is ignored).
void RetireEngine(Zelm *engine);

// The library's initialisation lets the builder's thread start again on the
// next job; its shutdown joins the thread, doing what is still queued, and
// until the next start builds and deletes in the caller.
void StartEngineBuilder();
void StopEngineBuilder();

}  // namespace HalynVoiceFontZelm
