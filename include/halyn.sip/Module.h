// The SIP contract's module singleton (its class table), made during library
// initialisation and deleted by the Janitor at shutdown; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"

namespace HalynSip {

enum ClassId : uint32_t {
    ClassIdProvider = 0,
    ClassIdRegistration,
    ClassIdSubscription,
    ClassIdSubscriber,
    ClassIdMediaSession,
    ClassIdSession,
    ClassIdUserCredentials,
    ClassIdIncomingSubscriberEvent,
    ClassIdIncomingSessionEvent,
    ClassIdMediaStateChangedEvent,
    ClassIdIncomingSessionMessageEvent,
    ClassIdIncomingMessageEvent,
    ClassIdSipHeader,
    ClassIdSipMessageId,
    ClassIdSipFrom,
    ClassIdSipTo,
    ClassIdSipProxy,
    ClassIdSubscriptionContentChangedEvent,
    ClassIdSubscriberTerminatedEvent,
    ClassIdScmEvent,
    ClassIdCodecProperties,
    ClassIdSdpBody,
    ClassIdPublish,
    ClassIdCount,
};

class Module : public HalynSystem::ModuleCommon<ClassId, 23> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

private:
    static Module *s_instance;
};

}  // namespace HalynSip
