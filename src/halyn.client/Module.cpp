/*
 * Creates the module singleton on first request and registers, under its own name, each class
 * listed in HALYN_CLIENT_CLASSES.
 */
#include "halyn.client/Module.h"

namespace HalynClient {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
#define HALYN_CLIENT_REGISTER(n, name) RegisterClass(ClassId##name, #name);
    HALYN_CLIENT_CLASSES(HALYN_CLIENT_REGISTER)
#undef HALYN_CLIENT_REGISTER
}

}  // namespace HalynClient
