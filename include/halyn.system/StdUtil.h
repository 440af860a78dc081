// Free text helpers on String, whole-file utilities and the text form of a
// local time. No state: every function may run on any thread at once.
#pragma once

#include <cstddef>

#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

// The text from its first byte not in set (set is a set of bytes); empty
// when every byte is in it.
String trimleft(const String &text, const String &set);
// The text up to its last byte not in set.
String trimright(const String &text, const String &set);
String trimall(const String &text, const String &set);
// Removes whole copies of pattern from the start, then from the end, as often
// as they occur there. An empty pattern leaves the text as it is.
String trim(const String &text, const String &pattern);
// The non-empty pieces between occurrences of delimiter, in order; no piece
// is trimmed. An empty delimiter gives the text as its only piece.
Vector<String> split(const String &text, const String &delimiter);
// Every occurrence of pattern replaced, left to right, without rescanning
// replaced text. An empty pattern leaves the text as it is.
String replace(const String &text, const String &pattern, const String &replacement);

// The whole file into out; false (out unchanged) for an empty path, a file
// that cannot be examined or opened, or a short read.
bool ReadWholeFile(const String &path, String &out);
// Content as the whole file; false when the file cannot be opened or the
// write or the close fails.
bool WriteWholeFile(const String &path, const String &content);
// The folder and every missing parent, each made with mode (before the
// umask; os_private_folder_mode for log and crash folders). 0, or the errno
// of the first folder that could not be made; an existing path (or one
// ending in ':') is left alone.
int CreateAllDirectories(const String &path, unsigned int mode = 0775);

// "MM-DD-YY hh:mm:ss.mmm " (month, day, two-digit year, ..., one blank at the
// end): the head of every log line.
String time_to_string(const os_localtime_t &t);
// "hh:mm:ss.mmm " + text + "\r\n" to debugPrint.
void timedDebugPrint(const char *text);
// destination[i] = source[i] * factor for i below count.
void multiply(double *destination, const double *source, size_t count, double factor);
// Always the empty string.
String get_current_directory();
int hnstrnocasecmp(const char *a, const char *b);

}  // namespace HalynSystem
