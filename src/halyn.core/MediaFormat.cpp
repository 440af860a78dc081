/*
 * Translates between codec types, availability masks, Lumo sub-types and sample rates, and does
 * the size and duration arithmetic for audio formats. A codec type finds its sample rate through
 * its sub-type, and codec choice takes the first match in the order Opus, Siren14, Siren7, PCMU. A
 * MediaFormat holds four plain numbers, and its conversions use integer division, so remainders
 * are dropped along the way.
 */
#include "halyn.core/MediaFormat.h"

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynSystem::OStream;
using HalynSystem::TimeSpan;

namespace HalynCore {

namespace {

// This table and the next are indexed by codec value, and the bounds tests use CodecTypeOpus, so
// both need an entry for every value up to it.
const char *const kCodecTypeNames[] = {
    "CodecTypeNone",
    "CodecTypeSiren143d",
    "CodecTypePcmu",
    "CodecTypeNellyMoser",
    "CodecTypeSpeex",
    "CodecTypeSiren14WireUp",
    "CodecTypeSiren14WireDown",
    "CodecTypeSiren14ToVp",
    "CodecTypeSiren14FromVp",
    "CodecTypeSiren73d",
    "CodecTypeOpus",
};

const char *const kCodecNames[] = {
    "PCM",          "Siren14",      "PCMU",         "UnknownCodec", "SPEEX", "UnknownCodec",
    "UnknownCodec", "UnknownCodec", "UnknownCodec", "Siren7",       "Opus",
};

const char kUnhandledSubType[] = "\"Unhandled case in LumoSubTypeToCodecType\"";

}  // namespace

OStream &operator<<(OStream &stream, CodecType codec) {
    uint32_t value = static_cast<uint32_t>(codec);
    if (value <= CodecTypeOpus) return stream << kCodecTypeNames[value];
    return stream << value;
}

const char *GetCodecName(uint32_t codec) { return codec <= CodecTypeOpus ? kCodecNames[codec] : "UnknownCodec"; }

// Nothing available gives Siren14 as the default, while available codecs of which none is allowed
// give CodecTypeNone. With Siren7 and PCMU available and just PCMU allowed, the result is PCMU.
CodecType BestAvailableCodecType(uint32_t available, uint32_t allowed) {
    if (available == 0) return CodecTypeSiren143d;
    uint32_t m = available & allowed;
    if (m & AvailableCodecOpusMask) return CodecTypeOpus;
    if (m & AvailableCodecSiren14) return CodecTypeSiren143d;
    if (m & AvailableCodecSiren7) return CodecTypeSiren73d;
    if (m & AvailableCodecPcmu) return CodecTypePcmu;
    return CodecTypeNone;
}

// Has to follow the same order and default as BestAvailableCodecType, or the rate would not fit
// the codec. With no codec in common it ends at sub-type 0, which fails the check there and yields
// 32000.
uint32_t BestAvailableCodecSampleRate(uint32_t available, uint32_t allowed) {
    if (available == 0) return 32000;
    uint32_t m = available & allowed;
    if (m & AvailableCodecOpusMask) return 48000;
    if (m & AvailableCodecSiren14) return 32000;
    if (m & AvailableCodecSiren7) return 16000;
    if (m & AvailableCodecPcmu) return 8000;
    // No codec chosen: the rate of the undefined sub-type 0.
    return LumoSubTypeToSampleRate(0);
}

// Takes one mask, so it cannot tell an empty offer from an empty overlap: both give 1, and 0 is
// left for a nonzero mask without a known bit.
uint32_t BestAvailableLumoSubType(uint32_t mask) {
    if (mask == 0) return 1;
    if (mask & AvailableCodecOpusMask) return 9;
    if (mask & AvailableCodecSiren14) return 1;
    if (mask & AvailableCodecSiren7) return 8;
    if (mask & AvailableCodecPcmu) return 5;
    return 0;
}

uint32_t CodecTypeToLumoSubType(uint32_t codec) {
    switch (codec) {
    case CodecTypeSiren143d:
        return 1;
    case CodecTypePcmu:
        return 5;
    case CodecTypeSiren73d:
        return 8;
    case CodecTypeOpus:
        return 9;
    default:
        return 0;
    }
}

CodecType LumoSubTypeToCodecType(uint32_t subType) {
    switch (subType) {
    case 1:
        return CodecTypeSiren143d;
    case 5:
        return CodecTypePcmu;
    case 8:
        return CodecTypeSiren73d;
    case 9:
        return CodecTypeOpus;
    default:
        HN_CHECK(false, kUnhandledSubType);
        return CodecTypeNone;
    }
}

uint32_t LumoSubTypeToSampleRate(uint32_t subType) {
    switch (subType) {
    case 1:
        return 32000;
    case 5:
        return 8000;
    case 8:
        return 16000;
    case 9:
        return 48000;
    default:
        HN_CHECK(false, kUnhandledSubType);
        return 32000;
    }
}

// Opus goes to sub-type 9 and then 48000; a codec without a sub-type, such as Speex, goes to 0 and
// gets the 32000 fallback.
uint32_t CodecTypeToSampleRate(uint32_t codec) { return LumoSubTypeToSampleRate(CodecTypeToLumoSubType(codec)); }

// The ranks rise with the sample rate: 8000, 16000, 32000, 48000. An unknown sub-type ranks level
// with sub-type 1, whose rate is also the fallback rate.
uint32_t LumoSubTypeRankOrder(uint32_t subType) {
    switch (subType) {
    case 5:
        return 1;
    case 8:
        return 2;
    case 1:
        return 3;
    case 9:
        return 4;
    default:
        return 3;
    }
}

uint32_t DefaultP2PAvailableCodecs() { return AvailableCodecSiren14; }

MediaFormat::MediaFormat() : m_codecType(0), m_samplesPerSecond(0), m_bitsPerChannel(0), m_channelsPerSample(0) {}

MediaFormat::MediaFormat(uint32_t codecType, uint32_t samplesPerSecond, uint32_t bitsPerChannel,
                         uint32_t channelsPerSample)
    : m_codecType(codecType),
      m_samplesPerSecond(samplesPerSecond),
      m_bitsPerChannel(bitsPerChannel),
      m_channelsPerSample(channelsPerSample) {}

bool MediaFormat::operator==(const MediaFormat &other) const {
    return m_codecType == other.m_codecType && IsEqualExceptForCodec(other);
}

bool MediaFormat::IsEqualExceptForCodec(const MediaFormat &other) const {
    return m_samplesPerSecond == other.m_samplesPerSecond && m_bitsPerChannel == other.m_bitsPerChannel &&
           m_channelsPerSample == other.m_channelsPerSample;
}

void MediaFormat::SetExceptCodec(const MediaFormat &other) {
    m_samplesPerSecond = other.m_samplesPerSecond;
    m_bitsPerChannel = other.m_bitsPerChannel;
    m_channelsPerSample = other.m_channelsPerSample;
}

void MediaFormat::SetChannelsPerSample(uint32_t channels) {
    HN_CHECK(channels == 1 || channels == 2, "channels == 1 || channels == 2");
    m_channelsPerSample = channels;
}

// Sizes reach these functions from the network, so a zero divisor gives 0
// instead of a SIGFPE; inside the domain the integer formulas stay exact.
uint32_t MediaFormat::GetFrameSizeSamples(const TimeSpan &frame) const {
    uint32_t ms = static_cast<uint32_t>(frame.GetTotalMilliseconds());
    if (ms == 0) return 0;
    // A 20 ms frame gives 50 frames per second, and so 960 samples at 48000 Hz. A frame above 1000
    // ms gives 0 here and a result of 0.
    uint32_t framesPerSecond = 1000u / ms;
    if (framesPerSecond == 0) return 0;
    return m_samplesPerSecond / framesPerSecond;
}

// The product is formed before the division by 8: 960 samples of 16 bits in 2 channels give 3840
// bytes.
uint32_t MediaFormat::GetFrameSizeBytes(const TimeSpan &frame) const {
    return (GetFrameSizeSamples(frame) * m_bitsPerChannel * m_channelsPerSample) / 8u;
}

uint32_t MediaFormat::ConvertSamplesToBytes(uint32_t sampleFrames) const {
    return (sampleFrames * m_bitsPerChannel * m_channelsPerSample) / 8u;
}

uint32_t MediaFormat::ConvertBytesToSamples(uint32_t bytes) const {
    // A sample here spans all channels: 16 bits in 2 channels make 4 bytes, so 3840 bytes are 960
    // samples, and a trailing part of a sample is dropped.
    uint32_t bytesPerFrame = (m_channelsPerSample * m_bitsPerChannel) / 8u;
    if (bytesPerFrame == 0) return 0;
    return bytes / bytesPerFrame;
}

TimeSpan MediaFormat::GetDuration(uint32_t bytes) const {
    uint32_t sampleFrames = ConvertBytesToSamples(bytes);
    if (sampleFrames == 0) return TimeSpan();
    // 960 samples at 48000 Hz give 50 parts per second and so 20 ms. More samples than one second
    // holds give 0 parts and an empty span.
    uint32_t partsPerSecond = m_samplesPerSecond / sampleFrames;
    if (partsPerSecond == 0) return TimeSpan();
    return TimeSpan::FromMilliseconds(static_cast<int64_t>(1000u / partsPerSecond));
}

const char *MediaFormat::GetCodecName() const { return HalynCore::GetCodecName(m_codecType); }

OStream &operator<<(OStream &stream, const MediaFormat &format) {
    stream << "{ m_codecType=" << format.GetCodecType() << ",  m_samplesPerSecond=" << format.GetSamplesPerSecond()
           << ", m_bitsPerChannel=" << format.GetBitsPerChannel()
           << ",m_channelsPerSample=" << format.GetChannelsPerSample() << " }";
    return stream;
}

}  // namespace HalynCore
