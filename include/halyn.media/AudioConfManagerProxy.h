// The handle through which another apartment owns and changes an
// AudioConfManager on the real-time audio apartment. The proxy, its
// completion handlers and the callbacks they run all belong to the apartment
// that created it; no lock. The cached values are those the last call made
// through this proxy confirmed: changes made on the manager by other means
// (a voice processor's session update, another proxy) do not reach them.
#pragma once

#include <cstdint>

#include "halyn.media/AudioConfManager.h"
#include "halyn.media/DeviceId.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/Object.h"
#include "halyn.system/Pair.h"
#include "halyn.system/SmartPtr.h"

namespace HalynMedia {

class AudioConfManagerProxy;
typedef HalynSystem::SmartPtr<AudioConfManagerProxy> AudioConfManagerProxyPtr;

typedef HalynSystem::Pair<RenderDeviceId, CaptureDeviceId> RenderAndCaptureDeviceIds;

class AudioConfManagerProxy : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(AudioConfManagerProxy, HalynSystem::SharedStaObject)

    // The proxy, and a root manager created on the given apartment that the
    // proxy owns one reference of (released when the proxy goes).
    static AudioConfManagerProxyPtr Create(const HalynSystem::ApartmentId &apartment);
    ~AudioConfManagerProxy() override;

    // The manager's handler id, for the voice processors on its apartment.
    HalynSystem::MessageHandlerId GetServiceId() const;

    uint32_t GetRenderVolume() const { return m_renderVolume; }  // default 50
    bool GetRenderMuted() const { return m_renderMuted; }        // default false
    const RenderDeviceId &GetRenderDeviceId() const { return m_renderDeviceId; }
    uint32_t GetCaptureVolume() const { return m_captureVolume; }  // default 50
    bool GetCaptureMuted() const { return m_captureMuted; }        // default false
    const CaptureDeviceId &GetCaptureDeviceId() const { return m_captureDeviceId; }

    // Each Begin sends the change to the manager and returns at once; the
    // callback runs on this apartment once the manager answered, after the
    // cache took the value. A call that cannot reach the manager's apartment
    // fails with 3002 before Begin returns, and the cache keeps its value.
    HalynSystem::AsyncResultPtr BeginSetRenderDeviceMuted(bool muted, const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDeviceMuted(const HalynSystem::AsyncResultPtr &result);
    // Nothing cached.
    HalynSystem::AsyncResultPtr BeginSetRenderAutomaticGainControlEnabled(bool enabled,
                                                                          const HalynSystem::AsyncCallbackPtr &callback,
                                                                          const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetRenderAutomaticGainControlEnabled(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::AsyncResultPtr BeginSetRenderDeviceVolume(uint32_t volume,
                                                           const HalynSystem::AsyncCallbackPtr &callback,
                                                           const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDeviceVolume(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::AsyncResultPtr BeginSetRenderDevice(const RenderDeviceId &id,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    // The id set, or an empty id with the error.
    HalynSystem::MethodResult<RenderDeviceId> EndSetRenderDevice(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::AsyncResultPtr BeginSetRenderAndCaptureDevices(const RenderDeviceId &render,
                                                                const CaptureDeviceId &capture,
                                                                const HalynSystem::AsyncCallbackPtr &callback,
                                                                const HalynSystem::SharedStaObjectPtr &state);
    // The pair set, or two empty ids with the error.
    HalynSystem::MethodResult<RenderAndCaptureDeviceIds> EndSetRenderAndCaptureDevices(
        const HalynSystem::AsyncResultPtr &result);
    // The manager is a root: capture mute and volume are its whole tree's.
    HalynSystem::AsyncResultPtr BeginSetCaptureDeviceMuted(bool muted, const HalynSystem::AsyncCallbackPtr &callback,
                                                           const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDeviceMuted(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::AsyncResultPtr BeginSetCaptureDeviceVolume(uint32_t volume,
                                                            const HalynSystem::AsyncCallbackPtr &callback,
                                                            const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDeviceVolume(const HalynSystem::AsyncResultPtr &result);
    HalynSystem::AsyncResultPtr BeginSetCaptureDevice(const CaptureDeviceId &id,
                                                      const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<CaptureDeviceId> EndSetCaptureDevice(const HalynSystem::AsyncResultPtr &result);

private:
    explicit AudioConfManagerProxy(const HalynSystem::ObjectProxyPtr &objectProxy);

    template <class T>
    HalynSystem::AsyncResultPtr Begin(const T &value, const HalynSystem::IBoundCallDelegate &call,
                                      void (AudioConfManagerProxy::*completed)(const HalynSystem::AsyncResultPtr &),
                                      const HalynSystem::AsyncCallbackPtr &callback,
                                      const HalynSystem::SharedStaObjectPtr &state);
    // Ends the manager's call; on success hands the value to store (the
    // row's cache) and completes the outer result, else fails it with the
    // error and leaves the cache alone.
    template <class T, class F>
    void Complete(const HalynSystem::AsyncResultPtr &inner, const F &store);

    void OnConfManagerSetRenderMutedCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetAutomaticGainControlEnabledCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetRenderVolumeCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetRenderDeviceCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetRenderAndCaptureDevicesCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetCaptureMutedCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetCaptureVolumeCompleted(const HalynSystem::AsyncResultPtr &inner);
    void OnConfManagerSetCaptureDeviceCompleted(const HalynSystem::AsyncResultPtr &inner);

    HalynSystem::ObjectProxyPtr m_objectProxy;
    bool m_renderMuted;
    uint32_t m_renderVolume;
    RenderDeviceId m_renderDeviceId;
    bool m_captureMuted;
    uint32_t m_captureVolume;
    CaptureDeviceId m_captureDeviceId;
};

}  // namespace HalynMedia
