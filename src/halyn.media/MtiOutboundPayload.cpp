#include "halyn.media/MtiOutboundPayload.h"

#include <cstring>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::String;

namespace HalynMedia {

MtiOutboundPayload::MtiOutboundPayload(const MediaPayloadPtr &payload)
    : m_payload(payload), m_userHash(0), m_positionalSessionHash(0), m_sessionHash(0), m_isSpeaking(0), m_fontId(0) {}

HalynSystem::SmartPtr<MtiOutboundPayload> MtiOutboundPayload::Create(const MediaPayloadPtr &payload) {
    return HalynSystem::SmartPtr<MtiOutboundPayload>::FromNew(new MtiOutboundPayload(payload));
}

MediaPayloadPtr MtiOutboundPayload::GetPayloadWithHeader() const {
    if (!m_payload) return MediaPayloadPtr();
    const uint32_t pcmSize = m_payload->GetPayloadDataSize();
    MediaPayloadPtr frame(
        new MediaPayload(m_payload->GetMediaFormat(), uint32_t(sizeof(HnMsOpenalHeader_t)) + pcmSize));
    uint8_t *data = frame->GetPayloadData();
    HnMsOpenalHeader_t header;
    std::memset(&header, 0, sizeof header);
    if (pcmSize) std::memcpy(data + sizeof header, m_payload->GetPayloadData(), pcmSize);

    header.bytes_including_header = frame->GetPayloadDataSize();
    header.decoded_data_size_bytes = pcmSize;
    header.user_hash = m_userHash;
    header.session_hash = m_sessionHash;
    header.positional_session_hash = m_positionalSessionHash;
    header.speaking = m_isSpeaking;
    if (m_smoothedEnergy.HasValue()) {
        header.smoothed_energy = m_smoothedEnergy.GetValue();
    } else if (m_isSpeaking != 0) {
        header.flags |= HN_MS_OPENAL_FLAG_SPEAKING_NO_ENERGY;
    }
    header.roster_flags |= HN_MEDIA_ROSTER_DISPLAY_NAME;
    header.font_id = m_fontId;
    const uint32_t rate = m_payload->GetMediaFormat().GetSamplesPerSecond();
    header.encoding_type = rate == 48000   ? VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000
                           : rate == 16000 ? VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000
                                           : VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000;
    const uint32_t encodedSize = m_payload->GetEncodedDataSize();
    if (m_payload->GetEncodedData() && encodedSize <= sizeof header.encoded_data) {
        if (encodedSize) std::memcpy(header.encoded_data, m_payload->GetEncodedData(), encodedSize);
        header.encoded_data_size_bytes = encodedSize;
    }
    const size_t nameLength =
        m_displayName.size() < sizeof header.display_name - 1 ? m_displayName.size() : sizeof header.display_name - 1;
    std::memcpy(header.display_name, m_displayName.c_str(), nameLength);
    if (m_mouthPosition.HasValue()) {
        const HalynCore::Position &p = m_mouthPosition.GetValue();
        header.flags |= HN_MS_OPENAL_FLAG_MOUTH_POSITION;
        header.mouth_position[0] = float(p.GetX());
        header.mouth_position[1] = float(p.GetY());
        header.mouth_position[2] = float(p.GetZ());
    }
    if (m_earsPosition.HasValue()) {
        const HalynCore::Position &p = m_earsPosition.GetValue();
        header.flags |= HN_MS_OPENAL_FLAG_EARS_POSITION;
        header.ears_position[0] = float(p.GetX());
        header.ears_position[1] = float(p.GetY());
        header.ears_position[2] = float(p.GetZ());
    }
    std::memcpy(data, &header, sizeof header);
    return frame;
}

String MtiOutboundPayload::ToString() const {
    HalynSystem::StringStream s;
    s << SharedStaObject::ToString() << " m_userHash=" << m_userHash << " m_sessionHash=" << m_sessionHash
      << " m_isSpeaking=" << m_isSpeaking << " m_fontId=" << m_fontId;
    return s.str();
}

}  // namespace HalynMedia
