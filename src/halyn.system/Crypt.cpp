/*
 * Converts byte strings to Base64 and back, and computes SHA-1 and HMAC-SHA256 digests over them.
 * Both Base64 directions work alike: a buffer sized for the worst case, a libb64 state initialised
 * once, then a loop that feeds the input while the state carries leftover bits from one piece to
 * the next. A failed allocation or digest is reported as an empty String.
 */
#include "halyn.system/Crypt.h"

#include <cstring>

#include "halyn/hn_memory.h"
#include "hnutil/hn_base64.h"
#include "hnutil/hn_crypt.h"

namespace HalynSystem {

namespace {

// libb64 counts in int; longer inputs go through in pieces, which the
// encoder and decoder states join seamlessly.
constexpr size_t kPiece = size_t(3) << 28;

// A zeroed work buffer from the library allocator, released on every path.
class WorkBuffer {
public:
    explicit WorkBuffer(size_t n) : m_data(static_cast<char *>(hn_malloc_internal(n))) {
        if (m_data) std::memset(m_data, 0, n);
    }
    ~WorkBuffer() { hn_free_internal(m_data); }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    char *get() const { return m_data; }

private:
    char *m_data;
};

}  // namespace

String Base64Encode(const String &data) {
    if (data.empty()) return data;
    size_t length = data.length();
    // Each started group of three bytes becomes four characters: 5 bytes need 4 * ((5 + 2) / 3) =
    // 8. The extra 4 leave room for the newline that base64_encode_blockend adds.
    WorkBuffer buffer(4 * ((length + 2) / 3) + 4);
    if (!buffer.get()) return String();
    base64_encodestate state;
    base64_init_encodestate(&state);
    size_t written = 0;
    for (size_t done = 0; done < length;) {
        size_t n = length - done < kPiece ? length - done : kPiece;
        written += hn_base64_encode_block(data.data() + done, static_cast<int>(n), buffer.get() + written, &state, -1);
        done += n;
    }
    written += base64_encode_blockend(buffer.get() + written, &state);
    if (written > 0 && buffer.get()[written - 1] == '\n') --written;
    return String(buffer.get(), written);
}

String Base64Decode(const String &text) {
    if (text.empty()) return text;
    size_t length = text.length();
    // Four characters hold at most three bytes. 10 characters carry at most 7 bytes, and 3 * (10 /
    // 4) + 4 = 10 covers them.
    WorkBuffer buffer(3 * (length / 4) + 4);
    if (!buffer.get()) return String();
    base64_decodestate state;
    base64_init_decodestate(&state);
    size_t written = 0;
    for (size_t done = 0; done < length;) {
        size_t n = length - done < kPiece ? length - done : kPiece;
        written += base64_decode_block(text.data() + done, static_cast<int>(n), buffer.get() + written, &state);
        done += n;
    }
    return String(buffer.get(), written);
}

String ComputeSha1Base64(const String &data) {
    unsigned char digest[HN_SHA1_LENGTH];
    if (!hn_sha1(data.data(), data.length(), digest)) return String();
    // The raw digest bytes are encoded, not a hex form, so 20 bytes give 28 characters.
    return Base64Encode(String(reinterpret_cast<const char *>(digest), sizeof digest));
}

String ComputeSha256HMAC(const String &message, const String &key) {
    unsigned char digest[HN_SHA256_LENGTH];
    if (!hn_hmac_sha256(key.data(), key.length(), message.data(), message.length(), digest)) return String();
    // Built with an explicit length because a digest may contain zero bytes; the result is binary,
    // not printable text.
    return String(reinterpret_cast<const char *>(digest), sizeof digest);
}

}  // namespace HalynSystem
