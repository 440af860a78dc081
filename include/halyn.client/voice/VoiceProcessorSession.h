// VoiceProcessorSession: the voice processor's record of one channel or
// one-to-one call - the local user's mouth and ears there, the channel's 3D
// settings and their link to the render context, the session's render volume
// and mute, its talkers (by URI and by voice hash) and its blocked users.
// Made and dropped by the voice processor; audio apartment only, no lock.
#pragma once

#include <cstdint>

#include "halyn.client/voice/CachedProperty.h"
#include "halyn.client/voice/SessionBlocker.h"
#include "halyn.client/voice/VoiceProcessorParticipant.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/MtiInboundPayload.h"
#include "halyn.media/ParticipantStateChangedEvent.h"
#include "halyn.media/VolumeTransformer.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/Map.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynClient {

class VoiceProcessorSession;
typedef HalynSystem::SmartPtr<VoiceProcessorSession> VoiceProcessorSessionPtr;

class VoiceProcessorSession : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceProcessorSession, HalynSystem::SharedStaObject)

    typedef SessionBlocker::Users Users;
    typedef HalynSystem::Map<HalynCore::SipUri, VoiceProcessorParticipantPtr> ParticipantsByUri;
    typedef HalynSystem::Map<uint32_t, VoiceProcessorParticipantPtr> ParticipantsByHash;

    static VoiceProcessorSessionPtr Create(const HalynCore::SipUri &sessionUri, uint32_t sessionHash,
                                           const HalynSystem::String &sessionHandle,
                                           const HalynSystem::TimeSpan &frameInterval,
                                           const HalynCore::SipUri &localUserUri, const Users &blockedUsers);

    const HalynCore::SipUri &GetSessionUri() const { return m_sessionUri; }
    uint32_t GetHash() const { return m_sessionHash; }

    const HalynSystem::Nullable<HalynCore::Position> &GetMouth() const { return m_mouth.Get(); }
    void SetMouth(const HalynCore::Position &mouth) { m_mouth.Set(mouth); }
    bool GetMouthIsDirty() const { return m_mouth.GetChanged(); }
    void ClearMouthIsDirty() { m_mouth.ClearChanged(); }
    const HalynSystem::Nullable<HalynCore::Position> &GetEars() const { return m_ears.Get(); }
    // Also the render context's listening position, whatever the channel type.
    void SetEars(const HalynCore::Position &ears);
    bool GetEarsAreDirty() const { return m_ears.GetChanged(); }
    void ClearEarsAreDirty() { m_ears.ClearChanged(); }
    const HalynSystem::Nullable<HalynCore::Position> &GetSessionPosition() const { return m_sessionPosition; }
    // Every talker's mouth follows it.
    void SetSessionPosition(const HalynSystem::Nullable<HalynCore::Position> &position);

    void SetProperties(const HalynCore::ChannelAudioEffectProperties &properties);
    const HalynSystem::Nullable<HalynCore::ChannelAudioEffectProperties> &GetProperties() const { return m_properties; }
    // The properties' type, 1 (static) while none are set.
    HalynCore::ChannelAudioEffectType GetChannelAudioEffectType() const;
    // Null detaches the talkers from the old unit's mixer.
    void SetAudioUnit(const HalynMedia::AudioUnitPtr &unit);
    const HalynMedia::AudioUnitPtr &GetAudioUnit() const { return m_audioUnit; }

    uint32_t GetCaptureVolume() const { return m_captureVolume; }
    void SetCaptureVolume(uint32_t v) { m_captureVolume = v; }
    uint32_t GetRenderVolume() const { return m_renderVolume; }
    void SetRenderVolume(uint32_t v) { m_renderVolume = v; }
    bool GetRenderMuted() const { return m_renderMuted; }
    void SetRenderMuted(bool v) { m_renderMuted = v; }
    bool GetAudioActive() const { return m_audioActive; }
    void SetAudioActive(bool v) { m_audioActive = v; }
    bool GetTransmitVadUpdated() const { return m_transmitVadUpdated; }
    void SetTransmitVadUpdated(bool v) { m_transmitVadUpdated = v; }

    // 3006 when no participant has that URI.
    HalynSystem::MethodResult<uint32_t> GetParticipantVolume(const HalynCore::SipUri &user) const;
    HalynSystem::VoidMethodResult SetParticipantVolume(const HalynCore::SipUri &user, uint32_t volume);
    HalynSystem::VoidMethodResult SetParticipantMuted(const HalynCore::SipUri &user, bool muted);
    VoiceProcessorParticipantPtr FindParticipant(uint32_t userHash) const;
    VoiceProcessorParticipantPtr FindParticipant(const HalynCore::SipUri &user) const;
    const ParticipantsByUri &GetParticipants() const { return m_participants; }
    const ParticipantsByHash &GetParticipantsByHash() const { return m_participantsByHash; }

    VoiceProcessorParticipantPtr AddParticipant(const HalynMedia::RenderContextPtr &context, uint32_t userHash,
                                                const HalynSip::SipFrom &identity, bool inAudio, bool isAnonymousLogin,
                                                bool isPlaceholder, bool isInjectedAudio);
    void RemoveParticipant(const VoiceProcessorParticipantPtr &participant);

    // The URIs whose local mute it turned on (a blocked newcomer).
    Users ProcessInboundRosterUpdate(const HalynSystem::SmartPtr<HalynMedia::MtiInboundRosterListUpdate> &update);
    void ProcessInboundAudioPayloadItem(const HalynSystem::SmartPtr<HalynMedia::MtiInboundAudioPayload> &item,
                                        const VoiceProcessorParticipantPtr &participant, bool outOfFocus);
    // A plain frame of the call's far end.
    void ProcessPSTNPayloadItem(HalynCore::MediaPayloadPtr &frame);
    // The local user's item first while present, last in the tick it leaves.
    void GenerateParticipantStateChangeEvents(const HalynMedia::ParticipantStateChangedEventPtr &event,
                                              HalynMedia::AudioEventFrequency frequency, bool reportDue);
    void UpdateVads(const HalynCore::MediaFormat &format);
    void CleanUpDeadParticipants();
    bool GetIsDead() const { return m_dead; }
    void Close() {}
    // AND of the talkers' codec masks; all bits with no talker.
    uint32_t GetCommonAvailableCodecs() const;

    void P2PRemoteAudioStarted(const HalynMedia::ParticipantStateChangedEventPtr &event,
                               const HalynCore::SipUri &localUserUri);
    void P2PRemoteAudioStopped(const HalynMedia::ParticipantStateChangedEventPtr &event);

    // The users present whose local mute the call changed.
    Users BlockUsers(const Users &users);
    Users UnblockUsers(const Users &users);
    Users ClearBlockedUsers();
    bool ShouldNotRenderAudio(uint32_t userHash) const { return m_blocker.ShouldNotRenderAudio(userHash); }

    HalynSystem::String ToString() const override;

protected:
    VoiceProcessorSession(const HalynCore::SipUri &sessionUri, uint32_t sessionHash,
                          const HalynSystem::String &sessionHandle, const HalynSystem::TimeSpan &frameInterval,
                          const HalynCore::SipUri &localUserUri, const Users &blockedUsers);
    ~VoiceProcessorSession() override {}

    virtual VoiceProcessorParticipantPtr CreateParticipant(const HalynSystem::TimeSpan &frameInterval,
                                                           uint32_t userHash, uint32_t sessionHash,
                                                           const HalynSip::SipFrom &identity,
                                                           const HalynCore::SipUri &sessionUri, bool inAudio,
                                                           uint32_t vadHangover, uint32_t vadSensitivity,
                                                           bool isAnonymousLogin, bool isPlaceholder);

private:
    void UpdateContextIfPossible();
    HalynMedia::RenderContextPtr CurrentContext() const;

    HalynCore::SipUri m_sessionUri;
    uint32_t m_sessionHash;
    HalynSystem::String m_sessionHandle;
    HalynSystem::TimeSpan m_frameInterval;
    HalynCore::SipUri m_localUserUri;
    CachedProperty<HalynSystem::Nullable<HalynCore::Position>> m_mouth;
    CachedProperty<HalynSystem::Nullable<HalynCore::Position>> m_ears;
    HalynSystem::Nullable<HalynCore::Position> m_sessionPosition;
    HalynSystem::Nullable<HalynCore::ChannelAudioEffectProperties> m_properties;
    uint32_t m_captureVolume;
    uint32_t m_renderVolume;
    bool m_renderMuted;
    bool m_audioActive;
    bool m_transmitVadUpdated;
    HalynMedia::AudioUnitPtr m_audioUnit;
    ParticipantsByUri m_participants;
    ParticipantsByHash m_participantsByHash;
    HalynMedia::VolumeTransformerPtr m_volumeTransformer;
    bool m_dead;
    SessionBlocker m_blocker;
};

}  // namespace HalynClient
