/* The audio unit library: device lists and duplex audio units that capture
 * 16-bit mono PCM and play 16-bit stereo PCM through queues. Every status
 * out-parameter may be null. Results are the hna_status values below, or
 * -1..-12 for platform refusals while opening. */
#ifndef HN_AUDIO_H
#define HN_AUDIO_H

#include <stdint.h>

#include "hn_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The results of the functions below; the caller's audio tick branches on
 * them. */
enum hna_status {
    HNA_STATUS_OK = 0,
    HNA_STATUS_BAD_ARGUMENT = 1,     /* a required pointer is null, or the rate is below 1 */
    HNA_STATUS_UNKNOWN_DEVICE = 2,   /* a uid is not among the present devices; from a read, the device is gone */
    HNA_STATUS_LIBRARY_FAILURE = 3,  /* the manager failed, a statistics call found no unit, no device list */
    HNA_STATUS_CLOSED = 5,           /* read on a handle that no longer holds a unit */
    HNA_STATUS_NOT_ENOUGH_AUDIO = 6, /* fewer captured samples than requested are available */
    HNA_STATUS_NOT_IMPLEMENTED = 7,  /* hna_render_device_write */
    HNA_STATUS_NO_ROOM = 9,          /* the render queue has no room for the requested frames */
    HNA_STATUS_NO_UNIT = -1          /* a render buffer or statistics call on a handle without a unit */
};

/* The flags of hna_audio_unit_open and hna_capture_device_open; the library
 * takes them and does neither, as the platform units do not. */
enum hna_open_flags { HNA_OPEN_ECHO_CANCELLATION = 1, HNA_OPEN_GAIN_CONTROL = 2 };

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
HN_EXPORT int hna_audio_unit_release_buffer(hna_audio_unit_t *unit, int frames, void *buffer, void *data, int *status);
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
HN_EXPORT int hna_render_device_get_stats(hna_render_device_t *device, hna_render_device_stats_t *stats, int *status);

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
