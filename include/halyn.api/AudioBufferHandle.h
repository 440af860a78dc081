// The application's audio buffer handle: a holder of one reference to a
// recorded CircularMediaBuffer. The request handlers make one when a buffer
// capture completes; the application owns it from then on and may use it on
// any thread, one call at a time per handle.
#pragma once

#include "halyn.media/CircularMediaBuffer.h"

namespace HalynApi {

// A new handle holding buffer (null for a null buffer). Also installs the
// records' release function, so a response that carries the handle frees it.
void *CreateAudioBufferHandle(const HalynMedia::CircularMediaBufferPtr &buffer);
// Null for a null handle.
HalynMedia::CircularMediaBufferPtr GetAudioBuffer(void *handle);
// A new handle on a deep copy; null for a null handle or one without buffer.
void *CopyAudioBufferHandle(void *handle);
// Whole milliseconds / 1000.0; 0.0 for a null handle or one without buffer.
double GetAudioBufferDurationSeconds(void *handle);
// Drops the reference, releases the holder and sets *handle to null.
void FreeAudioBufferHandle(void **handle);
// 0 when the 16-bit mono PCM buffer was written whole to path, else 1 (no
// buffer, empty, another format, the file not made, a write or the close
// failing). Leaves the buffer's read position at its end.
int ExportAudioBufferToWavFile(void *handle, const char *path);

}  // namespace HalynApi
