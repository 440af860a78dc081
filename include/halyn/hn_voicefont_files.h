/* Voice fonts applied to WAV files, on the calling thread, without
 * initialisation. Input: 16-bit PCM, mono, 8000, 16000 or 32000 samples per
 * second; the output has the input's format. Results: 0 success; 1 when a
 * file cannot be opened, made or written, the input is not mono or at
 * another rate, or the font cannot be set up; any other value is the voice
 * font engine's error on a frame. A last part frame (under 20 ms) is
 * dropped. */
#ifndef HALYN_HN_VOICEFONT_FILES_H
#define HALYN_HN_VOICEFONT_FILES_H

#include "hn_export.h"

HN_EXTERN_C_BEGIN

HN_EXPORT int hn_apply_font_to_file(const char *font_definition, const char *input_path, const char *output_path);
/* On success *energy_ratio (when not NULL): the output's energy over the
 * input's, 0 for silence. */
HN_EXPORT int hn_apply_font_to_file_return_energy_ratio(const char *font_definition, const char *input_path,
                                                        const char *output_path, double *energy_ratio);
/* Not supported: 1. */
HN_EXPORT int hn_apply_font_to_hnz_file_return_energy_ratio(const char *font_definition, const char *input_path,
                                                            const char *output_path, double *energy_ratio);

HN_EXTERN_C_END

#endif
