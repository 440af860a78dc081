// The start-up slots run in their order, each filled one once, empty ones
// skipped; shutdown slots one at a time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/Lifecycle.h"

using HalynApi::ShutdownStep;
using HalynApi::StartupStep;

namespace {

std::vector<std::string> g_ran;
template <int N>
void Step() {
    g_ran.push_back("s" + std::to_string(N));
}
void Down() { g_ran.push_back("down"); }

}  // namespace

TEST(Lifecycle, FilledSlotsRunOnceInOrder) {
    HalynApi::SetStartupStep(StartupStep::VoiceFontModule, &Step<7>);
    HalynApi::SetStartupStep(StartupStep::ClientModule, &Step<0>);
    HalynApi::SetStartupStep(StartupStep::CoreModule, &Step<3>);
    g_ran.clear();
    HalynApi::RunStartupSteps();
    EXPECT_EQ((std::vector<std::string>{"s0", "s3", "s7"}), g_ran);
    // Filling a slot again replaces its function.
    HalynApi::SetStartupStep(StartupStep::CoreModule, &Step<4>);
    g_ran.clear();
    HalynApi::RunStartupSteps();
    EXPECT_EQ((std::vector<std::string>{"s0", "s4", "s7"}), g_ran);
    for (StartupStep s : {StartupStep::VoiceFontModule, StartupStep::ClientModule, StartupStep::CoreModule})
        HalynApi::SetStartupStep(s, nullptr);
    g_ran.clear();
    HalynApi::RunStartupSteps();
    EXPECT_TRUE(g_ran.empty());
}

TEST(Lifecycle, ShutdownSlotsRunAlone) {
    g_ran.clear();
    HalynApi::RunShutdownStep(ShutdownStep::SipQuit);  // empty
    HalynApi::SetShutdownStep(ShutdownStep::MediaHnaShutdown, &Down);
    HalynApi::RunShutdownStep(ShutdownStep::ClearSipWakeupHook);
    HalynApi::RunShutdownStep(ShutdownStep::MediaHnaShutdown);
    EXPECT_EQ((std::vector<std::string>{"down"}), g_ran);
    HalynApi::SetShutdownStep(ShutdownStep::MediaHnaShutdown, nullptr);
}
