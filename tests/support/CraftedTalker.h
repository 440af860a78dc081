// One talker's blocks played to a listener through the media-server
// stand-in's control port (tests/support/crafted_talker.py): its normal
// frames, then a burst of crafted ones at once, 4 s of nothing, and normal
// frames again. The cases are the crafted contents a hostile server may send.
// Header only: the tests that include it link the media processing.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"
#include "support/PeerProcess.h"

namespace HalynTest {

// Seconds on the steady clock (the monotonic clock the talker script reads).
inline double SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The JSON number after "key": in text (the stand-in's replies), or -1.
inline long long JsonNumber(const std::string &text, const std::string &key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

struct CraftedCase {
    const char *name;
    std::string normal, crafted;  // the fields of a plan's step
    int rounds;
};

// Wideband frames (what a real talker of a channel sends) or G.711, each a
// 1 kHz tone; crafted: near-silent G.711 under the loudest energy word, or
// under the farthest mouth position; the burst on the listener's stream, on a
// stream of another SSRC, or on the listener's stream run ahead. Nine rounds
// in all: the local service lives two minutes.
inline std::vector<CraftedCase> CraftedCases() {
    std::string wide = "\"subtype\":1,\"codec_hex\":[";
    HnCodecAPISiren14EncoderState_t encoder;
    HnCodecAPISiren14EncoderInitialize(&encoder, 32000, 0.02f);
    for (int f = 0; f < 50; ++f) {
        int16_t pcm[640];
        for (int i = 0; i < 640; ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * (f * 640 + i) / 32000.0));
        uint8_t out[80];
        HnCodecAPISiren14Encode(&encoder, pcm, out, 640);
        wide += f ? ",\"" : "\"";
        for (uint8_t b : out) wide += "0123456789abcdef"[b >> 4], wide += "0123456789abcdef"[b & 15];
        wide += "\"";
    }
    wide += "]";
    std::string hiss;
    for (int i = 0; i < 80; ++i) hiss += "fe7e";  // +-1 step of mu-law around zero
    const std::string quiet = "\"codec_hex\":[\"" + hiss + "\"]";
    const std::string loudest = quiet + ",\"word\":4294967295,\"flags\":1",
                      farthest =
                          quiet + ",\"word\":268435456,\"flags\":3,\"position\":[2147483647,-2147483648,2147483647]";
    return {{"wideband, energy word", wide, loudest, 5},
            {"wideband, mouth position", wide, farthest, 1},
            {"G.711, energy word", "\"tone_hz\":1000", loudest, 1},
            {"wideband, energy word, a foreign stream", wide, loudest + ",\"header\":\"foreign\"", 1},
            {"wideband, energy word, the stream run ahead", wide, loudest + ",\"header\":\"ahead\"", 1}};
}

// One round of a case: 1 s of normal frames, 800 crafted blocks at once, 4 s
// of nothing, 1 s of normal frames.
class CraftedTalker {
public:
    ~CraftedTalker() {
        m_process.Stop();
        if (!m_plan.empty()) std::remove(m_plan.c_str());
    }
    bool Start(const CraftedCase &c, int controlPort, const std::string &listener, long long talkerHash,
               long long sessionHash) {
        m_plan = TempPath("crafted_plan") + ".json";
        std::ofstream(m_plan) << "[{\"frames\":50," << c.normal << "},{\"burst\":800," << c.crafted
                              << "},{\"pause_ms\":4000},{\"frames\":50," << c.normal << "}]";
        return m_process.Start(
            {"python3", std::string(HALYN_SOURCE_DIR) + "/tests/support/crafted_talker.py", "--control",
             std::to_string(controlPort), "--listener", listener, "--talker-hash", std::to_string(talkerHash),
             "--session-hash", std::to_string(sessionHash), "--plan", m_plan},
            TempPath("crafted_talker"));
    }
    // When the last normal frames started (steady seconds), -1 before.
    double Resumed() const {
        const std::string out = m_process.Log();
        const size_t at = out.find("{\"step\": 3");
        const size_t t = at == std::string::npos ? at : out.find("\"t\": ", at);
        return t == std::string::npos ? -1 : std::atof(out.c_str() + t + 5);
    }
    int Wait() { return m_process.Wait(30000); }
    std::string Log() const { return m_process.Log(); }

private:
    std::string m_plan;
    PeerProcess m_process;
};

}  // namespace HalynTest
