#include "halyn.media/CircularMediaBuffer.h"

#include <cstring>

#include "halyn.media/Module.h"
#include "halyn.system/Lock.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn/hn_memory.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::AutoLock;
using HalynSystem::String;
using HalynSystem::TimeSpan;

namespace HalynMedia {

CircularMediaBuffer::CircularMediaBuffer(uint64_t slots) : m_read(0), m_write(0), m_count(slots) {
    for (uint64_t i = 0; i < slots; ++i) m_slots.push_back(nullptr);
}

CircularMediaBuffer::~CircularMediaBuffer() {
    for (size_t i = 0; i < m_slots.size(); ++i) delete m_slots[i];
}

CircularMediaBufferPtr CircularMediaBuffer::Create(const TimeSpan &duration) {
    const int64_t ms = duration.GetTotalMilliseconds();
    return CircularMediaBufferPtr::FromNew(new CircularMediaBuffer(ms >= 20 ? uint64_t(ms / 20) : 0));
}

CircularMediaBufferPtr CircularMediaBuffer::Create(uint32_t slots) {
    return CircularMediaBufferPtr::FromNew(new CircularMediaBuffer(slots));
}

CircularMediaBufferPtr CircularMediaBuffer::Create(const void *data, uint32_t bytes, const MediaFormat &format) {
    const uint32_t frame = format.GetFrameSizeBytes(HalynVoiceFrameInterval);
    const uint32_t frames = frame ? bytes / frame : 0;
    CircularMediaBufferPtr buffer =
        CircularMediaBufferPtr::FromNew(new CircularMediaBuffer(frames ? uint64_t(frames) + 1 : 0));
    buffer->m_outFormat = format;
    const uint8_t *at = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < frames; ++i, at += frame) {
        MediaPayloadPtr p(new MediaPayload(format, frame));
        std::memcpy(p->GetPayloadData(), at, frame);
        buffer->Write(p);
    }
    return buffer;
}

String CircularMediaBuffer::ToString() const {
    // The base text takes the same lock itself.
    const String base = FreeThreadedObject::ToString();
    AutoLock hold(ThisLock());
    HalynSystem::StringStream out;
    out << base << " m_begin=" << m_read << " m_end=" << m_write;
    return out.str();
}

void CircularMediaBuffer::Write(MediaPayloadPtr &p) {
    AutoLock hold(ThisLock());
    if (m_count == 0) {
        p.Reset();
        return;
    }
    delete m_slots[m_write];
    m_slots[m_write] = p.Release();
    m_write = (m_write + 1) % m_count;
    if (m_write == m_read) m_read = (m_write + 1) % m_count;
}

MediaPayloadPtr CircularMediaBuffer::Read() {
    MediaPayloadPtr copy;
    MediaFormat format;
    {
        AutoLock hold(ThisLock());
        if (m_read == m_write || m_count == 0 || !m_slots[m_read]) return MediaPayloadPtr();
        copy = m_slots[m_read]->DeepCopy();
        m_read = (m_read + 1) % m_count;
        // Slot 0 may be rewritten by a writer on another thread meanwhile.
        if (m_slots[0]) format = m_slots[0]->GetMediaFormat();
    }
    const uint32_t outRate = m_outFormat.GetSamplesPerSecond();
    if (outRate != 0 && format.GetSamplesPerSecond() != 0 && outRate != format.GetSamplesPerSecond()) {
        EnsureResampler(format.GetSamplesPerSecond());
        if (m_resampler) return Resample(*copy);
    }
    return copy;
}

uint32_t CircularMediaBuffer::Read(void *out, uint32_t length) {
    MediaPayloadPtr p = Read();
    if (!p) return 0;
    if (!HN_CHECK(length == p->GetPayloadDataSize(), "length == p->GetPayloadDataSize()")) return 0;
    std::memcpy(out, p->GetPayloadData(), length);
    return length;
}

void CircularMediaBuffer::Rewind() {
    AutoLock hold(ThisLock());
    if (m_count <= 1) return;
    for (uint64_t k = 1; k < m_count; ++k) {
        const uint64_t i = (m_write + k) % m_count;
        if (m_slots[i]) {
            m_read = i;
            return;
        }
    }
}

MediaFormat CircularMediaBuffer::GetMediaFormat() const {
    return m_count > 0 && m_slots[0] ? m_slots[0]->GetMediaFormat() : MediaFormat();
}

void CircularMediaBuffer::SetOutMediaFormat(const MediaFormat &format) {
    if (format.IsEqualExceptForCodec(m_outFormat)) return;
    m_outFormat.SetExceptCodec(format);
    const uint32_t bufferRate = GetMediaFormat().GetSamplesPerSecond();
    // Before the first payload the buffer's rate is unknown: the first Read
    // that needs the resampler makes it.
    if (bufferRate == 0) return;
    if (m_resampler)
        m_resampler->resetRate(bufferRate, m_outFormat.GetSamplesPerSecond());
    else
        EnsureResampler(bufferRate);
}

void CircularMediaBuffer::EnsureResampler(uint32_t bufferRate) {
    if (m_resampler) {
        m_resampler->maybeResetRate(bufferRate, m_outFormat.GetSamplesPerSecond());
        return;
    }
    m_resampler.Reset(
        new Resampler(bufferRate, m_outFormat.GetSamplesPerSecond(), m_outFormat.GetChannelsPerSample(), 3));
}

MediaPayloadPtr CircularMediaBuffer::Resample(const MediaPayload &payload) {
    MediaPayloadPtr out(new MediaPayload(m_outFormat, m_outFormat.GetFrameSizeBytes(HalynVoiceFrameInterval)));
    uint32_t inCount = payload.GetPayloadDataSize() / 2, outCount = out->GetPayloadDataSize() / 2;
    m_resampler->process(reinterpret_cast<const int16_t *>(payload.GetPayloadData()), inCount,
                         reinterpret_cast<int16_t *>(out->GetPayloadData()), outCount);
    return out;
}

TimeSpan CircularMediaBuffer::GetDuration() const {
    TimeSpan total;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]) total += m_slots[i]->GetDuration();
    return total;
}

uint32_t CircularMediaBuffer::GetTotalBytes() const {
    uint32_t total = 0;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]) total += m_slots[i]->GetPayloadDataSize();
    return total;
}

uint32_t CircularMediaBuffer::GetRemainingBytes() const {
    uint32_t total = 0;
    for (uint64_t i = m_read; m_count > 0 && i != m_write; i = (i + 1) % m_count)
        if (m_slots[i]) total += m_slots[i]->GetPayloadDataSize();
    return total;
}

uint64_t CircularMediaBuffer::GetPayloadCount() const {
    AutoLock hold(ThisLock());
    return m_count;
}

MediaPayload *CircularMediaBuffer::GetPayloadAt(uint64_t i) const {
    AutoLock hold(ThisLock());
    return i < m_count ? m_slots[i] : nullptr;
}

CircularMediaBufferPtr CircularMediaBuffer::Clone() const {
    CircularMediaBufferPtr copy = CircularMediaBufferPtr::FromNew(new CircularMediaBuffer(m_count));
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]) copy->m_slots[i] = m_slots[i]->DeepCopy().Release();
    copy->m_read = m_read;
    copy->m_write = m_write;
    if (m_resampler) copy->m_resampler.Reset(m_resampler->clone());
    copy->m_outFormat = m_outFormat;
    return copy;
}

CircularMediaBufferPtr CircularMediaBuffer::CloneEmpty() const {
    return CircularMediaBufferPtr::FromNew(new CircularMediaBuffer(m_count));
}

void CircularMediaBuffer::Flatten(void *out) const {
    uint8_t *at = static_cast<uint8_t *>(out);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) continue;
        const uint32_t n = m_slots[i]->GetPayloadDataSize();
        if (n) std::memcpy(at, m_slots[i]->GetPayloadData(), n);
        at += n;
    }
}

bool CircularMediaBuffer::AudioIsEquivalent(const CircularMediaBuffer &other) const {
    const uint32_t bytes = GetTotalBytes();
    if (m_count != other.m_count || bytes != other.GetTotalBytes() || GetDuration() != other.GetDuration())
        return false;
    if (bytes == 0) return true;
    uint8_t *a = static_cast<uint8_t *>(hn_malloc_internal(bytes));
    uint8_t *b = static_cast<uint8_t *>(hn_malloc_internal(bytes));
    bool same = false;
    if (HN_CHECK(a != nullptr && b != nullptr, "hn_malloc_internal() != NULL")) {
        Flatten(a);
        other.Flatten(b);
        same = std::memcmp(a, b, bytes) == 0;
    }
    hn_free_internal(a);
    hn_free_internal(b);
    return same;
}

void CircularMediaBuffer::SetInternalAndDisplayNames(const String &internalName, const String &displayName) {
    m_internalName = internalName;
    m_displayName = displayName;
}

}  // namespace HalynMedia
