// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>

#include "halyn.core/Module.h"
#include "halyn.core/SessionProperties.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/StringStream.h"
#include "halyn/hn_util.h"

using namespace HalynCore;
using HalynSip::SipFrom;
using HalynSystem::Nullable;
using HalynSystem::String;
using HalynSystem::StringStream;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

SipUri U(const char *user) { return SipUri(String(user), String("host1")); }

std::string SessionText(const SessionPropertiesPtr &s, bool withParticipants) {
    StringStream out;
    s->Write(out, withParticipants);
    return S(out.str());
}

ParticipantPropertiesPtr Participant(const char *user, bool audio, bool text) {
    ParticipantPropertiesPtr p = ParticipantProperties::Create();
    p->SetIdentity(SipFrom(U(user), String(user), String()));
    p->SetHasAudio(audio);
    p->SetHasText(text);
    return p;
}

}  // namespace

TEST(SessionProperties, StatePrinters) {
    StringStream out;
    out << MediaStateIncoming << "," << static_cast<MediaState>(4) << "," << TextStateConnecting << ","
        << static_cast<TextState>(9) << "," << LeftChannelReasonNetworkTimeout << ","
        << static_cast<LeftChannelReason>(4);
    EXPECT_EQ("MediaStateIncoming,4,TextStateConnecting,9,LeftChannelReasonNetworkTimeout,4", S(out.str()));
}

TEST(SessionProperties, WriteGivesSixteenLinesInOrder) {
    SessionPropertiesPtr s = SessionProperties::Create();
    s->SetRemoteUri(U("confctl-1"));
    s->SetSessionHandle(String("h1"));
    s->SetName(String("Lobby"));
    s->SetMediaState(MediaStateConnected);
    s->SetTextState(TextStateConnected);
    s->SetIsAudioMuted(true);
    s->SetMouthPosition(Position(1.5, -2, 0.25, 0));
    ChannelAudioEffectProperties effects;
    effects.SetType(ChannelAudioEffectTypePositional);
    s->SetChannelAudioEffectProperties(Nullable<ChannelAudioEffectProperties>(effects));
    s->SetTransmitEnabled(true);
    s->SetVolume(50);
    EXPECT_EQ(
        "SE=sip:confctl-1@host1\nSHN=h1\nSCN=Lobby\nSF=0\nSHA=1\nSHT=1\nSI=0\nSM=1\nSTM=0\n"
        "SSP1=1.5\nSSP2=-2\nSSP3=0.25\nSP=1\nSS=0\nST=1\nSV=50\n",
        SessionText(s, true));
}

TEST(SessionProperties, ReadingStatesAndValues) {
    struct Case {
        const char *text;
        uint32_t error;
        MediaState media;
        TextState textState;
        uint32_t volume;
    } cases[] = {
        {"SHA=1\nSI=0\n", 0, MediaStateConnected, TextStateDisconnected, 0},
        {"SHA=1\nSI=1\n", 0, MediaStateIncoming, TextStateDisconnected, 0},
        {"SI=1\nSHA=0\n", 0, MediaStateDisconnected, TextStateDisconnected, 0},
        {"SHT=7\n", 0, MediaStateDisconnected, TextStateConnected, 0},
        {"SV=44\n", 0, MediaStateDisconnected, TextStateDisconnected, 44},
        {"SV=9\nSV=12\n", 0, MediaStateDisconnected, TextStateDisconnected, 12},  // last wins
        {"\n\nX=1\nnoequals\nSV=abc\n", 0, MediaStateDisconnected, TextStateDisconnected, 0},
        {"SV=5\nSE=alice\nSV=6\n", 3004, MediaStateDisconnected, TextStateDisconnected, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SessionPropertiesPtr s = SessionProperties::Create();
        EXPECT_EQ(c.error, s->Read(String(c.text)));
        EXPECT_EQ(c.media, s->GetMediaState());
        EXPECT_EQ(c.textState, s->GetTextState());
        EXPECT_EQ(c.volume, s->GetVolume());
    }
    SessionPropertiesPtr s = SessionProperties::Create();
    EXPECT_EQ(0u, s->Read(String("SE=\n")));
    EXPECT_FALSE(s->GetRemoteUri().IsValid());
}

TEST(SessionProperties, RoundTripWithParticipants) {
    for (MediaState state : {MediaStateDisconnected, MediaStateConnected, MediaStateRinging, MediaStateConnecting,
                             MediaStateDisconnecting, MediaStateIncoming}) {
        SCOPED_TRACE(state);
        SessionPropertiesPtr s = SessionProperties::Create();
        s->SetRemoteUri(U("confctl-9"));
        s->SetMediaState(state);
        s->SetTextState(TextStateConnecting);
        s->SetMouthPosition(Position(-2147483648.0, 3.14159265, 7, 0));
        ChannelAudioEffectProperties effects(ChannelAudioEffectTypePositional, 60, 5,
                                             ChannelRolloffCurveTypeLinearDistanceClamped, 1.5, 3, true);
        s->SetChannelAudioEffectProperties(Nullable<ChannelAudioEffectProperties>(effects));
        ParticipantPropertiesPtr b = Participant("bob", true, false);
        b->SetEnergy(0.123456789);
        b->SetVolume(44);
        b->SetIsSpeaking(true);
        b->SetIsAudioModeratorMuted(true);
        s->AddParticipant(b);
        s->AddParticipant(Participant("alice", false, true));

        std::string text = SessionText(s, true);
        EXPECT_EQ(16 + 2 * 10, std::count(text.begin(), text.end(), '\n'));
        EXPECT_LT(text.find("PA=sip:alice@host1"), text.find("PA=sip:bob@host1"));  // URI order
        EXPECT_NE(std::string::npos, text.find("SSP1=-2.14748e+09\n"));

        SessionPropertiesPtr r = SessionProperties::Create();
        ASSERT_EQ(0u, r->Read(String(text.c_str())));
        MediaState expected =
            state == MediaStateConnected || state == MediaStateIncoming ? state : MediaStateDisconnected;
        EXPECT_EQ(expected, r->GetMediaState());
        EXPECT_EQ(TextStateDisconnected, r->GetTextState());
        EXPECT_EQ(-2147480000.0, r->GetMouthPosition().GetX());  // six digits
        EXPECT_NE(s->GetMouthPosition().GetX(), r->GetMouthPosition().GetX());
        EXPECT_EQ(3.14159, r->GetMouthPosition().GetY());
        ASSERT_TRUE(r->GetChannelAudioEffectProperties().HasValue());
        ChannelAudioEffectProperties reduced;
        reduced.SetType(ChannelAudioEffectTypePositional);
        EXPECT_TRUE(reduced == r->GetChannelAudioEffectProperties().GetValue());
        EXPECT_TRUE(r->GetRemoteUri() == s->GetRemoteUri());

        const ParticipantPropertiesMap &m = r->GetParticipants();
        ASSERT_EQ(2u, m.size());
        EXPECT_EQ("alice", S(m.at(0).first.GetUsername()));
        const ParticipantPropertiesPtr &bob = m.at(1).second;
        EXPECT_EQ(0.123457, bob->GetEnergy());
        EXPECT_EQ(62u, bob->GetVolume());  // 44 reads as 62
        EXPECT_TRUE(bob->GetIsSpeaking());
        EXPECT_TRUE(bob->GetIsAudioModeratorMuted());
        EXPECT_TRUE(bob->GetHasAudio());
        EXPECT_FALSE(bob->GetHasText());
        EXPECT_TRUE(m.at(0).second->GetHasText());
    }
}

TEST(SessionProperties, ParticipantErrorsAndMap) {
    SessionPropertiesPtr s = SessionProperties::Create();
    EXPECT_EQ(3004u, s->Read(String("SV=3\nPA=sip:a@h\nPE=1\nPA=nouser\n")));
    EXPECT_EQ(3u, s->GetVolume());
    EXPECT_EQ(1u, s->GetParticipants().size());

    SessionPropertiesPtr t = SessionProperties::Create();
    ParticipantPropertiesPtr first = Participant("bob", true, false);
    t->AddParticipant(first);
    t->AddParticipant(Participant("BOB", false, false));
    ASSERT_EQ(1u, t->GetParticipants().size());
    EXPECT_EQ(first.Get(), t->GetParticipants().at(0).second.Get());

    t->AddParticipant(Participant("texter", false, true));
    t->AddParticipant(Participant("gone", false, false));
    t->CleanupParticipants();
    ASSERT_EQ(2u, t->GetParticipants().size());
    EXPECT_EQ("bob", S(t->GetParticipants().at(0).first.GetUsername()));
    EXPECT_EQ("texter", S(t->GetParticipants().at(1).first.GetUsername()));

    SessionPropertiesPtr copy = t->DeepCopy();
    EXPECT_TRUE(static_cast<_SessionProperties &>(*copy) == static_cast<_SessionProperties &>(*t));
    ASSERT_EQ(2u, copy->GetParticipants().size());
    EXPECT_NE(first.Get(), copy->GetParticipants().at(0).second.Get());
    EXPECT_TRUE(static_cast<_ParticipantProperties &>(*copy->GetParticipants().at(0).second) ==
                static_cast<_ParticipantProperties &>(*first));
}

TEST(SessionProperties, HashCachesFollowTheUri) {
    SessionPropertiesPtr s = SessionProperties::Create();
    EXPECT_EQ(0u, s->GetSessionHash());
    s->SetRemoteUri(U("confctl-1"));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:confctl-1@host1")), s->GetSessionHash());
    s->SetRemoteUri(U("confctl-2"));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:confctl-2@host1")), s->GetSessionHash());
    s->Read(String("SE=sip:confctl-3@host1\n"));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:confctl-3@host1")), s->GetSessionHash());

    ParticipantPropertiesPtr p = Participant("alice", true, true);
    EXPECT_EQ(uint32_t(hn_str_hash("sip:alice@host1")), p->GetUserHash());
    p->SetUri(U("bob"));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:bob@host1")), p->GetUserHash());
    p->SetIdentity(SipFrom(U("carol"), String("C"), String()));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:carol@host1")), p->GetUserHash());
    p->Read(String("PA=sip:dave@host1\n"));
    EXPECT_EQ(uint32_t(hn_str_hash("sip:dave@host1")), p->GetUserHash());

    // Snapshots that differ only in the cache are equal.
    ParticipantPropertiesPtr q = p->DeepCopy();
    EXPECT_TRUE(static_cast<_ParticipantProperties &>(*q) == static_cast<_ParticipantProperties &>(*p));
}

TEST(SessionProperties, EqualityFields) {
    _SessionProperties a, b;
    b.SetIsTextEnabled(true);
    b.SetIsIncoming(true);
    EXPECT_TRUE(a == b);
    b.SetEarsPosition(Nullable<Position>(Position()));
    EXPECT_TRUE(a != b);

    _ParticipantProperties p, q;
    q.SetEnergy(0.0 / 0.0);
    p.SetEnergy(0.0 / 0.0);
    EXPECT_TRUE(p != q);  // NaN is never equal
    _ParticipantProperties r, t;
    SpokenWhileMutedCodes codes;
    codes.insert(AudioHasSpokenWhileMutedCodeNotTransmitting);
    t.SetHasSpokenWhileMutedCodes(codes);
    EXPECT_TRUE(r != t);
    r = static_cast<const IParticipantProperties &>(t);
    EXPECT_TRUE(r == t);
}

TEST(CoreModule, ClassTable) {
    Module *m = Module::Instance();
    EXPECT_EQ(m, Module::Instance());
    EXPECT_EQ(8u, m->GetEntryCount());
    const char *names[] = {"MediaFormat", "MediaPayload", "MediaPayloadQueue", "SipUri",
                           "ChannelAudioEffectProperties"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(names[i], m->GetEntry(i).m_className);
        EXPECT_EQ(i, m->GetEntry(i).m_classId);
        EXPECT_EQ(3u, m->GetEntry(i).m_logMask);
    }
    for (uint32_t i = 5; i < 8; ++i) {
        EXPECT_EQ(nullptr, m->GetEntry(i).m_className);
        EXPECT_EQ(0u, m->GetEntry(i).m_logMask);
    }
    HalynSystem::Janitor::Cleanup();
    EXPECT_NE(nullptr, Module::Instance());
    HalynSystem::Janitor::Cleanup();
}
