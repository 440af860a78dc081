// Snapshots of a session's state with its participants, and a line-oriented
// text form ("SE=", "SHN=", ... then "PA=" blocks). Objects of one apartment;
// no lock.
#pragma once

#include <cstdint>

#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/Map.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynCore {

enum MediaState : uint32_t {
    MediaStateDisconnected = 1,
    MediaStateConnected = 2,
    MediaStateRinging = 3,
    MediaStateConnecting = 6,
    MediaStateDisconnecting = 7,
    MediaStateIncoming = 8,
};

enum TextState : uint32_t {
    TextStateDisconnected = 0,
    TextStateConnected = 1,
    TextStateConnecting = 2,
    TextStateDisconnecting = 3,
};

// The enumerator names, or the decimal number for other values.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, MediaState state);
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, TextState state);

class _SessionProperties {
public:
    _SessionProperties();
    _SessionProperties(const _SessionProperties &other) = default;
    // Every field, the hash cache and the presence flags included.
    _SessionProperties &operator=(const _SessionProperties &other) = default;
    virtual ~_SessionProperties() {}

    const HalynSystem::String &GetSessionHandle() const { return m_sessionHandle; }
    void SetSessionHandle(const HalynSystem::String &v) { m_sessionHandle = v; }
    const SipUri &GetRemoteUri() const { return m_remoteUri; }
    // Drops the cached session hash.
    void SetRemoteUri(const SipUri &uri);
    const HalynSystem::String &GetName() const { return m_name; }
    void SetName(const HalynSystem::String &v) { m_name = v; }
    MediaState GetMediaState() const { return m_mediaState; }
    void SetMediaState(MediaState v) { m_mediaState = v; }
    TextState GetTextState() const { return m_textState; }
    void SetTextState(TextState v) { m_textState = v; }
    bool GetIsFocused() const { return m_isFocused; }
    void SetIsFocused(bool v) { m_isFocused = v; }
    bool GetIsAudioMuted() const { return m_isAudioMuted; }
    void SetIsAudioMuted(bool v) { m_isAudioMuted = v; }
    bool GetIsTextMuted() const { return m_isTextMuted; }
    void SetIsTextMuted(bool v) { m_isTextMuted = v; }
    bool GetIsTextEnabled() const { return m_isTextEnabled; }
    void SetIsTextEnabled(bool v) { m_isTextEnabled = v; }
    bool GetIsIncoming() const { return m_isIncoming; }
    void SetIsIncoming(bool v) { m_isIncoming = v; }
    uint32_t GetFontId() const { return m_fontId; }
    void SetFontId(uint32_t v) { m_fontId = v; }
    const Position &GetMouthPosition() const { return m_mouthPosition; }
    void SetMouthPosition(const Position &v) { m_mouthPosition = v; }
    const HalynSystem::Nullable<Position> &GetEarsPosition() const { return m_earsPosition; }
    void SetEarsPosition(const HalynSystem::Nullable<Position> &v) { m_earsPosition = v; }
    bool GetTransmitEnabled() const { return m_transmitEnabled; }
    void SetTransmitEnabled(bool v) { m_transmitEnabled = v; }
    uint32_t GetVolume() const { return m_volume; }
    void SetVolume(uint32_t v) { m_volume = v; }
    const HalynSystem::Nullable<ChannelAudioEffectProperties> &GetChannelAudioEffectProperties() const {
        return m_channelAudioEffectProperties;
    }
    void SetChannelAudioEffectProperties(const HalynSystem::Nullable<ChannelAudioEffectProperties> &v) {
        m_channelAudioEffectProperties = v;
    }

    bool GetMediaConnected() const { return m_mediaState == MediaStateConnected; }
    bool GetTextConnected() const { return m_textState == TextStateConnected; }
    bool GetMediaIncoming() const { return m_mediaState == MediaStateIncoming; }

    // hn_str_hash of the remote URI's full text, cached; 0 for an invalid URI.
    uint32_t GetSessionHash() const;

    // Text enabled, incoming and the hash cache are not compared.
    bool operator==(const _SessionProperties &other) const;
    bool operator!=(const _SessionProperties &other) const { return !(*this == other); }

    // The sixteen "S..." lines.
    void Write(HalynSystem::OStream &stream) const;
    // Reads the session lines before the first "PA="; 0, or 3004 for an "SE"
    // value that is no URI (fields read before it stay).
    uint32_t Read(const HalynSystem::String &text);

protected:
    uint32_t ReadSessionBlock(const HalynSystem::String &block);

private:
    HalynSystem::String m_sessionHandle;
    SipUri m_remoteUri;
    HalynSystem::String m_name;
    MediaState m_mediaState;
    TextState m_textState;
    bool m_isFocused;
    bool m_isAudioMuted;
    bool m_isTextMuted;
    bool m_isTextEnabled;
    bool m_isIncoming;
    uint32_t m_fontId;
    Position m_mouthPosition;
    HalynSystem::Nullable<Position> m_earsPosition;
    bool m_transmitEnabled;
    uint32_t m_volume;
    bool m_ssFlag;  // only ever set by reading "SS"
    HalynSystem::Nullable<ChannelAudioEffectProperties> m_channelAudioEffectProperties;
    mutable uint32_t m_sessionHash;
};

typedef HalynSystem::Map<SipUri, ParticipantPropertiesPtr> ParticipantPropertiesMap;

class SessionProperties : public HalynSystem::SharedStaObject, public _SessionProperties {
    HALYN_CLASS_NAME(SessionProperties, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<SessionProperties> Create();

    const ParticipantPropertiesMap &GetParticipants() const { return m_participants; }
    // Under the participant's URI; an existing entry for it stays.
    void AddParticipant(const ParticipantPropertiesPtr &participant);
    // Removes the participants with neither text nor audio.
    void CleanupParticipants();
    // The session fields and a deep copy of every participant.
    HalynSystem::SmartPtr<SessionProperties> DeepCopy() const;

    void Write(HalynSystem::OStream &stream, bool withParticipants) const;
    // The session lines, then one participant per "PA=" block.
    uint32_t Read(const HalynSystem::String &text);

protected:
    SessionProperties() {}
    ~SessionProperties() override {}

private:
    ParticipantPropertiesMap m_participants;
};

typedef HalynSystem::SmartPtr<SessionProperties> SessionPropertiesPtr;

}  // namespace HalynCore
