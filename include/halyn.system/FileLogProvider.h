// The log provider that writes daily files: one per local calendar day in the
// folder the application chose, named prefix-YYYY.MM.DD.suffix, and deletes
// this provider's files older than three days. Registers itself with the Log
// on construction and unregisters on destruction. WriteLine runs only under
// the Log's lock, so the open-file state needs no lock of its own.
#pragma once

#include <cstdio>

#include "halyn.system/FilePath.h"
#include "halyn.system/Log.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class FileLogProvider : public ILogProvider, public CustomAlloc {
public:
    // An empty prefix names files "halyn-..."; an empty suffix ".txt". The
    // folder and missing parents are made 0700, the files 0600.
    FileLogProvider(const String &folder, const String &prefix, const String &suffix);
    ~FileLogProvider() override;
    FileLogProvider(const FileLogProvider &) = delete;
    FileLogProvider &operator=(const FileLogProvider &) = delete;

    void WriteLine(const String &timeText, uint32_t threadId, uint32_t level, const char *file, int line,
                   const char *function, const String &message) override;

    // Deletes regular files of the folder whose names start with the prefix
    // and end with the suffix as given, last modified more than 3 days ago.
    // Does nothing while the prefix or the suffix is empty.
    void CleanupLogs();

private:
    String GetFilePathForDate(int year, int month, int day) const;

    String m_folder;
    String m_prefix;
    String m_suffix;
    FILE *m_file;
    FilePath m_currentPath;
};

}  // namespace HalynSystem
