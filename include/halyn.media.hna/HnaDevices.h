// The live devices: the process-wide factory over the hna_* unit library,
// capture and render devices and the duplex audio unit. The factory is
// free-threaded; devices and units belong to the apartment that opened them.
#pragma once

#include <cstdint>

#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.core/MediaHnaStats.h"
#include "halyn.system/Stats.h"
#include "halyn/hn_audio.h"

namespace HalynMediaHna {

// The statistics list (g_stats) is the core values' MediaHnaStats.

// Starts the unit library once per process (the flag is set even when it
// fails); Shutdown stops it and drops the factory.
void Initialize();
void Shutdown();
// Never null.
HalynMedia::DeviceFactoryPtr GetDeviceFactory();
void LogStats();

class HnaDeviceFactory : public HalynMedia::DeviceFactoryBase {
    HALYN_CLASS_NAME(HnaDeviceFactory, HalynMedia::DeviceFactoryBase)

    static HalynSystem::SmartPtr<HnaDeviceFactory> Create();

    HalynSystem::MethodResult<HalynMedia::CaptureDevicePtr> OpenCaptureDevice(const HalynMedia::DeviceId &id,
                                                                              uint32_t rate, uint32_t bufferMs,
                                                                              bool echoCancel,
                                                                              bool gainControl) override;
    HalynMedia::DeviceIdList GetCaptureDeviceNames() const override;
    HalynMedia::DeviceId GetDefaultCaptureDevice(bool system) const override;
    // Display name, then internal name, device by device; 3024 for no match.
    HalynSystem::MethodResult<HalynMedia::DeviceId> GetCaptureDeviceId(const HalynSystem::String &name) const override;
    HalynSystem::MethodResult<HalynMedia::RenderDevicePtr> OpenRenderDevice(const HalynMedia::DeviceId &id,
                                                                            uint32_t rate, uint32_t bufferMs) override;
    HalynMedia::DeviceIdList GetRenderDeviceNames() const override;
    HalynMedia::DeviceId GetDefaultRenderDevice(bool system) const override;
    // As for capture; 3026 for no match.
    HalynSystem::MethodResult<HalynMedia::DeviceId> GetRenderDeviceId(const HalynSystem::String &name) const override;
    HalynSystem::MethodResult<HalynMedia::AudioUnitPtr> OpenAudioUnit(const HalynMedia::DeviceId &captureId,
                                                                      uint32_t captureBufferMs,
                                                                      const HalynMedia::DeviceId &renderId,
                                                                      uint32_t renderBufferMs, uint32_t rate,
                                                                      bool echoCancel, bool gainControl) override;

private:
    HnaDeviceFactory() {}
    HalynSystem::MethodResult<HalynMedia::DeviceId> GetDeviceId(bool capture, const HalynSystem::String &name) const;
};

class HnaCaptureDevice : public HalynMedia::CaptureDeviceBase {
    HALYN_CLASS_NAME(HnaCaptureDevice, HalynMedia::CaptureDeviceBase)

    static HalynSystem::SmartPtr<HnaCaptureDevice> Create(const HalynMedia::DeviceId &id);
    // Closes an open device: its threads and platform handles go with it.
    ~HnaCaptureDevice() override;

    // 3023 when open already, 3021 when the library refuses.
    HalynSystem::VoidMethodResult Open(uint32_t rate, uint32_t bufferMs, bool echoCancel) override;
    HalynSystem::VoidMethodResult Close() override;
    bool GetIsOpen() const override { return m_isOpen; }
    // One 20 ms frame: 3001 for another count, 3091 until enough audio came.
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Read(uint32_t samples) override;
    HalynSystem::VoidMethodResult Read(void *buffer, uint32_t samples);
    const HalynMedia::DeviceId &GetDeviceId() const override { return m_id; }
    const HalynCore::MediaFormat &GetMediaFormat() const override { return m_format; }
    void GetStats(HalynMedia::CaptureDeviceStats &stats) const override;
    bool HasEmbeddedAEC() const override { return false; }
    bool HasClock() const override { return true; }
    void Monitor(const HalynSystem::String &, const HalynCore::MediaPayloadPtr &) override {}
    void CloseAllMonitorFiles() override {}
    HalynSystem::String ToString() const override;

private:
    explicit HnaCaptureDevice(const HalynMedia::DeviceId &id) : m_id(id), m_isOpen(false), m_handle(nullptr) {}

    HalynMedia::DeviceId m_id;
    HalynCore::MediaFormat m_format;
    bool m_isOpen;
    hna_capture_device_t *m_handle;
};

class HnaRenderDevice : public HalynMedia::RenderDeviceBase {
    HALYN_CLASS_NAME(HnaRenderDevice, HalynMedia::RenderDeviceBase)

    static HalynSystem::SmartPtr<HnaRenderDevice> Create();
    ~HnaRenderDevice() override;

    // The library's status (2 for an unknown uid); the context exists after
    // any attempt.
    int Open(const HalynMedia::DeviceId &id, uint32_t rate, uint32_t bufferMs);
    const HalynMedia::DeviceId &GetDeviceId() const override { return m_id; }
    void Close() override;
    bool GetIsOpen() const override { return m_isOpen; }
    HalynSystem::MethodResult<void *> GetBuffer(uint32_t frames) override;
    HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *buffer, void *data) override;
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix() override;
    void GetStats(HalynMedia::RenderDeviceStats &stats) override;
    HalynMedia::RenderContextPtr GetContext() override { return HalynMedia::RenderContextPtr(m_context); }
    uint32_t GetNativeSampleRate() const override { return m_rate; }
    using HalynMedia::RenderDeviceBase::GetBuffer;
    HalynSystem::String ToString() const override { return HalynSystem::String(); }

private:
    HnaRenderDevice() : m_rate(0), m_isOpen(false), m_handle(nullptr) {}

    HalynMedia::DeviceId m_id;
    uint32_t m_rate;
    bool m_isOpen;
    hna_render_device_t *m_handle;
    HalynSystem::SmartPtr<HnaRenderContext> m_context;
};

class HnaAudioUnit : public HalynMedia::AudioUnit {
    HALYN_CLASS_NAME(HnaAudioUnit, HalynMedia::AudioUnit)

    static HalynSystem::SmartPtr<HnaAudioUnit> Create();
    // Closes an open unit.
    ~HnaAudioUnit() override;

    uint32_t Open(const HalynMedia::DeviceId &captureId, uint32_t captureBufferMs, const HalynMedia::DeviceId &renderId,
                  uint32_t renderBufferMs, uint32_t rate, bool echoCancel, bool gainControl) override;
    void Close() override;
    bool GetIsOpenForCapture() const override { return m_captureId != HalynMedia::DeviceId(); }
    bool GetIsOpenForRender() const override { return m_renderId != HalynMedia::DeviceId(); }
    const HalynMedia::DeviceId &GetCaptureDeviceId() const override { return m_captureId; }
    uint32_t GetNativeSampleRate() const override { return m_rate; }
    const HalynMedia::DeviceId &GetRenderDeviceId() const override { return m_renderId; }
    HalynSystem::MethodResult<void *> GetBuffer(uint32_t frames) override;
    HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *buffer, void *data) override;
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Mix() override;
    HalynMedia::RenderContextPtr GetContext() override { return HalynMedia::RenderContextPtr(m_context); }
    // samples mono samples at the unit's rate; 3091 until enough audio came.
    HalynSystem::MethodResult<HalynCore::MediaPayloadPtr> Read(uint32_t samples) override;
    bool HasEmbeddedAEC() const override;
    bool IsPreloadedSource() const override { return false; }
    void GetStats(HalynMedia::CaptureDeviceStats &capture, HalynMedia::RenderDeviceStats &render) override;
    void Monitor(const HalynSystem::String &, const HalynCore::MediaPayloadPtr &) override {}
    void CloseAllMonitorFiles() override {}

private:
    HnaAudioUnit() : m_audioUnit(nullptr), m_rate(0) {}

    hna_audio_unit_t *m_audioUnit;
    uint32_t m_rate;
    HalynSystem::SmartPtr<HnaRenderContext> m_context;
    HalynMedia::DeviceId m_captureId;
    HalynMedia::DeviceId m_renderId;
};

}  // namespace HalynMediaHna
