// A ring of 20 ms audio payloads: the medium of every recorded or injected
// sound. Free-threaded: Write, both Reads, Rewind, GetPayloadCount,
// GetPayloadAt and ToString hold the buffer's lock; the measuring, cloning,
// flattening and format calls do not, and are made while no writer runs.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/Resampler.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

namespace HalynMedia {

class CircularMediaBuffer;
typedef HalynSystem::SmartPtr<CircularMediaBuffer> CircularMediaBufferPtr;

class CircularMediaBuffer : public HalynSystem::FreeThreadedObject {
    HALYN_CLASS_NAME(CircularMediaBuffer, HalynSystem::FreeThreadedObject)

    // duration / 20 ms slots (none under 20 ms).
    static CircularMediaBufferPtr Create(const HalynSystem::TimeSpan &duration);
    static CircularMediaBufferPtr Create(uint32_t slots);
    // One payload per whole 20 ms frame of data, written in order, plus one
    // slot so that every frame stays readable (a ring keeps N - 1 readable
    // payloads). A trailing part frame is ignored; a format whose 20 ms
    // frame is 0 bytes makes no slots. The output format is format.
    static CircularMediaBufferPtr Create(const void *data, uint32_t bytes, const HalynCore::MediaFormat &format);

    ~CircularMediaBuffer() override;
    HalynSystem::String ToString() const override;

    // Takes p (left empty). When full, the oldest unread payload is dropped.
    // Without slots the payload is dropped.
    void Write(HalynCore::MediaPayloadPtr &p);
    // A copy of the next payload, resampled to the output format's rate when
    // that differs; null when nothing is left to read.
    HalynCore::MediaPayloadPtr Read();
    // length bytes of the next payload into out: length, or 0 when nothing is
    // left or the payload is of another size (consumed, and a failed check).
    uint32_t Read(void *out, uint32_t length);
    // Makes every stored payload readable again, oldest first.
    void Rewind();

    // The format of the payload in slot 0; the default format while slot 0
    // holds nothing.
    HalynCore::MediaFormat GetMediaFormat() const;
    void SetOutMediaFormat(const HalynCore::MediaFormat &format);
    const HalynCore::MediaFormat &GetOutMediaFormat() const { return m_outFormat; }

    // Of every stored payload, read or not.
    HalynSystem::TimeSpan GetDuration() const;
    uint32_t GetTotalBytes() const;
    // What Read will still return.
    uint32_t GetRemainingBytes() const;
    uint64_t GetPayloadCount() const;
    // Still owned by the buffer; null when empty or i is not below the count.
    HalynCore::MediaPayload *GetPayloadAt(uint64_t i) const;

    // Deep copies in the same slots with the same indices, resampler and
    // output format (not the names).
    CircularMediaBufferPtr Clone() const;
    // As many slots, all empty; no resampler.
    CircularMediaBufferPtr CloneEmpty() const;
    // Every stored payload's bytes in slot order (not reading order); out
    // holds GetTotalBytes() bytes.
    void Flatten(void *out) const;
    bool AudioIsEquivalent(const CircularMediaBuffer &other) const;

    const HalynSystem::String &GetInternalName() const { return m_internalName; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetInternalAndDisplayNames(const HalynSystem::String &internalName, const HalynSystem::String &displayName);

private:
    explicit CircularMediaBuffer(uint64_t slots);
    HalynCore::MediaPayloadPtr Resample(const HalynCore::MediaPayload &payload);
    void EnsureResampler(uint32_t bufferRate);

    uint64_t m_read;
    uint64_t m_write;
    uint64_t m_count;
    HalynSystem::Vector<HalynCore::MediaPayload *> m_slots;
    HalynSystem::String m_internalName;
    HalynSystem::String m_displayName;
    HalynSystem::AutoPtr<Resampler> m_resampler;
    HalynCore::MediaFormat m_outFormat;
};

}  // namespace HalynMedia
