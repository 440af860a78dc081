#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "halyn.core/Position.h"
#include "halyn.system/StringStream.h"

using namespace HalynCore;

namespace {

std::string S(const HalynSystem::String &s) { return std::string(s.c_str(), s.length()); }

}  // namespace

TEST(Position, DefaultIsNullAndFacesForward) {
    Position p;
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(-1.0, p.GetAt()[2]);
    EXPECT_EQ(1.0, p.GetUp()[1]);
    EXPECT_EQ(-1.0, p.GetLeft()[0]);
    for (int axis = 0; axis < 3; ++axis) {
        Position q;
        if (axis == 0) q.SetX(0);
        if (axis == 1) q.SetY(0);
        if (axis == 2) q.SetZ(0);
        EXPECT_FALSE(q.isNull()) << axis;
    }
    EXPECT_TRUE(Position() == Position());
}

TEST(Position, EqualityCoversEveryComponent) {
    Position base(1, 2, 3, 45);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        Position changed(base);
        double v[3];
        const double *source = i < 3 ? changed.GetAt() : i < 6 ? changed.GetUp() : changed.GetLeft();
        for (int k = 0; k < 3; ++k) v[k] = source[k];
        v[i % 3] += 0.5;
        if (i < 3)
            changed.SetAt(v);
        else if (i < 6)
            changed.SetUp(v);
        else
            changed.SetLeft(v);
        EXPECT_TRUE(changed != base);
        // Closeness ignores the left vector only.
        EXPECT_EQ(i >= 6, changed.IsReasonablyClose(base, 0.1));
    }
}

TEST(Position, Closeness) {
    Position a(0, 0, 0, 0), b(0.5, 0, 0, 0);
    EXPECT_FALSE(a.IsReasonablyClose(a, 0));
    EXPECT_FALSE(a.IsReasonablyClose(b, 0.5));
    EXPECT_FALSE(b.IsReasonablyClose(a, 0.5));
    EXPECT_TRUE(a.IsReasonablyClose(b, 0.6));
    EXPECT_TRUE(b.IsReasonablyClose(a, 0.6));
}

TEST(Position, HeadingsUseTheShortenedConstant) {
    Position north = Position::OriginFacingNorth();
    EXPECT_EQ(0, north.GetX());
    EXPECT_NEAR(2.65e-6, north.GetAt()[0], 1e-8);
    EXPECT_NEAR(-1.0, north.GetAt()[2], 1e-9);
    EXPECT_NEAR(-1.0, north.GetLeft()[0], 1e-9);
    EXPECT_NEAR(-3.98e-6, north.GetLeft()[2], 1e-8);
    EXPECT_TRUE(north.IsReasonablyClose(Position(0, 0, 0, 180), 1e-12));
    EXPECT_EQ(std::sin(180 * 6.28318 / 360), north.GetAt()[0]);

    Position origin(0, 0, 0, 0);
    Position east = origin.GetRelativePosition(10, 0);
    EXPECT_EQ(10.0, east.GetX());
    EXPECT_EQ(0.0, east.GetZ());
    Position south = origin.GetRelativePosition(10, 90);
    EXPECT_NEAR(9.99999999999, south.GetZ(), 1e-9);
    EXPECT_LT(south.GetZ(), 10.0);
    EXPECT_NEAR(1.33e-5, south.GetX(), 1e-7);
    EXPECT_EQ(origin.GetAt()[2], south.GetAt()[2]);
}

TEST(Position, TextForm) {
    Position p(0.005, -0.011, 2.5, 0);
    EXPECT_EQ("{  pos=(0,-0.011,2.5) at=(0,0,1) up=(0,1,0) left=(1,0,0)} ", S(p.ToString()));
    Position d;
    EXPECT_EQ("{  pos=(-2.14748e+09,-2.14748e+09,-2.14748e+09) at=(0,0,-1) up=(0,1,0) left=(-1,0,0)} ",
              S(d.ToString()));
}

TEST(ChannelAudioEffectProperties, DefaultsAndText) {
    ChannelAudioEffectProperties p;
    EXPECT_EQ(1.01, p.GetMaxGain());
    EXPECT_EQ(80.0, p.GetThresholdDistance());
    EXPECT_EQ(10.0, p.GetClampingDistance());
    EXPECT_EQ(2.0, p.GetRolloff());
    EXPECT_EQ(
        "ChannelAudioEffectProperties m_type=ChannelAudioEffectTypeStatic m_thresholdDistance=80 "
        "m_clampingDistance=10 m_rolloffCurveType=ChannelRolloffCurveTypeInverseDistanceClamped "
        "m_maxGain=1.01 m_rolloff=2 m_disableRtcp=false",
        S(p.ToString()));
    p.SetType(static_cast<ChannelAudioEffectType>(7));
    p.SetRolloff(0);
    p.SetDisableRtcp(true);
    EXPECT_EQ(
        "ChannelAudioEffectProperties m_type=7 m_thresholdDistance=80 m_clampingDistance=10 "
        "m_rolloffCurveType=ChannelRolloffCurveTypeInverseDistanceClamped m_maxGain=1.01 "
        "m_rolloff=0 m_disableRtcp=true",
        S(p.ToString()));
    EXPECT_TRUE(p.IsTypeOf("ChannelAudioEffectProperties"));
    EXPECT_TRUE(p.IsTypeOf("Object"));
}

TEST(ChannelAudioEffectProperties, ArgumentOrderAndEquality) {
    ChannelAudioEffectProperties p(ChannelAudioEffectTypePositional, 60, 5,
                                   ChannelRolloffCurveTypeLinearDistanceClamped, 1.5, 3, true);
    EXPECT_EQ(ChannelRolloffCurveTypeLinearDistanceClamped, p.GetRolloffCurveType());
    EXPECT_EQ(1.5, p.GetMaxGain());
    EXPECT_EQ(3.0, p.GetRolloff());
    EXPECT_TRUE(p.GetIsDisableRtcp());
    for (int field = 0; field < 7; ++field) {
        SCOPED_TRACE(field);
        ChannelAudioEffectProperties q(p);
        switch (field) {
        case 0:
            q.SetType(ChannelAudioEffectTypeEcho);
            break;
        case 1:
            q.SetThresholdDistance(61);
            break;
        case 2:
            q.SetClampingDistance(6);
            break;
        case 3:
            q.SetRolloffCurveType(ChannelRolloffCurveTypeExponentialDistanceClamped);
            break;
        case 4:
            q.SetMaxGain(1.6);
            break;
        case 5:
            q.SetRolloff(4);
            break;
        case 6:
            q.SetDisableRtcp(false);
            break;
        }
        EXPECT_TRUE(q != p);
    }
    EXPECT_TRUE(ChannelAudioEffectProperties(p) == p);
}
