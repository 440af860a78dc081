/*
 * Prints the connection state enums by name. Registration, provider and subscription states each
 * index a local table through WriteName, while a session state prints nothing.
 */
#include "halyn.sip/SipStates.h"

#include "halyn.system/Stream.h"

using HalynSystem::OStream;

namespace HalynSip {

namespace {

OStream &WriteName(OStream &stream, uint32_t value, const char *const *names, uint32_t count) {
    // A value past the table writes nothing rather than reading beyond it, so 4 with a count of 4
    // leaves the stream untouched.
    if (value < count) stream << names[value];
    return stream;
}

}  // namespace

OStream &operator<<(OStream &stream, RegistrationState state) {
    // The position in the table is the enum's value, so the order here and the count passed below
    // must change together with the enum.
    static const char *const names[] = {"RegistrationStateUnregistered", "RegistrationStateRegistering",
                                        "RegistrationStateRegistered", "RegistrationStateUnregistering"};
    return WriteName(stream, state, names, 4);
}

OStream &operator<<(OStream &stream, ProviderState state) {
    static const char *const names[] = {"ProviderStateShutdown", "ProviderStateInitializing",
                                        "ProviderStateInitialized", "ProviderStateShuttingDown"};
    return WriteName(stream, state, names, 4);
}

OStream &operator<<(OStream &stream, SubscriptionState state) {
    static const char *const names[] = {"SubscriptionStateUnsubscribed", "SubscriptionStateSubscribing",
                                        "SubscriptionStateSubscribed", "SubscriptionStateUnsubscribing",
                                        "SubscriptionStateClosed"};
    return WriteName(stream, state, names, 5);
}

OStream &operator<<(OStream &stream, SessionState) { return stream; }

}  // namespace HalynSip
