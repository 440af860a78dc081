/*
 * Copies a configuration record field by field, driven by a constant table that gives each field's
 * offset, size and kind. The copy walks the table in order and stops at the first field that
 * starts at or beyond the caller's byte limit. Numbers and pointers move as single atomic
 * accesses, while byte arrays go through memcpy and may be cut short.
 */
#include "SdkConfigFields.h"

#include <cstdint>
#include <cstring>

namespace HalynApi {
namespace {

// Selects the width of the access: Word moves 32 bits and Pointer moves one pointer, so a field
// tagged with the wrong kind would be read and written at the wrong size.
enum Kind { Bytes, Word, Pointer };

struct Field {
    size_t offset;
    size_t size;
    Kind kind;
};

#define HN_FIELD(name, kind) \
    { offsetof(hn_sdk_config, name), sizeof(hn_sdk_config::name), kind }
constexpr Field kFields[] = {
    HN_FIELD(version_1, Word),
    HN_FIELD(version_2, Word),
    HN_FIELD(processing_mode, Word),
    HN_FIELD(range_word_1, Word),
    HN_FIELD(range_word_2, Word),
    HN_FIELD(spare_word_1, Word),
    HN_FIELD(spare_word_2, Word),
    HN_FIELD(max_account_logins, Word),
    HN_FIELD(user_agent_tag, Bytes),
    HN_FIELD(reserved_1, Bytes),
    HN_FIELD(malloc_hook, Pointer),
    HN_FIELD(free_hook, Pointer),
    HN_FIELD(realloc_hook, Pointer),
    HN_FIELD(calloc_hook, Pointer),
    HN_FIELD(memalign_hook, Pointer),
    HN_FIELD(memalign_free_hook, Pointer),
    HN_FIELD(pool_at_start, Word),
    HN_FIELD(reserved_2, Bytes),
    HN_FIELD(callback_cookie, Pointer),
    HN_FIELD(log_callback, Pointer),
    HN_FIELD(notification_callback, Pointer),
    HN_FIELD(log_callback_level, Word),
    HN_FIELD(reserved_3, Bytes),
    HN_FIELD(silent_capture, Word),
    HN_FIELD(advanced_levels, Word),
    HN_FIELD(audio_started_hook, Pointer),
    HN_FIELD(audio_stopped_hook, Pointer),
    HN_FIELD(captured_audio_hook, Pointer),
    HN_FIELD(outgoing_audio_hook, Pointer),
    HN_FIELD(incoming_audio_hook, Pointer),
    HN_FIELD(capture_buffer_count, Word),
    HN_FIELD(render_buffer_count, Word),
    HN_FIELD(reserved_4, Bytes),
    HN_FIELD(access_token_mode, Word),
    HN_FIELD(multiparty_text, Word),
    HN_FIELD(siren14_voiceless_drop, Word),
    HN_FIELD(codec_mask, Word),
    HN_FIELD(reserved_5, Bytes),
    HN_FIELD(before_send_hook, Pointer),
    HN_FIELD(after_send_hook, Pointer),
    HN_FIELD(watch_network_changes, Word),
    HN_FIELD(os_proxy_enabled, Word),
    HN_FIELD(persistent_http_enabled, Word),
    HN_FIELD(preferred_sip_port, Word),
    HN_FIELD(reserved_6, Bytes),
};
#undef HN_FIELD
// A field added to the record needs its own entry, placed in offset order, and a higher count
// here; without an entry it would not be copied.
static_assert(sizeof kFields / sizeof kFields[0] == 45, "every field of the record");

}  // namespace

void CopyConfigFields(hn_sdk_config &to, const hn_sdk_config &from, size_t size) {
    auto *dst = reinterpret_cast<unsigned char *>(&to);
    auto *src = reinterpret_cast<const unsigned char *>(&from);
    for (const Field &f : kFields) {
        // Relies on ascending offsets: once one field starts past the limit, so do the rest. A
        // size of 0 copies nothing.
        if (f.offset >= size) break;
        switch (f.kind) {
        case Bytes:
            // An array that straddles the limit is cut: 16 bytes at offset 40 with a limit of 50
            // copy ten bytes.
            std::memcpy(dst + f.offset, src + f.offset, f.offset + f.size <= size ? f.size : size - f.offset);
            break;
        case Word:
            if (f.offset + f.size <= size) {
                // Relaxed order keeps a single value from tearing but orders nothing between
                // fields, so a concurrent reader may see new fields beside old ones.
                __atomic_store_n(reinterpret_cast<uint32_t *>(dst + f.offset),
                                 __atomic_load_n(reinterpret_cast<const uint32_t *>(src + f.offset), __ATOMIC_RELAXED),
                                 __ATOMIC_RELAXED);
            }
            break;
        case Pointer:
            if (f.offset + f.size <= size) {
                __atomic_store_n(reinterpret_cast<void **>(dst + f.offset),
                                 __atomic_load_n(reinterpret_cast<void *const *>(src + f.offset), __ATOMIC_RELAXED),
                                 __ATOMIC_RELAXED);
            }
            break;
        }
    }
}

}  // namespace HalynApi
