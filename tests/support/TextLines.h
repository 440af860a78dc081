// A peer's printed report read line by line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace HalynTest {

// The lines of text that are not empty, in order.
inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

inline bool Has(const std::string &line, const std::string &part) { return line.find(part) != std::string::npos; }

}  // namespace HalynTest
