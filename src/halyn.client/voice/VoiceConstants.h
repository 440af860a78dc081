// The voice processors' fixed numbers, each set once here with its unit, so
// the capture, render and local paths cannot drift apart. Constants only:
// any thread may read them.
#pragma once

#include <cstdint>

#include "HnMediaProc/HnVADFilters.h"

namespace HalynClient {

// The RTP timestamp advances this much per 20 ms frame, sent or not: 20 ms of
// the 32 kHz media clock, whatever rate the codec itself runs at.
constexpr uint32_t kRtpTimestampStepSamples = 640;

// Gain-control levels. Outside the advanced mode the maximum is fixed; the
// advanced mode takes it from the capture volume (GetAGCCoefficient).
constexpr int kAgcMinimumLevel = 30;
constexpr int kAgcFixedMaximumLevel = 300;

// Device buffers, in 20 ms frames, when the configuration record leaves a
// count at 0. The voice processor also renders at most the render count of
// frames per tick.
constexpr uint32_t kDefaultCaptureBufferFrames = 2;
constexpr uint32_t kDefaultRenderBufferFrames = 4;

// The capture derumbler: a high-pass with its stopband corner at 60 Hz,
// designed for 32 kHz until a frame of another rate arrives.
constexpr DerumblerStopbandCornerFrequency kDerumblerCorner = Derumbler60Hz;
constexpr uint32_t kDerumblerStartRateHz = 32000;

// Every participant's own detector uses these, whatever the session's VAD:
// the hangover counts the detector's 5 ms segments (100 holds a decision
// 0.5 s), sensitivity is 0..100, the noise floor a 16-bit amplitude.
constexpr uint32_t kParticipantVadHangoverSegments = 100;
constexpr uint32_t kParticipantVadSensitivity = 43;
constexpr uint32_t kParticipantVadNoiseFloor = 576;

// A session out of focus is attenuated by the gain of this volume (on the
// 0..100 scale where 50 is unity, 30 is 20 dB down: one tenth).
constexpr uint32_t kOutOfFocusVolumePercent = 30;

// The derumbler's output limiter: above -3 dB full scale a ratio of 11:3,
// held to the 16-bit range.
inline void InitializeDerumblerLimiter(Limiter *limiter) {
    LimiterInitialize(limiter, -3.0, 3.6666666666666665, -32768.0, 32767.0);
}

}  // namespace HalynClient
