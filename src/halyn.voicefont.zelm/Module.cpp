#include "halyn.voicefont.zelm/Module.h"

namespace HalynVoiceFontZelm {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() { RegisterClass(ClassIdVoiceFont, "VoiceFont"); }

}  // namespace HalynVoiceFontZelm
