// Audio stream formats, the codec numbering and the codec-choice tables.
// Plain values without a lock; copied freely between apartments.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSystem {
class OStream;
}

namespace HalynCore {

enum CodecType : uint32_t {
    CodecTypeNone = 0,
    CodecTypeSiren143d = 1,
    CodecTypePcmu = 2,
    CodecTypeNellyMoser = 3,
    CodecTypeSpeex = 4,
    CodecTypeSiren14WireUp = 5,
    CodecTypeSiren14WireDown = 6,
    CodecTypeSiren14ToVp = 7,
    CodecTypeSiren14FromVp = 8,
    CodecTypeSiren73d = 9,
    CodecTypeOpus = 10,
};

// Writes the enumerator name, or the decimal number for any other value.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, CodecType codec);

// Available-codecs mask, as the configuration record, the prelogin document
// and every SDP offer carry it. Bit 0x08 and bits above 0x80 select nothing.
enum : uint32_t {
    AvailableCodecPcmu = 0x01,
    AvailableCodecSiren7 = 0x02,
    AvailableCodecSiren14 = 0x04,
    AvailableCodecOpusMask = 0xF0,
};

CodecType BestAvailableCodecType(uint32_t available, uint32_t allowed);
uint32_t BestAvailableCodecSampleRate(uint32_t available, uint32_t allowed);
uint32_t BestAvailableLumoSubType(uint32_t mask);
uint32_t CodecTypeToLumoSubType(uint32_t codec);
// An undefined sub-type logs "Unhandled case in LumoSubTypeToCodecType" and
// gives CodecTypeNone / 32000.
CodecType LumoSubTypeToCodecType(uint32_t subType);
uint32_t LumoSubTypeToSampleRate(uint32_t subType);
uint32_t CodecTypeToSampleRate(uint32_t codec);
// 1 (PCMU) to 4 (Opus); every other number ranks 3.
uint32_t LumoSubTypeRankOrder(uint32_t subType);
// Default: 4 (Siren14 only).
uint32_t DefaultP2PAvailableCodecs();

class MediaFormat : public HalynSystem::Stringable {
public:
    MediaFormat();
    MediaFormat(uint32_t codecType, uint32_t samplesPerSecond, uint32_t bitsPerChannel, uint32_t channelsPerSample);
    MediaFormat(const MediaFormat &other) = default;
    MediaFormat &operator=(const MediaFormat &other) = default;
    ~MediaFormat() override = default;

    bool operator==(const MediaFormat &other) const;
    bool operator!=(const MediaFormat &other) const { return !(*this == other); }
    bool IsEqualExceptForCodec(const MediaFormat &other) const;
    void SetExceptCodec(const MediaFormat &other);

    CodecType GetCodecType() const { return static_cast<CodecType>(m_codecType); }
    void SetCodecType(uint32_t codec) { m_codecType = codec; }
    uint32_t GetSamplesPerSecond() const { return m_samplesPerSecond; }
    void SetSamplesPerSecond(uint32_t rate) { m_samplesPerSecond = rate; }
    uint32_t GetBitsPerChannel() const { return m_bitsPerChannel; }
    void SetBitsPerChannel(uint32_t bits) { m_bitsPerChannel = bits; }
    uint32_t GetChannelsPerSample() const { return m_channelsPerSample; }
    // Values other than 1 and 2 are reported as a contract failure but kept.
    void SetChannelsPerSample(uint32_t channels);

    // Frame arithmetic goes through frames per second (a 30 ms frame at
    // 32000 Hz is 969 samples). Outside the domain (a frame of 0 or more than
    // 1000 ms, a format of less than 8 bits per sample frame, a byte count of
    // less than one sample frame or more than a second) the result is 0.
    uint32_t GetFrameSizeSamples(const HalynSystem::TimeSpan &frame) const;
    uint32_t GetFrameSizeBytes(const HalynSystem::TimeSpan &frame) const;
    uint32_t ConvertSamplesToBytes(uint32_t sampleFrames) const;
    uint32_t ConvertBytesToSamples(uint32_t bytes) const;
    HalynSystem::TimeSpan GetDuration(uint32_t bytes) const;

    const char *GetCodecName() const;

private:
    uint32_t m_codecType;
    uint32_t m_samplesPerSecond;
    uint32_t m_bitsPerChannel;
    uint32_t m_channelsPerSample;
};

// "{ m_codecType=... ,  m_samplesPerSecond=..., m_bitsPerChannel=...,m_channelsPerSample=... }"
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const MediaFormat &format);

// Name of a codec number: "PCM", "Siren14", "PCMU", "SPEEX", "Siren7", "Opus"
// or "UnknownCodec".
const char *GetCodecName(uint32_t codec);

}  // namespace HalynCore
