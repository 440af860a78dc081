// The selection of a voice font (its definition and delta documents) that the
// voice engines carry, and the local voice engine's per-frame report. Plain
// values; the event is counted and copied between apartments by DeepCopy.
#pragma once

#include <cstdint>

#include "halyn.system/EventMessage.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynMedia {

// A font id with the two documents that define the font. The definition alone decides whether a
// font is selected, and the definition and delta together decide equality; the id is carried along
// without affecting either. A default-built transform has id 0 and counts as empty, as does one
// with a delta but no definition.
class VoiceFontTransform : public HalynSystem::Object {
    HALYN_CLASS_NAME(VoiceFontTransform, HalynSystem::Object)

    VoiceFontTransform() : m_fontId(0) {}
    VoiceFontTransform(const HalynSystem::String &definition, const HalynSystem::String &delta, uint32_t fontId)
        : m_fontId(fontId), m_definition(definition), m_delta(delta) {}
    VoiceFontTransform(const VoiceFontTransform &other) = default;
    VoiceFontTransform &operator=(const VoiceFontTransform &other) = default;

    uint32_t GetFontId() const { return m_fontId; }
    void SetFontId(uint32_t id) { m_fontId = id; }
    const HalynSystem::String &GetDefinition() const { return m_definition; }
    void SetDefinition(const HalynSystem::String &definition) { m_definition = definition; }
    const HalynSystem::String &GetDelta() const { return m_delta; }
    void SetDelta(const HalynSystem::String &delta) { m_delta = delta; }

    // No font selected.
    bool IsEmpty() const { return m_definition.empty(); }
    // The documents decide; the font id is not compared.
    bool operator==(const VoiceFontTransform &other) const {
        // With the same documents, ids 3 and 7 compare equal, so code that must notice a change of
        // id has to compare GetFontId itself. Two transforms without a definition still differ if
        // their deltas do.
        return m_definition == other.m_definition && m_delta == other.m_delta;
    }
    bool operator!=(const VoiceFontTransform &other) const { return !(*this == other); }
    HalynSystem::String ToString() const override {
        // Tells whether a font is selected, not which one: two different fonts give the same text.
        return IsEmpty() ? "Empty VoiceFontTransform" : "Active VoiceFontTransorm";
    }

private:
    uint32_t m_fontId;
    HalynSystem::String m_definition;
    HalynSystem::String m_delta;
};

// Five values set at construction with no setters, so a report can't change once made. The private
// constructor leaves Create and DeepCopy as the ways to get one.
class AudioProcessedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(AudioProcessedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<AudioProcessedEvent> Create(double energy, float fastEnergyMeter,
                                                             float noiseFloorMeter, float speechThresholdMeter,
                                                             bool speaking) {
        return HalynSystem::SmartPtr<AudioProcessedEvent>::FromNew(
            new AudioProcessedEvent(energy, fastEnergyMeter, noiseFloorMeter, speechThresholdMeter, speaking));
    }
    HalynSystem::EventMessagePtr DeepCopy() const override {
        // Arguments go by position, and swapping two of the float meters would still compile, so
        // keep this order in step with the constructor. A new field must be added here too, or
        // copies would lack it.
        return HalynSystem::EventMessagePtr::FromNew(new AudioProcessedEvent(
            m_energy, m_fastEnergyMeter, m_noiseFloorMeter, m_speechThresholdMeter, m_speaking));
    }

    bool GetIsSpeaking() const { return m_speaking; }
    double GetEnergy() const { return m_energy; }
    float GetFastEnergyMeter() const { return m_fastEnergyMeter; }
    float GetNoiseFloorMeter() const { return m_noiseFloorMeter; }
    float GetSpeechThresholdMeter() const { return m_speechThresholdMeter; }

private:
    // The speaking flag is the last parameter but the first member; the initialiser list follows
    // the member order, which is the order in which they are initialised.
    AudioProcessedEvent(double energy, float fast, float noise, float threshold, bool speaking)
        : m_speaking(speaking),
          m_energy(energy),
          m_fastEnergyMeter(fast),
          m_noiseFloorMeter(noise),
          m_speechThresholdMeter(threshold) {}

    bool m_speaking;
    double m_energy;
    float m_fastEnergyMeter;
    float m_noiseFloorMeter;
    float m_speechThresholdMeter;
};

}  // namespace HalynMedia
