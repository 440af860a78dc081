/*
 * Stands in for a LocalVoiceProcessor that lives in another apartment and is reached through
 * m_objectProxy. A Begin method packs a member function and its arguments into a call, sends it to
 * that apartment and returns the pending result; the matching End method reads the outcome once
 * the callback has come. Events travel the other way: the processor's events arrive as generic
 * arguments, are cast back to their real types and are raised again with this proxy as sender.
 * Listeners are bound for the whole life of the proxy, from constructor to destructor.
 */
#include "halyn.client/LocalVoiceProcessorProxy.h"

#include "halyn.system/Errors.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Log.h"

using HalynMedia::CircularMediaBufferPtr;
using HalynSystem::CallNoReturn;
using HalynSystem::CallWithReturn;
using HalynSystem::MethodResult;
using HalynSystem::ObjectProxy;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

// Creates the processor in the given apartment and listens to it before the proxy is handed out,
// so no event of a later start is missed. The stored device state is 0 until the first state event
// arrives.
LocalVoiceProcessorProxy::LocalVoiceProcessorProxy(const HalynSystem::ApartmentId &apartment)
    : m_apartmentId(apartment), m_captureDeviceState(0) {
    m_objectProxy = ObjectProxy::Create<LocalVoiceProcessor>(apartment);
    BindLocalVoiceProcessorEvents(true);
}

LocalVoiceProcessorProxyPtr LocalVoiceProcessorProxy::Create(const HalynSystem::ApartmentId &apartment) {
    return LocalVoiceProcessorProxyPtr::FromNew(new LocalVoiceProcessorProxy(apartment));
}

// The listeners must go while m_objectProxy is still set. With the two steps exchanged,
// BindLocalVoiceProcessorEvents would return early and the processor would go on holding handlers
// of a destroyed object.
LocalVoiceProcessorProxy::~LocalVoiceProcessorProxy() {
    BindLocalVoiceProcessorEvents(false);
    m_objectProxy = nullptr;
}

// Adds or removes the same three listeners. An event added to one branch has to be added to the
// other, or the destructor leaves it bound.
void LocalVoiceProcessorProxy::BindLocalVoiceProcessorEvents(bool bind) {
    if (!m_objectProxy) return;
    if (bind) {
        m_objectProxy->AddEventListener(&LocalVoiceProcessor::_EventAudioCaptured, this,
                                        &LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioCaptured);
        m_objectProxy->AddEventListener(&LocalVoiceProcessor::_EventAudioRendered, this,
                                        &LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioRendered);
        m_objectProxy->AddEventListener(&LocalVoiceProcessor::_EventCaptureDeviceStateChanged, this,
                                        &LocalVoiceProcessorProxy::OnLocalVoiceProcessorCaptureDeviceStateChanged);
    } else {
        m_objectProxy->RemoveEventListener(&LocalVoiceProcessor::_EventAudioCaptured, this,
                                           &LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioCaptured);
        m_objectProxy->RemoveEventListener(&LocalVoiceProcessor::_EventAudioRendered, this,
                                           &LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioRendered);
        m_objectProxy->RemoveEventListener(&LocalVoiceProcessor::_EventCaptureDeviceStateChanged, this,
                                           &LocalVoiceProcessorProxy::OnLocalVoiceProcessorCaptureDeviceStateChanged);
    }
}

// The arguments cross the apartments as a base type. Null or an unexpected type casts to null and
// the event is dropped without a log line.
void LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioCaptured(const ObjectProxy::ProxiedEventArgs &args) {
    LocalVoiceProcessor::AudioProcessedEventPtr e(
        dynamic_cast<HalynMedia::AudioProcessedEvent *>(args.GetArgs().Get()));
    if (!e) return;
    m_eventAudioCaptured.RaiseEvent(LocalVoiceProcessorProxyPtr(this), e);
}

void LocalVoiceProcessorProxy::OnLocalVoiceProcessorAudioRendered(const ObjectProxy::ProxiedEventArgs &args) {
    LocalVoiceProcessor::AudioProcessedEventPtr e(
        dynamic_cast<HalynMedia::AudioProcessedEvent *>(args.GetArgs().Get()));
    if (!e) return;
    m_eventAudioRendered.RaiseEvent(LocalVoiceProcessorProxyPtr(this), e);
}

void LocalVoiceProcessorProxy::OnLocalVoiceProcessorCaptureDeviceStateChanged(
    const ObjectProxy::ProxiedEventArgs &args) {
    LocalVoiceProcessor::CaptureDeviceStateEventPtr e(
        dynamic_cast<LocalVoiceProcessor::CaptureDeviceStateEvent *>(args.GetArgs().Get()));
    if (!e) return;
    // Stored before the event is raised, so a listener that asks the proxy for its state gets the
    // new one.
    m_captureDeviceState = e->GetState();
    m_eventCaptureDeviceStateChanged.RaiseEvent(LocalVoiceProcessorProxyPtr(this), e);
}

// Shared end for calls without a return value: it keeps the error and drops the returned object. A
// null result gives kErrorInvalidArgument and does not reach the object proxy.
VoidMethodResult LocalVoiceProcessorProxy::EndVoid(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(m_objectProxy->EndInvokeOther(result).GetError());
}

LocalVoiceProcessorProxy::AsyncResultPtr LocalVoiceProcessorProxy::BeginStart(
    const HalynCore::MediaFormat &format, const HalynMedia::AudioConfManagerProxyPtr &renderManager,
    const HalynMedia::AudioConfManagerProxyPtr &captureManager,
    const HalynMedia::AudioConfigurationUpdate &renderUpdate, const HalynMedia::AudioConfigurationUpdate &captureUpdate,
    const HalynMedia::VadConfiguration &vad, HalynMedia::AudioEventFrequency frequency,
    const HalynMedia::VoiceFontTransform &voiceFont, bool loop,
    const HalynCore::ChannelAudioEffectProperties &channelProperties, const AsyncCallbackPtr &callback,
    const StatePtr &state) {
    // Only the managers' service ids go into the call, not the proxies themselves. A null manager
    // becomes InvalidMessageHandlerId, so the call is still sent and the processor sees that side
    // as not given. The caller has to hold the managers for as long as they are needed.
    const HalynSystem::MessageHandlerId render =
        renderManager ? renderManager->GetServiceId() : HalynSystem::MessageHandlerId::InvalidMessageHandlerId;
    const HalynSystem::MessageHandlerId capture =
        captureManager ? captureManager->GetServiceId() : HalynSystem::MessageHandlerId::InvalidMessageHandlerId;
    return m_objectProxy->BeginInvokeOther(
        CallNoReturn(&LocalVoiceProcessor::Start, format, render, capture, renderUpdate, captureUpdate, vad, frequency,
                     voiceFont, loop, channelProperties),
        callback, state);
}

VoidMethodResult LocalVoiceProcessorProxy::EndStart(const AsyncResultPtr &result) { return EndVoid(result); }

LocalVoiceProcessorProxy::AsyncResultPtr LocalVoiceProcessorProxy::BeginStop(const AsyncCallbackPtr &callback,
                                                                             const StatePtr &state) {
    // CallWithReturn, because Stop hands back a boxed recording that EndStop takes out again.
    return m_objectProxy->BeginInvokeOther(CallWithReturn(&LocalVoiceProcessor::Stop), callback, state);
}

// Gives an empty buffer pointer in four cases: a null result, a failed call, a value that is no
// RecordingBox, and a box that holds none. Callers cannot tell them apart by the returned error.
MethodResult<CircularMediaBufferPtr> LocalVoiceProcessorProxy::EndStop(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return CircularMediaBufferPtr();
    MethodResult<HalynSystem::ObjectPtr> outcome = m_objectProxy->EndInvokeOther(result);
    if (!HN_CHECK(!outcome.Failed(), "vmr.GetResult() == 0")) return CircularMediaBufferPtr();
    auto *box = dynamic_cast<LocalVoiceProcessor::RecordingBox *>(outcome.GetValue().Get());
    return box ? box->GetValue() : CircularMediaBufferPtr();
}

// One row defines a Begin and End pair for a processor method with a single argument. Name forms
// the proxy's method names and Method is the processor's function; they differ for
// AudioInjectionStart, which calls StartAudioInjection.
#define HALYN_LVP_PROXY_ROW(Name, Type, Method)                                                                     \
    LocalVoiceProcessorProxy::AsyncResultPtr LocalVoiceProcessorProxy::Begin##Name(                                 \
        Type value, const AsyncCallbackPtr &callback, const StatePtr &state) {                                      \
        return m_objectProxy->BeginInvokeOther(CallNoReturn(&LocalVoiceProcessor::Method, value), callback, state); \
    }                                                                                                               \
    VoidMethodResult LocalVoiceProcessorProxy::End##Name(const AsyncResultPtr &result) { return EndVoid(result); }

// The SetRenderVolume row, for example, becomes BeginSetRenderVolume(uint32_t value, callback,
// state) and EndSetRenderVolume(result). The pairs must match the class declaration.
HALYN_LVP_PROXY_ROW(SetRenderDevice, const HalynMedia::RenderDeviceId &, SetRenderDevice)
HALYN_LVP_PROXY_ROW(SetRenderVolume, uint32_t, SetRenderVolume)
HALYN_LVP_PROXY_ROW(SetRenderMuted, bool, SetRenderMuted)
HALYN_LVP_PROXY_ROW(SetCaptureDevice, const HalynMedia::CaptureDeviceId &, SetCaptureDevice)
HALYN_LVP_PROXY_ROW(SetCaptureVolume, uint32_t, SetCaptureVolume)
HALYN_LVP_PROXY_ROW(SetCaptureMuted, bool, SetCaptureMuted)
HALYN_LVP_PROXY_ROW(SetVoiceFont, const HalynMedia::VoiceFontTransform &, SetVoiceFont)
HALYN_LVP_PROXY_ROW(UpdateVoiceFont, const HalynMedia::VoiceFontTransform &, UpdateVoiceFont)
HALYN_LVP_PROXY_ROW(SetMyEars, const HalynCore::Position &, SetMyEars)
HALYN_LVP_PROXY_ROW(SetTheirMouth, const HalynCore::Position &, SetTheirMouth)
HALYN_LVP_PROXY_ROW(AudioInjectionStart, const HalynSystem::FilePath &, StartAudioInjection)
#undef HALYN_LVP_PROXY_ROW

LocalVoiceProcessorProxy::AsyncResultPtr LocalVoiceProcessorProxy::BeginAudioInjectionStop(
    const AsyncCallbackPtr &callback, const StatePtr &state) {
    // Written out by hand because the macro needs a value argument and StopAudioInjection has
    // none.
    return m_objectProxy->BeginInvokeOther(CallNoReturn(&LocalVoiceProcessor::StopAudioInjection), callback, state);
}

VoidMethodResult LocalVoiceProcessorProxy::EndAudioInjectionStop(const AsyncResultPtr &result) {
    return EndVoid(result);
}

// Sent without a callback or a result, so the caller learns neither when the setting takes effect
// nor whether it failed.
void LocalVoiceProcessorProxy::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_objectProxy->InvokeOtherNoReturn(CallNoReturn(&LocalVoiceProcessor::SetVadProperties, vad));
}

}  // namespace HalynClient
