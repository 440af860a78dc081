/*
 * Wraps an AudioConfManager that is reached through an object proxy, and keeps a local copy of
 * mute, volume and device settings. A setter runs in three steps: its Begin method sends the call,
 * a completion handler records the new value, and its End method hands the outcome to the caller.
 * Two async results are in play: the inner one belongs to the proxied call, and the outer one,
 * which carries the requested value, goes to the caller. The outer result travels as the state of
 * the inner call, which is how the completion handler finds it again. The local fields change only
 * after the manager call has succeeded.
 */
#include "halyn.media/AudioConfManagerProxy.h"

#include "halyn.system/Errors.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Log.h"

using HalynSystem::ApartmentId;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::CallNoReturn;
using HalynSystem::IBoundCallDelegate;
using HalynSystem::MessageHandlerId;
using HalynSystem::MethodResult;
using HalynSystem::ObjectProxy;
using HalynSystem::ObjectProxyPtr;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::VoidMethodResult;

namespace HalynMedia {

namespace {

// The outer result of a row, or null for a result of another kind (an End
// handed a result that some other Begin made).
template <class T>
ArRpcV<T> *OuterOf(const AsyncResultPtr &result) {
    // dynamic_cast turns a null pointer into null, so a null result and one of the wrong kind are
    // told apart from a good one by the same test in EndValue.
    return dynamic_cast<ArRpcV<T> *>(result.Get());
}

// Needs nothing but the common End(), so it tests for null only and does not look at which value
// type the result carries. The code from End() is passed on as it is, with 0 meaning success.
VoidMethodResult EndVoid(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!result.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

// The manager calls return nothing, so the value given back on success is the one that was passed
// to Begin and kept in the outer result.
template <class T>
MethodResult<T> EndValue(const AsyncResultPtr &result) {
    ArRpcV<T> *outer = OuterOf<T>(result);
    if (!HN_CHECK(outer != nullptr, "outer != nullptr"))
        return MethodResult<T>::FromError(HalynSystem::kErrorInvalidArgument);
    // End() is called again to fetch the code on failure, so this relies on it giving the same
    // answer each time.
    if (outer->End() != 0) return MethodResult<T>::FromError(outer->End());
    return MethodResult<T>(outer->GetRequest());
}

}  // namespace

// These starting values are not read from the manager. They stand until the first successful
// setter replaces them; the device ids start default-constructed.
AudioConfManagerProxy::AudioConfManagerProxy(const ObjectProxyPtr &objectProxy)
    : m_objectProxy(objectProxy),
      m_renderMuted(false),
      m_renderVolume(50),
      m_captureMuted(false),
      m_captureVolume(50) {}

AudioConfManagerProxy::~AudioConfManagerProxy() {}

AudioConfManagerProxyPtr AudioConfManagerProxy::Create(const ApartmentId &apartment) {
    return AudioConfManagerProxyPtr::FromNew(
        new AudioConfManagerProxy(ObjectProxy::Create<AudioConfManager>(apartment)));
}

MessageHandlerId AudioConfManagerProxy::GetServiceId() const { return m_objectProxy->GetServiceId(); }

// Shared first half of the setters. The value is needed twice: bound into the call for the
// manager, and kept in the outer result so that Complete can store it later. T is deduced from the
// value and must be the same T that the matching handler names in Complete.
template <class T>
AsyncResultPtr AudioConfManagerProxy::Begin(const T &value, const IBoundCallDelegate &call,
                                            void (AudioConfManagerProxy::*completed)(const AsyncResultPtr &),
                                            const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    // The outer result has to exist before the call is sent, because it goes along as the state of
    // that call. The caller's own callback and state are attached to it and not to the inner call.
    SmartPtr<ArRpcV<T>> outer = ArRpcV<T>::Create(value, callback, state);
    m_objectProxy->BeginInvokeOther(call, AsyncCallbackAdapter<AudioConfManagerProxy>::Create(this, completed),
                                    SharedStaObjectPtr(outer));
    // The caller gets the outer result, which is the one the End methods expect.
    return AsyncResultPtr(outer);
}

// Shared second half of the setters, run when the manager call is done. For example,
// BeginSetRenderDeviceVolume passes a uint32_t, so its handler must use Complete<uint32_t>; with
// Complete<bool> the cast would give null and neither the store nor the completion would take
// place.
template <class T, class F>
void AudioConfManagerProxy::Complete(const AsyncResultPtr &inner, const F &store) {
    ArRpcV<T> *outer = dynamic_cast<ArRpcV<T> *>(inner->GetState().Get());
    if (!HN_CHECK(outer != nullptr, "outer != nullptr")) return;
    AsyncResultPtr held(outer);  // the inner result may be its last owner
    // Ends the inner call to learn whether it failed. The object it may hold is ignored, since the
    // calls are made with CallNoReturn.
    MethodResult<HalynSystem::ObjectPtr> outcome = m_objectProxy->EndInvokeOther(inner);
    // A failed call skips the store, so the local field keeps its last accepted value, and the
    // error reaches the caller through the outer result.
    if (outcome.Failed()) {
        outer->SetException(outcome.GetError(), false);
        return;
    }
    // The store comes before SetComplete so that code woken by the completion already finds the
    // new value in the field. Swapping the two lines would let it see the old one.
    store(outer->GetRequest());
    outer->SetComplete(false);
}

AsyncResultPtr AudioConfManagerProxy::BeginSetRenderDeviceMuted(bool muted, const AsyncCallbackPtr &callback,
                                                                const SharedStaObjectPtr &state) {
    return Begin(muted, CallNoReturn(&AudioConfManager::SetRenderMuted, muted),
                 &AudioConfManagerProxy::OnConfManagerSetRenderMutedCompleted, callback, state);
}

VoidMethodResult AudioConfManagerProxy::EndSetRenderDeviceMuted(const AsyncResultPtr &result) {
    return EndVoid(result);
}

void AudioConfManagerProxy::OnConfManagerSetRenderMutedCompleted(const AsyncResultPtr &inner) {
    Complete<bool>(inner, [this](const bool &value) { m_renderMuted = value; });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetRenderAutomaticGainControlEnabled(bool enabled,
                                                                                const AsyncCallbackPtr &callback,
                                                                                const SharedStaObjectPtr &state) {
    return Begin(enabled, CallNoReturn(&AudioConfManager::SetRenderAutomaticGainControlEnabled, enabled),
                 &AudioConfManagerProxy::OnConfManagerSetAutomaticGainControlEnabledCompleted, callback, state);
}

VoidMethodResult AudioConfManagerProxy::EndSetRenderAutomaticGainControlEnabled(const AsyncResultPtr &result) {
    return EndVoid(result);
}

void AudioConfManagerProxy::OnConfManagerSetAutomaticGainControlEnabledCompleted(const AsyncResultPtr &inner) {
    // No local field is kept for this setting, so the store does nothing. Complete must still run,
    // because it is what finishes the outer result.
    Complete<bool>(inner, [](bool) {});
}

AsyncResultPtr AudioConfManagerProxy::BeginSetRenderDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback,
                                                                 const SharedStaObjectPtr &state) {
    return Begin(volume, CallNoReturn(&AudioConfManager::SetRenderVolume, volume),
                 &AudioConfManagerProxy::OnConfManagerSetRenderVolumeCompleted, callback, state);
}

VoidMethodResult AudioConfManagerProxy::EndSetRenderDeviceVolume(const AsyncResultPtr &result) {
    return EndVoid(result);
}

void AudioConfManagerProxy::OnConfManagerSetRenderVolumeCompleted(const AsyncResultPtr &inner) {
    // With a starting volume of 50 and a request for 80, the field stays 50 while the call is
    // pending and becomes 80 here; if the call fails it remains 50.
    Complete<uint32_t>(inner, [this](const uint32_t &value) { m_renderVolume = value; });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetRenderDevice(const RenderDeviceId &id, const AsyncCallbackPtr &callback,
                                                           const SharedStaObjectPtr &state) {
    return Begin(id, CallNoReturn(&AudioConfManager::SetRenderDeviceId, id),
                 &AudioConfManagerProxy::OnConfManagerSetRenderDeviceCompleted, callback, state);
}

// Gives back the id that was requested, not one reported by the manager.
MethodResult<RenderDeviceId> AudioConfManagerProxy::EndSetRenderDevice(const AsyncResultPtr &result) {
    return EndValue<RenderDeviceId>(result);
}

void AudioConfManagerProxy::OnConfManagerSetRenderDeviceCompleted(const AsyncResultPtr &inner) {
    Complete<RenderDeviceId>(inner, [this](const RenderDeviceId &value) { m_renderDeviceId = value; });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetRenderAndCaptureDevices(const RenderDeviceId &render,
                                                                      const CaptureDeviceId &capture,
                                                                      const AsyncCallbackPtr &callback,
                                                                      const SharedStaObjectPtr &state) {
    // Both ids travel as one value, render first and capture second. The completion handler
    // unpacks them by position, so the order must match there.
    return Begin(RenderAndCaptureDeviceIds(render, capture),
                 CallNoReturn(&AudioConfManager::SetRenderAndCaptureDeviceIds, render, capture),
                 &AudioConfManagerProxy::OnConfManagerSetRenderAndCaptureDevicesCompleted, callback, state);
}

MethodResult<RenderAndCaptureDeviceIds> AudioConfManagerProxy::EndSetRenderAndCaptureDevices(
    const AsyncResultPtr &result) {
    return EndValue<RenderAndCaptureDeviceIds>(result);
}

void AudioConfManagerProxy::OnConfManagerSetRenderAndCaptureDevicesCompleted(const AsyncResultPtr &inner) {
    // One manager call covers both devices, so both fields are updated together, or neither is
    // when the call fails.
    Complete<RenderAndCaptureDeviceIds>(inner, [this](const RenderAndCaptureDeviceIds &ids) {
        m_renderDeviceId = ids.first;
        m_captureDeviceId = ids.second;
    });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetCaptureDeviceMuted(bool muted, const AsyncCallbackPtr &callback,
                                                                 const SharedStaObjectPtr &state) {
    return Begin(muted, CallNoReturn(&AudioConfManager::SetCaptureMuted, muted),
                 &AudioConfManagerProxy::OnConfManagerSetCaptureMutedCompleted, callback, state);
}

VoidMethodResult AudioConfManagerProxy::EndSetCaptureDeviceMuted(const AsyncResultPtr &result) {
    return EndVoid(result);
}

void AudioConfManagerProxy::OnConfManagerSetCaptureMutedCompleted(const AsyncResultPtr &inner) {
    Complete<bool>(inner, [this](const bool &value) { m_captureMuted = value; });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetCaptureDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback,
                                                                  const SharedStaObjectPtr &state) {
    return Begin(volume, CallNoReturn(&AudioConfManager::SetCaptureVolume, volume),
                 &AudioConfManagerProxy::OnConfManagerSetCaptureVolumeCompleted, callback, state);
}

VoidMethodResult AudioConfManagerProxy::EndSetCaptureDeviceVolume(const AsyncResultPtr &result) {
    return EndVoid(result);
}

void AudioConfManagerProxy::OnConfManagerSetCaptureVolumeCompleted(const AsyncResultPtr &inner) {
    Complete<uint32_t>(inner, [this](const uint32_t &value) { m_captureVolume = value; });
}

AsyncResultPtr AudioConfManagerProxy::BeginSetCaptureDevice(const CaptureDeviceId &id, const AsyncCallbackPtr &callback,
                                                            const SharedStaObjectPtr &state) {
    return Begin(id, CallNoReturn(&AudioConfManager::SetCaptureDeviceId, id),
                 &AudioConfManagerProxy::OnConfManagerSetCaptureDeviceCompleted, callback, state);
}

MethodResult<CaptureDeviceId> AudioConfManagerProxy::EndSetCaptureDevice(const AsyncResultPtr &result) {
    return EndValue<CaptureDeviceId>(result);
}

void AudioConfManagerProxy::OnConfManagerSetCaptureDeviceCompleted(const AsyncResultPtr &inner) {
    // Writes the same field as the combined render and capture setter, so whichever call completes
    // last decides its value.
    Complete<CaptureDeviceId>(inner, [this](const CaptureDeviceId &value) { m_captureDeviceId = value; });
}

}  // namespace HalynMedia
