// The transfer over libcurl: one easy handle per transfer, driven through a
// multi handle on the worker so Cancel can wake it; one cookie share for the
// process; TLS verification always on; http and https only.
#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "HttpCurlOrigin.h"
#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnectionImpl.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"

namespace HalynSystem {

struct HttpCurlShare {
    CURLSH *share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

std::mutex g_settingsLock;
HttpTransferSettings g_settings;
std::string g_caBundle;  // the test seam; empty: the system's trust store

void LockShare(CURL *, curl_lock_data data, curl_lock_access, void *user) {
    static_cast<HttpCurlShare *>(user)->locks[data].lock();
}

void UnlockShare(CURL *, curl_lock_data data, void *user) { static_cast<HttpCurlShare *>(user)->locks[data].unlock(); }

// What the transfer saw besides its result code, for sorting failures that
// one libcurl code covers.
struct FailureContext {
    bool replyStarted = false;     // a status line arrived
    bool connected = false;        // a connection to a peer was made
    bool redirectRefused = false;  // the header callback stopped a redirect
};

// Every failure gets a number of the transfer's table; none is left to a
// catch-all that callers cannot tell apart.
uint32_t MapCurlError(CURLcode code, const FailureContext &context) {
    if (context.redirectRefused) return kErrorHttpUnsupportedUrl;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kErrorHttpHostNotFound;
    case CURLE_COULDNT_CONNECT:
        return kErrorHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kErrorHttpTimedOut;
    case CURLE_URL_MALFORMAT:
    case CURLE_LOGIN_DENIED:  // user info in the URL
        return kErrorHttpBadUrl;
    case CURLE_ABORTED_BY_CALLBACK:
        return kErrorCancelled;
    // The server cannot be trusted, also when no trust store can be read.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
        return kErrorHttpCertificateRejected;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Also what a reply without an HTTP status line gives (HTTP/0.9, a
        // status that is not three digits): that is a broken reply, not a
        // URL of another scheme.
        return context.connected && !context.replyStarted ? kErrorHttpConnectionLost : kErrorHttpUnsupportedUrl;
    case CURLE_TOO_MANY_REDIRECTS:
        return kErrorHttpTooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
        return kErrorHttpConnectionLost;
    case CURLE_OUT_OF_MEMORY:
        // A header line beyond libcurl's limit ends this way too.
        return context.connected ? kErrorHttpConnectionLost : kErrorNoReason;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
        return kErrorHttpSecureConnectionFailed;
    case CURLE_WRITE_ERROR:  // the body cap
        return kErrorHttpBodyTooLarge;
    default:
        return kErrorNoReason;
    }
}

// The URL for the log: no query (a GET's parameters) and no user info; the
// body never goes to the log, only its length.
String LoggedUrl(const HttpUrl &url) {
    MethodResult<HttpUrl> bare = HttpUrl::Parse(url.ToStringWithoutParameters());
    return bare.Failed() ? String("(an unreadable URL)") : bare.GetValue().ToString();
}

struct Transfer {
    String body;
    uint64_t maxBodyBytes = 0;
    std::atomic<bool> *cancelled = nullptr;
    CURL *easy = nullptr;
    // The body goes out again when a 307 or 308 is followed; a 301, 302 or
    // 303 turns the request into a GET without it.
    bool bodyResent = false;
    // The header block now arriving: its status and Location.
    bool inHead = false;
    bool headEnded = false;
    long status = 0;
    std::string location;
    FailureContext failure;
};

bool StartsWithNoCase(const std::string &text, const char *prefix) {
    size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Whether libcurl may follow the redirect the header block just announced:
// never from https down to http, and a body only to the same origin.
bool RedirectAllowed(Transfer &t) {
    char *current = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
    CURLU *url = curl_url();
    if (!url) return false;
    bool allowed = false;
    HttpOrigin from, to;
    if (curl_url_set(url, CURLUPART_URL, current, 0) == CURLUE_OK && ReadCurlOrigin(url, from)) {
        // Resolved against the current URL when relative.
        if (curl_url_set(url, CURLUPART_URL, t.location.c_str(), 0) != CURLUE_OK || !ReadCurlOrigin(url, to)) {
            allowed = true;  // libcurl refuses what it cannot parse by itself
        } else {
            bool keepsBody = t.bodyResent && (t.status == 307 || t.status == 308);
            allowed = !(from.scheme == "https" && to.scheme == "http") && (!keepsBody || from == to);
        }
    }
    curl_url_cleanup(url);
    if (allowed && t.status != 307 && t.status != 308) t.bodyResent = false;
    return allowed;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user) {
    Transfer *t = static_cast<Transfer *>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (StartsWithNoCase(line, "HTTP/")) {
        t->inHead = true;
        t->headEnded = false;
        t->failure.replyStarted = true;
        size_t space = line.find(' ');
        t->status = space == std::string::npos ? 0 : strtol(line.c_str() + space + 1, nullptr, 10);
        t->location.clear();
    } else if (line.empty()) {
        if (!t->inHead) return n;
        t->inHead = false;
        t->headEnded = true;
        if (t->status >= 300 && t->status < 400 && !t->location.empty() && !RedirectAllowed(*t)) {
            t->failure.redirectRefused = true;
            return 0;  // ends the transfer before libcurl follows
        }
    } else if (t->inHead && StartsWithNoCase(line, "Location:")) {
        size_t first = line.find_first_not_of(" \t", 9);
        t->location = first == std::string::npos ? std::string() : line.substr(first);
    }
    return n;
}

size_t OnBody(char *data, size_t size, size_t count, void *user) {
    Transfer *t = static_cast<Transfer *>(user);
    size_t n = size * count;
    size_t have = t->body.length();
    if (uint64_t(have) + n > t->maxBodyBytes) return 0;  // fails with CURLE_WRITE_ERROR
    if (have + n > t->body.capacity()) {
        // String grows exactly; double here so a large body stays linear.
        uint64_t want = uint64_t(t->body.capacity()) * 2;
        if (want < 16384) want = 16384;
        if (want < have + n) want = have + n;
        if (want > t->maxBodyBytes) want = t->maxBodyBytes;
        t->body.reserve(size_t(want));
    }
    t->body.append(data, n);
    return n;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->cancelled->load() ? 1 : 0;
}

// The easy handle and what it points into, released together; the multi
// handle goes back to its manager through giveBack.
struct EasyTransfer {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    curl_slist *headers = nullptr;
    bool added = false;
    std::function<void(CURLM *)> giveBack;
    ~EasyTransfer() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) giveBack(multi);
        if (headers) curl_slist_free_all(headers);
    }
};

}  // namespace

HttpCurlShare *CreateHttpCurlShare() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        HN_LOG_ERROR("curl_global_init failed");
        return nullptr;
    }
    HttpCurlShare *holder = new HttpCurlShare();
    holder->share = curl_share_init();
    bool ok = holder->share != nullptr &&
              curl_share_setopt(holder->share, CURLSHOPT_LOCKFUNC, LockShare) == CURLSHE_OK &&
              curl_share_setopt(holder->share, CURLSHOPT_UNLOCKFUNC, UnlockShare) == CURLSHE_OK &&
              curl_share_setopt(holder->share, CURLSHOPT_USERDATA, holder) == CURLSHE_OK &&
              curl_share_setopt(holder->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
              // Transfers run one per worker thread, so without a shared
              // cache every request would open (and handshake) a connection
              // of its own; the platform's URL loading keeps them alive.
              curl_share_setopt(holder->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              curl_share_setopt(holder->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(holder->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
        HN_LOG_ERROR("the shared cookie jar and connection cache cannot be set up");
        if (holder->share) curl_share_cleanup(holder->share);
        delete holder;
        curl_global_cleanup();
        return nullptr;
    }
    return holder;
}

void DestroyHttpCurlShare(HttpCurlShare *holder) {
    if (!holder) return;
    // Only reached once no connection holds the registry, so no transfer
    // uses the share any more.
    CURLSHcode rc = curl_share_cleanup(holder->share);
    if (rc != CURLSHE_OK) {
        HN_LOG_ERROR("curl_share_cleanup failed: " << curl_share_strerror(rc));
        return;  // still in use: leaked rather than freed under a transfer
    }
    delete holder;
    curl_global_cleanup();
}

void HttpConnection::SetTransferSettings(const HttpTransferSettings &settings) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_settings = settings;
}

HttpTransferSettings HttpConnection::GetTransferSettings() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    return g_settings;
}

void HttpConnection::SetCaBundleForTesting(const char *path) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_caBundle = path ? path : "";
}

CurlHttpConnectionManager::CurlHttpConnectionManager(HttpCurlShare *share)
    : m_share(share), m_multi(nullptr), m_idleMulti(nullptr), m_cancelled(false) {}

CurlHttpConnectionManager::~CurlHttpConnectionManager() {
    if (m_idleMulti) curl_multi_cleanup(static_cast<CURLM *>(m_idleMulti));
}

void *CurlHttpConnectionManager::TakeMulti() {
    {
        AutoLock guard(m_lock);
        if (m_idleMulti) {
            void *multi = m_idleMulti;
            m_idleMulti = nullptr;
            return multi;
        }
    }
    return curl_multi_init();
}

void CurlHttpConnectionManager::GiveBackMulti(void *multi) {
    {
        AutoLock guard(m_lock);
        if (!m_idleMulti) {
            m_idleMulti = multi;
            return;
        }
    }
    curl_multi_cleanup(static_cast<CURLM *>(multi));
}

void CurlHttpConnectionManager::Cancel() {
    AutoLock guard(m_lock);
    m_cancelled = true;
    if (m_multi) curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

MethodResult<HttpResponsePtr> CurlHttpConnectionManager::DownloadData(const HttpRequest &request) {
    typedef MethodResult<HttpResponsePtr> Result;
    HttpRequestType type = request.GetRequestType();
    if (!HN_CHECK(type == HttpRequestTypePost || type == HttpRequestTypeGet,
                  "request.GetRequestType() == HttpRequestTypePost || request.GetRequestType() == "
                  "HttpRequestTypeGet")) {
        return Result::FromError(kErrorUnsupportedRequestType);
    }

    HttpTransferSettings settings;
    std::string caBundle;
    {
        std::lock_guard<std::mutex> guard(g_settingsLock);
        settings = g_settings;
        caBundle = g_caBundle;
    }

    Transfer transfer;
    transfer.maxBodyBytes = settings.maxResponseBodyBytes;
    const uint64_t ownCap = request.GetMaxResponseBytes();
    if (ownCap != 0 && ownCap < transfer.maxBodyBytes) transfer.maxBodyBytes = ownCap;
    transfer.cancelled = &m_cancelled;
    transfer.bodyResent = type == HttpRequestTypePost;

    EasyTransfer handles;
    handles.easy = curl_easy_init();
    // The multi handle (and its wake-up pair) is kept for the manager's next
    // transfer: making one costs more than a transfer on a kept connection.
    handles.multi = static_cast<CURLM *>(TakeMulti());
    handles.giveBack = [this](CURLM *multi) { GiveBackMulti(multi); };
    if (!handles.easy || !handles.multi) {
        HN_LOG_ERROR("libcurl handles cannot be created");
        return Result::FromError(kErrorNoReason);
    }
    CURL *easy = handles.easy;
    transfer.easy = easy;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };

    // The body is sent exactly as held: its bytes and its real length, so
    // zero bytes and UTF-8 survive. curl writes the one Content-Length.
    String body;
    String url;
    if (type == HttpRequestTypePost) {
        body = request.GetPostData().empty() ? request.GetUrl().GetUrlEncodedParameterList(true).GetValue()
                                             : request.GetPostData();
        url = request.GetUrl().ToStringWithoutParameters();
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.length()));
        set(CURLOPT_POSTFIELDS, body.data());
    } else {
        url = request.GetUrl().ToStringWithParameters(true).GetValue();
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_URL, url.c_str());

    static const char *const kHeaders[] = {"Accept: */*", "Accept-Encoding: identity", "Expect:"};
    for (const char *header : kHeaders) {
        curl_slist *grown = curl_slist_append(handles.headers, header);
        if (!grown) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
        handles.headers = grown;
    }
    set(CURLOPT_HTTPHEADER, handles.headers);

    if (m_share) {
        set(CURLOPT_SHARE, m_share->share);
        // The shared cache keeps one idle connection per pooled connection
        // (the pool has processing_mode of them); libcurl's default is 5.
        // The limit that counts is the multi handle's: left unset it is four
        // per handle added, so a shared cache of more than four connections
        // would close one each time a transfer hands its connection back.
        const uint32_t mode = g_hn_sdk_config.processing_mode;
        const long keep = long(mode < 5 ? 5 : mode > 2048 ? 2048 : mode);
        set(CURLOPT_MAXCONNECTS, keep);
        if (rc == CURLE_OK && curl_multi_setopt(handles.multi, CURLMOPT_MAXCONNECTS, keep) != CURLM_OK)
            rc = CURLE_FAILED_INIT;
    }
    set(CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    set(CURLOPT_NOSIGNAL, 1L);
    // A URL with user info is refused: it names one host and connects to
    // another, and would send its user part as an Authorization header.
    set(CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 16L);
    set(CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSeconds);
    set(CURLOPT_TIMEOUT, settings.totalTimeoutSeconds);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.empty()) set(CURLOPT_CAINFO, caBundle.c_str());
    set(CURLOPT_WRITEFUNCTION, OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    if (rc != CURLE_OK) {
        HN_LOG_ERROR("curl_easy_setopt failed: " << curl_easy_strerror(rc));
        return Result::FromError(MapCurlError(rc, FailureContext()));
    }

    {
        AutoLock guard(m_lock);
        if (m_cancelled) return Result::FromError(kErrorCancelled);
        if (curl_multi_add_handle(handles.multi, easy) != CURLM_OK) {
            HN_LOG_ERROR("curl_multi_add_handle failed");
            return Result::FromError(kErrorNoReason);
        }
        handles.added = true;
        m_multi = handles.multi;
    }

    bool finished = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(handles.multi, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(handles.multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (m_cancelled) {
            result = CURLE_ABORTED_BY_CALLBACK;
            finished = true;
            break;
        }
        if (mc == CURLM_OK && running > 0) mc = curl_multi_poll(handles.multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK || running == 0) {
            HN_LOG_ERROR("the transfer loop failed: " << curl_multi_strerror(mc));
            break;
        }
    }

    {
        AutoLock guard(m_lock);
        m_multi = nullptr;
    }

    if (!finished) return Result::FromError(m_cancelled ? kErrorCancelled : kErrorNoReason);
    char *peer = nullptr;
    transfer.failure.connected = curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer && peer[0];
    if (result == CURLE_OK && (transfer.inHead || !transfer.headEnded)) {
        // libcurl takes a reply that ends inside its header block for a
        // complete one; it is a lost connection.
        result = CURLE_PARTIAL_FILE;
    }
    if (result != CURLE_OK) {
        // Any failure wins over what arrived before it, the head included.
        uint32_t error = m_cancelled ? kErrorCancelled : MapCurlError(result, transfer.failure);
        if (error != kErrorCancelled)
            HN_LOG_WARNING("transfer of " << LoggedUrl(request.GetUrl()) << " (" << body.length()
                                          << " body bytes) failed: " << curl_easy_strerror(result) << " ("
                                          << int(result) << "), error=" << error);
        return Result::FromError(error);
    }

    long status = 0;
    char *contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    if (status == 0) return Result::FromError(kErrorNoReason);
    if (transfer.body.empty()) return Result(HttpResponse::Create(static_cast<unsigned int>(status)));
    return Result(HttpResponse::Create(static_cast<unsigned int>(status),
                                       HttpContentType(String(contentType ? contentType : "")), transfer.body));
}

HttpConnectionImpl::HttpConnectionImpl(HttpCurlShare *share) : m_manager(share) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this));
}

HttpConnectionImpl::~HttpConnectionImpl() { HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this)); }

MethodResult<HttpResponsePtr> HttpConnectionImpl::DownloadData(const HttpRequest &request,
                                                               const HttpCookieManagerPtr &) {
    return m_manager.DownloadData(request);
}

void HttpConnectionImpl::Cancel() { m_manager.Cancel(); }

}  // namespace HalynSystem
