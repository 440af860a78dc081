/*
 * Holds one block of raw audio with its format, plus an optional encoded form, and offers in-place
 * edits and converting copies. Trimming moves a start pointer inside the block, so the visible
 * bytes run from there to the block's end, while the block's own address is kept for freeing. The
 * raw and encoded buffers come from different allocators and must go back to the matching one.
 * Construction and destruction count in separate rows of g_stats.
 */
#include "halyn.core/MediaPayload.h"

#include <cstring>

#include "halyn.core/CoreStats.h"
#include "halyn.system/Log.h"
#include "halyn/hn_memory.h"

using HalynSystem::TimeSpan;

namespace HalynCore {

namespace {

// Samples may sit at odd addresses after an odd TrimFront: load and store
// them bytewise.
inline int16_t Load16(const uint8_t *p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store16(uint8_t *p, int16_t v) { std::memcpy(p, &v, sizeof v); }

inline int16_t Clamp16(float v) {
    // The range tests come before the cast because converting a float outside the target range is
    // undefined. A mixed sum of 30000 + 10000 ends as 32767.
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    return static_cast<int16_t>(v);  // toward zero
}

inline int8_t Clamp8(float v) {
    if (v > 127.0f) v = 127.0f;
    if (v < -128.0f) v = -128.0f;
    return static_cast<int8_t>(v);
}

uint8_t *CopyBlock(const uint8_t *data, uint32_t size) {
    uint8_t *block = MediaPayload::AllocateBlock(size);
    if (block && size) std::memcpy(block, data, size);
    return block;
}

}  // namespace

uint8_t *MediaPayload::AllocateBlock(uint32_t size) {
    if (size == 0) return nullptr;
    return static_cast<uint8_t *>(hn_memalign_internal(kAlignment, size));
}

void MediaPayload::FreeBlock(uint8_t *block) {
    if (block) hn_aligned_free_internal(block);
}

MediaPayload::MediaPayload()
    : m_payloadData(nullptr),
      m_payloadStart(nullptr),
      m_payloadDataSize(0),
      m_encodedData(nullptr),
      m_encodedDataSize(0),
      m_timeStamp(0),
      m_seqno(0),
      m_currentIntervalCount(0) {
    HalynSystem::IncStatImpl(g_stats, StatMediaPayloadsAllocated);
}

// Delegating first puts the pointers in a known state and counts the payload once. The block
// starts zeroed, and a failed allocation leaves an empty payload.
MediaPayload::MediaPayload(const MediaFormat &format, uint32_t size) : MediaPayload() {
    m_mediaFormat = format;
    uint8_t *block = AllocateBlock(size);
    if (block) {
        std::memset(block, 0, size);
        ReplaceBlock(block, size);
    }
}

// Takes over data without copying, so it must come from AllocateBlock: the destructor gives it to
// FreeBlock. Null data makes the size 0 whatever was passed.
MediaPayload::MediaPayload(const MediaFormat &format, uint8_t *data, uint32_t size) : MediaPayload() {
    m_mediaFormat = format;
    ReplaceBlock(data, data ? size : 0);
}

MediaPayload::~MediaPayload() {
    FreeBlock(m_payloadData);
    if (m_encodedData) hn_free_internal(m_encodedData);
    HalynSystem::IncStatImpl(g_stats, StatMediaPayloadsFreed);
}

void MediaPayload::ReplaceBlock(uint8_t *block, uint32_t size) {
    // Passing the current block again must not free it. The start is reset below, which undoes
    // earlier trimming.
    if (block != m_payloadData) FreeBlock(m_payloadData);
    m_payloadData = block;
    m_payloadStart = block;
    m_payloadDataSize = block ? size : 0;
}

uint32_t MediaPayload::GetPayloadDataSize() const {
    return m_payloadDataSize - static_cast<uint32_t>(m_payloadStart - m_payloadData);
}

TimeSpan MediaPayload::GetDuration() const { return m_mediaFormat.GetDuration(m_payloadDataSize); }

void MediaPayload::TrimFront(uint32_t n) {
    // Trimming more than is left fails the check and empties the payload, so the start does not
    // pass the end.
    if (!HN_CHECK(n <= GetPayloadDataSize(), "m_payloadStart + n <= m_payloadData + m_payloadDataSize")) {
        m_payloadStart = m_payloadData + m_payloadDataSize;
        return;
    }
    m_payloadStart += n;
}

uint8_t *MediaPayload::DetachPayloadData() {
    uint8_t *result = m_payloadData;
    // A trimmed start is not an address the allocator handed out, so the visible bytes move to a
    // new block that the caller can give to FreeBlock. With everything trimmed away the result is
    // null.
    if (m_payloadStart != m_payloadData) {
        result = CopyBlock(m_payloadStart, GetPayloadDataSize());
        FreeBlock(m_payloadData);
    }
    m_payloadData = nullptr;
    m_payloadStart = nullptr;
    m_payloadDataSize = 0;
    return result;
}

void MediaPayload::Append(const MediaPayload &other) {
    uint32_t mine = GetPayloadDataSize();
    uint32_t theirs = other.GetPayloadDataSize();
    // The joined block is filled before ReplaceBlock frees the old one, so a payload can be
    // appended to itself. The format stays that of this payload.
    uint8_t *block = AllocateBlock(mine + theirs);
    if (mine) std::memcpy(block, m_payloadStart, mine);
    if (theirs) std::memcpy(block + mine, other.m_payloadStart, theirs);
    ReplaceBlock(block, mine + theirs);
}

void MediaPayload::Mix(const MediaPayload &other) {
    if (m_mediaFormat != other.m_mediaFormat) return;
    if (!HN_CHECK(m_payloadDataSize == other.GetPayloadDataSize(), "m_payloadDataSize == other.GetPayloadDataSize()")) {
        return;
    }
    if (!HN_CHECK(m_mediaFormat.GetCodecType() == CodecTypeNone, "m_mediaFormat.GetCodecType() == CodecTypeNone")) {
        return;
    }
    // Converted samples span all channels, so the channel count turns them into single values:
    // 3840 bytes of 16-bit stereo make 960 samples and 1920 values.
    const uint32_t values =
        m_mediaFormat.ConvertBytesToSamples(GetPayloadDataSize()) * m_mediaFormat.GetChannelsPerSample();
    uint8_t *to = m_payloadStart;
    const uint8_t *from = other.m_payloadStart;
    if (m_mediaFormat.GetBitsPerChannel() == 16) {
        for (uint32_t i = 0; i < values; ++i, to += 2, from += 2)
            Store16(to, Clamp16(static_cast<float>(Load16(to)) + static_cast<float>(Load16(from))));
    } else if (m_mediaFormat.GetBitsPerChannel() == 8) {
        for (uint32_t i = 0; i < values; ++i) {
            float sum =
                static_cast<float>(static_cast<int8_t>(to[i])) + static_cast<float>(static_cast<int8_t>(from[i]));
            to[i] = static_cast<uint8_t>(Clamp8(sum));
        }
    }
}

MediaPayloadPtr MediaPayload::ConvertToStereo(bool left, bool right) const {
    if (m_mediaFormat.GetChannelsPerSample() != 1) return DeepCopy();
    MediaFormat format(m_mediaFormat);
    format.SetChannelsPerSample(2);
    uint32_t size = GetPayloadDataSize();
    MediaPayloadPtr result(new MediaPayload(format, size * 2));
    uint8_t *out = result->m_payloadStart;
    const uint8_t *in = m_payloadStart;
    // The 16-bit sample at offset 2i goes to 4i and 4i + 2, with zero written for a channel that
    // is switched off.
    for (uint32_t i = 0; i < size / 2; ++i) {
        int16_t sample = Load16(in + 2 * i);
        Store16(out + 4 * i, left ? sample : 0);
        Store16(out + 4 * i + 2, right ? sample : 0);
    }
    return result;
}

MediaPayloadPtr MediaPayload::ConvertToMono() const {
    if (m_mediaFormat.GetChannelsPerSample() != 2) return DeepCopy();
    MediaFormat format(m_mediaFormat);
    format.SetChannelsPerSample(1);
    uint32_t size = GetPayloadDataSize();
    MediaPayloadPtr result(new MediaPayload(format, size / 2));
    uint32_t frames = m_mediaFormat.ConvertBytesToSamples(size);
    uint8_t *out = result->m_payloadStart;
    const uint8_t *in = m_payloadStart;
    if (m_mediaFormat.GetBitsPerChannel() == 16) {
        for (uint32_t i = 0; i < frames; ++i) {
            // Averaging keeps the result in range, and the cast cuts toward zero: -3 and 0 give
            // -1.5 and then -1.
            float mixed = (static_cast<float>(Load16(in + 4 * i)) + static_cast<float>(Load16(in + 4 * i + 2))) * 0.5f;
            Store16(out + 2 * i, Clamp16(mixed));
        }
    } else if (m_mediaFormat.GetBitsPerChannel() == 8) {
        for (uint32_t i = 0; i < frames; ++i) {
            float mixed = (static_cast<float>(static_cast<int8_t>(in[2 * i])) +
                           static_cast<float>(static_cast<int8_t>(in[2 * i + 1]))) *
                          0.5f;
            out[i] = static_cast<uint8_t>(Clamp8(mixed));
        }
    }
    return result;
}

// The new block is zeroed and sized for the new rate; no samples are carried over. Multiplying
// first keeps the ratio: 960 bytes from 48000 to 16000 Hz give 320, while 16000 / 48000 alone
// would be 0.
MediaPayloadPtr MediaPayload::CloneForResample(uint32_t rate) const {
    MediaFormat format(m_mediaFormat);
    format.SetSamplesPerSecond(rate);
    uint32_t oldRate = m_mediaFormat.GetSamplesPerSecond();
    // A format without a rate (from the network) gives an empty block rather
    // than a division by zero.
    uint32_t size = oldRate == 0 ? 0 : (GetPayloadDataSize() * rate) / oldRate;
    return MediaPayloadPtr(new MediaPayload(format, size));
}

// Copies just the visible bytes, so the copy starts at the beginning of its own block.
// SetEncodedData gives it a separate encoded buffer, so both payloads can free theirs.
MediaPayloadPtr MediaPayload::DeepCopy() const {
    uint32_t size = GetPayloadDataSize();
    MediaPayloadPtr copy(new MediaPayload(m_mediaFormat, CopyBlock(m_payloadStart, size), size));
    copy->SetEncodedData(m_encodedData, m_encodedDataSize, m_encodedDataFormat, m_timeStamp, m_seqno);
    copy->m_isSpeaking = m_isSpeaking;
    copy->m_energy = m_energy;
    copy->m_smoothedEnergy = m_smoothedEnergy;
    copy->m_currentIntervalCount = m_currentIntervalCount;
    copy->m_participantUri = m_participantUri;
    return copy;
}

bool MediaPayload::operator==(const MediaPayload &other) const {
    uint32_t size = GetPayloadDataSize();
    if (m_mediaFormat != other.m_mediaFormat || size != other.GetPayloadDataSize()) return false;
    // Both starts may be null at size 0, so memcmp is not called then. Encoded data and time stamp
    // do not take part in the comparison.
    return size == 0 || std::memcmp(m_payloadStart, other.m_payloadStart, size) == 0;
}

// The data must not point into the current encoded buffer, which is freed before the copy. Format,
// time stamp and seqno are stored even with size 0, and null data with a nonzero size gives a
// zeroed buffer.
void MediaPayload::SetEncodedData(const void *data, uint32_t size, const MediaFormat &format, uint64_t timeStamp,
                                  uint32_t seqno) {
    if (m_encodedData) hn_free_internal(m_encodedData);
    m_encodedData = nullptr;
    m_encodedDataSize = size;
    m_encodedDataFormat = format;
    m_timeStamp = timeStamp;
    m_seqno = seqno;
    if (size == 0) return;
    m_encodedData = static_cast<uint8_t *>(hn_malloc_internal(size));
    if (!m_encodedData) {
        m_encodedDataSize = 0;
        return;
    }
    if (data)
        std::memcpy(m_encodedData, data, size);
    else
        std::memset(m_encodedData, 0, size);
}

// The caller becomes the owner and must release the buffer with hn_free_internal, as the
// destructor would; format, time stamp and seqno stay behind.
uint8_t *MediaPayload::DetachEncodedData() {
    uint8_t *data = m_encodedData;
    m_encodedData = nullptr;
    m_encodedDataSize = 0;
    return data;
}

}  // namespace HalynCore
