// Forward declarations and the pointer names of the SIP contract.
#pragma once

#include "halyn.sip/SipHeader.h"
#include "halyn.system/SmartPtr.h"

namespace HalynSip {

class Provider;
class Registration;
class Session;
class MediaSession;
class Subscription;
class Subscriber;
class Publish;

typedef HalynSystem::SmartPtr<Provider> ProviderPtr;
typedef HalynSystem::SmartPtr<Registration> RegistrationPtr;
typedef HalynSystem::SmartPtr<Session> SessionPtr;
typedef HalynSystem::SmartPtr<MediaSession> MediaSessionPtr;
typedef HalynSystem::SmartPtr<Subscription> SubscriptionPtr;
typedef HalynSystem::SmartPtr<Subscriber> SubscriberPtr;
typedef HalynSystem::SmartPtr<Publish> PublishPtr;

// A DTMF digit as the API numbers them (0 to 14).
typedef uint32_t dtmf_value;

}  // namespace HalynSip
