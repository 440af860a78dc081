// The one object that carries out the application's requests. It lives alone
// on its apartment thread "Halyn Command Handler", created by the first issued
// request; every member function runs there. The static functions are the
// entry points of the rest of the library and may be called from any thread
// unless their comment says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "halyn.api/MessageRateShaper.h"
#include "halyn.api/ResponseQueue.h"
#include "halyn.core/EventAggregator.h"
#include "halyn.media/DeviceInterfaces.h"
#include <deque>
#include "halyn.system/AsyncResult.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/TcpSocket.h"
#include "halyn.system/Timer.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "halyn.web/WebClient.h"
#include "halyn/hn_api_base.h"
#include "sdk/ApiMessages/Common/ApmHooks.h"

namespace HalynClient {
class LocalMachine;
typedef HalynSystem::SmartPtr<LocalMachine> LocalMachinePtr;
}  // namespace HalynClient

namespace HalynApi {

class ProxyClient;

// A request paired with the response that will answer it; the response owns
// the request from construction on. Used on the command handler's apartment.
class CommandBase : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(CommandBase, HalynSystem::SharedStaObject)

    // Releases only the delegated object: the response leaves by completion.
    ~CommandBase() override;

    hn_resp_base *GetRespBase() const { return m_response; }
    hn_resp_base *&ResponseSlot() { return m_response; }
    void SetDelegatedObject(const HalynSystem::SmartPtr<HalynSystem::SharedStaObject> &object) { m_delegated = object; }
    const HalynSystem::SmartPtr<HalynSystem::SharedStaObject> &GetDelegatedObject() const { return m_delegated; }

protected:
    explicit CommandBase(hn_req_base *request);

private:
    HalynSystem::SmartPtr<HalynSystem::SharedStaObject> m_delegated;
    hn_resp_base *m_response = nullptr;
};

template <class TReq, class TResp>
class Command : public CommandBase {
public:
    static HalynSystem::SmartPtr<Command> Create(hn_req_base *request) {
        return HalynSystem::SmartPtr<Command>::FromNew(new Command(request));
    }
    TResp &GetResp() const { return *reinterpret_cast<TResp *>(GetRespBase()); }
    TReq &GetReq() const { return *reinterpret_cast<TReq *>(GetRespBase()->request); }

private:
    explicit Command(hn_req_base *request) : CommandBase(request) {}
};

typedef HalynSystem::SmartPtr<CommandBase> CommandPtr;

class CommandHandler : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(CommandHandler, HalynSystem::InvokableObject)

public:
    typedef ::CommandProcessingFunction CommandProcessingFunction;
    // Entries 0 and 137 are never called.
    static constexpr int kTableSize = 138;

    // Library start and end (on the initialising thread).
    static void Initialize();
    // Frees the response queue with what it holds, the endpoint table and
    // the default handle.
    static void Uninitialize();

    // The handler's proxy, created with its apartment on first use.
    static HalynSystem::ObjectProxy *GetObjectProxy();
    static HalynSystem::ObjectProxy *tryGetObjectProxy();
    static void QueueRequest(hn_req_base *request);

    static void SetCommandProcessingFunction(hn_request_type type, CommandProcessingFunction function);
    static CommandProcessingFunction GetCommandProcessingFunction(int type);
    // Points the records at this layer: dispatch table, queue, handle 0.
    static void InstallRecordHooks();

    static HalynSystem::SmartPtr<CommandHandler> Create(const HalynSystem::MessageHandlerId &id);

    static ResponseQueue *GetResponseQueue();
    // Null when there is none; never creates one.
    static ResponseQueue *tryGetResponseQueue();
    static void ResetResponseQueueHandlerAndCookie();
    // Wakes the waiters, waits until they have left, then frees the queue.
    static void FreeResponseQueue();
    // Threads inside hn_wait_for_message hold the queue through these.
    static ResponseQueue *EnterQueueUse();
    static void LeaveQueueUse();

    // Releases the handler and waits up to 3000 ms for its destructor. True
    // when it went away in time (or never existed).
    static bool WaitForShutdown();

    // Internal error number to public code; proposes a text for the rows that
    // carry one and leaves text alone otherwise.
    static int TranslateErrorCodes(int code, HalynSystem::String &text);
    // Default status text of a public code; "" outside the table.
    static const char *DefaultStatusText(int code);
    static bool IsExemptFromRateShaping(int type);

    static void setMessageOverloadCount(unsigned int count);
    static unsigned int getMessageOverloadCount();
    // The clock of the next handler's shaper (tests).
    static void SetRateShaperTickForTesting(MessageRateShaper::TickFunction tick);
    // How long WaitForShutdown waits (tests of the deadline keep the default).
    static constexpr int64_t kShutdownWaitMs = 3000;
    // The voice-service port of the environment endpoint when
    // HALYN_VOICE_SERVICE_PORT is unset or empty.
    static constexpr unsigned short kDefaultVoiceServicePort = 44125;
    // Period of the request pump (processing mode 1), in milliseconds.
    static constexpr int64_t kRequestPumpPeriodMs = 60;
    // Period of the statistics timer, in minutes.
    static constexpr int64_t kStatsPeriodMinutes = 15;
    // The rate shaper's defaults: bucket size in messages, and its refill
    // speed in messages per second.
    static constexpr unsigned int kDefaultRateBucketMessages = 30;
    static constexpr float kDefaultRateMessagesPerSecond = 15.0f;

    // The out-of-process route (ProxyRoute.cpp). Handles name voice-service
    // endpoints; they are never given out twice.
    static uint32_t AllocateProxyHandle(const HalynSystem::String &host, unsigned short port);
    // Freeing the default handle leaves no default.
    static bool FreeProxyHandle(uint32_t handle);
    static void SetDefaultProxyHandle(uint32_t handle);
    static uint32_t GetDefaultProxyHandle();
    // Remote (non-loopback) voice-service hosts; off unless the setting
    // HALYN_VOICE_SERVICE_ALLOW_REMOTE is "1" or this turns it on.
    static void SetAllowRemoteVoiceService(bool allow);
    static bool IsVoiceServiceHostAllowed(const char *host);
    // Forgets every endpoint, the default and the environment read (tests).
    static void ResetProxyHandlesForTesting();
    // True when the route has taken the request (sent or answered).
    bool HandleOutOfProcRequest(hn_req_base *request);
    // Releases a command's response that will never be queued, leaving its
    // request to whoever has taken it.
    static void ReleaseUnqueuedResponse(const CommandPtr &command);
    // Clears and drops the clients of freed handles (each pump tick).
    void ReleaseFreedProxyClients();
    size_t GetProxyClientCount();

    ~CommandHandler() override;

    // Apartment side.
    void ProcessRequest(hn_req_base *request);
    void processRequestsQueue();
    void ProcessRequestReal(hn_req_base *request);
    void OnTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);
    void OnStatsTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);

    HalynSystem::VoidMethodResult setMessageRateParams(unsigned int bucketSize, float messagesPerSecond,
                                                       bool fillBucket);
    HalynSystem::VoidMethodResult setDefaultMessageRateParams();
    MessageRateShaper &GetRateShaper() { return m_rateShaper; }

    // Completion.
    void FailCommand(const CommandPtr &command, unsigned int code, const char *text);
    void FailCommand(const CommandPtr &command, int code, const char *text);
    void FailCommand(const CommandPtr &command, int code, const HalynSystem::String &text);
    void FailCommand(const CommandPtr &command, const HalynSystem::VoidMethodResult &result);
    void FailCommandInternal(hn_resp_base &response, int code, const char *text);
    void FailCommandInternal(hn_resp_base &response, int code, const char *text, unsigned int ignored);
    void PassCommand(const CommandPtr &command, const char *text);
    template <class TEvent>
    void PostEvent(TEvent *&event, bool aggregate);
    HalynSystem::String GetRelevantUri(hn_resp_base &response);

    // A state change's status into an event record (change: anything with
    // GetStatusCode() and GetStatusText(), held by a smart pointer).
    template <class TChange, class TEvent>
    static void SetStatus(const TChange &change, TEvent *event);
    template <class TChange, class TEvent>
    static void SetStatusMessage(const TChange &change, TEvent *event, const HalynSystem::String &message);

    const HalynSystem::SmartPtr<HalynCore::EventAggregator> &GetEventAggregator() const { return m_eventAggregator; }
    // The process's device and local-test facade, made with the handler.
    const HalynClient::LocalMachinePtr &GetLocalMachine() const { return m_localMachine; }
    // The process's device factory, kept for the request handlers.
    const HalynMedia::DeviceFactoryPtr &GetDeviceFactory() const { return m_deviceFactory; }

    // Client event statistics (EventStatistics.cpp). At this many buckets
    // the statistics are posted, or, with nobody to post them, their oldest
    // periods dropped.
    static constexpr uint32_t kMaxEventBuckets = 256;
    // Posts the current statistics and starts new ones; nothing without a
    // web client or without a period.
    void FlushCurrentEvents();
    // Posts in the background, unobserved; nothing without a web client.
    void Flush(const HalynSystem::SmartPtr<HalynCore::EventAggregator> &aggregator);
    void OnPostEventsCompleted(const HalynSystem::AsyncResultPtr &result);
    // The statistics file's folder: the application data folder (the user's
    // data folder's "Halyn") and "EventLogs", made 0700 when missing; and its name: the user-agent id
    // when it is a plain name ([A-Za-z0-9._-], no leading dot, at most 64
    // bytes), else the executable's name without extension, and ".txt".
    static HalynSystem::String GetEventLogFolder();
    static HalynSystem::String GetEventLogFilename(const HalynSystem::String &userAgentId);
    HalynSystem::String GetEventLogFilename() const;
    // Folder and name together, for the writer and the reader alike; "" when
    // there is no data folder.
    HalynSystem::String GetEventLogPath() const;
    // A saved file larger than this is not read back.
    static constexpr long kMaxEventLogBytes = 1024 * 1024;
    // The connector-creation handler's steps: the request's header strings
    // (the server without scheme, "www.", "/api2" and slashes), and, once the
    // client is initialised and reports events, the web client on the
    // prelogin's event URL, its sampling rate and the saved file's reload.
    void SetEventHeaders(const char *application, const char *userAgentId, const char *accountServer);
    void OnClientInitializedForEvents(const HalynWeb::PreLoginConfigurationPtr &prelogin, bool reportEvents);
    const HalynWeb::WebClientPtr &GetEventWebClient() const { return m_eventWebClient; }
    double GetEventSamplingRate() const { return m_samplingRate; }
    // The clock of the statistics rows (tests); null restores the system's.
    static void SetEventClockForTesting(HalynSystem::DateTime (*now)());

    // What the request handlers use of the core; the handlers themselves are
    // the private class Handlers (src/halyn.api/commandhandler/Handlers.h),
    // the one Create makes.
    // The frame: true when the out-of-process route took the command's
    // request, whose response is then released unqueued.
    bool TakenByRoute(const CommandPtr &command);
    // The connector's file logging (any thread): nothing once the application
    // registered logging of its own; otherwise the log mask of the level and
    // a file provider replacing an earlier connector's. An empty folder is
    // the user's state folder's "Halyn/logs".
    static void RegisterLoggingInitialization(const char *folder, const char *prefix, const char *suffix, int level);

    // The XML of any record by its message kind (masked when asked), for traces.
    static HalynSystem::String ToXml(const hn_message_base *message, bool mask);

    // A response of the request's type that fails it with a public code and
    // text, owning the request and carrying sdkHandle. Null when the class
    // factory makes none; the request is then released.
    static hn_resp_base *MakeFailureResponse(hn_req_base *request, int publicCode, const char *text,
                                             uint32_t sdkHandle);
    // Queues the record for the application, or releases it when there is no
    // queue; clears the caller's pointer either way.
    static void QueueOrRelease(hn_resp_base *&response);
    static void QueueOrRelease(hn_evt_base *&event);

protected:
    // Made only as the Handlers it is (Create).
    explicit CommandHandler(const HalynSystem::MessageHandlerId &id);

private:
    // The endpoint table, the default handle and the environment read.
    static void ForgetEndpoints();
    void PostEventBase(hn_evt_base *&event, bool aggregate);

protected:
    // A statistics row, and the rows' clock (the system's unless a test set one).
    void RecordRow(const char *typeName, int code, const char *text, int64_t durationMs);
    static HalynSystem::DateTime EventNow();

private:
    // Before each dispatch: the bucket bound.
    void CheckEventBuckets();
    void SaveEvents();
    void ReloadSavedEvents();
    static void SetFailure(hn_resp_base &response, int publicCode, const char *text);
    // Stamps the request's handle on its response and writes the statistics
    // row with the time since the request was made.
    void RecordCompletion(hn_resp_base &response);
    // RecordCompletion, then QueueOrRelease of the command's response.
    void Complete(const CommandPtr &command);
    static void ApplyStatus(int changeCode, hn_evt_base *eventHead, int *statusCode, char **statusString,
                            const char *message);

    static std::map<uint32_t, HalynSystem::TcpEndpoint> m_endPoints;
    static std::recursive_mutex m_endPointsLock;
    static uint32_t m_nextSdkHandle;
    std::map<uint32_t, HalynSystem::SmartPtr<ProxyClient>> m_proxyClients;

    std::deque<hn_req_base *> m_requestQueue;
    MessageRateShaper m_rateShaper;
    HalynSystem::Timer m_pumpTimer;
    HalynSystem::Timer m_statsTimer;

protected:
    // What the handlers work on.
    HalynSystem::SmartPtr<HalynCore::EventAggregator> m_eventAggregator;
    HalynClient::LocalMachinePtr m_localMachine;
    HalynMedia::DeviceFactoryPtr m_deviceFactory;
    HalynSystem::String m_relevantUri;

private:
    double m_samplingRate = 1.0;
    HalynWeb::WebClientPtr m_eventWebClient;
    HalynSystem::String m_sessionId;
};

template <class TEvent>
void CommandHandler::PostEvent(TEvent *&event, bool aggregate) {
    hn_evt_base *head = reinterpret_cast<hn_evt_base *>(event);
    event = nullptr;
    PostEventBase(head, aggregate);
}

template <class TChange, class TEvent>
void CommandHandler::SetStatus(const TChange &change, TEvent *event) {
    if (!event) return;
    ApplyStatus(static_cast<int>(change->GetStatusCode()), nullptr, &event->status_code, &event->status_string,
                nullptr);
}

template <class TChange, class TEvent>
void CommandHandler::SetStatusMessage(const TChange &change, TEvent *event, const HalynSystem::String &message) {
    if (!event) return;
    ApplyStatus(static_cast<int>(change->GetStatusCode()), nullptr, &event->status_code, &event->status_string,
                message.c_str());
}

// Answers a type whose real handler has not arrived yet: 1017.
void handle_not_implemented_command(CommandHandler *handler, hn_req_base *request);

// Every handler the type table names (its handler column): a new request
// handler is a row there and the function's definition.
#define HN_REQ(number, name, action, shaping, handler) \
    void handle_##handler##_command(CommandHandler *commandHandler, hn_req_base *request);
#include "sdk/ApiMessages/Common/ApmTypes.def"

}  // namespace HalynApi

namespace HalynApi {
// Posts the rate setters to the handler; nothing before it exists.
void PostRateParams(unsigned int bucketSize, float messagesPerSecond, bool fillBucket, bool defaults);
}  // namespace HalynApi
