// A recorded audio buffer behind the opaque handle of the capture-stop
// response: a stand-in holder of 16-bit mono PCM and its rate, until the
// media engine's own buffer takes its place behind the same four functions.
#pragma once

#include <cstddef>
#include <cstdint>

// A new handle holding a copy of count samples at rate Hz; NULL when the
// allocator has nothing.
void *ApmAudioBufferCreate(const int16_t *samples, size_t count, int rate);
void *hn_copy_audioBuffer_internal(void *handle);
double hn_get_audioBuffer_duration_internal(void *handle);
void hn_free_audioBuffer_internal(void **handle);
int hn_export_audioBuffer_to_wav_file_internal(void *handle, const char *path);
