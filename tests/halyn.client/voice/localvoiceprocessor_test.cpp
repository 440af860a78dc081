// The local voice processor on buffer devices and a counting clocked output:
// the chain sample for sample, the event cadence, the ends and restarts of
// a file, mutes, device changes and injection. Ticks are driven by hand on a
// test apartment named as the audio one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "halyn.client/voice/LocalVoiceProcessor.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.media/BufferDevices.h"
#include "support/Apartments.h"
#include "support/PeerProcess.h"
#include "support/Tone.h"

using namespace HalynClient;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynMedia::AudioConfigurationUpdate;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::CircularMediaBuffer;
using HalynMedia::CircularMediaBufferPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;
using HalynSystem::TimeSpan;

namespace {

const MediaFormat kFormat(HalynCore::CodecTypeNone, 32000, 16, 1);
// 20 ms at 32000 Hz: 32000 * 0.020 = 640 samples, or 1280 bytes of 16-bit mono.
constexpr uint32_t kFrameSamples = 640;

// frames 20 ms frames of a sine; amplitude may change frame by frame.
CircularMediaBufferPtr ToneBuffer(uint32_t frames, double hz, double amplitude, double step = 0) {
    std::vector<int16_t> pcm(size_t(frames) * kFrameSamples);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // The integer division gives the frame number, so the amplitude is constant within a frame
        // while the sine runs on across frames. With 4000 and a step of 200, sample 1300 is in
        // frame 2 and gets 4400. The largest amplitude has to stay below 32768 to fit the cast.
        const double a = amplitude + step * double(i / kFrameSamples);
        pcm[i] = int16_t(a * std::sin(2 * M_PI * hz * double(i) / 32000));
    }
    return CircularMediaBuffer::Create(pcm.data(), uint32_t(pcm.size() * 2), kFormat);
}

// A live output stand-in: a fixed number of free buffers per tick, the real
// mixer as context, and a count of what was released.
class CountingOutput : public HalynMedia::RenderDeviceBase {
public:
    static SmartPtr<CountingOutput> Create() { return SmartPtr<CountingOutput>::FromNew(new CountingOutput); }
    const DeviceId &GetDeviceId() const override { return m_id; }
    void Close() override { m_closed = true; }
    bool GetIsOpen() const override { return !m_closed; }
    HalynSystem::MethodResult<void *> GetBuffer(uint32_t) override {
        // With the allowance used up the caller gets error 3091 and has to stop writing. The
        // requested size plays no part; one call costs one buffer.
        if (m_free == 0) return HalynSystem::VoidMethodResult(3091);
        --m_free;
        // Every call hands out the same storage, so a buffer has to be released before the next is
        // taken. It holds 2560 samples, enough for two 20 ms frames in stereo.
        return static_cast<void *>(m_storage);
    }
    HalynSystem::VoidMethodResult ReleaseBuffer(uint32_t frames, void *, void *data) override {
        // Null data is a release with nothing written, counted apart so that a test can tell a
        // skipped buffer from a filled one. Otherwise frames counts stereo pairs, hence twice as
        // many samples are copied.
        if (!data) {
            ++m_empty;
        } else {
            const int16_t *s = static_cast<const int16_t *>(data);
            m_left.insert(m_left.end(), s, s + frames * 2);
            ++m_full;
        }
        return 0;
    }
    HalynSystem::MethodResult<MediaPayloadPtr> Mix() override { return m_context->Mix(); }
    void GetStats(HalynMedia::RenderDeviceStats &stats) override { stats = HalynMedia::RenderDeviceStats(); }
    HalynMedia::RenderContextPtr GetContext() override { return m_context; }
    uint32_t GetNativeSampleRate() const override { return 32000; }
    using HalynMedia::RenderDeviceBase::GetBuffer;

    // Set by Tick to 1 before every tick. It is assigned, not added to, so an allowance the
    // processor did not use does not carry over.
    uint32_t m_free = 0;
    uint32_t m_empty = 0, m_full = 0;
    bool m_closed = false;
    std::vector<int16_t> m_left;  // interleaved stereo as released

private:
    CountingOutput() : m_context(HalynMediaHna::HnaRenderContext::Create(32000)) {}
    DeviceId m_id;
    SmartPtr<HalynMediaHna::HnaRenderContext> m_context;
    int16_t m_storage[2 * kFrameSamples * 2];
};

// Whatever id is asked for, the same device comes back, so its counters run on across reopens and
// the test can read them through its own pointer.
class CountingOutputFactory : public HalynMedia::LegacyRenderDeviceFactory {
public:
    explicit CountingOutputFactory(SmartPtr<CountingOutput> device) : m_device(device) {}
    HalynSystem::MethodResult<HalynMedia::RenderDevicePtr> OpenRenderDevice(const DeviceId &, uint32_t,
                                                                            uint32_t) override {
        // An earlier run may have closed the shared device, so opening it again has to clear the
        // mark, or GetIsOpen would go on saying false.
        m_device->m_closed = false;
        return HalynMedia::RenderDevicePtr(m_device);
    }
    HalynMedia::DeviceIdList GetRenderDeviceNames() const override { return HalynMedia::DeviceIdList(); }
    DeviceId GetDefaultRenderDevice(bool) const override { return DeviceId(); }
    HalynSystem::MethodResult<DeviceId> GetRenderDeviceId(const HalynSystem::String &) const override {
        return DeviceId();
    }
    SmartPtr<CountingOutput> m_device;
};

struct Listener : HalynSystem::SharedStaObject {
    std::vector<SmartPtr<HalynMedia::AudioProcessedEvent>> captured, rendered;
    int stops = 0;
    void OnCaptured(const LocalVoiceProcessor::AudioEvent::args_t &a) { captured.push_back(a.GetArgs()); }
    void OnRendered(const LocalVoiceProcessor::AudioEvent::args_t &a) { rendered.push_back(a.GetArgs()); }
    // Counts the ends of runs: the state reported has to be 0, and tests compare stops with the
    // number of runs they expect to have ended.
    void OnState(const LocalVoiceProcessor::StateEvent::args_t &a) {
        EXPECT_EQ(0u, a.GetArgs()->GetState());
        ++stops;
    }
    // Both branches name the same three handlers, so a handler added to one belongs in the other
    // as well. Tests call it on the audio apartment and unbind before they drop the processor.
    void Bind(LocalVoiceProcessor &p, bool bind) {
        if (bind) {
            p._EventAudioCaptured().AddEventListener(&Listener::OnCaptured, this);
            p._EventAudioRendered().AddEventListener(&Listener::OnRendered, this);
            p._EventCaptureDeviceStateChanged().AddEventListener(&Listener::OnState, this);
        } else {
            p._EventAudioCaptured().RemoveEventListener(&Listener::OnCaptured, this);
            p._EventAudioRendered().RemoveEventListener(&Listener::OnRendered, this);
            p._EventCaptureDeviceStateChanged().RemoveEventListener(&Listener::OnState, this);
        }
    }
};

class LocalVoiceProcessorTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override { m_audio = StartApartment("Halyn Audio"); }
    void TearDown() override {
        On([&] {
            // Null when a test has already dropped its processor, as those that loop over cases
            // do, or was skipped before making one.
            if (m_lvp) m_listener->Bind(*m_lvp, false);
            m_lvp = nullptr;
            m_render = nullptr;
            m_capture = nullptr;
        });
        // A static setting that outlives the fixture. The bit-exact test turns it on, and leaving
        // it on would put the filter into the chain of every later test.
        HalynClient::VoiceProcessor::setCaptureDerumblerEnabled(false);
        ShutDown();
    }
    void On(const std::function<void()> &f) { HalynTest::RunOn(m_audio, f); }
    // Lets posted events run.
    void Settle() {
        // On waits for its lambda, and the empty one runs behind the events already posted to the
        // apartment.
        On([] {});
    }

    // Managers and a processor on the audio apartment: capture from buffer
    // (none when null), render into recording or out (none when both null).
    void Make(const CircularMediaBufferPtr &buffer, const CircularMediaBufferPtr &recording,
              const SmartPtr<CountingOutput> &out = SmartPtr<CountingOutput>()) {
        On([&] {
            m_capture = AudioConfManager::Create(MessageHandlerId::GetNextId());
            m_render = AudioConfManager::Create(MessageHandlerId::GetNextId());
            // The device ids are set before the processor exists, so its first Start finds them.
            // Without a buffer the capture id stays unset and frames can be fed in by hand
            // instead.
            if (buffer)
                m_capture->SetCaptureDeviceId(
                    CaptureDeviceId(DeviceId(), HalynMedia::CreateBufferCaptureDeviceFactory(buffer)));
            if (recording)
                m_render->SetRenderDeviceId(
                    RenderDeviceId(DeviceId(), HalynMedia::CreateBufferRenderDeviceFactory(recording)));
            // Set after the recorder, so if both were passed this output would be the one in use.
            if (out)
                m_render->SetRenderDeviceId(RenderDeviceId(
                    DeviceId("out", "Out"), HalynMedia::DeviceFactoryPtr::FromNew(new CountingOutputFactory(out))));
            m_lvp = LocalVoiceProcessor::Create(MessageHandlerId::GetNextId());
            m_listener->Bind(*m_lvp, true);
        });
    }
    uint32_t Start(HalynMedia::AudioEventFrequency frequency = HalynMedia::AudioEventFrequencyFiveHz, bool loop = false,
                   AudioConfigurationUpdate capture = AgcOff(),
                   AudioConfigurationUpdate render = AudioConfigurationUpdate()) {
        // Starts as a failure, so a lambda that did not get as far as the assignment is not taken
        // for a successful start.
        uint32_t error = 1;
        On([&] {
            error = m_lvp
                        ->Start(kFormat, m_render->GetId(), m_capture->GetId(), render, capture,
                                HalynMedia::VadConfiguration(100, 43, 576, 0), frequency,
                                HalynMedia::VoiceFontTransform(), loop, HalynCore::ChannelAudioEffectProperties())
                        .GetError();
        });
        return error;
    }
    // The default capture setting of Start: with automatic gain out of the way, levels depend on
    // the tone and the limiter and not on how long the run has lasted.
    static AudioConfigurationUpdate AgcOff() {
        AudioConfigurationUpdate u;
        u.SetAutomaticGainControlEnabled(false);
        return u;
    }
    void Tick(int n, const SmartPtr<CountingOutput> &out = SmartPtr<CountingOutput>()) {
        // All n ticks run in one lambda, so events they post to the apartment are delivered after
        // the last tick, in Settle. A test that has to see the state between ticks calls Tick more
        // than once.
        On([&] {
            for (int i = 0; i < n; ++i) {
                if (out) out->m_free = 1;
                m_lvp->OnRealTimeTimerExpired({nullptr, nullptr});
            }
        });
        Settle();
    }
    // Whole frames only, as the division drops a remainder: 12800 bytes are 10 frames of 1280.
    static uint64_t Frames(const CircularMediaBufferPtr &b) { return b->GetTotalBytes() / (kFrameSamples * 2); }
    // Silent means exact zeros, not merely quiet, which is what a mute or the detector's silence
    // is expected to leave. A payload without samples counts as silent too.
    static bool Silent(const MediaPayload &p) {
        const int16_t *s = reinterpret_cast<const int16_t *>(p.GetPayloadData());
        for (uint32_t i = 0; i < p.GetPayloadDataSize() / 2; ++i)
            if (s[i]) return false;
        return true;
    }

    HalynSystem::ApartmentId m_audio;
    AudioConfManagerPtr m_capture, m_render;
    LocalVoiceProcessorPtr m_lvp;
    // Tests that loop over cases replace it before Make, so that every case counts from zero.
    SmartPtr<Listener> m_listener = SmartPtr<Listener>::FromNew(new Listener);
};

// An independent high-pass: the filter's own sections run as transposed
// direct form II in long double, then the limiter's curve in decibels,
// rounded toward zero like the chain.
std::vector<int16_t> ReferenceDerumbleAndLimit(const std::vector<int16_t> &in) {
    SOSFilter design{};
    SOSFilterCreateDerumbler(&design, Derumbler60Hz, 32000);
    std::vector<long double> z1(design.sections, 0), z2(design.sections, 0);
    // The knee in sample units: 10^(-3/20) is about 0.70795, times 32767 gives about 23197. The
    // peak check of the bit-exact test uses the same number.
    const long double maximum = 32767.0L, threshold = std::pow(10.0L, -3.0L / 20) * maximum;
    const long double ratio = 3.6666666666666665L;
    std::vector<int16_t> out(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        long double x = in[n];
        for (int k = 0; k < design.sections; ++k) {
            // The order in a row is gain, two feedback terms, three feed-forward terms. Reading it
            // in another order would still run but give a different filter.
            const double *c = design.coefficients[k];
            const long double g = c[0], a1 = c[1], a2 = c[2], b0 = c[3], b1 = c[4], b2 = c[5];
            const long double y = g * b0 * x + z1[k];
            // z1 takes the old z2, so it has to be updated first. Both use the section's input x,
            // which is why x is overwritten by the output only after them, to feed the next
            // section.
            z1[k] = g * b1 * x - a1 * y + z2[k];
            z2[k] = g * b2 * x - a2 * y;
            x = y;
        }
        // Above the knee each dB over it loses 1/ratio of itself.
        long double m = std::fabs(x);
        if (m > threshold) {
            // For a magnitude of 30000 this is about 2.23 dB over the knee; 1.62 dB of it is kept,
            // and m comes out near 27970.
            const long double overDb = 20 * std::log10(m / threshold);
            m = threshold * std::pow(10.0L, (overDb - overDb / ratio) / 20);
        }
        if (m > maximum) m = maximum;
        long double y = x < 0 ? -m : m;
        if (y < -32768.0L) y = -32768.0L;
        // The cast drops the fraction toward zero, as the chain does. Rounding to nearest would
        // add differences that have nothing to do with the filter.
        out[n] = int16_t(y);
    }
    // The sections were allocated by SOSFilterCreateDerumbler, so they are freed after their last
    // use, once for every design.
    SOSFilterFreeHeap(&design);
    return out;
}

}  // namespace

// A 2 s tone through derumbler and limiter with gain control off and both
// volumes at 50 reaches the recorder sample for sample as the primitives
// make it (frames the detector calls silence are zero), and within one
// step of an independent filter and limiter.
TEST_F(LocalVoiceProcessorTest, ChainIsBitExactOnATone) {
    // Set before the processor is made and started, so that the run has the filter from its first
    // sample. TearDown resets it.
    HalynClient::VoiceProcessor::setCaptureDerumblerEnabled(true);
    const uint32_t frames = 100;
    CircularMediaBufferPtr tone = ToneBuffer(frames, 440, 30000);
    // Five seconds of room for a two second tone, so no early frame is overwritten before it is
    // compared.
    CircularMediaBufferPtr recording = CircularMediaBuffer::Create(TimeSpan::FromSeconds(5));
    std::vector<int16_t> input(size_t(frames) * kFrameSamples);
    // Copied before the run starts, since the processor reads the frames out of this same buffer.
    tone->Flatten(input.data());
    Make(tone, recording);
    ASSERT_EQ(0u, Start());
    // One tick is enough: with buffer devices at both ends the processor works through the whole
    // file in it, as the count of 100 frames below confirms.
    Tick(1);

    // One filter and one limiter run over the whole input without a reset, so the comparison also
    // demands that the chain carries its state from frame to frame.
    SOSFilter filter{};
    SOSFilterCreateDerumbler(&filter, Derumbler60Hz, 32000);
    Limiter limiter;
    LimiterInitialize(&limiter, -3.0, 3.6666666666666665, -32768.0, 32767.0);
    std::vector<int16_t> exact(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        exact[i] = int16_t(LimiterProcess(&limiter, SOSFilterProcess(&filter, input[i])));
    SOSFilterFreeHeap(&filter);
    const std::vector<int16_t> reference = ReferenceDerumbleAndLimit(input);

    ASSERT_EQ(uint64_t(frames), Frames(recording));
    uint32_t speaking = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const MediaPayload *p = recording->GetPayloadAt(f);
        ASSERT_NE(nullptr, p);
        ASSERT_EQ(kFrameSamples * 2, p->GetPayloadDataSize());
        // A frame the detector calls silence is skipped, yet exact was computed over it. Later
        // frames can match only if the chain's filter also ran over the silent one and just its
        // output was zeroed.
        if (Silent(*p)) continue;
        ++speaking;
        const int16_t *s = reinterpret_cast<const int16_t *>(p->GetPayloadData());
        for (uint32_t i = 0; i < kFrameSamples; ++i) {
            ASSERT_EQ(exact[f * kFrameSamples + i], s[i]) << "sample " << i;
            // One step of slack: long double and double may land on either side of a whole number,
            // and the cut toward zero then makes them differ by 1.
            ASSERT_LE(std::abs(int(reference[f * kFrameSamples + i]) - int(s[i])), 1) << "sample " << i;
        }
    }
    // At least 91 of the 100 frames have to be compared. Without this a recording of nothing but
    // zeros would pass, as every frame would be skipped.
    EXPECT_GT(speaking, frames * 9 / 10);
    // The limiter acted: past the filter's onset the tone's 30000 peak,
    // above the -3 dB knee, comes out near 28000.
    int peak = 0;
    // Starts at half of the input, one second in, so the filter's onset does not decide the peak.
    for (size_t i = exact.size() / 2; i < exact.size(); ++i) peak = std::max(peak, std::abs(int(exact[i])));
    EXPECT_LT(peak, 29000);
    EXPECT_GT(peak, 23197);
}

// One event at Start, then the schedule of each frequency over 100 frames
// whose energy changes every frame; 100 reports speaking changes only.
TEST_F(LocalVoiceProcessorTest, EventCadencePerFrequency) {
    // The frequency acts as a number of frames between events: 100 frames give 100 events at 1, 20
    // at 5 and 2 at 50. With 0 and 7 nothing follows the event from Start.
    struct Case {
        uint32_t frequency;
        size_t events;  // after the one at Start
    } cases[] = {{1, 100}, {5, 20}, {10, 10}, {50, 2}, {0, 0}, {7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frequency);
        m_listener = SmartPtr<Listener>::FromNew(new Listener);
        // No devices at all. The frames go in through ProcessInputQueue directly, so the frame
        // counter and the events depend on exactly these 100 frames.
        Make(CircularMediaBufferPtr(), CircularMediaBufferPtr());
        ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequency(c.frequency)));
        ASSERT_EQ(1u, m_listener->captured.size());
        EXPECT_EQ(0u, m_listener->rendered.size());
        // The amplitude climbs from 4000 to 23800, so neighbouring frames differ in energy and a
        // captured event paired with the wrong rendered one would show.
        CircularMediaBufferPtr frames = ToneBuffer(100, 440, 4000, 200);
        On([&] {
            while (MediaPayloadPtr f = frames->Read()) m_lvp->ProcessInputQueue(f);
            EXPECT_EQ(100u, m_lvp->GetFrameCounter());
        });
        EXPECT_EQ(c.events + 1, m_listener->captured.size());
        EXPECT_EQ(c.events, m_listener->rendered.size());
        // Start raises a captured event and no rendered one, so captured is one ahead: rendered[0]
        // belongs to captured[1].
        for (size_t i = 0; i < m_listener->rendered.size(); ++i)
            EXPECT_EQ(m_listener->captured[i + 1]->GetEnergy(), m_listener->rendered[i]->GetEnergy());
        On([&] {
            m_listener->Bind(*m_lvp, false);
            m_lvp = nullptr;
        });
    }
}

// Silence, tone and silence are fed in one go. The events have to begin with not speaking,
// alternate strictly and end with not speaking, so a repeated state fails even when the count
// looks right.
TEST_F(LocalVoiceProcessorTest, FrequencyHundredReportsSpeakingChangesOnly) {
    Make(CircularMediaBufferPtr(), CircularMediaBufferPtr());
    ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyOnSpeakingStateChange));
    On([&] {
        // 50 silent frames, 100 of tone and 150 silent ones: the long tail, 3 seconds, leaves the
        // detector time to fall back before the last check.
        const CircularMediaBufferPtr parts[] = {ToneBuffer(50, 440, 0), ToneBuffer(100, 440, 12000, 10),
                                                ToneBuffer(150, 440, 0)};
        for (const CircularMediaBufferPtr &b : parts)
            while (MediaPayloadPtr f = b->Read()) m_lvp->ProcessInputQueue(f);
    });
    ASSERT_GE(m_listener->captured.size(), 3u);
    bool last = m_listener->captured[0]->GetIsSpeaking();
    EXPECT_FALSE(last);
    for (size_t i = 1; i < m_listener->captured.size(); ++i) {
        EXPECT_NE(last, m_listener->captured[i]->GetIsSpeaking()) << i;
        last = m_listener->captured[i]->GetIsSpeaking();
    }
    EXPECT_FALSE(last);
}

// Looping: each restart releases one render buffer without data and keeps
// the run going; without loop the end stops the run with one state event.
TEST_F(LocalVoiceProcessorTest, FileEndsAndLoopRestarts) {
    // Both cases run 15 ticks on a 5-frame file. Looping takes 6 ticks a round, 5 full and 1
    // empty, so ticks 6 and 12 are the empties and 13 to 15 start a third round: 5 + 5 + 3 = 13
    // full. Without loop 5 full buffers go out and the remaining ticks release nothing.
    struct Case {
        bool loop;
        uint32_t empties, full, stops;
        bool started;
    } cases[] = {{true, 2, 13, 0, true}, {false, 0, 5, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        m_listener = SmartPtr<Listener>::FromNew(new Listener);
        SmartPtr<CountingOutput> out = CountingOutput::Create();
        Make(ToneBuffer(5, 440, 8000), CircularMediaBufferPtr(), out);
        ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequencyFiveHz, c.loop));
        Tick(12, out);
        Tick(3, out);  // after an end: no further ticks do anything
        EXPECT_EQ(c.empties, out->m_empty);
        EXPECT_EQ(c.full, out->m_full);
        EXPECT_EQ(int(c.stops), m_listener->stops);
        On([&] { EXPECT_EQ(c.started, m_lvp->GetStarted()); });
        // In the looping case the processor is still running when it is dropped here. The listener
        // is taken off first, on the same apartment.
        On([&] {
            m_listener->Bind(*m_lvp, false);
            m_lvp = nullptr;
        });
        // Dropping a running processor posts nothing to anyone.
        EXPECT_EQ(int(c.stops), m_listener->stops);
    }
}

// An id has to belong to an audio manager, not just to some object: the first start passes an id
// nobody registered, the second the processor's own id, and both are refused with 3003.
TEST_F(LocalVoiceProcessorTest, StartRefusesWhatIsNotAManager) {
    Make(ToneBuffer(5, 440, 8000), CircularMediaBufferPtr());
    uint32_t errors[3] = {};
    On([&] {
        auto font = HalynMedia::VoiceFontTransform();
        auto vad = HalynMedia::VadConfiguration(100, 43, 576, 0);
        auto props = HalynCore::ChannelAudioEffectProperties();
        errors[0] = m_lvp
                        ->Start(kFormat, MessageHandlerId::GetNextId(), m_capture->GetId(), {}, {}, vad,
                                HalynMedia::AudioEventFrequencyFiveHz, font, false, props)
                        .GetError();
        errors[1] = m_lvp
                        ->Start(kFormat, m_render->GetId(), m_lvp->GetId(), {}, {}, vad,
                                HalynMedia::AudioEventFrequencyFiveHz, font, false, props)
                        .GetError();
        EXPECT_FALSE(m_lvp->GetStarted());
        // Stop without a run succeeds and returns a box with null in it, so a caller has to look
        // inside the box and not only at the error.
        auto box = m_lvp->Stop();
        EXPECT_TRUE(box.GetValue()->GetValue().IsNull());
    });
    EXPECT_EQ(3003u, errors[0]);
    EXPECT_EQ(3003u, errors[1]);
    // A refused start after a running one has still ended the earlier run.
    ASSERT_EQ(0u, Start());
    On([&] {
        errors[2] = m_lvp
                        ->Start(kFormat, MessageHandlerId::GetNextId(), m_capture->GetId(), {}, {},
                                HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyFiveHz,
                                HalynMedia::VoiceFontTransform(), false, HalynCore::ChannelAudioEffectProperties())
                        .GetError();
        EXPECT_FALSE(m_lvp->GetStarted());
    });
    // The state event is posted, so it has to be let through before stops is read. The count of 1
    // also shows that the refused starts and the idle Stop before the good run raised none.
    Settle();
    EXPECT_EQ(3003u, errors[2]);
    EXPECT_EQ(1, m_listener->stops);
}

// A second Start ends the first run (one state event) and begins again;
// Stop hands back a copy of what the recorder holds.
TEST_F(LocalVoiceProcessorTest, RestartDropsTheOldRunAndStopReturnsTheRecording) {
    CircularMediaBufferPtr recording = CircularMediaBuffer::Create(TimeSpan::FromSeconds(5));
    Make(ToneBuffer(10, 440, 8000), recording);
    ASSERT_EQ(0u, Start());
    Tick(1);
    // The whole file went through in the single tick, which leaves the second run to add exactly
    // as much again.
    EXPECT_EQ(10u, Frames(recording));
    ASSERT_EQ(0u, Start());
    Settle();
    EXPECT_EQ(1, m_listener->stops);
    On([&] { EXPECT_TRUE(m_lvp->GetStarted()); });
    Tick(1);
    CircularMediaBufferPtr copy;
    On([&] {
        auto r = m_lvp->Stop();
        ASSERT_FALSE(r.Failed());
        // Not null, so the run was still on although its tick had used up the file. The second
        // Stop, with no run left, gives null.
        copy = r.GetValue()->GetValue();
        EXPECT_TRUE(m_lvp->Stop().GetValue()->GetValue().IsNull());
    });
    Settle();
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(recording.Get(), copy.Get());
    // The second Start read the file from its beginning and did not empty the recorder, so the two
    // runs add up: 10 + 10.
    EXPECT_EQ(20u, Frames(copy));
    EXPECT_EQ(20u, Frames(recording));
    // One for the run the second Start replaced and one for the first Stop; the idle Stop adds
    // none.
    EXPECT_EQ(2, m_listener->stops);
}

// Capture mute: silent frames reported as not speaking. Render mute: silent
// frames, the events unchanged.
TEST_F(LocalVoiceProcessorTest, MutesSilenceTheFrames) {
    // The two mutes act at different places: a capture mute comes before the detector, which then
    // hears nothing, while a render mute comes after it, so speaking is still reported though the
    // recorder gets zeros.
    struct Case {
        const char *name;
        bool captureMuted, renderMuted, speakingSeen;
    } cases[] = {{"capture muted", true, false, false}, {"render muted", false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_listener = SmartPtr<Listener>::FromNew(new Listener);
        CircularMediaBufferPtr recording = CircularMediaBuffer::Create(TimeSpan::FromSeconds(5));
        Make(ToneBuffer(50, 440, 12000), recording);
        AudioConfigurationUpdate capture = AgcOff(), render;
        capture.SetCaptureMuted(c.captureMuted);
        render.SetRenderMuted(c.renderMuted);
        // Frequency 1 gives an event for every frame, so speaking in even one of the 50 would be
        // seen.
        ASSERT_EQ(0u, Start(HalynMedia::AudioEventFrequency(1), false, capture, render));
        Tick(1);
        ASSERT_EQ(50u, Frames(recording));
        for (uint64_t i = 0; i < Frames(recording); ++i) EXPECT_TRUE(Silent(*recording->GetPayloadAt(i)));
        bool speaking = false;
        for (auto &e : m_listener->captured) speaking = speaking || e->GetIsSpeaking();
        EXPECT_EQ(c.speakingSeen, speaking);
        On([&] {
            m_listener->Bind(*m_lvp, false);
            m_lvp = nullptr;
        });
    }
}

// A capture device change mid-run closes the old device and reads the new
// one from the next tick; an empty render id leaves the run silent.
TEST_F(LocalVoiceProcessorTest, DeviceChangesMidRun) {
    SmartPtr<CountingOutput> out = CountingOutput::Create();
    Make(ToneBuffer(50, 440, 8000), CircularMediaBufferPtr(), out);
    ASSERT_EQ(0u, Start());
    Tick(5, out);
    HalynMedia::CaptureDevicePtr old;
    On([&] {
        // Held past the change so that the old device can still be asked whether it was closed;
        // the processor by then refers to the new one. Both are checked in the lambda that changes
        // the id, so the switch happens within that call.
        old = m_lvp->GetCaptureDevice();
        m_capture->SetCaptureDeviceId(
            CaptureDeviceId(DeviceId(), HalynMedia::CreateBufferCaptureDeviceFactory(ToneBuffer(50, 1000, 8000))));
        EXPECT_FALSE(old->GetIsOpen());
        EXPECT_NE(old.Get(), m_lvp->GetCaptureDevice().Get());
    });
    // Drops the 440 Hz part, so that the levels below are measured on the new device's output
    // alone.
    out->m_left.clear();
    Tick(10, out);
    EXPECT_EQ(15u, out->m_full);
    // Skips the first 640 values, which are 320 stereo pairs or 10 ms, to keep the switch itself
    // out of the measurement. Of the 6400 pairs 6080 remain, and the stride of 2 reads the left
    // channel.
    EXPECT_GT(HalynTest::GoertzelLevel(out->m_left.data() + 640, out->m_left.size() / 2 - 320, 1000, 32000, 2),
              10 * HalynTest::GoertzelLevel(out->m_left.data() + 640, out->m_left.size() / 2 - 320, 440, 32000, 2));
    On([&] {
        m_render->SetRenderDeviceId(RenderDeviceId());
        EXPECT_TRUE(m_lvp->GetStarted());
        EXPECT_TRUE(m_lvp->GetRenderDevice().IsNull());
    });
    Tick(3, out);
    // Still 5 + 10: the output is offered a buffer on all three ticks, but the processor no longer
    // has a render device to take it from.
    EXPECT_EQ(15u, out->m_full);
    On([&] { EXPECT_TRUE(m_lvp->GetStarted()); });
}

// Injection is checked before it replaces anything: a refused file leaves
// the running injection mixing as before.
TEST_F(LocalVoiceProcessorTest, InjectionRefusesWithoutDisturbingTheRunningOne) {
    if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
    const std::string dir = HalynTest::TempPath("lvp-inject");
    ASSERT_EQ(0, HalynTest::RunCommand({"mkdir", "-p", dir}));
    // One file fits kFormat; the others each break one thing: the sample rate, the channel count,
    // or being a wave file at all.
    const std::string good = dir + "/good.wav", other = dir + "/16k.wav", stereo = dir + "/stereo.wav",
                      text = dir + "/text.wav";
    ASSERT_EQ(0, HalynTest::RunCommand({"sox", "-n", "-r", "32000", "-b", "16", "-c", "1", good, "synth", "1", "sine",
                                        "1000", "vol", "0.5"}));
    ASSERT_EQ(0, HalynTest::RunCommand(
                     {"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", other, "synth", "1", "sine", "1000"}));
    ASSERT_EQ(0, HalynTest::RunCommand(
                     {"sox", "-n", "-r", "32000", "-b", "16", "-c", "2", stereo, "synth", "1", "sine", "1000"}));
    ASSERT_EQ(0, HalynTest::RunCommand({"sh", "-c", "echo not a wave > '" + text + "'"}));
    Make(CircularMediaBufferPtr(), CircularMediaBufferPtr());
    ASSERT_EQ(0u, Start());
    On([&] {
        EXPECT_EQ(0u, m_lvp->StartAudioInjection(HalynSystem::FilePath(good.c_str())).GetError());
        EXPECT_TRUE(m_lvp->GetInjecting());
        struct Case {
            const std::string *path;
            uint32_t error;
        } cases[] = {{&other, 3004}, {&stereo, 3004}, {&text, 3039}};
        // A wrong format gives 3004 and an unreadable file 3039. The check after each refusal
        // shows that the file is examined before the running injection is touched.
        for (const Case &c : cases) {
            SCOPED_TRACE(*c.path);
            EXPECT_EQ(c.error, m_lvp->StartAudioInjection(HalynSystem::FilePath(c.path->c_str())).GetError());
            EXPECT_TRUE(m_lvp->GetInjecting());
        }
        // The good file still plays into silent frames, to its end.
        CircularMediaBufferPtr quiet = ToneBuffer(60, 440, 0);
        // One second of audio is 50 frames of 20 ms, and 60 silent frames are fed so that the end
        // falls inside the loop.
        int injected = 0;
        while (MediaPayloadPtr f = quiet->Read()) {
            const bool before = m_lvp->GetInjecting();
            m_lvp->ProcessInputQueue(f);
            // A frame counts only if injection is on both before and after it. The frame on which
            // the end of the file is found turns it off and is left out, so the count is 50 and
            // not 51.
            if (before && m_lvp->GetInjecting()) ++injected;
        }
        EXPECT_EQ(50, injected);
        EXPECT_FALSE(m_lvp->GetInjecting());
        // Stopping when nothing is being injected is not an error.
        EXPECT_EQ(0u, m_lvp->StopAudioInjection().GetError());
    });
}
