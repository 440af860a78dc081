// VoiceProcessorParticipant: one user of a voice processor session - a
// remote talker, a placeholder for a talker whose roster entry has not come
// yet, or the local user's own entry. It keeps the roster state as cached
// properties, turns each received frame of its user into what the 3D mixer
// mixes (its own voice activity detector, volume scaling, its render source),
// and once per tick reports what changed into the voice processor's
// participant-state event. Owned by its session; audio apartment only.
#pragma once

#include <cstdint>

#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.client/voice/CachedProperty.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/Module.h"
#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/MtiInboundPayload.h"
#include "halyn.media/ParticipantStateChangedEvent.h"
#include "halyn.media/VolumeTransformer.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynClient {

class VoiceProcessorParticipant;
typedef HalynSystem::SmartPtr<VoiceProcessorParticipant> VoiceProcessorParticipantPtr;

class VoiceProcessorParticipant : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceProcessorParticipant, HalynSystem::SharedStaObject)

    // vadHangover and vadSensitivity are those of the participant's own
    // detector (its session passes 100 and 43).
    static VoiceProcessorParticipantPtr Create(const HalynSystem::TimeSpan &frameInterval, uint32_t userHash,
                                               uint32_t sessionHash, const HalynSip::SipFrom &identity,
                                               const HalynCore::SipUri &sessionUri,
                                               const HalynSystem::String &sessionHandle, bool inAudio,
                                               uint32_t vadHangover, uint32_t vadSensitivity, bool isAnonymousLogin,
                                               bool isPlaceholder);

    // Frames of the channel path update speaking and energy.
    virtual bool GetUpdateEnergy() const { return true; }

    const HalynSip::SipFrom &GetIdentity() const { return m_identity; }
    uint32_t GetUserHash() const { return m_userHash; }
    const HalynCore::SipUri &GetUserUri() const { return m_identity.GetUri(); }
    const HalynSystem::Nullable<HalynCore::Position> &GetMouth() const { return m_position; }
    bool GetInAudio() const { return m_inAudio.Get(); }
    bool GetInText() const { return m_inText.Get(); }
    bool GetIsSpeaking() const { return m_isSpeaking.Get(); }
    double GetEnergy() const { return m_energy.Get(); }
    uint32_t GetVolume() const { return m_volume.Get(); }
    bool GetLocallyMutedAudio() const { return m_locallyMutedAudio.Get(); }
    bool GetModeratorMutedAudio() const { return m_moderatorMutedAudio.Get(); }
    bool GetLocallyMutedText() const { return m_locallyMutedText.Get(); }
    bool GetHandRaised() const { return m_handRaised.Get(); }
    bool GetTyping() const { return m_typing.Get(); }
    bool GetIsSelf() const { return m_isSelf; }
    bool GetIsAnonymousLogin() const { return m_isAnonymousLogin; }
    bool GetIsPlaceholder() const { return m_isPlaceholder; }
    uint32_t GetAvailableCodecs() const { return m_availableCodecs; }
    MouthPositionType GetMouthPositionType() const { return m_mouthPositionType; }
    bool GetIsMouthPositionTypeRelative() const { return m_mouthPositionType == MouthPositionTypeRelative; }
    double GetReferenceDistance() const { return m_referenceDistance; }
    double GetRolloffFactor() const { return m_rolloffFactor; }
    double GetMaxDistance() const { return m_maxDistance; }
    const HalynMedia::RenderDeviceSourcePtr &GetRenderSource() const { return m_source; }
    const HalynMedia::RenderContextPtr &GetRenderContext() const { return m_context; }
    // Neither in audio nor in text.
    bool GetIsDead() const { return !m_inAudio.Get() && !m_inText.Get(); }
    // A context, in audio, muted neither by the moderator nor locally.
    bool WillRender() const;

    // Turning it off also closes the render source.
    void SetInAudio(bool v);
    void SetInText(bool v) { m_inText.Set(v); }
    void SetIsSpeaking(bool v) { m_isSpeaking.Set(v); }
    void SetEnergy(double v) { m_energy.Set(v); }
    void SetVolume(uint32_t v) { m_volume.Set(v); }
    void SetModeratorMutedAudio(bool v) { m_moderatorMutedAudio.Set(v); }
    void SetLocallyMutedAudio(bool v) { m_locallyMutedAudio.Set(v); }
    void SetLeftAudioReason(HalynCore::LeftChannelReason r) { m_leftAudioReason.Set(r); }
    void SetModeratorMutedText(bool v) { m_moderatorMutedText.Set(v); }
    void SetLocallyMutedText(bool v) { m_locallyMutedText.Set(v); }
    void SetLeftTextReason(HalynCore::LeftChannelReason r) { m_leftTextReason.Set(r); }
    void SetTyping(bool v) { m_typing.Set(v); }
    void SetHandRaised(bool v) { m_handRaised.Set(v); }
    void SetSessionAuthorizationRole(HalynCore::ParticipantType role) { m_role.Set(role); }
    void SetHasSpokenWhileMutedCodes(const HalynCore::SpokenWhileMutedCodes &codes) { m_codes.Set(codes); }
    // The locally-muted-audio flag; true when it changed.
    bool SetMuted(bool muted) { return m_locallyMutedAudio.Set(muted); }
    void SetUserUri(const HalynCore::SipUri &uri);
    // Names from the network lose control bytes and are cut to 256 bytes.
    void SetDisplayName(const HalynSystem::Nullable<HalynSystem::String> &name);
    void SetAliasName(const HalynSystem::Nullable<HalynSystem::String> &name);
    void SetIsSelf(bool v) { m_isSelf = v; }
    void SetAvailableCodecs(uint32_t mask) { m_availableCodecs = mask; }
    void SetMouthPositionType(MouthPositionType type) { m_mouthPositionType = type; }

    // An absent position removes the render source until one comes.
    void SetMouth(const HalynSystem::Nullable<HalynCore::Position> &mouth);
    void SetPositionalRenderContext(const HalynMedia::RenderContextPtr &context);
    void ClearContext();
    void SetReferenceDistance(double d);
    void SetRolloffFactor(double r);
    void SetMaxDistance(double m);

    // The channel frame path; the result is the frame's speech decision.
    bool RenderSiren143DAudio(const HalynSystem::SmartPtr<HalynMedia::MtiInboundAudioPayload> &item, double gain,
                              bool renderMuted);
    // The telephone-gateway path: plain frames of the call's far end.
    void RenderPSTNAudio(HalynCore::MediaPayloadPtr &frame, double gain, bool renderMuted);
    // Once per tick: a participant never heard is evaluated on silence every
    // 50 ticks.
    void UpdateVad(const HalynCore::MediaFormat &format);
    void ProcessRosterUpdate(const HalynSystem::SmartPtr<HalynMedia::MtiInboundRosterListUpdate> &update,
                             bool sessionAudioActive);
    // The local user's entry, fed by the capture path.
    void ProcessLocalEnergyComputation(bool sessionAudioActive, double energy, bool isSpeaking,
                                       const HalynCore::SpokenWhileMutedCodes &codes);
    void GenerateParticipantStateChangeEvents(const HalynMedia::ParticipantStateChangedEventPtr &event,
                                              HalynMedia::AudioEventFrequency frequency, bool reportDue,
                                              bool sessionAudioActive);

    HalynSystem::String ToString() const override;

protected:
    VoiceProcessorParticipant(const HalynSystem::TimeSpan &frameInterval, uint32_t userHash, uint32_t sessionHash,
                              const HalynSip::SipFrom &identity, const HalynCore::SipUri &sessionUri,
                              const HalynSystem::String &sessionHandle, bool inAudio, uint32_t vadHangover,
                              uint32_t vadSensitivity, bool isAnonymousLogin, bool isPlaceholder);
    ~VoiceProcessorParticipant() override;

private:
    void CloseSource();
    HalynSystem::VoidMethodResult CreateSourceIfNeeded();
    void MakeVadIfNeeded(const HalynCore::MediaFormat &format);
    void WriteToSource(HalynCore::MediaPayloadPtr &frame);
    void Silence();
    void ClearChangedFlags();

    uint32_t m_userHash;
    uint32_t m_sessionHash;
    HalynSip::SipFrom m_identity;
    bool m_identityChanged;
    HalynCore::SipUri m_sessionUri;
    HalynSystem::String m_sessionHandle;
    HalynMedia::RenderDeviceSourcePtr m_source;
    HalynMedia::RenderContextPtr m_context;
    CachedProperty<bool> m_inAudio;
    CachedProperty<bool> m_locallyMutedAudio;
    CachedProperty<bool> m_moderatorMutedAudio;
    CachedProperty<HalynSystem::Nullable<HalynCore::LeftChannelReason>> m_leftAudioReason;
    CachedProperty<bool> m_inText;
    CachedProperty<bool> m_locallyMutedText;
    CachedProperty<bool> m_moderatorMutedText;
    CachedProperty<HalynSystem::Nullable<HalynCore::LeftChannelReason>> m_leftTextReason;
    CachedProperty<bool> m_isSpeaking;
    CachedProperty<double> m_energy;
    CachedProperty<uint32_t> m_volume;
    CachedProperty<bool> m_handRaised;
    CachedProperty<bool> m_typing;
    CachedProperty<HalynCore::ParticipantType> m_role;
    CachedProperty<HalynCore::SpokenWhileMutedCodes> m_codes;
    HalynSystem::Nullable<HalynCore::Position> m_position;
    MouthPositionType m_mouthPositionType;
    // Defaults until the channel's properties come: 10, 2 and 80.
    double m_referenceDistance;
    double m_rolloffFactor;
    double m_maxDistance;
    HalynMedia::VoiceActivityDetectorPtr m_vad;
    HalynMedia::VolumeTransformerPtr m_volumeTransformer;
    bool m_hasRendered;
    uint32_t m_vadHangover;
    uint32_t m_vadSensitivity;
    uint32_t m_silentTicks;
    HalynSystem::TimeSpan m_frameInterval;
    HalynSystem::DateTime m_lastAudioTime;
    bool m_isAnonymousLogin;
    bool m_isPlaceholder;
    bool m_isSelf;
    uint32_t m_availableCodecs;
};

}  // namespace HalynClient
