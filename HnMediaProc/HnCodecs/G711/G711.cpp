// G.711 mu-law and A-law companding.
#include <cstdint>

#include "HnMediaProc/HnCodecAPI.h"

namespace {

// Each entry is the largest magnitude in its segment, after the encoder's shift and, for mu-law,
// its bias.
const int16_t kMuSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
const int16_t kASegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

int Segment(int value, const int16_t *ends) {
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i]) return i;
    return 8;
}

}  // namespace

// Sample 1000 becomes 250, then 283 with the bias: segment 3, step 1, so 0x31, inverted to 0xCE.
// Snack_Mulaw2Lin turns that back into 988.
uint8_t Snack_Lin2Mulaw(int16_t sample) {
    int pcm = sample >> 2;  // 14 bits
    int mask;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    if (pcm > 8159) pcm = 8159;
    pcm += 33;
    const int seg = Segment(pcm, kMuSegmentEnd);
    // Reached only at the clamp: 8159 + 33 is 8192, one past the last segment end.
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    const int uval = (seg << 4) | ((pcm >> (seg + 1)) & 0xF);
    return static_cast<uint8_t>(uval ^ mask);
}

int16_t Snack_Mulaw2Lin(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

uint8_t Snack_Lin2Alaw(int16_t sample) {
    int pcm = sample >> 3;  // 13 bits
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // The extra -1 maps -1 to 0 and -4096 to 4095, so negative values fit the table.
        pcm = -pcm - 1;
    }
    const int seg = Segment(pcm, kASegmentEnd);
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    // Segments 0 and 1 have the same step size, hence the same shift.
    aval |= seg < 2 ? (pcm >> 1) & 0xF : (pcm >> seg) & 0xF;
    return static_cast<uint8_t>(aval ^ mask);
}

int16_t Snack_Alaw2Lin(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    switch (seg) {
    case 0:
        // Half a step is added, so the result lies mid-interval: 0xFA decodes to 1008.
        t += 8;
        break;
    case 1:
        t += 0x108;
        break;
    default:
        t += 0x108;
        t <<= seg - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// A-law to mu-law through the linear value the A-law code stands for.
uint8_t alaw2ulaw(uint8_t code) { return Snack_Lin2Mulaw(Snack_Alaw2Lin(code)); }
