/*
 * Converts media headers, roster updates, length-prefixed strings and plane descriptions between C
 * values and big-endian bytes, and adds position scaling and sample gain. Encoders take no buffer
 * size, so the caller provides the room; the Space functions give that figure for strings and
 * plane info. Decoders, apart from the one for positions, take the bytes available and return the
 * bytes consumed, with 0 for input that is too short. Larger decoders chain smaller ones by adding
 * up those results. No state is kept between calls.
 */
#include "HnMediaProc/HnMedia.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Shifts the top byte out first: for width 2, 0x1234 gives 0x12, then 0x34. Working on values
// makes the host's byte order irrelevant.
void PutBE(uint64_t value, uint32_t width, uint8_t *out) {
    for (uint32_t i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

// Each step moves the earlier bytes up by eight bits, so 0x12, 0x34 becomes 0x1234. The caller
// must have checked that width bytes are present.
uint64_t GetBE(const uint8_t *in, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | in[i];
    return value;
}

// min(capacity - 1, length) bytes and a NUL; nothing without a buffer.
void CopyText(const uint8_t *from, uint32_t length, char *out, uint32_t capacity) {
    if (out == nullptr || capacity < 1) return;
    // One byte stays reserved for the NUL: with capacity 4 and length 10, three bytes are copied
    // and out[3] ends the text.
    uint32_t n = length < capacity - 1 ? length : capacity - 1;
    if (n) std::memcpy(out, from, n);
    out[n] = '\0';
}

void ClearText(char *out, uint32_t capacity) {
    if (out != nullptr && capacity >= 1) out[0] = '\0';
}

// Limits roster text to kHnMediaRosterTextMax bytes plus the NUL, however large the caller's
// buffer is. This shortens the copy alone; the decoder still steps over the full field.
uint32_t Capped(uint32_t capacity) {
    return capacity > kHnMediaRosterTextMax + 1 ? kHnMediaRosterTextMax + 1 : capacity;
}

}  // namespace

uint32_t HnMediaEncodeUint16(uint16_t value, uint8_t *out) {
    PutBE(value, 2, out);
    return 2;
}

uint32_t HnMediaDecodeUint16(const uint8_t *in, uint32_t available, uint16_t *out) {
    // A successful read consumes two bytes, so 0 is free to mean failure, and out is then left as
    // it was.
    if (available < 2) return 0;
    *out = uint16_t(GetBE(in, 2));
    return 2;
}

uint32_t HnMediaEncodeInt32(int32_t value, uint8_t *out) {
    // The unsigned cast keeps the two's complement bits: -2 travels as FF FF FF FE, and the
    // decoder's reverse casts restore it.
    PutBE(uint32_t(value), 4, out);
    return 4;
}

uint32_t HnMediaDecodeInt32(const uint8_t *in, uint32_t available, int32_t *out) {
    if (available < 4) return 0;
    *out = int32_t(uint32_t(GetBE(in, 4)));
    return 4;
}

uint32_t HnMediaEncodeUint32(uint32_t value, uint8_t *out) {
    PutBE(value, 4, out);
    return 4;
}

uint32_t HnMediaDecodeUint32(const uint8_t *in, uint32_t available, uint32_t *out) {
    if (available < 4) return 0;
    *out = uint32_t(GetBE(in, 4));
    return 4;
}

uint32_t HnMediaEncodeV2Header(const HnMediaV2Header_t *header, uint8_t *out) {
    HnMediaEncodeUint32(header->user_hash, out);
    HnMediaEncodeUint32(header->session_hash, out + 4);
    HnMediaEncodeUint32(header->word, out + 8);
    HnMediaEncodeUint32(header->flags, out + 12);
    return kHnMediaV2HeaderSize;
}

uint32_t HnMediaDecodeV2Header(const uint8_t *in, uint32_t available, HnMediaV2Header_t *out) {
    // This one check covers the four reads below, which therefore pass a fixed 4 and ignore the
    // results.
    if (available < kHnMediaV2HeaderSize) return 0;
    HnMediaDecodeUint32(in, 4, &out->user_hash);
    HnMediaDecodeUint32(in + 4, 4, &out->session_hash);
    HnMediaDecodeUint32(in + 8, 4, &out->word);
    HnMediaDecodeUint32(in + 12, 4, &out->flags);
    return kHnMediaV2HeaderSize;
}

// Writes the head alone. Its length must already count the body bytes that follow, since the
// decoder finds the end of the update from it.
uint32_t HnMediaEncodeV2RosterUpdateHeader(const HnMediaV2RosterUpdateHeader_t *head, uint8_t *out) {
    HnMediaEncodeUint32(head->length, out);
    HnMediaEncodeUint32(head->flags, out + 4);
    HnMediaEncodeUint32(head->session_hash, out + 8);
    HnMediaEncodeUint32(head->user_hash, out + 12);
    return kHnMediaRosterHeadSize;
}

uint32_t HnMediaEncodePosition(const int32_t position[3], uint8_t *out) {
    for (int i = 0; i < 3; ++i) HnMediaEncodeInt32(position[i], out + 4 * i);
    return kHnMediaPositionSize;
}

// Takes no length, so the caller must have checked that twelve bytes are readable.
uint32_t HnMediaDecodePosition(const uint8_t *in, int32_t out[3]) {
    for (int i = 0; i < 3; ++i) HnMediaDecodeInt32(in + 4 * i, 4, &out[i]);
    return kHnMediaPositionSize;
}

void HnMediaPositionConvertToFloat(const int32_t in[3], float out[3]) {
    // A position counts as unset only when all three axes hold the marker. The float value written
    // for it is turned back into the marker by HnMediaPositionConvertToWire.
    const int32_t unset = int32_t(kHnMediaUnsetCoordinate);
    if (in[0] == unset && in[1] == unset && in[2] == unset) {
        out[0] = out[1] = out[2] = -2147483648.0f;
        return;
    }
    // Wire units are eighths: 10 becomes 1.25.
    for (int i = 0; i < 3; ++i) out[i] = float(in[i]) * 0.125f;
}

void HnMediaPositionConvertToWire(const float in[3], int32_t out[3]) {
    for (int i = 0; i < 3; ++i) {
        // Scales to eighths and cuts toward zero: 1.3 gives 10.4, then 10, which reads back as
        // 1.25.
        double v = std::trunc(double(in[i]) * 8.0);
        // The range tests must come before the cast to int32_t, which is undefined for NaN and for
        // values that do not fit.
        if (std::isnan(v) || in[i] == -2147483648.0f || v <= -2147483648.0) {
            out[i] = int32_t(kHnMediaUnsetCoordinate);
        } else if (v >= 2147483647.0) {
            out[i] = 2147483647;
        } else {
            out[i] = int32_t(v);
        }
    }
}

uint32_t HnMediaDecodeV2RosterUpdate(const uint8_t *in, uint32_t available, HnMediaV2RosterUpdateHeader_t *head,
                                     char *uri, uint32_t uriCapacity, uint32_t *state, char *displayName,
                                     uint32_t displayNameCapacity, char *aliasName, uint32_t aliasNameCapacity,
                                     char *tagName, uint32_t tagNameCapacity, uint32_t *availableCodecs) {
    // Outputs are emptied before the first check, so an early failure leaves no old content
    // behind. A later failure can still leave the fields decoded up to then filled in.
    ClearText(uri, uriCapacity);
    ClearText(displayName, displayNameCapacity);
    ClearText(aliasName, aliasNameCapacity);
    ClearText(tagName, tagNameCapacity);
    if (state) *state = 0;
    if (availableCodecs) *availableCodecs = 0;
    if (available < kHnMediaRosterHeadSize) return 0;
    HnMediaV2RosterUpdateHeader_t h;
    HnMediaDecodeUint32(in, 4, &h.length);
    HnMediaDecodeUint32(in + 4, 4, &h.flags);
    HnMediaDecodeUint32(in + 8, 4, &h.session_hash);
    HnMediaDecodeUint32(in + 12, 4, &h.user_hash);
    // The subtraction cannot wrap after the size check above, whereas head size plus a length near
    // 2^32 would.
    if (h.length > available - kHnMediaRosterHeadSize) return 0;
    if (head) *head = h;

    const uint8_t *body = in + kHnMediaRosterHeadSize;
    const uint32_t length = h.length;
    const uint8_t *nul = length ? static_cast<const uint8_t *>(std::memchr(body, 0, length)) : nullptr;
    // Without a NUL the whole body is the URI, which is accepted only if no optional fields are
    // announced.
    uint32_t uriLength = nul ? uint32_t(nul - body) : length;
    CopyText(body, uriLength, uri, Capped(uriCapacity));

    if ((h.flags & HN_MEDIA_ROSTER_OPTIONAL_FIELDS) == 0) return kHnMediaRosterHeadSize + length;
    if (nul == nullptr) return 0;
    // Optional fields follow the NUL in a fixed order: state, display name, alias, tag, codecs.
    // With a five-byte URI pos is 6, and a state word moves it to 10.
    uint32_t pos = uriLength + 1;
    if (pos >= length) return 0;
    if (h.flags & HN_MEDIA_ROSTER_STATE) {
        uint32_t word = 0;
        if (!HnMediaDecodeUint32(body + pos, length - pos, &word)) return 0;
        if (state) *state = word;
        pos += 4;
    }
    struct Text {
        uint32_t flag;
        char *out;
        uint32_t capacity;
    } texts[] = {{HN_MEDIA_ROSTER_DISPLAY_NAME, displayName, displayNameCapacity},
                 {HN_MEDIA_ROSTER_ALIAS_NAME, aliasName, aliasNameCapacity},
                 {HN_MEDIA_ROSTER_TAG_NAME, tagName, tagNameCapacity}};
    // The table order is the wire order, and a field whose flag is clear takes up no bytes.
    for (const Text &t : texts) {
        if ((h.flags & t.flag) == 0) continue;
        // A null output still has its length read, so an unwanted field is stepped over correctly.
        uint32_t n = HnMediaDecodeSString(body + pos, length - pos, t.out, Capped(t.capacity));
        if (n == 0) return 0;
        pos += n;
    }
    if (h.flags & HN_MEDIA_ROSTER_AVAILABLE_CODECS) {
        uint32_t mask = 0;
        if (!HnMediaDecodeUint32(body + pos, length - pos, &mask)) return 0;
        if (availableCodecs) *availableCodecs = mask;
    }
    // The result comes from the head's length and not from pos, so bytes after the last known
    // field are skipped too.
    return kHnMediaRosterHeadSize + length;
}

uint32_t HnMediaDecodeSString(const uint8_t *in, uint32_t available, char *out, uint32_t capacity) {
    // An empty string is valid and consumes one byte, which keeps 0 free for failure.
    if (available < 1 || in[0] > available - 1) return 0;
    CopyText(in + 1, in[0], out, capacity);
    return uint32_t(in[0]) + 1;
}

// Includes the length byte: 5 gives 6, and 300 gives 256 because the encoder cuts the text at 255
// bytes.
uint32_t HnMediaSStringSpace(uint32_t n) { return (n < 255 ? n : 255) + 1; }

uint8_t *HnMediaEncodeSString(const char *text, uint32_t n, uint8_t *out) {
    uint32_t length = n < 255 ? n : 255;
    out[0] = uint8_t(length);
    if (length) std::memcpy(out + 1, text, length);
    return out + 1 + length;
}

uint32_t HnMediaDecodeMString(const uint8_t *in, uint32_t available, char *out, uint32_t capacity) {
    uint16_t length = 0;
    // With fewer than two bytes the first test already fails, so available - 2 is not evaluated
    // and cannot wrap.
    if (!HnMediaDecodeUint16(in, available, &length) || length > available - 2) return 0;
    CopyText(in + 2, length, out, capacity);
    return uint32_t(length) + 2;
}

uint32_t HnMediaMStringSpace(uint32_t n) { return (n < 65535 ? n : 65535) + 2; }

uint8_t *HnMediaEncodeMString(const char *text, uint32_t n, uint8_t *out) {
    uint32_t length = n < 65535 ? n : 65535;
    HnMediaEncodeUint16(uint16_t(length), out);
    if (length) std::memcpy(out + 2, text, length);
    return out + 2 + length;
}

uint32_t HnMediaEncodeV1Header(const uint32_t header[5], uint8_t *out) {
    for (int i = 0; i < 5; ++i) HnMediaEncodeUint32(header[i], out + 4 * i);
    return kHnMediaV1HeaderSize;
}

uint32_t HnMediaDecodeV1Header(const uint8_t *in, uint32_t available, uint32_t out[5]) {
    if (available < kHnMediaV1HeaderSize) return 0;
    for (int i = 0; i < 5; ++i) HnMediaDecodeUint32(in + 4 * i, 4, &out[i]);
    return kHnMediaV1HeaderSize;
}

// The text fills the whole body here, and flags are handed back without being interpreted. head is
// written after both length checks, so a failed call leaves it alone.
uint32_t HnMediaDecodeV1RosterUpdate(const uint8_t *in, uint32_t available, uint32_t head[2], char *text,
                                     uint32_t capacity) {
    ClearText(text, capacity);
    if (available < 8) return 0;
    uint32_t length = 0, flags = 0;
    HnMediaDecodeUint32(in, 4, &length);
    HnMediaDecodeUint32(in + 4, 4, &flags);
    if (length > available - 8) return 0;
    head[0] = length;
    head[1] = flags;
    CopyText(in + 8, length, text, capacity);
    return 8 + length;
}

uint32_t HnMediaMediaPlaneInfoSpace(const HnMediaMediaPlaneInfo_t *info) {
    // The codec name may fill its array without a NUL, hence the bounded length.
    uint32_t n = uint32_t(strnlen(info->codec, sizeof info->codec));
    // The fixed 13 bytes are a leading zero, the string's length byte, four for f, two each for m,
    // fl and rate, and one for pt.
    return (n < 255 ? n : 255) + 13;
}

uint8_t *HnMediaEncodeMediaPlaneInfo(const HnMediaMediaPlaneInfo_t *info, uint8_t *out) {
    *out++ = 0;
    out = HnMediaEncodeSString(info->codec, uint32_t(strnlen(info->codec, sizeof info->codec)), out);
    out += HnMediaEncodeUint32(info->f, out);
    out += HnMediaEncodeUint16(info->m, out);
    out += HnMediaEncodeUint16(info->fl, out);
    out += HnMediaEncodeUint16(info->rate, out);
    *out++ = info->pt;
    return out;
}

uint32_t HnMediaDecodeMediaPlaneInfo(const uint8_t *in, uint32_t available, HnMediaMediaPlaneInfo_t *out) {
    std::memset(out, 0, sizeof *out);
    if (available < 1) return 0;
    // The leading byte, written as zero by the encoder, is stepped over whatever its value.
    uint32_t pos = 1;
    // A name longer than the codec array is cut in the copy, while n counts its full wire length
    // and keeps the next fields aligned.
    uint32_t n = HnMediaDecodeSString(in + pos, available - pos, out->codec, sizeof out->codec);
    if (n == 0) return 0;
    pos += n;
    if ((n = HnMediaDecodeUint32(in + pos, available - pos, &out->f)) == 0) return 0;
    pos += n;
    uint16_t *shorts[] = {&out->m, &out->fl, &out->rate};
    for (uint16_t *s : shorts) {
        if ((n = HnMediaDecodeUint16(in + pos, available - pos, s)) == 0) return 0;
        pos += n;
    }
    if (available - pos < 1) return 0;
    out->pt = in[pos++];
    return pos;
}

// The codec name decides first, then the numbers in wire order; the first difference settles the
// result. Widening to uint32_t lets fields of different sizes share one loop.
int HnMediaMediaPlaneInfoCmp(const HnMediaMediaPlaneInfo_t *a, const HnMediaMediaPlaneInfo_t *b) {
    int c = strncmp(a->codec, b->codec, sizeof a->codec);
    if (c != 0) return c < 0 ? -1 : 1;
    const uint32_t left[] = {a->f, a->m, a->fl, a->rate, a->pt};
    const uint32_t right[] = {b->f, b->m, b->fl, b->rate, b->pt};
    for (int i = 0; i < 5; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

void HnMediaDumpMediaPlaneInfo(const HnMediaMediaPlaneInfo_t *info) {
    if (info == nullptr) {
        std::fputs("  mediaplaneinfo: null", stdout);
        return;
    }
    std::printf("  mediaplaneinfo: codec=%.64s f=%u m=%hu fl=%hu rate=%hu pt=%hhu\n", info->codec, info->f, info->m,
                info->fl, info->rate, info->pt);
}

void HnMediaApplyGain(int16_t *samples, int count, double gain) {
    for (int i = 0; i < count; ++i) {
        // A zero sample times an infinite gain is one way to get NaN here.
        double v = samples[i] * gain;
        // NaN would make the conversion undefined; silence is the safe answer.
        if (std::isnan(v)) v = 0.0;
        // The limits must come before the cast, which cuts toward zero: 30000 at gain 2 gives
        // 32767, and -3 at gain 0.5 gives -1.
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        samples[i] = int16_t(v);
    }
}
