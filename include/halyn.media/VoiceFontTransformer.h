// Runs a talker's voice font on captured 20 ms PCM payloads in place,
// through the voice-font wrapper. Used by one audio thread; no lock.
#pragma once

#include <cstdint>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

class VoiceFontTransformerImpl;
class VoiceFontTransformer;
typedef HalynSystem::SmartPtr<VoiceFontTransformer> VoiceFontTransformerPtr;

class VoiceFontTransformer : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceFontTransformer, HalynSystem::SharedStaObject)

    // The font initialised from the transform's definition and delta (no
    // rules); its Init error (3001 for an unsupported rate or a bad delta,
    // ...) and no object when that fails.
    static HalynSystem::MethodResult<VoiceFontTransformerPtr> Create(const VoiceFontTransform &transform,
                                                                     const HalynCore::MediaFormat &format,
                                                                     const HalynSystem::TimeSpan &frameInterval);
    // buildOffTheTick: engines are built beside the caller (the audio thread,
    // the form above), and frames before one is ready come out silent; false
    // builds them in the call, for callers that may wait (files).
    static HalynSystem::MethodResult<VoiceFontTransformerPtr> Create(const VoiceFontTransform &transform,
                                                                     const HalynCore::MediaFormat &format,
                                                                     const HalynSystem::TimeSpan &frameInterval,
                                                                     bool buildOffTheTick);
    ~VoiceFontTransformer() override;

    // A new definition while running; the font id stays.
    HalynSystem::VoidMethodResult Update(const VoiceFontTransform &transform, uint32_t sampleRate);
    // 3003 for samples that are not 16-bit; otherwise the font runs in place.
    uint32_t Transform(HalynCore::MediaPayload &payload);

    const HalynCore::MediaFormat &GetMediaFormat() const;
    const HalynSystem::TimeSpan &GetFrameInterval() const;
    uint32_t GetFontId() const { return m_fontId; }

private:
    VoiceFontTransformer();
    uint32_t m_fontId;
    VoiceFontTransformerImpl *m_impl;
};

}  // namespace HalynMedia
