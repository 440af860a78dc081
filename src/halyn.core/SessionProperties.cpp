#include "halyn.core/SessionProperties.h"

#include "halyn.core/Splitters.h"
#include "halyn.system/Stream.h"
#include "halyn/hn_util.h"

using HalynSystem::Nullable;
using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynCore {

namespace {

const char kParticipantStart[] = "PA=";

bool ReadBool(const String &value) { return PropertiesText::ReadInteger(value) != 0; }

// The session block of a text: everything before the first "PA=", without
// the line break in front of it.
String SessionBlockOf(const String &text, size_t *participantsAt) {
    size_t at = text.find(kParticipantStart);
    *participantsAt = at;
    if (at == String::npos) return text;
    return at == 0 ? String() : text.substr(0, at - 1);
}

}  // namespace

OStream &operator<<(OStream &stream, MediaState state) {
    switch (state) {
    case MediaStateDisconnected:
        return stream << "MediaStateDisconnected";
    case MediaStateConnected:
        return stream << "MediaStateConnected";
    case MediaStateRinging:
        return stream << "MediaStateRinging";
    case MediaStateConnecting:
        return stream << "MediaStateConnecting";
    case MediaStateDisconnecting:
        return stream << "MediaStateDisconnecting";
    case MediaStateIncoming:
        return stream << "MediaStateIncoming";
    }
    return stream << static_cast<uint32_t>(state);
}

OStream &operator<<(OStream &stream, TextState state) {
    switch (state) {
    case TextStateDisconnected:
        return stream << "TextStateDisconnected";
    case TextStateConnected:
        return stream << "TextStateConnected";
    case TextStateConnecting:
        return stream << "TextStateConnecting";
    case TextStateDisconnecting:
        return stream << "TextStateDisconnecting";
    }
    return stream << static_cast<uint32_t>(state);
}

_SessionProperties::_SessionProperties()
    : m_mediaState(MediaStateDisconnected),
      m_textState(TextStateDisconnected),
      m_isFocused(false),
      m_isAudioMuted(false),
      m_isTextMuted(false),
      m_isTextEnabled(false),
      m_isIncoming(false),
      m_fontId(0),
      m_transmitEnabled(false),
      m_volume(0),
      m_ssFlag(false),
      m_sessionHash(0) {}

void _SessionProperties::SetRemoteUri(const SipUri &uri) {
    m_remoteUri = uri;
    m_sessionHash = 0;
}

uint32_t _SessionProperties::GetSessionHash() const {
    if (m_sessionHash == 0 && m_remoteUri.IsValid())
        m_sessionHash = static_cast<uint32_t>(hn_str_hash(m_remoteUri.GetFullUri().c_str()));
    return m_sessionHash;
}

bool _SessionProperties::operator==(const _SessionProperties &other) const {
    return m_sessionHandle == other.m_sessionHandle && m_remoteUri == other.m_remoteUri && m_name == other.m_name &&
           m_mediaState == other.m_mediaState && m_textState == other.m_textState && m_isFocused == other.m_isFocused &&
           m_isAudioMuted == other.m_isAudioMuted && m_isTextMuted == other.m_isTextMuted &&
           m_fontId == other.m_fontId && m_mouthPosition == other.m_mouthPosition &&
           m_transmitEnabled == other.m_transmitEnabled && m_volume == other.m_volume && m_ssFlag == other.m_ssFlag &&
           m_channelAudioEffectProperties == other.m_channelAudioEffectProperties &&
           m_earsPosition == other.m_earsPosition;
}

void _SessionProperties::Write(OStream &stream) const {
    bool positional = m_channelAudioEffectProperties.HasValue() &&
                      m_channelAudioEffectProperties.GetValue().GetType() == ChannelAudioEffectTypePositional;
    stream << "SE=" << m_remoteUri.GetFullUri() << "\n";
    stream << "SHN=" << m_sessionHandle << "\n";
    stream << "SCN=" << m_name << "\n";
    stream << "SF=" << m_isFocused << "\n";
    stream << "SHA=" << (m_mediaState == MediaStateConnected) << "\n";
    stream << "SHT=" << (m_textState == TextStateConnected) << "\n";
    stream << "SI=" << (m_mediaState == MediaStateIncoming) << "\n";
    stream << "SM=" << m_isAudioMuted << "\n";
    stream << "STM=" << m_isTextMuted << "\n";
    stream << "SSP1=" << m_mouthPosition.GetX() << "\n";
    stream << "SSP2=" << m_mouthPosition.GetY() << "\n";
    stream << "SSP3=" << m_mouthPosition.GetZ() << "\n";
    stream << "SP=" << (positional ? 1 : 0) << "\n";
    stream << "SS=" << m_ssFlag << "\n";
    stream << "ST=" << m_transmitEnabled << "\n";
    stream << "SV=" << m_volume << "\n";
}

uint32_t _SessionProperties::Read(const String &text) {
    size_t participantsAt;
    return ReadSessionBlock(SessionBlockOf(text, &participantsAt));
}

uint32_t _SessionProperties::ReadSessionBlock(const String &block) {
    HalynSystem::Vector<String> lines = DelimSplitter(block, String("\n"));
    for (size_t i = 0; i < lines.size(); ++i) {
        const String &line = lines[i];
        size_t eq = line.find('=');
        if (eq == String::npos) continue;  // a line without "=" carries nothing
        String key = line.substr(0, eq);
        String value = line.substr(eq + 1);
        if (key == "SE") {
            HalynSystem::MethodResult<SipUri> uri = SipUri::Parse(value);
            if (uri.GetError() != 0) return uri.GetError();
            SetRemoteUri(uri.GetValue());
        } else if (key == "SHN") {
            m_sessionHandle = value;
        } else if (key == "SCN") {
            m_name = value;
        } else if (key == "SF") {
            m_isFocused = ReadBool(value);
        } else if (key == "SHA") {
            m_mediaState = ReadBool(value) ? MediaStateConnected : MediaStateDisconnected;
        } else if (key == "SHT") {
            m_textState = ReadBool(value) ? TextStateConnected : TextStateDisconnected;
        } else if (key == "SI") {
            if (ReadBool(value)) m_mediaState = MediaStateIncoming;
        } else if (key == "SM") {
            m_isAudioMuted = ReadBool(value);
        } else if (key == "STM") {
            m_isTextMuted = ReadBool(value);
        } else if (key == "SSP1") {
            m_mouthPosition.SetX(PropertiesText::ReadDouble(value));
        } else if (key == "SSP2") {
            m_mouthPosition.SetY(PropertiesText::ReadDouble(value));
        } else if (key == "SSP3") {
            m_mouthPosition.SetZ(PropertiesText::ReadDouble(value));
        } else if (key == "SP") {
            ChannelAudioEffectProperties effects;
            effects.SetType(ReadBool(value) ? ChannelAudioEffectTypePositional : ChannelAudioEffectTypeStatic);
            m_channelAudioEffectProperties = Nullable<ChannelAudioEffectProperties>(effects);
        } else if (key == "SS") {
            m_ssFlag = ReadBool(value);
        } else if (key == "ST") {
            m_transmitEnabled = ReadBool(value);
        } else if (key == "SV") {
            m_volume = static_cast<uint32_t>(PropertiesText::ReadInteger(value));
        }
    }
    return 0;
}

HalynSystem::SmartPtr<SessionProperties> SessionProperties::Create() {
    return HalynSystem::SmartPtr<SessionProperties>::FromNew(new SessionProperties());
}

void SessionProperties::AddParticipant(const ParticipantPropertiesPtr &participant) {
    if (!participant) return;
    m_participants.insert(participant->GetUri(), participant);
}

void SessionProperties::CleanupParticipants() {
    for (size_t i = m_participants.size(); i > 0; --i) {
        const ParticipantPropertiesPtr &p = m_participants.at(i - 1).second;
        if (!p || (!p->GetHasText() && !p->GetHasAudio()))
            m_participants.erase(ParticipantPropertiesMap::const_iterator(&m_participants, i - 1));
    }
}

HalynSystem::SmartPtr<SessionProperties> SessionProperties::DeepCopy() const {
    HalynSystem::SmartPtr<SessionProperties> copy = Create();
    static_cast<_SessionProperties &>(*copy) = static_cast<const _SessionProperties &>(*this);
    for (size_t i = 0; i < m_participants.size(); ++i)
        if (m_participants.at(i).second) copy->AddParticipant(m_participants.at(i).second->DeepCopy());
    return copy;
}

void SessionProperties::Write(OStream &stream, bool withParticipants) const {
    _SessionProperties::Write(stream);
    if (!withParticipants) return;
    for (size_t i = 0; i < m_participants.size(); ++i)
        if (m_participants.at(i).second) m_participants.at(i).second->Write(stream);
}

uint32_t SessionProperties::Read(const String &text) {
    size_t participantsAt;
    uint32_t error = ReadSessionBlock(SessionBlockOf(text, &participantsAt));
    if (error != 0 || participantsAt == String::npos) return error;
    HalynSystem::Vector<String> pieces = PrefixSplitter(text.substr(participantsAt), String(kParticipantStart));
    for (size_t i = 0; i < pieces.size(); ++i) {
        ParticipantPropertiesPtr participant = ParticipantProperties::Create();
        error = participant->Read(pieces[i]);
        if (error != 0) return error;
        AddParticipant(participant);
    }
    return 0;
}

}  // namespace HalynCore
