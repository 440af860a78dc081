/* The audio unit library: device lists and duplex audio units that capture
 * 16-bit mono PCM and play 16-bit stereo PCM through queues. Every status
 * out-parameter may be null. Results: 0 success, 1 bad argument, 2 unknown
 * device, 3 library failure, 5 closed handle, 6 not enough captured audio,
 * 7 not implemented, 9 no room to render, -1 (0xFFFFFFFF) closed handle on a
 * render buffer, -1..-12 platform refusals while opening. */
#ifndef HN_AUDIO_H
#define HN_AUDIO_H

#include <stdint.h>

#include "hn_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hna_device_description {
    char *name;
    char *uid; /* may be null */
    uint32_t default_for_system;
    uint32_t default_for_communication;
    uint32_t device_id;
} hna_device_description_t;

typedef struct hna_device_description_list {
    int32_t num_devices;
    hna_device_description_t *devices;
} hna_device_description_list_t;

typedef struct hna_capture_device_stats {
    uint32_t frames_underrun;
    uint32_t frames_overrun;
    uint32_t errors;
    uint32_t frames_read;
    uint32_t frames_enqueued_for_read;
} hna_capture_device_stats_t;

typedef struct hna_render_device_stats {
    uint32_t reserved;
    uint32_t frames_underrun;
    uint32_t frames_overrun;
    uint32_t errors;
    uint32_t frames_written;
    uint32_t frames_enqueued_for_write;
    uint32_t reserved2[3];
} hna_render_device_stats_t;

typedef struct hna_audio_unit hna_audio_unit_t;
typedef struct hna_render_device hna_render_device_t;
typedef struct hna_capture_device hna_capture_device_t;

HN_EXPORT int hna_initialize(int *status);
HN_EXPORT int hna_terminate(int *status);
HN_EXPORT int hna_list_render_devices(hna_device_description_list_t **out, int *status);
HN_EXPORT int hna_list_capture_devices(hna_device_description_list_t **out, int *status);
HN_EXPORT void hna_device_description_list_free(hna_device_description_list_t *list);

HN_EXPORT int hna_audio_unit_open(const char *capture_uid, uint32_t flags, uint32_t capture_ms, const char *render_uid,
                                  uint32_t render_ms, int32_t rate, hna_audio_unit_t **out, int *status);
HN_EXPORT int hna_audio_unit_close(hna_audio_unit_t *unit, int *status);
HN_EXPORT int hna_audio_unit_get_buffer(hna_audio_unit_t *unit, int frames, void **out, int *status);
HN_EXPORT int hna_audio_unit_release_buffer(hna_audio_unit_t *unit, int frames, void *buffer, void *data,
                                            int *status);
HN_EXPORT int hna_audio_unit_read(hna_audio_unit_t *unit, short *buffer, int bytes, int *status);
HN_EXPORT int hna_audio_unit_get_stats(hna_audio_unit_t *unit, hna_capture_device_stats_t *capture,
                                       hna_render_device_stats_t *render);

HN_EXPORT int hna_render_device_open(const char *uid, uint32_t rate, uint32_t buffer_ms, hna_render_device_t **out,
                                     int *status);
HN_EXPORT int hna_render_device_close(hna_render_device_t *device, int *status);
HN_EXPORT int hna_render_device_write(hna_render_device_t *device, void *data, int bytes, int *status);
HN_EXPORT int hna_render_device_get_buffer(hna_render_device_t *device, int frames, void **out, int *status);
HN_EXPORT int hna_render_device_release_buffer(hna_render_device_t *device, int frames, void *buffer, void *data,
                                               int *status);
HN_EXPORT int hna_render_device_get_stats(hna_render_device_t *device, hna_render_device_stats_t *stats,
                                          int *status);

HN_EXPORT int hna_capture_device_open(const char *uid, uint32_t rate, uint32_t flags, uint32_t buffer_ms,
                                      hna_capture_device_t **out, int *status);
HN_EXPORT int hna_capture_device_close(hna_capture_device_t *device, int *status);
HN_EXPORT int hna_capture_device_read(hna_capture_device_t *device, short *buffer, int bytes, int *status);
HN_EXPORT int hna_capture_device_get_stats(hna_capture_device_t *device, hna_capture_device_stats_t *stats,
                                           int *status);

/* 1: the platform's units do not cancel echo. */
HN_EXPORT int hna_may_need_echo_cancellation(void);

#ifdef __cplusplus
}
#endif

#endif
