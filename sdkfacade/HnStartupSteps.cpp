// One row per start-up or shutdown slot that a layer below the entry fills.
// The entry is the one layer that sees them all; the slots are filled
// here, at initialisation, never by static initialisers. Add rows, keep
// the table flat.
#include "HnStartupSteps.h"

#include "halyn.api/Lifecycle.h"
#include "halyn.client/Module.h"
#include "halyn.core/Module.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media/Module.h"
#include "halyn.sip/Module.h"
#include "halyn.voicefont.zelm/Module.h"
#include "halyn.web/Module.h"
#include "halyn.zored/AmProvider.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace HalynSdk {

namespace {

using HalynApi::ShutdownStep;
using HalynApi::StartupStep;

void ClientModule() { HalynClient::Module::Instance(); }
void MediaModule() { HalynMedia::Module::Instance(); }
void SipModule() { HalynSip::Module::Instance(); }
void CoreModule() { HalynCore::Module::Instance(); }
void ZoRedModule() { HalynZoRed::InitializeModule(); }
void WebModule() { HalynWeb::Module::Instance(); }
void VoiceFontModule() { HalynVoiceFontZelm::Module::Instance(); }
// The logging set-up gives one level; both of the stack's libraries take it.
void SetInternalLogLevels(int level) { HalynZoRed::SetInternalLogLevels(level, level); }

void ClearSipWakeupHook() { eXosip_set_wakeup_callback(nullptr, nullptr); }
void SipQuit() { am_quit(); }

const struct {
    StartupStep step;
    void (*function)();
} kStartupSteps[] = {
    {StartupStep::ClientModule, &ClientModule},
    {StartupStep::MediaModule, &MediaModule},
    {StartupStep::MediaHnaInitialize, &HalynMediaHna::Initialize},
    {StartupStep::SipModule, &SipModule},
    {StartupStep::ZoRedModule, &ZoRedModule},
    {StartupStep::CoreModule, &CoreModule},
    {StartupStep::WebModule, &WebModule},
    {StartupStep::VoiceFontModule, &VoiceFontModule},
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
    HalynApi::SetInternalLogLevelsHook(&SetInternalLogLevels);
}

}  // namespace HalynSdk
