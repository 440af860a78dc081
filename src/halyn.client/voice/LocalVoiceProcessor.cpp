/*
 * Plays the captured voice back to the local user, one 20 ms frame at a time. Start looks up the
 * render and capture managers, opens their devices and subscribes to their device changes; an open
 * capture device brings the subscription to the apartment's real-time timer. On a tick, frames are
 * read from the capture device, run through the filters, gain, voice detection and voice font in
 * ProcessInputQueue, and written to the render source. Stop undoes the subscriptions before it
 * closes the devices and hands back the render device's buffer. Detectors and transformers are
 * built on first use and dropped when the frame format changes.
 */
#include "halyn.client/voice/LocalVoiceProcessor.h"

#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/RealTimeApartment.h"
#include "halyn.system/SdkConfig.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::AudioProcessedEvent;
using HalynMedia::CaptureDeviceId;
using HalynMedia::CircularMediaBufferPtr;
using HalynMedia::RenderDeviceId;
using HalynSystem::AutoPtr;
using HalynSystem::MessageHandlerId;
using HalynSystem::MethodResult;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

// A tick that keeps finding free render buffers still ends: a device
// never has this many.
constexpr uint32_t kMostFramesPerTick = 64;

// The configured count is in frames of 20 ms, and 0 means the default count. A count of 5 asks the
// device for 5 * 20 = 100 ms.
uint32_t CaptureBufferMs() {
    const uint32_t n =
        g_hn_sdk_config.capture_buffer_count ? g_hn_sdk_config.capture_buffer_count : kDefaultCaptureBufferFrames;
    return n * 20;
}

uint32_t RenderBufferMs() {
    const uint32_t n =
        g_hn_sdk_config.render_buffer_count ? g_hn_sdk_config.render_buffer_count : kDefaultRenderBufferFrames;
    return n * 20;
}

// Samples per channel in one frame, counting 2 bytes a sample. A stereo frame of 1920 bytes gives
// 1920 / (2 * 2) = 480. A format that reports 0 channels is taken as mono, which also keeps the
// divisor above 0.
uint32_t SamplesOf(const MediaFormat &format, const TimeSpan &frame) {
    const uint32_t channels = format.GetChannelsPerSample() ? format.GetChannelsPerSample() : 1;
    return format.GetFrameSizeBytes(frame) / (channels * 2);
}

uint32_t AtLeastOne(uint32_t n) { return n ? n : 1; }

}  // namespace

LocalVoiceProcessor::LocalVoiceProcessor(const MessageHandlerId &id)
    : HalynSystem::InvokableObject(id),
      m_loop(false),
      m_started(false),
      m_disposing(false),
      m_derumbler{},
      m_derumblerRate(0),
      m_limiter{},
      m_limiterMade(false),
      m_injecting(false),
      m_lastSpeaking(false),
      m_lastEnergy(0.0),
      m_frameCounter(0),
      m_frameInterval(TimeSpan::FromMilliseconds(20)),
      m_realtimeInterval(TimeSpan::FromMilliseconds(20)),
      m_audioEventFrequency(HalynMedia::AudioEventFrequencyOnSpeakingStateChange),
      m_vadConfiguration(100, 43, 576, 0) {
    // The timer interval only sets the pace of the audio events in RaiseEventsIfDue. Frame sizes
    // follow m_frameInterval, which stays at 20 ms whatever the apartment reports.
    if (auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment())
        m_realtimeInterval = apartment->GetRealtimeProcessingInterval();
}

LocalVoiceProcessorPtr LocalVoiceProcessor::Create(const MessageHandlerId &id) {
    return LocalVoiceProcessorPtr::FromNew(new LocalVoiceProcessor(id));
}

LocalVoiceProcessor::~LocalVoiceProcessor() {
    // Set before Stop so that it does not post the stopped event, which would carry a pointer to
    // an object already being destroyed.
    m_disposing = true;
    Stop();
    // Stop returns early when no run is active, so the filters are released here as well. After a
    // full Stop the rate is 0 and there is no filter left to free.
    FreeFilters();
}

// A nonzero m_derumblerRate is the mark that the derumbler owns heap memory. Clearing the struct
// and the rate together keeps a second call from freeing it again, and makes the next Derumble
// build a new filter.
void LocalVoiceProcessor::FreeFilters() {
    if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
    m_derumbler = SOSFilter{};
    m_derumblerRate = 0;
    m_limiterMade = false;
}

// The count comes from the capture device's own format, which may differ from the processing
// format used to size render buffers.
uint32_t LocalVoiceProcessor::CaptureSamples() const {
    return m_captureDevice ? SamplesOf(m_captureDevice->GetMediaFormat(), m_frameInterval) : 0;
}

// --- runs ----------------------------------------------------------------------

VoidMethodResult LocalVoiceProcessor::Start(const MediaFormat &format, const MessageHandlerId &renderManagerId,
                                            const MessageHandlerId &captureManagerId,
                                            const HalynMedia::AudioConfigurationUpdate &renderUpdate,
                                            const HalynMedia::AudioConfigurationUpdate &captureUpdate,
                                            const HalynMedia::VadConfiguration &vad,
                                            HalynMedia::AudioEventFrequency frequency,
                                            const HalynMedia::VoiceFontTransform &voiceFont, bool loop,
                                            const HalynCore::ChannelAudioEffectProperties &channelProperties) {
    // Ends a run still in progress first, so that its listeners are removed from the old managers
    // before these pointers are replaced.
    Stop();
    auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (!apartment) return VoidMethodResult(HalynSystem::kErrorNoReason);
    AudioConfManagerPtr render(apartment->GetHandler(renderManagerId));
    if (!render) return VoidMethodResult(HalynSystem::kErrorNoReason);
    AudioConfManagerPtr capture(apartment->GetHandler(captureManagerId));
    if (!capture) return VoidMethodResult(HalynSystem::kErrorNoReason);
    m_renderManager = render;
    m_captureManager = capture;
    // The updates run before the change listeners are bound, so a device they select is opened
    // once, by the code below, and not by the change handlers.
    m_renderManager->Update(renderUpdate);
    m_captureManager->Update(captureUpdate);
    m_voiceFont = voiceFont;
    m_loop = loop;
    m_vadConfiguration = vad;
    m_channelProperties = channelProperties;
    // The processing format decides the capture device's rate, so it is the
    // run's before the device opens.
    m_processingFormat = format;
    // An empty capture id is accepted: the run starts without a capture device and without a timer
    // subscription, and OnAfterCaptureDeviceChanged can add both later.
    if (!m_captureManager->GetCaptureDeviceId().IsEmpty()) {
        VoidMethodResult opened = OpenCaptureDevice(m_captureManager->GetCaptureDeviceId());
        if (opened.Failed()) return opened;
    }
    // Unlike the capture side, a render device that does not open is only reported by a check and
    // does not fail Start. The tick does nothing while there is no render device.
    OpenRenderSide(m_renderManager->GetRenderDeviceId());
    FreeFilters();
    SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, kDerumblerStartRateHz);
    m_derumblerRate = kDerumblerStartRateHz;
    InitializeDerumblerLimiter(&m_limiter);
    m_limiterMade = true;
    // ProcessInputQueue uses both volume transformers without a null check, so they must exist
    // before m_started lets frames through.
    m_captureVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_renderVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_lastSpeaking = false;
    m_lastEnergy = 0.0;
    m_started = true;
    m_audioEventFrequency = frequency;
    // Gives listeners a silent, not speaking state to start from, matching the values just stored
    // in m_lastSpeaking and m_lastEnergy.
    m_eventAudioCaptured.RaiseEvent(LocalVoiceProcessorPtr(this), AudioProcessedEvent::Create(0.0, 0, 0, 0, false));
    BindAudioConfManagerEvents(true);
    return VoidMethodResult();
}

// Only the first call after a Start does the work; a call with no run active returns a box with a
// null buffer. The managers are kept, so the device, volume and mute setters still reach them
// between runs.
MethodResult<AutoPtr<LocalVoiceProcessor::RecordingBox>> LocalVoiceProcessor::Stop() {
    if (!m_started) return RecordingBox::Create(CircularMediaBufferPtr());
    BindAudioConfManagerEvents(false);
    // Must come before m_captureDevice is cleared: BindCaptureDeviceEvents returns at once without
    // a device, and the timer listener would stay registered.
    BindCaptureDeviceEvents(false);
    m_started = false;
    m_agc = nullptr;
    if (m_captureDevice) m_captureDevice->Close();
    m_captureDevice = nullptr;
    CircularMediaBufferPtr recording;
    if (m_renderDevice) {
        m_renderDevice->Close();
        // The buffer is taken after the device is closed but before the pointer to it is dropped,
        // since it can be reached only through the device.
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
    if (!m_disposing)
        m_eventCaptureDeviceStateChanged.PostEvent(LocalVoiceProcessorPtr(this),
                                                   CaptureDeviceStateEvent::Create(kCaptureDeviceStateStopped));
    FreeFilters();
    return RecordingBox::Create(recording);
}

// --- devices -------------------------------------------------------------------

VoidMethodResult LocalVoiceProcessor::OpenCaptureDevice(const CaptureDeviceId &id) {
    auto opened = id.Open(m_processingFormat.GetSamplesPerSecond(), CaptureBufferMs());
    if (opened.Failed()) return VoidMethodResult(opened.GetError());
    m_captureDevice = opened.GetValue();
    // Binding follows the assignment because it does nothing while m_captureDevice is null.
    BindCaptureDeviceEvents(true);
    return VoidMethodResult();
}

// m_tickApartment doubles as the mark that the timer listener is registered, so a repeated bind or
// unbind changes nothing. Keeping the apartment also means the listener is removed from the one it
// was added to, even if another is current by then.
void LocalVoiceProcessor::BindCaptureDeviceEvents(bool bind) {
    if (!m_captureDevice) return;
    if (bind) {
        if (m_tickApartment) return;
        m_tickApartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
        if (!HN_CHECK(!m_tickApartment.IsNull(), "!a.IsNull()")) return;
        m_tickApartment->_EventRealTimeTimerExpired(HalynSystem::kRealTimeKeyLocalVoiceProcessor)
            .AddEventListener(&LocalVoiceProcessor::OnRealTimeTimerExpired, this);
        return;
    }
    if (!m_tickApartment) return;
    m_tickApartment->_EventRealTimeTimerExpired(HalynSystem::kRealTimeKeyLocalVoiceProcessor)
        .RemoveEventListener(&LocalVoiceProcessor::OnRealTimeTimerExpired, this);
    m_tickApartment = nullptr;
}

// Nothing here remembers whether the listeners are bound, so each bind needs its own unbind on the
// same managers. Start and Stop keep that pairing, with m_started telling which comes next.
void LocalVoiceProcessor::BindAudioConfManagerEvents(bool bind) {
    if (m_renderManager) {
        if (bind) {
            m_renderManager->_EventBeforeRenderDeviceChanged().AddEventListener(
                &LocalVoiceProcessor::OnBeforeRenderDeviceChanged, this);
            m_renderManager->_EventAfterRenderDeviceChanged().AddEventListener(
                &LocalVoiceProcessor::OnAfterRenderDeviceChanged, this);
        } else {
            m_renderManager->_EventBeforeRenderDeviceChanged().RemoveEventListener(
                &LocalVoiceProcessor::OnBeforeRenderDeviceChanged, this);
            m_renderManager->_EventAfterRenderDeviceChanged().RemoveEventListener(
                &LocalVoiceProcessor::OnAfterRenderDeviceChanged, this);
        }
    }
    if (m_captureManager) {
        if (bind) {
            m_captureManager->_EventBeforeCaptureDeviceChanged().AddEventListener(
                &LocalVoiceProcessor::OnBeforeCaptureDeviceChanged, this);
            m_captureManager->_EventAfterCaptureDeviceChanged().AddEventListener(
                &LocalVoiceProcessor::OnAfterCaptureDeviceChanged, this);
        } else {
            m_captureManager->_EventBeforeCaptureDeviceChanged().RemoveEventListener(
                &LocalVoiceProcessor::OnBeforeCaptureDeviceChanged, this);
            m_captureManager->_EventAfterCaptureDeviceChanged().RemoveEventListener(
                &LocalVoiceProcessor::OnAfterCaptureDeviceChanged, this);
        }
    }
}

// Releases in the reverse order of OpenRenderSide: the source, then the context that made it, then
// the device.
void LocalVoiceProcessor::CloseRenderSide() {
    m_renderSource = nullptr;
    if (m_renderContext) m_renderContext->Close();
    m_renderContext = nullptr;
    if (m_renderDevice) m_renderDevice->Close();
    m_renderDevice = nullptr;
}

// Builds device, context and source in turn, each from the one before. A step that fails ends the
// setup and leaves the later members null, which is why users of m_renderSource and
// m_renderContext test them first.
void LocalVoiceProcessor::OpenRenderSide(const RenderDeviceId &id) {
    if (id.IsEmpty()) return;
    auto opened = id.Open(m_processingFormat.GetSamplesPerSecond(), RenderBufferMs());
    if (!HN_CHECK(!opened.Failed(), "renderDeviceId.Open() == 0")) return;
    m_renderDevice = opened.GetValue();
    m_renderContext = m_renderDevice->GetContext();
    if (!HN_CHECK(!m_renderContext.IsNull(), "!m_renderContext.IsNull()")) return;
    auto source = m_renderContext->CreateSource();
    if (!HN_CHECK(!source.Failed(), "m_renderContext->CreateSource() == 0")) return;
    m_renderSource = source.GetValue();
    VoidMethodResult vr;
    // Positional channels take their distance model and falloff from the channel properties. Other
    // channels put listener and speaker at the same point, so distance has no part in how the
    // voice sounds.
    if (m_channelProperties.GetType() == HalynCore::ChannelAudioEffectTypePositional) {
        vr = m_renderContext->SetDistanceModel(m_channelProperties.GetRolloffCurveType());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
        vr = m_renderSource->SetMaxDistance(m_channelProperties.GetClampingDistance());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
        vr = m_renderSource->SetReferenceDistance(m_channelProperties.GetThresholdDistance());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
        vr = m_renderSource->SetRolloffFactor(m_channelProperties.GetRolloff());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
    } else {
        vr = m_renderContext->SetListeningPosition(Position::OriginFacingNorth());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
        vr = m_renderSource->SetSpeakingPosition(Position::OriginFacingNorth(), false);
        HN_CHECK(vr.GetError() == 0, "vr == 0");
    }
}

// The before and after events work as a pair: the old render side is closed here, and the new one
// is opened once the manager has changed its id.
void LocalVoiceProcessor::OnBeforeRenderDeviceChanged(const AudioConfManager::RenderDeviceEvent::args_t &) {
    CloseRenderSide();
}

void LocalVoiceProcessor::OnAfterRenderDeviceChanged(const AudioConfManager::RenderDeviceEvent::args_t &args) {
    OpenRenderSide(args.GetArgs());
}

void LocalVoiceProcessor::OnBeforeCaptureDeviceChanged(const AudioConfManager::CaptureDeviceEvent::args_t &) {
    if (!m_captureDevice) return;
    // Unbinding needs m_captureDevice to be still set, so it goes ahead of the close and the
    // clearing.
    BindCaptureDeviceEvents(false);
    m_captureDevice->Close();
    m_captureDevice = nullptr;
}

void LocalVoiceProcessor::OnAfterCaptureDeviceChanged(const AudioConfManager::CaptureDeviceEvent::args_t &args) {
    // An empty id means that no device was chosen. The run stays started, but no ticks arrive
    // until another device is set.
    if (args.GetArgs().IsEmpty()) return;
    VoidMethodResult opened = OpenCaptureDevice(args.GetArgs());
    HN_CHECK(opened.GetError() == 0, "captureDeviceId.Open() == 0");
}

// The setters from here to SetCaptureMuted only pass the value to a manager and report success,
// even when no manager has been set. During a run a device change comes back through the before
// and after handlers; volume and mute are read again for each frame.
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

// The position goes straight to the open render context and is not kept in this class, so there
// must be a render side open to receive it.
VoidMethodResult LocalVoiceProcessor::SetMyEars(const Position &position) {
    if (!m_renderContext) return VoidMethodResult(HalynSystem::kErrorInvalidState);
    return m_renderContext->SetListeningPosition(position);
}

VoidMethodResult LocalVoiceProcessor::SetTheirMouth(const Position &position) {
    if (!m_renderSource) return VoidMethodResult(HalynSystem::kErrorInvalidState);
    return m_renderSource->SetSpeakingPosition(position, false);
}

// --- settings ------------------------------------------------------------------

VoidMethodResult LocalVoiceProcessor::SetVadProperties(const HalynMedia::VadConfiguration &vad) {
    m_vadConfiguration = vad;
    // A running detector takes these three values at once. The noise floor is not among them and
    // is used only when ProcessInputQueue next creates a detector.
    if (m_vad) m_vad->UpdateVADParametersLive(vad.GetVadSensitivity(), vad.GetVadHangoverFrames(), vad.GetVadAuto());
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::SetVoiceFont(const HalynMedia::VoiceFontTransform &font) {
    if (font != m_voiceFont) {
        m_voiceFont = font;
        // Dropping the engine is enough: the next frame finds a font without one and builds it in
        // the frame's own format.
        m_voiceFontTransformer = nullptr;
    }
    return VoidMethodResult();
}

// Changes the font on the existing engine where there is one, instead of dropping it as
// SetVoiceFont does. m_voiceFont is stored last, so a failed create or update leaves the old font
// in force.
VoidMethodResult LocalVoiceProcessor::UpdateVoiceFont(const HalynMedia::VoiceFontTransform &font) {
    if (font == m_voiceFont) return VoidMethodResult();
    if (!m_voiceFontTransformer) {
        // Removing a font needs no engine: there is nothing to build.
        if (!font.IsEmpty()) {
            // Built for 32000 Hz here, since no frame is at hand to give a format. If the frames
            // turn out to differ, ProcessInputQueue drops this engine and builds another.
            auto made = HalynMedia::VoiceFontTransformer::Create(
                font, MediaFormat(HalynCore::CodecTypeNone, 32000, 16, 1), m_frameInterval);
            if (made.Failed()) return VoidMethodResult(made.GetError());
            m_voiceFontTransformer = made.GetValue();
        }
    } else if (font.GetFontId() != 0) {
        VoidMethodResult updated = m_voiceFontTransformer->Update(font, 32000);
        if (updated.Failed()) return updated;
    } else {
        m_voiceFontTransformer = nullptr;
    }
    m_voiceFont = font;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::StartAudioInjection(const HalynSystem::FilePath &path) {
    // Checked before it replaces anything, so a refused file leaves a
    // running injection as it was.
    auto loaded = HalynMedia::LoadFile(path);
    if (loaded.Failed()) return VoidMethodResult(loaded.GetError());
    CircularMediaBufferPtr buffer = loaded.GetValue();
    if (!buffer || buffer->GetTotalBytes() == 0) return VoidMethodResult(HalynSystem::kErrorNotParsed);
    // Chunks are mixed straight into the voice frames without conversion, so the file must have
    // exactly the processing format. That format is set by Start.
    if (buffer->GetMediaFormat() != m_processingFormat) return VoidMethodResult(HalynSystem::kErrorNotParsed);
    m_injectionBuffer = buffer;
    m_injecting = true;
    return VoidMethodResult();
}

VoidMethodResult LocalVoiceProcessor::StopAudioInjection() {
    // The buffer is kept, but only a successful StartAudioInjection turns mixing on again.
    m_injecting = false;
    return VoidMethodResult();
}

// --- the tick ------------------------------------------------------------------

void LocalVoiceProcessor::OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &) {
    // Both devices are needed, as a frame read with nowhere to play it would be lost. Either may
    // be missing for a while during a device change.
    if (!m_captureDevice || !m_captureDevice->GetIsOpen() || !m_renderDevice) return;
    // A device with a clock takes audio when it has room, so its free buffers set the pace.
    // Without one, the capture data does.
    if (m_renderDevice->HasClock())
        ClockedRender();
    else
        UnclockedRender();
}

// Each round gets a free render buffer, reads one capture frame, processes it into the render
// source, and releases the buffer with the mixed result. The round ends the tick when the device
// has no buffer to give or the capture side has no frame ready.
void LocalVoiceProcessor::ClockedRender() {
    const uint32_t samples = SamplesOf(m_processingFormat, m_frameInterval);
    for (uint32_t n = 0; n < kMostFramesPerTick && m_renderDevice && m_captureDevice; ++n) {
        auto buffer = m_renderDevice->GetBuffer(samples);
        if (buffer.Failed()) return;
        auto read = m_captureDevice->Read(CaptureSamples());
        if (!read.Failed()) {
            MediaPayloadPtr frame = read.GetValue();
            ProcessInputQueue(frame);
            // Processing raises events, and a listener may call Stop or change the device, so the
            // pointer is tested again before use.
            if (!m_renderDevice) return;
            auto mixed = m_renderDevice->Mix();
            if (!mixed.Failed() && mixed.GetValue()) {
                m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), mixed.GetValue()->GetPayloadData());
                continue;
            }
            // Nothing came out of the mix, but the buffer obtained above still has to go back to
            // the device, here without data.
            m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
            return;
        }
        // Having no data yet is normal for a live source; any other read error ends the run.
        if (read.GetError() != HalynSystem::kErrorNoDataNow) {
            Stop();
            return;
        }
        // For a live source, wait for the next tick. For a preloaded one, no data means that it
        // has been played to its end, so m_loop decides between stopping and starting over.
        if (!m_captureDevice->IsPreloadedSource()) {
            m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
            return;
        }
        if (!m_loop) {
            Stop();
            return;
        }
        // Played through: start the buffer again from its beginning.
        auto reopened =
            m_captureManager->GetCaptureDeviceId().Open(m_processingFormat.GetSamplesPerSecond(), CaptureBufferMs());
        // The timer subscription belongs to the apartment and not to the device, so the new device
        // needs no binding. If reopening fails, the old device stays and the next tick comes
        // through here again.
        if (!reopened.Failed()) m_captureDevice = reopened.GetValue();
        m_renderDevice->ReleaseBuffer(samples, buffer.GetValue(), nullptr);
        return;
    }
}

// Reads until the capture device has nothing more, so frames that piled up between ticks are all
// handled in this one. The frames leave through the source write in ProcessInputQueue; no render
// buffer is requested here.
void LocalVoiceProcessor::UnclockedRender() {
    for (;;) {
        if (!m_captureDevice) return;
        auto read = m_captureDevice->Read(CaptureSamples());
        if (read.Failed()) {
            if (read.GetError() != HalynSystem::kErrorNoDataNow) Stop();
            return;
        }
        MediaPayloadPtr frame = read.GetValue();
        ProcessInputQueue(frame);
        // Stop may have run while the frame was processed, for example from an event listener.
        if (!m_started) return;
    }
}

void LocalVoiceProcessor::Derumble(MediaPayload &frame) {
    const uint32_t rate = frame.GetMediaFormat().GetSamplesPerSecond();
    // The filter is tuned to one sample rate. Start builds it for kDerumblerStartRateHz, and the
    // first frame at another rate replaces it, freeing the old one first.
    if (m_derumblerRate != rate) {
        if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
        m_derumbler = SOSFilter{};
        SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, rate);
        m_derumblerRate = rate;
    }
    // A filter without sections has nothing to apply, so the frame is left as it is.
    if (m_derumbler.sections == 0) return;
    if (!m_limiterMade) {
        InitializeDerumblerLimiter(&m_limiter);
        m_limiterMade = true;
    }
    if (frame.GetMediaFormat().GetBitsPerChannel() != 16) return;
    int16_t *s = reinterpret_cast<int16_t *>(frame.GetPayloadData());
    const uint32_t n = frame.GetPayloadDataSize() / 2;
    // The limiter runs on the filter's output before the cast, because filtering can push a sample
    // past the 16-bit range.
    for (uint32_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(LimiterProcess(&m_limiter, SOSFilterProcess(&m_derumbler, s[i])));
}

// Changes the frame in place, so the order of the steps matters: each one works on the result of
// the step before. Frames that arrive when no run is active are ignored, because Stop has released
// the transformers used here.
void LocalVoiceProcessor::ProcessInputQueue(MediaPayloadPtr &frame) {
    if (!m_started || !frame) return;
    MediaPayload &f = *frame;
    const MediaFormat format = f.GetMediaFormat();
    if (VoiceProcessor::getCaptureDerumblerEnabled()) Derumble(f);

    const bool agc = m_captureManager->GetCaptureAutomaticGainControlEnabled();
    const uint32_t captureVolume = m_captureManager->GetCaptureVolume();
    // Without advanced AGC, the gain aims at a fixed maximum and the capture volume is applied
    // afterwards as a separate step. With it, the volume instead sets the AGC's maximum level and
    // no separate step follows, so with AGC switched off the samples keep their level here.
    if (!VoiceProcessor::getAdvancedAgcEnabled()) {
        if (agc) {
            // Created on the first frame that needs it and then kept until Stop, so it carries its
            // state from frame to frame.
            if (!m_agc) m_agc = HalynMedia::AutomaticGainControl::Create(m_frameInterval, true);
            m_agc->ApplyAutomaticGainControl(f.GetPayloadData(), int(f.GetPayloadDataSize()),
                                             int(format.GetSamplesPerSecond()), kAgcMinimumLevel, kAgcFixedMaximumLevel,
                                             0);
        }
        m_captureVolumeTransformer->Transform(f, captureVolume);
    } else if (agc) {
        if (!m_agc) m_agc = HalynMedia::AutomaticGainControl::Create(m_frameInterval, true);
        m_agc->ApplyAutomaticGainControl(f.GetPayloadData(), int(f.GetPayloadDataSize()),
                                         int(format.GetSamplesPerSecond()), kAgcMinimumLevel,
                                         int(VoiceProcessor::GetAGCCoefficient(captureVolume)), 0);
    }

    // Mixed in after the gain, so capture volume and AGC do not touch the injected sound, but
    // before voice detection, which therefore judges the two together. A null chunk marks the end
    // of the file and turns injection off.
    if (m_injecting && m_injectionBuffer) {
        MediaPayloadPtr chunk = m_injectionBuffer->Read();
        if (chunk)
            f.Mix(*chunk);
        else
            m_injecting = false;
    }

    // A detector works in one format only, so a change of format ends it and a new one is made
    // from the stored configuration.
    if (m_vad && m_vad->GetMediaFormat() != format) {
        m_vad->Terminate();
        m_vad = nullptr;
    }
    if (!m_vad)
        m_vad = HalynMedia::VoiceActivityDetector::Create(
            format, m_frameInterval, m_vadConfiguration.GetVadHangoverFrames(), m_vadConfiguration.GetVadSensitivity(),
            m_vadConfiguration.GetVadNoiseFloor(), m_vadConfiguration.GetVadAuto() != 0, false, false);
    int speaking = 0;
    double energy = 0;
    uint32_t smoothed = 0;
    float fast = 0, noise = 0, threshold = 0;
    m_vad->ComputeFromPayload(f, speaking, energy, smoothed, fast, noise, threshold);
    // A frame judged not to be speech is played at volume 0, so the user hears what the detector
    // lets through.
    if (speaking <= 0) m_captureVolumeTransformer->Transform(f, 0);

    // Muting comes after detection, so the events still report the measured energy while speaking
    // is forced to false.
    if (m_captureManager->GetCaptureMuted()) {
        speaking = 0;
        m_captureVolumeTransformer->Transform(f, 0);
    }

    if (m_voiceFontTransformer && m_voiceFontTransformer->GetMediaFormat() != format) m_voiceFontTransformer = nullptr;
    // The font is applied after detection, so the detector hears the unchanged voice. If no engine
    // can be made, the frame goes on without the font and the next frame tries again.
    if (!m_voiceFont.IsEmpty()) {
        if (!m_voiceFontTransformer) {
            auto made = HalynMedia::VoiceFontTransformer::Create(m_voiceFont, format, m_frameInterval);
            if (!made.Failed()) m_voiceFontTransformer = made.GetValue();
        }
        if (m_voiceFontTransformer) m_voiceFontTransformer->Transform(f);
    }

    m_renderVolumeTransformer->Transform(f, m_renderManager->GetRenderMuted() ? 0 : m_renderManager->GetRenderVolume());
    if (m_renderSource) m_renderSource->Write(frame, false);

    RaiseEventsIfDue(energy, speaking > 0, fast, noise, threshold);
    // Counts processed frames, including those that raise no event, so the intervals in
    // RaiseEventsIfDue are measured in frames.
    ++m_frameCounter;
}

void LocalVoiceProcessor::RaiseEventsIfDue(double energy, bool speaking, float fast, float noise, float threshold) {
    // Nothing is raised while energy and speaking both stay the same, even on a frame whose number
    // would be due.
    if (energy == m_lastEnergy && speaking == m_lastSpeaking) return;
    const int64_t intervalMs = m_realtimeInterval.GetTotalMilliseconds();
    // T ticks a second; every divisor stays at least 1 whatever the interval.
    const uint32_t t = intervalMs > 0 ? uint32_t(1000 / intervalMs) : 50;
    bool due = false;
    // With a 20 ms interval t is 50, so the cases 1, 5, 10 and 50 give divisors of 50/50 = 1,
    // 50/10 = 5, 50/5 = 10 and 50: an event on every frame, or every 5th, 10th or 50th. At 40 ms t
    // is 25 and 25/50 rounds down to 0, which AtLeastOne raises to 1 to avoid a division by zero.
    switch (uint32_t(m_audioEventFrequency)) {
    case 1:
        due = m_frameCounter % AtLeastOne(t / 50) == 0;
        break;
    case 5:
        due = m_frameCounter % AtLeastOne(t / 10) == 0;
        break;
    case 10:
        due = m_frameCounter % AtLeastOne(t / 5) == 0;
        break;
    case 50:
        due = m_frameCounter % AtLeastOne(t) == 0;
        break;
    case 100:
        // Compares with the previous frame, so m_lastSpeaking must not be updated until after the
        // switch.
        due = speaking != m_lastSpeaking;
        break;
    default:
        due = false;
        break;
    }
    // Stored even when no event is due, so the next call compares with the latest frame and not
    // with the last one reported.
    m_lastSpeaking = speaking;
    m_lastEnergy = energy;
    if (!due) return;
    LocalVoiceProcessorPtr self(this);
    // The same values go to both events, because the captured frame is also the one being played.
    m_eventAudioCaptured.RaiseEvent(self, AudioProcessedEvent::Create(energy, fast, noise, threshold, speaking));
    m_eventAudioRendered.RaiseEvent(self, AudioProcessedEvent::Create(energy, fast, noise, threshold, speaking));
}

}  // namespace HalynClient
