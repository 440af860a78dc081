#include "halyn.api/CommandHandler.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "halyn.api/Logging.h"
#include "halyn.api/SdkCounters.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Time.h"
#include "halyn/hn_api.h"
#include "halyn/hn_api_account.h"
#include "halyn/hn_api_events.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"

using HalynSystem::ObjectProxy;
using HalynSystem::ObjectProxyPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynApi {
namespace {

std::atomic<CommandProcessingFunction> g_table[CommandHandler::kTableSize];

std::mutex g_proxyLock;
ObjectProxyPtr *g_instanceProxy = nullptr;  // heap-held while a handler exists
std::atomic<ObjectProxy *> g_proxy{nullptr};

std::mutex g_queueLock;
std::condition_variable g_queueUsersLeft;
ResponseQueue *g_queue = nullptr;
int g_queueUsers = 0;

std::atomic<uint8_t> s_allocationCount{0};
std::atomic<unsigned int> s_MessageOverloadCount{0};
std::atomic<MessageRateShaper::TickFunction> g_shaperTick{nullptr};

uint32_t ProcessingMode() { return __atomic_load_n(&g_hn_sdk_config.processing_mode, __ATOMIC_RELAXED); }

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Posts one request to the handler's apartment.
class RequestPostingDelegate : public HalynSystem::IDelegate {
public:
    explicit RequestPostingDelegate(hn_req_base *request) : m_request(request) {}
    IDelegate *Clone() const override { return new RequestPostingDelegate(m_request); }
    void Execute(HalynSystem::MessageHandler *handler) const override {
        static_cast<CommandHandler *>(handler)->ProcessRequest(m_request);
    }

private:
    hn_req_base *m_request;
};

// Carries a rate setter to the handler's apartment.
class RateParamsDelegate : public HalynSystem::IDelegate {
public:
    RateParamsDelegate(unsigned int bucket, float speed, bool fill, bool defaults)
        : m_bucket(bucket), m_speed(speed), m_fill(fill), m_defaults(defaults) {}
    IDelegate *Clone() const override { return new RateParamsDelegate(m_bucket, m_speed, m_fill, m_defaults); }
    void Execute(HalynSystem::MessageHandler *handler) const override {
        auto *h = static_cast<CommandHandler *>(handler);
        if (m_defaults) {
            h->setDefaultMessageRateParams();
        } else {
            h->setMessageRateParams(m_bucket, m_speed, m_fill);
        }
    }

private:
    unsigned int m_bucket;
    float m_speed;
    bool m_fill;
    bool m_defaults;
};

}  // namespace

void PostRateParams(unsigned int bucketSize, float messagesPerSecond, bool fillBucket, bool defaults) {
    std::lock_guard<std::mutex> guard(g_proxyLock);
    if (!g_instanceProxy) return;
    g_instanceProxy->Get()->InvokeOther(RateParamsDelegate(bucketSize, messagesPerSecond, fillBucket, defaults));
}

CommandBase::CommandBase(hn_req_base *request) {
    if (!request) return;
    m_response = reinterpret_cast<hn_resp_base *>(ApiMessageClassFactory::GetInstance()->Create(
        ApiMessageTypeId(static_cast<hn_response_type>(request->type))));
    if (m_response) m_response->request = request;
}

CommandBase::~CommandBase() {}

void CommandHandler::Initialize() { HalynSystem::HttpConnectionPool::SetCancelAllRequests(false); }

void CommandHandler::Uninitialize() { FreeResponseQueue(); }

HalynSystem::ObjectProxy *CommandHandler::GetObjectProxy() {
    if (ObjectProxy *p = g_proxy.load(std::memory_order_acquire)) return p;
    std::lock_guard<std::mutex> guard(g_proxyLock);
    if (g_instanceProxy) return g_instanceProxy->Get();
    SmartPtr<HalynSystem::MessageRouter> router = HalynSystem::MessageRouter::Get();
    // The proxy is made on an apartment of the calling thread. An application
    // thread that is none becomes one only for this: it may end at any time,
    // and an apartment left behind by a finished thread would be joined at
    // shutdown. The proxy only ever sends one-way messages, so it needs no
    // apartment of its own afterwards.
    bool temporary = router->GetCurrentApartment().IsNull();
    if (temporary) router->CreateStaApartment();
    HalynSystem::ApartmentId apartment = router->CreateStaApartmentThreadNamed("Halyn Command Handler", false, 0, -1);
    g_instanceProxy = new ObjectProxyPtr(ObjectProxy::Create<CommandHandler>(apartment));
    if (temporary) router->DeleteStaApartment();
    g_proxy.store(g_instanceProxy->Get(), std::memory_order_release);
    return g_instanceProxy->Get();
}

HalynSystem::ObjectProxy *CommandHandler::tryGetObjectProxy() { return g_proxy.load(std::memory_order_acquire); }

void CommandHandler::QueueRequest(hn_req_base *request) { GetObjectProxy()->InvokeOther(RequestPostingDelegate(request)); }

void CommandHandler::SetCommandProcessingFunction(hn_request_type type, CommandProcessingFunction function) {
    if (!HN_CHECK(type > req_none, "request_type > req_none")) return;
    if (!HN_CHECK(type <= req_max, "request_type <= req_max")) return;
    g_table[type].store(function, std::memory_order_release);
}

CommandHandler::CommandProcessingFunction CommandHandler::GetCommandProcessingFunction(int type) {
    if (type < 0 || type >= kTableSize) return nullptr;
    return g_table[type].load(std::memory_order_acquire);
}

namespace {
void BindThroughTable(hn_request_type type, CommandProcessingFunction function) {
    CommandHandler::SetCommandProcessingFunction(type, function);
}
unsigned int DefaultHandle() { return 0; }
CommandProcessingFunction FindHandler(hn_request_type) { return &handle_not_implemented_command; }
void PostToQueue(CommandHandler *, hn_resp_base *response) {
    if (ResponseQueue *q = CommandHandler::tryGetResponseQueue()) {
        q->Enqueue(response);
    } else if (response) {
        destroy_resp(response);
    }
}
}  // namespace

void CommandHandler::InstallRecordHooks() {
    ApmCommandHooks hooks{};
    hooks.setCommandProcessingFunction = &BindThroughTable;
    hooks.getDefaultProxyHandle = &DefaultHandle;
    hooks.findHandler = &FindHandler;
    hooks.postResponse = &PostToQueue;
    ApmSetCommandHooks(hooks);
}

SmartPtr<CommandHandler> CommandHandler::Create(const HalynSystem::MessageHandlerId &id) {
    return SmartPtr<CommandHandler>::FromNew(new CommandHandler(id));
}

ResponseQueue *CommandHandler::GetResponseQueue() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (!g_queue) g_queue = new ResponseQueue();
    return g_queue;
}

ResponseQueue *CommandHandler::tryGetResponseQueue() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    return g_queue;
}

void CommandHandler::ResetResponseQueueHandlerAndCookie() {
    if (ResponseQueue *q = tryGetResponseQueue()) q->SetHandlerAndCookie(nullptr, nullptr);
}

ResponseQueue *CommandHandler::EnterQueueUse() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (!g_queue || g_queue->IsClosed()) return nullptr;
    ++g_queueUsers;
    return g_queue;
}

void CommandHandler::LeaveQueueUse() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (--g_queueUsers == 0) g_queueUsersLeft.notify_all();
}

void CommandHandler::FreeResponseQueue() {
    ResponseQueue *q;
    {
        std::unique_lock<std::mutex> guard(g_queueLock);
        q = g_queue;
        if (!q) return;
        q->Close();
        g_queueUsersLeft.wait(guard, [] { return g_queueUsers == 0; });
        g_queue = nullptr;
    }
    delete q;  // releases every message still queued
}

bool CommandHandler::WaitForShutdown() {
    {
        std::lock_guard<std::mutex> guard(g_proxyLock);
        g_proxy.store(nullptr, std::memory_order_release);
        delete g_instanceProxy;
        g_instanceProxy = nullptr;
    }
    HalynSystem::HttpConnectionPool::SetCancelAllRequests(true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    if (s_allocationCount.load() != 1) return true;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (s_allocationCount.load() == 0) return true;
    }
    return false;
}

void CommandHandler::setMessageOverloadCount(unsigned int count) { s_MessageOverloadCount.store(count); }
unsigned int CommandHandler::getMessageOverloadCount() { return s_MessageOverloadCount.load(); }
void CommandHandler::SetRateShaperTickForTesting(MessageRateShaper::TickFunction tick) { g_shaperTick.store(tick); }

CommandHandler::CommandHandler(const HalynSystem::MessageHandlerId &id)
    : InvokableObject(id), m_rateShaper(g_shaperTick.load()) {
    setDefaultMessageRateParams();
    m_sessionId = HalynSystem::CreateGuid();
    m_eventAggregator = HalynCore::EventAggregator::Create(m_sessionId);
    // The local machine and the device factory join with their subsystems.
    if (ProcessingMode() == 1) {
        m_pumpTimer.EventTimerExpired().AddEventListener(&CommandHandler::OnTimerExpired, this);
        m_pumpTimer.Start(HalynSystem::TimeSpan::FromMilliseconds(60));
        m_statsTimer.EventTimerExpired().AddEventListener(&CommandHandler::OnStatsTimerExpired, this);
        m_statsTimer.Start(HalynSystem::TimeSpan::FromMinutes(15));
    }
    s_allocationCount.store(1);
}

CommandHandler::~CommandHandler() {
    m_pumpTimer.Stop();
    m_statsTimer.Stop();
    m_pumpTimer.EventTimerExpired().RemoveEventListener(&CommandHandler::OnTimerExpired, this);
    m_statsTimer.EventTimerExpired().RemoveEventListener(&CommandHandler::OnStatsTimerExpired, this);
    s_allocationCount.store(0);
    HalynSystem::HttpConnectionPool::FreeDefaultInstance();
    HalynSystem::HttpConnectionPool::FreeBackgroundTransferInstance();
    // Held-back requests get no response, but they must not leak.
    for (hn_req_base *r : m_requestQueue) destroy_req(r);
    m_requestQueue.clear();
}

void CommandHandler::ProcessRequest(hn_req_base *request) {
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(request, true)=" << ToXml(request, true));
    if (ProcessingMode() == 1) {
        m_requestQueue.push_back(request);
        processRequestsQueue();
    } else {
        ProcessRequestReal(request);
    }
}

bool CommandHandler::IsExemptFromRateShaping(int type) {
    switch (type) {
    case 0: case 5: case 6: case 12: case 13: case 14: case 15: case 22: case 23: case 26: case 27: case 28:
    case 29: case 61: case 62: case 63: case 64: case 65: case 87: case 88: case 89: case 90: case 91: case 92:
    case 93: case 94: case 95: case 96: case 97: case 98: case 99: case 100: case 106: case 109: case 110:
    case 117: case 120: case 121: case 124: case 129: case 133: case 136: case 137:
        return true;
    default:
        return false;
    }
}

void CommandHandler::processRequestsQueue() {
    while (!m_requestQueue.empty()) {
        hn_req_base *front = m_requestQueue.front();
        int type = front ? static_cast<int>(front->type) : 0;
        if (!IsExemptFromRateShaping(type) && !m_rateShaper.tryPopMessage()) return;
        m_requestQueue.pop_front();
        ProcessRequestReal(front);
    }
}

void CommandHandler::ProcessRequestReal(hn_req_base *request) {
    bool ok = HN_CHECK(request != nullptr, "request != NULL") &&
              HN_CHECK(request->message.type == msg_request, "request->message.type == msg_request") &&
              HN_CHECK(request->type < req_max, "request->type < req_max") &&
              HN_CHECK(request->type > req_none, "request->type > req_none") &&
              HN_CHECK(g_table[request->type].load() != nullptr,
                       "m_commandProcessingFunctions[request->type] != 0") &&
              HN_CHECK(ApiMessageClassFactory::GetInstance()->ClassRegistered(
                           ApiMessageTypeId(static_cast<hn_response_type>(request->type))),
                       "ApiMessageClassFactory::GetInstance().ClassRegistered(ApiMessageTypeId(static_cast<hn_"
                       "response_type>(request->type)))");
    if (ok) {
        g_table[request->type].load()(this, request);
        return;
    }
    hn_message_base *empty = nullptr;
    if (ResponseQueue *q = tryGetResponseQueue()) q->Enqueue(empty);
    // Nothing will ever answer it, so nothing else would release it. Only a
    // bound type is known to have its record class registered; a record of
    // any other type was made outside the library and cannot be released here.
    if (request && request->message.type == msg_request && request->type > req_none &&
        request->type < req_max && g_table[request->type].load() != nullptr) {
        destroy_req(request);
    }
}

void CommandHandler::OnTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    // The out-of-process endpoint table joins with its route; empty until then.
    processRequestsQueue();
}

void CommandHandler::OnStatsTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {}

HalynSystem::VoidMethodResult CommandHandler::setMessageRateParams(unsigned int bucketSize, float messagesPerSecond,
                                                                   bool fill) {
    m_rateShaper.setBucketSize(bucketSize);
    m_rateShaper.setMessageSpeed(messagesPerSecond);
    if (fill) m_rateShaper.fillBucket();
    return HalynSystem::VoidMethodResult();
}

HalynSystem::VoidMethodResult CommandHandler::setDefaultMessageRateParams() {
    m_rateShaper.setOverloadUpdater(&CommandHandler::setMessageOverloadCount);
    m_rateShaper.setBucketSize(30);
    m_rateShaper.setMessageSpeed(15.0f);
    m_rateShaper.fillBucket();
    return HalynSystem::VoidMethodResult();
}

// Completion.

void CommandHandler::RecordRow(const char *typeName, int code, const char *text, int64_t durationMs) {
    if (m_eventAggregator.IsNull()) return;
    m_eventAggregator->Add(HalynSystem::DateTime::GetNow(), m_relevantUri.c_str(), typeName, code, text ? text : "",
                           HalynSystem::TimeSpan::FromMilliseconds(durationMs));
}

void CommandHandler::FailCommandInternal(hn_resp_base &response, int code, const char *text) {
    response.return_code = 1;
    String proposed;
    int publicCode = TranslateErrorCodes(code, proposed);
    if (text && *text) proposed = String(text);
    if (proposed.size() == 0) proposed = String(DefaultStatusText(publicCode));
    response.status_code = publicCode;
    hn_free(response.status_string);
    response.status_string = hn_strdup_internal(proposed.c_str());
    if (response.request) response.message.sdk_handle = response.request->message.sdk_handle;
    String uri = GetRelevantUri(response);
    uint64_t created = response.request ? response.request->message.create_time_ms : 0;
    uint64_t now = NowMs();
    RecordRow(hn_get_response_type_string(response.type), publicCode, proposed.c_str(),
              created && now > created ? static_cast<int64_t>(now - created) : 0);
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(&base, true)=" << ToXml(&response, true));
}

void CommandHandler::FailCommandInternal(hn_resp_base &response, int code, const char *text, unsigned int) {
    FailCommandInternal(response, code, text);
}

void CommandHandler::FailCommand(const CommandPtr &command, int code, const char *text) {
    if (command.IsNull() || !command->GetRespBase()) return;
    FailCommandInternal(*command->GetRespBase(), code, text);
    if (ResponseQueue *q = tryGetResponseQueue()) {
        q->Enqueue(command->ResponseSlot());
    } else {
        destroy_resp(command->ResponseSlot());
        command->ResponseSlot() = nullptr;
    }
}

void CommandHandler::FailCommand(const CommandPtr &command, unsigned int code, const char *text) {
    FailCommand(command, static_cast<int>(code), text);
}

void CommandHandler::FailCommand(const CommandPtr &command, int code, const String &text) {
    FailCommand(command, code, text.c_str());
}

void CommandHandler::FailCommand(const CommandPtr &command, const HalynSystem::VoidMethodResult &result) {
    FailCommand(command, static_cast<int>(result.GetError()), "");
}

void CommandHandler::PassCommand(const CommandPtr &command, const char *text) {
    if (command.IsNull() || !command->GetRespBase()) return;
    hn_resp_base &response = *command->GetRespBase();
    HN_LOG(HalynSystem::LogInfo,
           "this=" << ToString() << ",ToXml(&command->GetResp().base, true)=" << ToXml(&response, true));
    hn_free(response.status_string);
    response.status_string = hn_strdup_internal(text ? text : "");
    if (response.request) response.message.sdk_handle = response.request->message.sdk_handle;
    GetRelevantUri(response);
    uint64_t created = response.request ? response.request->message.create_time_ms : 0;
    uint64_t now = NowMs();
    RecordRow(hn_get_response_type_string(response.type), response.status_code, response.status_string,
              created && now > created ? static_cast<int64_t>(now - created) : 0);
    if (ResponseQueue *q = tryGetResponseQueue()) {
        q->Enqueue(command->ResponseSlot());
    } else {
        destroy_resp(command->ResponseSlot());
        command->ResponseSlot() = nullptr;
    }
}

void CommandHandler::PostEventBase(hn_evt_base *&event, bool aggregate) {
    if (!event) return;
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(p, true)=" << ToXml(event, true));
    if (aggregate) RecordRow(hn_get_event_type_string(event->type), 0, "", 0);
    hn_evt_base *queued = event;
    event = nullptr;
    if (ResponseQueue *q = tryGetResponseQueue()) {
        q->Enqueue(queued);
    } else {
        destroy_evt(queued);
    }
}

String CommandHandler::GetRelevantUri(hn_resp_base &response) {
    if (response.return_code == 0) {
        const char *uri = nullptr;
        switch (static_cast<int>(response.type)) {
        case resp_account_login: uri = reinterpret_cast<hn_resp_account_login &>(response).uri; break;
        case resp_account_anonymous_login:
            uri = reinterpret_cast<hn_resp_account_anonymous_login &>(response).uri;
            break;
        case resp_account_authtoken_login:
            uri = reinterpret_cast<hn_resp_account_authtoken_login &>(response).uri;
            break;
        default: break;
        }
        if (uri) m_relevantUri = String(uri);
    }
    return m_relevantUri;
}

void CommandHandler::ApplyStatus(int changeCode, hn_evt_base *, int *statusCode, char **statusString,
                                 const char *message) {
    if (changeCode != 0) {
        String translated;
        *statusCode = TranslateErrorCodes(changeCode, translated);
        if (!*statusString || !**statusString) {
            hn_free(*statusString);
            const char *text = (message && *message) ? message : translated.c_str();
            *statusString = hn_strdup_internal(text);
        }
    } else if (!*statusString) {
        *statusString = hn_strdup_internal("");
    }
}

// Trace texts.

String CommandHandler::ToXml(hn_req_base *request, bool mask) {
    char *xml = nullptr;
    if (request) hn_request_to_xml(request, &xml);
    String text(xml ? xml : "");
    hn_free(xml);
    return mask ? StripPassword(text) : text;
}

String CommandHandler::ToXml(hn_resp_base *response, bool mask) {
    char *xml = nullptr;
    if (response) hn_response_to_xml(response, &xml);
    String text(xml ? xml : "");
    hn_free(xml);
    return mask ? StripPassword(text) : text;
}

String CommandHandler::ToXml(hn_evt_base *event, bool mask) {
    char *xml = nullptr;
    if (event) hn_event_to_xml(event, &xml);
    String text(xml ? xml : "");
    hn_free(xml);
    return mask ? StripPassword(text) : text;
}

void handle_not_implemented_command(CommandHandler *handler, hn_req_base *request) {
    if (!HN_CHECK(request != nullptr, "request != NULL")) return;
    CommandPtr command = Command<hn_req_base, hn_resp_base>::Create(request);
    if (!command->GetRespBase()) {
        destroy_req(request);
        return;
    }
    handler->FailCommand(command, 1017, "");
}

}  // namespace HalynApi

std::atomic<uint32_t> g_request_count{0};
std::atomic<uint32_t> g_response_count{0};
