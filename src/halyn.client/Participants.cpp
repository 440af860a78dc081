#include "halyn.client/Participants.h"

#include "halyn.system/StringStream.h"

using HalynCore::ParticipantType;
using HalynCore::Position;
using HalynCore::SpokenWhileMutedCodes;
using HalynSip::SipFrom;
using HalynSystem::EventMessagePtr;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynClient {

LiveParticipantPtr LiveParticipant::Create(const SipFrom &identity, bool isAudioModeratorMuted, bool isAudioMutedForMe,
                                           bool isTextModeratorMuted, bool isTextMutedForMe, bool hasText,
                                           bool hasAudio, bool handRaised, bool isTyping, bool isSpeaking,
                                           uint32_t volume, double energy, const String &application,
                                           ParticipantType role, const SpokenWhileMutedCodes &codes,
                                           int isAnonymousLogin) {
    LiveParticipantPtr p = LiveParticipantPtr::FromNew(new LiveParticipant());
    p->m_identity = identity;
    p->m_isAudioModeratorMuted = isAudioModeratorMuted;
    p->m_isAudioMutedForMe = isAudioMutedForMe;
    p->m_isTextModeratorMuted = isTextModeratorMuted;
    p->m_isTextMutedForMe = isTextMutedForMe;
    p->m_hasText = hasText;
    p->m_hasAudio = hasAudio;
    p->m_handRaised = handRaised;
    p->m_isTyping = isTyping;
    p->m_isSpeaking = isSpeaking;
    p->m_volume = volume;
    p->m_energy = energy;
    p->m_application = application;
    p->m_role = role;
    p->m_codes = codes;
    p->m_isAnonymousLogin = isAnonymousLogin;
    return p;
}

bool LiveParticipant::SetDisplayName(const String &name) {
    if (m_identity.GetDisplayName() == name) return false;
    m_identity.SetDisplayName(name);
    return true;
}

bool LiveParticipant::SetHasSpokenWhileMutedCodes(const SpokenWhileMutedCodes &codes) {
    bool same = codes.size() == m_codes.size();
    for (size_t i = 0; same && i < codes.size(); ++i) same = codes[i] == m_codes[i];
    if (same) return false;
    m_codes = codes;
    return true;
}

bool LiveParticipant::SetMouthPosition(const Nullable<Position> &p) {
    if (p == m_mouthPosition) return false;
    m_mouthPosition = p;  // an absent value clears only the presence
    return true;
}

bool LiveParticipant::SetMediaPlaneVolume(const Nullable<uint32_t> &v) {
    if (v == m_mediaPlaneVolume) return false;
    m_mediaPlaneVolume = v;
    return true;
}

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ParticipantRemovedReason reason) {
    switch (reason) {
    case ParticipantRemovedReasonLeft:
        return stream << "ParticipantRemovedReasonLeft";
    case ParticipantRemovedReasonKicked:
        return stream << "ParticipantRemovedReasonKicked";
    case ParticipantRemovedReasonBanned:
        return stream << "ParticipantRemovedReasonBanned";
    case ParticipantRemovedReasonTimedOut:
        return stream << "ParticipantRemovedReasonTimedOut";
    }
    return stream << static_cast<uint32_t>(reason);
}

namespace {

const char *RoleName(ParticipantType t) {
    switch (t) {
    case HalynCore::ParticipantTypeUser:
        return "ParticipantTypeUser";
    case HalynCore::ParticipantTypeModerator:
        return "ParticipantTypeModerator";
    case HalynCore::ParticipantTypeOwner:
        return "ParticipantTypeOwner";
    }
    return "?";
}

}  // namespace

SmartPtr<ParticipantAddedEvent> ParticipantAddedEvent::Create(const SipFrom &identity, ParticipantType type,
                                                              const String &application, int isAnonymousLogin) {
    return SmartPtr<ParticipantAddedEvent>::FromNew(
        new ParticipantAddedEvent(identity, type, application, isAnonymousLogin));
}

SmartPtr<ParticipantAddedEvent> ParticipantAddedEvent::Create(const LiveParticipantPtr &p) {
    return Create(p->GetIdentity(), HalynCore::ParticipantTypeUser, p->GetApplication(), p->GetIsAnonymousLogin());
}

EventMessagePtr ParticipantAddedEvent::DeepCopy() const {
    return Create(m_identity, m_participantType, m_application, m_isAnonymousLogin);
}

String ParticipantAddedEvent::ToString() const {
    HalynSystem::StringStream s;
    s << EventMessage::ToString() << " m_identity=" << m_identity.ToString()
      << " m_participantType=" << RoleName(m_participantType) << " m_application=" << m_application
      << "m_isAnonymousLogin" << m_isAnonymousLogin;
    return s.str();
}

SmartPtr<ParticipantRemovedEvent> ParticipantRemovedEvent::Create(const SipFrom &identity,
                                                                  ParticipantRemovedReason reason) {
    return SmartPtr<ParticipantRemovedEvent>::FromNew(new ParticipantRemovedEvent(identity, reason));
}

EventMessagePtr ParticipantRemovedEvent::DeepCopy() const { return Create(m_identity, m_reason); }

String ParticipantRemovedEvent::ToString() const {
    HalynSystem::StringStream s;
    s << EventMessage::ToString() << " m_identity=" << m_identity.ToString() << " m_reason=" << m_reason;
    return s.str();
}

SmartPtr<ParticipantUpdatedEvent> ParticipantUpdatedEvent::Create(const HalynCore::IParticipantProperties &p) {
    SmartPtr<ParticipantUpdatedEvent> e = SmartPtr<ParticipantUpdatedEvent>::FromNew(new ParticipantUpdatedEvent());
    static_cast<HalynCore::_ParticipantProperties &>(*e) = p;
    return e;
}

EventMessagePtr ParticipantUpdatedEvent::DeepCopy() const { return Create(*this); }

String ParticipantUpdatedEvent::ToString() const {
    HalynSystem::StringStream s;
    s << EventMessage::ToString() << " ";
    Write(s);
    return s.str();
}

SmartPtr<ParticipantTypingStateChangedEvent> ParticipantTypingStateChangedEvent::Create(const HalynCore::SipUri &uri,
                                                                                        bool typing) {
    return SmartPtr<ParticipantTypingStateChangedEvent>::FromNew(new ParticipantTypingStateChangedEvent(uri, typing));
}

SmartPtr<ParticipantHandRaisedStateChangedEvent> ParticipantHandRaisedStateChangedEvent::Create(
    const HalynCore::SipUri &uri, bool handRaised) {
    return SmartPtr<ParticipantHandRaisedStateChangedEvent>::FromNew(
        new ParticipantHandRaisedStateChangedEvent(uri, handRaised));
}

SmartPtr<IncomingMessageEvent> IncomingMessageEvent::Create(const SipFrom &sender, const String &contentType,
                                                            const String &content) {
    return SmartPtr<IncomingMessageEvent>::FromNew(new IncomingMessageEvent(sender, content, contentType));
}

}  // namespace HalynClient
