// The unit library's log function: every line goes to the runtime's log at
// the error level as "<level>: [<tag>]: <text>". Any thread; never called on
// the normal path of the I/O callbacks.
#pragma once

void LogData(const char *level, const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));

#define HNA_LOG(...) LogData("ERROR", "HNA", __VA_ARGS__)
