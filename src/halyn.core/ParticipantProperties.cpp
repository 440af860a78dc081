#include "halyn.core/ParticipantProperties.h"

#include <cstdlib>

#include "halyn.core/Splitters.h"
#include "halyn.system/NumberText.h"
#include "halyn.system/Stream.h"
#include "halyn/hn_util.h"

using HalynSip::SipFrom;
using HalynSystem::Nullable;
using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynCore {

namespace PropertiesText {

long long ReadInteger(const String &value) { return std::strtoll(value.c_str(), nullptr, 10); }

double ReadDouble(const String &value) { return HalynSystem::NumberText::ParseDouble(value.c_str(), nullptr); }

}  // namespace PropertiesText

namespace {

bool ReadBool(const String &value) { return PropertiesText::ReadInteger(value) != 0; }

// PLV 44 is read as 62: older writers sent 44 for the default volume.
const uint32_t kLegacyDefaultVolume = 44;
const uint32_t kDefaultVolume = 62;

}  // namespace

_ParticipantProperties::_ParticipantProperties()
    : m_isAudioModeratorMuted(false),
      m_isTextModeratorMuted(false),
      m_isAudioMutedForMe(false),
      m_isTextMutedForMe(false),
      m_hasText(false),
      m_hasAudio(false),
      m_handRaised(false),
      m_isTyping(false),
      m_isSpeaking(false),
      m_volume(0),
      m_energy(0.0),
      m_sessionAuthorizationRole(ParticipantTypeUser),
      m_mouthPositionIsRelative(false),
      m_userHash(0),
      m_isAnonymousLogin(0) {}

_ParticipantProperties::_ParticipantProperties(const _ParticipantProperties &other) : _ParticipantProperties() {
    *this = static_cast<const IParticipantProperties &>(other);
}

_ParticipantProperties &_ParticipantProperties::operator=(const _ParticipantProperties &other) {
    return *this = static_cast<const IParticipantProperties &>(other);
}

_ParticipantProperties &_ParticipantProperties::operator=(const IParticipantProperties &other) {
    if (&other == this) return *this;
    m_identity = other.GetIdentity();
    m_isAudioModeratorMuted = other.GetIsAudioModeratorMuted();
    m_isTextModeratorMuted = other.GetIsTextModeratorMuted();
    m_isAudioMutedForMe = other.GetIsAudioMutedForMe();
    m_isTextMutedForMe = other.GetIsTextMutedForMe();
    m_hasText = other.GetHasText();
    m_hasAudio = other.GetHasAudio();
    m_handRaised = other.GetHandRaised();
    m_isTyping = other.GetIsTyping();
    m_isSpeaking = other.GetIsSpeaking();
    m_volume = other.GetVolume();
    m_energy = other.GetEnergy();
    m_application = other.GetApplication();
    m_sessionAuthorizationRole = other.GetSessionAuthorizationRole();
    m_hasSpokenWhileMutedCodes = other.GetHasSpokenWhileMutedCodes();
    m_mouthPosition = other.GetMouthPosition();
    m_mouthPositionIsRelative = other.GetMouthPositionIsRelative();
    m_mediaPlaneVolume = other.GetMediaPlaneVolume();
    m_isAnonymousLogin = other.GetIsAnonymousLogin();
    m_userHash = 0;
    return *this;
}

void _ParticipantProperties::SetIdentity(const SipFrom &identity) {
    m_identity = identity;
    m_userHash = 0;
}

void _ParticipantProperties::SetUri(const SipUri &uri) {
    m_identity.SetUri(uri);
    m_userHash = 0;
}

void _ParticipantProperties::SetDisplayName(const String &name) {
    m_identity.SetDisplayName(name);
    m_userHash = 0;
}

void _ParticipantProperties::SetMouthPosition(const Nullable<Position> &position) {
    if (position == m_mouthPosition) return;
    m_mouthPosition = position;
}

uint32_t _ParticipantProperties::GetUserHash() const {
    if (m_userHash == 0 && m_identity.GetUri().IsValid())
        m_userHash = static_cast<uint32_t>(hn_str_hash(m_identity.GetUri().GetFullUri().c_str()));
    return m_userHash;
}

bool _ParticipantProperties::operator==(const _ParticipantProperties &other) const {
    if (m_isAudioModeratorMuted != other.m_isAudioModeratorMuted ||
        m_isTextModeratorMuted != other.m_isTextModeratorMuted || m_isAudioMutedForMe != other.m_isAudioMutedForMe ||
        m_isTextMutedForMe != other.m_isTextMutedForMe || m_hasText != other.m_hasText ||
        m_hasAudio != other.m_hasAudio || m_handRaised != other.m_handRaised || m_isTyping != other.m_isTyping ||
        m_isSpeaking != other.m_isSpeaking)
        return false;
    if (m_volume != other.m_volume || !(m_energy == other.m_energy)) return false;
    if (m_application != other.m_application || m_identity != other.m_identity) return false;
    if (m_sessionAuthorizationRole != other.m_sessionAuthorizationRole) return false;
    if (!(m_hasSpokenWhileMutedCodes == other.m_hasSpokenWhileMutedCodes)) return false;
    return m_mouthPositionIsRelative == other.m_mouthPositionIsRelative && m_mouthPosition == other.m_mouthPosition &&
           m_mediaPlaneVolume == other.m_mediaPlaneVolume && m_isAnonymousLogin == other.m_isAnonymousLogin;
}

void _ParticipantProperties::Write(OStream &stream) const {
    stream << "PA=" << GetUri().GetFullUri() << "\n";
    stream << "PE=" << GetEnergy() << "\n";
    stream << "PHA=" << GetHasAudio() << "\n";
    stream << "PHT=" << GetHasText() << "\n";
    stream << "PLM=" << GetIsAudioMutedForMe() << "\n";
    stream << "PLT=" << GetIsTextMutedForMe() << "\n";
    stream << "PLV=" << GetVolume() << "\n";
    stream << "PMM=" << GetIsAudioModeratorMuted() << "\n";
    stream << "PTM=" << GetIsTextModeratorMuted() << "\n";
    stream << "PS=" << GetIsSpeaking() << "\n";
}

uint32_t _ParticipantProperties::Read(const String &text) {
    HalynSystem::Vector<String> lines = DelimSplitter(text, String("\n"));
    for (size_t i = 0; i < lines.size(); ++i) {
        const String &line = lines[i];
        size_t eq = line.find('=');
        if (eq == String::npos) continue;  // a line without "=" carries nothing
        String key = line.substr(0, eq);
        String value = line.substr(eq + 1);
        if (key == "PA") {
            HalynSystem::MethodResult<SipUri> uri = SipUri::Parse(value);
            if (uri.GetError() != 0) return uri.GetError();
            SetUri(uri.GetValue());
        } else if (key == "PE") {
            m_energy = PropertiesText::ReadDouble(value);
        } else if (key == "PHA") {
            m_hasAudio = ReadBool(value);
        } else if (key == "PHT") {
            m_hasText = ReadBool(value);
        } else if (key == "PLM") {
            m_isAudioMutedForMe = ReadBool(value);
        } else if (key == "PLT") {
            m_isTextMutedForMe = ReadBool(value);
        } else if (key == "PLV") {
            uint32_t volume = static_cast<uint32_t>(PropertiesText::ReadInteger(value));
            m_volume = volume == kLegacyDefaultVolume ? kDefaultVolume : volume;
        } else if (key == "PMM") {
            m_isAudioModeratorMuted = ReadBool(value);
        } else if (key == "PTM") {
            m_isTextModeratorMuted = ReadBool(value);
        } else if (key == "PS") {
            m_isSpeaking = ReadBool(value);
        }
    }
    return 0;
}

HalynSystem::SmartPtr<ParticipantProperties> ParticipantProperties::Create() {
    return HalynSystem::SmartPtr<ParticipantProperties>::FromNew(new ParticipantProperties());
}

HalynSystem::SmartPtr<ParticipantProperties> ParticipantProperties::DeepCopy() const {
    HalynSystem::SmartPtr<ParticipantProperties> copy = Create();
    static_cast<_ParticipantProperties &>(*copy) = static_cast<const IParticipantProperties &>(*this);
    return copy;
}

}  // namespace HalynCore
