// The codec description a media session reports. A plain value.
#pragma once

#include <cstdint>

#include "halyn.system/String.h"

namespace HalynSip {

class MediaSessionProperties {
public:
    MediaSessionProperties();

    const HalynSystem::String &GetCodecString() const { return m_codecString; }
    void SetCodecString(const HalynSystem::String &codec) { m_codecString = codec; }
    uint32_t GetCodecFrequency() const { return m_codecFrequency; }
    void SetCodecFrequency(uint32_t hz) { m_codecFrequency = hz; }
    uint16_t GetCodecMode() const { return m_codecMode; }
    void SetCodecMode(uint16_t mode) { m_codecMode = mode; }
    uint8_t GetPayload() const { return m_payload; }
    void SetPayload(uint8_t payload) { m_payload = payload; }
    bool GetVbr() const { return m_vbr; }
    void SetVbr(bool on) { m_vbr = on; }
    bool GetVad() const { return m_vad; }
    void SetVad(bool on) { m_vad = on; }
    bool GetDtx() const { return m_dtx; }
    void SetDtx(bool on) { m_dtx = on; }
    bool GetCng() const { return m_cng; }
    void SetCng(bool on) { m_cng = on; }

    // Bit 0 vbr, bit 1 cng, bit 2 vad, bit 3 dtx.
    uint32_t GetFlags() const;
    // Frequency, mode and payload 0 and no flag; the codec string is not looked at.
    bool isEmpty() const;

    bool operator==(const MediaSessionProperties &other) const;
    bool operator!=(const MediaSessionProperties &other) const { return !(*this == other); }

private:
    HalynSystem::String m_codecString;
    uint32_t m_codecFrequency;
    uint16_t m_codecMode;
    uint8_t m_payload;
    bool m_vbr;
    bool m_vad;
    bool m_dtx;
    bool m_cng;
};

}  // namespace HalynSip
