// HttpConnectionPool runs HTTP requests asynchronously over at most
// m_maxConnections connections, each an HttpConnection on an apartment thread
// of its own ("Halyn HTTP Connection"), reached through an ObjectProxy. Each
// connection gets one request at a time; further requests wait in a FIFO
// queue. BeginDownload returns an AsyncResult; the caller's callback runs on
// the caller's apartment when the transfer is over, and EndDownload gives the
// response (any HTTP status) or an error number.
//
// A pool, its items and its results belong to the apartment that uses the
// pool and take no lock. SetCancelAllRequests may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "halyn.system/AsyncResult.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpResponse.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

class HttpConnectionPoolItem;
typedef SmartPtr<HttpConnectionPoolItem> HttpConnectionPoolItemPtr;
class HttpConnectionPool;
typedef SmartPtr<HttpConnectionPool> HttpConnectionPoolPtr;

// One pooled connection and whether it is busy.
class HttpConnectionPoolItem : public SharedStaObject {
    HALYN_CLASS_NAME(HttpConnectionPoolItem, SharedStaObject)

public:
    static HttpConnectionPoolItemPtr Create(const ObjectProxyPtr &connectionProxy);

    const ObjectProxyPtr &GetConnectionProxy() const { return m_connectionProxy; }
    uint32_t GetOutstandingRequestCount() const { return m_outstandingRequestCount; }
    void AddRequest() { ++m_outstandingRequestCount; }
    // At 0 the failed check is logged and the count stays 0.
    void RemoveRequest();
    // Drops the proxy and resets the count.
    void Close();

    // The SharedStaObject text, " m_connectionProxy=" and
    // " m_outstandingRequestCount=".
    String ToString() const override;

private:
    explicit HttpConnectionPoolItem(const ObjectProxyPtr &connectionProxy);

    ObjectProxyPtr m_connectionProxy;  // null after Close
    uint32_t m_outstandingRequestCount;
};

// One request's life in the pool, and the result BeginDownload returns.
class HttpConnectionPoolDownloadResult : public AsyncResult {
    HALYN_CLASS_NAME(HttpConnectionPoolDownloadResult, AsyncResult)

public:
    static SmartPtr<HttpConnectionPoolDownloadResult> Create(const HttpRequest &request,
                                                             const HttpCookieManagerPtr &cookieManager,
                                                             const AsyncCallbackPtr &callback,
                                                             const SharedStaObjectPtr &state);
    ~HttpConnectionPoolDownloadResult() override;

    const HttpRequest &GetRequest() const;
    const HttpCookieManagerPtr &GetCookieManager() const { return m_cookieManager; }
    const HttpConnectionPoolItemPtr &GetPoolItem() const { return m_poolItem; }
    void SetPoolItem(const HttpConnectionPoolItemPtr &item) { m_poolItem = item; }
    // Takes the response and completes the result now (the callback runs
    // before this returns).
    void SetCompleted(HttpResponsePtr &response);
    // Moves the response out, leaving it empty.
    HttpResponsePtr DetachResult();

private:
    HttpConnectionPoolDownloadResult(const HttpRequest &request, const HttpCookieManagerPtr &cookieManager,
                                     const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);

    HttpResponsePtr m_response;
    HttpRequest m_request;
    HttpConnectionPoolItemPtr m_poolItem;  // null while queued
    HttpCookieManagerPtr m_cookieManager;
};

class HttpConnectionPool : public SharedStaObject {
    HALYN_CLASS_NAME(HttpConnectionPool, SharedStaObject)

public:
    // An open pool without connections: they are made on demand, up to the
    // maximum (raised to the minimum, and to at least 1).
    static HttpConnectionPoolPtr Create(unsigned int minConnections, unsigned int maxConnections);
    ~HttpConnectionPool() override;

    // Queues the request and starts it when a connection is free. On a
    // closed pool, or while requests are being cancelled, the result fails
    // with 3005 and the callback runs before this returns.
    AsyncResultPtr BeginDownload(const HttpRequest &request, const HttpCookieManagerPtr &cookieManager,
                                 const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);
    // The response with error 0 (whatever its status), or the error and no
    // response. A second call for one result gives 0 and no response.
    MethodResult<HttpResponsePtr> EndDownload(const AsyncResultPtr &asyncResult);
    // For good, at shutdown: queued requests are dropped without completion,
    // every transfer of the process is cancelled, the items are reset.
    void Close();

    // The process-wide pools, made on first use with the configuration's
    // processing-mode word as minimum and maximum; Free closes and drops one.
    static HttpConnectionPoolPtr GetDefaultInstance();
    static HttpConnectionPoolPtr GetBackgroundTransferInstance();
    static void FreeDefaultInstance();
    static void FreeBackgroundTransferInstance();
    // true: every later BeginDownload fails at once and every transfer in
    // flight is cancelled (returns once their workers ended); false: pools
    // work again.
    static void SetCancelAllRequests(bool cancel);

    unsigned int GetMinConnections() const { return m_minConnections; }
    unsigned int GetMaxConnections() const { return m_maxConnections; }
    std::size_t GetConnectionCount() const { return m_connections.size(); }
    std::size_t GetQueuedRequestCount() const { return m_queuedRequests.size(); }

    // The SharedStaObject text, " m_minConnections=", " m_maxConnections=",
    // " m_connections.size()=" and " m_queuedRequests.size()=".
    String ToString() const override;

private:
    HttpConnectionPool(unsigned int minConnections, unsigned int maxConnections);

    void StartNext();
    HttpConnectionPoolItemPtr AddNewConnection();
    void OnDownloadCompleted(const AsyncResultPtr &asyncResult);

    unsigned int m_minConnections;
    unsigned int m_maxConnections;
    bool m_closed;
    Set<HttpConnectionPoolItemPtr> m_connections;
    Vector<AsyncResultPtr> m_queuedRequests;

    static std::atomic<bool> m_bCancelFutureRequests;
};

}  // namespace HalynSystem
