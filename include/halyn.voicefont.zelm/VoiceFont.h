// A voice font running on 16-bit PCM frames in place: the definition, deltas
// and rules merged into one control record, the engine built from it, and
// two sample FIFOs between the caller's frames (20 ms) and the engine's
// (8 ms). Owned by the real-time audio apartment; no lock. Process allocates
// nothing once Init (or a format change) has made the buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "halyn.core/MediaFormat.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

class Zelm;
struct ZELM_Ctl;

namespace HalynVoiceFontZelm {

class EngineBuild;
class VoiceFont;
typedef HalynSystem::SmartPtr<VoiceFont> VoiceFontPtr;

class VoiceFont : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceFont, HalynSystem::SharedStaObject)

    static VoiceFontPtr Create();
    ~VoiceFont() override;

    // An empty definition: 0, nothing built. Otherwise 3001 for a rate other
    // than 8, 16, 32 or 48 kHz (before any text is read), a document's error,
    // 3001 when the rules reject the deltas, a delta names nothing, or a used
    // argument is NaN or infinite, and 3003 when no engine could be built. A
    // failure leaves the previous engine in place.
    HalynSystem::VoidMethodResult Init(const HalynSystem::String &definition, const HalynSystem::String &deltas,
                                       const HalynSystem::String &rules, const HalynCore::MediaFormat &format,
                                       const HalynSystem::TimeSpan &frameDuration, bool);
    // A new definition while running (deltas are not applied); the engine
    // takes new arguments in place and is rebuilt for a new type or rate.
    HalynSystem::VoidMethodResult Update(const HalynSystem::String &definition, uint32_t sampleRate);
    // One caller frame in place, delayed by exactly one caller frame. Without
    // an engine, or when count is not the caller frame, the frame passes
    // unchanged.
    void Process(int16_t *pcm, const HalynCore::MediaFormat &format, uint32_t count);

    // Engines built by Init, Update and format changes are then built on a
    // thread of their own and taken in at the next frame boundary: a font
    // set or changed on the audio thread makes no tick late by the build.
    // Until the new engine is there the one before runs on (frames at a rate
    // it was not built for, and frames before the first engine, come out
    // silent); the one replaced is deleted on that thread too. Off by
    // default: the engine is built within the call.
    void SetBuildOffTheTick(bool on) { m_offTheTick = on; }
    // An engine is built or being built.
    bool HasEngine() const { return m_engine != nullptr || m_pending != nullptr; }
    // Until an engine being built off the tick is ready (tools and tests),
    // for at most timeoutMs; true when none is being built.
    bool WaitForEngine(int timeoutMs) const;
    // Engine frames made since Init, silent ones included (diagnostics).
    uint64_t GetEngineFrameCount() const { return m_engineFrames; }

private:
    VoiceFont();
    HalynSystem::VoidMethodResult Retune(const ZELM_Ctl &ctl);
    void InstallEngine(const ZELM_Ctl &ctl);
    void TakeBuiltEngine();
    bool AllocateBuffers();
    void FreeBuffers();
    uint32_t CallerFrame() const;
    uint32_t EngineFrame() const;

    int16_t *m_zeroFrame;
    Zelm *m_engine;
    uint32_t m_inCapacity;
    uint32_t m_inFill;
    int16_t *m_in;
    uint32_t m_outCapacity;
    uint32_t m_outFill;
    int16_t *m_out;
    HalynSystem::TimeSpan m_frameDuration;
    const HalynSystem::TimeSpan m_engineFrameDuration;
    HalynCore::MediaFormat m_format;
    uint64_t m_engineFrames = 0;
    bool m_offTheTick = false;
    std::shared_ptr<EngineBuild> m_pending;  // the engine being built off the tick
};

// The engine's output as a sample: times 32768, clamped to 32767 and
// -32768, truncated toward zero; not-a-number gives 0.
int16_t VoiceFontSampleToPcm(float value);

}  // namespace HalynVoiceFontZelm
