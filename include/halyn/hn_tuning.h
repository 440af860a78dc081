/* Process-wide switches and tuning values of the media path, statistics and
 * environment diagnostics. They need no request and most work before
 * initialisation; the audio threads read each value without a lock and see
 * the old or the new one. */
#ifndef HALYN_HN_TUNING_H
#define HALYN_HN_TUNING_H

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Named integer variables, names compared exactly: "DecoderLimit" (speakers
 * decoded per 20 ms tick, default 16), "DecoderHangoverLimit" (how long a
 * silent speaker's decoder stays, default 3000) and "RTPEncryption" (1 while
 * RTP payload encryption is allowed, the default; 0 forces it off).
 * 0; 1008 for a null argument; 1001 for another name. No range is checked. */
HN_EXPORT int hn_get_int_var(const char *name, int *value);
HN_EXPORT int hn_set_int_var(const char *name, int value);

/* Opus encoder parameters, applied by every encoder from its next frame:
 * bit rate 500..128000 (default 40000), complexity 0..10 (default 9), VBR
 * mode up to 2 (0 constant, 2 variable with 1.5 times the packet budget,
 * any other variable; default 0), bandwidth up to 5 (0 automatic, 1..5
 * narrow to full band; default 0). 0; 1012 before initialisation; 1008 for a
 * refused value or a null pointer. */
HN_EXPORT int hn_opus_set_bit_rate(int bit_rate);
HN_EXPORT int hn_opus_set_complexity(int complexity);
HN_EXPORT int hn_opus_set_vbr_mode(int mode);
HN_EXPORT int hn_opus_set_bandwidth(int bandwidth);
HN_EXPORT int hn_opus_get_bit_rate(int *bit_rate);
HN_EXPORT int hn_opus_get_complexity(int *complexity);
HN_EXPORT int hn_opus_get_vbr_mode(int *mode);
HN_EXPORT int hn_opus_get_bandwidth(int *bandwidth);

/* Capture processing stages, from the next captured frame: echo
 * cancellation, gain control and voice activity detection (default on;
 * detection off also switches discontinuous transmission off), advanced gain
 * control and the derumbler (default off). Non-zero is on. */
HN_EXPORT void hn_set_aec_enabled(int enabled);
HN_EXPORT void hn_set_agc_enabled(int enabled);
HN_EXPORT void hn_set_vad_enabled(int enabled);
HN_EXPORT void hn_set_advanced_agc_enabled(int enabled);
HN_EXPORT void hn_set_capture_derumbler_enabled(int enabled);

/* Not implemented: 1017 (*stats becomes NULL). */
HN_EXPORT int hn_get_stats(void **stats);
HN_EXPORT int hn_clear_stats(void);

/* 216 bytes; the caller sets record_size to 216. */
typedef struct hn_system_stats {
    unsigned int record_size;
    unsigned int reserved_1[4];
    unsigned int message_overload_count; /* requests the rate shaper held back */
    unsigned char reserved_2[192];
} hn_system_stats;

/* 0 and the record filled (zeros but the size and the overload count); 1008
 * for NULL or a record size other than 216 (the record is left alone). */
HN_EXPORT int hn_get_system_stats(hn_system_stats *stats);

/* Prints "<prefix><name>: <value>\n" to standard output for each of the
 * library's 31 HALYN_ environment variables that is set, in a fixed order. */
HN_EXPORT void hn_print_env(const char *prefix);

/* The application's text for crash reports; the library keeps the pointer,
 * not a copy. */
HN_EXPORT void hn_set_application_crash_data(const char *data);

HN_EXTERN_C_END

#endif
