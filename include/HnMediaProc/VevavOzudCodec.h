// The voice packet encoder and decoder: 20 ms frames (frame header and mono
// PCM) in, voice packets out, and back. Plain functions that the voice
// processor runs on its real-time thread over RTP-library queues; the
// process-wide settings below are written by other threads and read whole.
#pragma once

#include <cstdint>

#include <ortp/str_utils.h>

// The caller's filter record: queues, the state the init function sets, and
// for the decoder the tick counter the caller raises before each step.
struct HnMsFilter {
    queue_t *input;
    queue_t *output;
    void *data;
    uint32_t ticks;
};

struct HnMsFilterDesc {
    const char *name;
    const char *text;
    const char *enc_fmt;
    int ninputs;
    int noutputs;
    void (*init)(HnMsFilter *);
    void (*preprocess)(HnMsFilter *);
    void (*process)(HnMsFilter *);
    void (*uninit)(HnMsFilter *);
};

// Descriptors for the media-streamer form; nothing registers them.
extern const HnMsFilterDesc ms_vevavozud_enc_desc;
extern const HnMsFilterDesc ms_vevavozud_dec_desc;

// Process-wide settings (relaxed atomic 32-bit words).
extern "C" {
extern int32_t opus_bit_rate;
extern int32_t opus_complexity;
extern int32_t opus_vbr_mode;
extern int32_t opus_bandwidth;
extern uint32_t opus_parameters_id;
extern int32_t vevavozud_disable_dtx;
extern int32_t hn_var_decoder_limit;
extern int32_t hn_var_max_inactive_decode_ticks;
}

void vevavozud_enc_init(HnMsFilter *f);
int vevavozud_set_send_subtype(HnMsFilter *f, uint32_t subtype);
uint32_t vevavozud_get_send_audio_codec(HnMsFilter *f);
void vevavozud_enc_process(HnMsFilter *f);
void vevavozud_enc_preprocess(HnMsFilter *f);
void vevavozud_enc_uninit(HnMsFilter *f);
int32_t vevavozud_get_current_opus_params(HnMsFilter *f, int32_t *bitRate, int32_t *complexity, int32_t *vbrMode,
                                          int32_t *bandwidth, int32_t *maxPacketBytes);

// 0, or 1008 when the value is refused (nothing changes then).
int vevavozud_opus_set_bit_rate(int32_t bitRate);        // 500..128000
int vevavozud_opus_set_complexity(uint32_t complexity);  // 0..10
int vevavozud_opus_set_vbr_mode(int32_t mode);           // up to 2
int vevavozud_opus_set_bandwidth(int32_t bandwidth);     // up to 5
int vevavozud_opus_get_bit_rate(uint32_t *out);
int vevavozud_opus_get_complexity(uint32_t *out);
int vevavozud_opus_get_vbr_mode(uint32_t *out);
int vevavozud_opus_get_bandwidth(uint32_t *out);

// The decoder's work per packet is bounded: a payload over this many bytes
// is dropped whole, and items past the first this many talkers (audio blocks
// and roster records) of a payload are not read.
enum : uint32_t {
    kVevavOzudMaxDecodePayload = 8192,
    kVevavOzudMaxTalkersPerPacket = 64,
};

void vevavozud_dec_init(HnMsFilter *f);
void vevavozud_dec_process(HnMsFilter *f);
void vevavozud_dec_preprocess(HnMsFilter *f);
void vevavozud_dec_uninit(HnMsFilter *f);
uint32_t vevavozud_get_concealed_packets(HnMsFilter *f, int32_t reset);
