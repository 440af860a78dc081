// The API layer's module: its class table and the master log settings the
// logging set-up reads. Created on first use and destroyed by the Janitor at
// shutdown; used on application threads under the logging set-up's lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/String.h"

namespace HalynApi {

enum ClassId : uint32_t {
    ClassIdCommandHandler = 0,
    ClassIdResponseQueue = 1,
    ClassIdCommand = 2,
    ClassIdCommandBase = 3,
    ClassIdVirtualAudioSource = 4,
    ClassIdVirtualAudioSink = 5,
    ClassIdMultiplexedAudioPayloadQueueItem = 6,
    ClassIdProxyClient = 7,
};

class Module : public HalynSystem::ModuleCommon<ClassId, 8> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

    // The runtime's global log mask.
    static void SetLogMasksForAllModules(unsigned int mask);
    // Nothing fills these: always empty.
    const HalynSystem::Nullable<uint32_t> &GetMasterLogMask() const { return m_logMask; }
    const HalynSystem::Nullable<HalynSystem::String> &GetMasterLogFolder() const { return m_logFolder; }
    const HalynSystem::Nullable<HalynSystem::String> &GetMasterLogPrefix() const { return m_logPrefix; }
    const HalynSystem::Nullable<HalynSystem::String> &GetMasterLogSuffix() const { return m_logSuffix; }

private:
    static Module *s_instance;
    HalynSystem::Nullable<uint32_t> m_logMask;
    HalynSystem::Nullable<HalynSystem::String> m_logFolder, m_logPrefix, m_logSuffix;
};

}  // namespace HalynApi
