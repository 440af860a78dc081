// The voice processor's 20 ms tick on unpaced virtual devices: per tick one
// frame captured, processed, encoded and sent, and one server packet of N
// talkers received, decoded, mixed and rendered (the talkers' blocks are
// G.711, so the codec argument sets the processor's own encoding and mixing
// rate). Beside it the primitives alone, and the tick's share of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include <opus/opus.h>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SystemStats.h"
#include "support/Delegates.h"

#include <functional>
#include <future>
#include "bench_percentile.h"
#include "support/RtpPair.h"
#include "support/Tone.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::MessageHandlerId;

namespace {

const SipUri kMe("me", "example.test");
const SipUri kChannel("confctl-1", "example.test");

struct CodecCase {
    int mask;
    uint32_t rate;
};
const CodecCase kCodecs[] = {{0x27, 48000}, {0x07, 32000}, {0x01, 8000}};

// One server payload (version 3, mode 3) of n G.711 talkers of the channel.
std::vector<uint8_t> ServerPayload(int talkers, uint32_t tick) {
    std::vector<uint8_t> out = {0x60, 0x03};
    uint8_t codec[160];
    for (int i = 0; i < 160; ++i)
        codec[i] = Snack_Lin2Mulaw(int16_t(4000 * std::sin(2 * M_PI * 1000.0 * double(tick * 160 + i) / 8000.0)));
    for (int t = 0; t < talkers; ++t) {
        VevavOzudBlock b{};
        b.subType = VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU;
        b.header = {0x1000u + uint32_t(t), VoiceProcessor::ComputeHash(kChannel), 1u << 28, VEVAVOZUD_FLAG_SPEECH};
        b.codec = codec;
        b.codecSize = 160;
        uint8_t one[kVevavOzudMaxPacket];
        const uint32_t n = VevavOzudWritePacket(b, one, sizeof one);
        out.insert(out.end(), one + 2, one + n);
    }
    return out;
}

class TickRig {
public:
    TickRig(int talkers, const CodecCase &codec) : m_talkers(talkers) {
        m_backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(m_backend));
        Hna::VirtualBackend::Device d;
        d.id = 1;
        d.name = "Mic";
        d.uid = "mic";
        m_backend->AddDevice(Hna::kDirectionCapture, d);
        d.id = 2;
        d.name = "Speaker";
        d.uid = "spk";
        m_backend->AddDevice(Hna::kDirectionRender, d);
        m_backend->SetCaptureSource([](float *out, uint32_t n, uint64_t offset) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(offset + i) / 48000.0));
        });
        HalynSystem::MessageRouter::Get()->CreateStaApartment();
        auto factory = HalynMediaHna::GetDeviceFactory();
        m_manager = HalynMedia::AudioConfManager::Create(MessageHandlerId::GetNextId());
        m_manager->SetCaptureDeviceId(HalynMedia::CaptureDeviceId(HalynMedia::DeviceId("mic", "Mic"), factory));
        m_manager->SetRenderDeviceId(HalynMedia::RenderDeviceId(HalynMedia::DeviceId("spk", "Speaker"), factory));
        m_vp = VoiceProcessor::Create(MessageHandlerId::GetNextId());
        m_vp->UpdateSession(kMe, kChannel, "group", "session", true, m_manager->GetId(), m_manager->GetId(),
                            HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                            HalynMedia::AudioEventFrequencyOnSpeakingStateChange, HalynMedia::VoiceFontTransform(),
                            "Me", 0, VoiceProcessor::Users(), HalynCore::MediaStats::Create());
        m_server = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
        HalynTest::RtpEnd mine = HalynTest::MakeRtpEnd("VEVAVOZUD", m_server.port);
        rtp_session_set_remote_addr_and_port(m_server.session, "127.0.0.1", mine.port, mine.port + 1);
        m_vp->SessionStarted(mine.session, mine.profile, "VEVAVOZUD", codec.mask);
        m_renderFrames = codec.rate / 50;
    }
    ~TickRig() {
        m_vp->Shutdown();
        m_vp = nullptr;
        m_manager = nullptr;
        HalynTest::FreeRtpEnd(m_server);
        HalynMediaHna::Shutdown();
        HalynSystem::MessageRouter::Get()->DeleteStaApartment();
        HalynSystem::MessageRouter::DestroyInstance();
        Hna::SetBackend(nullptr);
    }
    void Tick() {
        if (m_talkers > 0) {
            const std::vector<uint8_t> p = ServerPayload(m_talkers, m_tick);
            rtp_session_send_with_ts(m_server.session, p.data(), int(p.size()), m_tick * 640);
        }
        m_backend->AdvanceCapture(960, 960);
        m_vp->OnRealTimeTimerExpired({nullptr, nullptr});
        m_backend->AdvanceRender(m_renderFrames, m_renderFrames);
        if (++m_tick % 256 == 0) m_backend->TakeRendered();
    }

private:
    int m_talkers;
    Hna::VirtualBackend *m_backend;
    HalynMedia::AudioConfManagerPtr m_manager;
    VoiceProcessorPtr m_vp;
    HalynTest::RtpEnd m_server;
    uint32_t m_renderFrames = 960;
    uint32_t m_tick = 0;
};

// BM_Tick/talkers/codec (0 Opus 48 kHz, 1 Siren14 32 kHz, 2 PCMU 8 kHz).
void BM_Tick(benchmark::State &state) {
    TickRig rig(int(state.range(0)), kCodecs[state.range(1)]);
    for (int i = 0; i < 50; ++i) rig.Tick();  // warm: detectors, decoders, sources made
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) rig.Tick();
    const double perTickUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() /
        double(state.iterations() ? state.iterations() : 1);
    // Share of one core: the time a tick takes over the 20 ms it has.
    state.counters["core_share_pct"] = perTickUs / 20000.0 * 100.0;
}
BENCHMARK(BM_Tick)->ArgsProduct({{0, 1, 4, 16}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// The channel of the goal: 48 kHz Opus, positional, 20 talkers of whom the
// server sends the loudest 3 per tick, rotating among 12; echo cancellation,
// gain control and detection on.
class ChannelRig {
public:
    ChannelRig() {
        m_backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(m_backend));
        Hna::VirtualBackend::Device d;
        d.id = 1;
        d.name = "Mic";
        d.uid = "mic";
        m_backend->AddDevice(Hna::kDirectionCapture, d);
        d.id = 2;
        d.name = "Speaker";
        d.uid = "spk";
        m_backend->AddDevice(Hna::kDirectionRender, d);
        m_backend->SetCaptureSource([](float *out, uint32_t n, uint64_t offset) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(offset + i) / 48000.0));
        });
        HalynSystem::MessageRouter::Get()->CreateStaApartment();
        auto factory = HalynMediaHna::GetDeviceFactory();
        m_manager = HalynMedia::AudioConfManager::Create(MessageHandlerId::GetNextId());
        m_manager->SetCaptureDeviceId(HalynMedia::CaptureDeviceId(HalynMedia::DeviceId("mic", "Mic"), factory));
        m_manager->SetRenderDeviceId(HalynMedia::RenderDeviceId(HalynMedia::DeviceId("spk", "Speaker"), factory));
        m_manager->SetAcousticEchoCancellationEnabled(true);
        m_manager->SetCaptureAutomaticGainControlEnabled(true);
        m_vp = VoiceProcessor::Create(MessageHandlerId::GetNextId());
        m_vp->UpdateSession(kMe, kChannel, "group", "session", true, m_manager->GetId(), m_manager->GetId(),
                            HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                            HalynMedia::AudioEventFrequencyOnSpeakingStateChange, HalynMedia::VoiceFontTransform(),
                            "Me", 0, VoiceProcessor::Users(), HalynCore::MediaStats::Create());
        m_vp->SetChannelProperties(
            kChannel, HalynCore::ChannelAudioEffectProperties(HalynCore::ChannelAudioEffectTypePositional, 80, 10,
                                                              HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped,
                                                              1.01, 2, false));
        m_server = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
        HalynTest::RtpEnd mine = HalynTest::MakeRtpEnd("VEVAVOZUD", m_server.port);
        rtp_session_set_remote_addr_and_port(m_server.session, "127.0.0.1", mine.port, mine.port + 1);
        m_vp->SessionStarted(mine.session, mine.profile, "VEVAVOZUD", 0x27);
        // Each of the 12 talkers' Opus frames, made once.
        int err = 0;
        for (int t = 0; t < 12; ++t) {
            OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
            std::vector<int16_t> pcm(960);
            for (int i = 0; i < 960; ++i) pcm[i] = int16_t(5000 * std::sin(2 * M_PI * (200.0 + 50 * t) * i / 48000.0));
            m_frames[t].resize(400);
            const int n = opus_encode(enc, pcm.data(), 960, m_frames[t].data(), 400);
            m_frames[t].resize(n > 0 ? size_t(n) : 0);
            opus_encoder_destroy(enc);
        }
    }
    ~ChannelRig() {
        m_vp->Shutdown();
        m_vp = nullptr;
        m_manager = nullptr;
        HalynTest::FreeRtpEnd(m_server);
        HalynMediaHna::Shutdown();
        HalynSystem::MessageRouter::Get()->DeleteStaApartment();
        HalynSystem::MessageRouter::DestroyInstance();
        Hna::SetBackend(nullptr);
    }
    void Tick() {
        std::vector<uint8_t> p = {0x60, 0x03};
        for (int k = 0; k < 3; ++k) {
            const int t = int((m_tick + uint32_t(k) * 4) % 12);
            VevavOzudBlock b{};
            b.subType = VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000;
            b.header = {0x1000u + uint32_t(t), VoiceProcessor::ComputeHash(kChannel), uint32_t(3 - k) << 27,
                        VEVAVOZUD_FLAG_MOUTH_POSITION};
            b.hasPosition = true;
            b.position[0] = 8 * (t - 6);
            b.position[1] = 0;
            b.position[2] = -40;
            b.codec = m_frames[t].data();
            b.codecSize = uint32_t(m_frames[t].size());
            uint8_t one[kVevavOzudMaxPacket];
            const uint32_t n = VevavOzudWritePacket(b, one, sizeof one);
            p.insert(p.end(), one + 2, one + n);
        }
        rtp_session_send_with_ts(m_server.session, p.data(), int(p.size()), m_tick * 640);
        m_backend->AdvanceCapture(960, 960);
        m_vp->OnRealTimeTimerExpired({nullptr, nullptr});
        m_backend->AdvanceRender(960, 960);
        if (++m_tick % 256 == 0) m_backend->TakeRendered();
    }

private:
    Hna::VirtualBackend *m_backend;
    HalynMedia::AudioConfManagerPtr m_manager;
    VoiceProcessorPtr m_vp;
    HalynTest::RtpEnd m_server;
    std::vector<uint8_t> m_frames[12];
    uint32_t m_tick = 0;
};

void BM_TickChannel(benchmark::State &state) {
    ChannelRig rig;
    for (int i = 0; i < 50; ++i) rig.Tick();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) rig.Tick();
    const double perTickUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count() /
        double(state.iterations() ? state.iterations() : 1);
    state.counters["core_share_pct"] = perTickUs / 20000.0 * 100.0;
}
BENCHMARK(BM_TickChannel)->Unit(benchmark::kMicrosecond);

// The frame primitives alone: one 48 kHz Opus encode, three decodes, the
// echo canceller's two sides, gain control and one 3-source mix.
void BM_TickPrimitives(benchmark::State &state) {
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    OpusDecoder *dec[3];
    for (auto &d : dec) d = opus_decoder_create(48000, 1, &err);
    std::vector<int16_t> pcm(960), out(960);
    for (int i = 0; i < 960; ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    uint8_t packet[400];
    const HalynCore::MediaFormat mono(0, 48000, 16, 1);
    auto aec = HalynMedia::AcousticEchoCancellation::Create(HalynSystem::TimeSpan::FromMilliseconds(20),
                                                            HalynSystem::TimeSpan::FromMilliseconds(100));
    auto agc = HalynMedia::AutomaticGainControl::Create(HalynSystem::TimeSpan::FromMilliseconds(20), true);
    auto context = HalynMediaHna::HnaRenderContext::Create(48000);
    HalynMedia::RenderDeviceSourcePtr sources[3];
    for (int i = 0; i < 3; ++i) {
        sources[i] = context->CreateSource().GetValue();
        sources[i]->SetSpeakingPosition(HalynCore::Position(double(i - 1) * 5, 0, -10, 0), false);
    }
    for (auto _ : state) {
        const int n = opus_encode(enc, pcm.data(), 960, packet, sizeof packet);
        for (int k = 0; k < 3; ++k) {
            benchmark::DoNotOptimize(opus_decode(dec[k], packet, n, out.data(), 960, 0));
            HalynCore::MediaPayloadPtr f(new HalynCore::MediaPayload(mono, 1920));
            std::memcpy(f->GetPayloadData(), out.data(), 1920);
            sources[k]->Write(f, false);
        }
        auto mixed = context->Mix();
        HalynCore::MediaPayloadPtr capture(new HalynCore::MediaPayload(mono, 1920));
        std::memcpy(capture->GetPayloadData(), pcm.data(), 1920);
        if (mixed.GetValue()) aec->rInProcess(mixed.GetValue());
        aec->sInProcess(capture);
        agc->ApplyAutomaticGainControl(capture->GetPayloadData(), 1920, 48000, 30, 300, 0);
        benchmark::DoNotOptimize(capture);
    }
    for (auto &d : dec) opus_decoder_destroy(d);
    opus_encoder_destroy(enc);
}
BENCHMARK(BM_TickPrimitives)->Unit(benchmark::kMicrosecond);

// Two processors of one channel on their own virtual devices, one loopback
// pair between them, on the calling thread's apartment or (soak) on a real
// 20 ms apartment with paced devices.
class PairRig {
public:
    explicit PairRig(bool realTime) : m_realTime(realTime) {
        m_backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(m_backend));
        for (uint32_t id : {1u, 2u, 3u, 4u}) {
            Hna::VirtualBackend::Device d;
            d.id = id;
            d.name = "device " + std::to_string(id);
            d.uid = "dev-" + std::to_string(id);
            m_backend->AddDevice(id % 2 ? Hna::kDirectionCapture : Hna::kDirectionRender, d);
        }
        auto router = HalynSystem::MessageRouter::Get();
        if (realTime)
            m_audio = router->CreateStaApartmentThreadNamed("Halyn Audio", true, 0, -1);
        else
            m_audio = router->CreateStaApartment();
        On([&] {
            HalynTest::RtpPair pair;
            auto factory = HalynMediaHna::GetDeviceFactory();
            for (int i = 0; i < 2; ++i) {
                const std::string mic = "dev-" + std::to_string(1 + 2 * i), spk = "dev-" + std::to_string(2 + 2 * i);
                m_managers[i] = HalynMedia::AudioConfManager::Create(MessageHandlerId::GetNextId());
                m_managers[i]->SetCaptureDeviceId(
                    HalynMedia::CaptureDeviceId(HalynMedia::DeviceId(mic.c_str(), mic.c_str()), factory));
                m_managers[i]->SetRenderDeviceId(
                    HalynMedia::RenderDeviceId(HalynMedia::DeviceId(spk.c_str(), spk.c_str()), factory));
                m_vps[i] = VoiceProcessor::Create(MessageHandlerId::GetNextId());
                m_vps[i]->UpdateSession(
                    i ? SipUri("b", "example.test") : kMe, kChannel, "group", "session", true, m_managers[i]->GetId(),
                    m_managers[i]->GetId(), HalynMedia::AudioConfigurationUpdate(),
                    HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
                    HalynMedia::VoiceFontTransform(), "P", 0, VoiceProcessor::Users(), HalynCore::MediaStats::Create());
                HalynTest::RtpEnd end = i ? pair.ReleaseB() : pair.ReleaseA();
                m_vps[i]->SessionStarted(end.session, end.profile, "VEVAVOZUD", 0x27);
            }
        });
    }
    ~PairRig() {
        if (m_realTime) m_backend->StopPaced();
        On([&] {
            for (int i = 0; i < 2; ++i) {
                m_vps[i]->Shutdown();
                m_vps[i] = nullptr;
                m_managers[i] = nullptr;
            }
        });
        HalynMediaHna::Shutdown();
        auto router = HalynSystem::MessageRouter::Get();
        if (m_realTime) {
            router->QuitAll();
            router->WaitAll();
        } else {
            router->DeleteStaApartment();
        }
        HalynSystem::MessageRouter::DestroyInstance();
        Hna::SetBackend(nullptr);
    }
    void On(const std::function<void()> &f) {
        if (!m_realTime) {
            f();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        HalynSystem::MessageRouter::Get()->GetApartment(m_audio)->InvokeLater(HalynTest::FunctionDelegate([&] {
                                                                                  f();
                                                                                  done.set_value();
                                                                              }),
                                                                              HalynSystem::TimeSpan());
        finished.wait();
    }
    void Tick() {
        m_backend->AdvanceCapture(960, 960);
        m_vps[0]->OnRealTimeTimerExpired({nullptr, nullptr});
        m_vps[1]->OnRealTimeTimerExpired({nullptr, nullptr});
        m_backend->AdvanceRender(960, 960);
    }
    Hna::VirtualBackend &Backend() { return *m_backend; }
    // Frames waiting in processor i's render queue (at its unit's rate).
    uint32_t RenderQueueDepth(int i) {
        const HalynMedia::AudioUnitPtr &unit = m_vps[i]->GetAudioUnit();
        if (!unit) return 0;
        HalynMedia::CaptureDeviceStats capture;
        HalynMedia::RenderDeviceStats render;
        unit->GetStats(capture, render);
        return render.FramesEnqueuedForWrite - render.FramesWritten;
    }

private:
    bool m_realTime;
    Hna::VirtualBackend *m_backend;
    HalynSystem::ApartmentId m_audio;
    HalynMedia::AudioConfManagerPtr m_managers[2];
    VoiceProcessorPtr m_vps[2];
};

// Mouth to ear, raw: a tone's onset in B's speaker less its onset at A's
// microphone, on the devices' one 48 kHz clock. "own": raw less what waited
// in B's render queue then (its depth at the end of the tick before the
// onset played), the part the processors themselves add. Goals: raw <= 150
// ms (the one-way limit), own <= 60 ms.
void BM_MouthToEar(benchmark::State &state) {
    double total = 0, own = 0, queue = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PairRig rig(false);
        constexpr uint64_t onset = 50 * 960 + 123;
        rig.Backend().SetCaptureSource(1, [](float *out, uint32_t n, uint64_t offset) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] =
                    offset + i < onset ? 0.0f : float(0.3 * std::sin(2 * M_PI * 1000.0 * double(offset + i) / 48000.0));
        });
        state.ResumeTiming();
        std::vector<uint32_t> depth;
        for (int t = 0; t < 100; ++t) {
            rig.Tick();
            depth.push_back(rig.RenderQueueDepth(1));
        }
        state.PauseTiming();
        uint64_t start = 0;
        std::vector<float> rec = rig.Backend().TakeRendered(4, &start);
        std::vector<int16_t> left;
        for (size_t i = 0; i + 1 < rec.size(); i += 2) left.push_back(int16_t(rec[i] * 32767));
        const long heard = HalynTest::ToneOnset(left.data(), left.size(), 1000, 48000, 300, 480, 48);
        if (heard >= 0) {
            const uint64_t played = start + uint64_t(heard);
            const size_t tick = size_t(played / 960);  // the render clock moves 960 frames a tick
            const double waited = tick > 0 && tick <= depth.size() ? depth[tick - 1] * 1000.0 / 48000.0 : 0;
            const double raw = (double(played) - double(onset)) * 1000.0 / 48000.0;
            total += raw;
            own += raw - waited;
            queue += waited;
            ++runs;
        }
        state.ResumeTiming();
    }
    state.counters["raw_ms"] = runs ? total / runs : -1;
    state.counters["own_ms"] = runs ? own / runs : -1;
    state.counters["render_queue_ms"] = runs ? queue / runs : -1;
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// 60 s of two processors on the real 20 ms apartment with paced devices: the
// loop's tick durations and lateness from the runtime's statistics, sampled
// once a second.
void BM_Soak(benchmark::State &state) {
    for (auto _ : state) {
        PairRig rig(true);
        rig.Backend().StartPaced(960, 20);
        std::vector<double> duration, lateness;
        for (int s = 0; s < int(state.range(0)); ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            duration.push_back(
                double(HalynSystem::GetStat<uint64_t>(HalynSystem::g_stats, HalynSystem::StatRtaLastTimePerPollUsec)));
            lateness.push_back(
                double(HalynSystem::GetStat<uint64_t>(HalynSystem::g_stats, HalynSystem::StatRtaLastSleepSkewUsec)));
        }
        state.counters["duration_p50_us"] = Percentile(duration, 0.5);
        state.counters["duration_p99_us"] = Percentile(duration, 0.99);
        state.counters["duration_max_us"] = Percentile(duration, 1.0);
        state.counters["lateness_p50_us"] = Percentile(lateness, 0.5);
        state.counters["lateness_p99_us"] = Percentile(lateness, 0.99);
        state.counters["lateness_max_us"] = Percentile(lateness, 1.0);
        state.counters["max_tick_ms"] =
            double(HalynSystem::GetStat<uint64_t>(HalynSystem::g_stats, HalynSystem::StatRtaServiceMaxMs));
    }
}
BENCHMARK(BM_Soak)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
