// Locale-independent number texts for the streams: the host's LC_NUMERIC must
// not turn "0.5" into "0,5" on the way out, nor stop a read at the '.'.
#pragma once

#include <cstddef>

namespace HalynSystem {
namespace NumberText {

// printf "%g" as in the C locale; returns the length written (no terminator).
size_t General(char *out, size_t size, double value);
// printf "%f" (six decimals) as in the C locale.
size_t Fixed(char *out, size_t size, double value);
// strtod in the C locale.
double ParseDouble(const char *text, char **end);
float ParseFloat(const char *text, char **end);

}  // namespace NumberText
}  // namespace HalynSystem
