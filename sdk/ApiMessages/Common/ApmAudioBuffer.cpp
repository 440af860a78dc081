#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"

#include <atomic>

namespace {
std::atomic<void (*)(void *)> g_release{nullptr};
}  // namespace

void ApmSetAudioBufferRelease(void (*release)(void *)) { g_release.store(release); }

void hn_free_audioBuffer_internal(void **handle) {
    if (!handle) return;
    void *h = *handle;
    *handle = nullptr;
    // Only the installed layer makes handles, so without it there are none.
    if (auto release = g_release.load()) {
        if (h) release(h);
    }
}
