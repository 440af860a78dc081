// The application-facing side of the log: level conversion, the provider that
// hands lines to the application's callback, the two registration paths,
// masking of secrets and the environment-driven message trace. Registration
// runs on application threads under one lock; the observer's WriteLine runs
// on whichever thread logs, under the log's lock.
#pragma once

#include <cstdint>

#include "halyn.system/Log.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/String.h"
#include "halyn/hn_api_base.h"

namespace HalynApi {

typedef void (*CookieLogCallback)(void *cookie, int level, const char *source, const char *message);
typedef void (*ThreeStringLogCallback)(const char *source, const char *level, const char *line);

class CallbackLogObserver : public HalynSystem::ILogProvider {
public:
    CallbackLogObserver(CookieLogCallback callback, void *cookie);
    explicit CallbackLogObserver(ThreeStringLogCallback callback);
    ~CallbackLogObserver() override;
    CallbackLogObserver(const CallbackLogObserver &) = delete;
    CallbackLogObserver &operator=(const CallbackLogObserver &) = delete;

    void WriteLine(const HalynSystem::String &timeText, uint32_t threadId, uint32_t level, const char *file, int line,
                   const char *function, const HalynSystem::String &message) override;

private:
    CookieLogCallback m_cookieCallback = nullptr;
    ThreeStringLogCallback m_threeStringCallback = nullptr;
    void *m_cookie = nullptr;
};

// Application level to the log's mask: <=0 -> 0, 1, 3, 7, 15, >4 -> 127.
uint32_t ConvertLogLevel(int level);

// The configuration record's callback (first form) and the exported
// registration (second form). Set the SIP stack's levels through the
// lifecycle table, the global mask, and install providers.
void RegisterLoggingInitialization(int level, void *cookie, CookieLogCallback callback);
void RegisterLoggingInitialization(int target, const char *folder, const char *prefix, const char *suffix, int level,
                                   ThreeStringLogCallback callback);
void UnregisterLoggingInitialization();
// Set by every registration that installs something; never cleared.
bool UsingPreferredLogManagementApi();
// Tests: whether each provider is installed now.
bool HasCallbackProvider();
bool HasFileProvider();

// Masks the text of every secret element, matched by local name whatever
// its prefix, attributes or case.
HalynSystem::String StripPassword(const HalynSystem::String &xml);

// Writes the record to the message trace when HALYN_RUNNING_QA asks for it.
void LogMessage(hn_message_base *message);
// The per-handle trace file name of a pattern, or "" when the pattern is
// refused (exposed for tests).
HalynSystem::String ExpandTracePattern(const char *pattern, unsigned int handle);

}  // namespace HalynApi
