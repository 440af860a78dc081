// Snapshots of a participant's state, with a line-oriented text form ("PA=",
// "PE=", ...). The participant events of the sessions carry them; a live
// participant implements IParticipantProperties. Values of one apartment; no
// lock.
#pragma once

#include <cstdint>

#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynCore {

enum ParticipantType : uint32_t {
    ParticipantTypeUser = 0,
    ParticipantTypeModerator = 1,
    ParticipantTypeOwner = 2,
};

// Why a participant was heard while muted.
enum AudioHasSpokenWhileMutedCode : uint32_t {
    AudioHasSpokenWhileMutedCodeCaptureMuted = 0,
    AudioHasSpokenWhileMutedCodeCaptureVolumeZero = 1,
    AudioHasSpokenWhileMutedCodeNotTransmitting = 2,
};

typedef HalynSystem::Set<AudioHasSpokenWhileMutedCode, 8> SpokenWhileMutedCodes;

class IParticipantProperties {
public:
    virtual ~IParticipantProperties() {}
    virtual SipUri GetUri() const = 0;
    virtual HalynSip::SipFrom GetIdentity() const = 0;
    virtual bool GetIsAudioModeratorMuted() const = 0;
    virtual bool GetIsTextModeratorMuted() const = 0;
    virtual bool GetIsAudioMutedForMe() const = 0;
    virtual bool GetIsTextMutedForMe() const = 0;
    virtual bool GetHasText() const = 0;
    virtual bool GetHasAudio() const = 0;
    virtual bool GetHandRaised() const = 0;
    virtual bool GetIsTyping() const = 0;
    virtual bool GetIsSpeaking() const = 0;
    virtual uint32_t GetVolume() const = 0;
    virtual double GetEnergy() const = 0;
    virtual HalynSystem::String GetApplication() const = 0;
    virtual HalynSystem::String GetDisplayName() const = 0;
    virtual ParticipantType GetSessionAuthorizationRole() const = 0;
    virtual SpokenWhileMutedCodes GetHasSpokenWhileMutedCodes() const = 0;
    virtual HalynSystem::Nullable<Position> GetMouthPosition() const = 0;
    virtual bool GetMouthPositionIsRelative() const = 0;
    virtual HalynSystem::Nullable<uint32_t> GetMediaPlaneVolume() const = 0;
    virtual int GetIsAnonymousLogin() const = 0;
};

class _ParticipantProperties : public IParticipantProperties {
public:
    _ParticipantProperties();
    _ParticipantProperties(const _ParticipantProperties &other);
    _ParticipantProperties &operator=(const _ParticipantProperties &other);
    // Copies every property the getters give; the user hash is computed anew.
    _ParticipantProperties &operator=(const IParticipantProperties &other);
    ~_ParticipantProperties() override {}

    SipUri GetUri() const override { return m_identity.GetUri(); }
    HalynSip::SipFrom GetIdentity() const override { return m_identity; }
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
    HalynSystem::String GetDisplayName() const override { return m_identity.GetDisplayName(); }
    ParticipantType GetSessionAuthorizationRole() const override { return m_sessionAuthorizationRole; }
    SpokenWhileMutedCodes GetHasSpokenWhileMutedCodes() const override { return m_hasSpokenWhileMutedCodes; }
    HalynSystem::Nullable<Position> GetMouthPosition() const override { return m_mouthPosition; }
    bool GetMouthPositionIsRelative() const override { return m_mouthPositionIsRelative; }
    HalynSystem::Nullable<uint32_t> GetMediaPlaneVolume() const override { return m_mediaPlaneVolume; }
    int GetIsAnonymousLogin() const override { return m_isAnonymousLogin; }

    // The three identity setters drop the cached user hash.
    void SetIdentity(const HalynSip::SipFrom &identity);
    void SetUri(const SipUri &uri);
    void SetDisplayName(const HalynSystem::String &name);
    void SetIsAudioModeratorMuted(bool v) { m_isAudioModeratorMuted = v; }
    void SetIsTextModeratorMuted(bool v) { m_isTextModeratorMuted = v; }
    void SetIsAudioMutedForMe(bool v) { m_isAudioMutedForMe = v; }
    void SetIsTextMutedForMe(bool v) { m_isTextMutedForMe = v; }
    void SetHasText(bool v) { m_hasText = v; }
    void SetHasAudio(bool v) { m_hasAudio = v; }
    void SetHandRaised(bool v) { m_handRaised = v; }
    void SetIsTyping(bool v) { m_isTyping = v; }
    void SetIsSpeaking(bool v) { m_isSpeaking = v; }
    void SetVolume(uint32_t v) { m_volume = v; }
    void SetEnergy(double v) { m_energy = v; }
    void SetApplication(const HalynSystem::String &v) { m_application = v; }
    void SetSessionAuthorizationRole(ParticipantType v) { m_sessionAuthorizationRole = v; }
    void SetHasSpokenWhileMutedCodes(const SpokenWhileMutedCodes &v) { m_hasSpokenWhileMutedCodes = v; }
    // A value equal to the current one changes nothing.
    void SetMouthPosition(const HalynSystem::Nullable<Position> &v);
    void SetMouthPositionIsRelative(bool v) { m_mouthPositionIsRelative = v; }
    void SetMediaPlaneVolume(const HalynSystem::Nullable<uint32_t> &v) { m_mediaPlaneVolume = v; }
    void SetIsAnonymousLogin(int v) { m_isAnonymousLogin = v; }

    // hn_str_hash of the identity URI's full text, cached; 0 for an invalid URI.
    uint32_t GetUserHash() const;

    bool operator==(const _ParticipantProperties &other) const;
    bool operator!=(const _ParticipantProperties &other) const { return !(*this == other); }

    // The ten "P..." lines.
    void Write(HalynSystem::OStream &stream) const;
    // 0, or 3004 for a "PA" value that is no URI (fields read before it stay).
    uint32_t Read(const HalynSystem::String &text);

private:
    HalynSip::SipFrom m_identity;
    bool m_isAudioModeratorMuted;
    bool m_isTextModeratorMuted;
    bool m_isAudioMutedForMe;
    bool m_isTextMutedForMe;
    bool m_hasText;
    bool m_hasAudio;
    bool m_handRaised;
    bool m_isTyping;
    bool m_isSpeaking;
    uint32_t m_volume;
    double m_energy;
    HalynSystem::String m_application;
    ParticipantType m_sessionAuthorizationRole;
    SpokenWhileMutedCodes m_hasSpokenWhileMutedCodes;
    bool m_mouthPositionIsRelative;
    HalynSystem::Nullable<Position> m_mouthPosition;
    HalynSystem::Nullable<uint32_t> m_mediaPlaneVolume;
    mutable uint32_t m_userHash;
    int m_isAnonymousLogin;
};

class ParticipantProperties : public HalynSystem::SharedStaObject, public _ParticipantProperties {
    HALYN_CLASS_NAME(ParticipantProperties, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<ParticipantProperties> Create();
    HalynSystem::SmartPtr<ParticipantProperties> DeepCopy() const;

protected:
    ParticipantProperties() {}
    ~ParticipantProperties() override {}
};

typedef HalynSystem::SmartPtr<ParticipantProperties> ParticipantPropertiesPtr;

namespace PropertiesText {

// The leading decimal integer of a value (0 when there is none).
long long ReadInteger(const HalynSystem::String &value);
// The leading decimal number, read in the C locale (0 when there is none).
double ReadDouble(const HalynSystem::String &value);

}  // namespace PropertiesText

}  // namespace HalynCore
