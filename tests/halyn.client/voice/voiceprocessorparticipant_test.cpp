// One talker of a voice processor session: its frames measured at the real
// mixer's output, its speaking state and the items it reports.
#include <gtest/gtest.h>

#include "halyn.client/voice/VoiceProcessorParticipant.h"
#include "voice_test_support.h"

using namespace VoiceTest;
using HalynClient::MouthPositionTypeAbsolute;
using HalynClient::MouthPositionTypeRelative;
using HalynClient::VoiceProcessorParticipant;
using HalynClient::VoiceProcessorParticipantPtr;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynMedia::ParticipantStateChangedEvent;
using HalynMediaHna::HnaRenderContext;
using HalynMediaHna::HnaRenderSource;
using HalynSip::SipFrom;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;

namespace {

const SipUri kChannel("confctl-1", "example.test");
const SipUri kAlice("alice", "example.test");
constexpr uint32_t kRate = 32000;
// Frequency 1 has no name: a report every tick.
const auto kEveryTick = static_cast<HalynMedia::AudioEventFrequency>(1);

VoiceProcessorParticipantPtr Make(bool inAudio = true, bool placeholder = false, const SipUri &uri = kAlice) {
    return VoiceProcessorParticipant::Create(HalynSystem::TimeSpan::FromMilliseconds(20), 0xA11CE, 0xC4A7,
                                             SipFrom(uri, "Alice", ""), kChannel, "handle-1", inAudio, 100, 43, false,
                                             placeholder);
}

// A talker already placed in the mixer.
struct Placed {
    SmartPtr<HnaRenderContext> context = HnaRenderContext::Create(kRate);
    VoiceProcessorParticipantPtr p = Make();
    uint64_t offset = 0;
    Placed() {
        p->SetPositionalRenderContext(context);
        p->SetMouth(Position::OriginFacingNorth());
    }
    // One tone frame through the channel path; the mixed level of it.
    double Frame(double gain = 1.0, bool renderMuted = false, double amplitude = 8000) {
        p->RenderSiren143DAudio(Item(Tone(kRate, 1000, amplitude, offset), 0xA11CE), gain, renderMuted);
        offset += kRate / 50;
        return MixLevel(*context);
    }
};

SmartPtr<HnaRenderSource> SourceOf(const VoiceProcessorParticipantPtr &p) {
    return SmartPtr<HnaRenderSource>(p->GetRenderSource());
}

size_t Items(const VoiceProcessorParticipantPtr &p, HalynMedia::AudioEventFrequency f, bool due) {
    auto e = ParticipantStateChangedEvent::Create();
    p->GenerateParticipantStateChangeEvents(e, f, due, true);
    return e->GetItems().size();
}

}  // namespace

// What reaches the mixer is the frame x the session gain x the volume gain,
// placed by a source whose gain is the volume / 50 when it is made (the
// mixer holds a source's gain at 1 at most).
TEST(VoiceProcessorParticipant, FrameGainsAtTheMixer) {
    const double unity = Placed().Frame();
    ASSERT_GT(unity, 1000);
    struct Case {
        const char *what;
        double gain;
        uint32_t volume;
        bool muted, renderMuted;
        double amplitude, ratio;
    } cases[] = {
        {"unity", 1.0, 50, false, false, 8000, 1.0},
        {"out of focus gain", 0.1, 50, false, false, 8000, 0.1},
        {"zero gain", 0.0, 50, false, false, 8000, 0.0},
        {"volume 80", 1.0, 80, false, false, 100, std::pow(10.0, 30.0 / 20)},
        {"volume 30", 1.0, 30, false, false, 8000, 0.1 * 30 / 50},
        {"volume 0", 1.0, 0, false, false, 8000, 0.0},
        {"locally muted", 1.0, 50, true, false, 8000, 0.0},
        {"render muted", 1.0, 50, false, true, 8000, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Placed t;
        t.p->SetVolume(c.volume);
        t.p->SetMuted(c.muted);
        const double level = t.Frame(c.gain, c.renderMuted, c.amplitude) * 8000 / c.amplitude;
        EXPECT_NEAR(c.ratio, level / unity, 0.02 + 0.02 * c.ratio);
    }
}

// A frame dropped for volume 0, a mute or the session's mute leaves the
// speaking state as it was.
TEST(VoiceProcessorParticipant, DroppedFramesKeepTheSpeakingState) {
    Placed t;
    for (int i = 0; i < 10; ++i) t.Frame();
    ASSERT_TRUE(t.p->GetIsSpeaking());
    const double energy = t.p->GetEnergy();
    t.p->SetVolume(0);
    for (int i = 0; i < 5; ++i) t.Frame(1.0, false, 0);
    EXPECT_TRUE(t.p->GetIsSpeaking());
    EXPECT_EQ(energy, t.p->GetEnergy());
    t.p->SetVolume(50);
    t.p->SetModeratorMutedAudio(true);
    EXPECT_EQ(0, t.Frame());
    EXPECT_TRUE(t.p->GetIsSpeaking());
}

// Volume 80 after the source exists: the frame is louder, the source's gain
// set at its creation stays.
TEST(VoiceProcessorParticipant, VolumeScalesTheFrameNotTheSource) {
    Placed t;
    t.Frame();
    ASSERT_TRUE(SourceOf(t.p));
    EXPECT_FLOAT_EQ(1.0f, SourceOf(t.p)->GetStream().gain);
    const double before = t.Frame(1.0, false, 100);
    t.p->SetVolume(80);
    const double after = t.Frame(1.0, false, 100);
    EXPECT_FLOAT_EQ(1.0f, SourceOf(t.p)->GetStream().gain);
    EXPECT_NEAR(std::pow(10.0, 30.0 / 20), after / before, 0.3);
}

// A positional talker is silent until a frame carries its mouth; later
// frames without one keep it; a relative talker ignores frame positions.
TEST(VoiceProcessorParticipant, MouthPositionFromFrames) {
    auto context = HnaRenderContext::Create(kRate);
    auto p = Make();
    p->SetMouthPositionType(MouthPositionTypeAbsolute);
    p->SetPositionalRenderContext(context);
    uint64_t offset = 0;
    auto frame = [&](bool withMouth, double x) {
        auto item = Item(Tone(kRate, 1000, 8000, offset), 0xA11CE);
        offset += kRate / 50;
        if (withMouth) item->SetMouth(Position(x, 0, 0, 0));
        p->RenderSiren143DAudio(item, 1.0, false);
        return MixLevel(*context);
    };
    EXPECT_EQ(0, frame(false, 0));
    EXPECT_FALSE(p->GetRenderSource());
    EXPECT_GT(frame(true, 3), 100);
    EXPECT_GT(frame(false, 0), 100);
    EXPECT_DOUBLE_EQ(3, p->GetMouth().GetValue().GetX());

    auto rel = Make();
    rel->SetMouthPositionType(MouthPositionTypeRelative);
    rel->SetMouth(Position::OriginFacingNorth());
    auto item = Item(Tone(kRate, 1000, 8000), 0xA11CE);
    item->SetMouth(Position(9, 9, 9, 0));
    rel->RenderSiren143DAudio(item, 1.0, false);
    EXPECT_DOUBLE_EQ(0, rel->GetMouth().GetValue().GetX());
}

// Removing the mouth removes the source; the next one takes the distances
// and volume of that moment.
TEST(VoiceProcessorParticipant, SourceRemadeWithCurrentSettings) {
    Placed t;
    t.Frame();
    ASSERT_TRUE(SourceOf(t.p));
    t.p->SetMouth(Nullable<Position>());
    EXPECT_FALSE(t.p->GetRenderSource());
    EXPECT_EQ(0, t.Frame());
    t.p->SetReferenceDistance(4);
    t.p->SetRolloffFactor(1.5);
    t.p->SetMaxDistance(33);
    t.p->SetVolume(25);
    t.p->SetMouth(Position(1, 0, 0, 0));
    EXPECT_GT(t.Frame(), 0);
    auto s = SourceOf(t.p);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(4, s->GetStream().referenceDistance);
    EXPECT_FLOAT_EQ(1.5f, s->GetStream().rolloffFactor);
    EXPECT_FLOAT_EQ(33, s->GetStream().maxDistance);
    EXPECT_FLOAT_EQ(0.5f, s->GetStream().gain);
    EXPECT_TRUE(s->GetStream().relative);
}

// The telephone-gateway path: a locally muted party is still detected, and
// its frames are silent.
TEST(VoiceProcessorParticipant, GatewayPartyMutedStillSpeaks) {
    auto context = HnaRenderContext::Create(8000);
    auto p = Make(false);
    p->SetPositionalRenderContext(context);
    p->SetMouth(Position::OriginFacingNorth());
    p->SetMuted(true);
    double level = 0;
    for (int i = 0; i < 10; ++i) {
        MediaPayloadPtr f = Tone(8000, 1000, 8000, i * 160);
        p->RenderPSTNAudio(f, 1.0, false);
        level += MixLevel(*context);
    }
    EXPECT_TRUE(p->GetInAudio());
    EXPECT_TRUE(p->GetIsSpeaking());
    EXPECT_EQ(0, level);
    MediaPayloadPtr f = Tone(8000, 1000, 8000);
    p->RenderPSTNAudio(f, 1.0, true);  // the session's mute drops it
    EXPECT_TRUE(f);
}

// Items by frequency, report and change; speaking ends 1000 ms after the
// last frame.
TEST(VoiceProcessorParticipant, ItemsAndTheRecencyRule) {
    ManualVoiceClock clock;
    using F = HalynMedia::AudioEventFrequency;
    Placed t;
    EXPECT_EQ(1u, Items(t.p, F::AudioEventFrequencyNever, false));  // joined
    EXPECT_EQ(0u, Items(t.p, F::AudioEventFrequencyNever, false));
    for (int i = 0; i < 10; ++i) t.Frame();
    ASSERT_TRUE(t.p->GetIsSpeaking());
    EXPECT_EQ(0u, Items(t.p, F::AudioEventFrequencyNever, false));  // frequency 0: never by themselves
    EXPECT_EQ(1u, Items(t.p, F::AudioEventFrequencyOnSpeakingStateChange, false));
    t.Frame(1.0, false, 3000);  // energy alone changes
    EXPECT_EQ(0u, Items(t.p, F::AudioEventFrequencyOnSpeakingStateChange, false));
    EXPECT_EQ(1u, Items(t.p, F::AudioEventFrequencyOnSpeakingStateChange, true));
    clock.AdvanceMs(1000);
    EXPECT_EQ(0u, Items(t.p, F::AudioEventFrequencyOnSpeakingStateChange, false));
    EXPECT_TRUE(t.p->GetIsSpeaking());
    clock.AdvanceMs(1);
    EXPECT_EQ(1u, Items(t.p, F::AudioEventFrequencyOnSpeakingStateChange, false));
    EXPECT_FALSE(t.p->GetIsSpeaking());
    EXPECT_EQ(0.0, t.p->GetEnergy());
}

// A placeholder renders but never reports.
TEST(VoiceProcessorParticipant, PlaceholderNeverReports) {
    auto p = VoiceProcessorParticipant::Create(HalynSystem::TimeSpan::FromMilliseconds(20), 7, 0xC4A7, SipFrom(),
                                               kChannel, "h", true, 100, 43, false, true);
    p->SetVolume(10);
    p->SetHandRaised(true);
    for (bool due : {false, true}) EXPECT_EQ(0u, Items(p, kEveryTick, due));
}

// Roster fields: each present one applies; a name alone is an identity
// change; both presences off make the participant dead.
TEST(VoiceProcessorParticipant, RosterUpdates) {
    auto p = Make();
    Items(p, HalynMedia::AudioEventFrequencyNever, false);
    auto name = MtiInboundRosterListUpdate::Create();
    name->SetDisplayName("Al\x01ice\r\n Two");
    p->ProcessRosterUpdate(name, true);
    auto e = ParticipantStateChangedEvent::Create();
    p->GenerateParticipantStateChangeEvents(e, HalynMedia::AudioEventFrequencyNever, false, true);
    ASSERT_EQ(1u, e->GetItems().size());
    EXPECT_STREQ("Alice Two", e->GetItems()[0]->GetDisplayName().c_str());

    auto longName = MtiInboundRosterListUpdate::Create();
    longName->SetDisplayName(HalynSystem::String(std::string(300, 'n').c_str()));
    p->ProcessRosterUpdate(longName, true);
    EXPECT_EQ(256u, p->GetIdentity().GetDisplayName().size());

    auto u = MtiInboundRosterListUpdate::Create();
    u->SetModeratorMutedAudio(true);
    u->SetTyping(true);
    u->SetSessionAuthorizationRole(HalynCore::ParticipantTypeModerator);
    u->SetAvailableCodecs(0x3);
    p->ProcessRosterUpdate(u, true);
    EXPECT_TRUE(p->GetModeratorMutedAudio());
    EXPECT_TRUE(p->GetTyping());
    EXPECT_EQ(3u, p->GetAvailableCodecs());
    auto none = MtiInboundRosterListUpdate::Create();
    p->ProcessRosterUpdate(none, true);
    EXPECT_EQ(3u, p->GetAvailableCodecs());  // an update without codecs keeps them
    EXPECT_FALSE(p->GetIsDead());
    auto leave = MtiInboundRosterListUpdate::Create();
    leave->SetInAudio(false);
    leave->SetInText(false);
    leave->SetLeftAudioReason(HalynCore::LeftChannelReasonKicked);
    p->ProcessRosterUpdate(leave, true);
    EXPECT_TRUE(p->GetIsDead());
    e = ParticipantStateChangedEvent::Create();
    p->GenerateParticipantStateChangeEvents(e, HalynMedia::AudioEventFrequencyNever, false, true);
    ASSERT_EQ(1u, e->GetItems().size());
    EXPECT_FALSE(e->GetItems()[0]->GetInAudio());
    EXPECT_EQ(HalynCore::LeftChannelReasonKicked, e->GetItems()[0]->GetLeftAudioReason().GetValue());
}

// The local user's entry: a speaking user at energy 0.7 reports both.
TEST(VoiceProcessorParticipant, LocalEnergyArgumentOrder) {
    auto p = Make();
    Items(p, HalynMedia::AudioEventFrequencyNever, false);
    HalynCore::SpokenWhileMutedCodes codes;
    p->ProcessLocalEnergyComputation(true, 0.7, true, codes);
    auto e = ParticipantStateChangedEvent::Create();
    p->GenerateParticipantStateChangeEvents(e, kEveryTick, true, true);
    ASSERT_EQ(1u, e->GetItems().size());
    EXPECT_TRUE(e->GetItems()[0]->GetIsSpeaking());
    EXPECT_DOUBLE_EQ(0.7, e->GetItems()[0]->GetEnergy());
    codes.insert(HalynCore::AudioHasSpokenWhileMutedCodeCaptureMuted);
    p->ProcessLocalEnergyComputation(false, 0.9, true, codes);
    EXPECT_FALSE(p->GetIsSpeaking());
    EXPECT_EQ(0.0, p->GetEnergy());
    e = ParticipantStateChangedEvent::Create();
    p->GenerateParticipantStateChangeEvents(e, HalynMedia::AudioEventFrequencyNever, false, true);
    ASSERT_EQ(1u, e->GetItems().size());  // the codes changed
    EXPECT_EQ(1u, e->GetItems()[0]->GetHasSpokenWhileMutedCodes().size());
}

// A participant never heard is evaluated on silence every 50 ticks.
TEST(VoiceProcessorParticipant, SilenceEvaluationEvery50Ticks) {
    auto p = Make();
    p->SetIsSpeaking(true);
    const HalynCore::MediaFormat format(0, kRate, 16, 1);
    for (int i = 0; i < 49; ++i) p->UpdateVad(format);
    EXPECT_TRUE(p->GetIsSpeaking());
    p->UpdateVad(format);
    EXPECT_FALSE(p->GetIsSpeaking());
}
