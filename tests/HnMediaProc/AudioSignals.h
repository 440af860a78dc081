// Test signals made by sox, and the measures the codec tests share.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace AudioTest {

using Pcm = std::vector<int16_t>;

// Runs sox on the input (a file, or "-n" for none) with the given effects;
// empty on failure.
inline Pcm SoxFrom(const std::string &input, int rate, const std::vector<std::string> &effects) {
    // An inline function has one such static for the whole program, so names do not repeat even
    // when several test files call this.
    static int counter = 0;
    const std::string path = HalynTest::TempPath("sox" + std::to_string(counter++)) + ".raw";
    // -R makes sox's random generators repeat and -D turns dither off, so the same call gives the
    // same samples. The output is headerless 16-bit mono, which is why it can be read straight
    // into int16_t.
    std::vector<std::string> args = {"sox", "-R",  "-D", input, "-r", std::to_string(rate),
                                     "-b",  "16",  "-c", "1",   "-e", "signed-integer",
                                     "-t",  "raw", path};
    // sox expects effects after the output file, so they go last.
    args.insert(args.end(), effects.begin(), effects.end());
    Pcm pcm;
    if (HalynTest::RunCommand(args, 30000) != 0) return pcm;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof(int16_t), 4096, f)) > 0) pcm.insert(pcm.end(), buf, buf + n);
        std::fclose(f);
    }
    unlink(path.c_str());
    return pcm;
}

inline Pcm Sox(int rate, const std::vector<std::string> &effects) { return SoxFrom("-n", rate, effects); }

// About 11 s of English speech from espeak-ng at the given rate; empty when
// it cannot be made.
inline Pcm Speech(int rate) {
    static int counter = 0;
    const std::string wav = HalynTest::TempPath("speech" + std::to_string(counter++)) + ".wav";
    const std::string text =
        "The north wind and the sun were disputing which was the stronger, when a traveller came along "
        "wrapped in a warm cloak. They agreed that the one who first succeeded in making the traveller "
        "take his cloak off should be considered stronger than the other.";
    // The caller sees a missing espeak-ng only as an empty result and has to check for it.
    if (HalynTest::RunCommand({"espeak-ng", "-s", "150", "-w", wav, text}, 30000) != 0) return Pcm();
    // Passing the file through sox brings it to the rate asked for, and the 3 dB cut leaves some
    // headroom.
    Pcm pcm = SoxFrom(wav, rate, {"vol", "-3dB"});
    unlink(wav.c_str());
    return pcm;
}

struct Signal {
    const char *name;
    Pcm pcm;
};

// The six signals of the codec tests, two seconds each at the given rate.
inline std::vector<Signal> StandardSignals(int rate) {
    // The sweep ends 200 Hz below half the rate, for example at 7800 Hz for 16000.
    const std::string edge = std::to_string(rate / 2 - 200);
    std::vector<Signal> s;
    s.push_back({"tone", Sox(rate, {"synth", "2", "sine", "1000", "vol", "-10dB"})});
    // A 140 Hz sawtooth is rich in harmonics; the lowpass cuts them above 3400 Hz and the tremolo
    // swings the level four times a second.
    s.push_back({"voiced",
                 Sox(rate, {"synth", "2", "sawtooth", "140", "vol", "-6dB", "lowpass", "3400", "tremolo", "4", "60"})});
    // 0.3 s of noise and 0.2 s of silence make 0.5 s; three repeats after the first give two
    // seconds with pauses.
    s.push_back({"pink", Sox(rate, {"synth", "0.3", "pinknoise", "vol", "-12dB", "pad", "0", "0.2", "repeat", "3"})});
    s.push_back({"sweep", Sox(rate, {"synth", "2", "sine", "100-" + edge, "vol", "-10dB"})});
    // Made without sox, so this one is never empty, even when the other signals are.
    s.push_back({"silence", Pcm(static_cast<size_t>(rate) * 2, 0)});
    // Doubling a full-scale square wave drives it into clipping on purpose.
    s.push_back({"square", Sox(rate, {"synth", "2", "square", "200", "vol", "2"})});
    return s;
}

inline double Energy(const int16_t *x, size_t n) {
    // The sum is a double because a single square can reach 2^30 and an int would overflow after
    // two of them.
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

// out[i + delay] is compared with ref[i], from skip on.
inline double SnrDb(const Pcm &ref, const Pcm &out, size_t delay, size_t skip) {
    double s = 0, e = 0;
    for (size_t i = skip; i + delay < out.size() && i < ref.size(); ++i) {
        const double d = static_cast<double>(out[i + delay]) - ref[i];
        s += static_cast<double>(ref[i]) * ref[i];
        e += d * d;
    }
    // The small terms keep the result finite: equal signals give a large value instead of
    // infinity, and two silent ones give 0 dB.
    return 10.0 * std::log10((s + 1e-9) / (e + 1e-9));
}

// Compares levels only, not waveforms: an output twice as loud as the reference gives about 6 dB,
// however distorted it is.
inline double GainDb(const Pcm &ref, const Pcm &out, size_t delay, size_t skip) {
    double s = 0, o = 0;
    for (size_t i = skip; i + delay < out.size() && i < ref.size(); ++i) {
        s += static_cast<double>(ref[i]) * ref[i];
        o += static_cast<double>(out[i + delay]) * out[i + delay];
    }
    return 10.0 * std::log10((o + 1e-9) / (s + 1e-9));
}

// Normalized to [-1, 1], so a quieter copy still scores near 1. Silence on either side gives 0.
inline double Correlation(const Pcm &a, const Pcm &b, size_t delay, size_t skip) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = skip; i + delay < b.size() && i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i + delay];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i + delay]) * b[i + delay];
    }
    return ab / std::sqrt(aa * bb + 1e-9);
}

// The lag in [0, maxLag] where b best matches a.
inline size_t BestLag(const Pcm &a, const Pcm &b, size_t maxLag, size_t skip) {
    size_t best = 0;
    // Below the lowest possible correlation, so lag 0 is accepted first. The strict comparison
    // then keeps the smallest lag among equals.
    double bestC = -2;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        const double c = Correlation(a, b, lag, skip);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    return best;
}

// Mean of per-frame SNRs (frames of `frame` samples with signal), each held
// within [-10, 35] dB.
inline double SegmentalSnrDb(const Pcm &ref, const Pcm &out, size_t delay, size_t skip, size_t frame) {
    double sum = 0;
    int count = 0;
    for (size_t f = skip; f + frame + delay <= out.size() && f + frame <= ref.size(); f += frame) {
        double s = 0, e = 0;
        for (size_t i = f; i < f + frame; ++i) {
            const double d = static_cast<double>(out[i + delay]) - ref[i];
            s += static_cast<double>(ref[i]) * ref[i];
            e += d * d;
        }
        // Skips frames whose mean square is under 100, an RMS below 10; their ratio would say
        // little about the coding.
        if (s < frame * 100.0) continue;
        double snr = 10.0 * std::log10((s + 1e-9) / (e + 1e-9));
        // Without the limits one perfect or one ruined frame could outweigh the rest of the mean.
        snr = snr < -10 ? -10 : (snr > 35 ? 35 : snr);
        sum += snr;
        ++count;
    }
    // With no frame loud enough the result is 0, which looks the same as a true mean of 0 dB.
    return count ? sum / count : 0;
}

// Energy per 500 Hz band, in dB, over Hann-windowed 512-sample blocks.
inline std::vector<double> BandEnergiesDb(const Pcm &x, size_t offset, size_t length, int rate) {
    const int n = 512;
    // Only whole 500 Hz bands count: 16 of them at 16000.
    const int bands = rate / 2 / 500;
    std::vector<double> e(bands, 0.0);
    std::vector<double> cosT(n), sinT(n), win(n);
    for (int i = 0; i < n; ++i) {
        cosT[i] = std::cos(2 * M_PI * i / n);
        sinT[i] = std::sin(2 * M_PI * i / n);
        win[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    }
    // Blocks do not overlap, and a last one shorter than 512 samples is left out.
    for (size_t b = offset; b + n <= offset + length && b + n <= x.size(); b += n) {
        // A plain DFT over the bins between DC and half the rate; both ends are left out.
        for (int k = 1; k < n / 2; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                const double v = x[b + i] * win[i];
                // Sine and cosine repeat every n steps, so the index modulo n finds the angle in
                // the tables.
                re += v * cosT[(i * k) % n];
                im -= v * sinT[(i * k) % n];
            }
            // Bin k lies at k * rate / 512 Hz: at 16000, bin 16 is 500 Hz and falls in band 1.
            const int band = static_cast<int>(static_cast<double>(k) * rate / n / 500.0);
            if (band < bands) e[band] += re * re + im * im;
        }
    }
    for (double &v : e) v = 10.0 * std::log10(v + 1e-9);
    return e;
}

}  // namespace AudioTest
