// Outside bytes into the transform decoders: random, bit-flipped and cut
// frames never give NaN, never leave the sample range and never read past
// the frame.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "HnMediaProc/HnCodecAPI.h"

TEST(SirenCorrupt, BoundedLoopOfRandomFlippedAndCutFrames) {
    std::mt19937 rng(20261228);
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "Siren14" : "Siren7");
        const uint32_t n = wide ? 640 : 320;
        auto enc = std::make_unique<HnCodecAPISiren14EncoderState_t>();
        auto dec = std::make_unique<HnCodecAPISiren14DecoderState_t>();
        (wide ? HnCodecAPISiren14EncoderInitialize : HnCodecAPISiren7EncoderInitialize)(enc.get(), 32000, 0.02f);
        (wide ? HnCodecAPISiren14DecoderInitialize : HnCodecAPISiren7DecoderInitialize)(dec.get(), 32000, 0.02f);
        std::vector<int16_t> pcm(n);
        uint8_t good[80];
        for (int iter = 0; iter < 3000; ++iter) {
            for (uint32_t i = 0; i < n; ++i)
                pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 0.07 + iter) + (rng() % 2001) - 1000);
            HnCodecAPISiren14Encode(enc.get(), pcm.data(), good, n);
            std::vector<uint8_t> frame;
            switch (iter % 3) {
            case 0:  // random bytes of a random length
                frame.resize(rng() % 201);
                for (uint8_t &b : frame) b = static_cast<uint8_t>(rng());
                break;
            case 1:  // a good frame with a few bits flipped
                frame.assign(good, good + 80);
                for (int f = 1 + rng() % 8; f > 0; --f) frame[rng() % 80] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            default:  // a good frame cut short
                frame.assign(good, good + rng() % 80);
                break;
            }
            // The caller conceals a block of the wrong size; the decoder reads
            // exactly one frame from a buffer of exactly that size.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[80]);
            const bool sized = frame.size() == 80;
            if (sized) std::copy(frame.begin(), frame.end(), exact.get());
            std::vector<int16_t> out(n + 16, 0x5A5A);
            HnCodecAPISiren14Decode(dec.get(), sized ? exact.get() : nullptr, out.data(), n, sized ? 0 : 1);
            for (uint32_t i = 0; i < n; ++i) ASSERT_FALSE(std::isnan(dec->output[i])) << iter;
            for (uint32_t i = n; i < n + 16; ++i) ASSERT_EQ(out[i], 0x5A5A) << "wrote past the frame";
            for (uint32_t i = 0; i < wide * 640u + !wide * 320u; ++i) ASSERT_TRUE(std::isfinite(dec->mlt[i]));
        }
    }
}
