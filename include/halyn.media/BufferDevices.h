// Memory in place of a sound card: a factory whose one capture device replays
// a copy of a buffer, a factory whose render device records into the caller's
// buffer, a WAV file loaded whole into a buffer, and a sine tone. The
// factories are free-threaded (each call holds the factory's lock); LoadFile
// and CreateTone touch no shared state.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

class BufferCaptureDeviceFactory : public LegacyCaptureDeviceFactory {
public:
    HALYN_CLASS_NAME(BufferCaptureDeviceFactory, LegacyCaptureDeviceFactory)

    // Holds a Clone of buffer, so replaying never moves the caller's reading.
    static HalynSystem::SmartPtr<BufferCaptureDeviceFactory> Create(const CircularMediaBufferPtr &buffer);

    // A SoundBufferPlayer over the copy, opened at the copy's own rate; the
    // arguments other than echoCancel do not apply.
    HalynSystem::MethodResult<CaptureDevicePtr> OpenCaptureDevice(const DeviceId &id, uint32_t rate, uint32_t bufferMs,
                                                                  bool echoCancel, bool gainControl) override;
    // The one device, named as the copy (a copy keeps no names: empty).
    DeviceIdList GetCaptureDeviceNames() const override;
    DeviceId GetDefaultCaptureDevice(bool system) const override;
    // That device when name is one of its names, else an empty id; never an error.
    HalynSystem::MethodResult<DeviceId> GetCaptureDeviceId(const HalynSystem::String &name) const override;
    virtual void SetDefaultCaptureDevice(const DeviceId &id);

    HalynSystem::String ToString() const override;

private:
    explicit BufferCaptureDeviceFactory(const CircularMediaBufferPtr &buffer);
    DeviceId TheDevice() const;

    CircularMediaBufferPtr m_buffer;
};

class BufferRenderDeviceFactory : public LegacyRenderDeviceFactory {
public:
    HALYN_CLASS_NAME(BufferRenderDeviceFactory, LegacyRenderDeviceFactory)

    // Records into buffer itself.
    static HalynSystem::SmartPtr<BufferRenderDeviceFactory> Create(const CircularMediaBufferPtr &buffer);

    // A SoundBufferRecorder over the buffer; the arguments do not apply.
    HalynSystem::MethodResult<RenderDevicePtr> OpenRenderDevice(const DeviceId &id, uint32_t rate,
                                                                uint32_t bufferMs) override;
    DeviceIdList GetRenderDeviceNames() const override;
    DeviceId GetDefaultRenderDevice(bool system) const override;
    HalynSystem::MethodResult<DeviceId> GetRenderDeviceId(const HalynSystem::String &name) const override;
    virtual void SetDefaultRenderDevice(const DeviceId &id);

    HalynSystem::String ToString() const override;

private:
    explicit BufferRenderDeviceFactory(const CircularMediaBufferPtr &buffer) : m_buffer(buffer) {}

    CircularMediaBufferPtr m_buffer;
};

DeviceFactoryPtr CreateBufferCaptureDeviceFactory(const CircularMediaBufferPtr &buffer);
DeviceFactoryPtr CreateBufferRenderDeviceFactory(const CircularMediaBufferPtr &buffer);

// The whole WAV file in the file's format; 3004 for a WAV file of a coding
// other than 16-bit PCM; 3039 when it does not open as a WAV file or its
// 20 ms frame is under one byte (a rate below 50 Hz). A file whose data ends
// early gives the frames it holds.
HalynSystem::MethodResult<CircularMediaBufferPtr> LoadFile(const HalynSystem::FilePath &path);

// A sine of peak 16000 at frequency, one sample per sample period whatever
// the channel count; 3001 unless 16 bits and duration x rate within
// -999..50,000,000,999 ms x Hz.
HalynSystem::MethodResult<CircularMediaBufferPtr> CreateTone(const HalynCore::MediaFormat &format, uint32_t frequency,
                                                             const HalynSystem::TimeSpan &duration);

}  // namespace HalynMedia
