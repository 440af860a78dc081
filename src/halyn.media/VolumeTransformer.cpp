/*
 * Scales PCM payloads in place by a volume from 0 to 100, optionally combined with a gain, a mute
 * flag and an extra factor. Each Transform first leaves unity settings untouched and turns silence
 * into zeros, and only then requires uncompressed audio and calls Scale. The longest overload also
 * records whether too many samples clipped.
 */
#include "halyn.media/VolumeTransformer.h"

#include <cmath>
#include <cstring>

#include "halyn.system/Log.h"

using HalynCore::CodecTypeNone;
using HalynCore::MediaPayload;

namespace HalynMedia {

namespace {

const char kPcmCheck[] = "payload->GetMediaFormat().GetCodecType() == CodecTypeNone";

}  // namespace

VolumeTransformer::VolumeTransformer() : m_overflowThreshold(0.025), m_hadOverflow(false), m_lastGain(1.0) {
    m_gain[0] = 0.0;
    // One decibel per step around 50: volume 50 gives a gain of 1, 70 gives 10 and 100 about 316.
    // Volume 0 is set apart because the formula would leave it faintly audible.
    for (int v = 1; v <= 100; ++v) m_gain[v] = std::pow(10.0, (v - 50) / 20.0);
}

VolumeTransformerPtr VolumeTransformer::Create() { return VolumeTransformerPtr::FromNew(new VolumeTransformer); }

// Volumes over 100 are treated as 100, which also keeps the index inside the table.
double VolumeTransformer::ConvertVolumeToGain(uint32_t volume) const { return m_gain[volume > 100 ? 100 : volume]; }

void VolumeTransformer::Zero(MediaPayload &payload) {
    if (payload.GetPayloadDataSize()) std::memset(payload.GetPayloadData(), 0, payload.GetPayloadDataSize());
}

// Multiplies every sample by factor, saturating instead of wrapping, and returns how many 16-bit
// samples hit a limit. 8-bit samples saturate without being counted, and other depths are left
// alone; both return 0.
uint32_t VolumeTransformer::Scale(MediaPayload &payload, double factor) {
    m_lastGain = factor;
    const uint32_t bits = payload.GetMediaFormat().GetBitsPerChannel();
    uint32_t clipped = 0;
    if (bits == 16) {
        int16_t *s = reinterpret_cast<int16_t *>(payload.GetPayloadData());
        const uint32_t n = payload.GetPayloadDataSize() / 2;
        for (uint32_t i = 0; i < n; ++i) {
            const double v = s[i] * factor;
            if (std::isnan(v)) {
                s[i] = 0;  // no integer value; a cast would be undefined
            } else if (v >= 32767.0) {
                // 20000 at a factor of 2 would be 40000 and is held here. A product of exactly
                // 32767 counts as clipped too.
                s[i] = 32767;
                ++clipped;
            } else if (v <= -32768.0) {
                s[i] = -32768;
                ++clipped;
            } else {
                s[i] = int16_t(v);  // toward zero
            }
        }
    } else if (bits == 8) {
        int8_t *s = reinterpret_cast<int8_t *>(payload.GetPayloadData());
        const uint32_t n = payload.GetPayloadDataSize();
        for (uint32_t i = 0; i < n; ++i) {
            const double v = s[i] * factor;
            s[i] = std::isnan(v) ? int8_t(0) : v >= 127.0 ? int8_t(127) : v <= -128.0 ? int8_t(-128) : int8_t(v);
        }
    }
    return clipped;
}

void VolumeTransformer::Transform(MediaPayload &payload, uint32_t volume) {
    // Unity and silence are handled before the codec check, so they work on payloads of any codec.
    if (volume == 50) return;
    if (volume == 0) {
        Zero(payload);
        return;
    }
    if (!HN_CHECK(payload.GetMediaFormat().GetCodecType() == CodecTypeNone, kPcmCheck)) return;
    Scale(payload, ConvertVolumeToGain(volume));
}

// Mute or a zero in either control wins over the other values. Neither early return updates
// m_lastGain.
void VolumeTransformer::Transform(MediaPayload &payload, double gain, uint32_t volume, bool muted) {
    if (volume == 50 && gain == 1.0 && !muted) return;
    if (volume == 0 || gain == 0.0 || muted) {
        Zero(payload);
        return;
    }
    if (!HN_CHECK(payload.GetMediaFormat().GetCodecType() == CodecTypeNone, kPcmCheck)) return;
    Scale(payload, gain * ConvertVolumeToGain(volume));
}

void VolumeTransformer::Transform(MediaPayload &payload, double gain, uint32_t volume, bool muted, double extra) {
    // Cleared first, so a call that returns early does not leave the previous payload's result
    // behind.
    m_hadOverflow = false;
    if (volume == 50 && gain == 1.0 && !muted && extra == 1.0) return;
    if (volume == 0 || gain == 0.0 || muted) {
        Zero(payload);
        return;
    }
    if (!HN_CHECK(payload.GetMediaFormat().GetCodecType() == CodecTypeNone, kPcmCheck)) return;
    const uint32_t clipped = Scale(payload, gain * ConvertVolumeToGain(volume) * extra);
    const uint32_t samples = payload.GetMediaFormat().GetBitsPerChannel() == 16 ? payload.GetPayloadDataSize() / 2 : 0;
    // At the initial threshold of 0.025, 960 samples allow 24 clipped ones and the 25th sets the
    // flag. Under 40 samples the limit rounds down to 0, so a single clipped sample is enough.
    m_hadOverflow = clipped > uint32_t(m_overflowThreshold * samples);
}

}  // namespace HalynMedia
