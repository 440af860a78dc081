// The echo-cancellation and gain-control kit the media engine's wrappers
// call, as a layer of our own over speexdsp. 0 on success, non-zero on
// failure; two channels of each kind, numbered 0 and 1. Frames are 16-bit
// mono, rate / 50 samples (20 ms); a frame of another size is left as it is.
// Called on the real-time audio thread only: no lock.
//
// Latency rule of the echo canceller: the far reference a near-end frame is
// cancelled against is the newest far frame given before it. The reference
// must never reach the canceller later than its echo reaches the
// microphone, or the adaptive filter cannot model the path; so far frames
// are delayed by nothing more than the one frame the engine's tick order
// gives (less than the shortest render latency a device can have), and the
// filter tail (rate / 4 samples, 250 ms) covers echoes arriving that much
// later. A deeper far-end queue cancels nothing for a short echo path.
#pragma once

#include <cstdint>

namespace HalynMedia {

// The kit's init record: 112 bytes, little-endian, every byte not named 0.
// The named fields are those the echo canceller's parameter dump prints;
// the others are named by their offset. The first word says whose record
// it is: 10 for an echo canceller's, 0 for a gain control's.
struct sSoliCallInit {
    uint32_t uiRecordKind;  // 0
    uint8_t reserved4[4];
    int16_t sBitsPerSample;  // 8
    uint8_t reserved10[2];
    int32_t iFrequency;      // 12
    int16_t sFrameSize;      // 16
    int16_t sLookAheadSize;  // 18
    uint8_t reserved20;
    uint8_t ucParam21;              // 21
    int16_t sParam22;               // 22
    int16_t sParam24;               // 24
    int16_t sParam26;               // 26
    int16_t sParam28;               // 28
    int16_t sParam30;               // 30
    int16_t sParam32;               // 32
    int16_t sParam34;               // 34: the gain control's third parameter
    int16_t sDelaySize;             // 36
    int16_t sParam38;               // 38
    int16_t sParam40;               // 40
    uint8_t ucParam42;              // 42
    uint8_t bDoNotChangeTheOutput;  // 43
    uint8_t reserved44;
    uint8_t ucParam45;  // 45
    uint8_t reserved46[2];
    int32_t iParam48;       // 48
    int32_t iMinimumLevel;  // 52
    int32_t iMaximumLevel;  // 56
    uint8_t reserved60[14];
    int16_t sAECTypeParam;                  // 74
    int16_t sMaxAsyncSpeakerDelayAECParam;  // 76
    int16_t sMaxAsyncMicDelayAECParam;      // 78
    int16_t sSensitivityLevelAECParam;      // 80
    uint8_t reserved82[2];
    int16_t sAggressiveLevelAECParam;                  // 84
    int16_t sAECHowlingLevelTreatment;                 // 86
    int16_t sMaxCoefInAECParam;                        // 88
    int16_t sMinCoefInAECParam;                        // 90
    int16_t sAECTailType;                              // 92
    int16_t sAECMinTailType;                           // 94
    int32_t iNumberOfSamplesInAECBurst;                // 96
    int32_t iNumberOfSamplesInHighConfidenceAECBurst;  // 100
    int16_t sAECMinOutputPercentageDuringEcho;         // 104
    uint8_t reserved106[6];
};

// Passed once: a 16-bit field of 5 and a null pointer.
struct sSoliCallPackageInit {
    int16_t sVersion;  // 0
    uint8_t reserved2[6];
    void *pReserved;  // 8
};

constexpr uint32_t kSoliCallEchoRecord = 10;
constexpr uint32_t kSoliCallGainRecord = 0;
constexpr int kSoliCallChannels = 2;

int SoliCallPackageInit(const sSoliCallPackageInit *package);
int SoliCallVersion(uint32_t *version);
int SoliCallAECInit(int channel, const sSoliCallInit *record);
int SoliCallInit(int channel, const sSoliCallInit *record);
int SoliCallAECProcessSpkFrame(int channel, const int16_t *far, int bytes);
int SoliCallAECProcessMicFrame(int channel, int16_t *in, int bytes, int16_t *out, int *ignored, int *echo);
int SoliCallProcessFrame(int channel, const int16_t *in, int bytes, int16_t *out, int *outBytes, int *ignored1,
                         int *ignored2, int *ignored3, int *ignored4, int *ignored5, int *ignored6);
int SoliCallAECTerminate(int channel);
int SoliCallTerminate(int channel);

}  // namespace HalynMedia
