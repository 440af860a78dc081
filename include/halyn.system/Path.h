// Well-known places and file-name safety. Static, no state; any thread.
#pragma once

#include "halyn.system/FilePath.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class Path {
public:
    // ${XDG_DATA_HOME:-~/.local/share}/Halyn.
    static FilePath GetApplicationDataFolder();
    // Empty until the process name was set.
    static FilePath GetExecutableFilePath();
    // Every "/" replaced by "_". "", "." and ".." are no file names: they
    // give the empty string, which callers refuse.
    static String MakeFileSystemSafe(const String &text);
};

}  // namespace HalynSystem
