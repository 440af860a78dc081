// Shaped Gaussian noise: a fixed table made once by running Gaussian
// pseudo-random values through the engine's equaliser.
#pragma once

#include <vector>

class GaussianRand {
public:
    static const int kLength = 8009;
    // levels: count values (up to 31) after the fixed 1.0 of band 0; none
    // gives flat levels. bands: the equaliser's band count.
    GaussianRand(const double *levels, int count, int bands, int rate);
    // Next n values by the table's position rule; n is at most half the length.
    const double *Slice(int n);

    std::vector<double> m_table;
    std::vector<double> m_scratch;
    int m_pos;
};
