/*
 * Formats the prefix and then the message behind it into one 512-byte stack buffer, cutting longer
 * messages short, and hands the result to Log::Write.
 */
#include "TWLogger.h"

#include <cstdarg>
#include <cstdio>

#include "halyn.system/Log.h"

void LogData(const char *level, const char *tag, const char *format, ...) {
    char text[512];
    int at = std::snprintf(text, sizeof text, "%s: [%s]: ", level, tag);
    if (at < 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + at, sizeof text - size_t(at), format, args);
    va_end(args);
    HalynSystem::Log::Write(HalynSystem::LogError, __FILE__, __LINE__, "LogData", HalynSystem::String(text));
}
