// GoogleTest printers for the library's own value types, so that a failed
// expectation shows the text rather than bytes.
#pragma once

#include <ostream>

#include "halyn.system/String.h"

namespace HalynSystem {

inline void PrintTo(const String &s, std::ostream *os) { *os << '"' << std::string(s.c_str(), s.length()) << '"'; }

}  // namespace HalynSystem
