// The exported entry points of configuration, start-up and shutdown, the two
// queues, rate shaping, logging set-up and memory. No exception leaves here.
#include <osipparser2/osip_port.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "halyn.api/CommandHandler.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/Errors.h"
#include "halyn.api/Lifecycle.h"
#include "halyn.api/Logging.h"
#include "halyn.api/SdkCounters.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/IdFactory.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Version.h"
#include "halyn.system/platform.h"
#include "halyn/hn_api.h"
#include "halyn/hn_api_events.h"
#include "halyn/hn_sdk.h"
#include "hnintercept/HncMemoryallocator.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "HnSdkState.h"
#include "HnStartupSteps.h"
#include "SdkConfigFields.h"

using HalynApi::CommandHandler;
using HalynSystem::kResultAlreadyInitialized;
using HalynSystem::kResultInvalidArgument;
using HalynSystem::kResultNotInitialized;
using HalynSystem::kResultOperationFailed;
using HalynSystem::kResultStillInitialized;

namespace {

std::mutex g_initLock;
std::atomic<uint8_t> g_initialized{0};
void *g_httpHandle = nullptr;

// The records bind their handlers and queue their answers through this layer
// from the first request creation on, initialised or not.
[[maybe_unused]] const bool g_hooksInstalled = (CommandHandler::InstallRecordHooks(), true);

const char kVersionDocument[] =
    "<HalynSDK><SDK_VERSION>" HALYN_SDK_VERSION_TEXT
    "</SDK_VERSION><SUBVERSION_DATE>1/1/1970</SUBVERSION_DATE>"
    "<SDK_BRANCH>NO_BRANCH_RECORDED</SDK_BRANCH><BUILD_HOST>NO_BUILD_HOST_RECORDED</BUILD_HOST>"
    "<HALYN_BUILD_TYPE>NO_BUILD_TYPE_RECORDED</HALYN_BUILD_TYPE></HalynSDK>";

bool IsSet(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}

void StoreWord(uint32_t &field, uint32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

void ApplyEnvironmentOverrides() {
    hn_sdk_config &g = g_hn_sdk_config;
    if (IsSet("HALYN_USE_OS_PROXY_SETTINGS")) StoreWord(g.os_proxy_enabled, 1);
    if (IsSet("HALYN_PREFERRED_SIP_PORT")) {
        long port = std::strtol(std::getenv("HALYN_PREFERRED_SIP_PORT"), nullptr, 10);
        if (port >= 1025 && port <= 65533) StoreWord(g.preferred_sip_port, static_cast<uint32_t>(port));
    }
    if (IsSet("HALYN_ENABLE_MULTIPARTY_TEXT")) StoreWord(g.multiparty_text, 1);
    if (IsSet("HALYN_ENABLE_PERSISTENT_HTTP")) StoreWord(g.persistent_http_enabled, 1);
    if (IsSet("HALYN_ENABLE_ADVANCED_AUTO_LEVELS")) StoreWord(g.advanced_levels, 1);
    if (IsSet("HALYN_USE_ACCESS_TOKENS")) StoreWord(g.access_token_mode, 1);
    StoreWord(g.capture_buffer_count,
              IsSet("HALYN_CAPTURE_BUFFERS")
                  ? static_cast<uint32_t>(std::strtol(std::getenv("HALYN_CAPTURE_BUFFERS"), nullptr, 10))
                  : 2u);
    StoreWord(g.render_buffer_count,
              IsSet("HALYN_RENDER_BUFFERS")
                  ? static_cast<uint32_t>(std::strtol(std::getenv("HALYN_RENDER_BUFFERS"), nullptr, 10))
                  : 4u);
    StoreWord(g.codec_mask, 39);
}

// The same plain-hook and aligned-pair rule the allocator applies.
bool HookSetsWhole(const hn_sdk_config &c) {
    int plain = (c.malloc_hook != nullptr) + (c.free_hook != nullptr) + (c.realloc_hook != nullptr) +
                (c.calloc_hook != nullptr);
    int aligned = (c.memalign_hook != nullptr) + (c.memalign_free_hook != nullptr);
    return (plain == 0 || plain == 4) && aligned != 1;
}

bool RecordValid(const hn_sdk_config &c) {
    return c.version_1 == 1 && c.version_2 == 1 && c.processing_mode >= 1 && c.processing_mode <= 2048 &&
           c.range_word_1 >= 1 && c.range_word_1 <= 50 && c.range_word_2 >= 1 && c.range_word_2 <= 50 &&
           (c.before_send_hook == nullptr) == (c.after_send_hook == nullptr) && HookSetsWhole(c);
}

// Names the calling thread "hn_initialize" and gives it its own name back.
class ThreadNameDuringInitialisation {
public:
    ThreadNameDuringInitialisation() {
        m_saved = HalynSystem::get_current_thread_name(m_name, sizeof m_name) == 0;
        HalynSystem::set_thread_name(HalynSystem::get_current_thread_id(), HalynSystem::get_current_thread_handle(),
                                     "hn_initialize");
    }
    ~ThreadNameDuringInitialisation() {
        if (m_saved) {
            HalynSystem::set_thread_name(HalynSystem::get_current_thread_id(), HalynSystem::get_current_thread_handle(),
                                         m_name);
        }
    }
    ThreadNameDuringInitialisation(const ThreadNameDuringInitialisation &) = delete;
    ThreadNameDuringInitialisation &operator=(const ThreadNameDuringInitialisation &) = delete;

private:
    char m_name[16] = {0};
    bool m_saved = false;
};

void ClearAudioHooks() {
    hn_sdk_config &g = g_hn_sdk_config;
    __atomic_store_n(&g.audio_started_hook, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&g.audio_stopped_hook, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&g.captured_audio_hook, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&g.outgoing_audio_hook, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&g.incoming_audio_hook, nullptr, __ATOMIC_RELAXED);
}

int Issue(hn_req_base *request, bool implicit, int *pending) {
    if (!HN_CHECK(request != nullptr, "request != NULL")) return kResultInvalidArgument;
    if (!HN_CHECK(request->message.type == msg_request, "request->message.type == msg_request")) {
        return kResultInvalidArgument;
    }
    if (!HN_CHECK(request->type < req_max, "request->type < req_max")) return kResultInvalidArgument;
    if (!HN_CHECK(request->type > req_none, "request->type > req_none")) return kResultInvalidArgument;
    HalynApi::LogMessage(&request->message);
    if (!g_initialized.load()) {
        if (!implicit) return kResultNotInitialized;
        hn_sdk_config config;
        hn_get_default_config3(&config, sizeof config);
        int r = hn_initialize3(&config, sizeof config);
        if (r != 0 && r != kResultAlreadyInitialized) return r;
    }
    CommandHandler::QueueRequest(request);
    uint32_t issued = ++g_request_count;
    if (pending) *pending = static_cast<int>(issued - g_response_count.load());
    return 0;
}

}  // namespace

bool HalynSdk::IsInitialized() { return g_initialized.load() != 0; }

extern "C" {

HN_EXPORT int hn_get_default_config3(hn_sdk_config *config, size_t size) {
    if (!config) return -1;
    std::memset(config, 0, size);
    ApplyEnvironmentOverrides();
    HalynApi::CopyConfigFields(*config, g_hn_sdk_config, size);
    return 0;
}

HN_EXPORT int hn_get_default_config(hn_sdk_config *config) { return hn_get_default_config3(config, sizeof *config); }
HN_EXPORT unsigned int hn_get_available_codecs_mask(void) { return 39; }
HN_EXPORT unsigned int hn_get_default_codecs_mask(void) { return 39; }

HN_EXPORT int hn_initialize3(const hn_sdk_config *config, size_t size) {
    static const char *const kBlocks[] = {"HALYN_BLOCK_OUTBOUND_SIP", "HALYN_BLOCK_RTP_OUT", "HALYN_BLOCK_RTP_IN"};
    for (const char *name : kBlocks) {
        if (const char *v = std::getenv(name)) std::printf("**** WARNING: %s is set to %s ****\n", name, v);
    }
    if (!config) return -1;
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_initialized.load()) return kResultAlreadyInitialized;
    // The application's thread carries the name only while it initialises.
    ThreadNameDuringInitialisation named;
    try {
        // Fields beyond size keep the global copy's values, here and after.
        hn_sdk_config merged;
        HalynApi::CopyConfigFields(merged, g_hn_sdk_config, sizeof merged);
        HalynApi::CopyConfigFields(merged, *config, size);
        if (!RecordValid(merged)) return kResultInvalidArgument;
        HalynApi::CopyConfigFields(g_hn_sdk_config, merged, sizeof merged);
        if (hn_memory_install_hooks(&g_hn_sdk_config) != 0) return kResultInvalidArgument;
        osip_set_allocators(&hn_malloc_internal, &hn_realloc_internal, &hn_free_internal);
        HalynSystem::CrashDumpManager::GetInstance()->AddVersionInformation(kVersionDocument);
        if (!g_httpHandle) {
            HalynSystem::MethodResult<void *> http = HalynSystem::HttpConnection::Initialize();
            if (http.Failed()) return static_cast<int>(http.GetError());
            g_httpHandle = http.GetValue();
        }
        HalynSdk::InstallLifecycleSteps();
        // The record's log callback comes before the start-up steps, so that
        // it gets their lines too (a device setting that cannot be used).
        HalynSystem::Log::GetInstance();
        if (g_hn_sdk_config.log_callback) {
            HalynApi::RegisterLoggingInitialization(g_hn_sdk_config.log_callback_level, g_hn_sdk_config.callback_cookie,
                                                    g_hn_sdk_config.log_callback);
        }
        HalynApi::RunStartupSteps();
        CommandHandler::Initialize();
        HalynApi::ResponseQueue *queue = CommandHandler::GetResponseQueue();
        HalynSystem::IdFactory::GetInstance();
        HalynSystem::MessageRouter::Get();
        HalynSystem::Janitor::Instance();
        if (g_hn_sdk_config.notification_callback) {
            queue->SetHandlerAndCookie(g_hn_sdk_config.notification_callback, g_hn_sdk_config.callback_cookie);
        }
        HalynClient::VoiceProcessor::setAdvancedAgcEnabled(g_hn_sdk_config.advanced_levels == 1);
        ApiMessageClassFactory::GetInstance();
    } catch (...) {
        return kResultOperationFailed;
    }
    g_initialized.store(1);
    return 0;
}

HN_EXPORT int hn_initialize2(const hn_sdk_config *config) { return hn_initialize3(config, sizeof *config); }

HN_EXPORT int hn_initialize(void) {
    hn_sdk_config config;
    hn_get_default_config3(&config, sizeof config);
    return hn_initialize3(&config, sizeof config);
}

HN_EXPORT int hn_uninitialize(void) {
    std::lock_guard<std::mutex> guard(g_initLock);
    if (!g_initialized.load()) return kResultNotInitialized;
    try {
        ClearAudioHooks();
        HalynApi::RunShutdownStep(HalynApi::ShutdownStep::ClearSipWakeupHook);
        CommandHandler::WaitForShutdown();
        if (HalynSystem::MessageRouter::IsActive()) {
            HalynSystem::SmartPtr<HalynSystem::MessageRouter> router = HalynSystem::MessageRouter::Get();
            router->QuitAll();
            router->WaitAll();
        }
        HalynApi::RunShutdownStep(HalynApi::ShutdownStep::MediaHnaShutdown);
        HalynSystem::Janitor::Cleanup();
        if (g_httpHandle) {
            HalynSystem::HttpConnection::Shutdown(g_httpHandle);
            g_httpHandle = nullptr;
        }
        CommandHandler::Uninitialize();
        // The record classes stay registered: the application may still hold
        // records, and releasing them needs their classes.
        HalynSystem::CrashDumpManager::DestroyInstance();
        HalynSystem::MachineInfo::DestroyInstance();
        HalynApi::RunShutdownStep(HalynApi::ShutdownStep::SipQuit);
        HalynSystem::MessageRouter::DestroyInstance();
        CommandHandler::ResetResponseQueueHandlerAndCookie();
        HalynApi::UnregisterLoggingInitialization();
        HalynSystem::Log::FreeInstance();
    } catch (...) {
    }
    // The global copy keeps the whole record, callbacks and cookie included:
    // hn_initialize() afterwards installs this configuration again. The
    // allocator hooks stay too: records the application still holds go back
    // to the allocator that made them.
    g_initialized.store(0);
    return 0;
}

HN_EXPORT int hn_on_application_exit(void) {
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_initialized.load()) return kResultStillInitialized;
    hn_memory_clear_hooks();
    hn_pool_uninit();
    return 0;
}

HN_EXPORT const char *hn_get_sdk_version_info(void) { return HALYN_SDK_VERSION_TEXT; }

HN_EXPORT int hn_issue_request(hn_req_base *request) {
    try {
        return Issue(request, true, nullptr);
    } catch (...) {
        return kResultOperationFailed;
    }
}

HN_EXPORT int hn_issue_request2(hn_req_base *request) {
    try {
        return Issue(request, false, nullptr);
    } catch (...) {
        return kResultOperationFailed;
    }
}

HN_EXPORT int hn_issue_request3(hn_req_base *request, int *pending) {
    try {
        return Issue(request, false, pending);
    } catch (...) {
        return kResultOperationFailed;
    }
}

HN_EXPORT int hn_get_message(hn_message_base **message) {
    if (!HN_CHECK(message != nullptr, "message != NULL")) return kResultInvalidArgument;
    if (!g_initialized.load()) return kResultNotInitialized;
    HalynApi::ResponseQueue *queue = CommandHandler::tryGetResponseQueue();
    hn_message_base *entry = nullptr;
    if (!queue || !queue->Dequeue(entry)) return -1;
    if (entry) {
        try {
            HalynApi::LogMessage(entry);
        } catch (...) {
        }
        if (entry->type == msg_response) ++g_response_count;
    }
    *message = entry;
    return 0;
}

HN_EXPORT int hn_wait_for_message(int msecs) {
    if (!g_initialized.load()) return kResultNotInitialized;
    HalynApi::ResponseQueue *queue = CommandHandler::EnterQueueUse();
    if (!queue) return kResultNotInitialized;
    int result = 0;
    if (queue->Size() == 0) {
        // Without a time-out the wait blocks until a message or the shutdown;
        // looking again without pausing would spin a core.
        const int64_t interval = msecs > 0 ? msecs : -1;
        for (;;) {
            if (queue->WaitForMessage(interval)) break;
            if (queue->IsClosed()) {
                result = kResultNotInitialized;
                break;
            }
            if (queue->Size() > 0) break;
        }
    }
    CommandHandler::LeaveQueueUse();
    return result;
}

HN_EXPORT void hn_register_message_notification_handler(void (*handler)(void *), void *cookie) {
    CommandHandler::GetResponseQueue()->SetHandlerAndCookie(handler, cookie);
}

HN_EXPORT void hn_unregister_message_notification_handler(void (*)(void *), void *) {
    CommandHandler::ResetResponseQueueHandlerAndCookie();
}

HN_EXPORT void hn_set_message_rate_params(unsigned int bucket_size, float messages_per_second, int fill_bucket) {
    HalynApi::PostRateParams(bucket_size, messages_per_second, fill_bucket == 1, false);
}

HN_EXPORT void hn_set_default_message_rate_params(void) { HalynApi::PostRateParams(0, 0.0f, false, true); }

HN_EXPORT void hn_register_logging_initialization(int target, const char *folder, const char *prefix,
                                                  const char *suffix, int level,
                                                  hn_log_three_string_callback_t callback) {
    try {
        HalynApi::RegisterLoggingInitialization(target, folder, prefix, suffix, level, callback);
    } catch (...) {
    }
}

HN_EXPORT void hn_unregister_logging_handler(void) { HalynApi::UnregisterLoggingInitialization(); }

HN_EXPORT char *hn_strdup(const char *text) { return hn_strdup_internal(text); }
HN_EXPORT void *hn_allocate(size_t size) { return hn_pool_malloc_internal(size); }
HN_EXPORT void *hn_reallocate(void *p, size_t size) { return hn_pool_realloc_internal(p, size); }
HN_EXPORT void *hn_calloc(size_t count, size_t size) { return hn_pool_calloc_internal(count, size); }
HN_EXPORT void hn_unallocate(void *p) { hn_pool_free_internal(p); }
HN_EXPORT void *hn_allocate_aligned(size_t alignment, size_t size) {
    return hn_pool_memalign_internal(alignment, size);
}
HN_EXPORT void hn_unallocate_aligned(void *p) { hn_pool_aligned_free_internal(p); }

HN_EXPORT long long hn_get_time_ms(void) {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

HN_EXPORT int hn_create_account(const char *, const char *, const char *, const char *, const char *) { return -666; }
HN_EXPORT void *hn_alloc_spurs_jobqueue_handle(void) { return nullptr; }
HN_EXPORT void hn_free_spurs_jobqueue_handle(void *) {}
HN_EXPORT int hn_queue_job_sync(void *, void *) { return -1; }
HN_EXPORT int hn_queue_job_async(void *, void *) { return -1; }

}  // extern "C"
