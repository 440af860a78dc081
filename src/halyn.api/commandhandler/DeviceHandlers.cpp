// The machine's capture and render levels, mute states and voice activity
// settings. Every path acts on the command handler's one LocalMachine and its
// audio configuration manager proxy: no connector is read or needed.
#include "Frame.h"
#include "HandlerTexts.h"
#include "halyn.api/Conversions.h"
#include "halyn.media/Module.h"
#include "halyn/halyn.h"

namespace HalynApi {

using HalynClient::LocalMachine;
using HalynClient::LocalMachinePtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::VoidMethodResult;

namespace {

constexpr uint32_t kHighestLevel = 100;
constexpr uint32_t kHighestVadHangoverMs = 60000;
constexpr uint32_t kHighestVadNoiseFloor = 20000;

// The frame interval in whole milliseconds (20).
int64_t FrameIntervalMs() { return HalynMedia::HalynVoiceFrameInterval.GetTotalMilliseconds(); }

}  // namespace

// Device lists: the policies, then the current, effective and default
// entries, each made afresh.

void Handlers::GetRenderDevices(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    hn_resp_aux_get_render_devices &response = ResponseOf<hn_resp_aux_get_render_devices>(command);
    HalynSystem::Vector<HalynClient::RenderDeviceSelectionPolicy> policies = m_localMachine->GetRenderDevicePolicies();
    HalynClient::RenderDeviceSelectionPolicy current = m_localMachine->GetCurrentRenderDevicePolicy();
    HalynMedia::RenderDeviceId effective = m_localMachine->GetEffectiveRenderDeviceId();
    HalynMedia::RenderDeviceId system = m_localMachine->GetDefaultSystemRenderDeviceId();
    HalynMedia::RenderDeviceId communication = m_localMachine->GetDefaultCommunicationRenderDeviceId();
    Cvt(policies, &response.render_device_count, &response.render_devices);
    response.current_render_device = Cvt(current);
    response.effective_render_device = CvtDeviceEntry(effective);
    response.default_render_device = CvtDeviceEntry(system);
    response.default_communication_render_device = CvtDeviceEntry(communication);
    PassCommand(command, "");
}

void Handlers::GetCaptureDevices(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    hn_resp_aux_get_capture_devices &response = ResponseOf<hn_resp_aux_get_capture_devices>(command);
    HalynSystem::Vector<HalynClient::CaptureDeviceSelectionPolicy> policies =
        m_localMachine->GetCaptureDevicePolicies();
    HalynClient::CaptureDeviceSelectionPolicy current = m_localMachine->GetCurrentCaptureDevicePolicy();
    HalynMedia::CaptureDeviceId effective = m_localMachine->GetEffectiveCaptureDeviceId();
    HalynMedia::CaptureDeviceId system = m_localMachine->GetDefaultSystemCaptureDeviceId();
    HalynMedia::CaptureDeviceId communication = m_localMachine->GetDefaultCommunicationCaptureDeviceId();
    Cvt(policies, &response.capture_device_count, &response.capture_devices);
    response.current_capture_device = Cvt(current);
    response.effective_capture_device = CvtDeviceEntry(effective);
    response.default_capture_device = CvtDeviceEntry(system);
    response.default_communication_capture_device = CvtDeviceEntry(communication);
    PassCommand(command, "");
}

void Handlers::SetRenderDevice(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    HalynSystem::MethodResult<HalynClient::RenderDeviceSelectionPolicy> policy = CvtRenderDevicePolicy(
        RequestOf<hn_req_aux_set_render_device>(command).render_device_specifier, m_deviceFactory);
    if (policy.Failed()) {
        FailCommand(command, static_cast<int>(policy.GetError()), "");
        return;
    }
    LocalMachine::BeginResult begun =
        m_localMachine->BeginSetRenderDevice(policy.GetValue(),
                                             HalynSystem::Bind(this, &Handlers::OnLocalMachineEndSetRenderDeviceCompleted),
                                             command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::SetCaptureDevice(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    HalynSystem::MethodResult<HalynClient::CaptureDeviceSelectionPolicy> policy = CvtCaptureDevicePolicy(
        RequestOf<hn_req_aux_set_capture_device>(command).capture_device_specifier, m_deviceFactory);
    if (policy.Failed()) {
        FailCommand(command, static_cast<int>(policy.GetError()), "");
        return;
    }
    LocalMachine::BeginResult begun =
        m_localMachine->BeginSetCaptureDevice(policy.GetValue(),
                                              HalynSystem::Bind(this, &Handlers::OnLocalMachineEndSetCaptureDeviceCompleted),
                                              command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::OnLocalMachineEndSetRenderDeviceCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetRenderDevice);
}
void Handlers::OnLocalMachineEndSetCaptureDeviceCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetCaptureDevice);
}

// Getters.

void Handlers::GetMicLevel(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    ResponseOf<hn_resp_aux_get_mic_level>(command).level = static_cast<int>(m_localMachine->GetCaptureVolume());
    PassCommand(command, "");
}

void Handlers::GetSpeakerLevel(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    ResponseOf<hn_resp_aux_get_speaker_level>(command).level = static_cast<int>(m_localMachine->GetRenderVolume());
    PassCommand(command, "");
}

void Handlers::GetLocalAudioInfo(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    hn_resp_connector_get_local_audio_info &response = ResponseOf<hn_resp_connector_get_local_audio_info>(command);
    const HalynMedia::AudioConfManagerProxyPtr &proxy = m_localMachine->GetAudioManager();
    response.is_mic_muted = proxy->GetCaptureMuted() ? 1 : 0;
    response.is_speaker_muted = proxy->GetRenderMuted() ? 1 : 0;
    response.mic_volume = static_cast<int>(proxy->GetCaptureVolume());
    response.speaker_volume = static_cast<int>(proxy->GetRenderVolume());
    PassCommand(command, "");
}

// The aux setters go through the machine's own Begin operations.

void Handlers::SetMicLevel(const CommandPtr &command) {
    int level = RequestOf<hn_req_aux_set_mic_level>(command).level;
    if (!InRange(level, kHighestLevel)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("level", HandlerTexts::kReasonPercent));
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    LocalMachine::BeginResult begun = m_localMachine->BeginSetCaptureDeviceVolume(
        static_cast<uint32_t>(level),
        HalynSystem::Bind(this, &Handlers::OnLocalMachineEndSetCaptureDeviceVolumeCompleted),
        command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::SetSpeakerLevel(const CommandPtr &command) {
    int level = RequestOf<hn_req_aux_set_speaker_level>(command).level;
    if (!InRange(level, kHighestLevel)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("level", HandlerTexts::kReasonPercent));
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    LocalMachine::BeginResult begun = m_localMachine->BeginSetRenderDeviceVolume(
        static_cast<uint32_t>(level),
        HalynSystem::Bind(this, &Handlers::OnLocalMachineEndSetRenderDeviceVolumeCompleted),
        command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::OnLocalMachineEndSetCaptureDeviceVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetCaptureDeviceVolume);
}

void Handlers::OnLocalMachineEndSetRenderDeviceVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetRenderDeviceVolume);
}

// The connector setters call the proxy itself; ConnectorHandle is not read.

void Handlers::ConnectorMuteLocalMic(const CommandPtr &command) {
    int value = RequestOf<hn_req_connector_mute_local_mic>(command).value;
    if (!InRange(value, 1)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidMuteLevel);
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    m_localMachine->GetAudioManager()->BeginSetCaptureDeviceMuted(
        value != 0,
        HalynSystem::Bind(this, &Handlers::OnClientMuteCaptureDeviceCompleted),
        command);
}

void Handlers::ConnectorMuteLocalSpeaker(const CommandPtr &command) {
    int value = RequestOf<hn_req_connector_mute_local_speaker>(command).value;
    if (!InRange(value, 1)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidMuteLevel);
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    m_localMachine->GetAudioManager()->BeginSetRenderDeviceMuted(
        value != 0,
        HalynSystem::Bind(this, &Handlers::OnClientMuteRenderCompleted),
        command);
}

void Handlers::ConnectorSetLocalMicVolume(const CommandPtr &command) {
    int value = RequestOf<hn_req_connector_set_local_mic_volume>(command).value;
    if (!InRange(value, kHighestLevel)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidVolumeLevel);
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    m_localMachine->GetAudioManager()->BeginSetCaptureDeviceVolume(
        static_cast<uint32_t>(value),
        HalynSystem::Bind(this, &Handlers::OnClientSetCaptureDeviceVolumeCompleted),
        command);
}

void Handlers::ConnectorSetLocalSpeakerVolume(const CommandPtr &command) {
    int value = RequestOf<hn_req_connector_set_local_speaker_volume>(command).value;
    if (!InRange(value, kHighestLevel)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidVolumeLevel);
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    m_localMachine->GetAudioManager()->BeginSetRenderDeviceVolume(
        static_cast<uint32_t>(value),
        HalynSystem::Bind(this, &Handlers::OnClientSetRenderDeviceVolumeCompleted),
        command);
}

void Handlers::OnClientMuteCaptureDeviceCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetCaptureDeviceMuted);
}
void Handlers::OnClientMuteRenderCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetRenderDeviceMuted);
}
void Handlers::OnClientSetCaptureDeviceVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetCaptureDeviceVolume);
}
void Handlers::OnClientSetRenderDeviceVolumeCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetRenderDeviceVolume);
}

// Voice activity: the API speaks milliseconds, the configuration frames.

void Handlers::SetVadProperties(const CommandPtr &command) {
    const hn_req_aux_set_vad_properties &request = RequestOf<hn_req_aux_set_vad_properties>(command);
    const char *name = nullptr;
    const char *reason = nullptr;
    if (!InRange(request.vad_hangover, kHighestVadHangoverMs)) {
        name = "vad_hangover";
        reason = HandlerTexts::kReasonVadHangover;
    } else if (!InRange(request.vad_sensitivity, kHighestLevel)) {
        name = "vad_sensitivity";
        reason = HandlerTexts::kReasonPercent;
    } else if (!InRange(request.vad_noise_floor, kHighestVadNoiseFloor)) {
        name = "vad_noise_floor";
        reason = HandlerTexts::kReasonVadNoiseFloor;
    } else if (!InRange(request.vad_auto, 1)) {
        name = "vad_auto";
        reason = HandlerTexts::kReasonVadAuto;
    }
    if (name) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter(name, reason));
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    uint32_t frames = static_cast<uint32_t>(static_cast<int64_t>(request.vad_hangover) / FrameIntervalMs());
    LocalMachine::BeginResult begun = m_localMachine->BeginSetVadProperties(
        frames, static_cast<uint32_t>(request.vad_sensitivity), static_cast<uint32_t>(request.vad_noise_floor),
        static_cast<uint32_t>(request.vad_auto),
        HalynSystem::Bind(this, &Handlers::OnLocalMachineSetVadPropertiesCompleted),
        command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::OnLocalMachineSetVadPropertiesCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndSetVadProperties);
}

void Handlers::GetVadProperties(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    const HalynMedia::VadConfiguration &vad = m_localMachine->GetVadConfiguration();
    hn_resp_aux_get_vad_properties &response = ResponseOf<hn_resp_aux_get_vad_properties>(command);
    response.vad_hangover = static_cast<int>(static_cast<int64_t>(vad.GetVadHangoverFrames()) * FrameIntervalMs());
    response.vad_sensitivity = static_cast<int>(vad.GetVadSensitivity());
    response.vad_noise_floor = static_cast<int>(vad.GetVadNoiseFloor());
    response.vad_auto = static_cast<int>(vad.GetVadAuto());
    PassCommand(command, "");
}

HN_ENTRY(aux_get_render_devices, GetRenderDevices)
HN_ENTRY(aux_get_capture_devices, GetCaptureDevices)
HN_ENTRY(aux_set_render_device, SetRenderDevice)
HN_ENTRY(aux_set_capture_device, SetCaptureDevice)
HN_ENTRY(aux_get_mic_level, GetMicLevel)
HN_ENTRY(aux_get_speaker_level, GetSpeakerLevel)
HN_ENTRY(aux_set_mic_level, SetMicLevel)
HN_ENTRY(aux_set_speaker_level, SetSpeakerLevel)
HN_ENTRY(connector_mute_local_mic, ConnectorMuteLocalMic)
HN_ENTRY(connector_mute_local_speaker, ConnectorMuteLocalSpeaker)
HN_ENTRY(connector_set_local_mic_volume, ConnectorSetLocalMicVolume)
HN_ENTRY(connector_set_local_speaker_volume, ConnectorSetLocalSpeakerVolume)
HN_ENTRY(connector_get_local_audio_info, GetLocalAudioInfo)
HN_ENTRY(aux_set_vad_properties, SetVadProperties)
HN_ENTRY(aux_get_vad_properties, GetVadProperties)

}  // namespace HalynApi
