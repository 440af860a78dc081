// The voice activity detector's four settings, as the local machine and each
// session group keep them. A plain value copied into cross-apartment calls;
// no lock, and no range checks (the request handlers that build one do them).
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynMedia {

class VadConfiguration : public HalynSystem::Object {
    HALYN_CLASS_NAME(VadConfiguration, HalynSystem::Object)

    // No default: every owner spells its values out, usually (100, 43, 576, 0).
    VadConfiguration(uint32_t hangoverFrames, uint32_t sensitivity, uint32_t noiseFloor, uint32_t vadAuto);
    VadConfiguration(const VadConfiguration &other);
    VadConfiguration &operator=(const VadConfiguration &other);
    ~VadConfiguration() override {}

    uint32_t GetVadHangoverFrames() const { return m_vadHangoverFrames; }
    void SetVadHangoverFrames(uint32_t value) { m_vadHangoverFrames = value; }
    uint32_t GetVadSensitivity() const { return m_vadSensitivity; }
    void SetVadSensitivity(uint32_t value) { m_vadSensitivity = value; }
    uint32_t GetVadNoiseFloor() const { return m_vadNoiseFloor; }
    void SetVadNoiseFloor(uint32_t value) { m_vadNoiseFloor = value; }
    // 0 whenever HALYN_FORCE_NO_AUTOVAD has a non-empty value (read on every
    // call), else the stored value.
    uint32_t GetVadAuto() const;
    void SetVadAuto(uint32_t value) { m_vadAuto = value; }

    // Compares the four stored values.
    bool operator==(const VadConfiguration &other) const;
    bool operator!=(const VadConfiguration &other) const { return !(*this == other); }

    // The class name, " m_vadSensitivity=", ", m_vadHangoverFrames=",
    // ", m_vadNoiseFloor=" and ", m_vadAuto=" with the stored values.
    HalynSystem::String ToString() const override;

private:
    // Counted in the detector's 5 ms segments, not in 20 ms frames: 100 holds
    // a speech decision for 0.5 s. Request handlers convert milliseconds.
    uint32_t m_vadHangoverFrames;
    uint32_t m_vadSensitivity;  // 0..100
    uint32_t m_vadNoiseFloor;   // 0..20000
    uint32_t m_vadAuto;         // 0 or 1
};

}  // namespace HalynMedia
