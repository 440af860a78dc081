#include "halyn.web/WebClient.h"

#include <string.h>

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.web/Module.h"

using namespace HalynSystem;

namespace HalynWeb {

namespace {

// The transport refuses this type; its reply is completed without checks.
constexpr HttpRequestType kRequestTypeDownload = static_cast<HttpRequestType>(2);
constexpr uint32_t kCodeSessionGone = 202;

// Overwrites a secret before its memory goes back to the allocator.
void Wipe(String &secret) {
    if (!secret.empty()) explicit_bzero(const_cast<char *>(secret.data()), secret.length());
    secret.clear();
}

void Replace(String &secret, const String &value) {
    Wipe(secret);
    secret = value;
}

enum MatchKind { Equals, BeginsWith };

struct ErrorRow {
    uint32_t code;
    uint32_t otherCode;  // 0: one code only
    MatchKind kind;
    const char *text;
    uint32_t special;
};

// Known refusals the callers tell apart; rows of one code are tried in
// order and the first match wins.
const ErrorRow kErrorRows[] = {
    {300, 302, Equals, "Required parameter(s) missing or invalid.: pagesize must be from 1 to 200", 40001},
    {300, 302, BeginsWith, "Required parameter(s) missing or invalid.: chan_id", 40002},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: chan_desc must be 1 to 127 characters in length",
     40003},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: chan_limit must be a value from 2 to 5000", 40004},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: chan_max_gain must be from 0 to 5.", 40005},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: chan_dist_model must be 0 1 2 or 3", 40006},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: fav_id must be > 0", 40007},
    {300, 302, Equals, "Required parameter(s) missing or invalid.: group_id must be > 0", 40008},
    {300, 302, BeginsWith, "Required parameter(s) missing or invalid.: UNKNOWN CHANNEL", 40009},
    {300, 0, BeginsWith, "Unable to parse argument.: watcher", 40010},
    {302, 0, BeginsWith, "Unable to parse argument.: watcher", 40011},
    {441, 0, BeginsWith, "Failed to ban / unban user from channel.: ERROR: 439 Unknown Channel or Folder.", 40012},
    {441, 0, BeginsWith, "Failed to ban / unban user from channel.: Cannot ban guest users.", 40013},
    {441, 0, BeginsWith, "Failed to ban / unban user from channel.: Cannot ban/unban guest users.", 40015},
    {441, 0, BeginsWith, "Failed to ban / unban user from channel.: Cannot ban/unban users from ephemeral channels",
     40014},
    {471, 0, BeginsWith, "Failed adding channel favorite. Channel favorite already exists. ( 1207 )", 40016},
    {212, 0, BeginsWith, "Account not allowed to perform operation. Unknown channel or folder. ( 1108 )", 40017},
    {212, 0, BeginsWith, "Account not allowed to perform operation. Channel password missing or incorrect. ( 1512 )",
     40018},
    {900, 0, BeginsWith, "Conference server command error.: 404 Channel info not available", 40017},
};

// The parameters that carry credentials.
bool CarriesCredentials(const HttpUrl &url) {
    static const char *const kNames[] = {"pwd", "auth_token", "app_token", "access_token"};
    for (const char *name : kNames)
        if (!url.GetParameterValue(name).empty()) return true;
    return false;
}

}  // namespace

uint32_t MapServiceError(uint32_t code, const String &message) {
    for (const ErrorRow &row : kErrorRows) {
        if (code != row.code && (row.otherCode == 0 || code != row.otherCode)) continue;
        size_t length = strlen(row.text);
        bool match = row.kind == Equals ? message.length() == length && memcmp(message.data(), row.text, length) == 0
                                        : message.length() >= length && memcmp(message.data(), row.text, length) == 0;
        if (match) return row.special;
    }
    return code;
}

OStream &operator<<(OStream &stream, ClientRequestState state) {
    switch (state) {
    case ClientRequestStateInitialRequest:
        return stream << "ClientRequestStateInitialRequest";
    case ClientRequestStateReauthenticating:
        return stream << "ClientRequestStateReauthenticating";
    case ClientRequestStateFinalRequest:
        return stream << "ClientRequestStateFinalRequest";
    }
    return stream << static_cast<uint32_t>(state);
}

// ClientRequestAsyncResult

ClientRequestAsyncResult::ClientRequestAsyncResult(const HttpRequest &request, const AsyncCallbackPtr &callback,
                                                   const SharedStaObjectPtr &state, ClientRequestState initialState,
                                                   bool isLogin)
    : AsyncResult(callback, state),
      m_replyDocument(new XmlDocument()),
      m_request(request),
      m_requestState(initialState),
      m_isLogin(isLogin) {}

XmlDocument &ClientRequestAsyncResult::NewReplyDocument() {
    m_replyDocument.reset(new XmlDocument());
    return *m_replyDocument;
}

void ClientRequestAsyncResult::ReleaseReply() {
    m_replyDocument.reset(new XmlDocument());
    Wipe(m_replyText);
}

ClientRequestAsyncResultPtr ClientRequestAsyncResult::Create(const HttpRequest &request,
                                                             const AsyncCallbackPtr &callback,
                                                             const SharedStaObjectPtr &state,
                                                             ClientRequestState initialState, bool isLogin) {
    // The request's trace text masks every secret parameter.
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(request), HN_ARG(initialState), HN_ARG(isLogin));
    return ClientRequestAsyncResultPtr::FromNew(
        new ClientRequestAsyncResult(request, callback, state, initialState, isLogin));
}

const HttpRequest &ClientRequestAsyncResult::GetRequest() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("m_request", m_request));
    return m_request;
}

// WebClient

WebClient::WebClient(const HttpUrl &server, const HttpConnectionPoolPtr &pool,
                     const HttpCookieManagerPtr &cookieManager, const String &httpProxyServer, short httpProxyPort)
    : m_pool(pool),
      m_server(server),
      m_httpProxyServer(httpProxyServer),
      m_httpProxyPort(httpProxyPort),
      m_cookieManager(cookieManager),
      m_warnedPlainHttp(false) {
    Module::Instance();
}

WebClient::~WebClient() {
    Wipe(m_password);
    Wipe(m_authToken);
    Wipe(m_appToken);
}

WebClientPtr WebClient::Create(const HttpUrl &server, const HttpConnectionPoolPtr &pool,
                               const HttpCookieManagerPtr &cookieManager, const String &httpProxyServer,
                               short httpProxyPort) {
    return WebClientPtr::FromNew(new WebClient(server, pool, cookieManager, httpProxyServer, httpProxyPort));
}

HttpUrl WebClient::GetScriptUrl(const char *script, const char *mode) const {
    HttpUrl url(m_server);
    url.AddPathComponent(script);
    if (mode) url.SetParameterValue("mode", mode);
    return url;
}

AsyncResultPtr WebClient::Enqueue(const HttpRequest &request, const AsyncCallbackPtr &callback,
                                  const SharedStaObjectPtr &state, ClientRequestState initialState, bool isLogin) {
    ClientRequestAsyncResultPtr result =
        ClientRequestAsyncResult::Create(request, callback, state, initialState, isLogin);
    m_requestQueue.push_back(result);
    StartNextRequest();
    return AsyncResultPtr(result);
}

AsyncResultPtr WebClient::Execute(const HttpUrl &url, const AsyncCallbackPtr &callback,
                                  const SharedStaObjectPtr &state) {
    HttpRequest request(url, m_httpProxyServer, static_cast<unsigned int>(m_httpProxyPort));
    return Enqueue(request, callback, state, ClientRequestStateInitialRequest, false);
}

AsyncResultPtr WebClient::ExecutePost(const HttpUrl &url, const String &body, const AsyncCallbackPtr &callback,
                                      const SharedStaObjectPtr &state) {
    HttpRequest request(url, body);
    return Enqueue(request, callback, state, ClientRequestStateInitialRequest, false);
}

AsyncResultPtr WebClient::Execute(const HttpUrl &url, const String &prologue, const FilePath &file,
                                  const String &epilogue, unsigned int uploadSpeed, const AsyncCallbackPtr &callback,
                                  const SharedStaObjectPtr &state) {
    HttpRequest request(url, prologue, file, epilogue, true, uploadSpeed);
    return Enqueue(request, callback, state, ClientRequestStateInitialRequest, false);
}

AsyncResultPtr WebClient::ExecuteFileDownload(const HttpUrl &url, const AsyncCallbackPtr &callback,
                                              const SharedStaObjectPtr &state) {
    HttpRequest request(url, kRequestTypeDownload);
    return Enqueue(request, callback, state, ClientRequestStateInitialRequest, false);
}

MethodResult<ClientRequestAsyncResult *> WebClient::EndRequest(const AsyncResultPtr &ar) {
    ClientRequestAsyncResultPtr result(ar);
    if (!HN_CHECK(result.Get() != nullptr, "ar is ClientRequestAsyncResult"))
        return MethodResult<ClientRequestAsyncResult *>::FromError(kErrorInvalidArgument);
    if (result->GetException() != 0) return MethodResult<ClientRequestAsyncResult *>::FromError(result->GetException());
    return MethodResult<ClientRequestAsyncResult *>(result.Get());
}

void WebClient::StartNextRequest() {
    // A completion inside BeginDownload may drop the caller's last reference.
    WebClientPtr self(this);
    while (!m_requestQueue.empty()) {
        ClientRequestAsyncResultPtr next = m_requestQueue.front();
        m_requestQueue.pop_front();
        StartTransfer(next->GetRequest(), next);
    }
}

bool WebClient::IsOwnServer(const HttpUrl &url) const {
    // Read as the transfer reads them, so a crafted authority cannot name
    // this server and connect to another.
    MethodResult<HttpOrigin> theirs = url.GetOrigin();
    if (theirs.Failed()) return false;
    MethodResult<HttpOrigin> mine = m_server.GetOrigin();
    return mine.Succeeded() && mine.GetValue() == theirs.GetValue();
}

void WebClient::WarnIfCredentialsInClear(const HttpRequest &request) {
    if (m_warnedPlainHttp || request.GetUrl().IsSecure() || !CarriesCredentials(request.GetUrl())) return;
    m_warnedPlainHttp = true;
    HN_LOG_WARNING("credentials are sent to the account service over plain http");
}

void WebClient::StartTransfer(const HttpRequest &request, const ClientRequestAsyncResultPtr &result) {
    HttpRequest copy(request);
    // The session token goes only where it came from.
    if (!m_authToken.empty() && IsOwnServer(copy.GetUrl())) {
        HttpUrl url(copy.GetUrl());
        url.SetParameterValue("auth_token", m_authToken, true);
        copy.SetUrl(url);
    }
    WarnIfCredentialsInClear(copy);
    if (!HN_CHECK(m_pool.Get() != nullptr, "m_pool != NULL")) {
        result->SetException(kErrorInvalidState, false);
        return;
    }
    m_pool->BeginDownload(copy, m_cookieManager,
                          AsyncCallbackAdapter<WebClient>::Create(this, &WebClient::OnHttpRequestCompleted),
                          SharedStaObjectPtr(result));
}

void WebClient::RememberCredentials(const HttpRequest &request) {
    const HttpUrl &url = request.GetUrl();
    Replace(m_userId, url.GetParameterValue("userid"));
    Replace(m_password, url.GetParameterValue("pwd"));
    Replace(m_userApp, url.GetParameterValue("user_app"));
    Replace(m_appToken, url.GetParameterValue("app_token"));
}

void WebClient::SignInAgain(const ClientRequestAsyncResultPtr &result) {
    HN_LOG_INFO("the session is gone; signing in again");
    Wipe(m_authToken);
    result->SetRequestState(ClientRequestStateReauthenticating);
    AutoPtr<HttpRequest> login =
        GetLoginRequest(m_userId, m_password, String(), String(), m_userApp, m_appToken, String());
    WarnIfCredentialsInClear(*login);
    m_pool->BeginDownload(*login, m_cookieManager,
                          AsyncCallbackAdapter<WebClient>::Create(this, &WebClient::OnHttpRequestCompleted),
                          SharedStaObjectPtr(result));
}

void WebClient::OnHttpRequestCompleted(const AsyncResultPtr &ar) {
    WebClientPtr self(this);
    ClientRequestAsyncResultPtr result(ar->GetState());
    if (!HN_CHECK(result.Get() != nullptr, "state is ClientRequestAsyncResult")) return;
    MethodResult<HttpResponsePtr> download = m_pool->EndDownload(ar);
    const HttpResponse *response = download.GetValue().Get();
    // Lengths only: bodies may hold credentials.
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("error", download.GetError()),
             HN_NAMED_ARG("status", response ? response->GetResponseCode() : 0u),
             HN_NAMED_ARG("length", response ? static_cast<unsigned int>(response->GetContent().length()) : 0u),
             HN_NAMED_ARG("state", result->GetRequestState()));

    uint32_t error = kErrorNone;
    if (download.Failed()) {
        error = download.GetError();
    } else if (!response) {
        error = kErrorNoReason;
    } else if (response->GetResponseCode() != 200) {
        error = response->GetResponseCode();
    } else if (result->GetRequest().GetRequestType() == kRequestTypeDownload) {
        result->SetComplete(false);
    } else if ((error = Parse(result->NewReplyDocument(), response->GetContent()).GetError()) == kErrorNone) {
        XmlElement root = result->GetReplyDocument().RootElement();
        bool refused = root.XPathGetStringDefault("//status/text()", String()) == "ERR";
        uint32_t code = 0;
        if (refused) {
            String message = root.XPathGetStringDefault("//msg/text()", String());
            code = MapServiceError(root.XPathGetUint32Default("//code/text()", 0), message);
        } else if (result->GetRequestState() == ClientRequestStateReauthenticating ||
                   IsOwnServer(result->GetRequest().GetUrl())) {
            // A session token is taken only from the service's own server
            // (a sign-in again always goes there).
            String token = root.XPathGetStringDefault("//auth_token/text()", String());
            if (!token.empty()) Replace(m_authToken, token);
            Wipe(token);
        }
        result->SetReply(response->GetContent(), response->GetContentType());

        switch (result->GetRequestState()) {
        case ClientRequestStateInitialRequest:
            if (!refused) {
                result->SetComplete(false);
            } else if (code == kCodeSessionGone && !m_userId.empty() && !m_password.empty()) {
                SignInAgain(result);
            } else {
                error = kErrorWebServiceBase + code;
            }
            break;
        case ClientRequestStateReauthenticating:
            if (!refused) {
                // The repeat goes straight to the pool, with the new token.
                result->SetRequestState(ClientRequestStateFinalRequest);
                StartTransfer(result->GetRequest(), result);
            } else {
                error = kErrorWebServiceBase + code;
            }
            break;
        default:
            if (!refused) {
                if (result->GetIsLogin()) RememberCredentials(result->GetRequest());
                result->SetComplete(false);
            } else {
                error = kErrorWebServiceBase + code;
            }
            break;
        }
    }
    if (error != kErrorNone) result->SetException(error, false);
    StartNextRequest();
}

}  // namespace HalynWeb
