/*
 * Builds the whole noise table in the constructor, so drawing noise later costs only a pointer
 * into it. The equalised values are divided by their mean magnitude, which lets a caller scale
 * them directly by a signal level.
 */
#include "GaussianRand.h"

#include <cmath>
#include <cstdint>

#include "Equalizer.h"
#include "ZelmMath.h"

GaussianRand::GaussianRand(const double *levels, int count, int bands, int rate)
    : m_table(kLength, 0.0), m_scratch(512, 0.0), m_pos(0) {
    double list[32];
    list[0] = 1.0;
    for (int i = 0; i < 31; ++i) list[i + 1] = (levels && i < count) ? levels[i] : 0.0;
    FrequencyDomainProcess process(512, 2, 2, rate);
    EqualizerDecorator eq(&process, list, bands);

    uint64_t state = 37617;  // every table starts from the same seed
    for (int i = 0; i < kLength; ++i) {
        int64_t sum = 0;
        for (int d = 0; d < 12; ++d) sum += (int64_t)ZelmRandUniform(state) - 1073741823;
        m_table[i] = (double)sum;
    }
    double *s = m_scratch.data();
    // These four passes fill the equaliser's history; their output is thrown away.
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 256; ++i) s[i] = m_table[i];
        eq.Process(s, s, 256);
    }
    for (int off = 0; off <= 7680; off += 256) eq.Process(&m_table[off], &m_table[off], 256);
    // The loop above ends at 7936, and 73 more make 8009.
    eq.Process(&m_table[7936], &m_table[7936], 73);

    double mean = 0.0;
    for (double v : m_table) mean += std::fabs(v);
    mean /= kLength;
    for (double &v : m_table) v = mean > 0 ? v / mean : 0.0;
}

const double *GaussianRand::Slice(int n) {
    if (n < 0) n = 0;
    if (n > kLength / 2) n = kLength / 2;
    // With m_pos 7900 and n 128 the end would be 8028, so the slice starts at 19 and m_pos becomes
    // 147.
    int start = m_pos + n >= kLength ? m_pos + n - kLength : m_pos;
    m_pos = start + n;
    return &m_table[start];
}
