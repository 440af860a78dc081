/*
 * Runs 16-bit PCM frames through a voice engine, using two sample FIFOs to bridge the caller's
 * frame length and the engine's 8 ms frame. Init parses and checks the XML documents, sizes the
 * buffers and installs an engine; Process then rewrites each frame in place. When m_offTheTick is
 * set, engines are built and deleted through EngineBuilder, and Process swaps a finished one in at
 * the start of a call; otherwise that work happens in the caller. No lock is taken here, so calls
 * on one font must not overlap.
 */
#include "halyn.voicefont.zelm/VoiceFont.h"

#include <cmath>
#include <cstring>

#include "EngineBuilder.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.voicefont.zelm/VoiceFontControlBlock.h"
#include "halyn.voicefont.zelm/VoiceFontDeltas.h"
#include "halyn/hn_memory.h"
#include "zelm/src/Zelm.h"

using HalynCore::MediaFormat;
using HalynSystem::kErrorInvalidArgument;
using HalynSystem::kErrorNoReason;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynVoiceFontZelm {

namespace {

// The engine's frame count is at most 48 kHz × 8 ms; its float entry wants
// room for at least 128 samples.
constexpr uint32_t kMaxEngineFrame = 1024;

// At 8 ms these rates give engine frames of 64, 128, 256 and 384 samples, all within
// kMaxEngineFrame.
bool SupportedRate(uint32_t rate) { return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000; }

}  // namespace

// Clamps before the cast, because converting NaN or an out-of-range double to int16_t is
// undefined. 0.5 gives 16384, while 1.0 scales to 32768 and is held at 32767.
int16_t VoiceFontSampleToPcm(float value) {
    const double scaled = double(value) * 32768.0;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    return int16_t(scaled);  // toward zero
}

namespace {

// A count of 0 still asks for one sample, so AllocateBuffers can read null as failure alone. It
// also relies on the samples starting as zeros.
int16_t *NewSamples(uint32_t count) {
    return static_cast<int16_t *>(hn_calloc_internal(count ? count : 1, sizeof(int16_t)));
}

}  // namespace

VoiceFont::VoiceFont()
    : m_zeroFrame(nullptr),
      m_engine(nullptr),
      m_inCapacity(0),
      m_inFill(0),
      m_in(nullptr),
      m_outCapacity(0),
      m_outFill(0),
      m_out(nullptr),
      m_engineFrameDuration(TimeSpan::FromMilliseconds(8)) {}

// Abandon covers both states of a pending build: an unfinished engine is deleted by whoever is
// building it, a finished one is retired.
VoiceFont::~VoiceFont() {
    if (m_pending) m_pending->Abandon();
    if (m_offTheTick)
        RetireEngine(m_engine);
    else
        delete m_engine;
    FreeBuffers();
}

// Without m_offTheTick the new engine is ready on return. With it, m_engine stays in use until
// TakeBuiltEngine replaces it.
void VoiceFont::InstallEngine(const ZELM_Ctl &ctl) {
    if (!m_offTheTick) {
        Zelm *built = new Zelm(&ctl);
        delete m_engine;
        m_engine = built;
        return;
    }
    // A newer record supersedes a build still under way.
    if (m_pending) m_pending->Abandon();
    m_pending = BuildEngine(ctl);
}

// Never waits: an unfinished build is left for a later call. The first engine replaces a null
// m_engine, which RetireEngine ignores.
void VoiceFont::TakeBuiltEngine() {
    if (!m_pending || !m_pending->Done()) return;
    Zelm *built = m_pending->Take();
    m_pending.reset();
    if (!built) return;
    RetireEngine(m_engine);
    m_engine = built;
}

// True means only that no build is outstanding; the engine itself is swapped in by the next
// Process.
bool VoiceFont::WaitForEngine(int timeoutMs) const { return !m_pending || m_pending->Wait(timeoutMs); }

VoiceFontPtr VoiceFont::Create() { return VoiceFontPtr::FromNew(new VoiceFont); }

uint32_t VoiceFont::CallerFrame() const { return m_format.GetFrameSizeSamples(m_frameDuration); }
uint32_t VoiceFont::EngineFrame() const { return m_format.GetFrameSizeSamples(m_engineFrameDuration); }

void VoiceFont::FreeBuffers() {
    m_inFill = 0;
    hn_free_internal(m_in);
    m_in = nullptr;
    m_outFill = 0;
    hn_free_internal(m_out);
    m_out = nullptr;
    hn_free_internal(m_zeroFrame);
    m_zeroFrame = nullptr;
}

// m_format and m_frameDuration must be set first, since both frame lengths come from them. The
// output fill is saved before FreeBuffers clears it, but the samples are not: in the new buffer
// that count stands for silence.
bool VoiceFont::AllocateBuffers() {
    const uint32_t f = CallerFrame(), e = EngineFrame();
    const uint32_t keepOut = m_outFill;
    FreeBuffers();
    m_inCapacity = 2 * f;
    m_in = NewSamples(m_inCapacity);
    m_inFill = f;  // primed with one caller frame of silence
    m_outCapacity = 2 * f;
    m_out = NewSamples(m_outCapacity);
    m_outFill = keepOut < m_outCapacity ? keepOut : m_outCapacity;
    m_zeroFrame = NewSamples(e);
    // One failed allocation releases all three buffers, and Process returns early while m_in or
    // m_out is null.
    if (m_in && m_out && m_zeroFrame) return true;
    FreeBuffers();
    m_inCapacity = m_outCapacity = 0;
    return false;
}

VoidMethodResult VoiceFont::Init(const String &definition, const String &deltasText, const String &rulesText,
                                 const MediaFormat &format, const TimeSpan &frameDuration, bool) {
    // An empty definition succeeds and changes nothing, even on a font that is already running.
    if (definition.empty()) return VoidMethodResult(0);
    if (!SupportedRate(format.GetSamplesPerSecond())) return VoidMethodResult(kErrorInvalidArgument);

    HalynSystem::MethodResult<VoiceFontControlBlock> font =
        VoiceFontControlBlock::FromXml(definition, format.GetSamplesPerSecond());
    if (font.Failed()) return VoidMethodResult(font.GetError());
    VoiceFontControlBlock block = font.GetValue();
    block.SetControlBlockSampleRate(format.GetSamplesPerSecond());

    VoiceFontDeltas deltas;
    if (!deltasText.empty()) {
        HalynSystem::MethodResult<VoiceFontDeltas> read = VoiceFontDeltas::FromXml(deltasText);
        if (read.Failed()) return VoidMethodResult(read.GetError());
        deltas = read.GetValue();
    }
    // The rules serve only to check the deltas and are not kept. They are parsed even when no
    // deltas were given.
    if (!rulesText.empty()) {
        HalynSystem::MethodResult<VoiceFontRules> rules = VoiceFontRules::FromXml(rulesText);
        if (rules.Failed()) return VoidMethodResult(rules.GetError());
        if (rules.GetValue().Validate(deltas).size() > 0) return VoidMethodResult(kErrorInvalidArgument);
    }
    VoiceFontControlBlock merged;
    if (block.ApplyDeltas(deltas, merged).size() > 0) return VoidMethodResult(kErrorInvalidArgument);
    // The documents come from the service: a used argument that is not a
    // number must not reach the engine.
    if (Zelm::CheckCtl(merged.GetControlBlock()) != 0) return VoidMethodResult(kErrorInvalidArgument);

    // Only now that the documents are good: a failed Init leaves the font
    // running as it was, at the format it had.
    const MediaFormat oldFormat = m_format;
    const TimeSpan oldDuration = m_frameDuration;
    m_frameDuration = frameDuration;
    m_format = format;
    // AllocateBuffers carries this count over, so it is cleared first to start with an empty
    // output FIFO.
    m_outFill = 0;
    m_engineFrames = 0;
    if (!AllocateBuffers()) {
        m_format = oldFormat;
        m_frameDuration = oldDuration;
        return VoidMethodResult(kErrorNoReason);
    }
    InstallEngine(*merged.GetControlBlock());
    return VoidMethodResult(HasEngine() ? 0u : uint32_t(kErrorNoReason));
}

// The check comes first, so a bad record leaves the current engine untouched. While a build is
// pending, SetCtl is skipped: m_engine may still be null, and the pending build would replace it
// anyway.
VoidMethodResult VoiceFont::Retune(const ZELM_Ctl &ctl) {
    if (Zelm::CheckCtl(&ctl) != 0) return VoidMethodResult(kErrorInvalidArgument);
    if (!HasEngine()) return VoidMethodResult(0);
    // Arguments alone retune the engine in place; a new type or rate, or a
    // record arriving while another is being built, needs a new engine.
    if (m_pending || m_engine->SetCtl(&ctl) != 0) InstallEngine(ctl);
    return VoidMethodResult(0);
}

// A malformed definition is reported even when there is no engine to change. The deltas given to
// Init are not applied again here.
VoidMethodResult VoiceFont::Update(const String &definition, uint32_t sampleRate) {
    // The frames keep coming at the stored format's rate, so the record's
    // rate mode follows that rate once there is one.
    const uint32_t rate = m_format.GetSamplesPerSecond() ? m_format.GetSamplesPerSecond() : sampleRate;
    HalynSystem::MethodResult<VoiceFontControlBlock> font = VoiceFontControlBlock::FromXml(definition, rate);
    if (font.Failed()) return VoidMethodResult(font.GetError());
    if (!HasEngine()) return VoidMethodResult(0);
    return Retune(*font.GetValue().GetControlBlock());
}

void VoiceFont::Process(int16_t *pcm, const MediaFormat &format, uint32_t count) {
    TakeBuiltEngine();  // a frame boundary
    if (!HasEngine() || !pcm) return;
    if (format != m_format) {
        if (!SupportedRate(format.GetSamplesPerSecond())) return;
        m_format = format;
        // Starts from the newest record, which is the pending build's if there is one; reading the
        // running engine instead would lose that change.
        VoiceFontControlBlock block;
        if (m_pending)
            *block.GetControlBlock() = m_pending->Ctl();
        else
            m_engine->GetCtl(block.GetControlBlock());
        block.SetControlBlockSampleRate(format.GetSamplesPerSecond());
        Retune(*block.GetControlBlock());
        if (!AllocateBuffers()) return;
    }
    const uint32_t f = CallerFrame(), e = EngineFrame();
    // Every size below rests on frames of exactly the caller's length.
    if (count != f || e == 0 || e > kMaxEngineFrame || !m_in || !m_out) return;

    // Input: the newest samples win when the FIFO would overflow.
    if (count >= m_inCapacity) {
        std::memcpy(m_in, pcm + (count - m_inCapacity), m_inCapacity * sizeof(int16_t));
        m_inFill = m_inCapacity;
    } else {
        // Drops the oldest samples. With a capacity of 640, a fill of 500 and a count of 320, drop
        // is 180 and the FIFO ends full.
        if (m_inFill + count > m_inCapacity) {
            const uint32_t drop = m_inFill + count - m_inCapacity;
            std::memmove(m_in, m_in + drop, (m_inFill - drop) * sizeof(int16_t));
            m_inFill -= drop;
        }
        std::memcpy(m_in + m_inFill, pcm, count * sizeof(int16_t));
        m_inFill += count;
    }

    // Below three engine frames of input, pcm stays as it came and any queued output is discarded.
    if (m_inFill < 3 * e) {
        m_outFill = 0;
        return;
    }

    float in[kMaxEngineFrame], out[kMaxEngineFrame];
    // At 16 kHz with 20 ms frames, f is 320 and e is 128. The first call starts with 640 input
    // samples, runs three engine frames and gives 320, leaving 256 in and 64 out. The next runs
    // two and leaves 320 and 0. The remainders total 320 each time, so the delay holds at one
    // caller frame.
    while (m_outFill < f && m_inFill >= e && m_outFill + e <= m_outCapacity) {
        // Only a frame of exact zeros counts as silent; it bypasses the engine, whose state does
        // not advance.
        const bool silent = std::memcmp(m_in, m_zeroFrame, e * sizeof(int16_t)) == 0;
        for (uint32_t i = 0; i < e; ++i) in[i] = float(double(m_in[i]) * (1.0 / 32768.0));
        std::memmove(m_in, m_in + e, (m_inFill - e) * sizeof(int16_t));
        m_inFill -= e;
        // A missing engine, as during a first build, or a short result also yields silence, so the
        // FIFOs keep moving.
        if (silent || !m_engine || m_engine->Process(in, out, int(e)) != int(e)) std::memset(out, 0, e * sizeof(float));
        for (uint32_t i = 0; i < e; ++i) m_out[m_outFill + i] = VoiceFontSampleToPcm(out[i]);
        m_outFill += e;
        ++m_engineFrames;
    }
    // If fewer than f samples are ready, the tail of pcm keeps the caller's own samples.
    const uint32_t give = m_outFill < f ? m_outFill : f;
    std::memcpy(pcm, m_out, give * sizeof(int16_t));
    std::memmove(m_out, m_out + give, (m_outFill - give) * sizeof(int16_t));
    m_outFill -= give;
}

}  // namespace HalynVoiceFontZelm
