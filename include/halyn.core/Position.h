// 3D audio state: a position with its orientation, and the distance settings
// of a channel's voices. Plain values without a lock; copied by value.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynCore {

class Position : public HalynSystem::Stringable {
public:
    // Marks a coordinate that was never set.
    static constexpr double kUnset = -2147483648.0;

    // Unset coordinates, facing (0, 0, -1), up (0, 1, 0), left (-1, 0, 0).
    Position();
    Position(double x, double y, double z, const double *at, const double *up, const double *left);
    // Orientation from a heading in degrees.
    Position(double x, double y, double z, double heading);
    Position(const Position &other) = default;
    Position &operator=(const Position &other) = default;
    ~Position() override = default;

    double GetX() const { return m_x; }
    void SetX(double x) { m_x = x; }
    double GetY() const { return m_y; }
    void SetY(double y) { m_y = y; }
    double GetZ() const { return m_z; }
    void SetZ(double z) { m_z = z; }
    const double *GetAt() const { return m_at; }
    const double *GetUp() const { return m_up; }
    const double *GetLeft() const { return m_left; }
    void SetAt(const double *v);
    void SetUp(const double *v);
    void SetLeft(const double *v);

    // Exact equality of all twelve doubles.
    bool operator==(const Position &other) const;
    bool operator!=(const Position &other) const { return !(*this == other); }
    // Position, at and up each strictly within tolerance; left is not compared.
    bool IsReasonablyClose(const Position &other, double tolerance) const;
    // x, y and z all unset.
    bool isNull() const;
    // Moved by distance along heading (degrees); the orientation stays.
    Position GetRelativePosition(double distance, double heading) const;
    static Position OriginFacingNorth();

    // "{  pos=(x,y,z) at=(...) up=(...) left=(...)} "; values within 0.01 of
    // zero are written as 0.
    HalynSystem::String ToString() const override;

private:
    double m_x;
    double m_y;
    double m_z;
    double m_at[3];
    double m_up[3];
    double m_left[3];
};

enum ChannelAudioEffectType : uint32_t {
    ChannelAudioEffectTypeStatic = 1,
    ChannelAudioEffectTypePositional = 2,
    ChannelAudioEffectTypeEcho = 3,
};

enum ChannelRolloffCurveType : uint32_t {
    ChannelRolloffCurveTypeInverseDistanceClamped = 1,
    ChannelRolloffCurveTypeLinearDistanceClamped = 2,
    ChannelRolloffCurveTypeExponentialDistanceClamped = 3,
};

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ChannelAudioEffectType type);
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ChannelRolloffCurveType curve);

class ChannelAudioEffectProperties : public HalynSystem::Object {
    HALYN_CLASS_NAME(ChannelAudioEffectProperties, HalynSystem::Object)

    // Static, threshold 80, clamping 10, max gain 1.01, rolloff 2, inverse
    // distance clamped, RTCP on.
    ChannelAudioEffectProperties();
    // The curve type comes between the distances and the gain.
    ChannelAudioEffectProperties(ChannelAudioEffectType type, double thresholdDistance, double clampingDistance,
                                 ChannelRolloffCurveType rolloffCurveType, double maxGain, double rolloff,
                                 bool disableRtcp);
    ChannelAudioEffectProperties(const ChannelAudioEffectProperties &other) = default;
    ChannelAudioEffectProperties &operator=(const ChannelAudioEffectProperties &other) = default;
    ~ChannelAudioEffectProperties() override = default;

    ChannelAudioEffectType GetType() const { return m_type; }
    void SetType(ChannelAudioEffectType type) { m_type = type; }
    double GetThresholdDistance() const { return m_thresholdDistance; }
    void SetThresholdDistance(double d) { m_thresholdDistance = d; }
    double GetClampingDistance() const { return m_clampingDistance; }
    void SetClampingDistance(double d) { m_clampingDistance = d; }
    double GetMaxGain() const { return m_maxGain; }
    void SetMaxGain(double gain) { m_maxGain = gain; }
    double GetRolloff() const { return m_rolloff; }
    void SetRolloff(double rolloff) { m_rolloff = rolloff; }
    ChannelRolloffCurveType GetRolloffCurveType() const { return m_rolloffCurveType; }
    void SetRolloffCurveType(ChannelRolloffCurveType curve) { m_rolloffCurveType = curve; }
    bool GetIsDisableRtcp() const { return m_disableRtcp; }
    void SetDisableRtcp(bool disable) { m_disableRtcp = disable; }

    bool operator==(const ChannelAudioEffectProperties &other) const;
    bool operator!=(const ChannelAudioEffectProperties &other) const { return !(*this == other); }

    HalynSystem::String ToString() const override;

private:
    ChannelAudioEffectType m_type;
    double m_thresholdDistance;
    double m_clampingDistance;
    double m_maxGain;
    double m_rolloff;
    ChannelRolloffCurveType m_rolloffCurveType;
    bool m_disableRtcp;
};

}  // namespace HalynCore
