// The local machine's events as API events. The translators attach with
// UpdateEventListener, which keeps one listener however often it is added;
// detaching before the machine goes leaves nothing that points back at the
// command handler.
#include "Frame.h"
#include "halyn.api/Conversions.h"
#include "halyn/halyn.h"
#include "sdk/HncEventPrims.h"

namespace HalynApi {

using HalynClient::LocalMachine;

namespace {

constexpr int kMediaCompletionAuxRender = 2;  // AuxBufferAudioRender

// Every audio measurement carries both levels and the three meters.
hn_evt_aux_audio_properties *AudioProperties(const LocalMachine::AudioEvent::args_t &args) {
    hn_evt_aux_audio_properties *event = nullptr;
    hn_evt_aux_audio_properties_create_internal(&event);
    if (!event) return nullptr;
    const HalynClient::LocalMachinePtr &machine = args.GetSender();
    if (!machine.IsNull()) {
        event->mic_volume = static_cast<int>(machine->GetCaptureVolume());
        event->speaker_volume = static_cast<int>(machine->GetRenderVolume());
    }
    const auto &measured = args.GetArgs();
    if (!measured.IsNull()) {
        event->fast_energy_meter = measured->GetFastEnergyMeter();
        event->noise_floor_meter = measured->GetNoiseFloorMeter();
        event->speech_threshold_meter = measured->GetSpeechThresholdMeter();
    }
    return event;
}

hn_evt_audio_device_hot_swap *HotSwap(hn_audio_device_hot_swap_event_type_t type) {
    hn_evt_audio_device_hot_swap *event = nullptr;
    hn_evt_audio_device_hot_swap_create_internal(&event);
    if (event) event->event_type = type;
    return event;
}

// The device now in use, or the no-device entry when it has no names.
template <class TPolicy, class TId>
hn_device *HotPlugDevice(const TId &id) {
    if (id.GetId().IsEmpty()) return Cvt(TPolicy(HalynClient::DeviceSelectionPolicyNoDevice, TId()));
    return Cvt(TPolicy(HalynClient::DeviceSelectionPolicySpecificDevice, id));
}

}  // namespace

void Handlers::BindToEvents(const HalynClient::LocalMachinePtr &machine, bool add) {
    if (machine.IsNull()) return;
    machine->_EventAudioCaptured().UpdateEventListener(&Handlers::OnLocalMachineAudioCaptured, this, add);
    machine->_EventAudioRendered().UpdateEventListener(&Handlers::OnLocalMachineAudioRendered, this, add);
    machine->_EventRenderStopped().UpdateEventListener(&Handlers::OnLocalMachineRenderStopped, this, add);
    machine->_EventCaptureDeviceHotPlugChanged().UpdateEventListener(
        &Handlers::OnLocalMachineCaptureDeviceHotPlugChanged, this, add);
    machine->_EventRenderDeviceHotPlugChanged().UpdateEventListener(&Handlers::OnLocalMachineRenderDeviceHotPlugChanged,
                                                                    this, add);
    machine->_EventDevicePollingTerminated().UpdateEventListener(&Handlers::OnLocalMachineDevicePollingTerminated, this,
                                                                 add);
    machine->_EventDeviceAdded().UpdateEventListener(&Handlers::OnLocalMachineDeviceAdded, this, add);
    machine->_EventDeviceRemoved().UpdateEventListener(&Handlers::OnLocalMachineDeviceRemoved, this, add);
    machine->_EventBindingFired().UpdateEventListener(&Handlers::OnLocalMachineBindingFired, this, add);
    machine->_EventIdle().UpdateEventListener(&Handlers::OnLocalMachineIdleStateChanged, this, add);
}

void Handlers::OnLocalMachineAudioCaptured(const LocalMachine::AudioEvent::args_t &args) {
    hn_evt_aux_audio_properties *event = AudioProperties(args);
    if (!event) return;
    if (!args.GetArgs().IsNull()) {
        event->mic_energy = args.GetArgs()->GetEnergy();
        event->mic_is_active = args.GetArgs()->GetIsSpeaking() ? 1 : 0;
    }
    PostEvent(event, true);
}

void Handlers::OnLocalMachineAudioRendered(const LocalMachine::AudioEvent::args_t &args) {
    hn_evt_aux_audio_properties *event = AudioProperties(args);
    if (!event) return;
    if (!args.GetArgs().IsNull()) {
        event->speaker_energy = args.GetArgs()->GetEnergy();
        event->speaker_is_active = args.GetArgs()->GetIsSpeaking() ? 1 : 0;
    }
    PostEvent(event, true);
}

void Handlers::OnLocalMachineRenderStopped(const LocalMachine::BoolEvent::args_t &) {
    hn_evt_media_completion *event = nullptr;
    hn_evt_media_completion_create_internal(&event);
    if (!event) return;
    event->media_completion_type = kMediaCompletionAuxRender;
    PostEvent(event, true);
}

void Handlers::OnLocalMachineCaptureDeviceHotPlugChanged(const LocalMachine::CaptureHotPlugEvent::args_t &args) {
    hn_evt_audio_device_hot_swap *event = HotSwap(audio_device_hot_swap_event_type_capture_device_changed);
    if (!event) return;
    event->relevant_device = HotPlugDevice<HalynClient::CaptureDeviceSelectionPolicy>(args.GetArgs());
    PostEvent(event, true);
}

void Handlers::OnLocalMachineRenderDeviceHotPlugChanged(const LocalMachine::RenderHotPlugEvent::args_t &args) {
    hn_evt_audio_device_hot_swap *event = HotSwap(audio_device_hot_swap_event_type_render_device_changed);
    if (!event) return;
    event->relevant_device = HotPlugDevice<HalynClient::RenderDeviceSelectionPolicy>(args.GetArgs());
    PostEvent(event, true);
}

void Handlers::OnLocalMachineDevicePollingTerminated(const LocalMachine::BoolEvent::args_t &) {
    hn_evt_audio_device_hot_swap *event = HotSwap(audio_device_hot_swap_event_type_disabled);
    if (event) PostEvent(event, true);
}

void Handlers::OnLocalMachineDeviceAdded(const LocalMachine::DeviceEvent::args_t &) {
    hn_evt_audio_device_hot_swap *event = HotSwap(audio_device_hot_swap_event_type_device_added);
    if (event) PostEvent(event, true);
}

void Handlers::OnLocalMachineDeviceRemoved(const LocalMachine::DeviceEvent::args_t &) {
    hn_evt_audio_device_hot_swap *event = HotSwap(audio_device_hot_swap_event_type_device_removed);
    if (event) PostEvent(event, true);
}

void Handlers::OnLocalMachineBindingFired(const LocalMachine::BindingEvent::args_t &args) {
    if (args.GetArgs().IsNull()) return;
    hn_evt_keyboard_mouse *event = nullptr;
    hn_evt_keyboard_mouse_create_internal(&event);
    if (!event) return;
    event->name = hn_strdup_internal(args.GetArgs()->GetName().c_str());
    event->is_down = args.GetArgs()->GetFired() ? 1 : 0;
    PostEvent(event, true);
}

void Handlers::OnLocalMachineIdleStateChanged(const LocalMachine::IdleEvent::args_t &args) {
    hn_evt_idle_state_changed *event = nullptr;
    hn_evt_idle_state_changed_create_internal(&event);
    if (!event) return;
    event->is_idle = args.GetArgs().GetValue() ? 1 : 0;
    PostEvent(event, true);
}

}  // namespace HalynApi
