// The ordered start-up and shutdown steps that belong to other subsystems.
// Each subsystem fills its slot once (before the library is initialised);
// an empty slot is skipped. Read by the initialising thread only.
#pragma once

#include <cstdint>

namespace HalynApi {

enum class StartupStep {
    ClientModule,
    SipModule,
    MediaModule,
    CoreModule,
    ZoRedModule,
    WebModule,
    MediaHnaInitialize,
    VoiceFontModule,
    Count
};

enum class ShutdownStep {
    ClearSipWakeupHook,  // before the command handler is released
    MediaHnaShutdown,    // after the apartments are joined
    SipQuit,             // after the machine description is freed
    Count
};

void SetStartupStep(StartupStep step, void (*function)());
void SetShutdownStep(ShutdownStep step, void (*function)());
// The SIP stack's two internal log levels.
void SetInternalLogLevelsHook(void (*function)(int level));

void RunStartupSteps();
// What the start-up did so far (tests): whether a slot is filled, and how
// often its function ran in this process.
bool IsStartupStepFilled(StartupStep step);
uint32_t GetStartupStepRunCount(StartupStep step);
void RunShutdownStep(ShutdownStep step);
void RunSetInternalLogLevels(int level);

}  // namespace HalynApi
