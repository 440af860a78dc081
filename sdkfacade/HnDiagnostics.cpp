// The exported crash-report, issue-document, guarded-call, crash-test and
// debug-token functions.
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "halyn.api/DebugToken.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/Time.h"
#include "halyn/hn_diagnostics.h"
#include "hnintercept/HncMemoryallocator.h"

using HalynSystem::CrashDumpManager;
using HalynSystem::String;

namespace {

// The manager takes no lock of its own; application threads may meet here.
std::mutex g_dumpsLock;

char *Copy(const String &text) { return text.empty() ? nullptr : hn_strdup_internal(text.c_str()); }

// Index operations work on the list of the last search: search first.
bool Listed(CrashDumpManager *m, int index) { return index >= 0 && static_cast<unsigned long>(index) < m->GetCount(); }

unsigned long Fault(void *argument) {
    switch (*static_cast<int *>(argument)) {
    case 0:
        raise(SIGSEGV);
        break;
    case 1:
        abort();
    case 2:
        raise(SIGFPE);
        break;
    case 3:
        raise(SIGILL);
        break;
    case 4:
        raise(SIGBUS);
        break;
    }
    return 0;
}

}  // namespace

extern "C" {

HN_EXPORT int hn_get_crash_dump_count(void) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    try {
        return static_cast<int>(CrashDumpManager::GetInstance()->GetCount());
    } catch (...) {
        return 0;
    }
}

HN_EXPORT void hn_set_crash_dump_generation_enabled(int enabled) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    CrashDumpManager::GetInstance()->SetIsEnabled(enabled != 0);
}

HN_EXPORT int hn_get_crash_dump_generation(void) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    return CrashDumpManager::GetInstance()->GetIsEnabled() ? 1 : 0;
}

HN_EXPORT char *hn_read_crash_dump(int index) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    try {
        CrashDumpManager *m = CrashDumpManager::GetInstance();
        if (!Listed(m, index)) return nullptr;
        return Copy(m->ReadCrashDump(static_cast<unsigned long>(index)));
    } catch (...) {
        return nullptr;
    }
}

HN_EXPORT long hn_get_crash_dump_timestamp(int index) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    try {
        CrashDumpManager *m = CrashDumpManager::GetInstance();
        if (!Listed(m, index)) return 0;
        return m->GetCrashDumpTimestamp(static_cast<unsigned long>(index));
    } catch (...) {
        return 0;
    }
}

HN_EXPORT int hn_delete_crash_dump(int index) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    try {
        CrashDumpManager *m = CrashDumpManager::GetInstance();
        if (!Listed(m, index)) return 1;
        return m->SetCrashDumpPosted(static_cast<unsigned long>(index), 0x40000, HalynSystem::TimeSpan::FromHours(36))
                   ? 0
                   : 1;
    } catch (...) {
        return 1;
    }
}

HN_EXPORT char *hn_get_report_issue_document(const char *dump, const char *thread_version_info,
                                             const char *dump_extension) {
    std::lock_guard<std::mutex> guard(g_dumpsLock);
    try {
        String document = CrashDumpManager::GetInstance()->CreateReportIssueDocument(
            dump ? dump : "", dump_extension ? dump_extension : "", thread_version_info ? thread_version_info : "");
        return Copy(document);
    } catch (...) {
        return nullptr;
    }
}

HN_EXPORT unsigned long hn_safe_invoke(unsigned long (*function)(void *), void *argument, char *name) {
    return HalynSystem::safe_invoke(function, argument, name);
}

HN_EXPORT int hn_crash_test(int type) {
    if (type < 0 || type > 4) return 0;
    HalynSystem::safe_invoke(&Fault, &type, "hn_crash_test");
    return 0;
}

HN_EXPORT char *hn_debug_generate_token(const char *issuer, unsigned long expiry, const char *app_id,
                                        unsigned long long instance_id, const char *subject, const char *from,
                                        const char *to, const char *key, size_t key_length) {
    try {
        HalynApi::DebugTokenClaims claims{issuer, expiry, app_id, instance_id, subject, from, to};
        HalynSystem::MethodResult<String> token = HalynApi::GenerateDebugToken(claims, key, key_length);
        if (token.Failed()) return nullptr;
        return hn_strdup_internal(token.GetValue().c_str());
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
