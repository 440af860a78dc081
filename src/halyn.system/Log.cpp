#include "halyn.system/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "halyn.system/Lock.h"
#include "halyn.system/Set.h"
#include "halyn.system/StdUtil.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

std::atomic<uint32_t> g_logMask{LogError | LogWarning};
std::atomic<Log *> g_log{nullptr};

// Set while this thread is inside the providers: a provider that logs (or
// asserts) from its own WriteLine would otherwise take the log's lock twice.
thread_local bool t_insideWriteLine = false;

struct InsideWriteLine {
    InsideWriteLine() { t_insideWriteLine = true; }
    ~InsideWriteLine() { t_insideWriteLine = false; }
};

}  // namespace

struct Log::Providers : public CustomAlloc {
    Set<ILogProvider *> set;
    Lock lock;
    // Changes asked for by a provider from inside its WriteLine (an
    // application's log callback that changes the logging set-up), in order:
    // true adds, false removes. Only the thread holding the lock touches it.
    std::vector<std::pair<bool, ILogProvider *>> pending;

    bool RemovalPending(ILogProvider *provider) const {
        for (const auto &change : pending) {
            if (!change.first && change.second == provider) return true;
        }
        return false;
    }
    void ApplyPending() {
        for (const auto &change : pending) {
            if (change.first) {
                set.insert(change.second);
            } else {
                set.erase(change.second);
            }
        }
        pending.clear();
    }
};

uint32_t GetLogMask() { return g_logMask.load(std::memory_order_relaxed); }

void SetLogMask(uint32_t mask) { g_logMask.store(mask, std::memory_order_relaxed); }

String LogMaskToString(uint32_t mask) {
    if (mask & LogError) return "Error  ";
    if (mask & LogWarning) return "Warning";
    if (mask & LogInfo) return "Info   ";
    if (mask & LogTrcMajor) return "TrcMajor";
    if (mask & LogTrcMinor) return "TrcMinor";
    if (mask & LogTrcFacad) return "TrcFacad";
    if (mask & LogTrcLife) return "TrcLife ";
    if (mask & LogTrcSet) return "TrcSet  ";
    if (mask & LogTrcGet) return "TrcGet  ";
    return "TrcUnk  ";
}

int LogMaskToInt(uint32_t mask) {
    if (mask & LogError) return 0;
    if (mask & LogWarning) return 1;
    if (mask & LogInfo) return 2;
    if (mask & LogTrcMajor) return 3;
    if (mask & (LogTrcMinor | LogTrcFacad | LogTrcLife)) return 4;
    return 5;
}

void EnterDebugger() {}

bool DebuggerAttached() { return debuggerAttached(); }

Log::Log() : m_providers(new Providers) {}

Log::~Log() { delete m_providers; }

Log *Log::GetInstance() {
    Log *log = g_log.load(std::memory_order_acquire);
    if (log) return log;
    // First use is during initialisation, before other threads log; the
    // exchange only keeps a racing first use from leaking or splitting.
    Log *created = new Log;
    if (g_log.compare_exchange_strong(log, created, std::memory_order_acq_rel)) return created;
    delete created;
    return log;
}

void Log::FreeInstance() { delete g_log.exchange(nullptr, std::memory_order_acq_rel); }

void Log::RegisterLogProvider(ILogProvider *provider) {
    Providers *p = GetInstance()->m_providers;
    // This thread already holds the lock, inside the providers.
    if (t_insideWriteLine) {
        p->pending.emplace_back(true, provider);
        return;
    }
    AutoLock hold(p->lock);
    p->set.insert(provider);
}

void Log::UnregisterLogProvider(ILogProvider *provider) {
    Providers *p = GetInstance()->m_providers;
    if (t_insideWriteLine) {
        p->pending.emplace_back(false, provider);
        return;
    }
    AutoLock hold(p->lock);
    p->set.erase(provider);
}

void Log::Write(uint32_t level, const char *file, int line, const char *function, const String &message) {
    GetInstance()->WriteLine(level, file, line, function, message);
}

void Log::WriteLine(uint32_t level, const char *file, int line, const char *function, const String &message) {
    if (t_insideWriteLine) return;
    os_localtime_t now;
    get_localtime(&now);
    const String timeText = time_to_string(now);
    const uint32_t threadId = static_cast<uint32_t>(get_current_thread_id());

    InsideWriteLine inside;
    AutoLock hold(m_providers->lock);
    Set<ILogProvider *> &set = m_providers->set;
    for (size_t i = 0; i < set.size(); ++i) {
        // A provider removed by an earlier one during this line may be gone.
        if (!m_providers->pending.empty() && m_providers->RemovalPending(set[i])) continue;
        set[i]->WriteLine(timeText, threadId, level, file, line, function, message);
    }
    m_providers->ApplyPending();
}

void Log::Assert(const char *expression, const char *function, int line, bool continueExecution) {
    char text[256];
    std::snprintf(text, sizeof text, "Assertion Failure - '%s'", expression ? expression : "");
    Write(LogError, "", line, function ? function : "", String(text));
    if (!continueExecution) std::abort();
}

void Log::WriteNetwork(const String &, int) {}
void Log::WriteNetwork(const void *, unsigned int, int) {}
void Log::SetMediaProbeServer(const String &) {}
void Log::ResetMediaProbeServerConnections() {}
String Log::GetMediaProbeServer() { return String(); }

void FunctionTracer::WriteExit() { Log::Write(m_level, m_file, m_line, m_function, String("Exited")); }

void FunctionTracer::DoTrace(const char *function, const char *file, int line, uint32_t level,
                             const String &arguments) {
    m_function = function;
    m_file = file;
    m_line = line;
    m_level = level;
    m_armed = true;
    Trace(function, file, line, level, arguments);
}

void FunctionTracer::Trace(const char *function, const char *file, int line, uint32_t level, const String &arguments) {
    Log::Write(level, file, line, function, String("Entered(") + arguments + ")");
}

}  // namespace HalynSystem
