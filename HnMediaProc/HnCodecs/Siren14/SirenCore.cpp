// The transform coder: lapped transform, envelope, categorization with rate
// control, vector quantization with Huffman codes, and the decoder's checks,
// noise fill and concealment.
#include "HnCodecs/Siren14/SirenCore.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>

#include "HnCodecs/Siren14/SirenTables.h"

namespace siren {
namespace {

// Each run of 20 coefficients shares one power index and one category, so region r covers
// coefficients 20r to 20r + 19 in the encoder and the decoder alike.
constexpr int kRegionSize = 20;
// Smallest step between neighbouring indices. Envelope codes count up from it, so code number 0
// means -12 and 23 means +11.
constexpr int kDrpDiffMin = -12;
// Shifts the first region's index into an unsigned 5-bit field: a sent value of 0 to 31 stands for
// an index of -7 to 24.
constexpr int kEsfAdjustment = 7;
constexpr int kNumCategories = 8;
constexpr double kPi = 3.141592653589793;

// DCT-IV of length N through a complex FFT of length N/2 (5 * 2^k points).
struct DctSet {
    int n = 0;
    float scale = 0;
    std::complex<float> pre[kHnSirenMaxDctLength / 2];
    std::complex<float> post[kHnSirenMaxDctLength / 2];
    std::complex<float> twiddle[kHnSirenMaxDctLength / 2];

    // Must run before Run or Fft, which take both the length and the factors from here. The scale
    // sqrt(2/n) makes the transform its own inverse, which is why the forward and the inverse
    // lapped transform can call the same s->dct.
    void Build(int length) {
        n = length;
        const int m = n / 2;
        scale = static_cast<float>(std::sqrt(2.0 / n));
        for (int i = 0; i < m; ++i) {
            pre[i] = std::polar(1.0, -kPi * (4 * i + 1) / (4.0 * n));
            post[i] = std::polar(1.0, -kPi * i / n);
            twiddle[i] = std::polar(1.0, -2.0 * kPi * i / m);
        }
    }

    // Decimation in time down to 5-point transforms.
    void Fft(const std::complex<float> *in, int stride, std::complex<float> *out, int size) const {
        const int m = n / 2;
        if (size == 5) {
            const int step = m / 5;
            for (int k = 0; k < 5; ++k) {
                std::complex<float> sum = 0;
                // The twiddle table holds one full turn in m steps, so exponents are reduced
                // modulo 5 before scaling to keep the subscript below m.
                for (int j = 0; j < 5; ++j) sum += in[j * stride] * twiddle[((j * k) % 5) * step];
                out[k] = sum;
            }
            return;
        }
        const int half = size / 2;
        // Even points land in the first half of out and odd points in the second, and the loop
        // below merges them in place. in and out must be different buffers. Lengths 320 and 640
        // start at 160 and 320 points, which halve exactly down to 5.
        Fft(in, stride * 2, out, half);
        Fft(in + stride, stride * 2, out + half, half);
        const int step = m / size;
        for (int k = 0; k < half; ++k) {
            const std::complex<float> e = out[k];
            const std::complex<float> o = out[k + half] * twiddle[k * step];
            out[k] = e + o;
            out[k + half] = e - o;
        }
    }

    // Packs even samples from the front and odd samples from the back into n/2 complex points,
    // then unpacks the bins the same way. The input is fully copied into z before out is written,
    // so both may be the same array.
    void Run(const float *in, float *out) const {
        const int m = n / 2;
        std::complex<float> z[kHnSirenMaxDctLength / 2];
        std::complex<float> bins[kHnSirenMaxDctLength / 2];
        for (int i = 0; i < m; ++i) z[i] = std::complex<float>(in[2 * i], in[n - 1 - 2 * i]) * pre[i];
        Fft(z, 1, bins, m);
        for (int k = 0; k < m; ++k) {
            const std::complex<float> w = bins[k] * post[k];
            out[2 * k] = w.real() * scale;
            out[n - 1 - 2 * k] = -w.imag() * scale;
        }
    }
};

// Filled once by BuildTables and only read afterwards. encoder and decoder use it directly without
// the once guard, so mlt_based_coder_init has to be called before either of them or any transform.
CodingTables g_tables;
DctSet g_dct320;
DctSet g_dct640;
std::once_flag g_once;

void BuildTables() {
    // 3.010299957 dB is a factor of two, so entry i is the power 2^(i - 24). Indices are therefore
    // offset by 24 when they subscript these tables: index 3 reads entry 27, power 8.
    for (int i = 0; i < 64; ++i) {
        g_tables.region_power[i] = static_cast<float>(std::pow(10.0, 0.10 * 3.010299957 * (i - 24)));
        g_tables.standard_deviation[i] = static_cast<float>(std::sqrt(static_cast<double>(g_tables.region_power[i])));
        g_tables.standard_deviation_inverse[i] = 1.0f / g_tables.standard_deviation[i];
    }
    // Boundaries lie half a step above each power, at 2^(i - 23.5), so the search in
    // compute_region_powers rounds to the nearest power on a log scale. 64 classes need only 63
    // boundaries.
    for (int i = 0; i < 63; ++i)
        g_tables.region_power_boundary[i] = static_cast<float>(std::pow(10.0, 0.10 * 3.010299957 * (0.5 + (i - 24))));
    for (int c = 0; c < 8; ++c) {
        g_tables.step_size_inverse[c] = 1.0f / kStepSize[c];
        // A 15-bit reciprocal that replaces division in the decoder. The added 1 keeps exact
        // multiples from rounding down: for base 14 it gives 2341, and 28 * 2341 >> 15 is 2, while
        // 2340 would give 1.
        g_tables.max_bin_plus_one_inverse[c] = static_cast<int>(32768.0 / (kMaxBin[c] + 1.0) + 1.0);
    }
    g_dct320.Build(320);
    g_dct640.Build(640);
}

// Has to agree with RateControlPossibilities: 4 bits carry 16 values and 5 bits carry 32. Both
// sides derive the field width from the region count, as the stream doesn't state it.
int RateControlBits(int regions) { return regions <= 14 ? 4 : 5; }
int RateControlPossibilities(int regions) { return regions <= 14 ? 16 : 32; }

// The window spans 2N samples but is symmetric, so only its rising half is stored. With N = 320, n
// = 320 reads window[319] and n = 639 reads window[0].
float Window2(const HnSirenCommon_t *s, int n) {
    const int N = static_cast<int>(s->dct_length);
    return n < N ? s->window[n] : s->window[2 * N - 1 - n];
}

// Computed on first use of each state. With a sine window, the squares of w[n] and w[n + N] add up
// to 1, which lets the overlap in rmlt_coefs_to_samples rebuild the signal.
void EnsureWindow(HnSirenCommon_t *s) {
    if (s->window_ready) return;
    const int N = static_cast<int>(s->dct_length);
    for (int i = 0; i < N; ++i) s->window[i] = static_cast<float>(std::sin((kPi / 2.0) * (i + 0.5) / N));
    s->window_ready = 1;
}

// Region power indices and the envelope codes; returns the envelope bits.
int compute_region_powers(int regions, const float *coefs, int *index, int *codeBits, uint32_t *codes) {
    const CodingTables &t = g_tables;
    for (int r = 0; r < regions; ++r) {
        float power = 0;
        for (int i = 0; i < kRegionSize; ++i) {
            const float c = coefs[r * kRegionSize + i];
            power += c * c;
        }
        power *= 1.0f / kRegionSize;
        // Six halvings find the class whose boundaries enclose the power. mid stays within 1 to
        // 63, so mid - 1 stays inside the 63 boundaries. A mean power of 8 lies between 2^2.5 and
        // 2^3.5, ends at lo = 27 and gives index 3.
        int lo = 0, hi = 64;
        for (int it = 0; it < 6; ++it) {
            const int mid = (lo + hi) >> 1;
            if (power < t.region_power_boundary[mid - 1])
                hi = mid;
            else
                lo = mid;
        }
        index[r] = lo - 24;
    }
    // Raise valleys so that no rise between regions exceeds the largest code.
    for (int r = regions - 2; r >= 0; --r)
        if (index[r] < index[r + 1] - 11) index[r] = index[r + 1] - 11;
    // The first region goes out as a plain 5-bit value, so its index is held to -6 to 24. The
    // others are held to -15 to 24, the same limits the decoder checks.
    if (index[0] < 1 - kEsfAdjustment) index[0] = 1 - kEsfAdjustment;
    if (index[0] > 31 - kEsfAdjustment) index[0] = 31 - kEsfAdjustment;
    for (int r = 1; r < regions; ++r) {
        if (index[r] < -8 - kEsfAdjustment) index[r] = -8 - kEsfAdjustment;
        if (index[r] > 31 - kEsfAdjustment) index[r] = 31 - kEsfAdjustment;
    }
    codeBits[0] = 5;
    codes[0] = static_cast<uint32_t>(index[0] + kEsfAdjustment);
    int bits = 5;
    for (int r = 0; r < regions - 1; ++r) {
        // Falls steeper than 12 can't be coded, so the next index is raised instead: 10 followed
        // by -9 is a step of -19, coded as -12, and the region becomes -2.
        int j = index[r + 1] - index[r];
        if (j < kDrpDiffMin) j = kDrpDiffMin;
        j -= kDrpDiffMin;
        if (j > 23) j = 23;
        // Stores the index the decoder will rebuild. The next difference, the categorization and
        // the quantizer all have to use this value, not the measured one.
        index[r + 1] = index[r] + j + kDrpDiffMin;
        codeBits[r + 1] = kDiffPowerBits[r + 1][j];
        codes[r + 1] = kDiffPowerCodes[r + 1][j];
        bits += codeBits[r + 1];
    }
    return bits;
}

// The highest-rate categorization and the order in which regions give bits
// back: rate control value r applies the first r balances.
void categorize(int regions, int availableBits, const int *index, int *categories, int *balances) {
    // Bits beyond one frame's samples (320 or 640) count five eighths: the
    // higher rates spend more per region than the expected-bits table says.
    const int frameSize = regions <= 14 ? 320 : 640;
    // For example, 480 available bits in a 320-sample frame count as 320 + (160 * 5 >> 3) = 420.
    // Encoder and decoder must pass the same unreduced number to get the same result.
    if (availableBits > frameSize) availableBits = frameSize + (((availableBits - frameSize) * 5) >> 3);
    const int possibilities = RateControlPossibilities(regions);
    int offset = -32;
    int delta = 32;
    // Binary search over offsets from -32 to 31. A region's category is half the distance of its
    // index below the offset, clamped to 0 to 7: with offset 10, index 3 gives 3, index 12 gives 0
    // and index -8 gives 7. Strong regions thus get low categories, which are quantized more
    // finely.
    do {
        const int test = offset + delta;
        int expected = 0;
        for (int r = 0; r < regions; ++r) {
            int j = (test - index[r]) >> 1;
            j = j < 0 ? 0 : (j > kNumCategories - 1 ? kNumCategories - 1 : j);
            expected += kExpectedBits[j];
        }
        if (expected >= availableBits - 32) offset = test;
        delta >>= 1;
    } while (delta > 0);

    int maxCat[kHnSirenMaxRegions], minCat[kHnSirenMaxRegions];
    int expected = 0;
    for (int r = 0; r < regions; ++r) {
        int j = (offset - index[r]) >> 1;
        j = j < 0 ? 0 : (j > kNumCategories - 1 ? kNumCategories - 1 : j);
        maxCat[r] = minCat[r] = j;
        expected += kExpectedBits[j];
    }
    int maxBits = expected, minBits = expected;
    int temp[2 * 32];
    int maxPtr = possibilities, minPtr = possibilities;
    // Starting from one estimate, each pass moves a single region by one category, either at the
    // rich end (maxCat) or at the lean end (minCat). After possibilities - 1 passes the recorded
    // moves lead from one end to the other.
    for (int count = 1; count < possibilities; ++count) {
        // Extends the rich end while the mean of both estimates is within the budget, otherwise
        // the lean end. This keeps the budget near the middle of the range.
        if (maxBits + minBits <= 2 * availableBits) {
            int best = 99, bestRegion = 0;
            for (int r = 0; r < regions; ++r) {
                if (maxCat[r] > 0) {
                    const int v = offset - index[r] - 2 * maxCat[r];
                    // The strict comparison makes the lowest region win a tie here, while the
                    // downward scan in the other branch favours the highest. The decoder repeats
                    // this choice from the envelope alone, so changing the tie rule breaks the
                    // stream format.
                    if (v < best) {
                        best = v;
                        bestRegion = r;
                    }
                }
            }
            // Rich moves are stored backwards from the middle and lean moves forwards. Read
            // upwards from maxPtr, the list first undoes the rich moves in reverse order and then
            // applies the lean ones, one category up per entry.
            temp[--maxPtr] = bestRegion;
            maxBits += kExpectedBits[maxCat[bestRegion] - 1] - kExpectedBits[maxCat[bestRegion]];
            maxCat[bestRegion]--;
        } else {
            int best = -99, bestRegion = 0;
            for (int r = regions - 1; r >= 0; --r) {
                if (minCat[r] < kNumCategories - 1) {
                    const int v = offset - index[r] - 2 * minCat[r];
                    if (v > best) {
                        best = v;
                        bestRegion = r;
                    }
                }
            }
            temp[minPtr++] = bestRegion;
            minBits += kExpectedBits[minCat[bestRegion] + 1] - kExpectedBits[minCat[bestRegion]];
            minCat[bestRegion]++;
        }
    }
    for (int r = 0; r < regions; ++r) categories[r] = maxCat[r];
    for (int i = 0; i < possibilities - 1; ++i) balances[i] = temp[maxPtr + i];
}

// One entry per vector. length counts the sign bits as well as the Huffman code, and bits is the
// sum of the lengths, which lets the encoder swap a region's cost in its running total.
struct RegionCode {
    int count = 0;
    int bits = 0;
    uint32_t code[20];
    uint8_t length[20];
};

// Quantizes one region and returns its cost in bits. Category 7 sends nothing, as the decoder
// fills such a region with noise. It resets out first, so the rate loops can call it again on the
// same region.
int vector_huffman(int category, int powerIndex, const float *coefs, RegionCode *out) {
    out->count = 0;
    out->bits = 0;
    if (category >= 7) return 0;
    const int dim = kVectorDimension[category];
    const int base = kMaxBin[category] + 1;
    const float mult = g_tables.standard_deviation_inverse[powerIndex + 24] * g_tables.step_size_inverse[category];
    for (int v = 0; v < kNumberOfVectors[category]; ++v) {
        int index = 0, signs = 0, nonZero = 0;
        for (int j = 0; j < dim; ++j) {
            const float c = coefs[v * dim + j];
            // Dividing by deviation and step size and then truncating makes the dead zone offset
            // the rounding point: a scaled value of 1.8 with an offset of 0.3 becomes 2, but 1.6
            // becomes 1.
            int k = static_cast<int>(std::fabs(c) * mult + kDeadZone[category]);
            if (k != 0) {
                ++nonZero;
                signs = (signs << 1) | (c > 0 ? 1 : 0);
                if (k > kMaxBin[category]) k = kMaxBin[category];
            }
            // Packs the vector as digits in the given base, first coefficient most significant.
            // The decoder peels them off from the last one.
            index = index * base + k;
        }
        const int len = kSqvhBitcount[category][index] + nonZero;
        // Sign bits follow the Huffman code, one per nonzero value, 1 for positive. Values +, 0, -
        // give signs 10, so a code of 110 becomes 11010 with length 5.
        out->code[out->count] = (static_cast<uint32_t>(kSqvhCode[category][index]) << nonZero) + signs;
        out->length[out->count] = static_cast<uint8_t>(len);
        ++out->count;
        out->bits += len;
    }
    return out->bits;
}

// Only clears bits, so the caller has to preset the words to ones. Bits run from the top of each
// word: position 19 is mask 0x1000 of word 1. Writing stops silently at capacity, which is counted
// in bits.
struct BitWriter {
    uint16_t *words;
    int capacity;
    int pos = 0;
    void Put(uint32_t code, int len) {
        for (int b = len - 1; b >= 0; --b) {
            if (pos >= capacity) return;
            if (((code >> b) & 1) == 0) words[pos >> 4] &= static_cast<uint16_t>(~(0x8000u >> (pos & 15)));
            ++pos;
        }
    }
};

struct BitReader {
    const uint16_t *words;
    int capacity;
    int pos = 0;
    // -1 when the frame has no bits left.
    int Get() {
        if (pos >= capacity) return -1;
        const int bit = (words[pos >> 4] >> (15 - (pos & 15))) & 1;
        ++pos;
        return bit;
    }
};

// Additive generator over four words of state: the newest and the oldest are summed and the rest
// shift along. A result with the top bit set gets 1 added, so 20000 + 20000 gives 0x9C40 and then
// 0x9C41.
int16_t NextRandom(int16_t *seeds) {
    int32_t sum = static_cast<int32_t>(seeds[0]) + seeds[3];
    int16_t word = static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
    if (word & 0x8000) word = static_cast<int16_t>(static_cast<uint16_t>(word + 1));
    seeds[3] = seeds[2];
    seeds[2] = seeds[1];
    seeds[1] = seeds[0];
    seeds[0] = word;
    return word;
}

// Fills the zero coefficients of a region with +-level.
void NoiseFill(float *coefs, float level, int16_t *seeds) {
    // One random word supplies the signs for ten coefficients. The word is shifted even for
    // coefficients that are already set, so each sign depends on the position and each call
    // advances the seeds by exactly two steps.
    for (int half = 0; half < 2; ++half) {
        uint32_t word = static_cast<uint16_t>(NextRandom(seeds));
        for (int j = half * 10; j < half * 10 + 10; ++j) {
            if (coefs[j] == 0.0f) coefs[j] = (word & 1) ? level : -level;
            word >>= 1;
        }
    }
}

}  // namespace

// Safe to call from several threads, since call_once lets one build the tables while the others
// wait.
const CodingTables *mlt_based_coder_init() {
    std::call_once(g_once, BuildTables);
    return &g_tables;
}

void dct_type_iv_orig(const float *in, float *out) { g_dct320.Run(in, out); }
void dct_type_iv_s14(const float *in, float *out) { g_dct640.Run(in, out); }

// Folds 2N windowed samples, the previous frame and this one, into N values for the DCT-IV.
// old_samples holds raw input here but windowed output in rmlt_coefs_to_samples, so one state must
// not serve both directions.
void samples_to_rmlt_coefs(HnSirenCommon_t *s, const float *newSamples, float *coefs) {
    EnsureWindow(s);
    const int N = static_cast<int>(s->dct_length);
    const int half = N / 2;
    float folded[kHnSirenMaxDctLength] = {};
    const float *old = s->old_samples;
    // Basis w[n] cos(pi/N (n + N/2 + 1/2)(k + 1/2)) over the old and the new frame.
    for (int j = 0; j < half; ++j)
        folded[j] =
            -Window2(s, 3 * half - 1 - j) * newSamples[half - 1 - j] - Window2(s, 3 * half + j) * newSamples[half + j];
    for (int j = half; j < N; ++j)
        folded[j] = Window2(s, j - half) * old[j - half] - Window2(s, 3 * half - 1 - j) * old[3 * half - 1 - j];
    // Has to follow the folding, which still reads the previous frame through old.
    std::memcpy(s->old_samples, newSamples, sizeof(float) * N);
    s->dct(folded, coefs);
    // The stream's coefficients alternate in sign against this transform.
    for (int k = 1; k < N; k += 2) coefs[k] = -coefs[k];
}

// Produces N samples by adding this frame's windowed first half to the tail kept from the previous
// call. Output therefore lags by one frame, and frames must come in order.
void rmlt_coefs_to_samples(HnSirenCommon_t *s, const float *coefs, float *samples) {
    EnsureWindow(s);
    const int N = static_cast<int>(s->dct_length);
    const int half = N / 2;
    float u[kHnSirenMaxDctLength];
    float alternated[kHnSirenMaxDctLength] = {};
    for (int k = 0; k < N; ++k) alternated[k] = (k & 1) ? -coefs[k] : coefs[k];
    s->dct(alternated, u);
    for (int i = 0; i < N; ++i) {
        // First half of this frame's windowed output, plus the overlap.
        const float v = i < half ? u[i + half] : -u[3 * half - 1 - i];
        samples[i] = s->old_samples[i] + Window2(s, i) * v;
    }
    // Keeps the windowed second half for the next call. It overwrites old_samples, so it can only
    // run after the loop above has consumed the old tail.
    for (int i = 0; i < N; ++i) {
        const int n = N + i;
        const float v = n < 3 * half ? -u[3 * half - 1 - n] : -u[n - 3 * half];
        s->old_samples[i] = Window2(s, n) * v;
    }
}

int encoder(const HnSirenCommon_t *s, const float *coefs, uint16_t *words) {
    const int regions = static_cast<int>(s->number_of_regions);
    const int bitsPerFrame = static_cast<int>(s->bits_per_frame);
    int index[kHnSirenMaxRegions] = {}, codeBits[kHnSirenMaxRegions] = {};
    uint32_t codes[kHnSirenMaxRegions];
    const int envelopeBits = compute_region_powers(regions, coefs, index, codeBits, codes);
    const int rcBits = RateControlBits(regions);
    const int possibilities = RateControlPossibilities(regions);
    const int available = bitsPerFrame - envelopeBits - rcBits;

    int categories[kHnSirenMaxRegions], balances[32];
    categorize(regions, available, index, categories, balances);
    // Starts in the middle of the range, at 7 of 0 to 15 or 15 of 0 to 31, where the estimate is
    // close to the budget. The loops below then correct it with real bit counts.
    int rateControl = possibilities / 2 - 1;
    for (int i = 0; i < rateControl; ++i) categories[balances[i]]++;

    RegionCode region[kHnSirenMaxRegions];
    int total = 0;
    for (int r = 0; r < regions; ++r)
        total += vector_huffman(categories[r], index[r], coefs + r * kRegionSize, &region[r]);
    // Room left over: takes back the latest balance and recodes just that region with a finer
    // category. The last step may overshoot the budget, in which case the next loop applies the
    // same balance again.
    while (total < available && rateControl > 0) {
        --rateControl;
        const int r = balances[rateControl];
        if (--categories[r] < 0) categories[r] = 0;
        total -= region[r].bits;
        total += vector_huffman(categories[r], index[r], coefs + r * kRegionSize, &region[r]);
    }
    while (total > available && rateControl < possibilities - 1) {
        const int r = balances[rateControl];
        if (++categories[r] > kNumCategories - 1) categories[r] = kNumCategories - 1;
        total -= region[r].bits;
        total += vector_huffman(categories[r], index[r], coefs + r * kRegionSize, &region[r]);
        ++rateControl;
    }

    // Even the last categorization can need more bits than the frame has.
    // Coding the highest vectors as zero vectors keeps the stream whole; a cut
    // tail would leave the decoder short in the middle of a region.
    for (int r = regions - 1; r >= 0 && total > available; --r) {
        const int cat = categories[r];
        if (cat >= 7) continue;
        RegionCode &rc = region[r];
        const int zeroLength = kSqvhBitcount[cat][0];
        // Categories and vector counts stay as signalled, so the decoder still reads the expected
        // number of codes. A zero vector has no sign bits, and vectors that wouldn't get shorter
        // are left alone.
        for (int v = rc.count - 1; v >= 0 && total > available; --v) {
            const int saved = rc.length[v] - zeroLength;
            if (saved <= 0) continue;
            rc.code[v] = kSqvhCode[cat][0];
            rc.length[v] = static_cast<uint8_t>(zeroLength);
            rc.bits -= saved;
            total -= saved;
        }
    }

    const int wordCount = (bitsPerFrame + 15) / 16;
    // Gives BitWriter the ones it needs and leaves unused bits at 1, which the decoder verifies at
    // the end of a frame.
    for (int i = 0; i < wordCount; ++i) words[i] = 0xFFFF;
    BitWriter w{words, bitsPerFrame};
    for (int r = 0; r < regions; ++r) w.Put(codes[r], codeBits[r]);
    w.Put(static_cast<uint32_t>(rateControl), rcBits);
    for (int r = 0; r < regions; ++r)
        for (int v = 0; v < region[r].count; ++v) w.Put(region[r].code[v], region[r].length[v]);
    return envelopeBits + rcBits + total;
}

// Rebuilds the coefficients in st->mlt and returns false if the frame was lost or failed a check,
// after putting concealment in their place. The field order, envelope, rate control, then vectors,
// mirrors encoder.
bool decoder(HnCodecAPISiren14DecoderState_t *st, bool erasure) {
    HnSirenCommon_t *s = &st->common;
    const int regions = static_cast<int>(s->number_of_regions);
    const int N = static_cast<int>(s->dct_length);
    const int bitsPerFrame = static_cast<int>(s->bits_per_frame);
    const float scale = s->scale;
    bool good = !erasure;
    float *mlt = st->mlt;
    // Noise filling recognises uncoded coefficients by an exact zero, so nothing may remain from
    // the previous frame.
    for (int i = 0; i < N; ++i) mlt[i] = 0;

    BitReader br{st->words, bitsPerFrame};
    int index[kHnSirenMaxRegions] = {};
    int rateControl = 0;
    if (good) {
        int v = 0;
        for (int i = 0; i < 5 && good; ++i) {
            const int b = br.Get();
            if (b < 0) good = false;
            v = (v << 1) | (b & 1);
        }
        index[0] = v - kEsfAdjustment;
        for (int r = 1; r < regions && good; ++r) {
            int node = 0;
            for (int steps = 0;; ++steps) {
                const int b = br.Get();
                if (b < 0 || steps > 23) {
                    good = false;
                    break;
                }
                // Positive nodes lead on and a node of zero or less is a leaf holding the negated
                // value. The step limit ends the walk on a path that never reaches a leaf.
                node = kDiffPowerTree[r][node][b];
                if (node <= 0) break;
            }
            if (!good) break;
            index[r] = index[r - 1] + (-node) + kDrpDiffMin;
        }
        // Must come before the indices are used: they subscript standard_deviation at index + 24,
        // and this check keeps that between 9 and 48.
        for (int r = 0; r < regions && good; ++r)
            if (index[r] + kEsfAdjustment < -8 || index[r] + kEsfAdjustment > 31) good = false;
        const int rcBits = RateControlBits(regions);
        for (int i = 0; i < rcBits && good; ++i) {
            const int b = br.Get();
            if (b < 0) good = false;
            rateControl = (rateControl << 1) | (b & 1);
        }
    }
    if (good) {
        const int possibilities = RateControlPossibilities(regions);
        int categories[kHnSirenMaxRegions], balances[32];
        // br.pos equals the encoder's envelope and rate control bits at this point, so the budget
        // and the resulting categories match. Reading any further bit before this call would
        // desynchronise the two.
        categorize(regions, bitsPerFrame - br.pos, index, categories, balances);
        for (int i = 0; i < rateControl; ++i) categories[balances[i]]++;

        bool ranOut = false;
        for (int r = 0; r < regions; ++r) {
            float *coefs = mlt + r * kRegionSize;
            const float sd = g_tables.standard_deviation[index[r] + 24] * scale;
            int cat = categories[r];
            if (cat < 7 && !ranOut) {
                const int dim = kVectorDimension[cat];
                const int base = kMaxBin[cat] + 1;
                for (int v = 0; v < kNumberOfVectors[cat] && !ranOut; ++v) {
                    int node = 0;
                    for (int steps = 0;; ++steps) {
                        const int b = br.Get();
                        if (b < 0 || steps >= kSqvhTreeNodes[cat]) {
                            ranOut = true;
                            break;
                        }
                        node = kSqvhTree[cat][node][b];
                        if (node <= 0) break;
                    }
                    if (ranOut) break;
                    int vindex = -node;
                    int k[5];
                    // Takes the digits off from the last coefficient. In base 14, vindex 31 gives
                    // q = 2 and k = 3, then k = 2, so the vector is (2, 3).
                    for (int j = dim - 1; j >= 0; --j) {
                        const int q = (vindex * g_tables.max_bin_plus_one_inverse[cat]) >> 15;
                        k[j] = vindex - q * base;
                        vindex = q;
                    }
                    int nz = 0, sb[5];
                    for (int j = 0; j < dim; ++j)
                        if (k[j] != 0) {
                            // All signs are read before any coefficient is stored, so a vector
                            // whose signs are cut off by the end of the frame leaves no partial
                            // values.
                            sb[nz] = br.Get();
                            if (sb[nz] < 0) ranOut = true;
                            ++nz;
                        }
                    if (ranOut) break;
                    for (int j = 0, i = 0; j < dim; ++j) {
                        if (k[j] == 0) continue;
                        const int b = sb[i++];
                        const float level = kCentroid[cat][k[j]] * sd;
                        coefs[v * dim + j] = b ? level : -level;
                    }
                }
                // A region that breaks off midway is dropped whole and treated as category 7.
                // ranOut stays set, so the regions after it become noise too.
                if (ranOut) {
                    for (int i = 0; i < kRegionSize; ++i) coefs[i] = 0;
                    cat = 7;
                }
            } else {
                cat = 7;
            }
            if (cat == 5) {
                int count = 0;
                for (int i = 0; i < kRegionSize; ++i)
                    if (coefs[i] != 0.0f) {
                        ++count;
                        // A coefficient above twice the deviation counts as four, which selects a
                        // later table entry. Three nonzero values with one of them large give 3 +
                        // 3 = 6.
                        if (std::fabs(coefs[i]) > 2.0f * sd) count += 3;
                    }
                if (count > 19) count = 19;
                NoiseFill(coefs, sd * st->noise_fill_cat5[count], st->seeds);
            } else if (cat == 6) {
                int count = 0;
                for (int i = 0; i < kRegionSize; ++i)
                    if (coefs[i] != 0.0f) ++count;
                // With all 20 coefficients coded there is nothing to fill, and the test also keeps
                // the subscript at 19 or below.
                if (count < 20) NoiseFill(coefs, sd * st->noise_fill_cat6[count], st->seeds);
            } else if (cat == 7) {
                NoiseFill(coefs, sd * kNoiseFillCat7, st->seeds);
            }
        }
        // Running out is accepted only at the last rate control value, where the encoder has no
        // coarser categorization left to choose.
        if (ranOut && rateControl < possibilities - 1) good = false;
        // What follows the last coded bit must be the fill of ones.
        for (int b; good && (b = br.Get()) >= 0;)
            if (b == 0) good = false;
    }
    if (good) {
        std::memcpy(st->previous_mlt, mlt, sizeof(float) * N);
    } else {
        // Repeats the last good spectrum once and then clears it, so a second bad frame in a row
        // yields zeros instead of a sustained tone.
        std::memcpy(mlt, st->previous_mlt, sizeof(float) * N);
        std::memset(st->previous_mlt, 0, sizeof(float) * N);
    }
    return good;
}

}  // namespace siren
