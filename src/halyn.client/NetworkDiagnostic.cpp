/*
 * Runs the network diagnostic asynchronously in two stages: a prelogin download that supplies
 * servers, port and time-out, then the blocking tests on an apartment thread. BeginRun creates a
 * RunResult and passes it as the state of the download; OnPreloginDownloadCompleted passes it on
 * as the state of the diagnostic call, and OnDiagnosticCompleted fills it and completes it. EndRun
 * then reads the outcome from that same object. What belongs to one run travels in its RunResult
 * and not in the proxy's members.
 */
#include "halyn.client/NetworkDiagnostic.h"

#include "halyn.system/HttpConnection.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"

using HalynSystem::ArRpcV;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::AutoPtr;
using HalynSystem::Box;
using HalynSystem::HttpConnectionPoolPtr;
using HalynSystem::HttpUrl;
using HalynSystem::MessageHandlerId;
using HalynSystem::MethodResult;
using HalynSystem::ObjectPtr;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;

namespace HalynClient {

namespace {

// Serves both as the async result handed to the caller and as the store for the diagnostic result,
// which the two callbacks fill in through GetRequest().
typedef ArRpcV<NetworkDiagnosticResult> RunResult;

// For a result that is itself the run, as EndRun receives it; null or another type gives nullptr.
RunResult *RunOf(const AsyncResultPtr &ar) { return ar.IsNull() ? nullptr : dynamic_cast<RunResult *>(ar.Get()); }

// For the callbacks, which receive the result of an inner operation and find the run in its state.
RunResult *RunOfState(const AsyncResultPtr &ar) {
    return ar.IsNull() ? nullptr : dynamic_cast<RunResult *>(ar->GetState().Get());
}

}  // namespace

NetworkDiagnostic::NetworkDiagnostic(const MessageHandlerId &id)
    : InvokableObject(id), m_impl(new NetworkDiagnosticImpl()) {}

NetworkDiagnostic::~NetworkDiagnostic() { delete m_impl; }

NetworkDiagnosticPtr NetworkDiagnostic::Create(const MessageHandlerId &id) {
    return NetworkDiagnosticPtr::FromNew(new NetworkDiagnostic(id));
}

// Blocks the calling thread until the tests end, which is why the proxy calls it through its
// apartment. A failed test is not an error of this method: it is recorded inside the returned
// value.
MethodResult<AutoPtr<Box<NetworkDiagnosticResult>>> NetworkDiagnostic::Run(const String &wellKnownIp,
                                                                           const String &stunServer,
                                                                           const String &echoServer,
                                                                           unsigned short echoPort,
                                                                           const TimeSpan &timeout) {
    const int64_t ms = timeout.GetTotalMilliseconds();
    // A negative time-out becomes 0, because the cast to unsigned would turn -5 into a huge wait;
    // 1500 stays 1500.
    NetworkDiagnosticResult result = m_impl->Run(wellKnownIp.c_str(), stunServer.c_str(), echoServer.c_str(), echoPort,
                                                 ms < 0 ? 0ul : static_cast<unsigned long>(ms));
    // Boxed because EndInvokeOther hands the value back as a plain ObjectPtr;
    // OnDiagnosticCompleted casts to this same Box type, so the two must change together.
    return MethodResult<AutoPtr<Box<NetworkDiagnosticResult>>>(Box<NetworkDiagnosticResult>::Create(result));
}

NetworkDiagnosticProxy::NetworkDiagnosticProxy(const HttpUrl &serverUrl, const HttpConnectionPoolPtr &pool) {
    m_webClient = HalynWeb::WebClient::Create(serverUrl, pool, HalynSystem::HttpCookieManager::Create(), String(), 0);
    // The apartment must exist before the proxy object below, which is created on it.
    m_diagnosticApartment =
        HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn Network Diagnostic", false, 0, -1);
    m_diagnostic = HalynSystem::ObjectProxy::Create<NetworkDiagnostic>(m_diagnosticApartment);
}

NetworkDiagnosticProxy::~NetworkDiagnosticProxy() {}

NetworkDiagnosticProxyPtr NetworkDiagnosticProxy::Create(const HttpUrl &serverUrl, const HttpConnectionPoolPtr &pool) {
    return NetworkDiagnosticProxyPtr::FromNew(new NetworkDiagnosticProxy(serverUrl, pool));
}

AsyncResultPtr NetworkDiagnosticProxy::BeginRun(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    // The caller's callback and state belong to the run, while the download gets a callback of its
    // own. The caller therefore hears nothing when the download alone succeeds.
    SmartPtr<RunResult> run = RunResult::Create(NetworkDiagnosticResult(), callback, state);
    m_webClient->BeginPrelogin(AsyncCallbackAdapter<NetworkDiagnosticProxy>::Create(
                                   this, &NetworkDiagnosticProxy::OnPreloginDownloadCompleted),
                               SharedStaObjectPtr(run));
    return AsyncResultPtr(run);
}

void NetworkDiagnosticProxy::OnPreloginDownloadCompleted(const AsyncResultPtr &ar) {
    RunResult *run = RunOfState(ar);
    if (!HN_CHECK(run != nullptr, "run != NULL")) return;
    AsyncResultPtr held(run);  // the download's result may be its last owner
    MethodResult<HalynWeb::PreLoginConfigurationPtr> prelogin = m_webClient->EndPrelogin(ar);
    if (prelogin.Failed()) {
        // A failed download ends the run here, before any test has started.
        run->SetException(prelogin.GetError(), false);
        return;
    }
    const HalynWeb::PreLoginConfigurationPtr &config = prelogin.GetValue();
    // A reference into the run, so these writes are already part of what EndRun returns.
    NetworkDiagnosticResult &result = run->GetRequest();
    result.m_echoPort = config->GetEchoPort();
    result.m_echoTimeout = config->GetEchoTimeout();
    result.m_echoServer = config->GetEchoServer();
    result.m_stunServer = config->GetStunServer();
    result.m_wellKnownIp = config->GetWellKnownIp();
    // Passing the run on as state keeps it alive during the tests and lets OnDiagnosticCompleted
    // find it again.
    m_diagnostic->BeginInvokeOther(
        HalynSystem::CallWithReturn(&NetworkDiagnostic::Run, result.m_wellKnownIp, result.m_stunServer,
                                    result.m_echoServer, static_cast<unsigned short>(result.m_echoPort),
                                    result.m_echoTimeout),
        AsyncCallbackAdapter<NetworkDiagnosticProxy>::Create(this, &NetworkDiagnosticProxy::OnDiagnosticCompleted),
        SharedStaObjectPtr(held));
}

void NetworkDiagnosticProxy::OnDiagnosticCompleted(const AsyncResultPtr &ar) {
    RunResult *run = RunOfState(ar);
    if (!HN_CHECK(run != nullptr, "run != NULL")) return;
    AsyncResultPtr held(run);
    MethodResult<ObjectPtr> outcome = m_diagnostic->EndInvokeOther(ar);
    if (outcome.Failed()) {
        run->SetException(outcome.GetError(), false);
        return;
    }
    Box<NetworkDiagnosticResult> *box = dynamic_cast<Box<NetworkDiagnosticResult> *>(outcome.GetValue().Get());
    if (!HN_CHECK(box != nullptr, "box != NULL")) {
        // A value of another type, or none at all, completes the run with an error instead of
        // leaving the caller waiting.
        run->SetException(HalynSystem::kErrorInvalidArgument, false);
        return;
    }
    const NetworkDiagnosticResult &sequence = box->GetValue();
    NetworkDiagnosticResult &result = run->GetRequest();
    // The prelogin values written before stay: the sequence's result has none.
    result.m_lastTestResult = sequence.m_lastTestResult;
    result.m_testResults = sequence.m_testResults;
    result.m_sipPort = sequence.m_sipPort;
    result.m_sipPort2 = sequence.m_sipPort2;
    result.m_audioRtpPort = sequence.m_audioRtpPort;
    result.m_audioRtcpPort = sequence.m_audioRtcpPort;
    // Must come last: completion lets the caller read the result, so the fields have to be in
    // place by then.
    run->SetComplete(false);
}

// Expects the result that BeginRun returned; null or a foreign one gives kErrorInvalidArgument. An
// error here means that the run itself broke down, for instance in the download. A test that found
// a network problem still returns a value, with the problem in its last test result.
MethodResult<NetworkDiagnosticResult> NetworkDiagnosticProxy::EndRun(const AsyncResultPtr &ar) {
    RunResult *run = RunOf(ar);
    if (!HN_CHECK(run != nullptr, "run != NULL"))
        return MethodResult<NetworkDiagnosticResult>::FromError(HalynSystem::kErrorInvalidArgument);
    if (run->End() != 0) return MethodResult<NetworkDiagnosticResult>::FromError(run->End());
    return MethodResult<NetworkDiagnosticResult>(run->GetRequest());
}

}  // namespace HalynClient
