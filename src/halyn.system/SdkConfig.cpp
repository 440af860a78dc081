#include "halyn.system/SdkConfig.h"

#include "halyn.system/Errors.h"
#include "hnintercept/HncMemoryallocator.h"

#include <cstddef>

// The allocator sits below the runtime and spells its refusal on its own.
static_assert(HN_MEMORY_HOOKS_REFUSED == HalynSystem::kResultInvalidArgument, "one number");

// Offsets applications depend on; a change here breaks every compiled caller.
static_assert(sizeof(void *) != 8 || sizeof(hn_sdk_config) == 536, "record size");
static_assert(offsetof(hn_sdk_config, version_1) == 0, "layout");
static_assert(offsetof(hn_sdk_config, version_2) == 4, "layout");
static_assert(offsetof(hn_sdk_config, processing_mode) == 8, "layout");
static_assert(offsetof(hn_sdk_config, range_word_1) == 12, "layout");
static_assert(offsetof(hn_sdk_config, range_word_2) == 16, "layout");
static_assert(offsetof(hn_sdk_config, spare_word_1) == 20, "layout");
static_assert(offsetof(hn_sdk_config, user_agent_tag) == 32, "layout");
static_assert(offsetof(hn_sdk_config, malloc_hook) == 296, "layout");
static_assert(offsetof(hn_sdk_config, free_hook) == 304, "layout");
static_assert(offsetof(hn_sdk_config, realloc_hook) == 312, "layout");
static_assert(offsetof(hn_sdk_config, calloc_hook) == 320, "layout");
static_assert(offsetof(hn_sdk_config, memalign_hook) == 328, "layout");
static_assert(offsetof(hn_sdk_config, memalign_free_hook) == 336, "layout");
static_assert(offsetof(hn_sdk_config, pool_at_start) == 344, "layout");
static_assert(offsetof(hn_sdk_config, callback_cookie) == 384, "layout");
static_assert(offsetof(hn_sdk_config, log_callback) == 392, "layout");
static_assert(offsetof(hn_sdk_config, notification_callback) == 400, "layout");
static_assert(offsetof(hn_sdk_config, log_callback_level) == 408, "layout");
static_assert(offsetof(hn_sdk_config, silent_capture) == 416, "layout");
static_assert(offsetof(hn_sdk_config, audio_started_hook) == 424, "layout");
static_assert(offsetof(hn_sdk_config, incoming_audio_hook) == 456, "layout");
static_assert(offsetof(hn_sdk_config, capture_buffer_count) == 464, "layout");
static_assert(offsetof(hn_sdk_config, render_buffer_count) == 468, "layout");
static_assert(offsetof(hn_sdk_config, access_token_mode) == 476, "layout");
static_assert(offsetof(hn_sdk_config, codec_mask) == 488, "layout");
static_assert(offsetof(hn_sdk_config, before_send_hook) == 496, "layout");
static_assert(offsetof(hn_sdk_config, after_send_hook) == 504, "layout");
static_assert(offsetof(hn_sdk_config, watch_network_changes) == 512, "layout");
static_assert(offsetof(hn_sdk_config, preferred_sip_port) == 524, "layout");

// Built-in defaults. render_buffer_count and codec_mask take their handed-out
// values (4 and 39) only once the defaults are first asked for.
hn_sdk_config g_hn_sdk_config = [] {
    hn_sdk_config c{};
    c.version_1 = 1;
    c.version_2 = 1;
    c.processing_mode = 1;
    c.range_word_1 = 4;
    c.range_word_2 = 4;
    c.spare_word_1 = 4;
    c.spare_word_2 = 0;
    c.max_account_logins = 1;
    c.capture_buffer_count = 2;
    c.render_buffer_count = 3;
    c.siren14_voiceless_drop = 1;
    c.codec_mask = 0;
    return c;
}();
