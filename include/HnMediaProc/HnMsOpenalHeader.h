// The frame header that travels in front of every 20 ms frame between the
// voice processor and the codec filter, followed by mono 16-bit PCM. Host
// byte order; every byte not written is zero. A plain record, copied freely.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of HnMsOpenalHeader_t::flags.
enum : uint32_t {
    HN_MS_OPENAL_FLAG_MOUTH_POSITION = 0x20,
    HN_MS_OPENAL_FLAG_EARS_POSITION = 0x100,
    HN_MS_OPENAL_FLAG_INJECTED = 0x800,             // receive side
    HN_MS_OPENAL_FLAG_SPEAKING_NO_ENERGY = 0x1000,  // send side
};

enum : uint32_t {
    kHnMsOpenalTextSize = 65,  // 64 characters and a NUL
    kHnMsOpenalEncodedDataSize = 160,
};

struct HnMsOpenalHeader_t {
    uint32_t bytes_including_header;  // the header and the PCM after it
    uint32_t user_hash;
    uint32_t flags;
    uint32_t smoothed_energy;  // 2^30 is full scale; 0 when not known
    uint32_t session_hash;
    int32_t speaking;  // send side: 0 silent, 1 speaking, 2 injected audio
    uint32_t positional_session_hash;
    float ears_position[3];
    uint8_t ears_unused[36];
    float mouth_position[3];
    uint8_t mouth_unused[36];
    uint32_t font_id;
    uint32_t roster_update;  // 1 when the roster fields are valid
    uint32_t roster_flags;
    uint32_t roster_session_hash;
    uint32_t roster_user_hash;
    uint32_t roster_state;  // bit 0 typing, bit 1 hand raised
    uint32_t roster_available_codecs;
    char roster_uri[kHnMsOpenalTextSize];
    char roster_tag_name[kHnMsOpenalTextSize];
    char display_name[kHnMsOpenalTextSize];
    char roster_alias_name[kHnMsOpenalTextSize];
    uint32_t encoding_type;  // the block subtype
    uint32_t encoded_data_size_bytes;
    uint8_t encoded_data[kHnMsOpenalEncodedDataSize];
    uint32_t decoded_data_size_bytes;
};

static_assert(sizeof(HnMsOpenalHeader_t) == 584, "frame header size");
static_assert(offsetof(HnMsOpenalHeader_t, bytes_including_header) == 0, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, user_hash) == 4, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, flags) == 8, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, smoothed_energy) == 12, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, session_hash) == 16, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, speaking) == 20, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, positional_session_hash) == 24, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, ears_position) == 28, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, mouth_position) == 76, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, font_id) == 124, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_update) == 128, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_flags) == 132, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_session_hash) == 136, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_user_hash) == 140, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_state) == 144, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_available_codecs) == 148, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_uri) == 152, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_tag_name) == 217, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, display_name) == 282, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, roster_alias_name) == 347, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, encoding_type) == 412, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, encoded_data_size_bytes) == 416, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, encoded_data) == 420, "layout");
static_assert(offsetof(HnMsOpenalHeader_t, decoded_data_size_bytes) == 580, "layout");
