// Logging and tracing. Any thread may log: Log::Write stamps the line with
// the local time and the calling thread and hands it to every registered
// provider, one line at a time, under the log's lock. Providers run under that
// lock; a line a provider writes from inside its own WriteLine is dropped
// rather than deadlocking. The global mask is read and written without a lock.
#pragma once

#include <cstdint>

#include "halyn.system/String.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

// Level bits of the global mask. The lowest set bit names a line's level.
enum LogLevel : uint32_t {
    LogError = 1,
    LogWarning = 2,
    LogInfo = 4,
    LogTrcMajor = 8,   // entry and exit of significant operations
    LogTrcMinor = 16,  // message-handling internals
    LogTrcFacad = 32,  // factories and entry points
    LogTrcLife = 64,   // constructors and destructors
    LogTrcSet = 128,   // setters
    LogTrcGet = 256,   // getters
};

// The global mask. Default: 3 (Error and Warning).
uint32_t GetLogMask();
void SetLogMask(uint32_t mask);

// "Error  ", "Warning", "Info   ", "TrcMajor", ... "TrcUnk  " for the lowest
// set bit; LogMaskToInt gives the application's severity number (0..5).
String LogMaskToString(uint32_t mask);
int LogMaskToInt(uint32_t mask);

// Does nothing here.
void EnterDebugger();
// True while a debugger traces the process.
bool DebuggerAttached();

class ILogProvider {
public:
    // Called under the log's lock, one line at a time. The time text ends with
    // one blank; threadId is the low 32 bits of the thread's id.
    virtual void WriteLine(const String &timeText, uint32_t threadId, uint32_t level, const char *file, int line,
                           const char *function, const String &message) = 0;
    virtual ~ILogProvider() {}
};

class Log {
public:
    // Created on first use (library initialisation), destroyed by FreeInstance.
    static Log *GetInstance();
    static void FreeInstance();

    // The log does not own providers. Registering twice keeps one entry;
    // unregistering an absent provider does nothing. Once Unregister returns,
    // the provider gets no further line. Called from inside a provider's
    // WriteLine (a log callback changing the logging set-up), either takes
    // effect when the line has reached every provider.
    static void RegisterLogProvider(ILogProvider *provider);
    static void UnregisterLogProvider(ILogProvider *provider);

    // Writes one line whatever the mask: callers test the level's bit in
    // GetLogMask() first and build the message only when it is set.
    static void Write(uint32_t level, const char *file, int line, const char *function, const String &message);

    // Always reaches the providers at the error level, whatever the mask;
    // stops the process afterwards when continueExecution is false.
    static void Assert(const char *expression, const char *function, int line, bool continueExecution);

    // Nothing in the library uses a media probe server; these do nothing.
    static void WriteNetwork(const String &text, int value);
    static void WriteNetwork(const void *data, unsigned int length, int value);
    static void SetMediaProbeServer(const String &server);
    static void ResetMediaProbeServerConnections();
    static String GetMediaProbeServer();

private:
    Log();
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    void WriteLine(uint32_t level, const char *file, int line, const char *function, const String &message);

    // The provider set (sorted by address, 8 inline slots) and the lock that
    // guards it; defined in the source so this header stays light.
    struct Providers;
    Providers *m_providers;
};

// A traced function's entry and exit lines. Constructed disarmed as the
// first local; DoTrace arms it and writes "Entered(...)", and its destructor
// writes "Exited" on every return path when armed.
class FunctionTracer {
public:
    FunctionTracer() : m_function(nullptr), m_file(nullptr), m_line(0), m_armed(false), m_level(0) {}
    // Inline so a disarmed tracer costs a flag test.
    ~FunctionTracer() {
        if (m_armed) WriteExit();
    }
    FunctionTracer(const FunctionTracer &) = delete;
    FunctionTracer &operator=(const FunctionTracer &) = delete;

    void DoTrace(const char *function, const char *file, int line, uint32_t level, const String &arguments);
    // Entry line only, for functions without an exit line.
    static void Trace(const char *function, const char *file, int line, uint32_t level, const String &arguments);

private:
    void WriteExit();

    const char *m_function;
    const char *m_file;
    int m_line;
    bool m_armed;
    uint32_t m_level;
};

// One named argument of a traced call: the value's stream text, captured at
// construction. Written as name=value.
template <class T>
class _FunctionArgument {
public:
    _FunctionArgument(const char *name, const T &value) : m_name(name) {
        StringStream text;
        text << value;
        m_value = text.str();
    }
    const char *GetName() const { return m_name; }
    const String &GetValue() const { return m_value; }

private:
    const char *m_name;
    String m_value;
};

template <class T>
OStream &operator<<(OStream &stream, const _FunctionArgument<T> &argument) {
    return stream << argument.GetName() << "=" << argument.GetValue();
}

// "a=1,b=2": the arguments joined by "," without blanks.
template <class A, class... More>
String ArgList(const _FunctionArgument<A> &first, const _FunctionArgument<More> &...more) {
    static_assert(sizeof...(More) < 6, "ArgList takes one to six arguments");
    StringStream text;
    text << first;
    ((text << "," << more), ...);
    return text.str();
}

}  // namespace HalynSystem

// Contract checks. HN_CHECK(cond, text) evaluates cond; when it is false it
// writes "Assertion Failure - '<text>'" at the error level, whatever the mask,
// and the execution goes on. It yields cond, so a caller can bail out:
//   if (!HN_CHECK(p != nullptr, "p != NULL")) return kErrorNoReason;
// HN_CHECK_FATAL stops the process after the line, for a broken invariant
// that would corrupt state if the program went on.
#define HN_CONTRACT_CHECK_(cond, text, goOn) \
    ((cond) ? true : (::HalynSystem::Log::Assert((text), __PRETTY_FUNCTION__, __LINE__, goOn), false))
#define HN_CHECK(cond, text) HN_CONTRACT_CHECK_(cond, text, true)
#define HN_CHECK_FATAL(cond, text) HN_CONTRACT_CHECK_(cond, text, false)

// Convenience forms of the traced-function pattern. Each tests the level's
// bit first, so a masked-off line costs one load and a compare.
#define HN_LOG(level, streamed)                                                                            \
    do {                                                                                                   \
        if (::HalynSystem::GetLogMask() & (level)) {                                                       \
            ::HalynSystem::StringStream hnLogText_;                                                        \
            hnLogText_ << streamed;                                                                        \
            ::HalynSystem::Log::Write((level), __FILE__, __LINE__, __PRETTY_FUNCTION__, hnLogText_.str()); \
        }                                                                                                  \
    } while (0)
#define HN_LOG_ERROR(streamed) HN_LOG(::HalynSystem::LogError, streamed)
#define HN_LOG_WARNING(streamed) HN_LOG(::HalynSystem::LogWarning, streamed)
#define HN_LOG_INFO(streamed) HN_LOG(::HalynSystem::LogInfo, streamed)

// A named argument: HN_ARG(x) is x under its own name, HN_NAMED_ARG("n", v).
#define HN_NAMED_ARG(name, value) ::HalynSystem::_FunctionArgument(name, value)
#define HN_ARG(value) ::HalynSystem::_FunctionArgument(#value, value)

// Entry and exit lines for the enclosing scope: HN_TRACE(LogTrcMajor,
// HN_ARG(this), HN_ARG(name)).
#define HN_TRACE(level, ...)                         \
    ::HalynSystem::FunctionTracer hnFunctionTracer_; \
    if (::HalynSystem::GetLogMask() & (level))       \
    hnFunctionTracer_.DoTrace(__PRETTY_FUNCTION__, __FILE__, __LINE__, (level), ::HalynSystem::ArgList(__VA_ARGS__))
// Entry line only (constructors, destructors, getters, setters, factories).
#define HN_TRACE_ENTRY(level, ...)                                                                 \
    do {                                                                                           \
        if (::HalynSystem::GetLogMask() & (level))                                                 \
            ::HalynSystem::FunctionTracer::Trace(__PRETTY_FUNCTION__, __FILE__, __LINE__, (level), \
                                                 ::HalynSystem::ArgList(__VA_ARGS__));             \
    } while (0)
