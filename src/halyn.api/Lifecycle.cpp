#include "halyn.api/Lifecycle.h"

#include <atomic>

namespace HalynApi {
namespace {
std::atomic<void (*)()> g_startup[static_cast<int>(StartupStep::Count)];
std::atomic<void (*)()> g_shutdown[static_cast<int>(ShutdownStep::Count)];
std::atomic<void (*)(int)> g_logLevels{nullptr};
std::atomic<uint32_t> g_startupRuns[static_cast<int>(StartupStep::Count)];
}  // namespace

void SetStartupStep(StartupStep step, void (*function)()) { g_startup[static_cast<int>(step)].store(function); }
void SetShutdownStep(ShutdownStep step, void (*function)()) { g_shutdown[static_cast<int>(step)].store(function); }
void SetInternalLogLevelsHook(void (*function)(int)) { g_logLevels.store(function); }

void RunStartupSteps() {
    for (int i = 0; i < static_cast<int>(StartupStep::Count); ++i) {
        if (auto f = g_startup[i].load()) {
            f();
            ++g_startupRuns[i];
        }
    }
}

bool IsStartupStepFilled(StartupStep step) { return g_startup[static_cast<int>(step)].load() != nullptr; }
uint32_t GetStartupStepRunCount(StartupStep step) { return g_startupRuns[static_cast<int>(step)].load(); }

void RunShutdownStep(ShutdownStep step) {
    if (auto f = g_shutdown[static_cast<int>(step)].load()) f();
}

void RunSetInternalLogLevels(int level) {
    if (auto f = g_logLevels.load()) f(level);
}

}  // namespace HalynApi
