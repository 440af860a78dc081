// One row per start-up or shutdown slot that a layer below the entry fills.
// The entry is the one layer that sees them all; the slots are filled
// here, at initialisation, never by static initialisers. Add rows, keep
// the table flat.
#include "HnStartupSteps.h"

#include "halyn.api/Lifecycle.h"
#include "halyn.client/Module.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media/Module.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace HalynSdk {

namespace {

using HalynApi::ShutdownStep;
using HalynApi::StartupStep;

void ClientModule() { HalynClient::Module::Instance(); }
void MediaModule() { HalynMedia::Module::Instance(); }

void ClearSipWakeupHook() { eXosip_set_wakeup_callback(nullptr, nullptr); }
void SipQuit() { am_quit(); }

const struct {
    StartupStep step;
    void (*function)();
} kStartupSteps[] = {
    {StartupStep::ClientModule, &ClientModule},
    {StartupStep::MediaModule, &MediaModule},
    {StartupStep::MediaHnaInitialize, &HalynMediaHna::Initialize},
};

const struct {
    ShutdownStep step;
    void (*function)();
} kShutdownSteps[] = {
    {ShutdownStep::ClearSipWakeupHook, &ClearSipWakeupHook},
    {ShutdownStep::MediaHnaShutdown, &HalynMediaHna::Shutdown},
    {ShutdownStep::SipQuit, &SipQuit},
};

}  // namespace

void InstallLifecycleSteps() {
    for (const auto &row : kStartupSteps) HalynApi::SetStartupStep(row.step, row.function);
    for (const auto &row : kShutdownSteps) HalynApi::SetShutdownStep(row.step, row.function);
}

}  // namespace HalynSdk
