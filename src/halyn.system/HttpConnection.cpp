/*
 * Runs each HTTP download on a worker thread while the caller waits, and lets other threads cancel
 * it. Initialize has to come first: it publishes a registry with the curl share and the active
 * connections, and a connection takes its reference to it on construction. DownloadData lists the
 * connection, starts ThreadProc, joins it and returns the result the worker left in the arguments.
 * Cancel and CancelAll signal the transfer and then wait for the worker. The registry's m_lock
 * guards both m_thread and the active list.
 */
#include "halyn.system/Errors.h"
#include "halyn.system/Version.h"
#include "halyn.system/HttpConnection.h"

#include <mutex>

#include "halyn.system/HttpConnectionImpl.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"

namespace HalynSystem {

// ---------------------------------------------------------------- cookies

struct HttpCookieManager::Block : public CustomAlloc {};

HttpCookieManager::HttpCookieManager() : m_block(new Block()) {}

HttpCookieManager::~HttpCookieManager() { delete m_block; }

SmartPtr<HttpCookieManager> HttpCookieManager::Create() {
    return SmartPtr<HttpCookieManager>::FromNew(new HttpCookieManager());
}

// ---------------------------------------------------------------- registry

namespace {

// Guards the current registry pointer only; plain storage, so nothing of
// the library allocator is held by a static past shutdown.
std::mutex g_registryLock;
HttpConnectionSharedData *g_registry = nullptr;  // holds one reference

}  // namespace

HttpConnectionSharedData::HttpConnectionSharedData(HttpCurlShare *share) : m_share(share) {}

HttpConnectionSharedData::~HttpConnectionSharedData() { DestroyHttpCurlShare(m_share); }

VoidMethodResult HttpConnectionSharedData::Initialize() {
    HttpCurlShare *share = CreateHttpCurlShare();
    // Returning before the swap leaves an existing registry in place when no new share can be
    // made.
    if (!share) return VoidMethodResult(kErrorNoReason);
    HttpConnectionSharedData *fresh = new HttpConnectionSharedData(share);
    HttpConnectionSharedData *old;
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        old = g_registry;
        g_registry = fresh;
    }
    // Released outside the lock, since the last reference runs the destructor and tears down the
    // curl share. Connections created earlier hold their own references and keep using the old
    // registry.
    if (old) old->DecRef();
    return VoidMethodResult(0);
}

void HttpConnectionSharedData::Shutdown() {
    HttpConnectionSharedData *old;
    {
        std::lock_guard<std::mutex> guard(g_registryLock);
        old = g_registry;
        g_registry = nullptr;
    }
    if (old) old->DecRef();
}

SmartPtr<HttpConnectionSharedData> HttpConnectionSharedData::GetObj() {
    std::lock_guard<std::mutex> guard(g_registryLock);
    // The reference is taken while the lock is held, so Shutdown cannot drop the registry between
    // the read and the count. The result is null before Initialize and after Shutdown.
    return SmartPtr<HttpConnectionSharedData>(g_registry);
}

// ---------------------------------------------------------------- arguments

HttpConnectionThreadArgs::HttpConnectionThreadArgs(HttpConnection *connection, const HttpRequest *request,
                                                   const HttpCookieManagerPtr &cookieManager)
    : m_connection(connection), m_request(request), m_cookieManager(cookieManager) {}

HttpConnectionThreadArgs::~HttpConnectionThreadArgs() {}

// ---------------------------------------------------------------- connection

HttpConnection::HttpConnection(const MessageHandlerId &id)
    : InvokableObject(id), m_impl(nullptr), m_cancelled(false), m_sharedData(HttpConnectionSharedData::GetObj()) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this));
    // Without a registry the object is still built with a null share, so ToString and Cancel have
    // an m_impl to work on; DownloadData then refuses to run.
    m_impl = new HttpConnectionImpl(m_sharedData ? m_sharedData->GetShare() : nullptr);
}

HttpConnection::~HttpConnection() {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this));
    delete m_impl;
}

SmartPtr<HttpConnection> HttpConnection::Create(const MessageHandlerId &id) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(id));
    return SmartPtr<HttpConnection>::FromNew(new HttpConnection(id));
}

String HttpConnection::ToString() const { return m_impl->ToString(); }

MethodResult<HttpResponsePtr> HttpConnection::DownloadData(const HttpRequest &request,
                                                           const HttpCookieManagerPtr &cookieManager) {
    typedef MethodResult<HttpResponsePtr> Result;
    HN_TRACE_ENTRY(LogTrcFacad, HN_ARG(this));
    if (!m_sharedData) {
        HN_LOG_ERROR("no HTTP registry: HttpConnection::Initialize has not run");
        return Result::FromError(kErrorNoReason);
    }
    // Lives on this stack frame although the worker uses it, which holds only because the infinite
    // Join below ends before the function returns.
    HttpConnectionThreadArgs arguments(this, &request, cookieManager);
    HttpConnectionSharedData &registry = *m_sharedData;
    {
        AutoLock guard(registry.m_lock);
        // A cancel that arrived before the start ends the call here, with no thread created and
        // nothing listed.
        if (m_cancelled) return Result::FromError(kErrorCancelled);
        // Listing and thread creation share one lock hold, so CancelAll cannot meet a listed
        // connection whose m_thread is not set yet.
        registry.m_activeConnections.insert(this);
        m_thread = Thread::Create(ThreadProc, &arguments, "HttpConnection", 0, -1);
        if (!m_thread) {
            // No transfer can take place: say so instead of an empty success.
            registry.m_activeConnections.erase(this);
            HN_LOG_ERROR("the HttpConnection worker cannot be started");
            return Result::FromError(kErrorNoReason);
        }
    }
    // Waits without the lock; holding it would keep Cancel from fetching m_thread until the
    // transfer had ended.
    m_thread->Join(TimeSpan::GetInfinite());
    {
        AutoLock guard(registry.m_lock);
        // Cleared under the lock because Cancel copies this pointer from other threads.
        m_thread = SmartPtr<Thread>();
        registry.m_activeConnections.erase(this);
    }
    if (arguments.m_result.Failed()) return Result::FromError(arguments.m_result.GetError());
    return arguments.m_result;
}

void HttpConnection::ThreadProc(Object *argumentsObject) {
    HttpConnectionThreadArgs *arguments = static_cast<HttpConnectionThreadArgs *>(argumentsObject);
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("connection", static_cast<const void *>(arguments->m_connection)));
    // Written by the worker and read by DownloadData only after the Join, so m_result needs no
    // lock.
    arguments->m_result =
        arguments->m_connection->m_impl->DownloadData(*arguments->m_request, arguments->m_cookieManager);
}

void HttpConnection::Cancel() {
    // The flag stops a download that has not started, and the call on m_impl reaches one that is
    // running, so both come before the wait.
    m_cancelled = true;
    m_impl->Cancel();
    if (!m_sharedData) return;
    // From any thread: DownloadData may drop m_thread at any moment, so a
    // reference is taken (and given back) under the registry's lock, and the
    // join runs outside it.
    HttpConnectionSharedData &registry = *m_sharedData;
    SmartPtr<Thread> worker;
    {
        AutoLock guard(registry.m_lock);
        worker = m_thread;
    }
    if (!worker) return;
    worker->Join(TimeSpan::GetInfinite());
    AutoLock guard(registry.m_lock);
    // Reset by hand: guard is declared after worker and so destroyed first, which would leave the
    // reference to be released without the lock.
    worker = SmartPtr<Thread>();
}

// The caller must already hold the registry's lock, which is why m_thread is used directly and not
// copied as in Cancel.
void HttpConnection::CancelLocked() {
    m_cancelled = true;
    m_impl->Cancel();
    // The registry's lock is held by CancelAll, so m_thread stays put; the
    // join is shared with DownloadData's own wait.
    if (m_thread) m_thread->Join(TimeSpan::GetInfinite());
}

void HttpConnection::CancelAll() {
    HttpConnectionSharedDataPtr registry = HttpConnectionSharedData::GetObj();
    if (!registry) return;
    // Held for the whole loop. A DownloadData whose worker has ended waits here before erasing
    // itself, so the indices stay valid.
    AutoLock guard(registry->m_lock);
    for (size_t i = 0; i < registry->m_activeConnections.size(); ++i)
        registry->m_activeConnections.at(i)->CancelLocked();
}

MethodResult<void *> HttpConnection::Initialize() {
    VoidMethodResult made = HttpConnectionSharedData::Initialize();
    if (made.Failed()) return MethodResult<void *>::FromError(made.GetError());
    // The handle is just a non-null marker for success; Shutdown ignores it.
    return MethodResult<void *>(reinterpret_cast<void *>(1));
}

void HttpConnection::Shutdown(void * /*handle*/) {
    // A transfer still running would keep its caller, and so the shutdown,
    // waiting until it ends by itself.
    CancelAll();
    // Has to follow CancelAll, which finds the registry through GetObj and would get null after
    // this.
    HttpConnectionSharedData::Shutdown();
}

String HttpConnection::GetUserAgentSDKVersion() {
    static const String vers(HALYN_VERSION_TEXT);
    return vers;
}

String HttpConnection::GetUserAgent(const String &appendix) {
    String agent = String("Halyn-SDK-") + GetUserAgentSDKVersion();
    const char *id = g_hn_sdk_config.user_agent_tag;
    // A given appendix wins over the configured tag. The tag counts only if its first three
    // characters are non-zero, and just those are used: "abcd" adds "-abc", while "ab" adds
    // nothing. The tests run left to right, so a shorter tag is not read past its end.
    if (!appendix.empty()) {
        agent += "-";
        agent += appendix;
    } else if (id[0] != 0 && id[1] != 0 && id[2] != 0) {
        agent += "-";
        agent.append(id, 3);
    }
    return agent;
}

}  // namespace HalynSystem
