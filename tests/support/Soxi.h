// What soxi says of an audio file, for tests that check written files
// against an outside reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/PeerProcess.h"

namespace HalynTest {

// The first line soxi prints for flag (such as "-r" or "-s") on path.
inline std::string Soxi(const std::string &flag, const std::string &path) {
    std::string out = TempPath("soxi.txt");
    EXPECT_EQ(0, RunCommand({"sh", "-c", "soxi " + flag + " '" + path + "' > '" + out + "'"}));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    unlink(out.c_str());
    return line;
}

}  // namespace HalynTest
