// One voice-font definition in memory: the font's name and the engine's
// control record, read from and written as the definition document. A plain
// value; no lock (used by one thread at a time).
#pragma once

#include <cstdint>

#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "zelm/src/ZELM_Ctl.h"

namespace HalynVoiceFontZelm {

class VoiceFontDeltas;
class VoiceFontRuleValidationStatus;

// Argument indices a document or a delta may set; args[255] stays 0.
constexpr int kFontArgumentCount = 255;

// The twelve features by their document names, in the record's memory order;
// nullptr for a name that is none of them (names are case-sensitive).
ZELM_feature_option *FontFeature(ZELM_Ctl &ctl, const HalynSystem::String &name);
const ZELM_feature_option *FontFeature(const ZELM_Ctl &ctl, const HalynSystem::String &name);

class VoiceFontControlBlock {
public:
    VoiceFontControlBlock();
    VoiceFontControlBlock(const ZELM_Ctl &ctl, const HalynSystem::String &fontName);
    VoiceFontControlBlock(const VoiceFontControlBlock &other);
    VoiceFontControlBlock &operator=(const VoiceFontControlBlock &other);
    ~VoiceFontControlBlock();

    // Names equal and records bitwise equal.
    bool operator==(const VoiceFontControlBlock &other) const;
    bool operator!=(const VoiceFontControlBlock &other) const { return !(*this == other); }

    const HalynSystem::String &GetFontName() const { return m_fontName; }
    ZELM_Ctl *GetControlBlock() const { return m_ctl; }
    // 8000 → 0, 16000 → 1, 32000 → 2, any other rate → 3.
    void SetControlBlockSampleRate(uint32_t rate);

    // Reads the definition document, the full form (java/object/void) or the
    // short one (voicefont/void). 30000 + the parser's error, 3003 for an
    // unknown property or an argument index outside 0..254, or the path
    // query's error for a missing attribute or text; on failure the block is
    // empty.
    static HalynSystem::MethodResult<VoiceFontControlBlock> FromXml(const HalynSystem::String &text,
                                                                    uint32_t sampleRate);
    // The document on one line; features whose arguments are all 0 are left out.
    HalynSystem::String ToXml() const;
    // One feature element, or "" when every argument is 0.
    static HalynSystem::String ToXml(const ZELM_feature_option &feature, const HalynSystem::String &name);

    // Copies this block into result and sets the deltas' arguments there; all
    // or nothing: a delta naming no feature or an index outside 0..254 gets a
    // status, and then result is this block unchanged.
    HalynSystem::Vector<VoiceFontRuleValidationStatus> ApplyDeltas(const VoiceFontDeltas &deltas,
                                                                   VoiceFontControlBlock &result) const;

private:
    HalynSystem::String m_fontName;
    ZELM_Ctl *m_ctl;  // hn_malloc_internal, zero-filled
};

}  // namespace HalynVoiceFontZelm
