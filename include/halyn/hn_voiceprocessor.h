/* The voice processor's report of one captured 20 ms frame, handed to the
 * application's frame callback. The record is zero-filled when made; each
 * capture stage that runs copies the frame's PCM (16-bit mono, at most 1280
 * bytes: 20 ms at 32 kHz) into its own area, so the area of a stage that did
 * not run stays zero. The callback owns the record and releases it with the
 * library's frame-release function.
 *
 * The callback runs on the audio thread inside the 20 ms tick: it must
 * return fast and must not block. */
#ifndef HALYN_HN_VOICEPROCESSOR_H
#define HALYN_HN_VOICEPROCESSOR_H

#include "hn_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HN_VOICEPROCESSOR_FRAME_PCM_BYTES 1280

typedef struct hn_voiceprocessor_frame {
    /* PCM after the derumbler, after gain control, after injection and after
     * the capture volume. */
    unsigned char derumbled[HN_VOICEPROCESSOR_FRAME_PCM_BYTES];
    unsigned char gain_controlled[HN_VOICEPROCESSOR_FRAME_PCM_BYTES];
    unsigned char injected[HN_VOICEPROCESSOR_FRAME_PCM_BYTES];
    unsigned char volume_applied[HN_VOICEPROCESSOR_FRAME_PCM_BYTES];
    /* Voice activity of the frame: above 0 is speech. */
    int vad_speaking;
    double vad_energy;
    unsigned int vad_smoothed_energy;
} hn_voiceprocessor_frame;

/* handle: what the application gave with the callback. */
typedef void (*hn_voiceprocessor_frame_callback)(void *handle, hn_voiceprocessor_frame *frame);

#ifdef __cplusplus
}
#endif

#endif
