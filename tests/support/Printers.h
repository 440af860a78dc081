// GoogleTest printers for the library's own value types, so that a failed
// expectation shows the text rather than bytes. GoogleTest finds an
// operator<< in the type's namespace.
#pragma once

#include <ostream>
#include <string>

#include "halyn.system/String.h"

namespace HalynSystem {

inline std::ostream &operator<<(std::ostream &out, const String &text) {
    return out << '"' << std::string(text.data(), text.length()) << '"';
}

}  // namespace HalynSystem
