// The recorded audio buffer behind the opaque handle of the capture-stop
// response. The records only release it: the layer that makes handles
// installs their release function (the records cannot see the media engine).
#pragma once

// Releases *handle through the installed function and sets it to NULL; a
// NULL handle only stays NULL.
void hn_free_audioBuffer_internal(void **handle);
// Installed once by the layer that makes the handles; any thread.
void ApmSetAudioBufferRelease(void (*release)(void *handle));
