/* The application's direct reach into the audio path: the voice processor's
 * per-frame report, rendering driven from an application thread, and the
 * virtual device entry points this library does not implement. The audio
 * buffer functions are in hn_api_aux.h. */
#ifndef HALYN_HN_AUDIO_HOOKS_H
#define HALYN_HN_AUDIO_HOOKS_H

#include "hn_export.h"
#include "hn_voiceprocessor.h"

HN_EXTERN_C_BEGIN

/* Replaces the frame callback and its handle (one pair, never mixed with an
 * earlier one); NULL switches the reports off. The callback runs on the
 * audio thread with a record it owns. */
HN_EXPORT void hn_set_vp_callback(hn_voiceprocessor_frame_callback callback, void *handle);
/* Releases a record handed to the frame callback. */
HN_EXPORT void hn_free_voiceprocessor_frame(char *frame);

/* Called every 20 ms on the render thread with the handle and three output
 * locations that the library neither initialises nor reads. */
typedef void (*hn_render_audio_callback)(void *handle, void **out_pointer, int *out_value_1, int *out_value_2);
/* Makes the calling thread the process's render thread (for the rest of the
 * process) and runs its callback every 20 ms; returns 0 once
 * hn_stop_render_audio_from_this_thread ran on this thread. 1008 for a NULL
 * callback; 1004 on a thread other than the first render thread. Stop it
 * before hn_uninitialize. */
HN_EXPORT int hn_render_audio_from_this_thread(hn_render_audio_callback callback, void *handle);
/* On the render thread (normally inside the callback): the loop ends after
 * this tick. On any thread the callback is cleared. */
HN_EXPORT void hn_stop_render_audio_from_this_thread(void);

/* Virtual audio devices are not implemented: each returns 1017 and writes
 * none of its out-arguments. */
typedef void (*hn_virtual_device_callback)(int value, void *pointer);
HN_EXPORT int hn_virtual_capture_device_create(int codec_type, int value_1, int value_2, int *device_id,
                                               char **error_text);
HN_EXPORT int hn_virtual_capture_device_create2(int codec_type, int value_1, int value_2, int *device_id,
                                                char **error_text, hn_virtual_device_callback callback, void *pointer);
HN_EXPORT int hn_virtual_capture_device_destroy(int device_id);
HN_EXPORT int hn_virtual_render_device_create(int codec_type, int value_1, int value_2,
                                              hn_virtual_device_callback callback, void *pointer, int value_3,
                                              int *device_id, char **error_text);
HN_EXPORT int hn_virtual_render_device_destroy(int device_id);
HN_EXPORT int hn_virtual_capture_device_get_active_media(int device_id, int *codec_type, int *value_1, int *value_2);
HN_EXPORT int hn_virtual_capture_device_queue_frame(int device_id, void *data, int value_1, int value_2, int value_3,
                                                    double value_4, unsigned int value_5);
HN_EXPORT int hn_virtual_render_device_dequeue_frame_2(int device_id, void *data, int size);
HN_EXPORT int hn_get_current_interval_count(int *count);
HN_EXPORT int hna_apcd_create(void **device);
HN_EXPORT int hna_apcd_destroy(void *device);
HN_EXPORT int hna_aprd_create(void **device);
HN_EXPORT int hna_aprd_destroy(void *device);
/* Do nothing. */
HN_EXPORT void hn_audio_frame_free(void *frame);
HN_EXPORT void hn_replace_audio_data(void *frame, void *data, int size);

HN_EXTERN_C_END

#endif
