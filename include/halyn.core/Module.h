// The core library's module singleton (its class table) and the reasons for
// leaving a channel. The module is made during library initialisation and
// deleted by the Janitor at shutdown; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"

namespace HalynSystem {
class OStream;
}

namespace HalynCore {

enum ClassId : uint32_t {
    ClassIdMediaFormat = 0,
    ClassIdMediaPayload = 1,
    ClassIdMediaPayloadQueue = 2,
    ClassIdSipUri = 3,
    ClassIdChannelAudioEffectProperties = 4,
};

class Module : public HalynSystem::ModuleCommon<ClassId, 8> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

private:
    static Module *s_instance;
};

enum LeftChannelReason : uint32_t {
    LeftChannelReasonNormal = 0,
    LeftChannelReasonKicked = 1,
    LeftChannelReasonBanned = 2,
    LeftChannelReasonNetworkTimeout = 3,
};

// The enumerator name, or the decimal number for other values.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, LeftChannelReason reason);

}  // namespace HalynCore
