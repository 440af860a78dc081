/*
 * Provides general helpers for text, whole files, directories, time stamps and arrays of doubles.
 * The text functions return new strings and leave their arguments alone. File and directory
 * functions report failure through their return value, and debug lines are built in a StringStream
 * before they are printed.
 */
#include "halyn.system/StdUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "halyn.system/StringStream.h"

namespace HalynSystem {

// The set is a list of single characters, not a word: trimming "xyxa" with "yx" leaves "a". Text
// made up only of set characters becomes empty.
String trimleft(const String &text, const String &set) {
    if (text.empty()) return text;
    size_t first = text.find_first_not_of(set);
    return first == String::npos ? String() : text.substr(first);
}

String trimright(const String &text, const String &set) {
    if (text.empty()) return text;
    size_t last = text.find_last_not_of(set);
    return last == String::npos ? String() : text.substr(0, last + 1);
}

String trimall(const String &text, const String &set) { return trimright(trimleft(text, set), set); }

// Unlike the functions above, this removes the whole pattern as a unit, repeatedly, from both
// ends: "ababc" with "ab" gives "c", while "ba" stays as it is.
String trim(const String &text, const String &pattern) {
    String result(text);
    // An empty pattern is found at position 0 every time, so the loop below would never end.
    if (result.empty() || pattern.empty()) return result;
    while (result.find(pattern) == 0) {
        result = result.substr(pattern.length());
        if (result.empty()) return result;
    }
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the pattern.
    while (result.length() >= pattern.length() && result.rfind(pattern) == result.length() - pattern.length()) {
        result = result.substr(0, result.length() - pattern.length());
        if (result.empty()) return result;
    }
    return result;
}

// Empty pieces are dropped, so "a,,b," split at "," gives just "a" and "b". An empty delimiter
// gives the whole text as one piece.
Vector<String> split(const String &text, const String &delimiter) {
    Vector<String> pieces;
    if (delimiter.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    size_t pos = 0;
    while (pos < text.length()) {
        size_t at = text.find(delimiter, pos);
        if (at == String::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        if (at > pos) pieces.push_back(text.substr(pos, at - pos));
        pos = at + delimiter.length();
    }
    return pieces;
}

// Scans once from left to right and does not search the inserted text again: "aaa" with "aa"
// replaced by "b" gives "ba".
String replace(const String &text, const String &pattern, const String &replacement) {
    if (pattern.empty()) return text;
    StringStream out;
    const char *rest = text.data();
    size_t restLength = text.length();
    size_t pos = 0;
    for (size_t at; (at = text.find(pattern, pos)) != String::npos; pos = at + pattern.length()) {
        out.Write(rest + pos, static_cast<unsigned int>(at - pos));
        out << replacement;
    }
    out.Write(rest + pos, static_cast<unsigned int>(restLength - pos));
    return out.str();
}

// The content is gathered in a local string, so the caller's string stays unchanged on failure.
bool ReadWholeFile(const String &path, String &out) {
    if (path.empty()) return false;
    int64_t size = get_file_size(path.c_str());
    if (size < 0) return false;
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    String content;
    content.resize(size_t(size));
    size_t got = size == 0 ? 0 : std::fread(const_cast<char *>(content.data()), 1, size_t(size), f);
    std::fclose(f);
    // A short read (a folder, a file cut meanwhile, an I/O error) is a failure.
    if (got != size_t(size)) return false;
    out = content;
    return true;
}

bool WriteWholeFile(const String &path, const String &content) {
    FILE *f = std::fopen(path.c_str(), "we");
    if (!f) return false;
    bool ok = std::fwrite(content.data(), 1, content.length(), f) == content.length();
    // Buffered data reaches the file only at the close, so its failure counts too.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Makes missing parents first, by recursion, and stops at the first error. A path that exists
// already, or ends in a colon, counts as done.
int CreateAllDirectories(const String &path, unsigned int mode) {
    if (!path.empty() && path.at(path.length() - 1) == ':') return 0;
    if (file_exists(path.c_str())) return 0;
    String parent(path);
    if (!parent.empty() && parent.at(parent.length() - 1) == os_path_separator[0])
        parent = parent.substr(0, parent.length() - 1);
    size_t last = path.find_last_of(os_path_separator[0]);
    if (last != String::npos) {
        // With a trailing separator, as in "/a/b/", the parent is "/a/b" after the strip above and
        // must not be cut again. The recursion then makes it, and the last os_mkdir meets EEXIST.
        if (last < parent.length()) parent = parent.substr(0, last);
        // "/a" has no parent to make.
        if (!parent.empty()) {
            int rc = CreateAllDirectories(parent, mode);
            if (rc != 0) return rc;
        }
    }
    int rc = os_mkdir(path.c_str(), mode);
    // Something else may have made the directory since the check above, so EEXIST counts as
    // success.
    return rc == EEXIST ? 0 : rc;
}

String time_to_string(const os_localtime_t &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d.%03d ", int(t.month), int(t.day), int(t.year % 100),
                  int(t.hour), int(t.minute), int(t.second), int(t.millisecond));
    return String(text);
}

void timedDebugPrint(const char *text) {
    os_localtime_t t;
    get_localtime(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", int(t.hour), int(t.minute), int(t.second),
                  int(t.millisecond));
    StringStream line;
    line << stamp << " " << (text ? text : "") << "\r\n";
    debugPrint(line.str().c_str());
}

// Works element by element, so destination and source may be the same array. A null pointer on
// either side makes the call do nothing.
void multiply(double *destination, const double *source, size_t count, double factor) {
    if (!destination || !source) return;
    for (size_t i = 0; i < count; ++i) destination[i] = source[i] * factor;
}

String get_current_directory() { return String(); }

int hnstrnocasecmp(const char *a, const char *b) { return hnstrcasecmp(a, b); }

}  // namespace HalynSystem
