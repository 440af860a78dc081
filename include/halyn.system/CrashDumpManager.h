// Crash-report collection: finds the crash reports of this program in the
// report folders, keeps them in memory keyed by crash time, wraps each in an
// XML upload document with the process name, the machine description and the
// library's version texts, and remembers in a per-program list which ones
// were posted so later runs do not offer them again.
//
// One instance, created by GetInstance and destroyed by DestroyInstance. It
// takes no lock: the SDK's crash-dump functions and the client's post-login
// upload must not use it at the same time. Only GetCount searches; the other
// report operations work on what the last search found.
#pragma once

#include "halyn.system/Map.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

struct CrashDumpSettings {
    // Searched in order for regular files named "<process name>*.crash".
    // Default: ${XDG_STATE_HOME:-$HOME/.local/state}/Halyn/CrashReports.
    Vector<String> searchFolders;
    // Holds the posted list of each program, one file per process name.
    // Default: ${XDG_STATE_HOME:-$HOME/.local/state}/Halyn/Crashdump.
    String postedFolder;
    // The defaults above; empty folders when no home folder is known.
    static CrashDumpSettings Defaults();
};

class CrashDumpManagerImpl;

class CrashDumpManager : public CustomAlloc {
public:
    static CrashDumpManager *GetInstance();
    static void DestroyInstance();

    // Used by searches that start afterwards.
    static void SetSettings(const CrashDumpSettings &settings);
    static CrashDumpSettings GetSettings();

    // 0 while a debugger is attached; otherwise the number of reports not yet
    // posted, searching first when none are held.
    unsigned long GetCount();
    // The upload document of report i; "" when i is not below the count.
    String ReadCrashDump(unsigned long index) const;
    // The crash time in seconds since the epoch; 0 out of range or when the
    // time does not parse.
    long GetCrashDumpTimestamp(unsigned long index) const;
    // Adds the report's time to the posted list and searches again; false out
    // of range. The flags and the span are not used.
    bool SetCrashDumpPosted(unsigned long index, unsigned long long flags, const TimeSpan &span);
    bool GetIsEnabled() const;  // default true
    void SetIsEnabled(bool enabled);
    int GetDumpFlags() const;  // default 0
    void SetDumpFlags(int flags);
    bool IsBigDump(unsigned long index, unsigned long long limit) const;  // always false
    String GetCrashDumpFileName(unsigned long index) const;               // always ""
    // Stored once however often it is added; returned as given.
    String AddVersionInformation(const String &text);
    const Set<String> &GetVersionInformation() const;
    // The head and tail of an issue document for the extension and thread
    // version text.
    void CreateReportIssuePrologueAndEpilogue(const String &dumpExtension, const String &threadVersion,
                                              String &prologue, String &epilogue) const;
    // Prologue, the text in Base64, epilogue.
    String CreateReportIssueDocument(const String &text, const String &dumpExtension,
                                     const String &threadVersion) const;

private:
    CrashDumpManager();
    ~CrashDumpManager();
    CrashDumpManager(const CrashDumpManager &) = delete;
    CrashDumpManager &operator=(const CrashDumpManager &) = delete;

    CrashDumpManagerImpl *m_impl;
};

// The file name of the running executable (no shell involved).
String GetProcessName();
// Full paths of the regular files (no symbolic links) of folder whose names
// begin with pattern, taken literally, and end in ".crash", in byte order of
// the names; empty for a missing folder.
Vector<String> GetMatchingFiles(const String &folder, const String &pattern);
// Adds the reports of one file, keyed by their "Date/Time:" text (blanks and
// line ends trimmed, as the posted list is read); a time already present
// keeps its first report, a time in posted is skipped. Files over
// kMaxCrashFileBytes, or that are no regular file, add nothing; reports past
// kMaxCrashReports, or past kMaxCrashCollectionBytes of report text held in
// reports, are left for a later search.
void ReadCrashLogFile(Map<String, String> &reports, const String &path);
void ReadCrashLogFile(Map<String, String> &reports, const String &path, const Set<String> &posted);
constexpr long long kMaxCrashFileBytes = 8ll * 1024 * 1024;
// Reports one search holds at most. Default: 256.
constexpr size_t kMaxCrashReports = 256;
// Report text one search holds at most, all files together. Default: 16 MiB.
constexpr size_t kMaxCrashCollectionBytes = 16u * 1024 * 1024;
// The crash times already posted by this program.
Set<String> ReadDeletedCrashes();
// The posted list's path, making its folder (0700); "" when there is no
// folder or no usable process name.
String GetDeletedFilesPathName();
// Seconds since the epoch of a "%Y-%m-%d %H:%M:%S %z" text (fractions of a
// second allowed and ignored); 0 when it does not parse.
long ParseCrashTime(const String &text);
unsigned long safe_invoke(unsigned long (*function)(void *), void *argument, const char *unused);

}  // namespace HalynSystem
