#include "halyn.media/Module.h"

namespace HalynMedia {

static_assert(ClassIdCount == 69, "68 classes after the empty entry 0");

const HalynSystem::TimeSpan HalynVoiceFrameInterval = HalynSystem::TimeSpan::FromMilliseconds(20);

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
#define HALYN_MEDIA_REGISTER(name) RegisterClass(ClassId##name, #name);
    HALYN_MEDIA_CLASSES(HALYN_MEDIA_REGISTER)
#undef HALYN_MEDIA_REGISTER
}

}  // namespace HalynMedia
