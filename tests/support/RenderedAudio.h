// What each virtual render device played, kept per device with its rate and
// width, so a call test can ask how loud one tone came out of a speaker.
// Filled from the virtual backend's render sink, read from the test thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "support/Tone.h"

namespace HalynTest {

class RenderedAudio {
public:
    void Add(uint32_t device, const float *data, uint32_t frames, uint32_t channels, uint32_t rate) {
        std::lock_guard<std::mutex> hold(m_lock);
        Track &t = m_tracks[device];
        t.rate = rate;
        t.channels = channels;
        t.samples.insert(t.samples.end(), data, data + size_t(frames) * channels);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tracks.clear();
    }
    // The level of hz in the device's first channel, at the rate it played.
    double Level(uint32_t device, double hz) {
        std::lock_guard<std::mutex> hold(m_lock);
        Track &t = m_tracks[device];
        if (t.rate == 0 || t.samples.empty()) return 0;
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < t.samples.size(); i += t.channels) pcm.push_back(int16_t(t.samples[i] * 32767));
        return GoertzelLevel(pcm.data(), pcm.size(), hz, t.rate);
    }

private:
    struct Track {
        std::vector<float> samples;
        uint32_t rate = 0, channels = 1;
    };
    std::mutex m_lock;
    std::map<uint32_t, Track> m_tracks;
};

}  // namespace HalynTest
