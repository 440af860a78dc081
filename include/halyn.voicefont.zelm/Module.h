// The voice-font archive's module singleton (its class table). Made during
// library initialisation and deleted by the Janitor at shutdown; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"

namespace HalynVoiceFontZelm {

enum ClassId : uint32_t {
    ClassIdVoiceFont = 0,
};

class Module : public HalynSystem::ModuleCommon<ClassId, 1> {
public:
    static Module *Instance();

    Module();
    ~Module() override;

private:
    static Module *s_instance;
};

}  // namespace HalynVoiceFontZelm
