// One row per start-up or shutdown slot that a layer below the entry fills.
// The entry is the one layer that sees them all; the slots are filled
// here, at initialisation, never by static initialisers. Add rows, keep
// the table flat.
#include "HnStartupSteps.h"

#include "halyn.api/Lifecycle.h"
#include "halyn.core/Module.h"
#include "halyn.voicefont.zelm/Module.h"
#include "halyn.web/Module.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace HalynSdk {

namespace {

using HalynApi::ShutdownStep;
using HalynApi::StartupStep;

void CoreModule() { HalynCore::Module::Instance(); }
void WebModule() { HalynWeb::Module::Instance(); }
void VoiceFontModule() { HalynVoiceFontZelm::Module::Instance(); }

const struct {
    StartupStep step;
    void (*function)();
} kStartupSteps[] = {
    {StartupStep::CoreModule, &CoreModule},
    {StartupStep::WebModule, &WebModule},
    {StartupStep::VoiceFontModule, &VoiceFontModule},
};

void ClearSipWakeupHook() { eXosip_set_wakeup_callback(nullptr, nullptr); }
void SipQuit() { am_quit(); }

const struct {
    ShutdownStep step;
    void (*function)();
} kShutdownSteps[] = {
    {ShutdownStep::ClearSipWakeupHook, &ClearSipWakeupHook},
    {ShutdownStep::SipQuit, &SipQuit},
};

}  // namespace

void InstallLifecycleSteps() {
    for (const auto &row : kStartupSteps) HalynApi::SetStartupStep(row.step, row.function);
    for (const auto &row : kShutdownSteps) HalynApi::SetShutdownStep(row.step, row.function);
}

}  // namespace HalynSdk
