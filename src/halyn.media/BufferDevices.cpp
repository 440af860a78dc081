/*
 * Lets in-memory media buffers stand in for audio devices, and makes such buffers from WAV files
 * or generated tones. The capture factory presents its buffer as a single device and opens a
 * SoundBufferPlayer on it; the render factory opens a SoundBufferRecorder and lists no devices.
 * The factory methods that use the buffer after construction do so under the object's lock.
 * LoadFile and CreateTone fill a temporary block, build a CircularMediaBuffer from it and release
 * the block.
 */
#include "halyn.media/BufferDevices.h"

#include <cerrno>
#include <cmath>

#include "halyn.media/Module.h"
#include "halyn.media/SoundBuffer.h"
#include "halyn.media/WavFile.h"
#include "halyn.system/Errors.h"
#include "halyn/hn_memory.h"

using HalynCore::MediaFormat;
using HalynSystem::AutoLock;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynMedia {

// Works on a clone and not on the caller's buffer object. A null buffer is allowed and leaves
// m_buffer null.
BufferCaptureDeviceFactory::BufferCaptureDeviceFactory(const CircularMediaBufferPtr &buffer) {
    if (!buffer.IsNull()) m_buffer = buffer->Clone();
}

SmartPtr<BufferCaptureDeviceFactory> BufferCaptureDeviceFactory::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<BufferCaptureDeviceFactory>::FromNew(new BufferCaptureDeviceFactory(buffer));
}

// Called with the lock already held by the public methods. Without a buffer it gives an empty id.
DeviceId BufferCaptureDeviceFactory::TheDevice() const {
    if (m_buffer.IsNull()) return DeviceId();
    return DeviceId(m_buffer->GetInternalName(), m_buffer->GetDisplayName());
}

// The requested device id is ignored, as there is just the one buffer to play. The sample rate
// comes from the buffer's format, or is 0 without a buffer, and the player is handed out only if
// Open succeeds.
MethodResult<CaptureDevicePtr> BufferCaptureDeviceFactory::OpenCaptureDevice(const DeviceId &, uint32_t, uint32_t,
                                                                             bool echoCancel, bool) {
    AutoLock hold(ThisLock());
    SmartPtr<SoundBufferPlayer> player = SoundBufferPlayer::Create(m_buffer);
    uint32_t rate = m_buffer.IsNull() ? 0 : m_buffer->GetMediaFormat().GetSamplesPerSecond();
    HalynSystem::VoidMethodResult r = player->Open(rate, 8192, echoCancel);
    if (r.Failed()) return MethodResult<CaptureDevicePtr>::FromError(r.GetError());
    return CaptureDevicePtr(player);
}

DeviceIdList BufferCaptureDeviceFactory::GetCaptureDeviceNames() const {
    AutoLock hold(ThisLock());
    DeviceIdList list;
    // The list has one entry even without a buffer; that entry is then an empty id.
    list.push_back(TheDevice());
    return list;
}

DeviceId BufferCaptureDeviceFactory::GetDefaultCaptureDevice(bool) const {
    AutoLock hold(ThisLock());
    return TheDevice();
}

// Accepts either the display name or the internal name. An unknown name is not an error: the
// result succeeds with an empty id.
MethodResult<DeviceId> BufferCaptureDeviceFactory::GetCaptureDeviceId(const String &name) const {
    AutoLock hold(ThisLock());
    DeviceId d = TheDevice();
    if (name == d.GetDisplayName() || name == d.GetInternalName()) return d;
    return DeviceId();
}

void BufferCaptureDeviceFactory::SetDefaultCaptureDevice(const DeviceId &) { AutoLock hold(ThisLock()); }

String BufferCaptureDeviceFactory::ToString() const { return DeviceFactoryBase::ToString(); }

SmartPtr<BufferRenderDeviceFactory> BufferRenderDeviceFactory::Create(const CircularMediaBufferPtr &buffer) {
    return SmartPtr<BufferRenderDeviceFactory>::FromNew(new BufferRenderDeviceFactory(buffer));
}

// The arguments are not used, and unlike the capture side no Open call is made here.
MethodResult<RenderDevicePtr> BufferRenderDeviceFactory::OpenRenderDevice(const DeviceId &, uint32_t, uint32_t) {
    AutoLock hold(ThisLock());
    return RenderDevicePtr(SoundBufferRecorder::Create(m_buffer));
}

DeviceIdList BufferRenderDeviceFactory::GetRenderDeviceNames() const {
    AutoLock hold(ThisLock());
    return DeviceIdList();
}

DeviceId BufferRenderDeviceFactory::GetDefaultRenderDevice(bool) const {
    AutoLock hold(ThisLock());
    return DeviceId();
}

MethodResult<DeviceId> BufferRenderDeviceFactory::GetRenderDeviceId(const String &) const {
    AutoLock hold(ThisLock());
    return DeviceId();
}

void BufferRenderDeviceFactory::SetDefaultRenderDevice(const DeviceId &) { AutoLock hold(ThisLock()); }

String BufferRenderDeviceFactory::ToString() const { return DeviceFactoryBase::ToString(); }

DeviceFactoryPtr CreateBufferCaptureDeviceFactory(const CircularMediaBufferPtr &buffer) {
    return DeviceFactoryPtr(BufferCaptureDeviceFactory::Create(buffer));
}

DeviceFactoryPtr CreateBufferRenderDeviceFactory(const CircularMediaBufferPtr &buffer) {
    return DeviceFactoryPtr(BufferRenderDeviceFactory::Create(buffer));
}

MethodResult<CircularMediaBufferPtr> LoadFile(const HalynSystem::FilePath &path) {
    WavFileReader reader;
    String text = path.GetValue();
    if (!reader.Open(text.c_str())) {
        // A WAV file of another sample coding opens but cannot be read: that is its format, not the file.
        const uint32_t error =
            reader.error() == ENOTSUP ? HalynSystem::kErrorNotParsed : HalynSystem::kErrorFileNotLoadable;
        return MethodResult<CircularMediaBufferPtr>::FromError(error);
    }
    MediaFormat format = reader.GetMediaFormat();
    // Below 50 Hz a 20 ms frame holds no whole sample: nothing could be played.
    if (format.GetFrameSizeBytes(HalynVoiceFrameInterval) == 0)
        return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorFileNotLoadable);
    // Samples take two bytes per channel, so a stereo frame is 4 bytes.
    const uint64_t frameBytes = uint64_t(format.GetChannelsPerSample()) * 2;
    const uint64_t frames = reader.GetFrameCount();
    // The reader bounds the frame count by the file's length, under 2 GiB.
    uint8_t *data = static_cast<uint8_t *>(hn_malloc_internal(size_t(frames * frameBytes) + 1));
    // The extra byte in the request keeps its size above zero for a file with no frames, so null
    // means that the allocation failed.
    if (data == nullptr) return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorFileNotLoadable);
    uint64_t got = frames ? reader.read(reinterpret_cast<short *>(data), frames) : reader.read(nullptr, 0);
    reader.Close();
    // Sized by the frames actually read, which may be fewer than the header promised.
    CircularMediaBufferPtr buffer = CircularMediaBuffer::Create(data, uint32_t(got * frameBytes), format);
    // The block is released at once, so the new buffer must not depend on it after Create returns.
    hn_free_internal(data);
    return buffer;
}

// Makes a sine tone. The sample count is worked out in thousandths first: 20 ms at 8000 Hz gives p
// = 160000 and n = 160.
MethodResult<CircularMediaBufferPtr> CreateTone(const MediaFormat &format, uint32_t frequency,
                                                const HalynSystem::TimeSpan &duration) {
    // The samples are written as int16_t, so no other width can be served.
    if (format.GetBitsPerChannel() != 16)
        return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    const uint32_t rate = format.GetSamplesPerSecond();
    const int64_t ms = duration.GetTotalMilliseconds();
    // Bounded before multiplying, so the product cannot overflow.
    if (ms > 50000000999LL || ms < -999)
        return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    const int64_t p = ms * int64_t(rate);
    // Caps n at 50,000,000 samples, or 100,000,000 bytes, which fits the uint32_t size passed to
    // Create.
    if (p < -999 || p > 50000000999LL)
        return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    // Division drops the fraction toward zero, so p from -999 to 999 gives n = 0 and an empty
    // buffer instead of an error.
    const int64_t n = p / 1000;
    int16_t *samples = static_cast<int16_t *>(hn_malloc_internal(size_t(n > 0 ? n : 0) * 2 + 2));
    if (samples == nullptr) return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    if (p >= 1000) {
        // Samples per cycle: 8000 Hz and a 400 Hz tone give 20. A frequency of 0 makes the period
        // infinite, so each sample is sin(0) and the tone is silent.
        const double period = double(rate) * (1.0 / double(frequency));
        for (int64_t i = 0; i < n; ++i) samples[i] = int16_t(std::sin(double(i) * 6.28318 / period) * 16000.0);
    }
    CircularMediaBufferPtr buffer = CircularMediaBuffer::Create(samples, uint32_t(n > 0 ? n * 2 : 0), format);
    hn_free_internal(samples);
    return buffer;
}

}  // namespace HalynMedia
