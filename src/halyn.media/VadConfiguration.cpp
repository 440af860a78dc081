/*
 * Holds four voice-detection settings as a plain value that can be copied, compared and printed.
 * The environment can override the automatic setting, but only in what GetVadAuto returns;
 * copying, comparison and printing use the stored value.
 */
#include "halyn.media/VadConfiguration.h"

#include "halyn.system/ProcessManager.h"
#include "halyn.system/StringStream.h"

using HalynSystem::String;

namespace HalynMedia {

VadConfiguration::VadConfiguration(uint32_t hangoverFrames, uint32_t sensitivity, uint32_t noiseFloor, uint32_t vadAuto)
    : m_vadHangoverFrames(hangoverFrames),
      m_vadSensitivity(sensitivity),
      m_vadNoiseFloor(noiseFloor),
      m_vadAuto(vadAuto) {}

// The base is started afresh with Object() instead of being copied from other; assignment likewise
// touches only the four settings.
VadConfiguration::VadConfiguration(const VadConfiguration &other)
    : Object(),
      m_vadHangoverFrames(other.m_vadHangoverFrames),
      m_vadSensitivity(other.m_vadSensitivity),
      m_vadNoiseFloor(other.m_vadNoiseFloor),
      m_vadAuto(other.m_vadAuto) {}

VadConfiguration &VadConfiguration::operator=(const VadConfiguration &other) {
    m_vadHangoverFrames = other.m_vadHangoverFrames;
    m_vadSensitivity = other.m_vadSensitivity;
    m_vadNoiseFloor = other.m_vadNoiseFloor;
    m_vadAuto = other.m_vadAuto;
    return *this;
}

uint32_t VadConfiguration::GetVadAuto() const {
    // Read every time, so a field test can switch automatic VAD off in a
    // running process.
    if (!HalynSystem::ProcessManager::GetEnvVar("HALYN_FORCE_NO_AUTOVAD").empty()) return 0;
    return m_vadAuto;
}

// Compares stored fields: with the variable set, configurations storing 1 and 0 both report 0 from
// GetVadAuto yet are unequal.
bool VadConfiguration::operator==(const VadConfiguration &other) const {
    return m_vadHangoverFrames == other.m_vadHangoverFrames && m_vadSensitivity == other.m_vadSensitivity &&
           m_vadNoiseFloor == other.m_vadNoiseFloor && m_vadAuto == other.m_vadAuto;
}

String VadConfiguration::ToString() const {
    HalynSystem::StringStream s;
    s << GetNameOfClass() << " m_vadSensitivity=" << m_vadSensitivity << ", m_vadHangoverFrames=" << m_vadHangoverFrames
      << ", m_vadNoiseFloor=" << m_vadNoiseFloor << ", m_vadAuto=" << m_vadAuto;
    return s.str();
}

}  // namespace HalynMedia
