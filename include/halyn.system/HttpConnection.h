// HttpConnection carries out one HTTP or HTTPS transfer at a time over
// libcurl. It is an invokable object of the apartment that created it (a
// pooled connection's own apartment, or a direct caller's thread).
// DownloadData blocks that thread while a short-lived "HttpConnection" worker
// runs the transfer. CancelAll may be called from any thread: it cancels
// every connection with a transfer in flight and returns once their workers
// have ended. A cancelled connection stays cancelled.
//
// HttpConnectionSharedData is the process-wide registry of running
// transfers; it also holds libcurl's global state and the cookie jar that
// every transfer shares. HttpConnection::Initialize makes it, Shutdown drops
// it; connections keep the registry they were made under alive.
#pragma once

#include <atomic>
#include <cstdint>

#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpResponse.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Lock.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Thread.h"

namespace HalynSystem {

class HttpConnection;
class HttpConnectionImpl;
struct HttpCurlShare;

// Passed along with each request by its callers; it stores nothing itself
// (cookies live in the shared jar of the registry).
class HttpCookieManager : public FreeThreadedObject {
    HALYN_CLASS_NAME(HttpCookieManager, FreeThreadedObject)

public:
    static SmartPtr<HttpCookieManager> Create();
    ~HttpCookieManager() override;

private:
    HttpCookieManager();
    struct Block;
    Block *m_block;
};
typedef SmartPtr<HttpCookieManager> HttpCookieManagerPtr;

class HttpConnectionSharedData : public FreeThreadedObject {
public:
    ~HttpConnectionSharedData() override;

    // Makes a new current registry (with libcurl's global state and the
    // shared cookie jar); 3003 when libcurl cannot be set up.
    static VoidMethodResult Initialize();
    // Drops the current registry; one still held by connections lives on
    // until the last of them goes.
    static void Shutdown();
    // The current registry, or null.
    static SmartPtr<HttpConnectionSharedData> GetObj();

    // Guards m_activeConnections and every connection's m_thread.
    Lock m_lock;
    Set<HttpConnection *> m_activeConnections;
    // libcurl's cookie share, valid for the registry's life.
    HttpCurlShare *GetShare() const { return m_share; }

private:
    explicit HttpConnectionSharedData(HttpCurlShare *share);
    HttpCurlShare *m_share;
};
typedef SmartPtr<HttpConnectionSharedData> HttpConnectionSharedDataPtr;

// What the transfer allows. Settings apply to transfers started afterwards.
struct HttpTransferSettings {
    // Seconds allowed to set a connection up (name lookup, TCP, TLS).
    // Default: 60.
    long connectTimeoutSeconds = 60;
    // Seconds a transfer may stay below 1 byte per second before it fails
    // with 10028. Default: 60.
    long lowSpeedTimeSeconds = 60;
    // Seconds a whole transfer may take, redirects included, before it fails
    // with 10028, however steadily its bytes arrive. Default: 300.
    long totalTimeoutSeconds = 300;
    // Largest reply body kept in memory; a larger one fails the transfer
    // with 2^32 - 1103. Default: 64 MiB.
    uint64_t maxResponseBodyBytes = 64ull * 1024 * 1024;
};

class HttpConnection : public InvokableObject {
    HALYN_CLASS_NAME(HttpConnection, InvokableObject)

public:
    // A connection under the current registry, registered under id in the
    // calling thread's apartment.
    static SmartPtr<HttpConnection> Create(const MessageHandlerId &id);
    ~HttpConnection() override;

    // One transfer: a GET of the URL with its query, or a POST of the post
    // data (or, when that is empty, the URL's parameter list) to the URL
    // without its query. Any HTTP status is a response with error 0. Errors:
    // 3003 (no registry, no worker, no response), 3005 (cancelled), 3007
    // (not GET or POST), and the transport errors of the transfer.
    MethodResult<HttpResponsePtr> DownloadData(const HttpRequest &request, const HttpCookieManagerPtr &cookieManager);
    // Marks the connection cancelled for good, stops its transfer and waits
    // for the worker. Any thread, while DownloadData runs or ends.
    void Cancel();
    static void CancelAll();

    // Library start and end. Initialize returns a non-null handle, or 3003.
    // Shutdown cancels every transfer still in flight first.
    static MethodResult<void *> Initialize();
    static void Shutdown(void *handle);

    // "Halyn-SDK-4.9.0002.30313M", then "-" and the appendix, or else "-"
    // and the configuration's three-character user-agent id when all three
    // are set.
    static String GetUserAgent(const String &appendix);
    static String GetUserAgentSDKVersion();

    static void SetTransferSettings(const HttpTransferSettings &settings);
    static HttpTransferSettings GetTransferSettings();
    // Test seam: trust only the certificates in this PEM file instead of the
    // system's; null or "" restores the system store. Verification itself
    // cannot be switched off.
    static void SetCaBundleForTesting(const char *path);

    // The worker's entry; its argument is the HttpConnectionThreadArgs.
    static void ThreadProc(Object *arguments);

    // The text of the platform part.
    String ToString() const override;

private:
    explicit HttpConnection(const MessageHandlerId &id);
    // Cancel for CancelAll, which holds the registry's lock.
    void CancelLocked();

    SmartPtr<Thread> m_thread;  // guarded by the registry's lock
    HttpConnectionImpl *m_impl;
    std::atomic<bool> m_cancelled;
    HttpConnectionSharedDataPtr m_sharedData;
};
typedef SmartPtr<HttpConnection> HttpConnectionPtr;

// What DownloadData hands its worker; lives in DownloadData's frame.
class HttpConnectionThreadArgs : public Object {
public:
    HttpConnectionThreadArgs(HttpConnection *connection, const HttpRequest *request,
                             const HttpCookieManagerPtr &cookieManager);
    ~HttpConnectionThreadArgs() override;

    HttpConnection *m_connection;
    const HttpRequest *m_request;
    HttpCookieManagerPtr m_cookieManager;
    MethodResult<HttpResponsePtr> m_result;
};

}  // namespace HalynSystem
