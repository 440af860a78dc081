// Received frames as the voice processor uses them: each frame of a decoder
// payload becomes one item with the talker's decoded audio, the participant
// state the media server reported, or both. Made per frame on the voice
// processor's audio thread and used there only.
#pragma once

#include <cstdint>

#include "halyn.core/MediaPayload.h"
#include "halyn.core/Module.h"
#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/Position.h"
#include "halyn.core/SessionHashResolver.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynMedia {

// A talker's decoded frame: PCM (codec None, 16-bit mono at the codec's rate)
// and the encoded bytes it came from, which keep the codec's format.
class MtiInboundAudioPayload : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(MtiInboundAudioPayload, HalynSystem::SharedStaObject)

    // Takes both payloads over; the PCM payload must not be null.
    static HalynSystem::SmartPtr<MtiInboundAudioPayload> Create(const HalynCore::MediaPayloadPtr &pcm,
                                                                const HalynCore::MediaPayloadPtr &encoded);

    const HalynCore::MediaPayloadPtr &GetAudioPayload() const { return m_pcm; }
    const HalynCore::MediaPayloadPtr &GetEncodedPayload() const { return m_encoded; }
    // The PCM payload, with its encoded data, for the mixer; none is left.
    HalynCore::MediaPayloadPtr DetachPCMEncodedAudioPayload();

    double GetEnergy() const { return m_energy; }
    // Also the PCM payload's energy.
    void SetEnergy(double energy);
    bool GetIsSpeaking() const { return m_isSpeaking; }
    // Also the PCM payload's speaking flag.
    void SetIsSpeaking(bool speaking);
    bool GetIsInjectedAudio() const { return m_isInjectedAudio; }
    void SetIsInjectedAudio(bool injected) { m_isInjectedAudio = injected; }
    const HalynSystem::Nullable<HalynCore::Position> &GetMouth() const { return m_mouth; }
    void SetMouth(const HalynSystem::Nullable<HalynCore::Position> &mouth) { m_mouth = mouth; }
    uint32_t GetUserHash() const { return m_userHash; }
    void SetUserHash(uint32_t hash) { m_userHash = hash; }
    uint32_t GetSessionHash() const { return m_sessionHash; }
    void SetSessionHash(uint32_t hash) { m_sessionHash = hash; }

    HalynSystem::String ToString() const override;

protected:
    MtiInboundAudioPayload(const HalynCore::MediaPayloadPtr &pcm, const HalynCore::MediaPayloadPtr &encoded);
    ~MtiInboundAudioPayload() override {}

private:
    HalynCore::MediaPayloadPtr m_pcm;
    double m_energy;
    bool m_isSpeaking;
    HalynSystem::Nullable<HalynCore::Position> m_mouth;
    uint32_t m_userHash;
    uint32_t m_sessionHash;
    HalynCore::MediaPayloadPtr m_encoded;
    bool m_isInjectedAudio;
};

// What the media server reported about one participant; every field but
// the available codecs may be absent. Setters mark a field present.
class MtiInboundRosterListUpdate : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(MtiInboundRosterListUpdate, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<MtiInboundRosterListUpdate> Create();

#define HALYN_ROSTER_FIELDS(X)                                                          \
    X(HalynCore::SipUri, Uri, m_uri)                                                    \
    X(HalynSystem::String, DisplayName, m_displayName)                                  \
    X(HalynSystem::String, AliasName, m_aliasName)                                      \
    X(HalynSystem::String, TagName, m_tagName)                                          \
    X(bool, InAudio, m_inAudio)                                                         \
    X(bool, ModeratorMutedAudio, m_moderatorMutedAudio)                                 \
    X(bool, LocallyMutedAudio, m_locallyMutedAudio)                                     \
    X(HalynCore::LeftChannelReason, LeftAudioReason, m_leftAudioReason)                 \
    X(bool, InText, m_inText)                                                           \
    X(bool, ModeratorMutedText, m_moderatorMutedText)                                   \
    X(bool, LocallyMutedText, m_locallyMutedText)                                       \
    X(HalynCore::LeftChannelReason, LeftTextReason, m_leftTextReason)                   \
    X(bool, HandRaised, m_handRaised)                                                   \
    X(bool, Typing, m_typing)                                                           \
    X(uint32_t, UserHash, m_userHash)                                                   \
    X(uint32_t, SessionHash, m_sessionHash)                                             \
    X(HalynCore::ParticipantType, SessionAuthorizationRole, m_sessionAuthorizationRole) \
    X(bool, IsAnonymousLogin, m_isAnonymousLogin)

#define HALYN_ROSTER_ACCESSORS(Type, Name, member)                          \
    const HalynSystem::Nullable<Type> &Get##Name() const { return member; } \
    void Set##Name(const Type &value) { member.SetValue(value); }
    HALYN_ROSTER_FIELDS(HALYN_ROSTER_ACCESSORS)
#undef HALYN_ROSTER_ACCESSORS

    uint32_t GetAvailableCodecs() const { return m_availableCodecs; }
    void SetAvailableCodecs(uint32_t mask) { m_availableCodecs = mask; }

    // Alias name, tag name, role and anonymous login take no part.
    bool operator==(const MtiInboundRosterListUpdate &other) const;
    bool operator!=(const MtiInboundRosterListUpdate &other) const { return !(*this == other); }

    HalynSystem::String ToString() const override;

protected:
    MtiInboundRosterListUpdate() : m_availableCodecs(0) {}
    ~MtiInboundRosterListUpdate() override {}

private:
#define HALYN_ROSTER_MEMBER(Type, Name, member) HalynSystem::Nullable<Type> member;
    HALYN_ROSTER_FIELDS(HALYN_ROSTER_MEMBER)
#undef HALYN_ROSTER_MEMBER
    uint32_t m_availableCodecs;
};

class MtiInboundPayloadItem : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(MtiInboundPayloadItem, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<MtiInboundPayloadItem> Create();

    // Not filled by the frame reader: the talker's hashes are in the parts.
    uint32_t GetUserHash() const { return m_userHash; }
    uint32_t GetSessionHash() const { return m_sessionHash; }
    const HalynSystem::SmartPtr<MtiInboundAudioPayload> &GetAudioPayload() const { return m_audio; }
    void SetAudioPayload(const HalynSystem::SmartPtr<MtiInboundAudioPayload> &audio) { m_audio = audio; }
    const HalynSystem::SmartPtr<MtiInboundRosterListUpdate> &GetRosterListUpdate() const { return m_roster; }
    void SetRosterListUpdate(const HalynSystem::SmartPtr<MtiInboundRosterListUpdate> &roster) { m_roster = roster; }

    HalynSystem::String ToString() const override;

protected:
    MtiInboundPayloadItem() : m_userHash(0), m_sessionHash(0) {}
    ~MtiInboundPayloadItem() override {}

private:
    uint32_t m_userHash;
    uint32_t m_sessionHash;
    HalynSystem::SmartPtr<MtiInboundAudioPayload> m_audio;
    HalynSystem::SmartPtr<MtiInboundRosterListUpdate> m_roster;
};

typedef HalynSystem::Vector<HalynSystem::SmartPtr<MtiInboundPayloadItem>> MtiInboundPayloadItems;

class MtiInboundPayload : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(MtiInboundPayload, HalynSystem::SharedStaObject)

    // Reads every frame of payload (taken over) into items, in frame order.
    // A frame that breaks the size rules ends the reading with a logged
    // assertion; the items before it stay. Bare roster user names are
    // completed with the domain of the session that resolver gives.
    static HalynSystem::SmartPtr<MtiInboundPayload> Create(const HalynCore::ISessionHashResolver &resolver,
                                                           const HalynCore::MediaPayloadPtr &payload);

    const MtiInboundPayloadItems &GetItems() const { return m_items; }

protected:
    MtiInboundPayload(const HalynCore::ISessionHashResolver &resolver, const HalynCore::MediaPayloadPtr &payload);
    ~MtiInboundPayload() override {}

private:
    MtiInboundPayloadItems m_items;
};

typedef HalynSystem::SmartPtr<MtiInboundPayload> MtiInboundPayloadPtr;

}  // namespace HalynMedia
