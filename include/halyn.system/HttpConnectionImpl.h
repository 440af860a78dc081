// The platform part of an HttpConnection: CurlHttpConnectionManager runs one
// transfer on the calling (worker) thread with a libcurl easy handle driven
// by a multi handle, so that Cancel, from any other thread, can wake it and
// end it at once.
#pragma once

#include <atomic>

#include "halyn.system/HttpConnection.h"
#include "halyn.system/Lock.h"

namespace HalynSystem {

// libcurl's global state and the cookie jar shared by every transfer, made
// and ended by the registry; null when libcurl cannot be set up.
HttpCurlShare *CreateHttpCurlShare();
void DestroyHttpCurlShare(HttpCurlShare *share);

class CurlHttpConnectionManager {
public:
    // share: the registry's cookie share (null: no shared cookies).
    explicit CurlHttpConnectionManager(HttpCurlShare *share);
    virtual ~CurlHttpConnectionManager();
    CurlHttpConnectionManager(const CurlHttpConnectionManager &) = delete;
    CurlHttpConnectionManager &operator=(const CurlHttpConnectionManager &) = delete;

    MethodResult<HttpResponsePtr> DownloadData(const HttpRequest &request);
    // Final: the running transfer ends with 3005 and none starts again.
    void Cancel();

private:
    // A multi handle for the next transfer, or a new one.
    void *TakeMulti();
    void GiveBackMulti(void *multi);

    HttpCurlShare *m_share;
    void *m_multi;      // the multi handle of the running transfer; guarded by m_lock
    void *m_idleMulti;  // kept between transfers; guarded by m_lock
    std::atomic<bool> m_cancelled;
    Lock m_lock;
};

class HttpConnectionImpl : public Object {
    HALYN_CLASS_NAME(HttpConnectionImpl, Object)

public:
    explicit HttpConnectionImpl(HttpCurlShare *share);
    ~HttpConnectionImpl() override;

    MethodResult<HttpResponsePtr> DownloadData(const HttpRequest &request, const HttpCookieManagerPtr &cookieManager);
    void Cancel();

private:
    CurlHttpConnectionManager m_manager;
};

}  // namespace HalynSystem
