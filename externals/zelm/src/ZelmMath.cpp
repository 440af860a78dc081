#include "ZelmMath.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "GaussianRand.h"
#include "halyn.system/Log.h"

Stats::Stats() { Reset(); }

void Stats::Reset() {
    for (int i = 0; i < 15; ++i) m_history[i] = m_copy[i] = 0.0;
    m_min = 9e9;
    m_max = -9e9;
    m_mean = 0.0;
    m_window = 15;
}

void Stats::Add(double x) {
    double oldest = m_history[14];
    for (int i = 14; i > 0; --i) m_history[i] = m_history[i - 1];
    m_history[0] = x;
    m_mean = x / 15.0 + (m_mean - oldest / 15.0);
    if (x > m_max) m_max = x;
    if (x < m_min) m_min = x;
    for (int i = 0; i < 15; ++i) m_copy[i] = m_history[i];
}

Inspector::Inspector() {
    for (int i = 0; i < 12; ++i) m_channel[i] = &m_stats[i];
    Reset();
}

void Inspector::Reset() {
    m_clock[0] = m_clock[1] = 0;
    for (int i = 0; i < 12; ++i) m_stats[i].Reset();
    for (auto &c : m_coefs)
        for (double &v : c) v = 0.0;
    m_coefLength = 0;
}

Inspector ZelmInspect;
Inspector OutputInspect;

namespace {
// (sin, cos) of 2*pi*i/2^14 and of 2*pi*i/2^28.
struct TrigTables {
    float ms[16385][2];
    float ls[16385][2];
    TrigTables() {
        for (int i = 0; i <= 16384; ++i) {
            double a = 2.0 * M_PI * i / 16384.0;
            ms[i][0] = (float)std::sin(a);
            ms[i][1] = (float)std::cos(a);
            double b = 2.0 * M_PI * i / 268435456.0;
            ls[i][0] = (float)std::sin(b);
            ls[i][1] = (float)std::cos(b);
        }
    }
};

const TrigTables &Trig() {
    static const TrigTables tables;
    return tables;
}

void QuickSinCos(double x, float &s, float &c) {
    // 2^28 steps per turn; the cast is bounded so a huge angle cannot overflow.
    double steps = x * 42722829.72352698 + 0.5;
    steps = std::fmod(steps, 268435456.0);
    if (!(steps == steps)) steps = 0.0;
    if (steps < 0) steps += 268435456.0;
    uint32_t i = (uint32_t)(int64_t)steps;
    uint32_t m = (i >> 14) & 0x3FFF, l = i & 0x3FFF;
    const TrigTables &t = Trig();
    float sm = t.ms[m][0], cm = t.ms[m][1];
    float sl = t.ls[l][0], cl = t.ls[l][1];
    s = sm * cl + cm * sl;
    c = cm * cl - sm * sl;
}
}  // namespace

void ZelmTrigEnsure() { Trig(); }

float ZelmSin(double x) {
    float s, c;
    QuickSinCos(x, s, c);
    return s;
}

float ZelmCos(double x) {
    float s, c;
    QuickSinCos(x, s, c);
    return c;
}

double ZelmAtan2(double y, double x) {
    double a = std::fabs(y) + 1e-10;
    double r, base;
    if (x >= 0) {
        r = (x - a) / (x + a);
        base = M_PI / 4;
    } else {
        r = (x + a) / (a - x);
        base = 3 * M_PI / 4;
    }
    double angle = base - (M_PI / 4) * r;
    return y < 0 ? -angle : angle;
}

double ZelmFmod(double a, double b) {
    double q = a / b;
    return q - std::trunc(q);
}

namespace {
uint64_t s_prngState = 37617;
std::atomic<GaussianRand *> s_randTable{nullptr};
}  // namespace

void ZelmSrand(uint32_t seed) { s_prngState = seed; }

int32_t ZelmRandUniform() { return ZelmRandUniform(s_prngState); }

int32_t ZelmRandUniform(uint64_t &state) {
    // splitmix64, top 31 bits.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (int32_t)(z >> 33);
}

void ZelmRandEnsure() {
    if (s_randTable.load(std::memory_order_acquire)) return;
    GaussianRand *made = new GaussianRand(nullptr, 0, 31, 16000);
    GaussianRand *none = nullptr;
    if (!s_randTable.compare_exchange_strong(none, made, std::memory_order_acq_rel)) delete made;
}

int ZelmRand() {
    ZelmRandEnsure();
    GaussianRand &t = *s_randTable.load(std::memory_order_acquire);
    t.m_pos = t.m_pos + 1 >= GaussianRand::kLength ? 0 : t.m_pos + 1;
    double v = t.m_table[t.m_pos] * 32768.0;
    // Values beyond the 16-bit range wrap, as the table's users expect.
    int i = ZelmClampToInt(v, -2147483647, 2147483647);
    return (int16_t)(uint16_t)(uint32_t)i;
}

void ZelmRandReset() { delete s_randTable.exchange(nullptr, std::memory_order_acq_rel); }

void ZelmRandRebuild() {
    ZelmRandEnsure();
    s_randTable.load(std::memory_order_acquire)->m_pos = 0;
}

namespace {
std::atomic<uint32_t> s_debugCounts[3];
std::atomic<const char *> s_debugTexts[3];
std::atomic<uint32_t> s_debugReported[3];
}  // namespace

void ZelmDebugLog(ZelmDebugKind kind, const char *text) {
    s_debugTexts[kind].store(text, std::memory_order_relaxed);
    s_debugCounts[kind].fetch_add(1, std::memory_order_relaxed);
}

uint32_t ZelmDebugCount(ZelmDebugKind kind) { return s_debugCounts[kind].load(std::memory_order_relaxed); }

void ZelmDebugFlush() {
    for (int k = 0; k < 3; ++k) {
        // Engines are flushed on the audio thread and on the builder's.
        const uint32_t n = s_debugCounts[k].load(std::memory_order_relaxed);
        const uint32_t reported = s_debugReported[k].exchange(n, std::memory_order_relaxed);
        if (n == reported) continue;
        const char *text = s_debugTexts[k].load(std::memory_order_relaxed);
        HN_LOG_WARNING("zelm: " << (text ? text : "") << " (" << (n - reported) << " times)");
    }
}

int ZelmClampToInt(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return (int)v;
}

double ZelmClamp(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}
