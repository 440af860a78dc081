#include "halyn.media/ParticipantStateChangedEvent.h"

#include "halyn.system/StringStream.h"

using HalynSystem::EventMessagePtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynMedia {

ParticipantStateChangedEventItem::ParticipantStateChangedEventItem(const HalynCore::SipUri &sessionUri,
                                                                   const HalynSip::SipFrom &identity)
    : m_identity(identity),
      m_sessionUri(sessionUri),
      m_inAudio(false),
      m_moderatorMutedAudio(false),
      m_locallyMutedAudio(false),
      m_inText(false),
      m_moderatorMutedText(false),
      m_locallyMutedText(false),
      m_handRaised(false),
      m_typing(false),
      m_isSpeaking(false),
      m_volume(0),
      m_energy(0.0),
      m_sessionAuthorizationRole(HalynCore::ParticipantTypeUser),
      m_isAnonymousLogin(0) {}

SmartPtr<ParticipantStateChangedEventItem> ParticipantStateChangedEventItem::Create(const HalynCore::SipUri &sessionUri,
                                                                                    const HalynSip::SipFrom &identity) {
    return SmartPtr<ParticipantStateChangedEventItem>::FromNew(
        new ParticipantStateChangedEventItem(sessionUri, identity));
}

EventMessagePtr ParticipantStateChangedEventItem::DeepCopy() const {
    return EventMessagePtr::FromNew(new ParticipantStateChangedEventItem(*this));
}

String ParticipantStateChangedEventItem::ToString() const {
    HalynSystem::StringStream s;
    s << "{ "
      << " m_sessionUri=" << m_sessionUri << " m_identity=" << m_identity.ToString() << " m_inAudio=" << m_inAudio
      << " m_inText=" << m_inText << " m_energy=" << m_energy << " m_isSpeaking=" << m_isSpeaking
      << " m_volume=" << m_volume << " m_moderatorMutedAudio=" << m_moderatorMutedAudio
      << " m_locallyMutedAudio=" << m_locallyMutedAudio << " m_leftAudioReason=" << m_leftAudioReason
      << " m_moderatorMutedText=" << m_moderatorMutedText << " m_locallyMutedText=" << m_locallyMutedText
      << " m_leftTextReason=" << m_leftTextReason << " m_handRaised=" << m_handRaised << " m_typing=" << m_typing
      << " m_isAnonymousLogin=" << m_isAnonymousLogin << " }";
    return s.str();
}

SmartPtr<ParticipantStateChangedEvent> ParticipantStateChangedEvent::Create() {
    return SmartPtr<ParticipantStateChangedEvent>::FromNew(new ParticipantStateChangedEvent());
}

ParticipantStateChangedEventItemPtr ParticipantStateChangedEvent::AddParticipantStateChange(
    const HalynCore::SipUri &sessionUri, const HalynSip::SipFrom &identity) {
    ParticipantStateChangedEventItemPtr item = ParticipantStateChangedEventItem::Create(sessionUri, identity);
    m_items.push_back(item);
    return item;
}

EventMessagePtr ParticipantStateChangedEvent::DeepCopy() const {
    SmartPtr<ParticipantStateChangedEvent> copy = Create();
    for (const ParticipantStateChangedEventItemPtr &item : m_items) {
        ParticipantStateChangedEventItemPtr itemCopy(item->DeepCopy());
        copy->m_items.push_back(itemCopy);
    }
    return copy;
}

String ParticipantStateChangedEvent::ToString() const {
    HalynSystem::StringStream s;
    s << "{ " << EventMessage::ToString() << " m_items={";
    for (const ParticipantStateChangedEventItemPtr &item : m_items) s << " " << item.ToString();
    s << " } } ";
    return s.str();
}

}  // namespace HalynMedia
