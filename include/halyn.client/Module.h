// The client layer's module singleton: its class table of 58 slots, made
// once while the library initialises and deleted by the Janitor; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"

namespace HalynClient {

// Slot order; 24 and 52 stay empty.
#define HALYN_CLIENT_CLASSES(X)                                                                                        \
    X(0, Buddy)                                                                                                        \
    X(1, BuddyContact) X(2, WatcherInfoBuddy) X(3, Client) X(4, HandledObject) X(5, HandledObjectBroker) X(            \
        6, LiveParticipant) X(7, LiveSession) X(8, LiveSessionGroup) X(9, LoginContext) X(10, QuillonSession)          \
        X(11, QuillonSessionGroup) X(12, ObjectHandle) X(13, P2PSession) X(14, P2PSessionGroup) X(15, P2PTextSession)  \
            X(16, P2PVoiceSession) X(17, ParticipantBase) X(18, ProviderStateChangedEvent) X(19, SessionBase)          \
                X(20, SessionGroup) X(21, SessionGroupBase) X(22, IncomingMessageEvent) X(23, SessionCredentials)      \
                    X(25, P2PTextSessionId) X(26, ScmEvent) X(27, QuillonParticipant) X(28, P2PParticipant)            \
                        X(29, VoidAsyncResult) X(30, ReverseBuddy) X(31, PresenceDocument) X(32, PresenceAtom)         \
                            X(33, WatcherInfoDocument) X(34, SipIncomingEventBroker) X(35, AutoAddBuddyDelegate)       \
                                X(36, HnSessionId) X(37, RealtimeApartmentPool) X(38, ParticipantAddedEvent)           \
                                    X(39, ParticipantRemovedEvent) X(40, ParticipantUpdatedEvent) X(                   \
                                        41, P2PVoiceSessionParticipant) X(42, P2PTextSessionParticipant)               \
                                        X(43, ParticipantTypingStateChangedEvent) X(                                   \
                                            44, ParticipantHandRaisedStateChangedEvent) X(45, VoiceProcessorProxy)     \
                                            X(46, AddSessionCommand) X(47, LocalMachine) X(48, BuddyStateChangedEvent) \
                                                X(49, ReverseBuddyEvent) X(50, WatcherInfoBuddyStateChangedEvent)      \
                                                    X(51, WatcherInfoEvent) X(53, VoiceProcessor)                      \
                                                        X(54, VoiceProcessorSession) X(55, LocalVoiceProcessor)        \
                                                            X(56, LocalVoiceProcessorProxy)                            \
                                                                X(57, VoiceProcessorParticipant)

enum ClassId : uint32_t {
#define HALYN_CLIENT_CLASS_ID(n, name) ClassId##name = n,
    HALYN_CLIENT_CLASSES(HALYN_CLIENT_CLASS_ID)
#undef HALYN_CLIENT_CLASS_ID
};

class Module : public HalynSystem::ModuleCommon<ClassId, 58> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

private:
    static Module *s_instance;
};

}  // namespace HalynClient
