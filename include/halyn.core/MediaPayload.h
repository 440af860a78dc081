// One buffer of audio on its way through the system, normally a 20 ms frame of
// PCM, optionally with the encoded bytes of the same frame and the metadata
// the media path attaches. Single owner (MediaPayloadPtr); used by one thread
// at a time. PCM blocks are 128-byte aligned from the library allocator.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynCore {

class MediaPayload;
typedef HalynSystem::AutoPtr<MediaPayload> MediaPayloadPtr;

class MediaPayload : public HalynSystem::Object {
    HALYN_CLASS_NAME(MediaPayload, HalynSystem::Object)

    // Alignment of every PCM block.
    static constexpr uint32_t kAlignment = 128;

    // Every constructor counts "Media Payloads Allocated"; the destructor
    // counts "Media Payloads Freed".
    MediaPayload();
    // size zero-filled bytes (no block for 0).
    MediaPayload(const MediaFormat &format, uint32_t size);
    // Takes data, which must come from AllocateBlock, as a block of size bytes.
    MediaPayload(const MediaFormat &format, uint8_t *data, uint32_t size);
    ~MediaPayload() override;
    MediaPayload(const MediaPayload &) = delete;
    MediaPayload &operator=(const MediaPayload &) = delete;

    // Aligned blocks as payloads own them; FreeBlock(nullptr) does nothing.
    static uint8_t *AllocateBlock(uint32_t size);
    static void FreeBlock(uint8_t *block);

    const MediaFormat &GetMediaFormat() const { return m_mediaFormat; }
    void SetMediaFormat(const MediaFormat &format) { m_mediaFormat = format; }
    uint8_t *GetPayloadData() const { return m_payloadStart; }
    // From the start pointer to the end of the block.
    uint32_t GetPayloadDataSize() const;
    // The whole block is empty (trimmed bytes count).
    bool IsEmpty() const { return m_payloadDataSize == 0; }
    // Duration of the whole block, trimmed bytes included.
    HalynSystem::TimeSpan GetDuration() const;

    // Moves the start n bytes on; past the end it is reported and clamped.
    void TrimFront(uint32_t n);
    // The PCM for the caller to release with FreeBlock (only the bytes still
    // in the payload); the payload is left without a block.
    uint8_t *DetachPayloadData();
    void Append(const MediaPayload &other);
    // Adds the other's samples into this one, clamped; formats must match.
    void Mix(const MediaPayload &other);
    MediaPayloadPtr ConvertToStereo(bool left, bool right) const;
    MediaPayloadPtr ConvertToMono() const;
    MediaPayloadPtr CloneForResample(uint32_t rate) const;
    // Everything but the session handle.
    MediaPayloadPtr DeepCopy() const;
    // Formats, sizes and PCM bytes; metadata is not compared.
    bool operator==(const MediaPayload &other) const;

    void SetEncodedData(const void *data, uint32_t size, const MediaFormat &format, uint64_t timeStamp, uint32_t seqno);
    const uint8_t *GetEncodedData() const { return m_encodedData; }
    uint32_t GetEncodedDataSize() const { return m_encodedDataSize; }
    const MediaFormat &GetEncodedDataFormat() const { return m_encodedDataFormat; }
    // The caller releases the bytes with hn_free_internal.
    uint8_t *DetachEncodedData();

    uint64_t GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(uint64_t t) { m_timeStamp = t; }
    uint32_t GetSeqno() const { return m_seqno; }
    void SetSeqno(uint32_t n) { m_seqno = n; }
    uint32_t GetCurrentIntervalCount() const { return m_currentIntervalCount; }
    void SetCurrentIntervalCount(uint32_t n) { m_currentIntervalCount = n; }
    const SipUri &GetParticipantUri() const { return m_participantUri; }
    void SetParticipantUri(const SipUri &uri) { m_participantUri = uri; }
    const HalynSystem::String &GetSessionHandle() const { return m_sessionHandle; }
    void SetSessionHandle(const HalynSystem::String &handle) { m_sessionHandle = handle; }

    void SetIsSpeaking(bool speaking) { m_isSpeaking.SetValue(speaking); }
    void SetIsSpeaking(const HalynSystem::Nullable<bool> &speaking) { m_isSpeaking = speaking; }
    void ClearIsSpeaking() { m_isSpeaking.Clear(); }
    const HalynSystem::Nullable<bool> &GetIsSpeaking() const { return m_isSpeaking; }
    void SetEnergy(double energy) { m_energy.SetValue(energy); }
    void SetEnergy(const HalynSystem::Nullable<double> &energy) { m_energy = energy; }
    void ClearEnergy() { m_energy.Clear(); }
    const HalynSystem::Nullable<double> &GetEnergy() const { return m_energy; }
    void SetSmoothedEnergy(uint32_t energy) { m_smoothedEnergy.SetValue(energy); }
    void SetSmoothedEnergy(const HalynSystem::Nullable<uint32_t> &e) { m_smoothedEnergy = e; }
    void ClearSmoothedEnergy() { m_smoothedEnergy.Clear(); }
    const HalynSystem::Nullable<uint32_t> &GetSmoothedEnergy() const { return m_smoothedEnergy; }

private:
    void ReplaceBlock(uint8_t *block, uint32_t size);

    MediaFormat m_mediaFormat;
    uint8_t *m_payloadData;
    uint8_t *m_payloadStart;
    uint32_t m_payloadDataSize;
    uint8_t *m_encodedData;
    uint32_t m_encodedDataSize;
    uint64_t m_timeStamp;
    uint32_t m_seqno;
    MediaFormat m_encodedDataFormat;
    HalynSystem::Nullable<bool> m_isSpeaking;
    HalynSystem::Nullable<double> m_energy;
    HalynSystem::Nullable<uint32_t> m_smoothedEnergy;
    uint32_t m_currentIntervalCount;
    SipUri m_participantUri;
    HalynSystem::String m_sessionHandle;
};

}  // namespace HalynCore
