#include "halyn.sip/MediaSessionProperties.h"

namespace HalynSip {

MediaSessionProperties::MediaSessionProperties()
    : m_codecFrequency(0), m_codecMode(0), m_payload(0), m_vbr(false), m_vad(false), m_dtx(false), m_cng(false) {}

uint32_t MediaSessionProperties::GetFlags() const {
    return (m_vbr ? 1u : 0u) | (m_cng ? 2u : 0u) | (m_vad ? 4u : 0u) | (m_dtx ? 8u : 0u);
}

bool MediaSessionProperties::isEmpty() const {
    return m_codecFrequency == 0 && m_codecMode == 0 && m_payload == 0 && GetFlags() == 0;
}

bool MediaSessionProperties::operator==(const MediaSessionProperties &other) const {
    return m_codecString == other.m_codecString && m_codecFrequency == other.m_codecFrequency &&
           m_codecMode == other.m_codecMode && m_payload == other.m_payload && m_vbr == other.m_vbr &&
           m_vad == other.m_vad && m_dtx == other.m_dtx && m_cng == other.m_cng;
}

}  // namespace HalynSip
