// A font's deltas (changes to single engine arguments) and rules (bounds a
// delta may set), with their documents. Plain values; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynVoiceFontZelm {

// One engine argument: a feature's document name and the argument index.
class VoiceFontPropertyId {
public:
    VoiceFontPropertyId() : m_index(0) {}
    VoiceFontPropertyId(const HalynSystem::String &tag, int32_t index) : m_tag(tag), m_index(index) {}
    bool operator==(const VoiceFontPropertyId &o) const { return m_tag == o.m_tag && m_index == o.m_index; }
    bool operator!=(const VoiceFontPropertyId &o) const { return !(*this == o); }
    const HalynSystem::String &GetTag() const { return m_tag; }
    void SetTag(const HalynSystem::String &tag) { m_tag = tag; }
    int32_t GetIndex() const { return m_index; }
    void SetIndex(int32_t index) { m_index = index; }
    // "echo.1"
    HalynSystem::String ToString() const;

private:
    HalynSystem::String m_tag;
    int32_t m_index;
};

class VoiceFontDelta {
public:
    VoiceFontDelta() : m_value(0.0) {}
    VoiceFontDelta(const VoiceFontPropertyId &id, double value) : m_id(id), m_value(value) {}
    bool operator==(const VoiceFontDelta &o) const { return m_id == o.m_id && m_value == o.m_value; }
    bool operator!=(const VoiceFontDelta &o) const { return !(*this == o); }
    const VoiceFontPropertyId &GetPropertyId() const { return m_id; }
    void SetPropertyId(const VoiceFontPropertyId &id) { m_id = id; }
    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

private:
    VoiceFontPropertyId m_id;
    double m_value;
};

class VoiceFontDeltas {
public:
    bool operator==(const VoiceFontDeltas &o) const;
    bool operator!=(const VoiceFontDeltas &o) const { return !(*this == o); }
    const HalynSystem::Vector<VoiceFontDelta> &GetDeltas() const { return m_deltas; }
    HalynSystem::Vector<VoiceFontDelta> &GetDeltas() { return m_deltas; }
    // "FontDeltas/FontDelta" entries; any index is accepted here. 30000 + the
    // parser's error, or the first missing Tag text, index or Value (3069,
    // 3070, 3073), with an empty list.
    static HalynSystem::MethodResult<VoiceFontDeltas> FromXml(const HalynSystem::String &text);
    HalynSystem::String ToXml() const;

private:
    HalynSystem::Vector<VoiceFontDelta> m_deltas;
};

class VoiceFontRule {
public:
    VoiceFontRule() : m_min(0.0), m_max(0.0), m_step(0.0), m_default(0.0) {}
    bool operator==(const VoiceFontRule &o) const;
    bool operator!=(const VoiceFontRule &o) const { return !(*this == o); }
    const VoiceFontPropertyId &GetPropertyId() const { return m_id; }
    void SetPropertyId(const VoiceFontPropertyId &id) { m_id = id; }
    double GetMinVal() const { return m_min; }
    void SetMinVal(double v) { m_min = v; }
    double GetMaxVal() const { return m_max; }
    void SetMaxVal(double v) { m_max = v; }
    // Step and default are carried and written, and checked by nothing.
    double GetStep() const { return m_step; }
    void SetStep(double v) { m_step = v; }
    double GetDefault() const { return m_default; }
    void SetDefault(double v) { m_default = v; }

private:
    VoiceFontPropertyId m_id;
    double m_min, m_max, m_step, m_default;
};

enum VoiceFontValidationError {
    VoiceFontValidationErrorNone = 0,
    VoiceFontValidationErrorNoSuchProperty = 1,
    VoiceFontValidationErrorOutOfRange = 2,
};

class VoiceFontRuleValidationStatus {
public:
    VoiceFontRuleValidationStatus() : m_code(VoiceFontValidationErrorNone) {}
    // The status with its code's message.
    VoiceFontRuleValidationStatus(const VoiceFontPropertyId &id, VoiceFontValidationError code);
    bool operator==(const VoiceFontRuleValidationStatus &o) const;
    bool operator!=(const VoiceFontRuleValidationStatus &o) const { return !(*this == o); }
    const VoiceFontPropertyId &GetPropertyId() const { return m_id; }
    void SetPropertyId(const VoiceFontPropertyId &id) { m_id = id; }
    VoiceFontValidationError GetStatusCode() const { return m_code; }
    void SetStatusCode(VoiceFontValidationError code) { m_code = code; }
    const HalynSystem::String &GetStatusMessage() const { return m_message; }
    void SetStatusMessage(const HalynSystem::String &message) { m_message = message; }

private:
    VoiceFontPropertyId m_id;
    VoiceFontValidationError m_code;
    HalynSystem::String m_message;
};

class VoiceFontRules {
public:
    bool operator==(const VoiceFontRules &o) const;
    bool operator!=(const VoiceFontRules &o) const { return !(*this == o); }
    const HalynSystem::Vector<VoiceFontRule> &GetRules() const { return m_rules; }
    HalynSystem::Vector<VoiceFontRule> &GetRules() { return m_rules; }
    // "FontRules/FontRule" entries, as the deltas reader.
    static HalynSystem::MethodResult<VoiceFontRules> FromXml(const HalynSystem::String &text);
    HalynSystem::String ToXml() const;
    // One status per delta that no rule names (code 1) or that lies outside
    // its rule's bounds (code 2; the bounds themselves pass, and so does a
    // value that compares false with both); empty when all pass.
    HalynSystem::Vector<VoiceFontRuleValidationStatus> Validate(const VoiceFontDeltas &deltas) const;

private:
    HalynSystem::Vector<VoiceFontRule> m_rules;
};

}  // namespace HalynVoiceFontZelm
