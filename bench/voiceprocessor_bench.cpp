// The voice processor's 20 ms tick on unpaced virtual devices: per tick one
// frame captured, processed, encoded and sent, and one server packet of N
// talkers received, decoded, mixed and rendered (the talkers' blocks are
// G.711, so the codec argument sets the processor's own encoding and mixing
// rate). Beside it the primitives alone, and the tick's share of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include <opus/opus.h>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/MessageRouter.h"
#include "support/RtpPair.h"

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
            for (uint32_t i = 0; i < n; ++i) out[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(offset + i) / 48000.0));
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

// The frame primitives alone: one 48 kHz Opus encode and three decodes.
void BM_TickPrimitives(benchmark::State &state) {
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    OpusDecoder *dec[3];
    for (auto &d : dec) d = opus_decoder_create(48000, 1, &err);
    std::vector<int16_t> pcm(960), out(960);
    for (int i = 0; i < 960; ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    uint8_t packet[400];
    for (auto _ : state) {
        const int n = opus_encode(enc, pcm.data(), 960, packet, sizeof packet);
        for (auto &d : dec) benchmark::DoNotOptimize(opus_decode(d, packet, n, out.data(), 960, 0));
    }
    for (auto &d : dec) opus_decoder_destroy(d);
    opus_encoder_destroy(enc);
}
BENCHMARK(BM_TickPrimitives)->Unit(benchmark::kMicrosecond);

}  // namespace
