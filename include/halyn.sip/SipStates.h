// The states the SIP stack reports for its objects, with their printers.
#pragma once

#include <cstdint>

namespace HalynSystem {
class OStream;
}

namespace HalynSip {

enum RegistrationState : uint32_t {
    RegistrationStateUnregistered = 0,
    RegistrationStateRegistering = 1,
    RegistrationStateRegistered = 2,
    RegistrationStateUnregistering = 3,
};

enum ProviderState : uint32_t {
    ProviderStateShutdown = 0,
    ProviderStateInitializing = 1,
    ProviderStateInitialized = 2,
    ProviderStateShuttingDown = 3,
};

enum SubscriptionState : uint32_t {
    SubscriptionStateUnsubscribed = 0,
    SubscriptionStateSubscribing = 1,
    SubscriptionStateSubscribed = 2,
    SubscriptionStateUnsubscribing = 3,
    SubscriptionStateClosed = 4,
};

// 0 no call (new outgoing, or ended, failed, timed out, released); 1 an
// incoming INVITE; 2 connecting; 3 ringing; 4 connected; 5 disconnecting.
enum SessionState : uint32_t {
    SessionStateDisconnected = 0,
    SessionStateIncoming = 1,
    SessionStateConnecting = 2,
    SessionStateRinging = 3,
    SessionStateConnected = 4,
    SessionStateDisconnecting = 5,
};

// 0 accepted (again); 1 a failure worth retrying (408, 5xx and above); 2 a
// refusal (other 3xx and 4xx, or a repeated challenge). No printer.
enum PublicationState : uint32_t {
    PublicationStateSuccess = 0,
    PublicationStateTransientError = 1,
    PublicationStatePermanentError = 2,
};

// The enumerator names; a value outside the table writes nothing.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, RegistrationState state);
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ProviderState state);
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, SubscriptionState state);
// Writes nothing for any value.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, SessionState state);

}  // namespace HalynSip
