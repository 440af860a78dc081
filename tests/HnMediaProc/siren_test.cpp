// The transform codecs: tables, transform, frame sizes, quality on sox
// signals, byte order, concealment and frame checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HnCodecs/Siren14/SirenCore.h"
#include "HnCodecs/Siren14/SirenTables.h"
#include "HnMediaProc/AudioSignals.h"
#include "HnMediaProc/HnCodecAPI.h"
#include "halyn.core/ZoRedStats.h"

using AudioTest::Pcm;

namespace {

// One codec setup under test: the wide or narrow form and its bit rate. n() is 20 ms of samples in
// both, as 640 / 32000 = 320 / 16000 = 0.02 s.
struct Codec {
    bool wide;
    uint32_t rate;
    uint32_t n() const { return wide ? 640 : 320; }
    int sampleRate() const { return wide ? 32000 : 16000; }
    const char *name() const { return wide ? "Siren14" : "Siren7"; }
};

// Encodes the whole signal with one state, because each frame overlaps the one before. Samples
// after the last full frame are left out, so the output has in.size() / n() frames.
std::vector<uint8_t> EncodeAll(const Codec &c, const Pcm &in) {
    auto st = std::make_unique<HnCodecAPISiren14EncoderState_t>();
    // The form is settled by the initialiser; the encode call below serves both and is told the
    // frame length.
    if (c.wide)
        HnCodecAPISiren14EncoderInitialize(st.get(), c.rate, 0.02f);
    else
        HnCodecAPISiren7EncoderInitialize(st.get(), c.rate, 0.02f);
    // At 32000 bit/s a 20 ms frame has 640 bits, which is 80 bytes.
    const size_t bytes = st->common.bits_per_frame / 8;
    std::vector<uint8_t> out;
    for (size_t f = 0; f + c.n() <= in.size(); f += c.n()) {
        std::vector<uint8_t> frame(bytes);
        HnCodecAPISiren14Encode(st.get(), &in[f], frame.data(), c.n());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// The caller owns the returned state and must use it for consecutive frames of one stream, since
// overlap and concealment depend on the frame before.
std::unique_ptr<HnCodecAPISiren14DecoderState_t> MakeDecoder(const Codec &c) {
    auto st = std::make_unique<HnCodecAPISiren14DecoderState_t>();
    if (c.wide)
        HnCodecAPISiren14DecoderInitialize(st.get(), c.rate, 0.02f);
    else
        HnCodecAPISiren7DecoderInitialize(st.get(), c.rate, 0.02f);
    return st;
}

// Counterpart of EncodeAll with one decoder state throughout. The result lags the encoder's input
// by one frame, which the quality checks allow for.
Pcm DecodeAll(const Codec &c, const std::vector<uint8_t> &bytes) {
    auto st = MakeDecoder(c);
    const size_t fb = st->common.bits_per_frame / 8;
    Pcm out;
    for (size_t f = 0; f + fb <= bytes.size(); f += fb) {
        Pcm frame(c.n());
        // The last argument 0 marks the frame as received; the concealment tests pass 1 for a lost
        // one.
        HnCodecAPISiren14Decode(st.get(), &bytes[f], frame.data(), c.n(), 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Flat list of the numbers under "values" of one table in the data file.
std::vector<double> JsonValues(const std::string &json, const std::string &name) {
    std::vector<double> v;
    size_t p = json.find("\"" + name + "\"");
    // An unknown name gives an empty list, which ExpectTable then reports as a wrong count.
    if (p == std::string::npos) return v;
    // The search for "values" starts at the table's name, so the first such key after it is taken.
    p = json.find("\"values\"", p);
    p = json.find('[', p);
    // Bracket depth lets nested arrays be read as one flat list in row order; reading ends when
    // the outermost bracket closes.
    int depth = 0;
    for (size_t i = p; i < json.size(); ++i) {
        const char ch = json[i];
        if (ch == '[') {
            ++depth;
        } else if (ch == ']') {
            if (--depth == 0) break;
        } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
            char *end = nullptr;
            v.push_back(std::strtod(json.c_str() + i, &end));
            // i is left on the number's last character and the loop's increment steps past it. For
            // "12.5" starting at 10, end is at 14 and i becomes 13. This also keeps the minus sign
            // of an exponent from starting a new number.
            i = static_cast<size_t>(end - json.c_str()) - 1;
        }
    }
    return v;
}

// Compares a table of any element type with the data. The JSON value is first converted to T, so a
// float entry is held to the nearest float and not to the longer decimal.
template <typename T>
void ExpectTable(const std::string &json, const std::string &name, const T *table, size_t count) {
    SCOPED_TRACE(name);
    const std::vector<double> v = JsonValues(json, name);
    // The count is checked first and ends the helper on a mismatch, so the loop cannot read past
    // v. It leaves the helper, not the calling test, and the other tables are still compared.
    ASSERT_EQ(v.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(static_cast<double>(table[i]), static_cast<double>(static_cast<T>(v[i]))) << "entry " << i;
}

}  // namespace

TEST(SirenTables, TypedTablesMatchTheDataEntryByEntry) {
    std::ifstream f(std::string(HALYN_TEST_FIXTURES) + "/g7221_tables.json");
    ASSERT_TRUE(f.good());
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string json = ss.str();
    using namespace siren;
    ExpectTable(json, "vector_dimension", kVectorDimension, 8);
    ExpectTable(json, "number_of_vectors", kNumberOfVectors, 8);
    ExpectTable(json, "max_bin", kMaxBin, 8);
    ExpectTable(json, "step_size", kStepSize, 8);
    ExpectTable(json, "dead_zone", kDeadZone, 8);
    ExpectTable(json, "expected_bits_table", kExpectedBits, 8);
    // Multi-dimensional tables are passed by their first element and compared row after row,
    // matching the flat list: 8 * 16 = 128 entries here.
    ExpectTable(json, "mlt_quant_centroid", &kCentroid[0][0], 8 * 16);
    ExpectTable(json, "differential_region_power_bits", &kDiffPowerBits[0][0], 28 * 24);
    ExpectTable(json, "differential_region_power_codes", &kDiffPowerCodes[0][0], 28 * 24);
    // A binary tree with 24 leaves has 23 inner nodes, and each node holds two branches, hence 23
    // * 2 entries per region.
    ExpectTable(json, "differential_region_power_decoder_tree", &kDiffPowerTree[0][0][0], 28 * 23 * 2);
    // Categories 0 to 6 have code tables of different lengths, so each is compared with its own
    // count.
    for (int c = 0; c < 7; ++c) {
        const std::string s = std::to_string(c);
        ExpectTable(json, "mlt_sqvh_bitcount_category_" + s, kSqvhBitcount[c], kSqvhIndices[c]);
        ExpectTable(json, "mlt_sqvh_code_category_" + s, kSqvhCode[c], kSqvhIndices[c]);
        ExpectTable(json, "mlt_decoder_tree_category_" + s, &kSqvhTree[c][0][0], kSqvhTreeNodes[c] * 2);
    }
    ExpectTable(json, "noise_fill_factor_cat5", kNoiseFillCat5, 20);
    ExpectTable(json, "noise_fill_factor_cat6", kNoiseFillCat6, 20);
    // The derived reciprocals the data lists.
    const siren::CodingTables *t = siren::mlt_based_coder_init();
    // The numbers follow 32768 / d, truncated, plus one. For d = 14 that is 2340 + 1 = 2341, and
    // for d = 4 it is 8193, not 8192, so an exact division is raised too.
    const int derived[8] = {2341, 3277, 4682, 6554, 8193, 10923, 16385, 16385};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(t->max_bin_plus_one_inverse[c], derived[c]);
}

TEST(SirenTransform, DctMatchesTheDefinitionAndTheLappedTransformReconstructs) {
    // The transforms are called below before any codec state is initialised, so the shared tables
    // are set up here first.
    siren::mlt_based_coder_init();
    for (const Codec c : {Codec{false, 32000}, Codec{true, 32000}}) {
        SCOPED_TRACE(c.name());
        const int n = static_cast<int>(c.n());
        std::vector<float> in(n), out(n);
        // A sine plus a seven-step sawtooth spreads energy over many coefficients, so an error in
        // any part of the transform is likely to show.
        for (int i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(i * 0.37) * 1000 + (i % 7) * 13);
        (c.wide ? siren::dct_type_iv_s14 : siren::dct_type_iv_orig)(in.data(), out.data());
        // The reference is the plain double sum of the DCT-IV, scaled by sqrt(2 / n), which makes
        // the transform its own inverse. The fast version must stay within 0.05 of it at each
        // coefficient.
        double maxErr = 0;
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            for (int m = 0; m < n; ++m) sum += in[m] * std::cos(M_PI / n * (m + 0.5) * (k + 0.5));
            maxErr = std::fmax(maxErr, std::fabs(sum * std::sqrt(2.0 / n) - out[k]));
        }
        EXPECT_LT(maxErr, 0.05);

        // Analysis and synthesis each keep overlap from the previous frame, so they need separate
        // states.
        HnSirenCommon_t enc{}, dec{};
        (c.wide ? HnCodecAPISiren14CommonInitialize : HnCodecAPISiren7CommonInitialize)(&enc, 32000, 0.02f);
        (c.wide ? HnCodecAPISiren14CommonInitialize : HnCodecAPISiren7CommonInitialize)(&dec, 32000, 0.02f);
        std::vector<float> signal(4 * n), coefs(n), back(4 * n);
        for (int i = 0; i < 4 * n; ++i) signal[i] = static_cast<float>(8000 * std::sin(i * 0.05) * std::cos(i * 0.003));
        // Frames must pass in order, as each call uses the overlap stored by the one before. Four
        // frames in give three that can be compared after the delay.
        for (int f = 0; f < 4; ++f) {
            siren::samples_to_rmlt_coefs(&enc, &signal[f * n], coefs.data());
            siren::rmlt_coefs_to_samples(&dec, coefs.data(), &back[f * n]);
        }
        // One frame of delay.
        for (int i = 0; i < 3 * n; ++i) ASSERT_NEAR(back[i + n], signal[i], 0.5) << i;
    }
}

TEST(SirenFrames, SizesFollowTheRate) {
    struct Case {
        bool wide;
        uint32_t rate;
        // Expected size is rate / 50 / 8: 24000 gives 60 bytes and 48000 gives 120, independent of
        // the form.
        uint32_t bytes;
    } cases[] = {{false, 24000, 60}, {false, 32000, 80}, {true, 24000, 60}, {true, 32000, 80}, {true, 48000, 120}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.wide) + "/" + std::to_string(k.rate));
        const Codec c{k.wide, k.rate};
        // 0.2 seconds make ten frames at either sample rate.
        const Pcm tone = AudioTest::Sox(c.sampleRate(), {"synth", "0.2", "sine", "1000", "vol", "-10dB"});
        ASSERT_FALSE(tone.empty());
        const std::vector<uint8_t> bytes = EncodeAll(c, tone);
        EXPECT_EQ(bytes.size(), tone.size() / c.n() * k.bytes);
        // The counter is global and other tests raise it, so the check is that it does not change.
        const uint32_t bad = g_mssiren14_stats.badFrames;
        const Pcm out = DecodeAll(c, bytes);
        EXPECT_EQ(g_mssiren14_stats.badFrames, bad) << "every frame passes the decoder's checks";
        // The output is compared one frame late, to match the codec's delay.
        EXPECT_GT(AudioTest::SnrDb(tone, out, c.n(), c.n()), 10.0);
    }
}

TEST(SirenQuality, ThirtyTwoKilobitsOnTheTestSignals) {
    for (const Codec c : {Codec{false, 32000}, Codec{true, 32000}}) {
        for (const AudioTest::Signal &s : AudioTest::StandardSignals(c.sampleRate())) {
            SCOPED_TRACE(std::string(c.name()) + " " + s.name);
            ASSERT_FALSE(s.pcm.empty());
            const Pcm out = DecodeAll(c, EncodeAll(c, s.pcm));
            const size_t d = c.n();
            const double snr = AudioTest::SnrDb(s.pcm, out, d, d);
            const double seg = AudioTest::SegmentalSnrDb(s.pcm, out, d, d, d);
            const double gain = AudioTest::GainDb(s.pcm, out, d, d);
            std::printf("%s %-7s SNR %6.2f dB  segSNR %6.2f dB  gain %+5.2f dB\n", c.name(), s.name, snr, seg, gain);
            const std::string what = s.name;
            if (what == "tone") {
                EXPECT_GE(snr, 15.0);
            }
            if (what == "voiced") {
                EXPECT_GE(seg, 8.0);
            }
            if (what == "silence") {
                // Silence has to come back as exact zeros. The band comparison is then skipped,
                // since it has no signal level to compare.
                EXPECT_EQ(AudioTest::Energy(out.data(), out.size()), 0.0);
                continue;
            }
            // Band energies, where the input has energy (within 40 dB of its loudest band).
            const size_t len = s.pcm.size() - 2 * d;
            const std::vector<double> a = AudioTest::BandEnergiesDb(s.pcm, d, len, c.sampleRate());
            // Dropping the first frame of the output lines it up with the input, so the same range
            // d, len covers the same sound in both. One frame skipped at the start and one lost to
            // this shift account for the 2 * d taken off len.
            Pcm shifted(out.begin() + d, out.end());
            const std::vector<double> b = AudioTest::BandEnergiesDb(shifted, d, len, c.sampleRate());
            // Bands more than 40 dB below the loudest are left out, where noise fill or rounding
            // would outweigh the signal.
            double top = -1e9;
            for (double v : a) top = std::fmax(top, v);
            // The coded band ends at 7 kHz (14 kHz); its top 500 Hz is the edge.
            const size_t coded = c.wide ? 27 : 13;
            // A clipped full-scale square at this rate gives up some of its top
            // octave; its figures are printed, not held to the bound.
            const bool bounded = what != "square";
            // Collected for each loud band, bounded or not, so the printed figure also covers the
            // signal that is not held to 3 dB.
            double worst = 0;
            for (size_t i = 0; i < coded; ++i)
                if (a[i] > top - 40.0) {
                    worst = std::fmax(worst, std::fabs(a[i] - b[i]));
                    if (bounded) {
                        EXPECT_NEAR(b[i], a[i], 3.0) << "band " << i;
                    }
                }
            std::printf("%s %-7s worst band %.2f dB\n", c.name(), s.name, worst);
        }
    }
}

// The bits each frame needed; a frame needing more than it has loses its tail.
std::vector<int> NeededBits(const Codec &c, const Pcm &in) {
    // The steps are run by hand because siren::encoder returns the bit count, which EncodeAll does
    // not pass on.
    auto st = std::make_unique<HnCodecAPISiren14EncoderState_t>();
    if (c.wide)
        HnCodecAPISiren14EncoderInitialize(st.get(), c.rate, 0.02f);
    else
        HnCodecAPISiren7EncoderInitialize(st.get(), c.rate, 0.02f);
    std::vector<int> needed;
    for (size_t f = 0; f + c.n() <= in.size(); f += c.n()) {
        for (uint32_t i = 0; i < c.n(); ++i) st->input[i] = in[f + i];
        // Transform, scaling and coding must run in this order on one state. The transform also
        // keeps the overlap for the next frame, so each frame has to go through it.
        siren::samples_to_rmlt_coefs(&st->common, st->input, st->mlt);
        for (uint32_t i = 0; i < c.n(); ++i) st->mlt[i] /= st->common.scale;
        needed.push_back(siren::encoder(&st->common, st->mlt, st->words));
    }
    return needed;
}

// Frames that fail the decoder's checks.
int RefusedFrames(const Codec &c, const std::vector<uint8_t> &bytes) {
    // Calls siren::decoder directly and uses its result, true for a frame that passes, so refused
    // frames can be counted without going through the global statistics.
    auto st = MakeDecoder(c);
    const size_t fb = st->common.bits_per_frame / 8;
    int refused = 0;
    for (size_t f = 0; f + fb <= bytes.size(); f += fb) {
        // All words are reset before each frame, so nothing from the previous one remains, and
        // words beyond the frame's length read as ones.
        std::memset(st->words, 0xFF, sizeof(st->words));
        // Even bytes fill the low half of a word and odd bytes the high half. Bytes 34 12 turn
        // 0xFFFF into 0xFF34 and then 0x1234.
        for (size_t i = 0; i < fb; ++i)
            st->words[i / 2] = static_cast<uint16_t>((i & 1) ? ((st->words[i / 2] & 0x00FF) | (bytes[f + i] << 8))
                                                             : ((st->words[i / 2] & 0xFF00) | bytes[f + i]));
        refused += siren::decoder(st.get(), false) ? 0 : 1;
    }
    return refused;
}

// Speech, a gliding harmonic tone and quiet pink noise: the signals whose
// frames overran their bits at the higher rates.
std::vector<AudioTest::Signal> RateControlSignals(int rate) {
    std::vector<AudioTest::Signal> s;
    s.push_back({"speech", AudioTest::Speech(rate)});
    s.push_back({"glide", AudioTest::Sox(rate, {"synth", "2", "sawtooth", "150-900", "vol", "-6dB"})});
    s.push_back({"pink", AudioTest::Sox(rate, {"synth", "2", "pinknoise", "vol", "-20dB"})});
    s.push_back({"white", AudioTest::Sox(rate, {"synth", "2", "whitenoise", "vol", "-10dB"})});
    return s;
}

TEST(SirenRateControl, NoFrameOverBudgetAndQualityRisesWithTheRate) {
    for (const bool wide : {false, true}) {
        // Used for its sample rate alone, which does not depend on the bit rate.
        const Codec probe{wide, 32000};
        // The rates must be listed in rising order, because each result is compared with the one
        // before it.
        const std::vector<uint32_t> rates =
            wide ? std::vector<uint32_t>{24000, 32000, 48000} : std::vector<uint32_t>{16000, 24000, 32000};
        for (const AudioTest::Signal &s : RateControlSignals(probe.sampleRate())) {
            // More than a second of signal is required, which also stops the test when a signal
            // could not be produced.
            ASSERT_GT(s.pcm.size(), static_cast<size_t>(probe.sampleRate())) << s.name;
            // Low enough that the first rate passes whatever its quality; it is reset for each
            // signal.
            double lastSnr = -100;
            for (const uint32_t rate : rates) {
                const Codec c{wide, rate};
                SCOPED_TRACE(std::string(c.name()) + " " + std::to_string(rate) + " " + s.name);
                const std::vector<int> needed = NeededBits(c, s.pcm);
                // Bits in one 20 ms frame: 32000 / 50 = 640.
                const int budget = static_cast<int>(rate / 50);
                int over = 0, worst = 0;
                for (int n : needed) {
                    over += n > budget ? 1 : 0;
                    // worst starts at 0, so it stays 0 when all frames fit and otherwise holds the
                    // largest overrun in bits.
                    worst = std::max(worst, n - budget);
                }
                const std::vector<uint8_t> bytes = EncodeAll(c, s.pcm);
                const Pcm out = DecodeAll(c, bytes);
                const double seg = AudioTest::SegmentalSnrDb(s.pcm, out, c.n(), c.n(), c.n());
                std::printf("%s %5u %-6s over budget %3d of %zu (worst +%d bits)  segSNR %6.2f dB\n", c.name(), rate,
                            s.name, over, needed.size(), worst, seg);
                EXPECT_EQ(over, 0);
                EXPECT_EQ(RefusedFrames(c, bytes), 0) << "every frame passes the decoder's checks";
                // Each step up in rate has to gain more than 0.3 dB, so a rate that wastes its
                // extra bits fails even when no frame overruns.
                EXPECT_GT(seg, lastSnr + 0.3) << "a higher rate codes better";
                lastSnr = seg;
            }
        }
    }
}

TEST(SirenFrames, SilenceGivesAValidFrameThatDecodesToSilence) {
    for (const Codec c : {Codec{false, 32000}, Codec{true, 32000}}) {
        SCOPED_TRACE(c.name());
        const Pcm silence(c.n() * 3, 0);
        const std::vector<uint8_t> bytes = EncodeAll(c, silence);
        // Three frames of 80 bytes, the same for both forms at 32000 bit/s.
        ASSERT_EQ(bytes.size(), 240u);
        auto st = MakeDecoder(c);
        Pcm out(c.n());
        for (int f = 0; f < 3; ++f) {
            HnCodecAPISiren14Decode(st.get(), &bytes[f * 80], out.data(), c.n(), 0);
            // Checked after each frame, so a sound at the start or in the overlap between frames
            // is caught as well.
            EXPECT_EQ(AudioTest::Energy(out.data(), out.size()), 0.0);
        }
        // The frame decodes as good: an erasure after it has something to repeat.
        bool good = siren::decoder(st.get(), false);
        // The decoder is run once more on the words the last call left in the state, since the API
        // call does not report whether a frame passed.
        EXPECT_TRUE(good);
    }
}

TEST(SirenBytes, WordsTravelLeastSignificantByteFirst) {
    const Codec c{true, 32000};
    auto enc = std::make_unique<HnCodecAPISiren14EncoderState_t>();
    HnCodecAPISiren14EncoderInitialize(enc.get(), 32000, 0.02f);
    const Pcm tone = AudioTest::Sox(32000, {"synth", "0.02", "sine", "1000", "vol", "-10dB"});
    // Exactly one frame is needed, as the encode call below is given 640 samples; 0.02 s at 32 kHz
    // provides them.
    ASSERT_EQ(tone.size(), 640u);
    uint8_t out[80];
    HnCodecAPISiren14Encode(enc.get(), tone.data(), out, 640);
    for (int i = 0; i < 40; ++i) {
        // The encoder leaves its words in the state after the call, so the bytes can be compared
        // with their source. Word 0x1234 must go out as 34 and then 12.
        EXPECT_EQ(out[2 * i], enc->words[i] & 0xFF);
        EXPECT_EQ(out[2 * i + 1], enc->words[i] >> 8);
    }
    // And back: bytes 34 12 are the word 0x1234.
    auto dec = MakeDecoder(c);
    uint8_t in[80];
    std::memset(in, 0xFF, sizeof in);
    in[0] = 0x34;
    in[1] = 0x12;
    Pcm pcm(640);
    HnCodecAPISiren14Decode(dec.get(), in, pcm.data(), 640, 0);
    // This looks at how bytes are gathered into words. The rest of the frame is filler, and
    // whether the decoder accepts it makes no difference to the result.
    EXPECT_EQ(dec->words[0], 0x1234);
}

TEST(SirenConcealment, AnErasureRepeatsTheSpectrumAndASecondGivesZeros) {
    for (const Codec c : {Codec{false, 32000}, Codec{true, 32000}}) {
        SCOPED_TRACE(c.name());
        const Pcm tone = AudioTest::Sox(c.sampleRate(), {"synth", "0.1", "sine", "1000", "vol", "-10dB"});
        const std::vector<uint8_t> bytes = EncodeAll(c, tone);
        auto st = MakeDecoder(c);
        Pcm out(c.n());
        // Three good frames fill the overlap and leave a settled spectrum to repeat. At this rate
        // both forms use 80 bytes per frame.
        for (int f = 0; f < 3; ++f) HnCodecAPISiren14Decode(st.get(), &bytes[f * 80], out.data(), c.n(), 0);
        // Copied, because the erasures below work on the same array.
        const std::vector<float> last(st->mlt, st->mlt + c.n());
        ASSERT_GT(AudioTest::Energy(out.data(), out.size()), 0.0);

        // A lost frame is passed as a null pointer with the flag set to 1. The first loss leaves
        // the spectrum as it was, so the tone goes on.
        HnCodecAPISiren14Decode(st.get(), nullptr, out.data(), c.n(), 1);
        EXPECT_EQ(std::vector<float>(st->mlt, st->mlt + c.n()), last);
        EXPECT_GT(AudioTest::Energy(out.data(), out.size()), 0.0);

        HnCodecAPISiren14Decode(st.get(), nullptr, out.data(), c.n(), 1);
        // A second loss in a row clears the spectrum, so a long gap fades out and does not hold
        // the tone.
        EXPECT_EQ(std::vector<float>(st->mlt, st->mlt + c.n()), std::vector<float>(c.n(), 0.0f));
        // Only the fading overlap of the repeated frame is left; then silence.
        HnCodecAPISiren14Decode(st.get(), nullptr, out.data(), c.n(), 1);
        EXPECT_EQ(AudioTest::Energy(out.data(), out.size()), 0.0);
    }
}

TEST(SirenConcealment, FramesThatFailTheChecksAreConcealed) {
    const Codec c{true, 32000};
    const Pcm tone = AudioTest::Sox(32000, {"synth", "0.1", "sine", "1000", "vol", "-10dB"});
    const std::vector<uint8_t> good = EncodeAll(c, tone);
    // A single frame of silence, used below because little of it is taken up by coded data.
    const std::vector<uint8_t> silent = EncodeAll(c, Pcm(640, 0));
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
    } cases[] = {
        // Silence leaves many fill bits; clear the last ones.
        {"fill bits not all ones",
         [&] {
             auto f = silent;
             // Bytes 78 and 79 are the last word of the 80-byte frame, so the damage falls in the
             // fill after the coded data.
             f[78] = 0x00;
             f[79] = 0x00;
             return f;
         }()},
        {"cut after half the frame",
         [&] {
             // Bytes 160 to 239 are the third frame, the one due after the two decoded below. Its
             // first half stays intact and its last 40 bytes are cleared, so the coded data breaks
             // off midway.
             std::vector<uint8_t> f(good.begin() + 160, good.begin() + 240);
             std::memset(&f[40], 0, 40);
             return f;
         }()},
        {"region power out of range", std::vector<uint8_t>(80, 0x00)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A new decoder for each case makes the bad frame the first loss after good ones; as a
        // second loss in a row it would give zeros.
        auto st = MakeDecoder(c);
        Pcm out(640);
        HnCodecAPISiren14Decode(st.get(), &good[0], out.data(), 640, 0);
        HnCodecAPISiren14Decode(st.get(), &good[80], out.data(), 640, 0);
        const std::vector<float> last(st->mlt, st->mlt + 640);
        // The counters are global, so the values before the call are kept and the differences
        // checked.
        const uint32_t total = g_mssiren14_stats.totalFrames, bad = g_mssiren14_stats.badFrames;
        // The loss flag is 0: the decoder has to find the damage itself. The frame then counts in
        // both totals and is treated like a first erasure.
        HnCodecAPISiren14Decode(st.get(), k.frame.data(), out.data(), 640, 0);
        EXPECT_EQ(g_mssiren14_stats.totalFrames, total + 1);
        EXPECT_EQ(g_mssiren14_stats.badFrames, bad + 1);
        EXPECT_EQ(std::vector<float>(st->mlt, st->mlt + 640), last) << "the last spectrum is repeated";
    }
}
