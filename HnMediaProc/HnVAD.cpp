/*
 * Decides whether audio holds speech and can fade the samples in place where speech starts and
 * ends. HnVADInitialize builds the hidden state; HnVADProcess then copies a frame, measures its
 * energy and runs one of two detectors. EnergyDetector compares 5 ms segments with a noise
 * histogram, while AutoDetector studies the spectrum of a whole 20 ms frame. Both keep their
 * levels in the same VadObj, from which the results are reported. HnVADUpdateLive changes settings
 * between frames and HnVADDestroy releases the state. Nothing here locks, so calls on one object
 * must not overlap.
 */
#include "HnMediaProc/HnVAD.h"

#include <kiss_fftr.h>

#include <cmath>
#include <cstring>
#include <new>

#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/HnVADMeter.h"
#include "halyn/hn_memory.h"

namespace {

constexpr uint16_t kMarker = 0xFACE;
// Level of amplitude 1 against full scale: 20 * log10(1 / 32767).
constexpr double kBottomDb = -90.30873;
constexpr double kLog10FullScale = 4.51545;  // log10 32768
constexpr float kSmoothing = 0.6f;           // the fourth value of the default record
constexpr int kBands = 5;
// In 20 ms frames, so a full reload holds speech for half a second.
constexpr int kAutoHangover = 25;
constexpr int kStartup = 10;
// Until this cap, averages weighted by 1 / frameCount are plain means; from then on they forget
// over about 500 frames, or ten seconds.
constexpr int kMaxFrameCount = 500;
// About -93 dB, where the noise estimates start too. Levels are floored here so that their
// logarithm stays finite.
constexpr double kStartLevel = 2.2387e-5;
// After speech the band noise estimates may sit well above the noise: they
// rise during speech and, with the frame count at its cap, fall back over
// about ten seconds. The minimum of each band's level over the last second
// (kept as five 10-frame sub-windows) bounds the estimate from above: plus
// how far that minimum lies below the noise's mean level (its depth, learnt
// in frames judged silent) and a margin of 2 dB, the bound sits just above
// the noise and bites only when the estimate is too high. The depth follows
// the noise: about 3 dB for white noise, far more for a babble.
constexpr int kMinimumSubFrames = 10;
constexpr int kMinimumSubWindows = 5;
constexpr double kMinimumMargin = 2.0;
// Mean level and depth are learnt over the first frames and then over
// silent frames, with the weight of one frame in 25.
constexpr int kDepthFrames = 25;
constexpr int kDepthStartup = 50;
// Before any speech the speech spreads still hold their start value, 4.5
// dB, and the offsets over the noise come to 2-3 dB: less than a noise's
// own band levels stray (about 2 dB for white noise in band 0), so noise
// alone passed as speech until someone spoke. Until the detector has heard
// speech (frames where band 0 and another band stood out together), its
// decisions read every speech spread as at least 7.75 dB; the spreads
// themselves learn as before.
constexpr double kUnheardSpread = 7.75;
constexpr int kHeardFrames = 10;

// Indexed by sensitivity, 0 to 100. A larger entry moves EnergyDetector's threshold away from the
// noise and toward a fixed -9 dB.
const float kSensitivityBezier[101] = {
    0.0f,       0.015f,    0.0259355f, 0.0345185f, 0.043055f, 0.0515615f, 0.060035f, 0.0684727f, 0.0768894f, 0.0852466f,
    0.0935768f, 0.10186f,  0.110109f,  0.118321f,  0.126493f, 0.134621f,  0.142717f, 0.150748f,  0.158756f,  0.16672f,
    0.174638f,  0.182506f, 0.190334f,  0.198103f,  0.205838f, 0.213519f,  0.221157f, 0.228746f,  0.236281f,  0.243758f,
    0.251196f,  0.258578f, 0.265898f,  0.273176f,  0.280392f, 0.287554f,  0.294666f, 0.301711f,  0.308704f,  0.315639f,
    0.32252f,   0.329339f, 0.336092f,  0.342797f,  0.34944f,  0.356023f,  0.362556f, 0.369024f,  0.375445f,  0.381805f,
    0.388119f,  0.394384f, 0.4006f,    0.406777f,  0.412924f, 0.41904f,   0.425134f, 0.431225f,  0.43731f,   0.44341f,
    0.449549f,  0.455733f, 0.461992f,  0.468352f,  0.474847f, 0.48151f,   0.488378f, 0.495504f,  0.502937f,  0.510732f,
    0.518948f,  0.527642f, 0.536881f,  0.546718f,  0.557203f, 0.568377f,  0.580276f, 0.592916f,  0.606299f,  0.62042f,
    0.635245f,  0.650763f, 0.666921f,  0.683666f,  0.700974f, 0.71879f,   0.737061f, 0.75574f,   0.774803f,  0.794196f,
    0.813881f,  0.833831f, 0.85401f,   0.874412f,  0.894987f, 0.915719f,  0.936616f, 0.957633f,  0.978765f,  0.999989f,
    1.0f};

struct AutoState {
    // level and previous are linear amplitudes. noise, offset and both spreads are in dB, the last
    // three measured upward from noise.
    double level[kBands], previous[kBands], noise[kBands], flux[kBands], offset[kBands], spreadSilence[kBands],
        spreadSpeech[kBands];
    double longTerm, deviation, previousCrest;
    int n, bins, hangover, frameCount;
    int speech;
    int start[kBands], end[kBands];
    double silenceMean[kBands];                      // of the band level in dB
    double depth[kBands];                            // that mean less the minimum, dB
    double minimumNow[kBands];                       // this sub-window's, dB
    double minimumPast[kMinimumSubWindows][kBands];  // the ones before
    int minimumFrames, minimumSlot, minimumFilled;
    int heard;  // frames with band 0 and another band over their offsets
    double width[kBands];
    float *weights;          // per bin, n / 2 + 1
    float *window;           // n
    float *input;            // n
    kiss_fft_cpx *spectrum;  // n / 2 + 1
    kiss_fftr_cfg fft;
};

// How far each band's offset lies on the way from its silence spread to its speech spread.
const double kBandWeight[kBands] = {0.55, 0.33, 0.33, 0.33, 0.33};
// Upper limits in dB for the speech spreads; the silence spreads are held to half of these.
const double kBandMaxSpread[kBands] = {28, 36, 24, 26, 18};

// The energy detector's memory: H counts hits per dB bin, P is the leading bin, N the noise
// amplitude drawn from it, L the smoothed level, M the background level, T the threshold and Q the
// hangover segments left.
struct VadObj {
    uint8_t decision;
    float N, D, inverseD, L, M, T, S, A, F;
    int16_t H[256];
    int16_t P, Q, hangoverReload;
    uint32_t rate;
};

}  // namespace

struct HnVADState {
    uint16_t marker;
    int16_t *copy;  // one 20 ms frame
    uint32_t copyCapacity;
    SOSFilter derumbler;  // 100 Hz
    uint64_t squaredAmplitude;
    uint64_t smoothed;
    // The verdict on the previous segment or frame; comparing it with the new one finds the edges
    // of speech.
    bool speaking;
    uint32_t segmentFill;  // samples of the partial 5 ms segment
    uint64_t segmentSum;   // and the sum of their magnitudes
    uint32_t segmentLength;
    bool fade;
    VadObj vad;
    uint32_t automatic;
    AutoState *autoState;
};

namespace {

bool SupportedRate(uint32_t r) { return r == 8000 || r == 16000 || r == 32000 || r == 48000; }

// Below amplitude 1 the result lies one bin width under the bottom, which EnergyDetector maps to
// bin 0 and does not count. Amplitude 1 maps to bin 1.
double DbOf(double v, double d) { return v < 1.0 ? kBottomDb - d : 20.0 * std::log10(v / 32767.0); }

// Maps amplitude 1 to 0 and 32767 to 1 on a dB scale; 327.67, at -40 dB, gives about 0.56.
float Norm(float v) { return v < 1.0f ? 0.0f : float(20.0 * std::log10(v / 32767.0) / -kBottomDb + 1.0); }

void FreeAuto(HnVADState *s) {
    AutoState *a = s->autoState;
    if (!a) return;
    if (a->fft) kiss_fftr_free(a->fft);
    hn_free_internal(a->weights);
    hn_free_internal(a->window);
    hn_free_internal(a->input);
    hn_free_internal(a->spectrum);
    hn_free_internal(a);
    s->autoState = nullptr;
}

bool MakeAuto(HnVADState *s, uint32_t rate) {
    FreeAuto(s);
    AutoState *a = static_cast<AutoState *>(hn_calloc_internal(1, sizeof(AutoState)));
    if (!a) return false;
    // Attached before the buffers are allocated, so that FreeAuto can release whatever exists if
    // one of them fails.
    s->autoState = a;
    // A 20 ms frame makes each FFT bin 50 Hz wide at every supported rate, so the same bin limits
    // serve them.
    a->n = int(rate / 50);
    a->bins = a->n / 2 + 1;
    // The ends are exclusive: band 1 takes bins 9 to 18, or 450 to 900 Hz.
    const int starts[kBands] = {1, 9, 19, 39, 79}, ends[kBands] = {9, 19, 39, 79, 139};
    const double widths[kBands] = {9, 10, 20, 40, 60};
    for (int k = 0; k < kBands; ++k) {
        a->start[k] = starts[k];
        a->end[k] = ends[k];
        a->width[k] = widths[k];
        a->level[k] = a->previous[k] = kStartLevel;
        a->noise[k] = -93.0;
        a->flux[k] = 0.0;
        a->offset[k] = 20.0;
        a->spreadSilence[k] = 0.5;
        a->spreadSpeech[k] = 4.5;
        a->minimumNow[k] = HUGE_VAL;
    }
    // At 8000 Hz there are just 81 bins, so bands 3 and 4 share bins 39 to 78, which band 3 has to
    // itself at higher rates.
    if (rate < 16000) {
        a->start[3] = 39, a->end[3] = 59, a->width[3] = 20;
        a->start[4] = 59, a->end[4] = 79, a->width[4] = 20;
    }
    a->weights = static_cast<float *>(hn_calloc_internal(size_t(a->bins), sizeof(float)));
    a->window = static_cast<float *>(hn_calloc_internal(size_t(a->n), sizeof(float)));
    a->input = static_cast<float *>(hn_calloc_internal(size_t(a->n), sizeof(float)));
    a->spectrum = static_cast<kiss_fft_cpx *>(hn_calloc_internal(size_t(a->bins), sizeof(kiss_fft_cpx)));
    a->fft = kiss_fftr_alloc(a->n, 0, nullptr, nullptr);
    if (!a->weights || !a->window || !a->input || !a->spectrum || !a->fft) {
        FreeAuto(s);
        return false;
    }
    // The weight grows by 3 dB each time j + 1 doubles: bin 1 gets 0 dB, bin 3 gets 3 dB and bin 7
    // gets 6 dB.
    for (int j = 0; j < a->bins; ++j)
        a->weights[j] = float(std::pow(10.0, (3.0 * std::log2(double(j + 1)) - 3.0) / 20.0));
    // A Hamming window, which tapers the frame's ends and so limits leakage between bins.
    for (int j = 0; j < a->n; ++j) a->window[j] = float(0.54 - 0.46 * std::cos(2.0 * M_PI * j / (a->n - 1)));
    return true;
}

void InitVad(VadObj &v, const HnVADObj &o) {
    std::memset(&v, 0, sizeof v);
    // Bin 1, the quietest one counted, starts ahead so that P names a filled bin from the
    // beginning.
    v.H[1] = 256;
    v.P = 1;
    v.F = float(o.noiseFloor);
    // Spreads 256 bins between amplitude 1 and the noise floor. A floor of 576 lies 55.2 dB above
    // the bottom, so a bin is about 0.22 dB wide.
    v.D = v.F < 1.0f ? 0.0f : float((20.0 * std::log10(v.F / 32767.0) - kBottomDb) / 256.0);
    v.inverseD = v.D > 0.0f ? 1.0f / v.D : 0.0f;
    v.S = float(1.0 + o.sensitivity / 100.0);  // kept in single precision: 43 selects entry 42
    v.A = kSmoothing;
    v.hangoverReload = int16_t(o.hangover);
    v.rate = o.sampleRate;
}

// One 5 ms segment's average magnitude m through the energy detector: 1
// speech, 0 silence.
int EnergyDetector(VadObj &v, float m) {
    v.L = v.A * v.L + (1.0f - v.A) * m;
    // Only segments below the noise floor feed the background level, at 5 percent each. If it
    // still exceeds L it is pulled halfway down.
    if (v.F > m) v.M = 0.95f * v.M + 0.05f * m;
    if (v.M > v.L) v.M = (v.M + v.L) / 2.0f;
    // A noise floor below 1 gives bins of no width: nothing is counted.
    if (v.F > v.L && v.D > 0.0f) {
        const double db = DbOf(v.M, v.D);
        double binValue = (db - kBottomDb + v.D) / v.D;
        int b = binValue < 0.0 ? 0 : binValue > 255.0 ? 255 : int(binValue);
        // A hit adds 257 and the loop below takes 1 from each filled bin, so a hit gains 256 net
        // while unused bins fade. The limit keeps the sum at 32766 or less, within int16_t.
        if (b > 0 && v.H[b] <= 32509) v.H[b] = int16_t(v.H[b] + 257);
        for (int i = 1; i < 256; ++i)
            if (v.H[i] > 0) --v.H[i];
        if (b > 0) {
            // A bin more than three above the leader needs a count over 10 percent higher; nearer
            // or lower bins just need a higher one. This makes the noise estimate slower to jump
            // up.
            if (b > v.P && b - v.P > 3) {
                if (v.H[b] > 1.1 * v.H[v.P]) v.P = int16_t(b);
            } else if (b > v.P) {
                if (v.H[b] > v.H[v.P]) v.P = int16_t(b);
            } else if (b < v.P) {
                if (v.H[b] > v.H[v.P]) v.P = int16_t(b);
            }
        }
        // Halving all bins keeps their proportions while making room for further hits.
        if (v.H[v.P] >= 16001)
            for (int i = 1; i < 256; ++i) v.H[i] = int16_t(v.H[i] / 2);
        // An empty bin needs four hits in a row to pass (4 * 256 = 1024, while three give 768).
        // Until the leader has that support, N keeps its value.
        if (v.H[v.P] >= 769) {
            const double vdb = v.P * v.D + kBottomDb - v.D;
            const float amplitude = float(vdb < kBottomDb ? 0.0 : std::pow(10.0, vdb / 20.0) * 32767.0);
            // The noise rises by 0.5 percent of the gap per segment and falls by 8 percent.
            const float f = amplitude > v.N ? 0.995f : 0.92f;
            v.N = f * v.N + (1.0f - f) * amplitude;
        }
    }
    // The same arithmetic as in HnVADSensitivityIndex; the two must stay in step.
    const int k = int((v.S - 1.0f) * 100.0f);
    const double bez = kSensitivityBezier[k < 0 ? 0 : k > 100 ? 100 : k];
    const double noiseDb = 20.0 * std::log10((v.N > 1.0f ? v.N : 1.0f) / 32767.0);
    // With entry 0 the threshold sits 0.5 dB over the noise, with entry 1 at -9 dB whatever the
    // noise. For noise at -60 dB and entry 0.336, it is -3.02 + 0.664 * -59.5 = -42.5 dB, an
    // amplitude near 245.
    const double tdb = -9.0 * bez + (1.0 - bez) * (noiseDb + 0.5);
    v.T = float(std::pow(10.0, tdb / 20.0) * 32767.0);
    // A reload of 100 keeps the next 100 quiet segments, half a second, as speech; the following
    // one takes Q to -1 and ends it.
    if (v.L >= v.T)
        v.Q = v.hangoverReload;
    else
        v.Q = int16_t(v.Q - 1);
    if (v.Q < 0) {
        v.Q = 0;
        // Each silent segment restarts the background level from the noise, so the next histogram
        // hit lies near N.
        v.M = v.N;
        v.decision = 0;
    } else {
        // During speech the smoothing restarts from the raw magnitude, so L reaches back one
        // segment at most.
        v.L = m;
        v.decision = 1;
    }
    return v.decision;
}

double Db20(double v) { return 20.0 * std::log10(v); }

int AutoDetector(HnVADState *s, const int16_t *samples) {
    AutoState &a = *s->autoState;
    VadObj &v = s->vad;
    const int n = a.n;
    double sum = 0.0, peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = samples[i] / 32768.0;
        sum += x * x;
        peak = std::fabs(x) > peak ? std::fabs(x) : peak;
        a.input[i] = float(x) * a.window[i];
    }
    const double r = std::sqrt(sum / n);
    // Peak over RMS in dB; an all-zero frame gets 0 instead of a division by zero.
    const double crest = r != 0.0 ? Db20(peak / r) : 0.0;
    a.longTerm = 0.999 * a.longTerm + 0.001 * r;
    a.deviation = 0.999 * a.deviation + 0.001 * std::fabs(r - a.longTerm);

    kiss_fftr(a.fft, a.input, a.spectrum);
    const double scale = 2.0 / n;
    for (int k = 0; k < kBands; ++k) {
        // Saved before it is overwritten, because the flux below compares the two frames.
        a.previous[k] = a.level[k];
        double bandSum = 0.0;
        for (int j = a.start[k]; j < a.end[k] && j < a.bins; ++j)
            bandSum += std::hypot(a.spectrum[j].r * scale, a.spectrum[j].i * scale) * a.weights[j];
        const double level = bandSum / a.width[k];
        a.level[k] = level > kStartLevel ? level : kStartLevel;
    }

    bool speechUpdate = false, silenceUpdate = false;
    int flag[kBands] = {0, 0, 0, 0, 0};
    int speech = 0;
    // Runs down a held speech decision. The speech spreads go on learning for counts 25 to 19, the
    // first seven frames after a full reload.
    auto hangoverStep = [&] {
        if (a.hangover > 0) {
            speech = 1;
            speechUpdate = a.hangover >= kAutoHangover - 6;
            --a.hangover;
        } else {
            speech = 0;
        }
    };
    // The first ten frames are taken as silence, so that the estimates have settled a little
    // before anything is compared with them.
    if (a.frameCount >= kStartup) {
        int count1 = 0, count2 = 0;
        double spread[kBands], offset[kBands];  // as the decisions read them
        for (int k = 0; k < kBands; ++k) {
            spread[k] = a.spreadSpeech[k];
            offset[k] = a.offset[k];
            if (a.heard < kHeardFrames && spread[k] < kUnheardSpread) {
                spread[k] = kUnheardSpread;
                // Uses the raised spread without changing the stored offset. With a silence spread
                // of 0.5, band 0 gets 0.5 + 0.55 * 7.25 = 4.49 dB.
                offset[k] = a.spreadSilence[k] + kBandWeight[k] * (spread[k] - a.spreadSilence[k]);
            }
        }
        for (int k = 1; k < kBands; ++k) {
            const double l = Db20(a.level[k]);
            if (l > a.noise[k] + offset[k]) {
                ++count1;
                flag[k] = 1;
            }
            if (l > a.noise[k] + 0.72 * spread[k]) ++count2;
        }
        flag[0] = Db20(a.level[0]) > a.noise[0] + offset[0];
        // Peaky frames such as clicks can neither start speech nor teach the silence spreads; they
        // just use up hangover. The crest of the frame before counts too, which holds back the one
        // after a strong peak.
        const bool lowCrest = crest <= 12.5 && a.previousCrest < 15.0;
        if (lowCrest) {
            silenceUpdate = true;
            const bool both = count1 > 0 && flag[0];
            // Weaker evidence: two upper bands well over the noise, with band 0 raised only a
            // little.
            const bool second = count2 >= 2 && Db20(a.level[0]) > a.noise[0] + 1.1 * a.spreadSilence[0];
            if (both && a.heard < kHeardFrames) ++a.heard;
            if (second || both) {
                speech = 1;
                speechUpdate = true;
                // Band 0 together with an upper band reloads all 25 frames. The weaker evidence
                // runs 4, 3, 2, 1 and back to 4, so it builds no long hold of its own.
                if (both)
                    a.hangover = kAutoHangover;
                else if (a.hangover <= 1)
                    a.hangover = 4;
                else if (a.hangover > 0)
                    --a.hangover;
            } else {
                // A raised top band prolongs a hold that has at least five frames left. The reload
                // of 18 lies below hangoverStep's learning limit of 19, so these frames extend
                // speech without training the speech spreads.
                if (Db20(a.level[4]) > a.noise[4] + 0.5 * spread[4] && a.hangover >= 5) a.hangover = kAutoHangover - 7;
                hangoverStep();
            }
        } else {
            hangoverStep();
        }
    } else {
        silenceUpdate = true;
    }

    double minimum[kBands];
    for (int k = 0; k < kBands; ++k) {
        const double l = Db20(a.level[k]);
        if (l < a.minimumNow[k]) a.minimumNow[k] = l;
        minimum[k] = a.minimumNow[k];
        for (int w = 0; w < a.minimumFilled; ++w)
            if (a.minimumPast[w][k] < minimum[k]) minimum[k] = a.minimumPast[w][k];
    }
    // Read before the rotation below, so that it describes the minimum just taken. The bound is
    // applied once five sub-windows, 50 frames, are stored.
    const bool minimumKnown = a.minimumFilled == kMinimumSubWindows;
    if (++a.minimumFrames == kMinimumSubFrames) {
        for (int k = 0; k < kBands; ++k) {
            a.minimumPast[a.minimumSlot][k] = a.minimumNow[k];
            a.minimumNow[k] = HUGE_VAL;
        }
        a.minimumSlot = (a.minimumSlot + 1) % kMinimumSubWindows;
        if (a.minimumFilled < kMinimumSubWindows) ++a.minimumFilled;
        a.minimumFrames = 0;
    }

    // Raised before use, so cnt is at least 1 in the divisions below.
    if (a.frameCount < kMaxFrameCount) ++a.frameCount;
    const double cnt = a.frameCount;
    for (int k = 0; k < kBands; ++k) {
        const double lp = std::log10(a.previous[k]);
        // A level of exactly 1 has a logarithm of 0 and would divide by zero.
        const double change = lp != 0.0 ? std::fabs((std::log10(a.level[k]) - lp) / lp) : 0.0;
        a.flux[k] = std::fmin(3.0, 0.95 * a.flux[k] + 0.05 * change);
        // While speech varies, the noise does not follow the level; it creeps up 0.2 dB a frame,
        // or 10 dB a second, if loudness is steady. Speech with an almost constant level takes the
        // averaging branch instead, so a steady noise mistaken for speech is learnt in time.
        if (speech && a.flux[k] >= 0.02) {
            if (0.75 * a.longTerm > a.deviation) a.noise[k] += 0.2;
        } else if (a.level[k] > kStartLevel) {
            // A running mean in dB. Levels at the floor are left out, so digital silence does not
            // drag the estimate down.
            a.noise[k] = (1.0 - 1.0 / cnt) * a.noise[k] + (20.0 / cnt) * std::log10(a.level[k]);
        }
        if (!speech || a.frameCount <= kDepthStartup) {
            // Frame 1 has weight 1 and replaces the zero start; from frame 25 on the weight stays
            // at 1/25.
            const double w = 1.0 / (a.frameCount < kDepthFrames ? a.frameCount : kDepthFrames);
            a.silenceMean[k] += w * (Db20(a.level[k]) - a.silenceMean[k]);
            if (a.frameCount >= kStartup) {
                const int n = a.frameCount - kStartup + 1;
                a.depth[k] += (a.silenceMean[k] - minimum[k] - a.depth[k]) / (n < kDepthFrames ? n : kDepthFrames);
            }
        }
        // With a minimum of -60 dB and a depth of 3 dB, the estimate is held at -55 dB or below.
        if (minimumKnown && a.noise[k] > minimum[k] + a.depth[k] + kMinimumMargin)
            a.noise[k] = minimum[k] + a.depth[k] + kMinimumMargin;
        const double d = Db20(a.level[k]) - a.noise[k];
        if (speech) {
            if (speechUpdate && d > 0.0 && flag[k]) {
                a.spreadSpeech[k] = (1.0 - 2.0 / cnt) * a.spreadSpeech[k] + 2.0 * d / cnt;
                if (a.spreadSpeech[k] > kBandMaxSpread[k]) a.spreadSpeech[k] = kBandMaxSpread[k];
            }
            // Keeps the speech spread at least 3 dB over the silence spread, so the offset derived
            // below stays above the latter.
            if (a.spreadSpeech[k] < a.spreadSilence[k] + 3.0) a.spreadSpeech[k] = a.spreadSilence[k] + 3.0;
        } else if (silenceUpdate && d > 0.5) {
            // Frames within 0.5 dB of the noise are skipped, so this learns how far noise strays
            // upward and not its average.
            a.spreadSilence[k] = (1.0 - 1.0 / cnt) * a.spreadSilence[k] + d / cnt;
            if (a.spreadSilence[k] > kBandMaxSpread[k] / 2.0) a.spreadSilence[k] = kBandMaxSpread[k] / 2.0;
        }
    }
    double noiseSum = 0.0, thresholdSum = 0.0, maxLevel = 0.0;
    for (int k = 0; k < kBands; ++k) {
        noiseSum += a.noise[k];
        thresholdSum += a.noise[k] + a.offset[k];  // the offsets of the frame before
        maxLevel = a.level[k] > maxLevel ? a.level[k] : maxLevel;
    }
    // Renewed after the decision, so a frame is judged with what was learnt up to the one before.
    for (int k = 0; k < kBands; ++k)
        a.offset[k] = a.spreadSilence[k] + kBandWeight[k] * (a.spreadSpeech[k] - a.spreadSilence[k]);
    a.previousCrest = crest;
    // Dividing by 100 takes the mean of the five bands (5) and turns dB into amplitude (20). While
    // automatic mode is on, these fields feed only the reported levels.
    v.N = float(std::pow(10.0, noiseSum / 100.0) * 32767.0);
    v.T = float(std::pow(10.0, thresholdSum / 100.0) * 32767.0);
    v.L = v.A * v.L + (1.0f - v.A) * float(32767.0 * maxLevel);
    v.M = 0.95f * v.M + 0.05f * float(32767.0 * maxLevel);
    a.speech = speech;
    return speech;
}

// Values out of range are replaced, not clamped: a hangover of 501 becomes 100, not 500.
void ReplaceOutOfRange(HnVADObj *obj) {
    if (obj->hangover > 500) obj->hangover = 100;
    if (obj->sensitivity > 100) obj->sensitivity = 43;
    if (obj->noiseFloor > 20000) obj->noiseFloor = 576;
    if (obj->automaticMode > 1) obj->automaticMode = 0;
}

HnVADState *Valid(const HnVADObj *obj) {
    return obj && obj->state && obj->state->marker == kMarker ? obj->state : nullptr;
}

}  // namespace

// In single precision 1.43 falls slightly short and the cast drops the fraction, so 43 gives 42.
int HnVADSensitivityIndex(uint32_t sensitivity) {
    const float s = float(1.0 + sensitivity / 100.0);
    return int((s - 1.0f) * 100.0f);
}

int HnVADInitialize(HnVADObj *obj) {
    if (!obj) return 1;
    if (!SupportedRate(obj->sampleRate)) return 2;
    ReplaceOutOfRange(obj);
    // Releases the state of an earlier call. Valid reads through obj->state, so that pointer must
    // be null or valid even before the first initialization.
    HnVADDestroy(obj);
    HnVADState *s = static_cast<HnVADState *>(hn_calloc_internal(1, sizeof(HnVADState)));
    if (!s) return 1;
    s->copyCapacity = obj->sampleRate / 50;
    s->copy = static_cast<int16_t *>(hn_calloc_internal(s->copyCapacity, sizeof(int16_t)));
    SOSFilterCreateDerumbler100Hz(&s->derumbler, obj->sampleRate);
    s->segmentLength = obj->sampleRate / 200;
    s->fade = obj->fadeSpeechTransitions != 0;
    InitVad(s->vad, *obj);
    s->automatic = obj->automaticMode;
    // Marker and pointer are set before the failure check, because HnVADDestroy ignores an object
    // without them and would not release a half-built state.
    s->marker = kMarker;
    obj->state = s;
    if (!s->copy || s->derumbler.sections == 0 || (s->automatic && !MakeAuto(s, obj->sampleRate))) {
        HnVADDestroy(obj);
        return 1;
    }
    obj->decision = 0;
    obj->level = 0.0;
    obj->smoothedEnergy = 0;
    obj->fastLevel = obj->noiseLevel = obj->threshold = 0.0f;
    return 0;
}

void HnVADDestroy(HnVADObj *obj) {
    HnVADState *s = Valid(obj);
    if (!s) return;
    hn_free_internal(s->copy);
    SOSFilterFreeHeap(&s->derumbler);
    FreeAuto(s);
    s->marker = 0;
    hn_free_internal(s);
    obj->state = nullptr;
}

// The noise history survives a change of settings. Without a valid state the call does nothing.
void HnVADUpdateLive(HnVADObj *obj, uint32_t sensitivity, uint32_t hangover, uint32_t automatic) {
    HnVADState *s = Valid(obj);
    if (!s) return;
    obj->sensitivity = sensitivity;
    obj->hangover = hangover;
    ReplaceOutOfRange(obj);
    s->vad.S = float(1.0 + obj->sensitivity / 100.0);
    s->vad.hangoverReload = int16_t(obj->hangover);
    // Values other than 0 and 1 leave the mode alone. Switching on starts AutoState's learning
    // afresh; if it cannot be built, the energy detector stays in use.
    if (automatic == 1 && !s->automatic) {
        if (MakeAuto(s, obj->sampleRate)) s->automatic = 1;
    } else if (automatic == 0 && s->automatic) {
        FreeAuto(s);
        s->automatic = 0;
    }
    // Tells the caller which mode is really in effect.
    obj->automaticMode = s->automatic;
}

// Accepts at most 20 ms and returns 1 otherwise. The fades write into samples, so the detectors
// work on a copy taken first.
int HnVADProcess(HnVADObj *obj, int16_t *samples, uint32_t count) {
    HnVADState *s = Valid(obj);
    if (!s || !samples || count > s->copyCapacity) return 1;
    // 1. The copy the detector reads.
    for (uint32_t i = 0; i < count; ++i) {
        if (s->automatic) {
            s->copy[i] = samples[i];
        } else {
            // The filter is fed sample by sample through the object's own state, so frames must
            // arrive in order.
            const double y = SOSFilterProcess(&s->derumbler, samples[i]);
            s->copy[i] = int16_t(y > 32767.0 ? 32767.0 : y < -32768.0 ? -32768.0 : y);
        }
    }
    // 2. Energy of the raw samples.
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    const double r = count ? std::sqrt(sum / count) / 32768.0 : 0.0;
    const uint64_t amplitude = uint64_t(32768.0 * r);
    s->squaredAmplitude = amplitude * amplitude;
    double e = 0.0;
    // Maps level to 0..1 on a log scale: full scale gives 1, one sample step about 0, and 0.01
    // gives 2.515 / 4.515 = 0.56.
    if (r >= 1.0 / 32768.0) e = std::fmin(1.0, std::fmax(0.0, (std::log10(r) + kLog10FullScale) / kLog10FullScale));
    // Half old and half new, in fixed point where 2^30 stands for 1, so the value also fits the
    // 32-bit result.
    s->smoothed = uint64_t(0.5 * double(s->smoothed) + 0.5 * e * 1073741824.0);

    // 3. The decision.
    if (!obj->noDecision) {
        if (s->automatic) {
            // The FFT length is fixed, so a shorter frame gets no new decision and the object
            // keeps the last one.
            if (count == uint32_t(s->autoState->n)) {
                int d = AutoDetector(s, s->copy);
                if (d == 1) {
                    if (!s->speaking && s->fade) FadeIn(samples, count / 4);
                } else if (s->speaking) {
                    if (s->fade) FadeOut(samples, count);
                    // 2 marks the single frame in which speech ends; a silent frame after it
                    // reports 0.
                    d = 2;
                }
                s->speaking = d == 1;
                obj->decision = d;
            }
        } else {
            bool anySpeech = false, ended = false;
            uint32_t segmentStart = 0;  // where this frame's part of the segment starts
            for (uint32_t i = 0; i < count; ++i) {
                s->segmentSum += uint64_t(std::abs(int(s->copy[i])));
                ++s->segmentFill;
                if (s->segmentFill < s->segmentLength && i + 1 < count) continue;
                // The sum and the count stay in the state, so a segment may span two calls.
                if (s->segmentFill < s->segmentLength) break;  // continues in the next frame
                const float m = float(s->segmentSum / s->segmentFill);
                const int d = EnergyDetector(s->vad, m);
                // The earlier samples of a segment begun in the last call were already handed
                // back, so a fade covers just the part in this frame.
                int16_t *part = samples + segmentStart;
                const uint32_t partLength = i + 1 - segmentStart;
                if (d == 1) {
                    if (!s->speaking && s->fade) FadeIn(part, partLength);
                    anySpeech = true;
                    // Speech that returns within the frame cancels the ending: verdicts 1, 0, 1, 1
                    // report 1, while 1, 1, 0, 0 report 2.
                    ended = false;
                } else if (s->speaking) {
                    if (s->fade) FadeOut(part, partLength);
                    ended = true;
                } else if (s->fade) {
                    Silence(part, partLength);
                }
                s->speaking = d == 1;
                s->segmentFill = 0;
                s->segmentSum = 0;
                segmentStart = i + 1;
            }
            obj->decision = ended ? 2 : anySpeech ? 1 : 0;
        }
    }
    // 4. Results.
    obj->smoothedEnergy = uint32_t(s->smoothed);
    // Refreshed on each accepted call; with noDecision set, the detector levels are those of the
    // last decision made.
    obj->fastLevel = Norm(s->vad.L);
    obj->noiseLevel = Norm(s->vad.N);
    obj->threshold = Norm(s->vad.T);
    // Dividing by 2^30, which is 32768 squared, brings the energy into the range 0 to 1.
    if (obj->levelMeterWanted)
        obj->level = HnVADNormalizedEnergyToVuMeterLevel(double(s->squaredAmplitude) / 1073741824.0, obj->decision);
    return 0;
}
