#include "halyn.sip/Module.h"

namespace HalynSip {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
    static const char *const names[ClassIdCount] = {
        "Provider",
        "Registration",
        "Subscription",
        "Subscriber",
        "MediaSession",
        "Session",
        "UserCredentials",
        "IncomingSubscriberEvent",
        "IncomingSessionEvent",
        "MediaStateChangedEvent",
        "IncomingSessionMessageEvent",
        "IncomingMessageEvent",
        "SipHeader",
        "SipMessageId",
        "SipFrom",
        "SipTo",
        "SipProxy",
        "SubscriptionContentChangedEvent",
        "SubscriberTerminatedEvent",
        "ScmEvent",
        "CodecProperties",
        "SdpBody",
        "Publish",
    };
    for (uint32_t id = 0; id < ClassIdCount; ++id) RegisterClass(static_cast<ClassId>(id), names[id]);
}

}  // namespace HalynSip
