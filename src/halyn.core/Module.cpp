#include "halyn.core/Module.h"

#include "halyn.system/Stream.h"

namespace HalynCore {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
    RegisterClass(ClassIdMediaFormat, "MediaFormat");
    RegisterClass(ClassIdMediaPayload, "MediaPayload");
    RegisterClass(ClassIdMediaPayloadQueue, "MediaPayloadQueue");
    RegisterClass(ClassIdSipUri, "SipUri");
    RegisterClass(ClassIdChannelAudioEffectProperties, "ChannelAudioEffectProperties");
}

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, LeftChannelReason reason) {
    switch (reason) {
    case LeftChannelReasonNormal:
        return stream << "LeftChannelReasonNormal";
    case LeftChannelReasonKicked:
        return stream << "LeftChannelReasonKicked";
    case LeftChannelReasonBanned:
        return stream << "LeftChannelReasonBanned";
    case LeftChannelReasonNetworkTimeout:
        return stream << "LeftChannelReasonNetworkTimeout";
    }
    return stream << static_cast<uint32_t>(reason);
}

}  // namespace HalynCore
