// The login-state translator: one state change into its event record and
// onto the queue, beside writing that record's XML (hn_event_to_xml), Info
// off. Both run in batches on the command handler's apartment.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Handlers.h"
#include "halyn.client/Client.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/Log.h"
#include "halyn/halyn.h"
#include "sdk/HncEventPrims.h"

namespace {

constexpr int kBatch = 1000;

std::function<void(HalynApi::CommandHandler *)> g_probe;
std::atomic<int> g_probed{0};

void RunProbe(HalynApi::CommandHandler *handler, hn_req_base *request) {
    g_probe(handler);
    handler->PassCommand(HalynApi::Command<hn_req_base, hn_resp_base>::Create(request), "");
    ++g_probed;
}

// Runs probe on the handler's apartment and waits for it; what it queued
// is released.
void OnHandler(const std::function<void(HalynApi::CommandHandler *)> &probe) {
    hn_req_aux_get_mic_level *r = nullptr;
    hn_req_aux_get_mic_level_create(&r);
    g_probe = probe;
    HalynApi::CommandHandler::SetCommandProcessingFunction(req_aux_get_mic_level, &RunProbe);
    const int before = g_probed.load();
    hn_issue_request(&r->base);
    // Not in hn_wait_for_message: a waiter woken by every event would be
    // measured with them.
    while (g_probed.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hn_message_base *m = nullptr;
    while (hn_get_message(&m) == 0) hn_destroy_message(m);
}

// Each iteration is a batch: the time of one of its events.
void PerEvent(benchmark::State &state) {
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class Library {
public:
    Library() {
        hn_sdk_config config;
        hn_get_default_config(&config);
        config.processing_mode = 2;
        hn_initialize2(&config);
        HalynSystem::SetLogMask(HalynSystem::LogError | HalynSystem::LogWarning);
    }
    ~Library() { hn_uninitialize(); }
};

HalynClient::LoginContextPtr MakeLogin() {
    return HalynClient::LoginContext::Create(HalynClient::ObjectHandle(HalynSystem::String("bench-login")),
                                             HalynSystem::HttpUrl::Parse("http://127.0.0.1/").GetValue(),
                                             HalynSip::ProviderPtr(), HalynWeb::PreLoginConfigurationPtr(),
                                             "bench", "");
}

void BM_LoginStateTranslation(benchmark::State &state) {
    Library library;
    for (auto _ : state) {
        double seconds = 0;
        OnHandler([&](HalynApi::CommandHandler *h) {
            HalynClient::LoginContextPtr login = MakeLogin();
            HalynClient::Client::EventLoginStateChanged::args_t args(
                login, HalynClient::LoginContext::LoginStateChangedEvent::Create(HalynClient::LoginStateLoggingIn));
            auto start = std::chrono::steady_clock::now();
            auto *handlers = static_cast<HalynApi::Handlers *>(h);
            for (int i = 0; i < kBatch; ++i) handlers->OnLoginContextStateChanged(args);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    PerEvent(state);
}
BENCHMARK(BM_LoginStateTranslation)->UseManualTime();

void BM_LoginStateEventToXml(benchmark::State &state) {
    Library library;
    for (auto _ : state) {
        double seconds = 0;
        OnHandler([&](HalynApi::CommandHandler *) {
            hn_evt_account_login_state_change *event = nullptr;
            hn_evt_account_login_state_change_create_internal(&event);
            event->account_handle = hn_strdup("bench-login");
            event->state = 2;
            event->status_string = hn_strdup("");
            event->request_id = hn_strdup("");
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i) {
                char *xml = nullptr;
                hn_event_to_xml(event, &xml);
                hn_free(xml);
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            hn_destroy_message(&event->base.message);
        });
        state.SetIterationTime(seconds);
    }
    PerEvent(state);
}
BENCHMARK(BM_LoginStateEventToXml)->UseManualTime();

}  // namespace
