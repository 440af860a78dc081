#include "halyn.media/MtiInboundPayload.h"

#include <cstring>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::SipUri;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynMedia {

// ---- MtiInboundAudioPayload

MtiInboundAudioPayload::MtiInboundAudioPayload(const MediaPayloadPtr &pcm, const MediaPayloadPtr &encoded)
    : m_pcm(pcm),
      m_energy(0.0),
      m_isSpeaking(false),
      m_userHash(0),
      m_sessionHash(0),
      m_encoded(encoded),
      m_isInjectedAudio(false) {
    if (!m_pcm) HalynSystem::Log::Assert("pcmPayload != NULL", __PRETTY_FUNCTION__, __LINE__, true);
}

SmartPtr<MtiInboundAudioPayload> MtiInboundAudioPayload::Create(const MediaPayloadPtr &pcm,
                                                                const MediaPayloadPtr &encoded) {
    return SmartPtr<MtiInboundAudioPayload>::FromNew(new MtiInboundAudioPayload(pcm, encoded));
}

MediaPayloadPtr MtiInboundAudioPayload::DetachPCMEncodedAudioPayload() { return m_pcm; }

void MtiInboundAudioPayload::SetEnergy(double energy) {
    m_energy = energy;
    if (m_pcm) m_pcm->SetEnergy(energy);
}

void MtiInboundAudioPayload::SetIsSpeaking(bool speaking) {
    m_isSpeaking = speaking;
    if (m_pcm) m_pcm->SetIsSpeaking(speaking);
}

String MtiInboundAudioPayload::ToString() const {
    HalynSystem::StringStream s;
    s << SharedStaObject::ToString() << " m_isSpeaking=" << m_isSpeaking << " m_energy=" << m_energy
      << " m_userHash=" << m_userHash << " m_sessionHash=" << m_sessionHash;
    return s.str();
}

// ---- MtiInboundRosterListUpdate

SmartPtr<MtiInboundRosterListUpdate> MtiInboundRosterListUpdate::Create() {
    return SmartPtr<MtiInboundRosterListUpdate>::FromNew(new MtiInboundRosterListUpdate());
}

bool MtiInboundRosterListUpdate::operator==(const MtiInboundRosterListUpdate &o) const {
    return m_uri == o.m_uri && m_displayName == o.m_displayName && m_inAudio == o.m_inAudio &&
           m_moderatorMutedAudio == o.m_moderatorMutedAudio && m_locallyMutedAudio == o.m_locallyMutedAudio &&
           m_leftAudioReason == o.m_leftAudioReason && m_inText == o.m_inText &&
           m_moderatorMutedText == o.m_moderatorMutedText && m_locallyMutedText == o.m_locallyMutedText &&
           m_leftTextReason == o.m_leftTextReason && m_handRaised == o.m_handRaised && m_typing == o.m_typing &&
           m_userHash == o.m_userHash && m_sessionHash == o.m_sessionHash && m_availableCodecs == o.m_availableCodecs;
}

namespace {

template <class T>
void ConditionalOutput(HalynSystem::OStream &s, const char *name, const Nullable<T> &value) {
    if (value.HasValue()) s << " " << name << "=" << value.GetValue();
}

}  // namespace

String MtiInboundRosterListUpdate::ToString() const {
    HalynSystem::StringStream s;
    s << "{ " << SharedStaObject::ToString() << " m_userHash=" << m_userHash << " m_sessionHash=" << m_sessionHash
      << " m_availableCodecs=" << m_availableCodecs;
    ConditionalOutput(s, "m_uri", m_uri);
    ConditionalOutput(s, "m_displayName", m_displayName);
    ConditionalOutput(s, "m_aliasName", m_aliasName);
    ConditionalOutput(s, "m_tagName", m_tagName);
    ConditionalOutput(s, "m_inAudio", m_inAudio);
    ConditionalOutput(s, "m_moderatorMutedAudio", m_moderatorMutedAudio);
    ConditionalOutput(s, "m_locallyMutedAudio", m_locallyMutedAudio);
    ConditionalOutput(s, "m_leftAudioReason", m_leftAudioReason);
    ConditionalOutput(s, "m_inText", m_inText);
    ConditionalOutput(s, "m_moderatorMutedText", m_moderatorMutedText);
    ConditionalOutput(s, "m_locallyMutedText", m_locallyMutedText);
    ConditionalOutput(s, "m_leftTextReason", m_leftTextReason);
    ConditionalOutput(s, "m_handRaised", m_handRaised);
    ConditionalOutput(s, "m_typing", m_typing);
    ConditionalOutput(s, "m_isAnonymousLogin", m_isAnonymousLogin);
    s << " }";
    return s.str();
}

// ---- MtiInboundPayloadItem

SmartPtr<MtiInboundPayloadItem> MtiInboundPayloadItem::Create() {
    return SmartPtr<MtiInboundPayloadItem>::FromNew(new MtiInboundPayloadItem());
}

String MtiInboundPayloadItem::ToString() const {
    HalynSystem::StringStream s;
    s << SharedStaObject::ToString() << " m_userHash=" << m_userHash << " m_sessionHash=" << m_sessionHash;
    return s.str();
}

// ---- MtiInboundPayload

namespace {

const char kFrameShorterThanPayload[] = "header->bytes_including_header >= payload->GetPayloadDataSize()";
const char kFrameShorterThanPcm[] =
    "header->bytes_including_header >= (sizeof(HnMsOpenalHeader_t) + header->decoded_data_size_bytes)";
const char kUnknownEncodingType[] =
    "header->encoding_type == VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000 || header->encoding_type == "
    "VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000 || header->encoding_type == "
    "VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000 || header->encoding_type == "
    "VEVAVOZUD_V2_AUDIO_DATA_MONO_SPEEX_WB || header->encoding_type == "
    "VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU";

void Assert(const char *text) { HalynSystem::Log::Assert(text, __PRETTY_FUNCTION__, __LINE__, true); }

// A text field of the frame header; a missing terminator ends it at 64.
String Text(const char (&field)[kHnMsOpenalTextSize]) { return String(field, strnlen(field, kHnMsOpenalTextSize - 1)); }

MediaFormat FormatOf(uint32_t encodingType) {
    using namespace HalynCore;
    switch (encodingType) {
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
        return MediaFormat(CodecTypeSiren143d, 32000, 16, 1);
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SPEEX_WB:
        return MediaFormat(CodecTypeSpeex, 16000, 16, 1);
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU:
        return MediaFormat(CodecTypePcmu, 8000, 16, 1);
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000:
        return MediaFormat(CodecTypeSiren73d, 16000, 16, 1);
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000:
        return MediaFormat(CodecTypeOpus, 48000, 16, 1);
    }
    Assert(kUnknownEncodingType);
    return MediaFormat();
}

SmartPtr<MtiInboundAudioPayload> ReadAudio(const HnMsOpenalHeader_t &h, const uint8_t *pcmBytes,
                                           const MediaPayload &source) {
    const MediaFormat encodedFormat = FormatOf(h.encoding_type);
    // The mixer and the volume stage take plain PCM only; the codec stays
    // with the encoded bytes.
    MediaFormat pcmFormat = encodedFormat;
    pcmFormat.SetCodecType(HalynCore::CodecTypeNone);
    MediaPayloadPtr pcm(new MediaPayload(pcmFormat, h.decoded_data_size_bytes));
    std::memcpy(pcm->GetPayloadData(), pcmBytes, h.decoded_data_size_bytes);
    // The header holds no more encoded bytes than its field.
    const uint32_t encodedSize =
        h.encoded_data_size_bytes < kHnMsOpenalEncodedDataSize ? h.encoded_data_size_bytes : kHnMsOpenalEncodedDataSize;
    MediaPayloadPtr encoded(new MediaPayload(encodedFormat, encodedSize));
    std::memcpy(encoded->GetPayloadData(), h.encoded_data, encodedSize);
    pcm->SetEncodedData(h.encoded_data, encodedSize, encodedFormat, source.GetTimeStamp(), source.GetSeqno());

    SmartPtr<MtiInboundAudioPayload> audio = MtiInboundAudioPayload::Create(pcm, encoded);
    audio->SetEnergy(VoiceActivityDetector::ConvertEnergy(h.smoothed_energy, h.speaking != 0));
    audio->SetIsSpeaking(h.speaking != 0);
    audio->SetUserHash(h.user_hash);
    audio->SetSessionHash(h.session_hash);
    audio->SetIsInjectedAudio((h.flags & HN_MS_OPENAL_FLAG_INJECTED) != 0);
    if (h.flags & HN_MS_OPENAL_FLAG_MOUTH_POSITION) {
        HalynCore::Position mouth;
        mouth.SetX(h.mouth_position[0]);
        mouth.SetY(h.mouth_position[1]);
        mouth.SetZ(h.mouth_position[2]);
        audio->SetMouth(mouth);
    }
    return audio;
}

SipUri ParseRosterUri(const String &text, const String &tag) {
    HalynSystem::MethodResult<SipUri> vr = SipUri::Parse(text);
    if (vr.Failed()) {
        Assert("!VFAILED(vr)");
        return SipUri();
    }
    if (!SipUri::s_tagsEnabled) return vr.GetValue();
    SipUri tagged(String(), vr.GetValue().GetHost(), tag);
    tagged.SetUsername(vr.GetValue().GetUsername());
    return tagged;
}

SmartPtr<MtiInboundRosterListUpdate> ReadRoster(const HnMsOpenalHeader_t &h,
                                                const HalynCore::ISessionHashResolver &resolver) {
    using namespace HalynCore;
    SmartPtr<MtiInboundRosterListUpdate> r = MtiInboundRosterListUpdate::Create();
    const String uriText = Text(h.roster_uri);
    const String tag = Text(h.roster_tag_name);
    if (!uriText.empty()) {
        if (!SipUri::IsUri(uriText)) {
            SipUri session = resolver.GetUriByHash(h.session_hash);
            if (session.IsValid()) r->SetUri(SipUri(uriText, session.GetDomain(), tag));
        } else {
            r->SetUri(ParseRosterUri(uriText, tag));
        }
    }

    const uint32_t f = h.roster_flags;
    // Each pair is applied in order, so the second bit wins when both are set.
    struct Pair {
        uint32_t on, off;
        void (MtiInboundRosterListUpdate::*set)(const bool &);
    } pairs[] = {
        {0x1, 0x2, &MtiInboundRosterListUpdate::SetInAudio},
        {0x4, 0x8, &MtiInboundRosterListUpdate::SetModeratorMutedAudio},
        {0x10, 0x20, &MtiInboundRosterListUpdate::SetLocallyMutedAudio},
        {0x100, 0x200, &MtiInboundRosterListUpdate::SetInText},
        {0x400, 0x800, &MtiInboundRosterListUpdate::SetModeratorMutedText},
        {0x1000, 0x2000, &MtiInboundRosterListUpdate::SetLocallyMutedText},
    };
    for (const Pair &p : pairs) {
        if (f & p.on) ((*r).*p.set)(true);
        if (f & p.off) ((*r).*p.set)(false);
    }
    if (f & 0x40) r->SetLeftAudioReason(LeftChannelReasonKicked);
    if (f & 0x80) r->SetLeftAudioReason(LeftChannelReasonBanned);
    if (f & 0x4000) r->SetLeftTextReason(LeftChannelReasonKicked);
    if (f & 0x8000) r->SetLeftTextReason(LeftChannelReasonBanned);
    if (f & HN_MEDIA_ROSTER_STATE) {
        r->SetTyping((h.roster_state & 0x1) != 0);
        r->SetHandRaised((h.roster_state & 0x2) != 0);
    }
    if (f & HN_MEDIA_ROSTER_AVAILABLE_CODECS) r->SetAvailableCodecs(h.roster_available_codecs);
    switch (f & 0x600000) {
    case 0x200000:
        r->SetSessionAuthorizationRole(ParticipantTypeUser);
        break;
    case 0x400000:
        r->SetSessionAuthorizationRole(ParticipantTypeModerator);
        break;
    case 0x600000:
        r->SetSessionAuthorizationRole(ParticipantTypeOwner);
        break;
    }
    if (f & HN_MEDIA_ROSTER_DISPLAY_NAME) r->SetDisplayName(Text(h.display_name));
    if (f & HN_MEDIA_ROSTER_ALIAS_NAME) r->SetAliasName(Text(h.roster_alias_name));
    if (f & HN_MEDIA_ROSTER_TAG_NAME) r->SetTagName(tag);
    if (f & 0x100000) {
        r->SetLeftAudioReason(LeftChannelReasonNetworkTimeout);
        r->SetLeftTextReason(LeftChannelReasonNetworkTimeout);
    }
    r->SetIsAnonymousLogin((f & 0x80000) != 0);
    r->SetUserHash(h.roster_user_hash);
    r->SetSessionHash(h.roster_session_hash);
    return r;
}

}  // namespace

SmartPtr<MtiInboundPayload> MtiInboundPayload::Create(const HalynCore::ISessionHashResolver &resolver,
                                                      const MediaPayloadPtr &payload) {
    return SmartPtr<MtiInboundPayload>::FromNew(new MtiInboundPayload(resolver, payload));
}

MtiInboundPayload::MtiInboundPayload(const HalynCore::ISessionHashResolver &resolver, const MediaPayloadPtr &taken) {
    // Taken over: the frames are trimmed off its front as they are read.
    MediaPayloadPtr payload(taken);
    if (!payload) return;
    const uint32_t headerSize = sizeof(HnMsOpenalHeader_t);
    while (payload->GetPayloadDataSize() >= headerSize) {
        const uint8_t *frame = payload->GetPayloadData();
        HnMsOpenalHeader_t h;
        std::memcpy(&h, frame, headerSize);
        // A payload may hold several frames back to back, so a frame only
        // has to be no shorter than its own header here.
        if (h.bytes_including_header < headerSize) {
            Assert(kFrameShorterThanPayload);
            break;
        }
        if (uint64_t(headerSize) + h.decoded_data_size_bytes > h.bytes_including_header) {
            Assert(kFrameShorterThanPcm);
            break;
        }
        if (h.bytes_including_header > payload->GetPayloadDataSize()) break;

        SmartPtr<MtiInboundPayloadItem> item = MtiInboundPayloadItem::Create();
        payload->TrimFront(h.bytes_including_header);
        if (h.encoded_data_size_bytes != 0 && h.decoded_data_size_bytes != 0)
            item->SetAudioPayload(ReadAudio(h, frame + headerSize, *payload));
        if (h.roster_update != 0) item->SetRosterListUpdate(ReadRoster(h, resolver));
        m_items.push_back(item);
    }
}

}  // namespace HalynMedia
