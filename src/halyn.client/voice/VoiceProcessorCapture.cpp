// The capture chain and transmission of one frame per tick.
#include <cstring>

#include "RateLimitedCheck.h"
#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Lock.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/hn_memory.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynCore::SpokenWhileMutedCodes;
using HalynMedia::MtiOutboundPayload;
using HalynSystem::AutoLock;
using HalynSystem::SmartPtr;

namespace HalynClient {

namespace {

// A null frame leaves the area as it is, and a frame larger than the area is cut to
// HN_VOICEPROCESSOR_FRAME_PCM_BYTES so the copy cannot run past the record's field.
void CopyArea(unsigned char *area, const MediaPayloadPtr &frame) {
    if (!frame) return;
    uint32_t n = frame->GetPayloadDataSize();
    if (n > HN_VOICEPROCESSOR_FRAME_PCM_BYTES) n = HN_VOICEPROCESSOR_FRAME_PCM_BYTES;
    std::memcpy(area, frame->GetPayloadData(), n);
}

// Counts samples per channel, taking each sample as two bytes: 1280 bytes with 2 channels give
// 1280 / 4 = 320. A format with zero channels yields 0 instead of a division by zero.
int SampleCount(const MediaPayloadPtr &frame) {
    const uint32_t channels = frame->GetMediaFormat().GetChannelsPerSample();
    return channels ? static_cast<int>(frame->GetPayloadDataSize() / (channels * 2)) : 0;
}

}  // namespace

void VoiceProcessor::CountCapture(uint32_t framesRead, bool failed) {
    if (!m_stats) return;
    AutoLock hold(m_stats->ThisLock());
    if (failed) ++m_stats->CaptureDeviceUnavailable;
    // Slots 0 to 3 count exact numbers of frames and slot 4 takes everything from 4 up, so a count
    // of 7 lands in slot 4 and the index stays in range.
    ++m_stats->CaptureDevicePacketsConsecutivelyReadCount[framesRead < 4 ? framesRead : 4];
}

// Runs one capture tick. An open device yields at most one frame, which goes down the chain
// through ProcessInputQueue; with no open device a silent frame takes the same path, provided
// there is a session.
void VoiceProcessor::ProcessCapture() {
    if (m_audioUnit && m_audioUnit->GetIsOpenForCapture()) {
        // A fiftieth of the sample rate is 20 ms of audio: at 48000 Hz this asks for 960.
        auto read = m_audioUnit->Read(m_audioUnit->GetNativeSampleRate() / 50);
        uint32_t frames = 0;
        // Removal and "no data now" are tested before the general error branch, which would
        // otherwise count them as failures. Both end in CountCapture(0, false), and nothing is
        // sent on that tick.
        if (read.GetError() == HalynSystem::kErrorCaptureDeviceRemoved) {
            CloseAudioUnit();
            HalynSystem::MessageRouter::Get()->DeviceRemoved();
        } else if (read.GetError() == HalynSystem::kErrorNoDataNow) {
        } else if (read.GetError() || !read.GetValue() || read.GetValue()->IsEmpty()) {
            CountCapture(0, true);
            return;
        } else {
            MediaPayloadPtr frame = read.GetValue();
            // The hook gets a pointer into the frame's own buffer before any processing, so
            // samples it changes are the ones the chain goes on to work with.
            if (g_hn_sdk_config.captured_audio_hook) {
                const MediaFormat &f = frame->GetMediaFormat();
                g_hn_sdk_config.captured_audio_hook(
                    g_hn_sdk_config.callback_cookie, m_hookGroupHandle.c_str(), m_hookSessionUri.c_str(),
                    reinterpret_cast<short *>(frame->GetPayloadData()), SampleCount(frame),
                    static_cast<int>(f.GetSamplesPerSecond()), static_cast<int>(f.GetChannelsPerSample()));
            }
            ProcessInputQueue(frame);
            frames = 1;
        }
        CountCapture(frames, false);
        return;
    }
    if (m_sessions.empty()) return;
    // No capture device: the stream goes on with silence.
    const uint32_t bytes = m_codecFormat.GetFrameSizeBytes(m_frameInterval);
    MediaPayloadPtr silent(new MediaPayload(m_engineFormat, bytes));
    silent->SetIsSpeaking(false);
    silent->SetSmoothedEnergy(0u);
    silent->SetEncodedData(nullptr, 0, m_codecFormat, 0, 0);
    ProcessInputQueue(silent);
}

// Each step changes the frame in place and the next one builds on it, so the order matters. When
// audio is not active the whole chain is skipped and the frame goes to the network step with a
// default VADOutput.
void VoiceProcessor::ProcessInputQueue(MediaPayloadPtr &frame) {
    VADOutput output;
    SpokenWhileMutedCodes codes;
    if (AudioIsActive()) {
        // The pair is fetched once, so the function and the handle used at the end of the chain
        // belong together.
        const VPcallbackPair callback = GetVPcallback();
        hn_voiceprocessor_frame *record = nullptr;
        if (callback.callback)
            record = static_cast<hn_voiceprocessor_frame *>(hn_calloc_internal(1, sizeof(hn_voiceprocessor_frame)));
        if (getCaptureDerumblerEnabled()) Derumble(frame, record);
        CancelEcho(frame, record);
        if (getAgcEnabled()) RunAGC(frame, record);
        // In any other mode the capture detector does not run, and output keeps its defaults
        // unless InjectAudio fills it.
        if (g_hn_sdk_config.processing_mode == 1) {
            output = RunVAD(frame, record);
            // With voice detection switched off every frame has to pass as speech. A result of
            // speaking 0 with smoothed energy 700 becomes speaking 1 with getVadEnergy(); a result
            // that already has both is kept. With detection on, a speaking frame whose smoothed
            // energy is 0 is raised to 1.
            if (!getVadEnabled()) {
                if (!(output.speaking > 0 && output.smoothedEnergy != 0)) {
                    output.speaking = 1;
                    output.smoothedEnergy = getVadEnergy();
                }
            } else if (output.speaking > 0 && output.smoothedEnergy == 0) {
                output.smoothedEnergy = 1;
            }
        }
        const bool adPlaying = TransformCaptureVolume(frame, record);
        InjectAudio(frame, output, record);
        // Must follow the injection, which writes output anew and would undo the reset made here,
        // and must precede the voice font, which reads output.
        DetectSpeakingWhileMuted(output, adPlaying, codes);
        if (m_voiceFont && !adPlaying && output.speaking > 0 && frame) m_voiceFont->Transform(*frame);
        if (record) callback.callback(callback.handle, record);
    }
    // Participants are updated only for a frame that was sent. The call may swap frame for a
    // payload with a header, so steps that work on plain PCM belong before it.
    if (SendPayloadToNetwork(frame, output)) UpdateSessionsAndParticipantsWithCaptureData(output, codes);
}

void VoiceProcessor::Derumble(MediaPayloadPtr &frame, hn_voiceprocessor_frame *record) {
    if (!frame) return;
    const uint32_t rate = frame->GetMediaFormat().GetSamplesPerSecond();
    // The filter depends on the sample rate, so a new rate means a new filter. A stored rate of 0
    // means none has been made yet and there is nothing to free.
    if (m_derumblerRate != rate) {
        if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
        SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, rate);
        m_derumblerRate = rate;
    }
    // The limiter does not depend on the rate; it is set up once and carries its state from frame
    // to frame.
    if (!m_limiterMade) {
        InitializeDerumblerLimiter(&m_limiter);
        m_limiterMade = true;
    }
    const uint32_t bits = frame->GetMediaFormat().GetBitsPerChannel();
    if (bits == 16) {
        int16_t *s = reinterpret_cast<int16_t *>(frame->GetPayloadData());
        const uint32_t n = frame->GetPayloadDataSize() / 2;
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<int16_t>(LimiterProcess(&m_limiter, SOSFilterProcess(&m_derumbler, s[i])));
    } else if (bits == 8) {
        int8_t *s = reinterpret_cast<int8_t *>(frame->GetPayloadData());
        const uint32_t n = frame->GetPayloadDataSize();
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<int8_t>(LimiterProcess(&m_limiter, SOSFilterProcess(&m_derumbler, s[i])));
    }
    if (record) CopyArea(record->derumbled, frame);
}

void VoiceProcessor::CancelEcho(MediaPayloadPtr &frame, hn_voiceprocessor_frame *) {
    if (frame && EchoCancellationEnabled()) m_aec->sInProcess(frame);
}

void VoiceProcessor::RunAGC(MediaPayloadPtr &frame, hn_voiceprocessor_frame *record) {
    if (!frame || g_hn_sdk_config.processing_mode != 1 || !m_audioConfManager ||
        !m_audioConfManager->GetCaptureAutomaticGainControlEnabled())
        return;
    // With advanced AGC the user's capture volume sets the ceiling of the gain control.
    // TransformCaptureVolume then uses a fixed 50, so the setting is not applied a second time
    // there.
    const unsigned int coefficient =
        getAdvancedAgcEnabled() ? GetAGCCoefficient(m_audioConfManager->GetCaptureVolume()) : kAgcFixedMaximumLevel;
    m_agc->ApplyAutomaticGainControl(frame->GetPayloadData(), static_cast<int>(frame->GetPayloadDataSize()),
                                     static_cast<int>(frame->GetMediaFormat().GetSamplesPerSecond()), kAgcMinimumLevel,
                                     static_cast<int>(coefficient), 0);
    if (record) CopyArea(record->gain_controlled, frame);
}

VoiceProcessor::VADOutput VoiceProcessor::RunVAD(MediaPayloadPtr &frame, hn_voiceprocessor_frame *record) {
    VADOutput out;
    if (!frame) return out;
    // A detector is tied to one format and one fading mode. When either differs it is dropped and
    // made again below from the current configuration; otherwise it is kept, with what it has
    // learned from earlier frames.
    if (m_captureVad && (m_captureVad->GetMediaFormat() != frame->GetMediaFormat() ||
                         m_captureVad->FadingSpeechTransitions() != getVadEnabled()))
        m_captureVad = nullptr;
    if (!m_captureVad)
        m_captureVad = HalynMedia::VoiceActivityDetector::Create(
            frame->GetMediaFormat(), m_frameInterval, m_vadConfiguration.GetVadHangoverFrames(),
            m_vadConfiguration.GetVadSensitivity(), m_vadConfiguration.GetVadNoiseFloor(),
            m_vadConfiguration.GetVadAuto() != 0, false, getVadEnabled());
    m_captureVad->ComputeFromPayload(*frame, out.speaking, out.energy, out.smoothedEnergy, out.fastLevel,
                                     out.noiseLevel, out.threshold);
    if (record) {
        record->vad_speaking = out.speaking;
        record->vad_energy = out.energy;
        record->vad_smoothed_energy = out.smoothedEnergy;
    }
    return out;
}

// Returns the ad flag it read, even when there is no frame or no configuration, so that the later
// steps of the tick decide by the same value.
bool VoiceProcessor::TransformCaptureVolume(MediaPayloadPtr &frame, hn_voiceprocessor_frame *record) {
    const bool adPlaying = m_adPlaying;
    if (!frame || !m_audioConfManager) return adPlaying;
    // A playing ad overrides the user's mute.
    const bool muted = adPlaying ? false : m_audioConfManager->GetCaptureMuted();
    const uint32_t volume = getAdvancedAgcEnabled() ? 50 : m_audioConfManager->GetCaptureVolume();
    m_captureVolumeTransformer->Transform(*frame, 1.0, volume, muted, 1.0);
    if (record) CopyArea(record->volume_applied, frame);
    return adPlaying;
}

// Mixes one chunk of the injection buffer into the frame per tick, after the microphone volume has
// been applied.
void VoiceProcessor::InjectAudio(MediaPayloadPtr &frame, VADOutput &output, hn_voiceprocessor_frame *record) {
    if (!m_injecting || !m_injectionBuffer || !frame) return;
    MediaPayloadPtr chunk = m_injectionBuffer->Read();
    // An empty read marks the end of the injection. The flag is cleared before the event is
    // raised, so a later StopAudioInjection does not report completion again.
    if (!chunk) {
        m_injecting = false;
        m_eventAudioInjectionCompleted.RaiseEvent(VoiceProcessorPtr(this), HalynSystem::EventMessagePtr());
        return;
    }
    frame->Mix(*chunk);
    if (m_injectionVad && m_injectionVad->GetMediaFormat() != frame->GetMediaFormat()) m_injectionVad = nullptr;
    if (!m_injectionVad)
        m_injectionVad = HalynMedia::VoiceActivityDetector::Create(
            frame->GetMediaFormat(), m_frameInterval, m_vadConfiguration.GetVadHangoverFrames(),
            m_vadConfiguration.GetVadSensitivity(), m_vadConfiguration.GetVadNoiseFloor(),
            m_vadConfiguration.GetVadAuto() != 0, false, false);
    // The detector runs on the mix and overwrites the microphone's result. It runs before the
    // volume step below, so output describes the mix at its level before that volume.
    m_injectionVad->ComputeFromPayload(*frame, output.speaking, output.energy, output.smoothedEnergy, output.fastLevel,
                                       output.noiseLevel, output.threshold);
    if (m_audioConfManager)
        m_captureVolumeTransformer->Transform(*frame, 1.0, m_audioConfManager->GetCaptureVolume(),
                                              m_audioConfManager->GetCaptureMuted());
    if (record) CopyArea(record->injected, frame);
}

// Notes why speech is not being heard and then resets output, so that a muted frame does not carry
// the detector's result onward. Several causes can hold at once: a muted device at volume 0 yields
// two codes. While an ad plays, nothing is touched.
void VoiceProcessor::DetectSpeakingWhileMuted(VADOutput &output, bool adPlaying, SpokenWhileMutedCodes &codes) {
    if (adPlaying) return;
    const bool muted = m_audioConfManager && m_audioConfManager->GetCaptureMuted();
    const bool volumeZero = m_audioConfManager && m_audioConfManager->GetCaptureVolume() == 0;
    // The transmit policy does not count in a P2P call, where FindTransmittingSession ignores it
    // too.
    const bool none = m_transmitPolicy.mode == TransmitNone && !IsP2P();
    if (!muted && !volumeZero && !none) return;
    if (output.speaking > 0) {
        if (muted) codes.insert(HalynCore::AudioHasSpokenWhileMutedCodeCaptureMuted);
        if (volumeZero) codes.insert(HalynCore::AudioHasSpokenWhileMutedCodeCaptureVolumeZero);
        if (none) codes.insert(static_cast<HalynCore::AudioHasSpokenWhileMutedCode>(2));
    }
    output = VADOutput();
}

// Puts the position of the first positional session into the header and returns false. It returns
// true when there is no such session, which tells the caller to clear the placeholder positions
// set at the end.
bool VoiceProcessor::UpdateMouthAndEars(const SmartPtr<MtiOutboundPayload> &header) {
    for (auto &entry : m_sessions) {
        const VoiceProcessorSessionPtr &s = entry.second;
        if (s->GetChannelAudioEffectType() != HalynCore::ChannelAudioEffectTypePositional) continue;
        header->SetPositionalSessionHash(s->GetHash());
        // A position is sent once per change: clearing the flag keeps it out of later frames until
        // it is marked dirty again.
        if (s->GetEarsAreDirty() && s->GetEars().HasValue()) {
            header->SetEarsPosition(s->GetEars().GetValue());
            s->ClearEarsAreDirty();
        }
        if (s->GetMouthIsDirty() && s->GetMouth().HasValue()) {
            header->SetMouthPosition(s->GetMouth().GetValue());
            s->ClearMouthIsDirty();
        }
        return false;
    }
    header->SetMouthPosition(Position::OriginFacingNorth());
    header->SetEarsPosition(Position::OriginFacingNorth());
    return true;
}

// Picks the one session whose hash goes into the header; null means nobody is addressed.
// TransmitAll yields just the first session here, since the header names a single one.
VoiceProcessorSessionPtr VoiceProcessor::FindTransmittingSession() {
    if (IsP2P()) return FirstSession();
    if (m_sessions.empty() || m_transmitPolicy.mode == TransmitNone) return VoiceProcessorSessionPtr();
    if (m_transmitPolicy.mode == TransmitAll) return FirstSession();
    VoiceProcessorSessionPtr named = GetSession(m_transmitPolicy.uri);
    if (named) return named;
    if (m_transmitPolicy.mode == TransmitSession) return VoiceProcessorSessionPtr();
    for (auto &entry : m_sessions)
        if (entry.second->GetAudioActive()) {
            // The choice is written back into the policy, so later ticks stay with this session.
            // SendPayloadToNetwork runs before FindTransmittingSessions in a tick, which therefore
            // sees the changed policy.
            m_transmitPolicy.SetTransmitSession(entry.first);
            return entry.second;
        }
    return VoiceProcessorSessionPtr();
}

// Fills the set of sessions that count as transmitted to. Unlike FindTransmittingSession it leaves
// the policy alone, and for TransmitFirstActive it tries an active session before the named one.
void VoiceProcessor::FindTransmittingSessions(HalynSystem::Set<VoiceProcessorSessionPtr> &sessions) const {
    sessions.clear();
    if (m_sessions.empty()) return;
    if (IsP2P()) {
        sessions.insert(FirstSession());
        return;
    }
    switch (m_transmitPolicy.mode) {
    case TransmitNone:
        return;
    case TransmitAll:
        for (auto &entry : m_sessions) sessions.insert(entry.second);
        return;
    case TransmitFirstActive:
        for (auto &entry : m_sessions)
            if (entry.second->GetAudioActive()) {
                sessions.insert(entry.second);
                return;
            }
        if (VoiceProcessorSessionPtr named = GetSession(m_transmitPolicy.uri)) sessions.insert(named);
        return;
    case TransmitSession:
        if (VoiceProcessorSessionPtr named = GetSession(m_transmitPolicy.uri)) sessions.insert(named);
        return;
    }
}

// Returns true when the frame was handed to the encoder. The outgoing hook sees the samples after
// the whole chain but before a header is added.
bool VoiceProcessor::SendPayloadToNetwork(MediaPayloadPtr &frame, const VADOutput &output) {
    if (!frame) return false;
    const bool speaking = output.speaking > 0;
    if (g_hn_sdk_config.outgoing_audio_hook) {
        const MediaFormat &f = frame->GetMediaFormat();
        g_hn_sdk_config.outgoing_audio_hook(
            g_hn_sdk_config.callback_cookie, m_hookGroupHandle.c_str(), m_hookSessionUri.c_str(),
            reinterpret_cast<short *>(frame->GetPayloadData()), SampleCount(frame),
            static_cast<int>(f.GetSamplesPerSecond()), static_cast<int>(f.GetChannelsPerSample()), speaking ? 1 : 0);
    }
    if (m_mimeType == "VEVAVOZUD" || m_mimeType == "SIREN14-3D") {
        SmartPtr<MtiOutboundPayload> header = MtiOutboundPayload::Create(frame);
        header->SetDisplayName(m_displayName);
        if (m_voiceFont) header->SetFontId(m_voiceFont->GetFontId());
        const bool noPositional = UpdateMouthAndEars(header);
        // A session hash of 0 stays in place for TransmitAll and TransmitNone; a single target
        // replaces it further down.
        header->SetSessionHash(0);
        header->SetUserHash(m_userHash);
        const bool p2p = IsP2P();
        if (!p2p && m_transmitPolicy.mode == TransmitAll) {
            header->SetIsSpeaking(output.speaking);
            header->SetSmoothedEnergy(output.smoothedEnergy);
        } else if (!p2p && m_transmitPolicy.mode == TransmitNone) {
            // With TransmitNone the frame still goes out, but marked as not speaking and with no
            // energy.
            header->SetIsSpeaking(0);
            header->SetSmoothedEnergy(0u);
        } else if (AudioIsActive()) {
            VoiceProcessorSessionPtr target = FindTransmittingSession();
            if (target) {
                header->SetIsSpeaking(output.speaking);
                header->SetSmoothedEnergy(output.smoothedEnergy);
                header->SetSessionHash(target->GetHash());
            } else {
                header->SetIsSpeaking(0);
            }
        }
        // Must come before the payload is built below, or the placeholder positions would go out
        // with it.
        if (noPositional) {
            header->ClearMouthPosition();
            header->ClearEarsPosition();
        }
        frame = header->GetPayloadWithHeader();
    } else if (m_codecFormat.GetCodecType() == HalynCore::CodecTypeNone) {
        return false;
    }
    lumo_encode_and_send(m_encoder, m_rtpSession, frame, m_sendTimestamp);
    // The step is fixed per frame sent, so a call that returned early leaves the timestamp where
    // it was.
    m_sendTimestamp += kRtpTimestampStepSamples;
    return true;
}

void VoiceProcessor::UpdateSessionsAndParticipantsWithCaptureData(const VADOutput &output,
                                                                  const SpokenWhileMutedCodes &codes) {
    // The set is a member that is refilled on each call; the second loop needs it to tell which
    // sessions have dropped out.
    FindTransmittingSessions(m_transmitting);
    for (const VoiceProcessorSessionPtr &s : m_transmitting) {
        if (VoiceProcessorParticipantPtr self = s->FindParticipant(m_userHash))
            self->ProcessLocalEnergyComputation(s->GetAudioActive(), output.energy, output.speaking > 0, codes);
        s->SetTransmitVadUpdated(true);
    }
    // A session that was transmitted to before but is not now gets one silent update, and then its
    // flag is cleared. If the target moves from A to B, A is silenced on that tick and skipped on
    // the following ones.
    for (auto &entry : m_sessions) {
        const VoiceProcessorSessionPtr &s = entry.second;
        if (!s->GetTransmitVadUpdated() || m_transmitting.contains(s)) continue;
        if (VoiceProcessorParticipantPtr self = s->FindParticipant(m_userHash))
            self->ProcessLocalEnergyComputation(false, 0.0, false, codes);
        s->SetTransmitVadUpdated(false);
    }
}

}  // namespace HalynClient
