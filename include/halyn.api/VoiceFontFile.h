// A recorded voice run through a voice font offline, on the calling thread:
// a mono 8, 16 or 32 kHz WAV file in, the transformed WAV file out. Needs no
// initialisation and touches no other state of the library.
#pragma once

namespace HalynApi {

// 0 on success, with *energyRatio (when not null) the output energy over the
// input energy (0 when either is 0). 1 when a file cannot be opened or
// made, the input is not mono, its rate is not 8000, 16000 or 32000, or the
// font cannot be set up (then no ratio is written); any other value is the
// font engine's error on a frame (the frames before it stay written). A
// last part frame is dropped; one frame buffer serves the whole file.
int ApplyFontToFile(const char *fontDefinition, const char *inputPath, const char *outputPath, double *energyRatio);

}  // namespace HalynApi
