// Rate-limited log lines of the agent and the hook that takes them.
#include "UaLog.h"

#include "UaSystem.h"
#include "zored.ua/eXosip.h"

#include "halyn.system/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace HalynZoRed {
namespace Ua {

namespace {

struct Hook {
    halyn_ua_log_hook_t fn;
    void *arg;
};

std::mutex g_lock;
Hook g_hook{nullptr, nullptr};

struct KindState {
    int64_t lastMs = -1000000;
    unsigned long suppressed = 0;
    unsigned long suppressedTotal = 0;
};
KindState g_kinds[static_cast<int>(LogKind::Count)];

void ToLibraryLog(int level, const char *text) {
    uint32_t bit = level <= 0 ? HalynSystem::LogError : level == 1 ? HalynSystem::LogWarning : HalynSystem::LogInfo;
    if ((HalynSystem::GetLogMask() & bit) == 0) {
        return;
    }
    HalynSystem::String line("SIP: ");
    line += text;
    HalynSystem::Log::Write(bit, __FILE__, __LINE__, "SIP", line);
}

}  // namespace

void UaLog(LogKind kind, int level, const char *format, ...) {
    char text[512];
    Hook hook;
    {
        std::lock_guard<std::mutex> g(g_lock);
        KindState &k = g_kinds[static_cast<int>(kind)];
        int64_t now = NowMs();
        if (now - k.lastMs < 1000) {
            ++k.suppressed;
            ++k.suppressedTotal;
            return;
        }
        k.lastMs = now;
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        if (k.suppressed > 0 && n >= 0 && static_cast<size_t>(n) < sizeof text) {
            snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%lu more like it)", k.suppressed);
        }
        k.suppressed = 0;
        hook = g_hook;
    }
    if (hook.fn != nullptr) {
        hook.fn(hook.arg, level, text);
    } else {
        ToLibraryLog(level, text);
    }
}

unsigned long UaLogSuppressed(LogKind kind) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_kinds[static_cast<int>(kind)].suppressedTotal;
}

void UaLogResetForTest() {
    std::lock_guard<std::mutex> g(g_lock);
    for (KindState &k : g_kinds) {
        k = KindState();
    }
}

}  // namespace Ua
}  // namespace HalynZoRed

extern "C" void halyn_ua_set_log_hook(halyn_ua_log_hook_t hook, void *arg) {
    std::lock_guard<std::mutex> g(HalynZoRed::Ua::g_lock);
    HalynZoRed::Ua::g_hook = {hook, arg};
}
