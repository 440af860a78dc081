/*
 * Converts 16-bit PCM from one sample rate to another through a single speexdsp state that the
 * object owns. The state is created in the constructor and stays null when a rate or the channel
 * count is zero or speexdsp refuses; the processing calls then fail their check and rate queries
 * give 0. process counts samples and reports back what was used and written, while process_mono
 * and process_interleaved take byte sizes and return 0 or -1.
 */
#include "halyn.media/Resampler.h"

#include <speex/speex_resampler.h>

#include "halyn.system/Log.h"

namespace HalynMedia {

Resampler::Resampler(uint32_t inRate, uint32_t outRate, uint32_t channels, int quality)
    : m_channels(channels), m_state(nullptr) {
    int err = 0;
    if (channels > 0 && inRate > 0 && outRate > 0)
        m_state = speex_resampler_init(channels, inRate, outRate, quality, &err);
    if (err != RESAMPLER_ERR_SUCCESS && m_state) {
        speex_resampler_destroy(m_state);
        m_state = nullptr;
    }
}

Resampler::~Resampler() {
    if (m_state) speex_resampler_destroy(m_state);
}

// Builds a new state at the current rates with quality 3, so no filter history carries over.
// Without a state the rates read 0 and the clone has none either.
Resampler *Resampler::clone() const {
    uint32_t in = 0, out = 0;
    GetRates(in, out);
    return new Resampler(in, out, m_channels, 3);
}

void Resampler::GetRates(uint32_t &in, uint32_t &out) const {
    in = out = 0;
    if (m_state) speex_resampler_get_rate(m_state, &in, &out);
}

void Resampler::maybeResetRate(uint32_t in, uint32_t out) {
    uint32_t curIn = 0, curOut = 0;
    GetRates(curIn, curOut);
    if (curIn != in || curOut != out) resetRate(in, out);
}

void Resampler::resetRate(uint32_t in, uint32_t out) {
    if (m_state && in > 0 && out > 0) speex_resampler_set_rate(m_state, in, out);
}

void Resampler::process(const int16_t *in, uint32_t &inCount, int16_t *out, uint32_t &outCount) {
    if (!HN_CHECK(m_state != nullptr, "m_speexResampler")) return;
    if (m_channels <= 1) {
        speex_resampler_process_int(m_state, 0, in, &inCount, out, &outCount);
        return;
    }
    // The interleaved call counts per channel.
    spx_uint32_t inFrames = inCount / m_channels, outFrames = outCount / m_channels;
    speex_resampler_process_interleaved_int(m_state, in, &inFrames, out, &outFrames);
    // Back to samples over all channels: 961 stereo samples in give 480 frames, so at most 960 are
    // reported as consumed.
    inCount = inFrames * m_channels;
    outCount = outFrames * m_channels;
}

int Resampler::process_mono(const int16_t *in, uint32_t inBytes, int16_t *out, uint32_t outBytes) {
    if (!HN_CHECK(m_state != nullptr, "m_speexResampler")) return -1;
    spx_uint32_t inCount = inBytes / 2, outCount = outBytes / 2;
    const spx_uint32_t wantIn = inCount, wantOut = outCount;
    speex_resampler_process_int(m_state, 0, in, &inCount, out, &outCount);
    // speexdsp normally stops when either side runs out, so only input left over together with
    // room left in the output counts as failure.
    return inCount < wantIn && outCount < wantOut ? -1 : 0;
}

int Resampler::process_interleaved(const int16_t *in, uint32_t inBytes, int16_t *out, uint32_t outBytes) {
    if (!HN_CHECK(m_state != nullptr, "m_speexResampler")) return -1;
    const uint32_t frameBytes = (m_channels ? m_channels : 1) * 2;
    spx_uint32_t inCount = inBytes / frameBytes, outCount = outBytes / frameBytes;
    const spx_uint32_t wantIn = inCount, wantOut = outCount;
    speex_resampler_process_interleaved_int(m_state, in, &inCount, out, &outCount);
    return inCount < wantIn && outCount < wantOut ? -1 : 0;
}

}  // namespace HalynMedia
