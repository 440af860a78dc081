// One channel or call of a voice processor: roster updates and talkers'
// frames measured at the real mixer, blocking, state events and one-to-one
// starts and stops.
#include <gtest/gtest.h>

#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.client/voice/VoiceProcessorSession.h"
#include "voice_test_support.h"

using namespace VoiceTest;
using HalynClient::MouthPositionTypeAbsolute;
using HalynClient::MouthPositionTypeRelative;
using HalynClient::VoiceProcessor;
using HalynClient::VoiceProcessorParticipantPtr;
using HalynClient::VoiceProcessorSession;
using HalynClient::VoiceProcessorSessionPtr;
using HalynCore::ChannelAudioEffectProperties;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynMedia::ParticipantStateChangedEvent;
using HalynSip::SipFrom;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;

namespace {

const SipUri kChannel("confctl-1", "example.test");
const SipUri kMe("me", "example.test");
const SipUri kAlice("alice", "example.test");
const SipUri kBob("bob", "example.test");
constexpr uint32_t kRate = 32000;

uint32_t H(const SipUri &u) { return VoiceProcessor::ComputeHash(u); }

VoiceProcessorSessionPtr Make(const VoiceProcessorSession::Users &blocked = VoiceProcessorSession::Users(),
                              const SipUri &uri = kChannel) {
    auto s = VoiceProcessorSession::Create(uri, H(uri), "session-handle", HalynSystem::TimeSpan::FromMilliseconds(20),
                                           kMe, blocked);
    s->SetAudioActive(true);
    return s;
}

ChannelAudioEffectProperties Props(HalynCore::ChannelAudioEffectType type) {
    return ChannelAudioEffectProperties(type, 60, 5, HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, 1.2, 1.5,
                                        false);
}

SmartPtr<MtiInboundRosterListUpdate> Roster(const SipUri &user, Nullable<bool> inAudio, Nullable<bool> inText = {}) {
    auto u = MtiInboundRosterListUpdate::Create();
    u->SetUserHash(H(user));
    u->SetSessionHash(H(kChannel));
    u->SetUri(user);
    u->SetDisplayName("Name of " + user.GetUsername());
    if (inAudio.HasValue()) u->SetInAudio(inAudio.GetValue());
    if (inText.HasValue()) u->SetInText(inText.GetValue());
    return u;
}

// Level at the mixer of one tone frame of user, rendered through the session.
double Render(const VoiceProcessorSessionPtr &s, MixerUnit &unit, uint32_t userHash, bool outOfFocus = false,
              double amplitude = 8000) {
    static uint64_t offset = 0;
    auto item = Item(Tone(kRate, 1000, amplitude, offset), userHash);
    offset += kRate / 50;
    s->ProcessInboundAudioPayloadItem(item, s->FindParticipant(userHash), outOfFocus);
    return MixLevel(*unit.m_context);
}

std::vector<std::string> ItemUsers(const VoiceProcessorSessionPtr &s) {
    auto e = ParticipantStateChangedEvent::Create();
    s->GenerateParticipantStateChangeEvents(e, HalynMedia::AudioEventFrequencyNever, false);
    std::vector<std::string> users;
    for (auto &i : e->GetItems()) users.push_back(i->GetUserUri().GetUsername().c_str());
    return users;
}

}  // namespace

TEST(VoiceProcessorSession, RosterUpdatesCreateReplaceOrIgnore) {
    struct Case {
        const char *what;
        bool placeholderFirst;
        Nullable<bool> inAudio, inText;
        bool created;
    } cases[] = {
        {"unknown, neither in audio nor text", false, false, false, false},
        {"unknown, no presence fields", false, {}, {}, false},
        {"unknown, in audio", false, true, {}, true},
        {"unknown, in text only", false, false, true, true},
        {"placeholder replaced", true, true, {}, true},
        {"placeholder removed", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Make();
        if (c.placeholderFirst) {
            s->AddParticipant(nullptr, H(kAlice), SipFrom(), true, false, true, false);
            ASSERT_TRUE(s->FindParticipant(H(kAlice)));
            EXPECT_TRUE(s->GetParticipants().empty());
        }
        EXPECT_TRUE(s->ProcessInboundRosterUpdate(Roster(kAlice, c.inAudio, c.inText)).empty());
        VoiceProcessorParticipantPtr p = s->FindParticipant(H(kAlice));
        EXPECT_EQ(c.created, bool(p));
        EXPECT_EQ(c.created, s->GetParticipants().contains(kAlice));
        if (p) {
            EXPECT_FALSE(p->GetIsPlaceholder());
            EXPECT_EQ(kAlice, p->GetUserUri());
            EXPECT_STREQ("Name of alice", p->GetIdentity().GetDisplayName().c_str());
        }
    }
    EXPECT_TRUE(Make()->ProcessInboundRosterUpdate(nullptr).empty());
}

// A blocked newcomer is created muted and reported once.
TEST(VoiceProcessorSession, BlockedNewcomerReportedOnce) {
    VoiceProcessorSession::Users blocked;
    blocked.insert(kAlice);
    auto s = Make(blocked);
    VoiceProcessorSession::Users first = s->ProcessInboundRosterUpdate(Roster(kAlice, true));
    ASSERT_EQ(1u, first.size());
    EXPECT_TRUE(first.contains(kAlice));
    EXPECT_TRUE(s->FindParticipant(kAlice)->GetLocallyMutedAudio());
    EXPECT_TRUE(s->ProcessInboundRosterUpdate(Roster(kAlice, true)).empty());
}

// Blocking returns the users whose mute changed; a blocked user's frames are
// dropped whatever its own mute says.
TEST(VoiceProcessorSession, BlockingAndRendering) {
    auto unit = MixerUnit::Create();
    auto s = Make();
    s->SetProperties(Props(HalynCore::ChannelAudioEffectTypeStatic));
    s->SetAudioUnit(unit);
    s->ProcessInboundRosterUpdate(Roster(kAlice, true));
    VoiceProcessorSession::Users users;
    users.insert(kAlice);
    users.insert(kBob);
    struct Case {
        const char *what;
        int op;  // 0 block, 1 unblock, 2 clear
        size_t changed;
        bool heard;
    } cases[] = {
        {"block present and absent", 0, 1, false},
        {"block again", 0, 0, false},
        {"unblock", 1, 1, true},
        {"unblock again", 1, 0, true},
        {"block", 0, 1, false},
        {"clear", 2, 1, true},
        {"clear empty", 2, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VoiceProcessorSession::Users changed = c.op == 0   ? s->BlockUsers(users)
                                               : c.op == 1 ? s->UnblockUsers(users)
                                                           : s->ClearBlockedUsers();
        EXPECT_EQ(c.changed, changed.size());
        if (c.changed) {
            EXPECT_TRUE(changed.contains(kAlice));
        }
        EXPECT_EQ(c.heard, Render(s, *unit, H(kAlice)) > 100);
    }
    s->BlockUsers(users);
    s->FindParticipant(kAlice)->SetMuted(false);
    EXPECT_EQ(0, Render(s, *unit, H(kAlice)));
}

// The session's gain: render volume and focus.
TEST(VoiceProcessorSession, RenderGains) {
    struct Case {
        const char *what;
        uint32_t renderVolume;
        bool outOfFocus, renderMuted;
        double ratio;
    } cases[] = {
        {"volume 50", 50, false, false, 1.0},   {"out of focus", 50, true, false, 0.1},
        {"volume 0", 0, false, false, 0.0},     {"volume 40", 40, false, false, std::pow(10.0, -10.0 / 20)},
        {"render muted", 50, false, true, 0.0},
    };
    double unity = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto unit = MixerUnit::Create();
        auto s = Make();
        s->SetAudioUnit(unit);
        s->SetProperties(Props(HalynCore::ChannelAudioEffectTypeStatic));
        s->ProcessInboundRosterUpdate(Roster(kAlice, true));
        s->SetRenderVolume(c.renderVolume);
        s->SetRenderMuted(c.renderMuted);
        const double level = Render(s, *unit, H(kAlice), c.outOfFocus);
        if (unity == 0) unity = level;
        ASSERT_GT(unity, 100);
        EXPECT_NEAR(c.ratio, level / unity, 0.02);
    }
}

// Placement by channel type; properties set later keep it.
TEST(VoiceProcessorSession, PlacementByChannelType) {
    auto unit = MixerUnit::Create();
    struct Case {
        const char *what;
        bool props;
        HalynCore::ChannelAudioEffectType type;
        bool injected;
        HalynClient::MouthPositionType mouthType;
        bool hasMouth, heardAtOnce;
    } cases[] = {
        {"no properties", false, HalynCore::ChannelAudioEffectTypeStatic, false, MouthPositionTypeRelative, true, true},
        {"static", true, HalynCore::ChannelAudioEffectTypeStatic, false, MouthPositionTypeRelative, true, true},
        {"echo", true, HalynCore::ChannelAudioEffectTypeEcho, false, MouthPositionTypeRelative, true, true},
        {"positional", true, HalynCore::ChannelAudioEffectTypePositional, false, MouthPositionTypeAbsolute, false,
         false},
        {"positional injected", true, HalynCore::ChannelAudioEffectTypePositional, true, MouthPositionTypeRelative,
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Make();
        s->SetAudioUnit(unit);
        if (c.props) s->SetProperties(Props(c.type));
        auto p =
            s->AddParticipant(unit->GetContext(), H(kAlice), SipFrom(kAlice, "", ""), true, false, false, c.injected);
        EXPECT_EQ(c.mouthType, p->GetMouthPositionType());
        EXPECT_EQ(c.hasMouth, p->GetMouth().HasValue());
        if (c.props) {
            EXPECT_DOUBLE_EQ(60, p->GetMaxDistance());
            EXPECT_DOUBLE_EQ(5, p->GetReferenceDistance());
            EXPECT_DOUBLE_EQ(1.5, p->GetRolloffFactor());
        } else {
            EXPECT_DOUBLE_EQ(80, p->GetMaxDistance());
        }
        EXPECT_EQ(c.heardAtOnce, Render(s, *unit, H(kAlice)) > 0);
        // Later properties leave the talker's distances and placement.
        s->SetProperties(ChannelAudioEffectProperties());
        EXPECT_EQ(c.mouthType, p->GetMouthPositionType());
        EXPECT_DOUBLE_EQ(c.props ? 60 : 80, p->GetMaxDistance());
        s->SetAudioUnit(nullptr);
    }
}

// The mixer follows the properties and the ears; no session position
// removes every mouth and source.
TEST(VoiceProcessorSession, ContextSettingsAndSessionPosition) {
    auto unit = MixerUnit::Create();
    auto s = Make();
    s->SetAudioUnit(unit);
    s->SetEars(Position(1, 2, 3, 0));
    EXPECT_DOUBLE_EQ(1, unit->m_context->GetListeningPosition().GetX());
    s->SetProperties(Props(HalynCore::ChannelAudioEffectTypePositional));
    EXPECT_DOUBLE_EQ(1.2, unit->m_context->GetMaxGain());
    EXPECT_EQ(HalynCore::ChannelRolloffCurveTypeInverseDistanceClamped, unit->m_context->GetDistanceModel());
    VoiceProcessor::setAdvancedAgcEnabled(true);
    s->SetProperties(Props(HalynCore::ChannelAudioEffectTypeStatic));
    EXPECT_DOUBLE_EQ(1.4, unit->m_context->GetMaxGain());
    VoiceProcessor::setAdvancedAgcEnabled(false);

    s->ProcessInboundRosterUpdate(Roster(kAlice, true));
    EXPECT_GT(Render(s, *unit, H(kAlice)), 0);
    EXPECT_TRUE(s->FindParticipant(kAlice)->GetRenderSource());
    s->SetSessionPosition(Nullable<Position>());
    EXPECT_FALSE(s->FindParticipant(kAlice)->GetMouth().HasValue());
    EXPECT_FALSE(s->FindParticipant(kAlice)->GetRenderSource());
    EXPECT_EQ(0, Render(s, *unit, H(kAlice)));
    // A unit that is not open for render gives no context.
    auto closed = MixerUnit::Create();
    closed->m_openForRender = false;
    s->SetSessionPosition(Position::OriginFacingNorth());
    s->SetAudioUnit(closed);
    EXPECT_FALSE(s->FindParticipant(kAlice)->GetRenderContext());
}

// The local user's item first while present, last in the tick it leaves;
// removing it kills the session.
TEST(VoiceProcessorSession, LocalUserItemOrderAndDeath) {
    auto s = Make();
    s->ProcessInboundRosterUpdate(Roster(kAlice, true));
    s->ProcessInboundRosterUpdate(Roster(kMe, true));
    s->ProcessInboundRosterUpdate(Roster(kBob, true));
    s->FindParticipant(kMe)->SetIsSelf(true);
    EXPECT_EQ((std::vector<std::string>{"me", "alice", "bob"}), ItemUsers(s));
    s->ProcessInboundRosterUpdate(Roster(kAlice, false, false));
    EXPECT_EQ((std::vector<std::string>{"alice"}), ItemUsers(s));
    s->CleanUpDeadParticipants();
    EXPECT_FALSE(s->GetIsDead());
    EXPECT_FALSE(s->FindParticipant(kAlice));
    s->ProcessInboundRosterUpdate(Roster(kMe, false, false));
    s->FindParticipant(kBob)->SetHandRaised(true);
    EXPECT_EQ((std::vector<std::string>{"bob", "me"}), ItemUsers(s));
    s->CleanUpDeadParticipants();
    EXPECT_TRUE(s->GetIsDead());
    EXPECT_FALSE(s->FindParticipant(kMe));
}

TEST(VoiceProcessorSession, CommonCodecsAndVolumes) {
    auto s = Make();
    EXPECT_EQ(0xFFFFFFFFu, s->GetCommonAvailableCodecs());
    auto a = Roster(kAlice, true);
    a->SetAvailableCodecs(0x27);
    s->ProcessInboundRosterUpdate(a);
    EXPECT_EQ(0x27u, s->GetCommonAvailableCodecs());
    auto b = Roster(kBob, true);
    b->SetAvailableCodecs(0x03);
    s->ProcessInboundRosterUpdate(b);
    EXPECT_EQ(0x03u, s->GetCommonAvailableCodecs());
    s->AddParticipant(nullptr, 99, SipFrom(), true, false, true, false);  // placeholders do not count
    EXPECT_EQ(0x03u, s->GetCommonAvailableCodecs());
    s->ProcessInboundRosterUpdate(Roster(kMe, true));  // never carried codecs
    EXPECT_EQ(0u, s->GetCommonAvailableCodecs());

    EXPECT_EQ(0u, s->SetParticipantVolume(kAlice, 70).GetError());
    EXPECT_EQ(70u, s->GetParticipantVolume(kAlice).GetValue());
    EXPECT_EQ(0u, s->SetParticipantMuted(kAlice, true).GetError());
    const SipUri nobody("nobody", "example.test");
    EXPECT_EQ(3006u, s->SetParticipantVolume(nobody, 70).GetError());
    EXPECT_EQ(3006u, s->SetParticipantMuted(nobody, true).GetError());
    EXPECT_EQ(3006u, s->GetParticipantVolume(nobody).GetError());
}

// One-to-one start and stop: the remote party and the local user, or one
// participant when both URIs are the same.
TEST(VoiceProcessorSession, OneToOneStartAndStop) {
    struct Case {
        const char *what;
        SipUri local;
        size_t participants;
    } cases[] = {{"two parties", kMe, 2}, {"calling oneself", kAlice, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Make(VoiceProcessorSession::Users(), kAlice);
        auto started = ParticipantStateChangedEvent::Create();
        s->P2PRemoteAudioStarted(started, c.local);
        EXPECT_EQ(c.participants, s->GetParticipants().size());
        ASSERT_EQ(c.participants, started->GetItems().size());
        EXPECT_EQ(kAlice, started->GetItems()[0]->GetUserUri());
        for (auto &i : started->GetItems()) EXPECT_TRUE(i->GetInAudio());
        auto again = ParticipantStateChangedEvent::Create();
        s->P2PRemoteAudioStarted(again, c.local);  // logged, nothing else
        EXPECT_TRUE(again->GetItems().empty());
        auto stopped = ParticipantStateChangedEvent::Create();
        s->P2PRemoteAudioStopped(stopped);
        EXPECT_EQ(c.participants, stopped->GetItems().size());
        for (auto &i : stopped->GetItems()) EXPECT_FALSE(i->GetInAudio());
        EXPECT_TRUE(s->GetParticipants().empty());
        EXPECT_TRUE(s->GetParticipantsByHash().empty());
    }
}

// Plain frames of the far end go to the participant of the session's URI.
TEST(VoiceProcessorSession, GatewayFramesReachTheFarEnd) {
    auto unit = MixerUnit::Create(8000);
    auto s = Make(VoiceProcessorSession::Users(), kAlice);
    s->SetAudioUnit(unit);
    s->SetProperties(ChannelAudioEffectProperties());
    MediaPayloadPtr f = Tone(8000, 1000, 8000);
    s->ProcessPSTNPayloadItem(f);  // nobody yet: dropped
    EXPECT_EQ(0, MixLevel(*unit->m_context));
    s->P2PRemoteAudioStarted(ParticipantStateChangedEvent::Create(), kMe);
    MediaPayloadPtr g = Tone(8000, 1000, 8000);
    s->ProcessPSTNPayloadItem(g);
    EXPECT_GT(MixLevel(*unit->m_context), 1000);
}

// A talker the session makes detects speech as one made with the fixed
// detector settings (hangover 100, sensitivity 43): the same frames, from
// near silence to loud with pauses between, give the same speaking state
// and energy frame by frame.
TEST(VoiceProcessorSession, TalkersUseTheFixedDetectorSettings) {
    auto unit = MixerUnit::Create();
    auto s = Make();
    s->SetAudioUnit(unit);
    VoiceProcessorParticipantPtr made =
        s->AddParticipant(unit->GetContext(), H(kAlice), SipFrom(kAlice, "", ""), true, false, false, false);
    ASSERT_TRUE(made);
    VoiceProcessorParticipantPtr fixed = HalynClient::VoiceProcessorParticipant::Create(
        HalynSystem::TimeSpan::FromMilliseconds(20), H(kBob), H(kChannel), SipFrom(kBob, "", ""), kChannel,
        "session-handle", true, 100, 43, false, false);
    fixed->SetPositionalRenderContext(unit->GetContext());
    fixed->SetMouth(Position::OriginFacingNorth());
    uint64_t offset = 0;
    int frame = 0, spoken = 0;
    for (double amplitude = 20; amplitude < 16000; amplitude *= 1.5) {
        for (int i = 0; i < 110; ++i, ++frame) {
            const double a = i < 10 ? amplitude : 0;
            made->RenderSiren143DAudio(Item(Tone(kRate, 1000, a, offset), H(kAlice)), 1.0, false);
            fixed->RenderSiren143DAudio(Item(Tone(kRate, 1000, a, offset), H(kBob)), 1.0, false);
            offset += kRate / 50;
            ASSERT_EQ(fixed->GetIsSpeaking(), made->GetIsSpeaking()) << "frame " << frame << " amplitude " << a;
            ASSERT_EQ(fixed->GetEnergy(), made->GetEnergy()) << "frame " << frame;
            spoken += made->GetIsSpeaking();
        }
    }
    // Both states were seen: the sweep crossed the detector's threshold.
    EXPECT_GT(spoken, 0);
    EXPECT_LT(spoken, frame);
    s->SetAudioUnit(nullptr);
}
