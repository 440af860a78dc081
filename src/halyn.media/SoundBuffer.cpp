/*
 * Lets a circular media buffer stand in for audio devices. On the recording side the recorder
 * hands its buffer to a context, the context hands it to a source, and payloads written to that
 * source land in the buffer. On the playing side the player rewinds the buffer on Open and returns
 * one stored payload per Read until the data ends or does not fit. Every object tolerates a null
 * buffer.
 */
#include "halyn.media/SoundBuffer.h"

#include "halyn.system/Errors.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayloadPtr;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynMedia {

SmartPtr<SoundBufferRecorderSource> SoundBufferRecorderSource::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<SoundBufferRecorderSource>::FromNew(new SoundBufferRecorderSource(buffer));
}

// The flag argument is unused. With no buffer, as after Close, the caller's payload pointer is
// also cleared before the error is returned.
VoidMethodResult SoundBufferRecorderSource::Write(MediaPayloadPtr &payload, bool) {
    if (m_buffer.IsNull()) {
        payload = MediaPayloadPtr();
        return HalynSystem::kErrorInvalidState;
    }
    m_buffer->Write(payload);
    return 0;
}

// Drops this source's hold on the buffer; the recorder and context keep theirs, so what was
// recorded can still be fetched.
VoidMethodResult SoundBufferRecorderSource::Close() {
    m_buffer = nullptr;
    return 0;
}

SoundBufferRecorderContext::SoundBufferRecorderContext(const CircularMediaBufferPtr &buffer)
    : m_buffer(buffer), m_distanceModel(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped), m_maxGain(100.0) {}

SmartPtr<SoundBufferRecorderContext> SoundBufferRecorderContext::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<SoundBufferRecorderContext>::FromNew(new SoundBufferRecorderContext(buffer));
}

SoundBufferRecorderContext::~SoundBufferRecorderContext() { Close(); }

// Position, distance model and maximum gain are only stored. The source receives nothing but the
// buffer, so they do not change the recorded samples.
VoidMethodResult SoundBufferRecorderContext::SetListeningPosition(const HalynCore::Position &position) {
    m_listeningPosition = position;
    return 0;
}

VoidMethodResult SoundBufferRecorderContext::SetDistanceModel(HalynCore::ChannelRolloffCurveType model) {
    m_distanceModel = model;
    return 0;
}

VoidMethodResult SoundBufferRecorderContext::SetMaxGain(double gain) {
    m_maxGain = gain;
    return 0;
}

// A context has at most one source at a time; DeleteSource or Close must come before another can
// be created.
MethodResult<RenderDeviceSourcePtr> SoundBufferRecorderContext::CreateSource() {
    if (!m_source.IsNull())
        return MethodResult<RenderDeviceSourcePtr>::FromError(HalynSystem::kErrorSourceAlreadyExists);
    m_source = SoundBufferRecorderSource::Create(m_buffer);
    return m_source;
}

// Only forgets the source and does not close it, so a holder of the pointer can still write to the
// buffer. A source that is not the current one is ignored.
void SoundBufferRecorderContext::DeleteSource(const RenderDeviceSourcePtr &source) {
    if (!m_source.IsNull() && source == m_source) m_source = nullptr;
}

VoidMethodResult SoundBufferRecorderContext::Close() {
    if (!m_source.IsNull()) {
        // Closed before it is released, so a caller still holding the source gets
        // kErrorInvalidState from Write.
        m_source->Close();
        m_source = nullptr;
    }
    return 0;
}

SmartPtr<SoundBufferRecorder> SoundBufferRecorder::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<SoundBufferRecorder>::FromNew(new SoundBufferRecorder(buffer));
}

// The buffer-filling calls and Mix are refused: audio enters this recorder only through the source
// made by its context.
MethodResult<void *> SoundBufferRecorder::GetBuffer(uint32_t) {
    return MethodResult<void *>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}

VoidMethodResult SoundBufferRecorder::ReleaseBuffer(uint32_t, void *, void *) {
    return HalynSystem::kErrorUnsupportedRequestType;
}

MethodResult<MediaPayloadPtr> SoundBufferRecorder::Mix() {
    return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorUnsupportedRequestType);
}

RenderContextPtr SoundBufferRecorder::GetContext() {
    // Created on first use and then kept, so repeated calls return the same context and its
    // single-source limit holds across them.
    if (m_context.IsNull()) m_context = SoundBufferRecorderContext::Create(m_buffer);
    return m_context;
}

// The rate comes from the buffer's own format; 32000 is the answer when there is no buffer.
uint32_t SoundBufferRecorder::GetNativeSampleRate() const {
    if (m_buffer.IsNull()) return 32000;
    return m_buffer->GetMediaFormat().GetSamplesPerSecond();
}

CircularMediaBufferPtr SoundBufferRecorder::GetBuffer() const {
    if (m_buffer.IsNull()) return CircularMediaBufferPtr();
    // Callers get a clone, not the handle that the sources write through.
    return m_buffer->Clone();
}

SmartPtr<SoundBufferPlayer> SoundBufferPlayer::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<SoundBufferPlayer>::FromNew(new SoundBufferPlayer(buffer));
}

SoundBufferPlayer::~SoundBufferPlayer() {
    // Needed only for a player that was never closed, as Close has already rewound the buffer.
    if (m_isOpen && !m_buffer.IsNull()) m_buffer->Rewind();
}

// Only the rate is used, and the format is recorded as 16-bit mono. Opening twice without Close is
// an error and leaves the read position alone.
VoidMethodResult SoundBufferPlayer::Open(uint32_t rate, uint32_t, bool) {
    if (m_isOpen) return HalynSystem::kErrorInvalidState;
    m_mediaFormat = MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1);
    if (!m_buffer.IsNull()) m_buffer->Rewind();
    m_isOpen = true;
    return 0;
}

VoidMethodResult SoundBufferPlayer::Close() {
    if (m_isOpen) {
        if (!m_buffer.IsNull()) m_buffer->Rewind();
        m_isOpen = false;
    }
    return 0;
}

// Returns the next payload only if it holds exactly the requested samples per channel. Running out
// of data or meeting another size closes the player and gives kErrorNoDataNow; reads after that
// give kErrorInvalidState until Open is called again.
MethodResult<MediaPayloadPtr> SoundBufferPlayer::Read(uint32_t samples) {
    if (!m_isOpen) return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorInvalidState);
    MediaPayloadPtr p;
    if (!m_buffer.IsNull()) p = m_buffer->Read();
    if (!p.IsNull()) {
        uint32_t channels = p->GetMediaFormat().GetChannelsPerSample();
        // Two bytes per sample: 1280 bytes of stereo are 320 samples per channel. The zero test
        // keeps the division valid.
        if (channels != 0 && p->GetPayloadDataSize() / (channels * 2) == samples) return p;
    }
    Close();
    return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorNoDataNow);
}

String SoundBufferPlayer::ToString() const {
    String s = SharedStaObject::ToString();
    s += " m_isOpen=";
    s += m_isOpen ? "1" : "0";
    s += " m_deviceId=";
    s += m_deviceId.ToString();
    s += " m_mediaFormat=";
    HalynSystem::StringStream ss;
    ss << m_mediaFormat;
    s += ss.str();
    return s;
}

}  // namespace HalynMedia
