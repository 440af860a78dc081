// The voice processor's setters, run between ticks on the audio apartment.
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"

using HalynCore::ChannelAudioEffectProperties;
using HalynCore::MediaFormat;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

// The session is not looked up here, so an unknown one is accepted. FindTransmittingSession
// resolves the uri when a frame is sent.
VoidMethodResult VoiceProcessor::SetTxSession(const SipUri &session) {
    m_transmitPolicy.SetTransmitSession(session);
    return VoidMethodResult();
}

// Frames keep being sent under this policy; SendPayloadToNetwork marks those with a header as
// silent, and speech is noted by DetectSpeakingWhileMuted. A P2P call is not affected.
VoidMethodResult VoiceProcessor::SetTxNoSession() {
    m_transmitPolicy.SetTransmitNone();
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetTxAllSessions() {
    m_transmitPolicy.SetTransmitAll();
    return VoidMethodResult();
}

// An unknown session is ignored and still reported as success. UpdateMouthAndEars later takes the
// positions from the session, and only from the first positional one.
VoidMethodResult VoiceProcessor::Set3dAudioPositionSelf(const SipUri &session, const Position &mouth,
                                                        const Position &ears) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) {
        s->SetMouth(mouth);
        s->SetEars(ears);
    }
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetSessionPosition(const SipUri &session, const Position &position) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetSessionPosition(position);
    return VoidMethodResult();
}

// The value lives in the audio configuration, and so do those of the device, mute and volume
// setters that follow. Without a configuration object they drop the value and still return
// success.
VoidMethodResult VoiceProcessor::SetCaptureDevice(const HalynMedia::CaptureDeviceId &id) {
    if (m_audioConfManager) m_audioConfManager->SetCaptureDeviceId(id);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetRenderDevice(const HalynMedia::RenderDeviceId &id) {
    if (m_audioConfManager) m_audioConfManager->SetRenderDeviceId(id);
    return VoidMethodResult();
}

// TransformCaptureVolume and DetectSpeakingWhileMuted read this setting for every frame, so it
// acts from the next tick. A playing ad overrides it in both.
VoidMethodResult VoiceProcessor::SetCaptureDeviceMuted(bool muted) {
    if (m_audioConfManager) m_audioConfManager->SetCaptureMuted(muted);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetRenderDeviceMuted(bool muted) {
    if (m_audioConfManager) m_audioConfManager->SetRenderMuted(muted);
    return VoidMethodResult();
}

// The value is passed on without a range check. A volume of 0 is treated like a mute when speech
// is checked, and with advanced AGC the volume steers the gain control instead of the volume step.
VoidMethodResult VoiceProcessor::SetCaptureVolume(unsigned int volume) {
    if (m_audioConfManager) m_audioConfManager->SetCaptureVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetRenderVolume(unsigned int volume) {
    if (m_audioConfManager) m_audioConfManager->SetRenderVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetRenderAutomaticGainControlEnabled(bool enabled) {
    if (m_audioConfManager) m_audioConfManager->SetRenderAutomaticGainControlEnabled(enabled);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetSessionCaptureGain(const SipUri &session, unsigned int volume) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetCaptureVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetSessionRenderGain(const SipUri &session, unsigned int volume) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetRenderVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetSessionRenderMuted(const SipUri &session, bool muted) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetRenderMuted(muted);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetSessionFocus(const SipUri &session, bool focus) {
    if (focus)
        m_focus.insert(session);
    else
        m_focus.erase(m_focus.find(session));
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::ResetSessionFocus() {
    m_focus.clear();
    return VoidMethodResult();
}

// The session is ignored: the processor holds one voice font, so setting it for one session sets
// it for all.
VoidMethodResult VoiceProcessor::SetSessionVoiceFont(const SipUri &, const HalynMedia::VoiceFontTransform &font) {
    return UpdateVoiceFontTransform(font);
}

// Reports an unknown session as kErrorNotFound, where the other session setters here return
// success.
VoidMethodResult VoiceProcessor::SetChannelProperties(const SipUri &session,
                                                      const ChannelAudioEffectProperties &properties) {
    VoiceProcessorSessionPtr s = GetSession(session);
    if (!s) return VoidMethodResult(HalynSystem::kErrorNotFound);
    s->SetProperties(properties);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetParticipantVolume(const SipUri &session, const SipUri &user, unsigned int volume) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetParticipantVolume(user, volume);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::SetParticipantMuted(const SipUri &session, const SipUri &user, bool muted) {
    if (VoiceProcessorSessionPtr s = GetSession(session)) s->SetParticipantMuted(user, muted);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::ClearBlockedUsers() {
    for (auto &entry : m_sessions) RaiseMuteForMe(entry.first, entry.second->ClearBlockedUsers(), false);
    return VoidMethodResult();
}

// Each session applies the list itself, and what it returns is passed on in the event for that
// session. The last argument is true for a block and false for a release, as in the two
// neighbouring methods.
VoidMethodResult VoiceProcessor::BlockUsers(const Users &users) {
    for (auto &entry : m_sessions) RaiseMuteForMe(entry.first, entry.second->BlockUsers(users), true);
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::UnblockUsers(const Users &users) {
    for (auto &entry : m_sessions) RaiseMuteForMe(entry.first, entry.second->UnblockUsers(users), false);
    return VoidMethodResult();
}

// Stores the values for detectors made later and also updates the running capture detector, which
// so keeps its state. The noise floor is not part of the live update; it is read when a detector
// is created.
VoidMethodResult VoiceProcessor::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_vadConfiguration = vad;
    if (m_localVoiceProcessor) m_localVoiceProcessor->SetVadProperties(vad);
    if (m_captureVad)
        m_captureVad->UpdateVADParametersLive(vad.GetVadSensitivity(), vad.GetVadHangoverFrames(), vad.GetVadAuto());
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::UpdateVoiceFontTransform(const HalynMedia::VoiceFontTransform &font) {
    // Kept beside the transformer because StartAudioInjection passes this description to the local
    // voice processor.
    m_voiceFontTransform = font;
    if (font.IsEmpty()) {
        // A null transformer is how ProcessInputQueue knows to leave the voice unchanged.
        m_voiceFont = nullptr;
        return VoidMethodResult();
    }
    // 32000 is used while no capture device is open. An open device decides the rate instead, and
    // one outside the four listed, such as 44100, is refused with kErrorInvalidArgument.
    uint32_t rate = 32000;
    if (m_audioUnit && m_audioUnit->GetIsOpenForCapture()) {
        rate = m_audioUnit->GetNativeSampleRate();
        if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000)
            return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    }
    // An existing transformer is updated in place; a new one is made for 16-bit mono at the chosen
    // rate.
    if (m_voiceFont) return m_voiceFont->Update(font, rate);
    auto made = HalynMedia::VoiceFontTransformer::Create(font, MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1),
                                                         m_frameInterval);
    if (made.GetError()) return VoidMethodResult(made.GetError());
    m_voiceFont = made.GetValue();
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::StartAudioInjection(const HalynMedia::CircularMediaBufferPtr &buffer) {
    // Checked before the buffer is taken: a refused one must not replace the
    // buffer of an injection that is running.
    if (!buffer || buffer->GetTotalBytes() == 0) return VoidMethodResult(HalynSystem::kErrorNotParsed);
    const MediaFormat format = buffer->GetMediaFormat();
    // Sample size and channel count must match the codec format. The sample rate is not compared,
    // because the buffer is told below to deliver the engine format.
    if (format.GetBitsPerChannel() != m_codecFormat.GetBitsPerChannel() ||
        format.GetChannelsPerSample() != m_codecFormat.GetChannelsPerSample())
        return VoidMethodResult(HalynSystem::kErrorNotParsed);
    // Ends a running injection first, which raises its completion event before the new buffer
    // takes its place.
    VoidMethodResult r = StopAudioInjection();
    if (r.GetError()) return r;
    m_injectionBuffer = buffer;
    // InjectAudio mixes the chunks straight into captured frames, so they have to come out in the
    // engine's format.
    m_injectionBuffer->SetOutMediaFormat(m_engineFormat);
    if (!m_audioConfManager || !m_localVoiceProcessor) return VoidMethodResult(HalynSystem::kErrorNoReason);
    const HalynMedia::DeviceId device("Audio Injection", "Audio Injection");
    // Built from the current configuration, with the buffer posing as the capture device and the
    // render device kept.
    m_injectionManager = HalynMedia::AudioConfManager::Create(
        m_audioConfManager, HalynMedia::CaptureDeviceId(device, HalynMedia::CreateBufferCaptureDeviceFactory(buffer)),
        m_audioConfManager->GetRenderDeviceId());
    r = m_localVoiceProcessor->Start(format, m_audioConfManager->GetId(), m_injectionManager->GetId(),
                                     HalynMedia::AudioConfigurationUpdate(), HalynMedia::AudioConfigurationUpdate(),
                                     m_vadConfiguration, m_audioEventFrequency, m_voiceFontTransform, false,
                                     m_channelProperties);
    // InjectAudio does nothing until this flag is set, so after a failed start the stored buffer
    // is not mixed in.
    if (r.GetError() == 0) m_injecting = true;
    return r;
}

// The completion event is raised only for an injection that is still running; one that ran out has
// already reported from InjectAudio. The local voice processor is stopped in either case.
VoidMethodResult VoiceProcessor::StopAudioInjection() {
    if (m_injecting) {
        m_injecting = false;
        m_eventAudioInjectionCompleted.RaiseEvent(VoiceProcessorPtr(this), HalynSystem::EventMessagePtr());
    }
    if (m_localVoiceProcessor) m_localVoiceProcessor->Stop();
    return VoidMethodResult();
}

}  // namespace HalynClient
