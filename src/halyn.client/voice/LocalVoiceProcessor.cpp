#include "halyn.client/voice/LocalVoiceProcessor.h"

#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/RealTimeApartment.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/hn_memory.h"

using HalynCore::ChannelAudioEffectProperties;
using HalynCore::MediaFormat;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::AudioProcessedEvent;
using HalynMedia::CaptureDeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MessageHandlerId;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

constexpr uint32_t kRealTimeKey = HalynSystem::kRealTimeKeyLocalVoiceProcessor;
constexpr int kDerumblerCorner = Derumbler60Hz;
constexpr unsigned int kDefaultAgcCoefficient = 300;
constexpr int kAgcMinimumLevel = 30;

uint32_t CaptureBufferMs() { return (g_hn_sdk_config.capture_buffer_count ? g_hn_sdk_config.capture_buffer_count : 2) * 20; }
uint32_t RenderBufferMs() { return (g_hn_sdk_config.render_buffer_count ? g_hn_sdk_config.render_buffer_count : 4) * 20; }

}  // namespace

LocalVoiceProcessorPtr LocalVoiceProcessor::Create(const MessageHandlerId &id) {
    return LocalVoiceProcessorPtr::FromNew(new LocalVoiceProcessor(id));
}

LocalVoiceProcessor::LocalVoiceProcessor(const MessageHandlerId &id)
    : InvokableObject(id),
      m_loop(false),
      m_started(false),
      m_derumbler{0, nullptr, nullptr, nullptr, nullptr, nullptr},
      m_derumblerRate(0),
      m_limiter(nullptr),
      m_injecting(false),
      m_lastSpeaking(false),
      m_lastEnergy(0.0),
      m_frameCounter(0),
      m_frameInterval(TimeSpan::FromMilliseconds(20)),
      m_realtimeInterval(TimeSpan::FromMilliseconds(20)),
      m_audioEventFrequency(HalynMedia::AudioEventFrequencyOnSpeakingStateChange),
      m_vadConfiguration(100, 43, 576, 0) {
    if (auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment())
        m_realtimeInterval = apartment->GetRealtimeProcessingInterval();
}

LocalVoiceProcessor::~LocalVoiceProcessor() {
    Stop();
    FreeFilters();
}

uint32_t LocalVoiceProcessor::Samples(const MediaFormat &format) const {
    const uint32_t channels = format.GetChannelsPerSample() ? format.GetChannelsPerSample() : 1;
    return format.GetFrameSizeBytes(m_frameInterval) / (channels * 2);
}

void LocalVoiceProcessor::FreeFilters() {
    if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
    m_derumblerRate = 0;
    if (m_limiter) hn_free_internal(m_limiter);
    m_limiter = nullptr;
}

VoidMethodResult LocalVoiceProcessor::Start(const MediaFormat &format, const MessageHandlerId &renderManager,
                                            const MessageHandlerId &captureManager,
                                            const HalynMedia::AudioConfigurationUpdate &renderUpdate,
                                            const HalynMedia::AudioConfigurationUpdate &captureUpdate,
                                            const HalynMedia::VadConfiguration &vad,
                                            HalynMedia::AudioEventFrequency frequency,
                                            const HalynMedia::VoiceFontTransform &font, bool loop,
                                            const ChannelAudioEffectProperties &properties) {
    Stop();
    auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (!apartment) return VoidMethodResult(HalynSystem::kErrorNoReason);
    AudioConfManagerPtr render(apartment->GetHandler(renderManager));
    if (!render) return VoidMethodResult(HalynSystem::kErrorNoReason);
    AudioConfManagerPtr capture(apartment->GetHandler(captureManager));
    if (!capture) return VoidMethodResult(HalynSystem::kErrorNoReason);
    m_renderManager = render;
    m_captureManager = capture;
    m_renderManager->Update(renderUpdate);
    m_captureManager->Update(captureUpdate);
    m_voiceFont = font;
    m_loop = loop;
    m_vadConfiguration = vad;
    m_channelProperties = properties;
    m_format = format;
    if (!m_captureManager->GetCaptureDeviceId().IsEmpty()) {
        VoidMethodResult r = OpenCapture(m_captureManager->GetCaptureDeviceId());
        if (r.GetError()) return r;
    }
    OpenRender(m_renderManager->GetRenderDeviceId());
    FreeFilters();
    SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, 32000);
    m_derumblerRate = 32000;
    m_limiter = static_cast<Limiter *>(hn_calloc_internal(1, sizeof(Limiter)));
    if (m_limiter) LimiterInitialize(m_limiter, -3.0, 3.6666666666666665, -32768.0, 32767.0);
    m_captureVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_renderVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_lastSpeaking = false;
    m_lastEnergy = 0.0;
    m_started = true;
    m_audioEventFrequency = frequency;
    m_eventAudioCaptured.RaiseEvent(LocalVoiceProcessorPtr(this), AudioProcessedEvent::Create(0.0, 0, 0, 0, false));
    BindAudioConfManagerEvents(true);
    return VoidMethodResult();
}

MethodResult<LocalVoiceProcessor::RecordingBox> LocalVoiceProcessor::Stop() {
    typedef HalynSystem::Box<HalynMedia::CircularMediaBufferPtr> BoxType;
    if (!m_started) return RecordingBox(BoxType::Create(HalynMedia::CircularMediaBufferPtr()));
    BindAudioConfManagerEvents(false);
    BindCaptureDeviceEvents(false);
    m_started = false;
    m_agc = nullptr;
    if (m_captureDevice) m_captureDevice->Close();
    m_captureDevice = nullptr;
    HalynMedia::CircularMediaBufferPtr recording;
    if (m_renderDevice) {
        m_renderDevice->Close();
        recording = m_renderDevice->GetBuffer();
    }
    m_renderDevice = nullptr;
    m_renderContext = nullptr;
    m_renderSource = nullptr;
    m_captureVolumeTransformer = nullptr;
    m_renderVolumeTransformer = nullptr;
    if (m_vad) m_vad->Terminate();
    m_vad = nullptr;
    m_voiceFontTransformer = nullptr;
    if (!GetIsDisposing())
        m_eventCaptureDeviceStateChanged.PostEvent(LocalVoiceProcessorPtr(this),
                                                   CaptureDeviceStateEvent::Create(CaptureDeviceStateStopped));
    FreeFilters();
    return RecordingBox(BoxType::Create(recording ? recording->Clone() : recording));
}

void LocalVoiceProcessor::BindAudioConfManagerEvents(bool bind) {
    if (m_renderManager) {
        m_renderManager->_EventBeforeRenderDeviceChanged().UpdateEventListener(
            &LocalVoiceProcessor::OnBeforeRenderDeviceChanged, this, bind);
        m_renderManager->_EventAfterRenderDeviceChanged().UpdateEventListener(
            &LocalVoiceProcessor::OnAfterRenderDeviceChanged, this, bind);
    }
    if (m_captureManager) {
        m_captureManager->_EventBeforeCaptureDeviceChanged().UpdateEventListener(
            &LocalVoiceProcessor::OnBeforeCaptureDeviceChanged, this, bind);
        m_captureManager->_EventAfterCaptureDeviceChanged().UpdateEventListener(
            &LocalVoiceProcessor::OnAfterCaptureDeviceChanged, this, bind);
    }
}

void LocalVoiceProcessor::BindCaptureDeviceEvents(bool bind) {
    if (!m_captureDevice) return;
    if (bind) {
        if (m_tickApartment) return;
        m_tickApartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
        if (!HN_CHECK(m_tickApartment, "!a.IsNull()")) return;
        m_tickApartment->_EventRealTimeTimerExpired(kRealTimeKey).AddEventListener(
            &LocalVoiceProcessor::OnRealTimeTimerExpired, this);
    } else if (m_tickApartment) {
        m_tickApartment->_EventRealTimeTimerExpired(kRealTimeKey).RemoveEventListener(
            &LocalVoiceProcessor::OnRealTimeTimerExpired, this);
        m_tickApartment = nullptr;
    }
}

VoidMethodResult LocalVoiceProcessor::OpenCapture(const CaptureDeviceId &id) {
    auto opened = id.Open(m_format.GetSamplesPerSecond(), CaptureBufferMs());
    if (opened.GetError()) return VoidMethodResult(opened.GetError());
    m_captureDevice = opened.GetValue();
    BindCaptureDeviceEvents(true);
    return VoidMethodResult();
}

void LocalVoiceProcessor::CloseRender() {
    m_renderSource = nullptr;
    if (m_renderContext) m_renderContext->Close();
    m_renderContext = nullptr;
    if (m_renderDevice) m_renderDevice->Close();
    m_renderDevice = nullptr;
}

void LocalVoiceProcessor::OpenRender(const RenderDeviceId &id) {
    if (id.IsEmpty()) return;
    auto opened = id.Open(m_format.GetSamplesPerSecond(), RenderBufferMs());
    if (!HN_CHECK(opened.GetError() == 0, "renderDeviceId.Open() succeeded")) return;
    m_renderDevice = opened.GetValue();
    m_renderContext = m_renderDevice->GetContext();
    if (!HN_CHECK(m_renderContext, "render context")) return;
    auto source = m_renderContext->CreateSource();
    if (!HN_CHECK(source.GetError() == 0, "CreateSource() succeeded")) return;
    m_renderSource = source.GetValue();
    const ChannelAudioEffectProperties &p = m_channelProperties;
    if (p.GetType() == HalynCore::ChannelAudioEffectTypePositional) {
        HN_CHECK(m_renderContext->SetDistanceModel(p.GetRolloffCurveType()).GetError() == 0, "vr == 0");
        HN_CHECK(m_renderSource->SetMaxDistance(p.GetClampingDistance()).GetError() == 0, "vr == 0");
        HN_CHECK(m_renderSource->SetReferenceDistance(p.GetThresholdDistance()).GetError() == 0, "vr == 0");
        HN_CHECK(m_renderSource->SetRolloffFactor(p.GetRolloff()).GetError() == 0, "vr == 0");
    } else {
        HN_CHECK(m_renderContext->SetListeningPosition(Position::OriginFacingNorth()).GetError() == 0, "vr == 0");
        HN_CHECK(m_renderSource->SetSpeakingPosition(Position::OriginFacingNorth(), false).GetError() == 0,
                 "vr == 0");
    }
}

void LocalVoiceProcessor::OnBeforeRenderDeviceChanged(const RenderArgs &) { CloseRender(); }

void LocalVoiceProcessor::OnAfterRenderDeviceChanged(const RenderArgs &args) { OpenRender(args.GetArgs()); }

void LocalVoiceProcessor::OnBeforeCaptureDeviceChanged(const CaptureArgs &) {
    if (!m_captureDevice) return;
    BindCaptureDeviceEvents(false);
    m_captureDevice->Close();
    m_captureDevice = nullptr;
}

void LocalVoiceProcessor::OnAfterCaptureDeviceChanged(const CaptureArgs &args) {
    if (args.GetArgs().IsEmpty()) return;
    HN_CHECK(OpenCapture(args.GetArgs()).GetError() == 0, "captureDeviceId.Open() succeeded");
}

void LocalVoiceProcessor::OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &) {
    if (!m_captureDevice || !m_captureDevice->GetIsOpen() || !m_renderDevice) return;
    if (m_renderDevice->HasClock())
        ClockedRender();
    else
        UnclockedRender();
}

void LocalVoiceProcessor::ClockedRender() {
    // Bounded like the voice processor's render loop: a device with room for
    // ever more buffers must not hold the tick.
    const uint32_t most = g_hn_sdk_config.render_buffer_count ? g_hn_sdk_config.render_buffer_count : 4;
    for (uint32_t n = 0; n < most && m_renderDevice && m_captureDevice; ++n) {
        const uint32_t samples = Samples(m_format);
        auto buffer = m_renderDevice->GetBuffer(samples);
        if (buffer.GetError()) return;
        auto read = m_captureDevice->Read(Samples(m_captureDevice->GetMediaFormat()));
        if (read.GetError() == 0 && read.GetValue()) {
            MediaPayloadPtr frame = read.GetValue();
            ProcessInputQueue(frame);
            if (!m_renderDevice) return;
            auto mixed = m_renderDevice->Mix();
            if (mixed.GetError() == 0 && mixed.GetValue()) {
                m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), mixed.GetValue()->GetPayloadData());
                continue;
            }
            m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
            return;
        }
        if (read.GetError() == HalynSystem::kErrorNoDataNow) {
            if (!m_captureDevice->IsPreloadedSource()) {
                m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
            } else if (!m_loop) {
                Stop();
            } else {
                auto again = m_captureManager->GetCaptureDeviceId().Open(m_format.GetSamplesPerSecond(),
                                                                         CaptureBufferMs());
                if (again.GetError() == 0) m_captureDevice = again.GetValue();
                m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
            }
            return;
        }
        Stop();
        return;
    }
}

void LocalVoiceProcessor::UnclockedRender() {
    for (;;) {
        if (!m_captureDevice) return;
        auto read = m_captureDevice->Read(Samples(m_captureDevice->GetMediaFormat()));
        if (read.GetError() || !read.GetValue()) {
            if (read.GetError() != HalynSystem::kErrorNoDataNow) Stop();
            return;
        }
        MediaPayloadPtr frame = read.GetValue();
        ProcessInputQueue(frame);
    }
}

void LocalVoiceProcessor::ProcessInputQueue(MediaPayloadPtr &frame) {
    if (!m_started || !frame || frame->GetMediaFormat().GetBitsPerChannel() != 16) return;
    const uint32_t rate = frame->GetMediaFormat().GetSamplesPerSecond();
    int16_t *pcm = reinterpret_cast<int16_t *>(frame->GetPayloadData());
    const uint32_t count = frame->GetPayloadDataSize() / 2;

    if (VoiceProcessor::getCaptureDerumblerEnabled()) {
        if (m_derumblerRate != rate) {
            if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
            SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, rate);
            m_derumblerRate = rate;
        }
        if (!m_limiter) {
            m_limiter = static_cast<Limiter *>(hn_calloc_internal(1, sizeof(Limiter)));
            if (m_limiter) LimiterInitialize(m_limiter, -3.0, 3.6666666666666665, -32768.0, 32767.0);
        }
        if (m_derumbler.sections > 0 && m_limiter)
            for (uint32_t i = 0; i < count; ++i)
                pcm[i] = static_cast<int16_t>(LimiterProcess(m_limiter, SOSFilterProcess(&m_derumbler, pcm[i])));
    }

    const bool agc = m_captureManager && m_captureManager->GetCaptureAutomaticGainControlEnabled();
    const uint32_t captureVolume = m_captureManager ? m_captureManager->GetCaptureVolume() : 50;
    if (agc && !m_agc) m_agc = HalynMedia::AutomaticGainControl::Create(m_frameInterval, true);
    if (!VoiceProcessor::getAdvancedAgcEnabled()) {
        if (agc)
            m_agc->ApplyAutomaticGainControl(frame->GetPayloadData(), int(frame->GetPayloadDataSize()), int(rate),
                                             kAgcMinimumLevel, int(kDefaultAgcCoefficient), 0);
        m_captureVolumeTransformer->Transform(*frame, captureVolume);
    } else if (agc) {
        m_agc->ApplyAutomaticGainControl(frame->GetPayloadData(), int(frame->GetPayloadDataSize()), int(rate),
                                         kAgcMinimumLevel, int(VoiceProcessor::GetAGCCoefficient(captureVolume)), 0);
    }

    if (m_injecting && m_injectionBuffer) {
        MediaPayloadPtr chunk = m_injectionBuffer->Read();
        if (chunk)
            frame->Mix(*chunk);
        else
            m_injecting = false;
    }

    if (m_vad && m_vad->GetMediaFormat() != frame->GetMediaFormat()) m_vad = nullptr;
    if (!m_vad)
        m_vad = HalynMedia::VoiceActivityDetector::Create(
            frame->GetMediaFormat(), m_frameInterval, m_vadConfiguration.GetVadHangoverFrames(),
            m_vadConfiguration.GetVadSensitivity(), m_vadConfiguration.GetVadNoiseFloor(),
            m_vadConfiguration.GetVadAuto() != 0, false, false);
    int speaking = 0;
    double energy = 0;
    uint32_t smoothed = 0;
    float fast = 0, noise = 0, threshold = 0;
    m_vad->ComputeFromPayload(*frame, speaking, energy, smoothed, fast, noise, threshold);
    if (speaking <= 0) m_captureVolumeTransformer->Transform(*frame, 0);

    if (m_captureManager && m_captureManager->GetCaptureMuted()) {
        speaking = 0;
        m_captureVolumeTransformer->Transform(*frame, 0);
    }

    if (m_voiceFontTransformer && m_voiceFontTransformer->GetMediaFormat() != frame->GetMediaFormat())
        m_voiceFontTransformer = nullptr;
    if (!m_voiceFont.IsEmpty()) {
        if (!m_voiceFontTransformer) {
            auto made = HalynMedia::VoiceFontTransformer::Create(m_voiceFont, frame->GetMediaFormat(), m_frameInterval);
            if (made.GetError() == 0) m_voiceFontTransformer = made.GetValue();
        }
        if (m_voiceFontTransformer) m_voiceFontTransformer->Transform(*frame);
    }

    if (m_renderManager)
        m_renderVolumeTransformer->Transform(*frame,
                                             m_renderManager->GetRenderMuted() ? 0 : m_renderManager->GetRenderVolume());
    if (m_renderSource) m_renderSource->Write(frame, false);

    const bool isSpeaking = speaking > 0;
    if (energy != m_lastEnergy || isSpeaking != m_lastSpeaking) {
        const int64_t ms = m_realtimeInterval.GetTotalMilliseconds() > 0 ? m_realtimeInterval.GetTotalMilliseconds() : 20;
        const uint32_t t = static_cast<uint32_t>(1000 / ms);
        auto every = [t](uint32_t div) { return t / div > 0 ? t / div : 1u; };
        bool due = false;
        switch (static_cast<uint32_t>(m_audioEventFrequency)) {
        case 1: due = m_frameCounter % every(50) == 0; break;
        case 5: due = m_frameCounter % every(10) == 0; break;
        case 10: due = m_frameCounter % every(5) == 0; break;
        case 50: due = m_frameCounter % every(1) == 0; break;
        case 100: due = isSpeaking != m_lastSpeaking; break;
        default: due = false; break;
        }
        m_lastSpeaking = isSpeaking;
        m_lastEnergy = energy;
        if (due) RaiseAudioEvents(energy, fast, noise, threshold, isSpeaking);
    }
    ++m_frameCounter;
}

void LocalVoiceProcessor::RaiseAudioEvents(double energy, float fast, float noise, float threshold, bool speaking) {
    const LocalVoiceProcessorPtr self(this);
    m_eventAudioCaptured.RaiseEvent(self, AudioProcessedEvent::Create(energy, fast, noise, threshold, speaking));
    m_eventAudioRendered.RaiseEvent(self, AudioProcessedEvent::Create(energy, fast, noise, threshold, speaking));
}

VoidMethodResult LocalVoiceProcessor::SetRenderDevice(const RenderDeviceId &id) {
    if (m_renderManager) m_renderManager->SetRenderDeviceId(id);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetRenderVolume(uint32_t volume) {
    if (m_renderManager) m_renderManager->SetRenderVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetRenderMuted(bool muted) {
    if (m_renderManager) m_renderManager->SetRenderMuted(muted);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetCaptureDevice(const CaptureDeviceId &id) {
    if (m_captureManager) m_captureManager->SetCaptureDeviceId(id);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetCaptureVolume(uint32_t volume) {
    if (m_captureManager) m_captureManager->SetCaptureVolume(volume);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetCaptureMuted(bool muted) {
    if (m_captureManager) m_captureManager->SetCaptureMuted(muted);
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_vadConfiguration = vad;
    if (m_vad) m_vad->UpdateVADParametersLive(vad.GetVadSensitivity(), vad.GetVadHangoverFrames(), vad.GetVadAuto());
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetVoiceFont(const HalynMedia::VoiceFontTransform &font) {
    if (font == m_voiceFont) return VoidMethodResult();
    m_voiceFont = font;
    m_voiceFontTransformer = nullptr;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::UpdateVoiceFont(const HalynMedia::VoiceFontTransform &font) {
    if (font == m_voiceFont) return VoidMethodResult();
    if (!m_voiceFontTransformer) {
        auto made = HalynMedia::VoiceFontTransformer::Create(font, MediaFormat(HalynCore::CodecTypeNone, 32000, 16, 1),
                                                             m_frameInterval);
        if (made.GetError()) return VoidMethodResult(made.GetError());
        m_voiceFontTransformer = made.GetValue();
    } else if (m_voiceFontTransformer->GetFontId() != 0) {
        VoidMethodResult r = m_voiceFontTransformer->Update(font, 32000);
        if (r.GetError()) return r;
    } else {
        m_voiceFontTransformer = nullptr;
    }
    m_voiceFont = font;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::StartAudioInjection(const HalynSystem::FilePath &path) {
    // Loaded and checked aside: a refused file leaves a running injection
    // as it was.
    auto loaded = HalynMedia::LoadFile(path);
    if (loaded.GetError()) return VoidMethodResult(loaded.GetError());
    const HalynMedia::CircularMediaBufferPtr &buffer = loaded.GetValue();
    if (!buffer || buffer->GetTotalBytes() == 0 || buffer->GetMediaFormat() != m_format)
        return VoidMethodResult(HalynSystem::kErrorNotParsed);
    m_injectionBuffer = buffer;
    m_injecting = true;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::StopAudioInjection() {
    m_injecting = false;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetMyEars(const Position &ears) {
    if (!m_renderContext) return VoidMethodResult(HalynSystem::kErrorTargetNotReachable);
    return m_renderContext->SetListeningPosition(ears);
}

VoidMethodResult LocalVoiceProcessor::SetTheirMouth(const Position &mouth) {
    if (!m_renderSource) return VoidMethodResult(HalynSystem::kErrorTargetNotReachable);
    return m_renderSource->SetSpeakingPosition(mouth, false);
}

}  // namespace HalynClient
