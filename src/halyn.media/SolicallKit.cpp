/*
 * Cancels echo and controls gain on 20 ms frames, with separate speexdsp states for each channel
 * number, all kept in one process-wide object. SoliCallPackageInit must succeed first, as both
 * init calls check its flag. An echo channel then needs SoliCallAECInit followed by SoliCallInit
 * with a record of the same kind and frame size; a gain channel needs SoliCallInit alone. On each
 * tick the far frame is stored first, and the next near frame is cancelled against it and uses it
 * up.
 */
#include "SolicallKit.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace HalynMedia {

// These checks stop the build when an edit to the record shifts a field, since callers and kit
// must agree on every offset.
static_assert(sizeof(sSoliCallInit) == 112, "the kit's record is 112 bytes");
static_assert(offsetof(sSoliCallInit, sBitsPerSample) == 8, "layout");
static_assert(offsetof(sSoliCallInit, iFrequency) == 12, "layout");
static_assert(offsetof(sSoliCallInit, sFrameSize) == 16, "layout");
static_assert(offsetof(sSoliCallInit, sLookAheadSize) == 18, "layout");
static_assert(offsetof(sSoliCallInit, ucParam21) == 21, "layout");
static_assert(offsetof(sSoliCallInit, sParam22) == 22, "layout");
static_assert(offsetof(sSoliCallInit, sParam34) == 34, "layout");
static_assert(offsetof(sSoliCallInit, sDelaySize) == 36, "layout");
static_assert(offsetof(sSoliCallInit, sParam40) == 40, "layout");
static_assert(offsetof(sSoliCallInit, ucParam42) == 42, "layout");
static_assert(offsetof(sSoliCallInit, bDoNotChangeTheOutput) == 43, "layout");
static_assert(offsetof(sSoliCallInit, ucParam45) == 45, "layout");
static_assert(offsetof(sSoliCallInit, iParam48) == 48, "layout");
static_assert(offsetof(sSoliCallInit, iMinimumLevel) == 52, "layout");
static_assert(offsetof(sSoliCallInit, iMaximumLevel) == 56, "layout");
static_assert(offsetof(sSoliCallInit, sAECTypeParam) == 74, "layout");
static_assert(offsetof(sSoliCallInit, sMaxAsyncSpeakerDelayAECParam) == 76, "layout");
static_assert(offsetof(sSoliCallInit, sMaxAsyncMicDelayAECParam) == 78, "layout");
static_assert(offsetof(sSoliCallInit, sSensitivityLevelAECParam) == 80, "layout");
static_assert(offsetof(sSoliCallInit, sAggressiveLevelAECParam) == 84, "layout");
static_assert(offsetof(sSoliCallInit, sAECHowlingLevelTreatment) == 86, "layout");
static_assert(offsetof(sSoliCallInit, sMaxCoefInAECParam) == 88, "layout");
static_assert(offsetof(sSoliCallInit, sMinCoefInAECParam) == 90, "layout");
static_assert(offsetof(sSoliCallInit, sAECTailType) == 92, "layout");
static_assert(offsetof(sSoliCallInit, sAECMinTailType) == 94, "layout");
static_assert(offsetof(sSoliCallInit, iNumberOfSamplesInAECBurst) == 96, "layout");
static_assert(offsetof(sSoliCallInit, iNumberOfSamplesInHighConfidenceAECBurst) == 100, "layout");
static_assert(offsetof(sSoliCallInit, sAECMinOutputPercentageDuringEcho) == 104, "layout");
static_assert(offsetof(sSoliCallPackageInit, pReserved) == 8, "layout");

namespace {

// The kit's version number (its own choice).
constexpr uint32_t kKitVersion = 0x00010000;
// A near-end frame is echo when the far end carried sound (mean square over
// this floor, about -50 dBFS) and cancelling removed more than half of the
// frame's energy.
constexpr double kFarEnergyFloor = 100.0 * 100.0;
constexpr double kEchoOutputRatio = 0.5;

// The canceller alone: a residual-echo stage after it (the preprocessor with
// its denoiser off) suppressed nothing measurable yet delayed the near end by
// a frame and cost more than the canceller.
struct EchoChannel {
    SpeexEchoState *echo = nullptr;
    int samples = 0;  // per 20 ms frame
    bool ready = false;
    // The far frame for the next near frame; it serves that frame only, so a
    // tick without a far frame (nobody talks) is silence, not the last one again.
    std::vector<int16_t> far;
    bool haveFar = false;
    std::vector<int16_t> out;
};

struct GainChannel {
    SpeexPreprocessState *agc = nullptr;
    int samples = 0;
};

// The gain and echo halves are independent: the same channel number can be in use in both at once.
struct Kit {
    bool initialised = false;
    EchoChannel echo[kSoliCallChannels];
    GainChannel gain[kSoliCallChannels];
};

// Built on the first call and shared by every entry point, so channel state lasts until it is
// terminated or initialised again.
Kit &TheKit() {
    static Kit kit;
    return kit;
}

bool ValidChannel(int channel) { return channel >= 0 && channel < kSoliCallChannels; }

// Summed in double because one full-scale square is already 2^30, and two of them would overflow a
// 32-bit int. An empty frame gives 0 instead of dividing by zero.
double MeanSquare(const int16_t *s, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return n > 0 ? sum / n : 0.0;
}

// The struct holds a raw pointer, so the state must be destroyed before the fresh value overwrites
// it. The reset also clears ready and haveFar, which makes the frame calls refuse the channel
// until both init steps are done again. A channel with no state is accepted.
void EndEcho(EchoChannel &c) {
    if (c.echo) speex_echo_state_destroy(c.echo);
    c = EchoChannel();
}

void EndGain(GainChannel &c) {
    if (c.agc) speex_preprocess_state_destroy(c.agc);
    c = GainChannel();
}

// Returns the samples in 20 ms, or 0 for a null record or a rate that cannot be used. The rate
// must divide by 50 to give a whole frame: 16000 gives 320 and 22050 gives 441, but 11025 is
// refused.
int FrameSamples(const sSoliCallInit *record) {
    if (!record || record->iFrequency < 8000 || record->iFrequency > 96000 || record->iFrequency % 50) return 0;
    return record->iFrequency / 50;
}

}  // namespace

int SoliCallPackageInit(const sSoliCallPackageInit *package) {
    if (!package || package->sVersion != 5) return 1;
    TheKit().initialised = true;
    return 0;
}

int SoliCallVersion(uint32_t *version) {
    if (!version) return 1;
    *version = kKitVersion;
    return 0;
}

// First of the two echo steps: it allocates the canceller but leaves ready false, so frames are
// still refused until SoliCallInit runs. Calling it on a channel in use drops the old canceller
// and what it had learned.
int SoliCallAECInit(int channel, const sSoliCallInit *record) {
    Kit &kit = TheKit();
    const int samples = FrameSamples(record);
    // A null record makes samples 0, so that test has to come before the record is read.
    if (!kit.initialised || !ValidChannel(channel) || samples == 0 || record->uiRecordKind != kSoliCallEchoRecord)
        return 1;
    EchoChannel &c = kit.echo[channel];
    EndEcho(c);
    int rate = record->iFrequency;
    // At 16000 Hz this is a 320-sample frame and a 4000-sample tail.
    c.echo = speex_echo_state_init(samples, rate / 4);
    if (!c.echo) {
        EndEcho(c);
        return 1;
    }
    // speexdsp assumes 8000 Hz until told otherwise, so the real rate has to be set before the
    // first frame.
    speex_echo_ctl(c.echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    c.samples = samples;
    // Both buffers get their full size here, so the frame calls can copy into them without
    // allocating.
    c.far.assign(samples, 0);
    c.out.assign(samples, 0);
    return 0;
}

// The record kind picks the work: an echo record only marks a prepared canceller as ready, while a
// gain record builds a new preprocessor and replaces the one the channel had.
int SoliCallInit(int channel, const sSoliCallInit *record) {
    Kit &kit = TheKit();
    const int samples = FrameSamples(record);
    if (!kit.initialised || !ValidChannel(channel) || samples == 0) return 1;
    if (record->uiRecordKind == kSoliCallEchoRecord) {
        // The echo canceller's processing is its own, set up by AECInit.
        EchoChannel &c = kit.echo[channel];
        // The buffers were sized by SoliCallAECInit, so a record with another frame size is
        // refused.
        if (!c.echo || c.samples != samples) return 1;
        c.ready = true;
        return 0;
    }
    if (record->uiRecordKind != kSoliCallGainRecord) return 1;
    // A minimum of zero or less becomes 30, and a maximum below the minimum is raised to it. The
    // ratio is thus never under 1: levels of 0 and 20 become 30 and 30, which allows 0 dB of gain.
    const int minimum = record->iMinimumLevel > 0 ? record->iMinimumLevel : 30;
    const int maximum = record->iMaximumLevel > minimum ? record->iMaximumLevel : minimum;
    GainChannel &g = kit.gain[channel];
    EndGain(g);
    g.agc = speex_preprocess_state_init(samples, record->iFrequency);
    if (!g.agc) return 1;
    int on = 1, off = 0;
    // Denoising and dereverberation are turned off explicitly, leaving gain control as the stage
    // asked for.
    speex_preprocess_ctl(g.agc, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(g.agc, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(g.agc, SPEEX_PREPROCESS_SET_AGC, &on);
    // speexdsp reads this setting through a float pointer, whereas the maximum gain below is read
    // as an integer, so the variable types matter.
    float level = 8000.0f;
    speex_preprocess_ctl(g.agc, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    // The levels' ratio bounds the gain: 300 over 30 allows 20 dB.
    int maxGain = int(std::lround(20.0 * std::log10(double(maximum) / minimum)));
    speex_preprocess_ctl(g.agc, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGain);
    g.samples = samples;
    return 0;
}

// Keeps only the newest far frame: a second one arriving before the near frame overwrites the
// first. Nothing is cancelled here; the near frame's call does that.
int SoliCallAECProcessSpkFrame(int channel, const int16_t *far, int bytes) {
    if (!ValidChannel(channel)) return 1;
    EchoChannel &c = TheKit().echo[channel];
    if (!c.ready || !far) return 1;
    if (bytes != c.samples * 2) return 0;  // not a frame of this rate: ignored
    std::memcpy(c.far.data(), far, size_t(bytes));
    c.haveFar = true;
    return 0;
}

// Cancels one near frame against the stored far frame, or against silence if none came, and
// reports through echo whether the frame was mostly echo. in and out may be the same buffer.
int SoliCallAECProcessMicFrame(int channel, int16_t *in, int bytes, int16_t *out, int *ignored, int *echo) {
    // Cleared before any check, so the flags read 0 on failure and on frames that are passed
    // through.
    if (ignored) *ignored = 0;
    if (echo) *echo = 0;
    if (!ValidChannel(channel) || !in || !out) return 1;
    EchoChannel &c = TheKit().echo[channel];
    if (!c.ready) return 1;
    if (bytes != c.samples * 2) {
        // A negative size is taken as 0, because as size_t it would become a huge copy.
        if (out != in) std::memmove(out, in, size_t(bytes > 0 ? bytes : 0));
        return 0;
    }
    // Measured now because the far buffer is zeroed further down.
    const double farEnergy = c.haveFar ? MeanSquare(c.far.data(), c.samples) : 0.0;
    // Taken before the result is copied out, since that copy overwrites the input when the caller
    // works in place.
    const double inEnergy = MeanSquare(in, c.samples);
    speex_echo_cancellation(c.echo, in, c.far.data(), c.out.data());
    // Uses up the far frame. Without this the next near frame would be cancelled against old
    // sound.
    if (c.haveFar) {
        std::fill(c.far.begin(), c.far.end(), int16_t(0));
        c.haveFar = false;
    }
    const double outEnergy = MeanSquare(c.out.data(), c.samples);
    std::memcpy(out, c.out.data(), size_t(bytes));
    // With a far mean square of 250000 and an input of 1000000, an output of 400000 is flagged as
    // echo and one of 600000 is not.
    if (echo) *echo = farEnergy > kFarEnergyFloor && outEnergy < kEchoOutputRatio * inEnergy ? 1 : 0;
    return 0;
}

// Copies the input to out and runs gain control there in place, so out needs room for bytes even
// when the frame has an odd size. On failure outBytes is not written.
int SoliCallProcessFrame(int channel, const int16_t *in, int bytes, int16_t *out, int *outBytes, int *ignored1,
                         int *ignored2, int *ignored3, int *ignored4, int *ignored5, int *ignored6) {
    for (int *p : {ignored1, ignored2, ignored3, ignored4, ignored5, ignored6})
        if (p) *p = 0;
    if (!ValidChannel(channel) || !in || !out || !outBytes || bytes < 0) return 1;
    GainChannel &g = TheKit().gain[channel];
    if (!g.agc) return 1;
    // memmove, because in and out may overlap or be the same buffer.
    std::memmove(out, in, size_t(bytes));
    *outBytes = bytes;
    // The preprocessor has a fixed frame: any other size passes unchanged.
    if (bytes == g.samples * 2) speex_preprocess_run(g.agc, out);
    return 0;
}

// Accepts a channel that got only the first init step. Ending a channel that has no canceller,
// such as a second call in a row, returns 1.
int SoliCallAECTerminate(int channel) {
    if (!ValidChannel(channel)) return 1;
    EchoChannel &c = TheKit().echo[channel];
    if (!c.echo) return 1;
    EndEcho(c);
    return 0;
}

// Ends the gain half only; an echo canceller under the same number stays until
// SoliCallAECTerminate.
int SoliCallTerminate(int channel) {
    if (!ValidChannel(channel)) return 1;
    GainChannel &g = TheKit().gain[channel];
    if (!g.agc) return 1;
    EndGain(g);
    return 0;
}

}  // namespace HalynMedia
