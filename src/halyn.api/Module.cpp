#include "halyn.api/Module.h"

#include "halyn.system/Log.h"

namespace HalynApi {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
    RegisterClass(ClassIdCommandHandler, "CommandHandler");
    RegisterClass(ClassIdResponseQueue, "ResponseQueue");
    RegisterClass(ClassIdCommand, "Command");
    RegisterClass(ClassIdCommandBase, "CommandBase");
    RegisterClass(ClassIdVirtualAudioSource, "VirtualAudioSource");
    RegisterClass(ClassIdVirtualAudioSink, "VirtualAudioSink");
    RegisterClass(ClassIdMultiplexedAudioPayloadQueueItem, "MultiplexedAudioPayloadQueueItem");
    RegisterClass(ClassIdProxyClient, "ProxyClient");
}

void Module::SetLogMasksForAllModules(unsigned int mask) { HalynSystem::SetLogMask(mask); }

}  // namespace HalynApi
