// The machine's own audio tests: a file played to the render device, the
// microphone looped back or recorded, a long recording played back through
// a voice font. Each is one operation on the command handler's LocalMachine,
// which runs it on the real-time apartment; no handle is read.
#include "Frame.h"
#include "HandlerTexts.h"
#include "halyn.api/AudioBufferHandle.h"
#include "halyn/halyn.h"
#include "sdk/HncEventPrims.h"

namespace HalynApi {

using HalynClient::LocalMachine;
using HalynClient::LocalMachinePtr;
using HalynSystem::Bind;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;

namespace {

constexpr int kMediaCompletionAuxCapture = 1;  // AuxBufferAudioCapture

}  // namespace

void Handlers::RenderAudioStart(const CommandPtr &command) {
    const hn_req_aux_render_audio_start &request = RequestOf<hn_req_aux_render_audio_start>(command);
    // Checked before the route: an empty path fails here even when the
    // requests go to a voice service.
    if (IsMissing(request.sound_file_path)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("sound_file_path", HandlerTexts::kReasonMustNotBeEmpty));
        return;
    }
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    // The path is opened as given: playing the application's file is the job.
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginRenderAudioStart(HalynSystem::FilePath(String(request.sound_file_path)), request.loop != 0,
                                              TextOrEmpty(request.font_str),
                                              Bind(this, &Handlers::OnLocalMachineRenderAudioStartCompleted),
                                              command));
}

void Handlers::RenderAudioModify(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginRenderAudioModify(TextOrEmpty(RequestOf<hn_req_aux_render_audio_modify>(command).font_str),
                                               Bind(this, &Handlers::OnLocalMachineRenderAudioModifyCompleted),
                                               command));
}

void Handlers::RenderAudioStop(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginRenderAudioStop(
            Bind(this, &Handlers::OnLocalMachineRenderAudioStopCompleted),
            command));
}

void Handlers::CaptureAudioStart(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    // Duration is carried but never limits the test.
    FailIfNotBegun(this, command,
                   m_localMachine->BeginCaptureAudioStart(
                       RequestOf<hn_req_aux_capture_audio_start>(command).loop_to_render_device != 0,
                       Bind(this, &Handlers::OnLocalMachineCaptureAudioStartCompleted),
                       command));
}

void Handlers::CaptureAudioStop(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginCaptureAudioStop(Bind(this, &Handlers::OnLocalMachineCaptureAudioStopCompleted),
                                              command));
}

void Handlers::StartBufferCapture(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    command->SetDelegatedObject(m_localMachine);
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginStartBufferCapture(Bind(this, &Handlers::OnLocalMachineStartBufferCaptureCompleted),
                                                command));
}

void Handlers::PlayAudioBuffer(const CommandPtr &command) {
    if (TakenByRoute(command)) return;
    const hn_req_aux_play_audio_buffer &request = RequestOf<hn_req_aux_play_audio_buffer>(command);
    command->SetDelegatedObject(m_localMachine);
    // A negative id (the default -1 among them) asks for no template font.
    uint32_t templateFont = request.template_font_id > 0 ? static_cast<uint32_t>(request.template_font_id) : 0;
    FailIfNotBegun(
        this, command,
        m_localMachine->BeginStartBufferPlay(
            TextOrEmpty(request.account_handle), TextOrEmpty(request.font_delta), templateFont,
            Bind(this, &Handlers::OnLocalMachinePlayAudioBufferCompleted),
            command));
}

void Handlers::OnLocalMachineRenderAudioStartCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndRenderAudioStart);
}
void Handlers::OnLocalMachineRenderAudioModifyCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndRenderAudioModify);
}
void Handlers::OnLocalMachineRenderAudioStopCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndRenderAudioStop);
}
void Handlers::OnLocalMachineCaptureAudioStartCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndCaptureAudioStart);
}
void Handlers::OnLocalMachineStartBufferCaptureCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndStartBufferCapture);
}
void Handlers::OnLocalMachinePlayAudioBufferCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LocalMachine::EndStartBufferPlay);
}

void Handlers::OnLocalMachineCaptureAudioStopCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegateWith(
        this, result, &LocalMachine::EndCaptureAudioStop,
        [this](const CommandPtr &command, const HalynMedia::CircularMediaBufferPtr &recording) {
            if (recording.IsNull()) return;
            ResponseOf<hn_resp_aux_capture_audio_stop>(command).audio_buffer = CreateAudioBufferHandle(recording);
            // Queued before the response, so the application learns the
            // recording ended before it reads it.
            hn_evt_media_completion *event = nullptr;
            hn_evt_media_completion_create_internal(&event);
            if (event) {
                event->media_completion_type = kMediaCompletionAuxCapture;
                PostEvent(event, true);
            }
        });
}

HN_ENTRY(aux_render_audio_start, RenderAudioStart)
HN_ENTRY(aux_render_audio_modify, RenderAudioModify)
HN_ENTRY(aux_render_audio_stop, RenderAudioStop)
HN_ENTRY(aux_capture_audio_start, CaptureAudioStart)
HN_ENTRY(aux_capture_audio_stop, CaptureAudioStop)
HN_ENTRY(aux_start_buffer_capture, StartBufferCapture)
HN_ENTRY(aux_play_audio_buffer, PlayAudioBuffer)

}  // namespace HalynApi
