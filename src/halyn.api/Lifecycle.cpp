#include "halyn.api/Lifecycle.h"

#include <atomic>

namespace HalynApi {
namespace {
std::atomic<void (*)()> g_startup[static_cast<int>(StartupStep::Count)];
std::atomic<void (*)()> g_shutdown[static_cast<int>(ShutdownStep::Count)];
std::atomic<void (*)(int)> g_logLevels{nullptr};
}  // namespace

void SetStartupStep(StartupStep step, void (*function)()) { g_startup[static_cast<int>(step)].store(function); }
void SetShutdownStep(ShutdownStep step, void (*function)()) { g_shutdown[static_cast<int>(step)].store(function); }
void SetInternalLogLevelsHook(void (*function)(int)) { g_logLevels.store(function); }

void RunStartupSteps() {
    for (auto &slot : g_startup) {
        if (auto f = slot.load()) f();
    }
}

void RunShutdownStep(ShutdownStep step) {
    if (auto f = g_shutdown[static_cast<int>(step)].load()) f();
}

void RunSetInternalLogLevels(int level) {
    if (auto f = g_logLevels.load()) f(level);
}

}  // namespace HalynApi
