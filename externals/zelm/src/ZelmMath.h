// Process-wide pieces of the engine: the two inspectors through which the
// stages exchange measurements, the math helpers and the random source.
// Everything here is unlocked: every engine runs on the one audio thread.
#pragma once

#include <cstdint>

// Running statistics over the last 15 values, newest first.
class Stats {
public:
    Stats();
    void Add(double x);
    void Reset();
    double Latest() const { return m_history[0]; }

    double m_history[15];
    double m_copy[15];
    double m_min;  // 9e9 until the first value
    double m_max;  // -9e9 until the first value
    double m_mean;
    uint16_t m_window;
};

class Inspector {
public:
    Inspector();
    // Back to the state after static initialisation (clocks, channels).
    void Reset();

    uint64_t m_clock[2];
    Stats *m_channel[12];
    Stats m_stats[12];
    double m_coefs[3][50];
    uint32_t m_coefLength;
};

// Measurements on the engine input and inside the LPC chain.
extern Inspector ZelmInspect;
// Measurements on the output side.
extern Inspector OutputInspect;

// Builds the sine tables behind ZelmSin and ZelmCos once (256 KB, so only
// a process that runs an engine pays for them); engines call it up front so
// no audio frame builds them. Any thread.
void ZelmTrigEnsure();

float ZelmSin(double x);
float ZelmCos(double x);
double ZelmAtan2(double y, double x);
// The fractional part of a/b (a number of turns), not a remainder.
double ZelmFmod(double a, double b);

// The engine's uniform generator in place of the C library's rand: its own
// state, values in [0, 2^31 - 1].
void ZelmSrand(uint32_t seed);
int32_t ZelmRandUniform();
// The same generator on a state of the caller's: noise tables built on two
// threads at once each draw their own sequence.
int32_t ZelmRandUniform(uint64_t &state);

// The process-wide shaped random source: the next table value times 32768 as
// a signed 16-bit number. The first draw without a table builds one (costly);
// engines build it up front so no audio frame pays for it. Draws, resets and
// rebuilds belong to the audio thread; ZelmRandEnsure may also run on the
// thread that builds engines.
int ZelmRand();
// Deletes the table; the sequence restarts with the next table.
void ZelmRandReset();
// The sequence restarts as with a fresh table. Every table is the same (one
// seed, one shaping), so this only rewinds the one there is: no frame or
// retune pays for building a table again.
void ZelmRandRebuild();
// Builds the table when there is none.
void ZelmRandEnsure();

// Debug texts of the audio path go here instead of standard output. The
// audio path only counts them (no lock, no allocation); ZelmDebugFlush,
// called by the engine when it is built, retuned or deleted, logs one
// warning per kind seen since the last flush, with the count.
enum ZelmDebugKind { ZelmDebugSynthesisError = 0, ZelmDebugNegativeDelay = 1, ZelmDebugStarve = 2 };
// text must be a string literal (it is kept, not copied).
void ZelmDebugLog(ZelmDebugKind kind, const char *text);
uint32_t ZelmDebugCount(ZelmDebugKind kind);
void ZelmDebugFlush();

// Clamps before a double-to-int cast (NaN gives lo).
int ZelmClampToInt(double v, int lo, int hi);
double ZelmClamp(double v, double lo, double hi);
