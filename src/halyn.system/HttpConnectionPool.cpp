#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnectionPool.h"

#include "halyn.system/InvokableObject.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/SystemStats.h"
#include "halyn.system/SdkConfig.h"

namespace HalynSystem {

namespace {

void TraceLine(const char *function, uint32_t level, const void *self) {
    if (GetLogMask() & level) {
        StringStream arguments;
        arguments << "this=" << self;
        FunctionTracer::Trace(function, __FILE__, __LINE__, level, arguments.str());
    }
}

}  // namespace

// ---------------------------------------------------------------- item

HttpConnectionPoolItem::HttpConnectionPoolItem(const ObjectProxyPtr &connectionProxy)
    : m_connectionProxy(connectionProxy), m_outstandingRequestCount(0) {}

HttpConnectionPoolItemPtr HttpConnectionPoolItem::Create(const ObjectProxyPtr &connectionProxy) {
    return HttpConnectionPoolItemPtr::FromNew(new HttpConnectionPoolItem(connectionProxy));
}

void HttpConnectionPoolItem::RemoveRequest() {
    if (!HN_CHECK(m_outstandingRequestCount > 0, "m_outstandingRequestCount > 0")) {
        return;
    }
    --m_outstandingRequestCount;
}

void HttpConnectionPoolItem::Close() {
    m_connectionProxy = nullptr;
    m_outstandingRequestCount = 0;
}

String HttpConnectionPoolItem::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_connectionProxy=" << m_connectionProxy.ToString()
         << " m_outstandingRequestCount=" << m_outstandingRequestCount;
    return text.str();
}

// ---------------------------------------------------------------- download result

HttpConnectionPoolDownloadResult::HttpConnectionPoolDownloadResult(const HttpRequest &request,
                                                                   const HttpCookieManagerPtr &cookieManager,
                                                                   const AsyncCallbackPtr &callback,
                                                                   const SharedStaObjectPtr &state)
    : AsyncResult(callback, state), m_request(request), m_cookieManager(cookieManager) {
    TraceLine(__PRETTY_FUNCTION__, LogTrcLife, this);
}

HttpConnectionPoolDownloadResult::~HttpConnectionPoolDownloadResult() {}

SmartPtr<HttpConnectionPoolDownloadResult> HttpConnectionPoolDownloadResult::Create(
    const HttpRequest &request, const HttpCookieManagerPtr &cookieManager, const AsyncCallbackPtr &callback,
    const SharedStaObjectPtr &state) {
    if (GetLogMask() & LogTrcLife) FunctionTracer::Trace(__PRETTY_FUNCTION__, __FILE__, __LINE__, LogTrcLife, String());
    return SmartPtr<HttpConnectionPoolDownloadResult>::FromNew(
        new HttpConnectionPoolDownloadResult(request, cookieManager, callback, state));
}

const HttpRequest &HttpConnectionPoolDownloadResult::GetRequest() const {
    TraceLine(__PRETTY_FUNCTION__, LogTrcGet, this);
    return m_request;
}

void HttpConnectionPoolDownloadResult::SetCompleted(HttpResponsePtr &response) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    m_response = response;
    SetComplete(false);
}

HttpResponsePtr HttpConnectionPoolDownloadResult::DetachResult() {
    TraceLine(__PRETTY_FUNCTION__, LogTrcGet, this);
    HttpResponsePtr response(m_response);
    return response;
}

// ---------------------------------------------------------------- pool

std::atomic<bool> HttpConnectionPool::m_bCancelFutureRequests(false);

namespace {

// The process-wide pools, each held by a heap-held pointer of its own.
struct PoolHolder : public CustomAlloc {
    HttpConnectionPoolPtr pool;
};
PoolHolder *defaultInstance = nullptr;
PoolHolder *backgroundTransferInstance = nullptr;

HttpConnectionPoolPtr GetInstance(PoolHolder *&holder) {
    if (!holder) {
        // The processing-mode word sizes both pools (default 1).
        unsigned int n = g_hn_sdk_config.processing_mode;
        holder = new PoolHolder();
        holder->pool = HttpConnectionPool::Create(n, n);
    }
    return holder->pool;
}

void FreeInstance(PoolHolder *&holder) {
    if (!holder) return;
    PoolHolder *old = holder;
    holder = nullptr;
    old->pool->Close();
    delete old;
}

}  // namespace

HttpConnectionPool::HttpConnectionPool(unsigned int minConnections, unsigned int maxConnections)
    : m_minConnections(minConnections), m_maxConnections(maxConnections), m_closed(false) {
    TraceLine(__PRETTY_FUNCTION__, LogTrcLife, this);
    if (!HN_CHECK(m_maxConnections >= m_minConnections, "m_maxConnections >= m_minConnections")) {
        m_maxConnections = m_minConnections;
    }
    if (m_maxConnections == 0) m_maxConnections = 1;
}

HttpConnectionPool::~HttpConnectionPool() { TraceLine(__PRETTY_FUNCTION__, LogTrcLife, this); }

HttpConnectionPoolPtr HttpConnectionPool::Create(unsigned int minConnections, unsigned int maxConnections) {
    if (GetLogMask() & LogTrcLife) FunctionTracer::Trace(__PRETTY_FUNCTION__, __FILE__, __LINE__, LogTrcLife, String());
    return HttpConnectionPoolPtr::FromNew(new HttpConnectionPool(minConnections, maxConnections));
}

String HttpConnectionPool::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_minConnections=" << m_minConnections
         << " m_maxConnections=" << m_maxConnections
         << " m_connections.size()=" << static_cast<unsigned long>(m_connections.size())
         << " m_queuedRequests.size()=" << static_cast<unsigned long>(m_queuedRequests.size());
    return text.str();
}

AsyncResultPtr HttpConnectionPool::BeginDownload(const HttpRequest &request, const HttpCookieManagerPtr &cookieManager,
                                                 const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)), HN_ARG(request));
    SmartPtr<HttpConnectionPoolDownloadResult> result =
        HttpConnectionPoolDownloadResult::Create(request, cookieManager, callback, state);
    AsyncResultPtr asyncResult(result);
    if (m_bCancelFutureRequests.load() || m_closed) {
        asyncResult->SetException(kErrorCancelled, false);
        return asyncResult;
    }
    m_queuedRequests.push_back(asyncResult);
    StartNext();
    return asyncResult;
}

void HttpConnectionPool::StartNext() {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    if (m_queuedRequests.empty()) return;

    uint32_t busy = 0;
    for (std::size_t i = 0; i < m_connections.size(); ++i) busy += m_connections.at(i)->GetOutstandingRequestCount();
    SampleStat(g_stats, StatOutstandingHttpRequestsOnEnqueue, busy);

    HttpConnectionPoolItemPtr item;
    for (std::size_t i = 0; i < m_connections.size() && !item; ++i)
        if (m_connections.at(i)->GetOutstandingRequestCount() == 0) item = m_connections.at(i);
    if (!item) {
        if (m_connections.size() >= m_maxConnections) return;  // waits for a free connection
        item = AddNewConnection();
    }

    AsyncResultPtr next = m_queuedRequests.front();
    m_queuedRequests.pop_front();
    SmartPtr<HttpConnectionPoolDownloadResult> result(next);
    if (!item) {
        // No apartment thread for a new connection: this request cannot run.
        next->SetException(kErrorNoReason, true);
        return;
    }

    AsyncCallbackPtr completion =
        AsyncCallbackAdapter<HttpConnectionPool>::Create(this, &HttpConnectionPool::OnDownloadCompleted);
    result->SetPoolItem(item);
    item->AddRequest();
    item->GetConnectionProxy()->BeginInvokeOther(
        CallWithReturn(&HttpConnection::DownloadData, result->GetRequest(), result->GetCookieManager()), completion,
        SharedStaObjectPtr(result));
}

HttpConnectionPoolItemPtr HttpConnectionPool::AddNewConnection() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    ApartmentId apartment = MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn HTTP Connection", false, 0, -1);
    if (!apartment.IsValid()) {
        HN_LOG_ERROR("no apartment thread for a new HTTP connection");
        return HttpConnectionPoolItemPtr();
    }
    HttpConnectionPoolItemPtr item = HttpConnectionPoolItem::Create(ObjectProxy::Create<HttpConnection>(apartment));
    m_connections.insert(item);
    return item;
}

void HttpConnectionPool::OnDownloadCompleted(const AsyncResultPtr &asyncResult) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    SmartPtr<HttpConnectionPoolDownloadResult> result(asyncResult->GetState());
    if (!HN_CHECK(result, "!result.IsNull()")) {
        return;
    }
    HttpConnectionPoolItemPtr item = result->GetPoolItem();
    if (item) item->RemoveRequest();
    StartNext();

    // A closed item has no proxy left; the call's own error then stands.
    ObjectProxyPtr proxy = item ? item->GetConnectionProxy() : ObjectProxyPtr();
    MethodResult<ObjectPtr> outcome =
        proxy ? proxy->EndInvokeOther(asyncResult)
              : MethodResult<ObjectPtr>::FromError(asyncResult->GetException() ? asyncResult->GetException()
                                                                               : kErrorCancelled);
    if (outcome.Failed()) {
        result->SetException(outcome.GetError(), false);
        return;
    }
    HttpResponse *response = dynamic_cast<HttpResponse *>(outcome.GetValue().Get());
    if (!response) {
        result->SetException(kErrorNoReason, false);
        return;
    }
    outcome.GetValue().Release();
    HttpResponsePtr owned(response);
    result->SetCompleted(owned);
}

MethodResult<HttpResponsePtr> HttpConnectionPool::EndDownload(const AsyncResultPtr &asyncResult) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    SmartPtr<HttpConnectionPoolDownloadResult> result(asyncResult);
    if (!HN_CHECK(result, "!result.IsNull()")) {
        return MethodResult<HttpResponsePtr>::FromError(kErrorInvalidArgument);
    }
    if (result->GetException() != 0) return MethodResult<HttpResponsePtr>::FromError(result->GetException());
    return MethodResult<HttpResponsePtr>(result->DetachResult());
}

void HttpConnectionPool::Close() {
    m_closed = true;
    // Dropped without completion: at shutdown their callers are going away.
    m_queuedRequests.clear();
    HttpConnection::CancelAll();
    for (std::size_t i = 0; i < m_connections.size(); ++i) m_connections.at(i)->Close();
}

HttpConnectionPoolPtr HttpConnectionPool::GetDefaultInstance() { return GetInstance(defaultInstance); }

HttpConnectionPoolPtr HttpConnectionPool::GetBackgroundTransferInstance() {
    return GetInstance(backgroundTransferInstance);
}

void HttpConnectionPool::FreeDefaultInstance() { FreeInstance(defaultInstance); }

void HttpConnectionPool::FreeBackgroundTransferInstance() { FreeInstance(backgroundTransferInstance); }

void HttpConnectionPool::SetCancelAllRequests(bool cancel) {
    m_bCancelFutureRequests = cancel;
    if (cancel) HttpConnection::CancelAll();
}

}  // namespace HalynSystem
