// A speexdsp resampler of 16-bit samples. Not locked: each belongs to one
// buffer, source or render context, used by one thread at a time.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"

struct SpeexResamplerState_;

namespace HalynMedia {

class Resampler : public HalynSystem::Object {
    HALYN_CLASS_NAME(Resampler, HalynSystem::Object)

    // A failed init leaves no state: every process call then fails its check.
    Resampler(uint32_t inRate, uint32_t outRate, uint32_t channels, int quality);
    ~Resampler() override;
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Same channel count and current rates, quality 3; the caller owns it.
    Resampler *clone() const;
    bool HasState() const { return m_state != nullptr; }
    uint32_t GetChannels() const { return m_channels; }
    // The current rates (0, 0 without a state).
    void GetRates(uint32_t &in, uint32_t &out) const;

    // Retunes only when the rates differ.
    void maybeResetRate(uint32_t in, uint32_t out);
    void resetRate(uint32_t in, uint32_t out);

    // Counts are total samples (all channels) in and consumed/produced out.
    void process(const int16_t *in, uint32_t &inCount, int16_t *out, uint32_t &outCount);
    // Byte counts; -1 when neither all the input was consumed nor all the
    // output filled (or without a state), else 0.
    int process_mono(const int16_t *in, uint32_t inBytes, int16_t *out, uint32_t outBytes);
    int process_interleaved(const int16_t *in, uint32_t inBytes, int16_t *out, uint32_t outBytes);

private:
    uint32_t m_channels;
    SpeexResamplerState_ *m_state;
};

}  // namespace HalynMedia
