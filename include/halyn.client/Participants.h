// A session's participants and the small event records of what happens to
// them, read by the sessions and the request handlers. Command handler's
// apartment only; no lock. The records cross apartments as deep copies that
// share nothing with their source.
#pragma once

#include <cstdint>

#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"

namespace HalynClient {

// Holds what a session knows about its participants and builds the records that announce changes
// to them. A session keeps a LiveParticipant and writes new values through its setters, whose
// result tells whether an announcement is due. ParticipantUpdatedEvent then takes a full snapshot
// through the property interface that this base class brings in, while arrival, removal, typing, a
// raised hand and a text message have smaller records of their own. Records are made by static
// Create methods and handed on through the common EventMessage type, whose DeepCopy yields an
// independent record without the caller knowing which kind it holds.
class ParticipantBase : public HalynSystem::SharedStaObject, public HalynCore::IParticipantProperties {
    HALYN_CLASS_NAME(ParticipantBase, HalynSystem::SharedStaObject)

protected:
    ParticipantBase() {}
    // Protected, so outside code cannot delete a participant through this type and has to leave
    // its lifetime to the smart pointers.
    ~ParticipantBase() override {}
};

// Declared early so that the pointer type exists for Create's return type inside the class.
class LiveParticipant;
typedef HalynSystem::SmartPtr<LiveParticipant> LiveParticipantPtr;

// A channel's or a call's participant: values with setters that tell
// whether they changed something (exact comparison).
class LiveParticipant : public ParticipantBase {
    HALYN_CLASS_NAME(LiveParticipant, ParticipantBase)

    // The nine flags: audio moderator-muted, audio muted-for-me, text
    // moderator-muted, text muted-for-me, has text, has audio, hand raised,
    // typing, speaking.
    static LiveParticipantPtr Create(const HalynSip::SipFrom &identity, bool isAudioModeratorMuted,
                                     bool isAudioMutedForMe, bool isTextModeratorMuted, bool isTextMutedForMe,
                                     bool hasText, bool hasAudio, bool handRaised, bool isTyping, bool isSpeaking,
                                     uint32_t volume, double energy, const HalynSystem::String &application,
                                     HalynCore::ParticipantType role, const HalynCore::SpokenWhileMutedCodes &codes,
                                     int isAnonymousLogin);

    // Identity, URI and display name are all read from m_identity, so they cannot disagree, and a
    // changed display name shows in the identity as well. These getters return copies, which stay
    // as they were when the participant changes later.
    HalynSip::SipFrom GetIdentity() const override { return m_identity; }
    HalynCore::SipUri GetUri() const override { return m_identity.GetUri(); }
    HalynSystem::String GetDisplayName() const override { return m_identity.GetDisplayName(); }
    bool GetIsAudioModeratorMuted() const override { return m_isAudioModeratorMuted; }
    bool GetIsTextModeratorMuted() const override { return m_isTextModeratorMuted; }
    bool GetIsAudioMutedForMe() const override { return m_isAudioMutedForMe; }
    bool GetIsTextMutedForMe() const override { return m_isTextMutedForMe; }
    bool GetHasText() const override { return m_hasText; }
    bool GetHasAudio() const override { return m_hasAudio; }
    bool GetHandRaised() const override { return m_handRaised; }
    bool GetIsTyping() const override { return m_isTyping; }
    bool GetIsSpeaking() const override { return m_isSpeaking; }
    uint32_t GetVolume() const override { return m_volume; }
    double GetEnergy() const override { return m_energy; }
    HalynSystem::String GetApplication() const override { return m_application; }
    HalynCore::ParticipantType GetSessionAuthorizationRole() const override { return m_role; }
    // Null means that no position is known, which differs from a position at the origin.
    HalynSystem::Nullable<HalynCore::Position> GetMouthPosition() const override { return m_mouthPosition; }
    bool GetMouthPositionIsRelative() const override { return m_mouthPositionIsRelative; }
    HalynSystem::Nullable<uint32_t> GetMediaPlaneVolume() const override { return m_mediaPlaneVolume; }
    HalynCore::SpokenWhileMutedCodes GetHasSpokenWhileMutedCodes() const override { return m_codes; }
    int GetIsAnonymousLogin() const override { return m_isAnonymousLogin; }

    // Each true when the value differed (and was then stored).
    bool SetDisplayName(const HalynSystem::String &name);
    // The usual pattern is to collect the results of several setters and to announce an update if
    // one of them was true. Combine them with | and not with ||, which would skip the remaining
    // setters after the first true.
    bool SetIsAudioModeratorMuted(bool v) { return Change(m_isAudioModeratorMuted, v); }
    bool SetIsTextModeratorMuted(bool v) { return Change(m_isTextModeratorMuted, v); }
    bool SetIsAudioMutedForMe(bool v) { return Change(m_isAudioMutedForMe, v); }
    bool SetIsTextMutedForMe(bool v) { return Change(m_isTextMutedForMe, v); }
    bool SetHasText(bool v) { return Change(m_hasText, v); }
    bool SetHasAudio(bool v) { return Change(m_hasAudio, v); }
    bool SetHandRaised(bool v) { return Change(m_handRaised, v); }
    bool SetIsTyping(bool v) { return Change(m_isTyping, v); }
    bool SetIsSpeaking(bool v) { return Change(m_isSpeaking, v); }
    // With 50 stored, SetVolume(50) returns false and SetVolume(60) stores 60 and returns true. No
    // range is checked here, so limits are up to the caller.
    bool SetVolume(uint32_t v) { return Change(m_volume, v); }
    // There is no tolerance: going from 0.5 to 0.5001 counts as a change, so a steady stream of
    // measurements can report one nearly every time. A NaN is unequal even to itself and would
    // count as a change on each call.
    bool SetEnergy(double v) { return Change(m_energy, v); }
    bool SetApplication(const HalynSystem::String &v) { return Change(m_application, v); }
    bool SetSessionAuthorizationRole(HalynCore::ParticipantType v) { return Change(m_role, v); }
    // Declared without a body here, unlike the setters that go through Change, but with the same
    // meaning of the result.
    bool SetHasSpokenWhileMutedCodes(const HalynCore::SpokenWhileMutedCodes &codes);
    bool SetMouthPosition(const HalynSystem::Nullable<HalynCore::Position> &p);
    bool SetMouthPositionIsRelative(bool v) { return Change(m_mouthPositionIsRelative, v); }
    // Takes a Nullable, so the value can be cleared again; going from null to 30, or back to null,
    // is a difference like any other.
    bool SetMediaPlaneVolume(const HalynSystem::Nullable<uint32_t> &v);
    // The one setter without a result: a caller that needs to know about a change must compare
    // with GetIsAnonymousLogin beforehand.
    void SetIsAnonymousLogin(int v) { m_isAnonymousLogin = v; }

protected:
    LiveParticipant() {}
    ~LiveParticipant() override {}

private:
    // Both arguments share T, so the value must have exactly the field's type; the setters'
    // parameter types see to that, turning a literal such as 60 into uint32_t before it arrives
    // here.
    template <class T>
    static bool Change(T &field, const T &v) {
        // The comparison has to come before the assignment, since afterwards the two would be
        // equal and no change could be reported.
        if (field == v) return false;
        field = v;
        return true;
    }

    HalynSip::SipFrom m_identity;
    // The mute fields are not in the order of Create's flags: the second flag there is audio
    // muted-for-me, the second field here is text moderator-muted. Match them by name, since
    // swapped bools compile without a word.
    bool m_isAudioModeratorMuted = false;
    bool m_isTextModeratorMuted = false;
    bool m_isAudioMutedForMe = false;
    bool m_isTextMutedForMe = false;
    bool m_hasText = false;
    bool m_hasAudio = false;
    double m_energy = 0.0;
    bool m_handRaised = false;
    bool m_isTyping = false;
    bool m_isSpeaking = false;
    HalynCore::SpokenWhileMutedCodes m_codes;
    // A placeholder for a new object; Create has a volume parameter of its own.
    uint32_t m_volume = 50;
    HalynSystem::String m_application;
    HalynCore::ParticipantType m_role = HalynCore::ParticipantTypeUser;
    // The position, its relative flag and the media plane volume are not parameters of Create. A
    // new participant therefore has null, true and null here until the setters are used.
    HalynSystem::Nullable<HalynCore::Position> m_mouthPosition;
    bool m_mouthPositionIsRelative = true;
    HalynSystem::Nullable<uint32_t> m_mediaPlaneVolume;
    // An int and not a bool, passed on as an int by the added event too, so values other than 0
    // and 1 keep their meaning on the way.
    int m_isAnonymousLogin = 0;
};

// The fixed uint32_t type can hold numbers outside the four names, which is why printing has a
// fallback: 1 prints as its name, 7 as "7".
enum ParticipantRemovedReason : uint32_t {
    ParticipantRemovedReasonLeft = 0,
    ParticipantRemovedReasonKicked = 1,
    ParticipantRemovedReasonBanned = 2,
    ParticipantRemovedReasonTimedOut = 3,
};

// The enumerator's name, or the number for any other value.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ParticipantRemovedReason reason);

// Announces a newcomer with only what identifies it. Mute flags, volume and the like are not part
// of it; they travel in ParticipantUpdatedEvent.
class ParticipantAddedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(ParticipantAddedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<ParticipantAddedEvent> Create(const HalynSip::SipFrom &identity,
                                                               HalynCore::ParticipantType type,
                                                               const HalynSystem::String &application,
                                                               int isAnonymousLogin);
    // The participant's identity, application and anonymous flag; type User.
    static HalynSystem::SmartPtr<ParticipantAddedEvent> Create(const LiveParticipantPtr &participant);

    // Refers into the record, so it must not outlive it, and a later SetIdentity changes what the
    // reference shows. Copy the identity to keep it.
    const HalynSip::SipFrom &GetIdentity() const { return m_identity; }
    const HalynCore::SipUri &GetUri() const { return m_identity.GetUri(); }
    const HalynSystem::String &GetDisplayName() const { return m_identity.GetDisplayName(); }
    HalynCore::ParticipantType GetParticipantType() const { return m_participantType; }
    const HalynSystem::String &GetApplication() const { return m_application; }
    int GetIsAnonymousLogin() const { return m_isAnonymousLogin; }
    // Unlike the removal, typing and message records, this one can be altered after creation, so
    // an identity can be replaced before the event is passed on. Do that before others hold the
    // record, as all holders of the pointer see the change.
    void SetIdentity(const HalynSip::SipFrom &identity) { m_identity = identity; }
    // Changes the name inside the stored identity and leaves the rest of that identity to
    // SetIdentity.
    void SetDisplayName(const HalynSystem::String &name) { m_identity.SetDisplayName(name); }

    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSystem::String ToString() const override;

private:
    ParticipantAddedEvent(const HalynSip::SipFrom &identity, HalynCore::ParticipantType type,
                          const HalynSystem::String &application, int anonymous)
        : m_identity(identity), m_participantType(type), m_application(application), m_isAnonymousLogin(anonymous) {}

    HalynSip::SipFrom m_identity;
    // Has no default value; the constructor sets it, and both Create overloads have to supply one.
    HalynCore::ParticipantType m_participantType;
    HalynSystem::String m_application;
    int m_isAnonymousLogin;
};

// Tells who has gone and why. It carries the whole identity, so a listener can still show the name
// after the participant object has been dropped.
class ParticipantRemovedEvent : public HalynSystem::EventMessage {
public:
    static HalynSystem::SmartPtr<ParticipantRemovedEvent> Create(const HalynSip::SipFrom &identity,
                                                                 ParticipantRemovedReason reason);
    const HalynSip::SipFrom &GetIdentity() const { return m_identity; }
    ParticipantRemovedReason GetReason() const { return m_reason; }

    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSystem::String ToString() const override;

private:
    ParticipantRemovedEvent(const HalynSip::SipFrom &identity, ParticipantRemovedReason reason)
        : m_identity(identity), m_reason(reason) {}

    HalynSip::SipFrom m_identity;
    ParticipantRemovedReason m_reason;
};

// Two bases with separate jobs: EventMessage lets the record travel as an event, and
// _ParticipantProperties stores the values. It is a complete snapshot and not a difference, so a
// listener that wants to know what changed must compare it with what it had before.
class ParticipantUpdatedEvent : public HalynSystem::EventMessage, public HalynCore::_ParticipantProperties {
    HALYN_CLASS_NAME(ParticipantUpdatedEvent, HalynSystem::EventMessage)

    // Every property of the participant as it is now.
    static HalynSystem::SmartPtr<ParticipantUpdatedEvent> Create(const HalynCore::IParticipantProperties &p);

    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSystem::String ToString() const override;

private:
    // Starts without values and is private, so that outside code only gets records that Create has
    // filled.
    ParticipantUpdatedEvent() {}
};

// Carries just the URI and the new state, so a listener has to look up the participant by URI for
// anything else.
class ParticipantTypingStateChangedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(ParticipantTypingStateChangedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<ParticipantTypingStateChangedEvent> Create(const HalynCore::SipUri &uri, bool typing);
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    bool GetIsTyping() const { return m_typing; }
    // Building a new record from the two fields is a full copy, as the class holds nothing else; a
    // field added later must be passed here too or copies would lose it.
    HalynSystem::EventMessagePtr DeepCopy() const override { return Create(m_uri, m_typing); }

private:
    ParticipantTypingStateChangedEvent(const HalynCore::SipUri &uri, bool typing) : m_uri(uri), m_typing(typing) {}
    HalynCore::SipUri m_uri;
    bool m_typing;
};

// Has the same shape as the typing record but is a type of its own, so the two events cannot be
// mixed up by a listener.
class ParticipantHandRaisedStateChangedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(ParticipantHandRaisedStateChangedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<ParticipantHandRaisedStateChangedEvent> Create(const HalynCore::SipUri &uri,
                                                                                bool handRaised);
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    bool GetIsHandRaised() const { return m_handRaised; }
    HalynSystem::EventMessagePtr DeepCopy() const override { return Create(m_uri, m_handRaised); }

private:
    ParticipantHandRaisedStateChangedEvent(const HalynCore::SipUri &uri, bool raised)
        : m_uri(uri), m_handRaised(raised) {}
    HalynCore::SipUri m_uri;
    // The state after the change, so a lowered hand is reported by the same record with false.
    bool m_handRaised;
};

// A session's text message. The SIP layer has a class of the same short
// name: a down-cast by name alone could take one for the other, so casts to
// this one also check the real type.
class IncomingMessageEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(IncomingMessageEvent, HalynSystem::EventMessage)

    // The content type comes second here; the record keeps the content first.
    static HalynSystem::SmartPtr<IncomingMessageEvent> Create(const HalynSip::SipFrom &sender,
                                                              const HalynSystem::String &contentType,
                                                              const HalynSystem::String &content);
    const HalynSip::SipFrom &GetSender() const { return m_sender; }
    const HalynSystem::String &GetContent() const { return m_content; }
    const HalynSystem::String &GetContentType() const { return m_contentType; }
    // Follows Create's order, type before content. Using the constructor's order would compile, as
    // both are strings, and each copy would swap the two.
    HalynSystem::EventMessagePtr DeepCopy() const override { return Create(m_sender, m_contentType, m_content); }

private:
    // Takes the content before the type, the reverse of Create: Create(sender, "text/plain", "hi")
    // has to arrive here as (sender, "hi", "text/plain").
    IncomingMessageEvent(const HalynSip::SipFrom &sender, const HalynSystem::String &content,
                         const HalynSystem::String &contentType)
        : m_sender(sender), m_content(content), m_contentType(contentType) {}
    HalynSip::SipFrom m_sender;
    HalynSystem::String m_content;
    HalynSystem::String m_contentType;
};

}  // namespace HalynClient
