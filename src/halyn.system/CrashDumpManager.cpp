/*
 * Finds crash reports of this process on disk, offers them by index as XML documents, and
 * remembers which were posted. GetCount scans the search folders when nothing is loaded, so it has
 * to run before the calls that take an index. Each report is keyed by its crash time, and the same
 * key is written to the posted list, which later scans use to leave that report out. File sizes,
 * report count and total bytes are bounded. The settings have a lock of their own; the manager and
 * its report map have none.
 */
#include "halyn.system/CrashDumpManager.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "halyn.system/Crypt.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/Path.h"
#include "halyn.system/StdUtil.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

std::mutex g_settingsLock;
CrashDumpSettings *g_settings = nullptr;  // null: the defaults

String Escape(const String &text) { return MachineInfoDetail::XmlEscape(text); }

// Reads a regular file (never through a link) of at most limit bytes. The
// open never waits: a FIFO or device put in its place is refused.
bool ReadBoundedFile(const String &path, long long limit, String &out) {
    int fd;
    if (open_private_file_for_reading(path.c_str(), limit, &fd) != 0) return false;
    String text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        // Covers a file that grew after it was opened: the chunk that would pass the limit is
        // dropped whole, and what was read so far still counts as success.
        if ((long long)(text.length() + size_t(n)) > limit) break;
        text.append(buffer, size_t(n));
    }
    close(fd);
    // Assigned only here, so a failed read leaves the caller's string unchanged.
    out = text;
    return true;
}

// Posted-list lines longer than this count as several entries.
constexpr size_t kPostedEntryBytes = 2046;
const char kKeyBlanks[] = "\n\r\t ";

// The one form of a crash time on both sides, the report and the posted
// list: blanks and line ends (a CR of CRLF files too) trimmed, at most one
// posted-list entry long, so what is posted is found again.
String CrashKey(const String &text) {
    String key = trimall(text, String(kKeyBlanks));
    // Trimmed again because the cut can leave a blank at the end, which ReadDeletedCrashes would
    // strip from its entry and so miss the match.
    if (key.length() > kPostedEntryBytes) key = trimall(key.substr(0, kPostedEntryBytes), String(kKeyBlanks));
    return key;
}

}  // namespace

CrashDumpSettings CrashDumpSettings::Defaults() {
    CrashDumpSettings settings;
    String state = get_platform_state_folder();
    // Without a state folder both settings stay empty: nothing is searched and no posted list is
    // kept.
    if (!state.empty()) {
        settings.searchFolders.push_back(state + "/Halyn/CrashReports");
        settings.postedFolder = state + "/Halyn/Crashdump";
    }
    return settings;
}

void CrashDumpManager::SetSettings(const CrashDumpSettings &settings) {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    delete g_settings;
    g_settings = new CrashDumpSettings(settings);
}

CrashDumpSettings CrashDumpManager::GetSettings() {
    {
        std::lock_guard<std::mutex> hold(g_settingsLock);
        // Copied while the lock is held, because SetSettings deletes the old object.
        if (g_settings) return *g_settings;
    }
    return CrashDumpSettings::Defaults();
}

// ------------------------------------------------------------ free functions

String GetProcessName() { return get_executable_filename(); }

// The pattern is a plain name prefix, not a wildcard. Paths come back sorted by name, and a folder
// that cannot be opened gives an empty list.
Vector<String> GetMatchingFiles(const String &folder, const String &pattern) {
    Vector<String> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    static const char suffix[] = ".crash";
    const size_t suffixLength = sizeof suffix - 1;
    while (struct dirent *entry = readdir(dir)) {
        size_t length = strlen(entry->d_name);
        // Keeps prefix and suffix from overlapping: the pattern "app" needs at least 9 bytes,
        // which "app.crash" just meets.
        if (length < pattern.length() + suffixLength) continue;
        if (memcmp(entry->d_name, pattern.data(), pattern.length()) != 0) continue;
        if (memcmp(entry->d_name + length - suffixLength, suffix, suffixLength) != 0) continue;
        names.push_back(String(entry->d_name, length));
    }
    closedir(dir);
    Set<String> sorted;
    sorted.insert_all(names);  // at once: a folder of many files stays linear
    Vector<String> paths;
    for (size_t i = 0; i < sorted.size(); ++i) {
        String path = folder + "/" + sorted[i];
        if (is_regular_file(path.c_str())) paths.push_back(path);
    }
    return paths;
}

void ReadCrashLogFile(Map<String, String> &reports, const String &path) {
    ReadCrashLogFile(reports, path, Set<String>());
}

void ReadCrashLogFile(Map<String, String> &reports, const String &path, const Set<String> &posted) {
    if (reports.size() >= kMaxCrashReports) return;
    size_t held = 0;
    // Counts what earlier files already brought in, so the byte limit holds for the whole
    // collection and not per file.
    for (size_t i = 0; i < reports.size(); ++i) held += reports.at(i).second.length();
    if (held >= kMaxCrashCollectionBytes) return;
    String text;
    if (!ReadBoundedFile(path, kMaxCrashFileBytes, text)) return;
    Vector<String> pieces = split(text, String("******"));
    text = String();
    static const char marker[] = "Date/Time:";
    // Gathered, then sorted into the map at once: one by one is quadratic.
    Vector<Pair<String, String>> found;
    size_t room = kMaxCrashReports - reports.size();
    for (size_t i = 0; i < pieces.size() && found.size() < room; ++i) {
        const String &piece = pieces[i];
        size_t at = piece.find(marker);
        if (at == String::npos) continue;
        // The marker has 10 characters and one more is skipped for the blank after it: a marker at
        // 20 puts the time at 31.
        size_t from = at + 11;
        if (from > piece.length()) continue;
        size_t end = piece.find("\n", from);
        // A time without a line end may be cut off, so the piece is passed over.
        if (end == String::npos) continue;
        String time = CrashKey(piece.substr(from, end - from));
        if (posted.contains(time)) continue;
        // Stops at the first report that would pass the byte limit; later ones in this file are
        // not tried, even if they are smaller.
        if (held + piece.length() > kMaxCrashCollectionBytes) break;
        held += piece.length();
        found.push_back(Pair<String, String>(time, piece));
    }
    // The time is the key, so the map holds a single report per crash time.
    reports.insert_all(found);
}

String GetDeletedFilesPathName() {
    String folder = CrashDumpManager::GetSettings().postedFolder;
    // The process name becomes a file name: no separators, no "." or "..".
    String name = Path::MakeFileSystemSafe(GetProcessName());
    // An empty path tells callers that no posted list can be kept; they carry on without one.
    if (folder.empty() || name.empty()) return String();
    if (CreateAllDirectories(folder, os_private_folder_mode) != 0) return String();
    return folder + "/" + name;
}

Set<String> ReadDeletedCrashes() {
    Set<String> posted;
    String path = GetDeletedFilesPathName();
    String text;
    // A missing or unreadable list counts as empty, so its reports are offered again.
    if (path.empty() || !ReadBoundedFile(path, kMaxCrashFileBytes, text)) return posted;
    // A line longer than one entry counts as several entries.
    Vector<String> entries;
    size_t start = 0;
    while (start < text.length()) {
        size_t end = text.find("\n", start);
        size_t stop = end == String::npos ? text.length() : end;
        // A line of 5000 bytes yields pieces at 0, 2046 and 4092, the last of 908 bytes.
        for (size_t at = start; at < stop; at += kPostedEntryBytes) {
            size_t count = stop - at < kPostedEntryBytes ? stop - at : kPostedEntryBytes;
            String entry = trimall(text.substr(at, count), String(kKeyBlanks));
            if (!entry.empty()) entries.push_back(entry);
        }
        // Steps over the line end. After a last line without one, this lands past the text and
        // ends the loop.
        start = stop + 1;
    }
    posted.insert_all(entries);
    return posted;
}

// Turns a local time with a zone offset into seconds since the epoch; 0 stands for text that does
// not parse.
long ParseCrashTime(const String &text) {
    struct tm fields;
    memset(&fields, 0, sizeof fields);
    const char *rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
    if (!rest) return 0;
    // strptime has no field for fractions of a second, so the digits are stepped over and lost.
    if (*rest == '.') {
        ++rest;
        while (*rest >= '0' && *rest <= '9') ++rest;
    }
    rest = strptime(rest, " %z", &fields);
    if (!rest) return 0;
    // The fields are the zone's wall time; the zone of this machine plays no
    // part. timegm clears the offset, so it is read first.
    long offset = fields.tm_gmtoff;
    // For 12:00:00 +0200 the offset is 7200: timegm reads the fields as 12:00:00 UTC, and the
    // subtraction gives 10:00:00 UTC.
    return long(timegm(&fields)) - offset;
}

unsigned long safe_invoke(unsigned long (*function)(void *), void *argument, const char *) {
    return function ? function(argument) : 0;
}

// ------------------------------------------------------------ implementation

class CrashDumpManagerImpl : public CustomAlloc {
public:
    void ReadCrashDumps();
    bool ValidIndex(unsigned long index) const { return index < m_reports.size(); }
    String Metadata(const String *threadVersion, const String &extension) const;

    bool m_enabled = true;
    int m_dumpFlags = 0;
    Set<String> m_versions;
    Map<String, String> m_reports;
};

void CrashDumpManagerImpl::ReadCrashDumps() {
    Map<String, String> found;
    // Read first, so posted reports take no room of the bounds.
    Set<String> posted = ReadDeletedCrashes();
    // Under a debugger nothing is searched, and the map is replaced by an empty one.
    if (!debuggerAttached()) {
        String name = GetProcessName();
        CrashDumpSettings settings = CrashDumpManager::GetSettings();
        if (!name.empty()) {
            for (size_t f = 0; f < settings.searchFolders.size(); ++f) {
                Vector<String> files = GetMatchingFiles(settings.searchFolders[f], name);
                for (size_t i = 0; i < files.size(); ++i) ReadCrashLogFile(found, files[i], posted);
            }
        }
    }
    m_reports = Map<String, String>();
    m_reports = found;
}

// Returns the document only up to its open Dump element; the caller must append the Base64 body
// and the closing tags. Inserted texts are escaped, except the machine info, which is already XML.
String CrashDumpManagerImpl::Metadata(const String *threadVersion, const String &extension) const {
    StringStream text;
    text << "<Crash><CrashMetaData><ProcessName>" << Escape(GetProcessName()) << "</ProcessName>";
    if (threadVersion) text << "<ThreadVersionInfo>" << Escape(*threadVersion) << "</ThreadVersionInfo>";
    // This is when the document is built, in whole seconds. The crash's own time comes from
    // GetCrashDumpTimestamp.
    text << "<Timestamp>" << (long long)(get_wall_clock() / 1000000) << "</Timestamp>";
    text << "<MachineInfo>" << MachineInfo::GetInstance()->ToXml() << "</MachineInfo>";
    text << "<VersionInfo>";
    for (size_t i = 0; i < m_versions.size(); ++i) text << "<Version>" << Escape(m_versions[i]) << "</Version>";
    text << "</VersionInfo>";
    text << "<DumpExtension>" << Escape(extension) << "</DumpExtension></CrashMetaData><Dump>";
    return text.str();
}

// ------------------------------------------------------------ facade

namespace {
CrashDumpManager *g_instance = nullptr;
}

CrashDumpManager::CrashDumpManager() : m_impl(new CrashDumpManagerImpl) {}
CrashDumpManager::~CrashDumpManager() { delete m_impl; }

CrashDumpManager *CrashDumpManager::GetInstance() {
    // Created on first use without a lock, so the first call and DestroyInstance must not run
    // alongside other calls. Pointers obtained earlier are invalid after DestroyInstance.
    if (!g_instance) g_instance = new CrashDumpManager;
    return g_instance;
}

void CrashDumpManager::DestroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

unsigned long CrashDumpManager::GetCount() {
    if (debuggerAttached()) return 0;
    // Scans only while nothing is loaded. Once reports are held, repeated calls keep the same
    // indexes until SetCrashDumpPosted reads them anew.
    if (m_impl->m_reports.empty()) m_impl->ReadCrashDumps();
    return (unsigned long)m_impl->m_reports.size();
}

String CrashDumpManager::ReadCrashDump(unsigned long index) const {
    if (!m_impl->ValidIndex(index)) return String();
    return m_impl->Metadata(nullptr, String(".txt")) + Base64Encode(m_impl->m_reports.at(index).second) +
           "</Dump></Crash>";
}

long CrashDumpManager::GetCrashDumpTimestamp(unsigned long index) const {
    if (!m_impl->ValidIndex(index)) return 0;
    return ParseCrashTime(m_impl->m_reports.at(index).first);
}

// False means only that the index is invalid. True does not promise that the list was saved, since
// a failure to write it also ends in true.
bool CrashDumpManager::SetCrashDumpPosted(unsigned long index, unsigned long long, const TimeSpan &) {
    if (!m_impl->ValidIndex(index)) return false;
    // Read back first because the whole list is written out below; entries from earlier runs would
    // be lost otherwise.
    Set<String> posted = ReadDeletedCrashes();
    posted.insert(m_impl->m_reports.at(index).first);
    String path = GetDeletedFilesPathName();
    if (path.empty()) return true;
    FILE *file;
    if (int error = open_private_file(path.c_str(), &file)) {
        HN_LOG_ERROR("Unable to open " << path << " for writing: " << strerror(error));
        return true;  // left listed: offered again next time
    }
    String text;
    for (size_t i = 0; i < posted.size(); ++i) text += posted[i] + "\n";
    bool written = fwrite(text.data(), 1, text.length(), file) == text.length();
    // Buffered data may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (fclose(file) != 0) written = false;
    // The new scan leaves the posted report out and shifts the indexes: with unchanged files,
    // posting 0 of three makes the former 1 the new 0. Callers must not reuse old indexes.
    if (written) m_impl->ReadCrashDumps();
    return true;
}

bool CrashDumpManager::GetIsEnabled() const { return m_impl->m_enabled; }
void CrashDumpManager::SetIsEnabled(bool enabled) { m_impl->m_enabled = enabled; }
int CrashDumpManager::GetDumpFlags() const { return m_impl->m_dumpFlags; }
void CrashDumpManager::SetDumpFlags(int flags) { m_impl->m_dumpFlags = flags; }
bool CrashDumpManager::IsBigDump(unsigned long, unsigned long long) const { return false; }
String CrashDumpManager::GetCrashDumpFileName(unsigned long) const { return String(); }

String CrashDumpManager::AddVersionInformation(const String &text) {
    // Kept in a set, so adding the same text again does not repeat it in the metadata.
    m_impl->m_versions.insert(text);
    return text;
}

const Set<String> &CrashDumpManager::GetVersionInformation() const { return m_impl->m_versions; }

// For callers that supply the dump themselves: the body goes between the two strings and must be
// Base64, as in CreateReportIssueDocument.
void CrashDumpManager::CreateReportIssuePrologueAndEpilogue(const String &dumpExtension, const String &threadVersion,
                                                            String &prologue, String &epilogue) const {
    prologue = m_impl->Metadata(&threadVersion, dumpExtension);
    epilogue = "</Dump></Crash>";
}

String CrashDumpManager::CreateReportIssueDocument(const String &text, const String &dumpExtension,
                                                   const String &threadVersion) const {
    String prologue, epilogue;
    CreateReportIssuePrologueAndEpilogue(dumpExtension, threadVersion, prologue, epilogue);
    return prologue + Base64Encode(text) + epilogue;
}

}  // namespace HalynSystem
