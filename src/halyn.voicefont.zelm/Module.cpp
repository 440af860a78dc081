#include "halyn.voicefont.zelm/Module.h"

#include "EngineBuilder.h"

namespace HalynVoiceFontZelm {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
    RegisterClass(ClassIdVoiceFont, "VoiceFont");
    StartEngineBuilder();
}

// Made at initialisation and deleted at shutdown, after the audio threads
// have stopped: the engine builder's thread goes with it.
Module::~Module() { StopEngineBuilder(); }

}  // namespace HalynVoiceFontZelm
