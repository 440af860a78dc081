// Participants on both sides of the voice processor: one talker's frame
// through its detector, scaling and source (against those three primitives
// alone), the per-tick participant events of a channel (against one deep
// copy of such an event), and the proxy's translation of one report per
// talker (against one setter sweep and one updated record).
#include <benchmark/benchmark.h>

#include <cmath>

#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.client/voice/VoiceProcessorSession.h"
#include "halyn.media.hna/HnaRenderContext.h"
#include "halyn.system/MessageRouter.h"

using namespace HalynClient;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::SipUri;
using HalynSip::SipFrom;

namespace {

// Pairs each benchmark of a whole path with a reference that runs its main parts alone, so the
// difference shows what the surrounding code costs. The rendering pair sends the same tones
// through a participant object and then through bare detector, volume and source objects. The
// event pair compares a session's tick with a plain deep copy, and the translation pair compares
// the proxy with direct setter calls on one participant. In the loops that report changes, the
// energy grows with every iteration, so that there is something new to report.
const SipUri kChannel("confctl-1", "example.test");
// 32000 samples a second in 16-bit mono: a 20 ms frame is 640 samples or 1280 bytes, the sizes
// that Tone and the offset steps use.
const MediaFormat kFormat(0, 32000, 16, 1);

// Makes one frame of a 440 Hz sine starting at sample `offset`. A frame holds 8.8 cycles, so
// callers must advance the offset by 640 each time; starting again from 0 would put a jump in the
// wave at each frame border.
MediaPayloadPtr Tone(uint64_t offset) {
    MediaPayloadPtr p(new MediaPayload(kFormat, 1280));
    int16_t *s = reinterpret_cast<int16_t *>(p->GetPayloadData());
    for (uint32_t i = 0; i < 640; ++i) s[i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * double(offset + i) / 32000));
    return p;
}

// The tone is made and the context mixed inside the timed loop, here and in the primitives
// benchmark alike, so both costs cancel out when the two are compared.
void BM_RenderTalkerItem(benchmark::State &state) {
    auto context = HalynMediaHna::HnaRenderContext::Create(32000);
    // The 100 and 43 here match the values given to the bare detector below; change them together
    // or the two benchmarks no longer measure the same work.
    auto p = VoiceProcessorParticipant::Create(HalynSystem::TimeSpan::FromMilliseconds(20), 1, 2,
                                               SipFrom(SipUri("alice", "example.test"), "", ""), kChannel, "h", true,
                                               100, 43, false, false);
    p->SetPositionalRenderContext(context);
    p->SetMouth(HalynCore::Position::OriginFacingNorth());
    uint64_t offset = 0;
    for (auto _ : state) {
        auto item = HalynMedia::MtiInboundAudioPayload::Create(Tone(offset), MediaPayloadPtr());
        offset += 640;
        p->RenderSiren143DAudio(item, 1.0, false);
        context->Mix();
    }
}
BENCHMARK(BM_RenderTalkerItem)->Unit(benchmark::kMicrosecond);

// The same frame through the three primitives alone.
void BM_RenderTalkerPrimitives(benchmark::State &state) {
    auto context = HalynMediaHna::HnaRenderContext::Create(32000);
    auto source = context->CreateSource().GetValue();
    source->SetSpeakingPosition(HalynCore::Position::OriginFacingNorth(), true);
    auto vad = HalynMedia::VoiceActivityDetector::Create(kFormat, HalynSystem::TimeSpan::FromMilliseconds(20), 100, 43,
                                                         576, false, false, false);
    auto volume = HalynMedia::VolumeTransformer::Create();
    uint64_t offset = 0;
    for (auto _ : state) {
        MediaPayloadPtr f = Tone(offset);
        offset += 640;
        int speaking;
        double energy;
        uint32_t smoothed;
        float a, b, c;
        // The order matters: the detector gets the frame before the volume step, and the source
        // gets the same payload after it.
        vad->ComputeFromPayload(*f, speaking, energy, smoothed, a, b, c);
        volume->Transform(*f, 1.0, 50, false, 1.0);
        source->Write(f, false);
        context->Mix();
    }
}
BENCHMARK(BM_RenderTalkerPrimitives)->Unit(benchmark::kMicrosecond);

// BM_ParticipantEvents/participants/frequency: one tick's events of a
// channel whose every talker's energy changed.
void BM_ParticipantEvents(benchmark::State &state) {
    const int n = int(state.range(0));
    const auto frequency = static_cast<HalynMedia::AudioEventFrequency>(state.range(1));
    auto session = VoiceProcessorSession::Create(kChannel, 7, "h", HalynSystem::TimeSpan::FromMilliseconds(20),
                                                 SipUri("me", "example.test"), VoiceProcessorSession::Users());
    session->SetAudioActive(true);
    // Enters the talkers through roster updates, each with its own hash and URI (100 and u0, 101
    // and u1), so that they count as separate participants.
    for (int i = 0; i < n; ++i) {
        auto u = HalynMedia::MtiInboundRosterListUpdate::Create();
        u->SetUserHash(uint32_t(100 + i));
        u->SetUri(SipUri(("u" + std::to_string(i)).c_str(), "example.test"));
        u->SetInAudio(true);
        session->ProcessInboundRosterUpdate(u);
    }
    double energy = 0;
    for (auto _ : state) {
        energy += 0.001;
        for (auto &entry : session->GetParticipants()) {
            entry.second->ProcessLocalEnergyComputation(true, energy, true, HalynCore::SpokenWhileMutedCodes());
        }
        // A new event per tick keeps the items of earlier ticks from adding up.
        auto event = HalynMedia::ParticipantStateChangedEvent::Create();
        session->GenerateParticipantStateChangeEvents(event, frequency, true);
        // The copy is timed too, so the deep-copy benchmark below gives the share of the result
        // that it accounts for.
        benchmark::DoNotOptimize(event->DeepCopy());
    }
}
// Runs four cases: 10 and 50 participants, each with frequency 1 and 100.
BENCHMARK(BM_ParticipantEvents)->ArgsProduct({{10, 50}, {1, 100}})->Unit(benchmark::kMicrosecond);

// The reference: one deep copy of an event with one item per participant.
void BM_ParticipantEventDeepCopy(benchmark::State &state) {
    // The event is filled before the loop, which leaves the copy as the timed work.
    auto event = HalynMedia::ParticipantStateChangedEvent::Create();
    for (int i = 0; i < state.range(0); ++i)
        event->AddParticipantStateChange(kChannel,
                                         SipFrom(SipUri(("u" + std::to_string(i)).c_str(), "example.test"), "", ""));
    for (auto _ : state) benchmark::DoNotOptimize(event->DeepCopy());
}
BENCHMARK(BM_ParticipantEventDeepCopy)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// BM_ParticipantTranslation/50: the proxy's translation of one report per
// talker, each with a new energy (so each is an update).
void BM_ParticipantTranslation(benchmark::State &state) {
    auto router = HalynSystem::MessageRouter::Get();
    // The apartment has to exist before its id is read, and the proxy needs that id.
    router->CreateStaApartment();
    const HalynSystem::ApartmentId self = router->GetCurrentApartmentId();
    {
        // The inner block ends the life of the local proxy and event handles before the apartment
        // is deleted and the router destroyed. Keep anything that uses the router inside it.
        auto proxy = VoiceProcessorProxy::Create(HalynMedia::AudioConfiguration(), self);
        const int n = int(state.range(0));
        auto event = HalynMedia::ParticipantStateChangedEvent::Create();
        for (int i = 0; i < n; ++i) {
            auto item = event->AddParticipantStateChange(
                kChannel, SipFrom(SipUri(("u" + std::to_string(i)).c_str(), "example.test"), "", ""));
            item->SetInAudio(true);
        }
        double energy = 0;
        for (auto _ : state) {
            energy += 0.001;
            for (auto &item : event->GetItems()) {
                // Changes the items in place, so the event is built once and its construction is
                // not timed.
                item->SetEnergy(energy);
                proxy->ProcessParticipantStateChangeEventItem(item);
            }
        }
        // Counts participants, not passes: 50 per iteration with the registered argument. The rate
        // can then be set beside that of the setter sweep, which counts one per iteration.
        state.SetItemsProcessed(int64_t(state.iterations()) * n);
    }
    // Takes down what was set up at the top, in reverse order, so that the next run of this
    // function starts with a new router.
    router->DeleteStaApartment();
    HalynSystem::MessageRouter::DestroyInstance();
}
BENCHMARK(BM_ParticipantTranslation)->Arg(50)->Unit(benchmark::kMicrosecond);

// The reference per item: one setter sweep and one updated record.
void BM_ParticipantSetterSweep(benchmark::State &state) {
    auto p = LiveParticipant::Create(SipFrom(SipUri("u", "example.test"), "", ""), false, false, false, false, false,
                                     false, false, false, false, 50, 0.0, "", HalynCore::ParticipantTypeUser,
                                     HalynCore::SpokenWhileMutedCodes(), 0);
    double energy = 0;
    for (auto _ : state) {
        energy += 0.001;
        // Every setter runs, as the proxy's update does.
        bool changed = p->SetHasText(false);
        // `|=` evaluates its right side even when `changed` is already true; with `||` the setters
        // after the first change would be skipped and the sweep would look cheaper.
        changed |= p->SetHasAudio(true);
        changed |= p->SetIsAudioModeratorMuted(false);
        changed |= p->SetIsTextModeratorMuted(false);
        changed |= p->SetIsAudioMutedForMe(false);
        changed |= p->SetIsTextMutedForMe(false);
        // From the second pass on, the other setters get the values they were given before, so the
        // new energy is what calls for an updated record.
        changed |= p->SetEnergy(energy);
        changed |= p->SetIsSpeaking(true);
        changed |= p->SetVolume(50);
        changed |= p->SetSessionAuthorizationRole(HalynCore::ParticipantTypeUser);
        changed |= p->SetHasSpokenWhileMutedCodes(HalynCore::SpokenWhileMutedCodes());
        if (changed) benchmark::DoNotOptimize(ParticipantUpdatedEvent::Create(*p));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ParticipantSetterSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
