#include "support/SpeechInNoise.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <tuple>

#include "support/PeerProcess.h"

namespace HalynTest {

namespace {

const uint32_t kFrameMs = 20;

std::vector<int16_t> ReadRaw(const std::string &path) {
    std::vector<int16_t> pcm;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof(int16_t), 4096, f)) > 0) pcm.insert(pcm.end(), buf, buf + n);
        std::fclose(f);
    }
    return pcm;
}

const char *const kUtterances[] = {
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please call me back when you have finished reading the report.",
    "We will meet at the station at half past seven tomorrow morning.",
    "Turn left at the second light and the shop is on your right.",
    "Nobody expected the weather to change so quickly in the afternoon.",
    "Can you hear me now, or should I move closer to the microphone?",
};

const struct {
    const char *voice;
    const char *text;
} kTalkers[] = {
    {"en-us",
     "So I told him that the meeting had been moved to Thursday, and he said that was fine with everyone "
     "in the office, but then the manager called and asked about the budget again."},
    {"en-gb+f3",
     "Have you seen the new restaurant on the corner? They serve breakfast all day and the coffee is "
     "quite good, although it gets very crowded on the weekends."},
    {"de",
     "Wir haben gestern lange über den Urlaub gesprochen und wollen im Sommer an die See fahren, wenn das "
     "Wetter mitspielt und die Kinder Ferien haben."},
    {"fr",
     "Le train est arrivé en retard ce matin, alors nous avons pris un café à la gare en attendant les "
     "autres, et puis nous sommes partis ensemble."},
    {"es",
     "Mañana vamos al mercado temprano para comprar fruta fresca y pescado, y después preparamos la comida "
     "para toda la familia en casa de mi madre."},
    {"en-us+m3",
     "The results of the test were better than we hoped, so the team decided to celebrate with a "
     "small party after work on Friday evening."},
};

double FrameRms(const std::vector<double> &x, size_t at, size_t n) {
    double s = 0;
    for (size_t i = at; i < at + n && i < x.size(); ++i) s += x[i] * x[i];
    return std::sqrt(s / double(n));
}

}  // namespace

std::vector<int16_t> Speak(const std::string &text, const std::string &voice, uint32_t rate) {
    static std::map<std::tuple<std::string, std::string, uint32_t>, std::vector<int16_t>> cache;
    const auto key = std::make_tuple(text, voice, rate);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    static int counter = 0;
    const std::string tag = "speak" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    const std::string wav = TempPath(tag) + ".wav", raw = TempPath(tag) + ".raw";
    std::vector<int16_t> pcm;
    if (RunCommand({"espeak-ng", "-v", voice, "-s", "160", "-w", wav, text}, 30000) == 0 &&
        RunCommand({"sox", "-R", wav, "-r", std::to_string(rate), "-b", "16", "-c", "1", "-e", "signed-integer", "-t",
                    "raw", raw},
                   30000) == 0)
        pcm = ReadRaw(raw);
    unlink(wav.c_str());
    unlink(raw.c_str());
    if (!pcm.empty()) cache[key] = pcm;
    return pcm;
}

SpeechTrack SpeechWithPauses(uint32_t rate, double levelDbfs, double pauseSeconds, double leadInSeconds,
                             int farFrames) {
    SpeechTrack t;
    t.rate = rate;
    const size_t pause = size_t(pauseSeconds * rate);
    t.clean.assign(leadInSeconds < 0 ? pause : size_t(leadInSeconds * rate), 0.0);
    for (const char *u : kUtterances) {
        std::vector<int16_t> s = Speak(u, "en-us", rate);
        if (s.empty()) {
            t.clean.clear();
            return t;
        }
        t.clean.insert(t.clean.end(), s.begin(), s.end());
        t.clean.insert(t.clean.end(), pause, 0.0);
    }
    const size_t frame = rate * kFrameMs / 1000, frames = t.clean.size() / frame;
    t.clean.resize(frames * frame);
    // Level: first against the loudest frames, then over the speech frames.
    double peakRms = 0;
    for (size_t f = 0; f < frames; ++f) peakRms = std::max(peakRms, FrameRms(t.clean, f * frame, frame));
    t.speech.assign(frames, 0);
    double power = 0;
    size_t count = 0;
    for (size_t f = 0; f < frames; ++f) {
        const double r = FrameRms(t.clean, f * frame, frame);
        if (r > peakRms * std::pow(10.0, -40.0 / 20)) power += r * r, ++count;
    }
    const double gain = 32768.0 * std::pow(10.0, levelDbfs / 20) / std::sqrt(power / double(count ? count : 1));
    for (double &x : t.clean) x *= gain;
    const double bar = 32768.0 * std::pow(10.0, (levelDbfs - 30.0) / 20);
    for (size_t f = 0; f < frames; ++f) t.speech[f] = FrameRms(t.clean, f * frame, frame) > bar;
    t.farAway.assign(frames, 1);
    for (size_t f = 0; f < frames; ++f)
        if (t.speech[f])
            for (long g = long(f) - farFrames; g <= long(f) + farFrames; ++g)
                if (g >= 0 && g < long(frames)) t.farAway[size_t(g)] = 0;
    return t;
}

std::vector<double> WhiteNoise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> x(n);
    for (double &v : x) v = d(gen);
    return x;
}

std::vector<double> PinkNoise(uint32_t rate, size_t n) {
    const std::string raw = TempPath("pink" + std::to_string(getpid())) + ".raw";
    std::vector<int16_t> pcm;
    if (RunCommand({"sox", "-R", "-n", "-r", std::to_string(rate), "-b", "16", "-c", "1", "-e", "signed-integer", "-t",
                    "raw", raw, "synth", std::to_string(double(n) / rate + 0.1), "pinknoise", "vol", "0.25"},
                   30000) == 0)
        pcm = ReadRaw(raw);
    unlink(raw.c_str());
    if (pcm.size() < n) return {};
    std::vector<double> x(pcm.begin(), pcm.begin() + long(n));
    double p = 0;
    for (double v : x) p += v * v;
    const double g = 1.0 / std::sqrt(p / double(n ? n : 1));
    for (double &v : x) v *= g;
    return x;
}

std::vector<double> Babble(uint32_t rate, size_t n) {
    std::vector<double> sum(n, 0.0);
    size_t talker = 0;
    for (const auto &k : kTalkers) {
        std::vector<int16_t> s = Speak(k.text, k.voice, rate);
        if (s.empty()) return {};
        // Each talker at the same level, starting at its own place in its text.
        double p = 0;
        for (int16_t v : s) p += double(v) * v;
        const double g = 1.0 / std::sqrt(p / double(s.size()));
        const size_t offset = (talker++ * s.size()) / 7;
        for (size_t i = 0; i < n; ++i) sum[i] += g * s[(i + offset) % s.size()];
    }
    double p = 0;
    for (double v : sum) p += v * v;
    const double g = 1.0 / std::sqrt(p / double(n ? n : 1));
    for (double &v : sum) v *= g;
    return sum;
}

std::vector<int16_t> MixAtSnr(const SpeechTrack &track, const std::vector<double> &noise, double snrDb) {
    const size_t frame = track.rate * kFrameMs / 1000;
    double power = 0;
    size_t count = 0;
    for (size_t f = 0; f < track.speech.size(); ++f)
        if (track.speech[f]) {
            const double r = FrameRms(track.clean, f * frame, frame);
            power += r * r, ++count;
        }
    double noisePower = 0;
    for (double v : noise) noisePower += v * v;
    noisePower /= double(noise.empty() ? 1 : noise.size());
    const double g = noise.empty() || noisePower <= 0
                         ? 0.0
                         : std::sqrt(power / double(count ? count : 1) / noisePower) * std::pow(10.0, -snrDb / 20);
    std::vector<int16_t> out(track.clean.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const double v = track.clean[i] + (noise.empty() ? 0.0 : g * noise[i % noise.size()]);
        out[i] = int16_t(std::lround(std::max(-32768.0, std::min(32767.0, v))));
    }
    return out;
}

DetectionScore Score(const SpeechTrack &track, const std::vector<uint8_t> &decisions) {
    size_t speech = 0, hit = 0, far[2] = {0, 0}, alarm[2] = {0, 0};
    for (size_t f = 0; f < track.speech.size() && f < decisions.size(); ++f) {
        if (track.speech[f]) ++speech, hit += decisions[f] != 0;
        const int after = speech > 0;
        if (track.farAway[f]) ++far[after], alarm[after] += decisions[f] != 0;
    }
    auto share = [](size_t part, size_t whole) { return whole ? double(part) / double(whole) : 0; };
    DetectionScore s;
    s.speechDetected = share(hit, speech);
    s.falseAlarms = share(alarm[0] + alarm[1], far[0] + far[1]);
    s.alarmsBeforeSpeech = share(alarm[0], far[0]);
    s.alarmsAfterSpeech = share(alarm[1], far[1]);
    return s;
}

}  // namespace HalynTest
