// Speech from espeak-ng with pauses, white noise and a babble of several
// espeak-ng voices, mixed at a fixed SNR; per 20 ms frame it says which
// frames carry speech and which lie well away from any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HalynTest {

// espeak-ng's speech of text in voice (for example "en-us+f3"), resampled by
// sox to rate, as 16-bit mono PCM; empty when either tool fails.
std::vector<int16_t> Speak(const std::string &text, const std::string &voice, uint32_t rate);

struct SpeechTrack {
    uint32_t rate = 0;
    std::vector<double> clean;     // the speech alone, in 16-bit units
    std::vector<uint8_t> speech;   // per 20 ms frame: 1 when the clean speech is there
    std::vector<uint8_t> farAway;  // per frame: 1 when no speech frame is within farFrames
};

// A lead-in pause (leadInSeconds, or pauseSeconds when negative), then
// utterances each followed by pauseSeconds of silence; the speech's RMS over
// its speech frames is levelDbfs (0 dBFS = 32768). A frame is speech when its
// clean RMS is within 30 dB of that level. Empty clean when espeak-ng or sox
// is missing.
SpeechTrack SpeechWithPauses(uint32_t rate, double levelDbfs, double pauseSeconds, double leadInSeconds = -1,
                             int farFrames = 30);

// Unit-RMS noises of n samples: Gaussian white (fixed seed), sox's pink
// noise (repeatable; empty when sox is missing), and a babble of six
// espeak-ng voices talking at once (empty when espeak-ng is missing).
std::vector<double> WhiteNoise(size_t n, uint32_t seed = 7);
std::vector<double> PinkNoise(uint32_t rate, size_t n);
std::vector<double> Babble(uint32_t rate, size_t n);

// clean + noise scaled so that the speech frames' power over the noise's is
// snrDb; saturated to 16 bits. A noise shorter than clean is repeated.
std::vector<int16_t> MixAtSnr(const SpeechTrack &track, const std::vector<double> &noise, double snrDb);

// Shares of frames: detected speech frames among the speech frames, and
// frames reported as speech among the far-away ones: all of them, those
// before the first speech frame (the noise the detector starts on) and those
// after it. decisions holds one 0/1 per frame.
struct DetectionScore {
    double speechDetected = 0;
    double falseAlarms = 0;
    double alarmsBeforeSpeech = 0;
    double alarmsAfterSpeech = 0;
};
DetectionScore Score(const SpeechTrack &track, const std::vector<uint8_t> &decisions);

}  // namespace HalynTest
