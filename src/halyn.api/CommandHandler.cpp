/*
 * Runs API requests on one handler object that lives in its own apartment thread, and sends
 * responses and events back through a shared queue. A posted request travels to that apartment
 * inside a delegate; there it runs at once or, in processing mode 1, joins a list that a rate
 * shaper lets drain. A table indexed by request type picks the function to run. Completing a
 * command records a statistics row and then queues the response, or releases it when there is no
 * queue. The proxy and the queue are process-wide, each guarded by its own lock.
 */
#include "halyn.api/CommandHandler.h"

#include "halyn.media.hna/HnaDevices.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "halyn.api/Logging.h"
#include "halyn.api/ProxyClient.h"
#include "halyn.api/SdkCounters.h"
#include "halyn.client/LocalMachine.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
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
#include "sdk/ApiMessages/Common/ApmCommon.h"

using HalynSystem::ObjectProxy;
using HalynSystem::ObjectProxyPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynApi {
namespace {

// Entries start out null, which dispatch treats as a type it cannot run. They are atomic because
// binding and dispatch may happen on different threads.
std::atomic<CommandProcessingFunction> g_table[CommandHandler::kTableSize];

std::mutex g_proxyLock;
ObjectProxyPtr *g_instanceProxy = nullptr;  // heap-held while a handler exists
// The same proxy as the heap-held one, published for readers that take no lock. It is written only
// under g_proxyLock.
std::atomic<ObjectProxy *> g_proxy{nullptr};

std::mutex g_queueLock;
std::condition_variable g_queueUsersLeft;
ResponseQueue *g_queue = nullptr;
// Counts callers between EnterQueueUse and LeaveQueueUse, under g_queueLock. FreeResponseQueue
// waits for it to reach zero before it deletes the queue.
int g_queueUsers = 0;

// Works as a flag, not a count: the handler's constructor stores 1 as its last step, its
// destructor stores 0, and WaitForShutdown polls it.
std::atomic<uint8_t> s_allocationCount{0};
std::atomic<unsigned int> s_MessageOverloadCount{0};
std::atomic<MessageRateShaper::TickFunction> g_shaperTick{nullptr};

uint32_t ProcessingMode() { return __atomic_load_n(&g_hn_sdk_config.processing_mode, __ATOMIC_RELAXED); }

// A request on its way to the handler. The message that carries it may be
// dropped unrun (the handler's apartment quits first at shutdown, or the
// handler is gone): the last copy then releases the request.
class PostedRequest {
public:
    explicit PostedRequest(hn_req_base *request) : m_request(request) {}
    ~PostedRequest() {
        if (hn_req_base *request = Take()) destroy_req(request);
    }
    PostedRequest(const PostedRequest &) = delete;
    PostedRequest &operator=(const PostedRequest &) = delete;
    // The exchange gives the request to one taker only. Once Execute has taken it, the destructor
    // finds null and releases nothing.
    hn_req_base *Take() { return m_request.exchange(nullptr); }

private:
    std::atomic<hn_req_base *> m_request;
};

// Posts one request to the handler's apartment.
class RequestPostingDelegate : public HalynSystem::IDelegate {
public:
    explicit RequestPostingDelegate(hn_req_base *request) : m_request(std::make_shared<PostedRequest>(request)) {}
    // Clones share one PostedRequest, so however many copies of the delegate are made, the request
    // is run or released once.
    IDelegate *Clone() const override { return new RequestPostingDelegate(m_request); }
    void Execute(HalynSystem::MessageHandler *handler) const override {
        if (hn_req_base *request = m_request->Take()) static_cast<CommandHandler *>(handler)->ProcessRequest(request);
    }

private:
    explicit RequestPostingDelegate(const std::shared_ptr<PostedRequest> &request) : m_request(request) {}
    std::shared_ptr<PostedRequest> m_request;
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

// Without a handler the call is dropped, so rates set before the first request are not remembered.
// The lock is held across the post to keep WaitForShutdown from deleting the proxy meanwhile.
void PostRateParams(unsigned int bucketSize, float messagesPerSecond, bool fillBucket, bool defaults) {
    std::lock_guard<std::mutex> guard(g_proxyLock);
    if (!g_instanceProxy) return;
    g_instanceProxy->Get()->InvokeOther(RateParamsDelegate(bucketSize, messagesPerSecond, fillBucket, defaults));
}

CommandBase::CommandBase(hn_req_base *request) {
    if (!request) return;
    // The request's type number is reused as the response type, so the two enumerations must
    // number matching types alike.
    m_response = reinterpret_cast<hn_resp_base *>(
        ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(static_cast<hn_response_type>(request->type))));
    // If no response could be created the request stays unlinked, and whoever built the command
    // still has to release it, as handle_not_implemented_command does.
    if (m_response) m_response->request = request;
}

CommandBase::~CommandBase() {}

// Clears the cancel flag that WaitForShutdown sets, which would otherwise carry over into the next
// start in the same process.
void CommandHandler::Initialize() { HalynSystem::HttpConnectionPool::SetCancelAllRequests(false); }

void CommandHandler::Uninitialize() {
    FreeResponseQueue();
    ForgetEndpoints();
}

HalynSystem::ObjectProxy *CommandHandler::GetObjectProxy() {
    if (ObjectProxy *p = g_proxy.load(std::memory_order_acquire)) return p;
    std::lock_guard<std::mutex> guard(g_proxyLock);
    // Another thread may have made the proxy while this one waited for the lock; without this
    // second look two handlers could be created.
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
    // Published last and with release order, so the lock-free path at the top sees either null or
    // a finished proxy.
    g_proxy.store(g_instanceProxy->Get(), std::memory_order_release);
    return g_instanceProxy->Get();
}

// Unlike GetObjectProxy this starts no handler; null means that none is published.
HalynSystem::ObjectProxy *CommandHandler::tryGetObjectProxy() { return g_proxy.load(std::memory_order_acquire); }

// Takes over the request: it is run by the handler or released with the last copy of the delegate.
// The first call also creates the handler and its thread.
void CommandHandler::QueueRequest(hn_req_base *request) {
    GetObjectProxy()->InvokeOther(RequestPostingDelegate(request));
}

void CommandHandler::SetCommandProcessingFunction(hn_request_type type, CommandProcessingFunction function) {
    if (!HN_CHECK(type > req_none, "request_type > req_none")) return;
    if (!HN_CHECK(type <= req_max, "request_type <= req_max")) return;
    g_table[type].store(function, std::memory_order_release);
}

// Takes a plain int and answers null for a number outside the table, so it can be asked about a
// value that has not been checked.
CommandHandler::CommandProcessingFunction CommandHandler::GetCommandProcessingFunction(int type) {
    if (type < 0 || type >= kTableSize) return nullptr;
    return g_table[type].load(std::memory_order_acquire);
}

namespace {
void BindThroughTable(hn_request_type type, CommandProcessingFunction function) {
    CommandHandler::SetCommandProcessingFunction(type, function);
}
unsigned int DefaultHandle() { return CommandHandler::GetDefaultProxyHandle(); }
// Each type's handler, by the handler column of the type table.
CommandProcessingFunction FindHandler(hn_request_type type) {
    // The table file expands to one case for each row: a row named foo with handler bar becomes a
    // case for req_foo that returns handle_bar_command. A row whose handler function is not
    // declared stops the build, and a type without a row gives null.
    switch (type) {
#define HN_REQ(number, name, action, shaping, handler) \
    case req_##name:                                   \
        return &handle_##handler##_command;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    default:
        return nullptr;
    }
}
void PostToQueue(CommandHandler *, hn_resp_base *response) { CommandHandler::QueueOrRelease(response); }
}  // namespace

void CommandHandler::InstallRecordHooks() {
    // Value-initialised, so a hook that is not assigned below is null and not an indeterminate
    // pointer.
    ApmCommandHooks hooks{};
    hooks.setCommandProcessingFunction = &BindThroughTable;
    hooks.getDefaultProxyHandle = &DefaultHandle;
    hooks.findHandler = &FindHandler;
    hooks.postResponse = &PostToQueue;
    ApmSetCommandHooks(hooks);
}

// Creates the queue on demand, even after FreeResponseQueue has removed an earlier one. Code that
// must not bring a queue into being uses tryGetResponseQueue.
ResponseQueue *CommandHandler::GetResponseQueue() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (!g_queue) g_queue = new ResponseQueue();
    return g_queue;
}

ResponseQueue *CommandHandler::tryGetResponseQueue() {
    std::lock_guard<std::mutex> guard(g_queueLock);
    return g_queue;
}

// Uses the lookup that does not create, so a reset with no queue present stays without effect.
void CommandHandler::ResetResponseQueueHandlerAndCookie() {
    if (ResponseQueue *q = tryGetResponseQueue()) q->SetHandlerAndCookie(nullptr, nullptr);
}

// Each non-null result must be paired with one LeaveQueueUse, or FreeResponseQueue waits for ever.
// Null means the queue is absent or closed; nothing was counted then, so LeaveQueueUse must not be
// called.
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
        // Closed before the wait, so that EnterQueueUse turns newcomers away and the user count
        // can only fall.
        q->Close();
        // Waiting gives up the lock, which LeaveQueueUse needs in order to count down.
        g_queueUsersLeft.wait(guard, [] { return g_queueUsers == 0; });
        // Detached while the lock is held but deleted after it is dropped, so releasing the queued
        // messages does not block other users of g_queueLock.
        g_queue = nullptr;
    }
    delete q;  // releases every message still queued
}

// Drops the proxy, sets the HTTP cancel flag and then waits for the handler's destructor to
// report. Returns false only when the flag was 1 at the start and had not been seen to fall to 0
// by the deadline.
bool CommandHandler::WaitForShutdown() {
    {
        std::lock_guard<std::mutex> guard(g_proxyLock);
        // Withdrawn before the delete, so a lookup that starts afterwards no longer finds the old
        // proxy.
        g_proxy.store(nullptr, std::memory_order_release);
        delete g_instanceProxy;
        g_instanceProxy = nullptr;
    }
    HalynSystem::HttpConnectionPool::SetCancelAllRequests(true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    if (s_allocationCount.load() != 1) return true;
    while (std::chrono::steady_clock::now() < deadline) {
        // Sleeps before each look, so the end of the handler may be noticed up to about 100 ms
        // late.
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
    m_localMachine = HalynClient::LocalMachine::Create();
    m_deviceFactory = HalynMediaHna::GetDeviceFactory();
    // Mode 1 alone needs the timers: one drains requests that the rate shaper held back, the other
    // flushes statistics. In other modes ProcessRequest runs a request directly and nothing is
    // held.
    if (ProcessingMode() == 1) {
        m_pumpTimer.EventTimerExpired().AddEventListener(&CommandHandler::OnTimerExpired, this);
        m_pumpTimer.Start(HalynSystem::TimeSpan::FromMilliseconds(kRequestPumpPeriodMs));
        m_statsTimer.EventTimerExpired().AddEventListener(&CommandHandler::OnStatsTimerExpired, this);
        m_statsTimer.Start(HalynSystem::TimeSpan::FromMinutes(kStatsPeriodMinutes));
    }
    s_allocationCount.store(1);
}

CommandHandler::~CommandHandler() {
    // Done first, while the event aggregator, the machine and the web client are all still in
    // place.
    SaveEvents();
    m_pumpTimer.Stop();
    m_statsTimer.Stop();
    m_pumpTimer.EventTimerExpired().RemoveEventListener(&CommandHandler::OnTimerExpired, this);
    m_statsTimer.EventTimerExpired().RemoveEventListener(&CommandHandler::OnStatsTimerExpired, this);
    // Handlers' destructor has unbound the machine and its clients.
    m_localMachine = nullptr;
    s_allocationCount.store(0);
    if (m_eventWebClient) m_eventWebClient->Shutdown();
    m_eventWebClient = HalynWeb::WebClientPtr();
    HalynSystem::HttpConnectionPool::FreeDefaultInstance();
    HalynSystem::HttpConnectionPool::FreeBackgroundTransferInstance();
    // Held-back requests get no response, but they must not leak.
    for (hn_req_base *r : m_requestQueue) destroy_req(r);
    m_requestQueue.clear();
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    m_proxyClients.clear();  // each client clears its socket
}

void CommandHandler::ProcessRequest(hn_req_base *request) {
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(request, true)=" << ToXml(&request->message, true));
    if (ProcessingMode() == 1) {
        // A new request always joins the end of the list, even if the shaper would let it through
        // at once, so requests run in the order they arrived.
        m_requestQueue.push_back(request);
        processRequestsQueue();
    } else {
        ProcessRequestReal(request);
    }
}

namespace {
// The shaping column of the type table is pasted onto this prefix, so a row marked exempt reads
// this constant. Any word in that column other than these two fails to compile.
constexpr bool kExemptFromShaping_exempt = true;
constexpr bool kExemptFromShaping_shaped = false;
}  // namespace

bool CommandHandler::IsExemptFromRateShaping(int type) {
    switch (type) {
    // Neither is ever dispatched; an empty queue entry reads as type 0.
    case req_none:
    case req_max:
        return true;
#define HN_REQ(number, name, action, shaping, handler) \
    case req_##name:                                   \
        return kExemptFromShaping_##shaping;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    default:
        return false;
    }
}

void CommandHandler::processRequestsQueue() {
    while (!m_requestQueue.empty()) {
        hn_req_base *front = m_requestQueue.front();
        int type = front ? static_cast<int>(front->type) : 0;
        // Only the front is considered, which keeps the order: an exempt request waits behind a
        // shaped one that is held back. If the shaper allows two more messages, a list of shaped,
        // exempt, shaped, shaped runs three and keeps the fourth for the next timer tick or the
        // next request.
        if (!IsExemptFromRateShaping(type) && !m_rateShaper.tryPopMessage()) return;
        // Removed before it runs, because its function may release the request, and the destructor
        // releases whatever is still listed.
        m_requestQueue.pop_front();
        ProcessRequestReal(front);
    }
}

void CommandHandler::ProcessRequestReal(hn_req_base *request) {
    CheckEventBuckets();
    // The order of the checks matters. Evaluation stops at the first failure, so the null check
    // protects the reads that follow, and the range checks protect the index into the table.
    bool ok = HN_CHECK(request != nullptr, "request != NULL") &&
              HN_CHECK(request->message.type == msg_request, "request->message.type == msg_request") &&
              HN_CHECK(request->type < req_max, "request->type < req_max") &&
              HN_CHECK(request->type > req_none, "request->type > req_none") &&
              HN_CHECK(g_table[request->type].load() != nullptr, "m_commandProcessingFunctions[request->type] != 0") &&
              HN_CHECK(ApiMessageClassFactory::GetInstance()->ClassRegistered(
                           ApiMessageTypeId(static_cast<hn_response_type>(request->type))),
                       "ApiMessageClassFactory::GetInstance().ClassRegistered(ApiMessageTypeId(static_cast<hn_"
                       "response_type>(request->type)))");
    if (ok) {
        // The called function owns the request from here on, so nothing after the call may touch
        // it.
        g_table[request->type].load()(this, request);
        return;
    }
    // A rejected request has no response record, so a null entry is queued in its place.
    hn_message_base *empty = nullptr;
    if (ResponseQueue *q = tryGetResponseQueue()) q->Enqueue(empty);
    // Nothing will ever answer it, so nothing else would release it. Only a
    // bound type is known to have its record class registered; a record of
    // any other type was made outside the library and cannot be released here.
    if (request && request->message.type == msg_request && request->type > req_none && request->type < req_max &&
        g_table[request->type].load() != nullptr) {
        destroy_req(request);
    }
}

void CommandHandler::OnTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    ReleaseFreedProxyClients();
    // Gives held-back requests another chance even when no new request arrives to trigger a drain.
    processRequestsQueue();
}

void CommandHandler::OnStatsTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    FlushCurrentEvents();
}

HalynSystem::VoidMethodResult CommandHandler::setMessageRateParams(unsigned int bucketSize, float messagesPerSecond,
                                                                   bool fill) {
    m_rateShaper.setBucketSize(bucketSize);
    m_rateShaper.setMessageSpeed(messagesPerSecond);
    // Comes after the new size is set, so that the bucket is filled to that size and not to the
    // old one.
    if (fill) m_rateShaper.fillBucket();
    return HalynSystem::VoidMethodResult();
}

HalynSystem::VoidMethodResult CommandHandler::setDefaultMessageRateParams() {
    // The shaper reports overload through a static function into a process-wide atomic, so the
    // count can be read without going through the handler.
    m_rateShaper.setOverloadUpdater(&CommandHandler::setMessageOverloadCount);
    m_rateShaper.setBucketSize(kDefaultRateBucketMessages);
    m_rateShaper.setMessageSpeed(kDefaultRateMessagesPerSecond);
    m_rateShaper.fillBucket();
    return HalynSystem::VoidMethodResult();
}

// Completion.

void CommandHandler::RecordRow(const char *typeName, int code, const char *text, int64_t durationMs) {
    // Without an aggregator the row is silently dropped; completion itself goes on.
    if (m_eventAggregator.IsNull()) return;
    m_eventAggregator->Add(EventNow(), m_relevantUri.c_str(), typeName, code, text ? text : "",
                           HalynSystem::TimeSpan::FromMilliseconds(durationMs));
}

hn_resp_base *CommandHandler::MakeFailureResponse(hn_req_base *request, int publicCode, const char *text,
                                                  uint32_t sdkHandle) {
    // Any request that is not null is consumed: it is linked to the response or, when no response
    // can be made, destroyed. A caller that gets null back must not release it again.
    if (!request) return nullptr;
    hn_resp_base *response = reinterpret_cast<hn_resp_base *>(
        ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(static_cast<hn_response_type>(request->type))));
    if (!response) {
        destroy_req(request);
        return nullptr;
    }
    response->request = request;
    SetFailure(*response, publicCode, text);
    response->message.sdk_handle = sdkHandle;
    return response;
}

void CommandHandler::SetFailure(hn_resp_base &response, int publicCode, const char *text) {
    response.return_code = 1;
    response.status_code = publicCode;
    // The response owns its status string, so the old one is freed before it is replaced. The text
    // passed in must therefore not point into that same string.
    hn_free(response.status_string);
    response.status_string = hn_strdup_internal(text ? text : "");
}

namespace {
// The caller gives up the record either way. The queue takes it or, with no queue, it is released
// here and the caller's pointer is cleared so that it cannot be released again.
template <class TRecord>
void QueueOrReleaseRecord(TRecord *&record, void (*release)(TRecord *)) {
    if (!record) return;
    if (ResponseQueue *q = CommandHandler::tryGetResponseQueue()) {
        q->Enqueue(record);
    } else {
        release(record);
        record = nullptr;
    }
}
}  // namespace

void CommandHandler::QueueOrRelease(hn_resp_base *&response) { QueueOrReleaseRecord(response, &destroy_resp); }
void CommandHandler::QueueOrRelease(hn_evt_base *&event) { QueueOrReleaseRecord(event, &destroy_evt); }

void CommandHandler::RecordCompletion(hn_resp_base &response) {
    if (response.request) response.message.sdk_handle = response.request->message.sdk_handle;
    // Called for its side effect: a successful login updates m_relevantUri, which the row written
    // below then carries.
    GetRelevantUri(response);
    uint64_t created = response.request ? response.request->message.create_time_ms : 0;
    uint64_t now = ApmNowMs();
    // The duration is 0 when there is no request, no creation time, or a clock that has not moved
    // past it; the comparison keeps the unsigned subtraction from wrapping. A request created at
    // 1000 and completed at 1250 records 250 ms.
    RecordRow(hn_get_response_type_string(response.type), response.status_code, response.status_string,
              created && now > created ? static_cast<int64_t>(now - created) : 0);
}

void CommandHandler::Complete(const CommandPtr &command) {
    // Must come before queueing, which gives the response away, possibly to be released on another
    // thread.
    RecordCompletion(*command->GetRespBase());
    QueueOrRelease(command->ResponseSlot());
}

void CommandHandler::FailCommandInternal(hn_resp_base &response, int code, const char *text) {
    // The text is settled by priority: the caller's text if it is not empty, else what the
    // translation proposed, else the default for the public code. The translation runs even when
    // the caller has a text, because it also yields the public code.
    String proposed;
    int publicCode = TranslateErrorCodes(code, proposed);
    if (text && *text) proposed = String(text);
    if (proposed.size() == 0) proposed = String(DefaultStatusText(publicCode));
    SetFailure(response, publicCode, proposed.c_str());
    RecordCompletion(response);
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(&base, true)=" << ToXml(&response.message, true));
}

// Nothing here calls this overload: it stays because the handler's interface
// has it, and its extra number changes nothing.
void CommandHandler::FailCommandInternal(hn_resp_base &response, int code, const char *text, unsigned int) {
    FailCommandInternal(response, code, text);
}

void CommandHandler::FailCommand(const CommandPtr &command, int code, const char *text) {
    if (command.IsNull() || !command->GetRespBase()) return;
    FailCommandInternal(*command->GetRespBase(), code, text);
    QueueOrRelease(command->ResponseSlot());
}

void CommandHandler::FailCommand(const CommandPtr &command, unsigned int code, const char *text) {
    FailCommand(command, static_cast<int>(code), text);
}

void CommandHandler::FailCommand(const CommandPtr &command, int code, const String &text) {
    FailCommand(command, code, text.c_str());
}

void CommandHandler::FailCommand(const CommandPtr &command, const HalynSystem::VoidMethodResult &result) {
    // The empty text lets the wording come from the error code's translation or the default text.
    FailCommand(command, static_cast<int>(result.GetError()), "");
}

void CommandHandler::PassCommand(const CommandPtr &command, const char *text) {
    if (command.IsNull() || !command->GetRespBase()) return;
    hn_resp_base &response = *command->GetRespBase();
    HN_LOG(HalynSystem::LogInfo,
           "this=" << ToString() << ",ToXml(&command->GetResp().base, true)=" << ToXml(&response.message, true));
    // Only the text is replaced; return_code and status_code stay as the command's function left
    // them. The new text must not point into the string freed here.
    hn_free(response.status_string);
    response.status_string = hn_strdup_internal(text ? text : "");
    Complete(command);
}

void CommandHandler::PostEventBase(hn_evt_base *&event, bool aggregate) {
    if (!event) return;
    HN_LOG(HalynSystem::LogInfo, "this=" << ToString() << ",ToXml(p, true)=" << ToXml(&event->message, true));
    // Recorded before the event is given away. Event rows carry zero for code and duration and no
    // text.
    if (aggregate) RecordRow(hn_get_event_type_string(event->type), 0, "", 0);
    QueueOrRelease(event);
}

String CommandHandler::GetRelevantUri(hn_resp_base &response) {
    // Remembers the URI of the latest successful login and returns it for other responses as well.
    // Rows recorded after a login thus carry its URI until another login succeeds; a failed
    // response changes nothing.
    if (response.return_code == 0) {
        const char *uri = nullptr;
        switch (static_cast<int>(response.type)) {
        case resp_account_login:
            uri = reinterpret_cast<hn_resp_account_login &>(response).uri;
            break;
        case resp_account_anonymous_login:
            uri = reinterpret_cast<hn_resp_account_anonymous_login &>(response).uri;
            break;
        case resp_account_authtoken_login:
            uri = reinterpret_cast<hn_resp_account_authtoken_login &>(response).uri;
            break;
        default:
            break;
        }
        if (uri) m_relevantUri = String(uri);
    }
    return m_relevantUri;
}

// With a change code of 0 the status code is left alone and a null string becomes an empty one.
// Otherwise the code is translated and a text already present is kept; a missing or empty one is
// filled from the message or, if that is empty too, from the translation.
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

String CommandHandler::ToXml(const hn_message_base *message, bool mask) {
    char *xml = nullptr;
    if (message) {
        void *record = const_cast<hn_message_base *>(message);
        switch (message->type) {
        case msg_response:
            hn_response_to_xml(record, &xml);
            break;
        case msg_event:
            hn_event_to_xml(record, &xml);
            break;
        default:
            // Any type that is not a response or an event is rendered as a request.
            hn_request_to_xml(record, &xml);
            break;
        }
    }
    // The converter's buffer is copied before it is freed. A null message, or a converter that
    // produced nothing, gives an empty text.
    String text(xml ? xml : "");
    hn_free(xml);
    // The trace lines here ask for masking, which passes the text through StripPassword before it
    // reaches the log.
    return mask ? StripPassword(text) : text;
}

void handle_not_implemented_command(CommandHandler *handler, hn_req_base *request) {
    if (!HN_CHECK(request != nullptr, "request != NULL")) return;
    CommandPtr command = Command<hn_req_base, hn_resp_base>::Create(request);
    if (!command->GetRespBase()) {
        // With no response there is nothing to queue and nothing linked to the request, so it is
        // released directly.
        destroy_req(request);
        return;
    }
    // The request is offered for handling elsewhere first. If it is accepted, the response made
    // above is discarded unqueued; otherwise the command fails as not implemented.
    if (handler->HandleOutOfProcRequest(request)) {
        CommandHandler::ReleaseUnqueuedResponse(command);
        return;
    }
    handler->FailCommand(command, HalynSystem::kResultNotImplemented, "");
}

}  // namespace HalynApi

std::atomic<uint32_t> g_request_count{0};
std::atomic<uint32_t> g_response_count{0};
