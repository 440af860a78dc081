// The voice processor's report of its participants' state: one event with
// one item per participant. Built on the voice processor's real-time
// apartment and never changed once posted; another apartment reads the copy
// DeepCopy makes, never the original.
#pragma once

#include <cstdint>

#include "halyn.core/Module.h"
#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/SipUri.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynMedia {

// One participant's state in one session. The session and identity are fixed at construction,
// since neither has a setter; the rest starts at the defaults Create lists and is filled in by the
// code that asked for the item. Audio and text keep parallel sets of fields: presence, moderator
// mute, local mute and a reason for leaving.
class ParticipantStateChangedEventItem : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(ParticipantStateChangedEventItem, HalynSystem::EventMessage)

    // Every bool false, both reasons unset, no codes, volume 0, energy 0.0,
    // role User, anonymous 0.
    static HalynSystem::SmartPtr<ParticipantStateChangedEventItem> Create(const HalynCore::SipUri &sessionUri,
                                                                          const HalynSip::SipFrom &identity);

    const HalynCore::SipUri &GetSessionUri() const { return m_sessionUri; }
    const HalynSip::SipFrom &GetIdentity() const { return m_identity; }
    // Read through the identity rather than stored apart, so the URI and display name can't drift
    // from it. Both are references into this item and last no longer than it does.
    const HalynCore::SipUri &GetUserUri() const { return m_identity.GetUri(); }
    const HalynSystem::String &GetDisplayName() const { return m_identity.GetDisplayName(); }

    // The setters are independent of one another. SetInAudio(false), for example, leaves the audio
    // reason unset until SetLeftAudioReason is called, so the caller has to keep related fields
    // consistent.
    bool GetInAudio() const { return m_inAudio; }
    void SetInAudio(bool v) { m_inAudio = v; }
    bool GetModeratorMutedAudio() const { return m_moderatorMutedAudio; }
    void SetModeratorMutedAudio(bool v) { m_moderatorMutedAudio = v; }
    bool GetLocallyMutedAudio() const { return m_locallyMutedAudio; }
    void SetLocallyMutedAudio(bool v) { m_locallyMutedAudio = v; }
    const HalynSystem::Nullable<HalynCore::LeftChannelReason> &GetLeftAudioReason() const { return m_leftAudioReason; }
    // Copies presence and value: an unset reason clears it.
    void SetLeftAudioReason(const HalynSystem::Nullable<HalynCore::LeftChannelReason> &r) { m_leftAudioReason = r; }
    bool GetInText() const { return m_inText; }
    void SetInText(bool v) { m_inText = v; }
    bool GetModeratorMutedText() const { return m_moderatorMutedText; }
    void SetModeratorMutedText(bool v) { m_moderatorMutedText = v; }
    bool GetLocallyMutedText() const { return m_locallyMutedText; }
    void SetLocallyMutedText(bool v) { m_locallyMutedText = v; }
    const HalynSystem::Nullable<HalynCore::LeftChannelReason> &GetLeftTextReason() const { return m_leftTextReason; }
    void SetLeftTextReason(const HalynSystem::Nullable<HalynCore::LeftChannelReason> &r) { m_leftTextReason = r; }
    // Returned by value: inserting into the result doesn't change the item. Use
    // AddHasSpokenWhileMutedCode for that.
    HalynCore::SpokenWhileMutedCodes GetHasSpokenWhileMutedCodes() const { return m_hasSpokenWhileMutedCodes; }
    void SetHasSpokenWhileMutedCodes(const HalynCore::SpokenWhileMutedCodes &codes) {
        m_hasSpokenWhileMutedCodes = codes;
    }
    // Adds to the codes already held, whereas SetHasSpokenWhileMutedCodes replaces them all, so a
    // Set after an Add drops the added code.
    void AddHasSpokenWhileMutedCode(HalynCore::AudioHasSpokenWhileMutedCode code) {
        m_hasSpokenWhileMutedCodes.insert(code);
    }
    bool GetHandRaised() const { return m_handRaised; }
    void SetHandRaised(bool v) { m_handRaised = v; }
    bool GetTyping() const { return m_typing; }
    void SetTyping(bool v) { m_typing = v; }
    bool GetIsSpeaking() const { return m_isSpeaking; }
    void SetIsSpeaking(bool v) { m_isSpeaking = v; }
    // Volume and energy are stored as given, with no range check or scaling, and neither affects
    // the speaking flag.
    uint32_t GetVolume() const { return m_volume; }
    void SetVolume(uint32_t v) { m_volume = v; }
    double GetEnergy() const { return m_energy; }
    void SetEnergy(double v) { m_energy = v; }
    HalynCore::ParticipantType GetSessionAuthorizationRole() const { return m_sessionAuthorizationRole; }
    void SetSessionAuthorizationRole(HalynCore::ParticipantType role) { m_sessionAuthorizationRole = role; }
    // An int, not a bool: whatever value is set comes back unchanged.
    int GetIsAnonymousLogin() const { return m_isAnonymousLogin; }
    void SetIsAnonymousLogin(int v) { m_isAnonymousLogin = v; }

    // A new item with every field copied.
    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSystem::String ToString() const override;

protected:
    // The bool and number members have no initialisers in the class, so a newly added one needs
    // its starting value set by this constructor; otherwise a fresh item would carry an
    // indeterminate value.
    ParticipantStateChangedEventItem(const HalynCore::SipUri &sessionUri, const HalynSip::SipFrom &identity);
    // Memberwise, so a field added below is copied without a change here. Being protected, it
    // keeps outside code from copying an item by value; DeepCopy is the public way.
    ParticipantStateChangedEventItem(const ParticipantStateChangedEventItem &other) = default;
    ~ParticipantStateChangedEventItem() override {}

private:
    // Declared before the session URI, so it is initialised first, although the constructor takes
    // the session URI first.
    HalynSip::SipFrom m_identity;
    HalynCore::SipUri m_sessionUri;
    bool m_inAudio;
    bool m_moderatorMutedAudio;
    bool m_locallyMutedAudio;
    HalynSystem::Nullable<HalynCore::LeftChannelReason> m_leftAudioReason;
    bool m_inText;
    bool m_moderatorMutedText;
    bool m_locallyMutedText;
    HalynSystem::Nullable<HalynCore::LeftChannelReason> m_leftTextReason;
    HalynCore::SpokenWhileMutedCodes m_hasSpokenWhileMutedCodes;
    bool m_handRaised;
    bool m_typing;
    bool m_isSpeaking;
    uint32_t m_volume;
    double m_energy;
    HalynCore::ParticipantType m_sessionAuthorizationRole;
    int m_isAnonymousLogin;
};

typedef HalynSystem::SmartPtr<ParticipantStateChangedEventItem> ParticipantStateChangedEventItemPtr;
// Holds counted pointers, so copying this vector would share the items between both copies. That
// is why an event's DeepCopy has to copy the items as well.
typedef HalynSystem::Vector<ParticipantStateChangedEventItemPtr,
                            HalynSystem::LessThan<ParticipantStateChangedEventItemPtr>, 8>
    ParticipantStateChangedEventItems;

// Starts with no items and grows through AddParticipantStateChange, which hands back the item it
// appended. The caller's later setter calls therefore show up in the event, and have to be
// finished before it is posted.
class ParticipantStateChangedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(ParticipantStateChangedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<ParticipantStateChangedEvent> Create();

    // A new item for the participant, appended; the caller fills it.
    ParticipantStateChangedEventItemPtr AddParticipantStateChange(const HalynCore::SipUri &sessionUri,
                                                                  const HalynSip::SipFrom &identity);
    // The const reference guards the list, not its contents: the elements point to non-const items
    // whose setters still work, so readers must leave them alone. It is valid while the event
    // lives.
    const ParticipantStateChangedEventItems &GetItems() const { return m_items; }

    // A new event holding a deep copy of each item, in order.
    HalynSystem::EventMessagePtr DeepCopy() const override;
    HalynSystem::String ToString() const override;

protected:
    ParticipantStateChangedEvent() {}
    ~ParticipantStateChangedEvent() override {}

private:
    ParticipantStateChangedEventItems m_items;
};

typedef HalynSystem::SmartPtr<ParticipantStateChangedEvent> ParticipantStateChangedEventPtr;

}  // namespace HalynMedia
