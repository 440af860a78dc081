// The contract between audio devices and their users: the factory that
// enumerates and opens devices, capture and render devices, the render
// context (mixer) with its sources, and the duplex audio unit. Devices,
// contexts, sources and units live on the apartment that opened them and take
// no lock; a factory is shared by every apartment and locks for itself.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/Position.h"
#include "halyn.media/DeviceId.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynMedia {

class CircularMediaBuffer;

struct CaptureDeviceStats {
    uint32_t FramesUnderrun = 0;
    uint32_t FramesOverRun = 0;
    uint32_t FramesEnqueuedForRead = 0;
    uint32_t FramesRead = 0;
    uint32_t Errors = 0;
};

struct RenderDeviceStats {
    uint32_t FramesUnderrun = 0;
    uint32_t FramesOverRun = 0;
    uint32_t FramesEnqueuedForWrite = 0;
    uint32_t FramesWritten = 0;
    uint32_t Errors = 0;
};

typedef HalynSystem::Vector<DeviceId> DeviceIdList;

class CaptureDeviceBase : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(CaptureDeviceBase, HalynSystem::SharedStaObject)

    virtual HalynSystem::VoidMethodResult Open(uint32_t rate, uint32_t bufferMs, bool echoCancel) = 0;
    virtual HalynSystem::VoidMethodResult Close() = 0;
    virtual bool GetIsOpen() const = 0;
    // samples is one 20 ms frame of GetMediaFormat(); anything else is 3001.
    virtual HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Read(uint32_t samples) = 0;
    virtual const DeviceId &GetDeviceId() const = 0;
    virtual const HalynCore::MediaFormat &GetMediaFormat() const = 0;
    virtual bool IsPreloadedSource() const { return false; }
    virtual void GetStats(CaptureDeviceStats &stats) const = 0;
    virtual bool HasEmbeddedAEC() const = 0;
    virtual bool HasClock() const = 0;
    virtual void Monitor(const HalynSystem::String &name, const HalynCore::MediaPayloadPtr &payload) = 0;
    virtual void CloseAllMonitorFiles() = 0;
};

class RenderDeviceSourceBase : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(RenderDeviceSourceBase, HalynSystem::SharedStaObject)

    // In listener coordinates when relative, else in world coordinates.
    virtual HalynSystem::VoidMethodResult SetSpeakingPosition(const HalynCore::Position &position, bool relative) = 0;
    virtual HalynSystem::VoidMethodResult SetReferenceDistance(double distance) = 0;
    virtual HalynSystem::VoidMethodResult SetRolloffFactor(double factor) = 0;
    virtual HalynSystem::VoidMethodResult SetMaxDistance(double distance) = 0;
    virtual HalynSystem::VoidMethodResult SetGain(double gain) = 0;
    // Takes the payload (left empty): one channel of 16-bit PCM.
    virtual HalynSystem::VoidMethodResult Write(HalynCore::MediaPayloadPtr &payload, bool unused) = 0;
    virtual HalynSystem::VoidMethodResult Close() = 0;
};

typedef HalynSystem::SmartPtr<RenderDeviceSourceBase> RenderDeviceSourcePtr;

class RenderContextBase : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(RenderContextBase, HalynSystem::SharedStaObject)

    virtual const HalynCore::Position &GetListeningPosition() const = 0;
    virtual HalynSystem::VoidMethodResult SetListeningPosition(const HalynCore::Position &position) = 0;
    virtual HalynCore::ChannelRolloffCurveType GetDistanceModel() const = 0;
    virtual HalynSystem::VoidMethodResult SetDistanceModel(HalynCore::ChannelRolloffCurveType model) = 0;
    virtual double GetMaxGain() const = 0;
    virtual HalynSystem::VoidMethodResult SetMaxGain(double gain) = 0;
    virtual HalynSystem::MethodResult<RenderDeviceSourcePtr> CreateSource() = 0;
    virtual void DeleteSource(const RenderDeviceSourcePtr &source) = 0;
    virtual HalynSystem::VoidMethodResult Close() = 0;
};

typedef HalynSystem::SmartPtr<RenderContextBase> RenderContextPtr;

class RenderDeviceBase : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(RenderDeviceBase, HalynSystem::SharedStaObject)

    virtual const DeviceId &GetDeviceId() const = 0;
    virtual void Close() = 0;
    virtual bool GetIsOpen() const = 0;
    // Room for frames stereo sample frames; 3091 when the queue is full.
    virtual HalynSystem::MethodResult<void *> GetBuffer(uint32_t frames) = 0;
    // Queues frames interleaved 16-bit stereo frames from data.
    virtual HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *buffer, void *data) = 0;
    // The context's sources mixed into one 20 ms 16-bit stereo payload.
    virtual HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix() = 0;
    virtual void GetStats(RenderDeviceStats &stats) = 0;
    virtual RenderContextPtr GetContext() = 0;
    virtual uint32_t GetNativeSampleRate() const = 0;
    // The buffer a recording device writes into; null for live devices.
    virtual HalynSystem::SmartPtr<CircularMediaBuffer> GetBuffer() const;
    virtual bool HasClock() const { return true; }
};

class AudioUnit : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(AudioUnit, HalynSystem::SharedStaObject)

    // An empty id leaves that direction unopened. 0 on success.
    virtual uint32_t Open(const DeviceId &captureId, uint32_t captureBufferMs, const DeviceId &renderId,
                          uint32_t renderBufferMs, uint32_t rate, bool echoCancel, bool gainControl) = 0;
    virtual void Close() = 0;
    virtual bool GetIsOpenForCapture() const = 0;
    virtual bool GetIsOpenForRender() const = 0;
    virtual const DeviceId &GetCaptureDeviceId() const = 0;
    virtual uint32_t GetNativeSampleRate() const = 0;
    virtual const DeviceId &GetRenderDeviceId() const = 0;
    virtual HalynSystem::MethodResult<void *> GetBuffer(uint32_t frames) = 0;
    virtual HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *buffer, void *data) = 0;
    virtual HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix() = 0;
    virtual RenderContextPtr GetContext() = 0;
    virtual HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Read(uint32_t samples) = 0;
    virtual bool HasEmbeddedAEC() const = 0;
    virtual bool IsPreloadedSource() const = 0;
    virtual void GetStats(CaptureDeviceStats &capture, RenderDeviceStats &render) = 0;
    virtual void Monitor(const HalynSystem::String &name, const HalynCore::MediaPayloadPtr &payload) = 0;
    virtual void CloseAllMonitorFiles() = 0;
};

typedef HalynSystem::SmartPtr<CaptureDeviceBase> CaptureDevicePtr;
typedef HalynSystem::SmartPtr<RenderDeviceBase> RenderDevicePtr;
typedef HalynSystem::SmartPtr<AudioUnit> AudioUnitPtr;

class DeviceFactoryBase : public HalynSystem::FreeThreadedObject {
    HALYN_CLASS_NAME(DeviceFactoryBase, HalynSystem::FreeThreadedObject)

    virtual HalynSystem::MethodResult<CaptureDevicePtr> OpenCaptureDevice(const DeviceId &id, uint32_t rate,
                                                                          uint32_t bufferMs, bool echoCancel,
                                                                          bool gainControl) = 0;
    // The devices present now; empty when enumeration fails.
    virtual DeviceIdList GetCaptureDeviceNames() const = 0;
    // The default for system sounds (system) or for communication; empty
    // when there is none.
    virtual DeviceId GetDefaultCaptureDevice(bool system) const = 0;
    // An empty name gives an empty id and success.
    virtual HalynSystem::MethodResult<DeviceId> GetCaptureDeviceId(const HalynSystem::String &name) const = 0;
    virtual HalynSystem::MethodResult<RenderDevicePtr> OpenRenderDevice(const DeviceId &id, uint32_t rate,
                                                                        uint32_t bufferMs) = 0;
    virtual DeviceIdList GetRenderDeviceNames() const = 0;
    virtual DeviceId GetDefaultRenderDevice(bool system) const = 0;
    virtual HalynSystem::MethodResult<DeviceId> GetRenderDeviceId(const HalynSystem::String &name) const = 0;
    virtual HalynSystem::MethodResult<AudioUnitPtr> OpenAudioUnit(const DeviceId &captureId, uint32_t captureBufferMs,
                                                                  const DeviceId &renderId, uint32_t renderBufferMs,
                                                                  uint32_t rate, bool echoCancel, bool gainControl) = 0;

    DeviceId GetDefaultSystemCaptureDevice() const { return GetDefaultCaptureDevice(true); }
    DeviceId GetDefaultCommunicationCaptureDevice() const { return GetDefaultCaptureDevice(false); }
    DeviceId GetDefaultSystemRenderDevice() const { return GetDefaultRenderDevice(true); }
    DeviceId GetDefaultCommunicationRenderDevice() const { return GetDefaultRenderDevice(false); }
};

// A factory of capture devices only: the render side refuses with 3007 or
// answers empty.
class LegacyCaptureDeviceFactory : public DeviceFactoryBase {
public:
    const char *GetNameOfClass() const override { return "DeviceFactoryBase"; }

    HalynSystem::MethodResult<RenderDevicePtr> OpenRenderDevice(const DeviceId &id, uint32_t rate,
                                                                uint32_t bufferMs) override;
    DeviceIdList GetRenderDeviceNames() const override;
    DeviceId GetDefaultRenderDevice(bool system) const override;
    HalynSystem::MethodResult<DeviceId> GetRenderDeviceId(const HalynSystem::String &name) const override;
    HalynSystem::MethodResult<AudioUnitPtr> OpenAudioUnit(const DeviceId &captureId, uint32_t captureBufferMs,
                                                          const DeviceId &renderId, uint32_t renderBufferMs,
                                                          uint32_t rate, bool echoCancel, bool gainControl) override;
};

// The mirror image: render devices only.
class LegacyRenderDeviceFactory : public DeviceFactoryBase {
public:
    const char *GetNameOfClass() const override { return "DeviceFactoryBase"; }

    HalynSystem::MethodResult<CaptureDevicePtr> OpenCaptureDevice(const DeviceId &id, uint32_t rate, uint32_t bufferMs,
                                                                  bool echoCancel, bool gainControl) override;
    DeviceIdList GetCaptureDeviceNames() const override;
    DeviceId GetDefaultCaptureDevice(bool system) const override;
    HalynSystem::MethodResult<DeviceId> GetCaptureDeviceId(const HalynSystem::String &name) const override;
    HalynSystem::MethodResult<AudioUnitPtr> OpenAudioUnit(const DeviceId &captureId, uint32_t captureBufferMs,
                                                          const DeviceId &renderId, uint32_t renderBufferMs,
                                                          uint32_t rate, bool echoCancel, bool gainControl) override;
};

}  // namespace HalynMedia
