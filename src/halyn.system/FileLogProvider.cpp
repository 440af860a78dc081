/*
 * Appends log lines to one text file per calendar day and removes old files. The constructor
 * registers the object with Log and the destructor takes it out again. WriteLine works out today's
 * path for each line, switches files when that path changes, and runs CleanupLogs after each
 * successful open.
 */
#include "halyn.system/FileLogProvider.h"

#include <cstring>

#include "halyn.system/StdUtil.h"
#include "halyn.system/Time.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

bool StartsWith(const String &text, const String &prefix) {
    return text.length() >= prefix.length() && std::memcmp(text.data(), prefix.data(), prefix.length()) == 0;
}

bool EndsWith(const String &text, const String &suffix) {
    return text.length() >= suffix.length() &&
           std::memcmp(text.data() + text.length() - suffix.length(), suffix.data(), suffix.length()) == 0;
}

}  // namespace

FileLogProvider::FileLogProvider(const String &folder, const String &prefix, const String &suffix)
    : m_folder(folder), m_prefix(prefix), m_suffix(suffix), m_file(nullptr) {
    Log::RegisterLogProvider(this);
}

FileLogProvider::~FileLogProvider() {
    // Unregistered first, so no line arrives during or after the close.
    Log::UnregisterLogProvider(this);
    if (m_file) std::fclose(m_file);
}

String FileLogProvider::GetFilePathForDate(int year, int month, int day) const {
    char date[48];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", year, month, day);
    // With both texts empty the name has the form halyn-YYYY.MM.DD.txt. Year first and zero
    // padding make names sort by day.
    String name = m_prefix.empty() ? String("halyn") : m_prefix;
    name += "-";
    name += date;
    if (m_suffix.empty()) {
        name += ".txt";
    } else {
        // "log" and ".log" give the same ending, since the dot is added only when absent.
        if (m_suffix.at(0) != '.') name += ".";
        name += m_suffix;
    }
    return append_path(m_folder, name);
}

void FileLogProvider::WriteLine(const String &timeText, uint32_t threadId, uint32_t level, const char *, int,
                                const char *function, const String &message) {
    os_localtime_t now;
    get_localtime(&now);
    const String path = GetFilePathForDate(now.year, now.month, now.day);

    // A new day shows up as a different path; closing here makes the block below open the new
    // file.
    if (m_file && m_currentPath.GetValue() != path) {
        std::fclose(m_file);
        m_file = nullptr;
        m_currentPath.Clear();
    }
    if (!m_file) {
        CreateAllDirectories(m_folder, os_private_folder_mode);
        m_file = open_private_file_for_append(path.c_str());
        // The line is dropped when the open fails. m_file stays null, so the next line tries
        // again.
        if (!m_file) return;
        CleanupLogs();
        m_currentPath = FilePath(path);
    }

    StringStream line;
    line << timeText << " " << static_cast<unsigned int>(threadId) << " " << LogMaskToString(level) << " "
         << (function ? function : "") << " " << message;
    std::fprintf(m_file, "%s\n", line.str().c_str());
    // Flushed per line, so lines already written are not left in the stdio buffer if the process
    // dies.
    std::fflush(m_file);
}

void FileLogProvider::CleanupLogs() {
    // An empty prefix or suffix would match any name on that side, so cleanup runs only when both
    // are set.
    if (m_prefix.empty() || m_suffix.empty()) return;
    const DateTime now = DateTime::GetNow();
    const TimeSpan keep = TimeSpan::FromDays(3);
    const Vector<FilePath> children = FilePath(m_folder).GetAllChildFiles("*");
    for (size_t i = 0; i < children.size(); ++i) {
        const FilePath &child = children[i];
        // Whole names only (prefix*suffix), and only regular files: never a
        // folder, never through a symbolic link.
        const String name = child.GetFileName();
        // The length test keeps prefix and suffix from sharing characters: with prefix "log" and
        // suffix "og", the name "log" passes both matches but has 3 characters, not the required
        // 5.
        if (name.length() < m_prefix.length() + m_suffix.length() || !StartsWith(name, m_prefix) ||
            !EndsWith(name, m_suffix))
            continue;
        const String path = child.GetValue();
        if (!is_regular_file(path.c_str())) continue;
        // Age comes from the last modification, not from the day in the name.
        if (now - child.GetLastModifiedTime() > keep) child.DeleteFile();
    }
}

}  // namespace HalynSystem
