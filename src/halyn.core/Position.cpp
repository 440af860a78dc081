#include "halyn.core/Position.h"

#include <cmath>
#include <cstring>

#include "halyn.system/StringStream.h"

using HalynSystem::OStream;
using HalynSystem::String;
using HalynSystem::StringStream;

namespace HalynCore {

namespace {

// The shortened constant is part of the wire behaviour: positions computed
// from headings must match what the other clients compute.
const double kTwoPi = 6.28318;

double ToRadians(double degrees) { return degrees * kTwoPi / 360.0; }

void Copy3(double *to, const double *from) { std::memcpy(to, from, 3 * sizeof(double)); }

void WriteNumber(StringStream &out, double value) {
    if (value >= -0.01 && value <= 0.01)
        out << 0;
    else
        out << value;
}

void WriteVector(StringStream &out, const char *label, const double *v) {
    out << label;
    WriteNumber(out, v[0]);
    out << ",";
    WriteNumber(out, v[1]);
    out << ",";
    WriteNumber(out, v[2]);
    out << ")";
}

const char *const kEffectTypeNames[] = {"ChannelAudioEffectTypeStatic", "ChannelAudioEffectTypePositional",
                                        "ChannelAudioEffectTypeEcho"};
const char *const kCurveNames[] = {"ChannelRolloffCurveTypeInverseDistanceClamped",
                                   "ChannelRolloffCurveTypeLinearDistanceClamped",
                                   "ChannelRolloffCurveTypeExponentialDistanceClamped"};

}  // namespace

Position::Position() : m_x(kUnset), m_y(kUnset), m_z(kUnset), m_at{0, 0, -1}, m_up{0, 1, 0}, m_left{-1, 0, 0} {}

Position::Position(double x, double y, double z, const double *at, const double *up, const double *left)
    : m_x(x), m_y(y), m_z(z) {
    Copy3(m_at, at);
    Copy3(m_up, up);
    Copy3(m_left, left);
}

Position::Position(double x, double y, double z, double heading) : m_x(x), m_y(y), m_z(z) {
    double r = ToRadians(heading);
    double r90 = ToRadians(heading + 90.0);
    m_at[0] = std::sin(r);
    m_at[1] = 0;
    m_at[2] = std::cos(r);
    m_up[0] = 0;
    m_up[1] = 1;
    m_up[2] = 0;
    m_left[0] = std::sin(r90);
    m_left[1] = 0;
    m_left[2] = std::cos(r90);
}

void Position::SetAt(const double *v) { Copy3(m_at, v); }
void Position::SetUp(const double *v) { Copy3(m_up, v); }
void Position::SetLeft(const double *v) { Copy3(m_left, v); }

bool Position::operator==(const Position &other) const {
    if (m_x != other.m_x || m_y != other.m_y || m_z != other.m_z) return false;
    for (int i = 0; i < 3; ++i)
        if (m_at[i] != other.m_at[i] || m_up[i] != other.m_up[i] || m_left[i] != other.m_left[i]) return false;
    return true;
}

bool Position::IsReasonablyClose(const Position &other, double tolerance) const {
    const double mine[9] = {m_x, m_y, m_z, m_at[0], m_at[1], m_at[2], m_up[0], m_up[1], m_up[2]};
    const double theirs[9] = {other.m_x,     other.m_y,     other.m_z,     other.m_at[0], other.m_at[1],
                              other.m_at[2], other.m_up[0], other.m_up[1], other.m_up[2]};
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(mine[i] - theirs[i]) < tolerance)) return false;
    return true;
}

bool Position::isNull() const { return m_x == kUnset && m_y == kUnset && m_z == kUnset; }

Position Position::GetRelativePosition(double distance, double heading) const {
    Position moved(*this);
    double r = ToRadians(heading);
    moved.m_z += std::sin(r) * distance;
    moved.m_x += std::cos(r) * distance;
    return moved;
}

Position Position::OriginFacingNorth() { return Position(0, 0, 0, 180); }

String Position::ToString() const {
    StringStream out;
    out << "{ "
        << " pos=(";
    WriteNumber(out, m_x);
    out << ",";
    WriteNumber(out, m_y);
    out << ",";
    WriteNumber(out, m_z);
    out << ")";
    WriteVector(out, " at=(", m_at);
    WriteVector(out, " up=(", m_up);
    WriteVector(out, " left=(", m_left);
    out << "} ";
    return out.str();
}

OStream &operator<<(OStream &stream, ChannelAudioEffectType type) {
    uint32_t value = static_cast<uint32_t>(type);
    if (value >= 1 && value <= 3) return stream << kEffectTypeNames[value - 1];
    return stream << value;
}

OStream &operator<<(OStream &stream, ChannelRolloffCurveType curve) {
    uint32_t value = static_cast<uint32_t>(curve);
    if (value >= 1 && value <= 3) return stream << kCurveNames[value - 1];
    return stream << value;
}

ChannelAudioEffectProperties::ChannelAudioEffectProperties()
    : m_type(ChannelAudioEffectTypeStatic),
      m_thresholdDistance(80.0),
      m_clampingDistance(10.0),
      m_maxGain(1.01),
      m_rolloff(2.0),
      m_rolloffCurveType(ChannelRolloffCurveTypeInverseDistanceClamped),
      m_disableRtcp(false) {}

ChannelAudioEffectProperties::ChannelAudioEffectProperties(ChannelAudioEffectType type, double thresholdDistance,
                                                           double clampingDistance,
                                                           ChannelRolloffCurveType rolloffCurveType, double maxGain,
                                                           double rolloff, bool disableRtcp)
    : m_type(type),
      m_thresholdDistance(thresholdDistance),
      m_clampingDistance(clampingDistance),
      m_maxGain(maxGain),
      m_rolloff(rolloff),
      m_rolloffCurveType(rolloffCurveType),
      m_disableRtcp(disableRtcp) {}

bool ChannelAudioEffectProperties::operator==(const ChannelAudioEffectProperties &other) const {
    return m_type == other.m_type && m_thresholdDistance == other.m_thresholdDistance &&
           m_clampingDistance == other.m_clampingDistance && m_maxGain == other.m_maxGain &&
           m_rolloff == other.m_rolloff && m_rolloffCurveType == other.m_rolloffCurveType &&
           m_disableRtcp == other.m_disableRtcp;
}

String ChannelAudioEffectProperties::ToString() const {
    StringStream out;
    out << Object::ToString() << " m_type=" << m_type << " m_thresholdDistance=" << m_thresholdDistance
        << " m_clampingDistance=" << m_clampingDistance << " m_rolloffCurveType=" << m_rolloffCurveType
        << " m_maxGain=" << m_maxGain << " m_rolloff=" << m_rolloff
        << " m_disableRtcp=" << (m_disableRtcp ? "true" : "false");
    return out.str();
}

}  // namespace HalynCore
