// WebClient: the client of the account service's web interface. Every
// operation is a Begin/End pair: Begin builds a POST to one script of the
// service, queues it and hands it to the HTTP pool at once; the completion
// checks the reply (HTTP status, XML, the service's status and code), keeps
// the session token, signs in again once when the service reports the
// session gone, and runs the caller's callback; End reads the parsed reply.
//
// A client, its requests and their results belong to one apartment (the
// command handler's): every call and every completion runs there, so nothing
// here takes a lock. The pool's callbacks come back on the calling apartment.
#pragma once

#include <cstdint>
#include <memory>

#include "halyn.core/SipUri.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpResponse.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/LoginConfiguration.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "halyn.web/VoiceFont.h"

namespace HalynWeb {

enum ClientRequestState : uint32_t {
    ClientRequestStateInitialRequest = 0,   // a reply code 202 may lead to a sign-in again
    ClientRequestStateReauthenticating = 1, // the sign-in again runs for this request
    ClientRequestStateFinalRequest = 2,     // 202 is an error like any other
};

// The enumerator name, or the decimal number for other values.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ClientRequestState state);

class ClientRequestAsyncResult;
typedef HalynSystem::SmartPtr<ClientRequestAsyncResult> ClientRequestAsyncResultPtr;

// One request through its life: the request as Begin built it (never with
// the session token), its state and the last well-formed reply.
class ClientRequestAsyncResult : public HalynSystem::AsyncResult {
    HALYN_CLASS_NAME(ClientRequestAsyncResult, HalynSystem::AsyncResult)

public:
    static ClientRequestAsyncResultPtr Create(const HalynSystem::HttpRequest &request,
                                              const HalynSystem::AsyncCallbackPtr &callback,
                                              const HalynSystem::SharedStaObjectPtr &state,
                                              ClientRequestState initialState, bool isLogin);

    const HalynSystem::HttpRequest &GetRequest() const;
    ClientRequestState GetRequestState() const { return m_requestState; }
    void SetRequestState(ClientRequestState state) { m_requestState = state; }
    bool GetIsLogin() const { return m_isLogin; }
    const HalynSystem::XmlDocument &GetReplyDocument() const { return *m_replyDocument; }
    // An empty document in place of the last reply's, for the next reply.
    HalynSystem::XmlDocument &NewReplyDocument();
    const HalynSystem::String &GetReplyText() const { return m_replyText; }
    const HalynSystem::HttpContentType &GetReplyContentType() const { return m_replyContentType; }
    void SetReply(const HalynSystem::String &text, const HalynSystem::HttpContentType &type) {
        m_replyText = text;
        m_replyContentType = type;
    }

private:
    ClientRequestAsyncResult(const HalynSystem::HttpRequest &request,
                             const HalynSystem::AsyncCallbackPtr &callback,
                             const HalynSystem::SharedStaObjectPtr &state,
                             ClientRequestState initialState, bool isLogin);

    std::unique_ptr<HalynSystem::XmlDocument> m_replyDocument;
    HalynSystem::HttpRequest m_request;
    ClientRequestState m_requestState;
    HalynSystem::String m_replyText;
    HalynSystem::HttpContentType m_replyContentType;
    bool m_isLogin;
};

class WebClient;
typedef HalynSystem::SmartPtr<WebClient> WebClientPtr;

class WebClient : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(WebClient, HalynSystem::SharedStaObject)

public:
    static WebClientPtr Create(const HalynSystem::HttpUrl &server,
                               const HalynSystem::HttpConnectionPoolPtr &pool,
                               const HalynSystem::HttpCookieManagerPtr &cookieManager,
                               const HalynSystem::String &httpProxyServer, short httpProxyPort);
    // Wipes the remembered password and tokens.
    ~WebClient() override;

    // The request pattern every operation follows: a POST of url, queued
    // and started at once. A sign-in again may follow a reply code 202.
    HalynSystem::AsyncResultPtr Execute(const HalynSystem::HttpUrl &url,
                                        const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state);
    // The same with body as the POST's content.
    HalynSystem::AsyncResultPtr ExecutePost(const HalynSystem::HttpUrl &url, const HalynSystem::String &body,
                                            const HalynSystem::AsyncCallbackPtr &callback,
                                            const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::AsyncResultPtr Execute(const HalynSystem::HttpUrl &url, const HalynSystem::String &prologue,
                                        const HalynSystem::FilePath &file, const HalynSystem::String &epilogue,
                                        unsigned int uploadSpeed, const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state);
    // A request of the download type, completed without XML checks (the
    // transport refuses the type with 3007).
    HalynSystem::AsyncResultPtr ExecuteFileDownload(const HalynSystem::HttpUrl &url,
                                                    const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);

    // A copy of the server URL with the script appended and, when mode is
    // not null, the parameter "mode" set: the start of every operation.
    HalynSystem::HttpUrl GetScriptUrl(const char *script, const char *mode = nullptr) const;
    // Queues a request of the given state and starts it (the operations that
    // must never sign in again use ClientRequestStateFinalRequest).
    HalynSystem::AsyncResultPtr Enqueue(const HalynSystem::HttpRequest &request,
                                        const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state,
                                        ClientRequestState initialState, bool isLogin);
    // The request behind ar when it completed without error; otherwise its
    // error (3001 for a result that is not a web request).
    static HalynSystem::MethodResult<ClientRequestAsyncResult *> EndRequest(const HalynSystem::AsyncResultPtr &ar);

    void SetUri(const HalynCore::SipUri &uri) { m_uri = uri; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetHttpProxyServer(const HalynSystem::String &server) { m_httpProxyServer = server; }
    void SetHttpProxyPort(unsigned int port) { m_httpProxyPort = static_cast<int32_t>(port); }
    bool GetIsLoggedIn() const { return !m_authToken.empty(); }
    const HalynSystem::HttpUrl &GetServer() const { return m_server; }
    // Queued and running requests go on; the pool's close ends them.
    void Shutdown() {}

    // Sign-in by user id and password, or by authToken when it is not empty.
    HalynSystem::AsyncResultPtr BeginLogin(const HalynSystem::String &userName, const HalynSystem::String &password,
                                           const HalynSystem::String &authToken,
                                           const HalynSystem::String &displayName,
                                           const HalynSystem::String &userApp, const HalynSystem::String &appToken,
                                           const HalynSystem::String &accessToken,
                                           const HalynSystem::AsyncCallbackPtr &callback,
                                           const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::AutoPtr<HalynSystem::HttpRequest> GetLoginRequest(
        const HalynSystem::String &userName, const HalynSystem::String &password,
        const HalynSystem::String &authToken, const HalynSystem::String &displayName,
        const HalynSystem::String &userApp, const HalynSystem::String &appToken,
        const HalynSystem::String &accessToken) const;
    HalynSystem::MethodResult<LoginConfigurationPtr> EndLogin(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginLogout(const HalynSystem::AsyncCallbackPtr &callback,
                                            const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndLogout(const HalynSystem::AsyncResultPtr &ar);

    HalynSystem::AsyncResultPtr BeginPrelogin(const HalynSystem::AsyncCallbackPtr &callback,
                                              const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<PreLoginConfigurationPtr> EndPrelogin(const HalynSystem::AsyncResultPtr &ar);

    HalynSystem::AsyncResultPtr BeginGetSessionFonts(const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<VoiceFontMapPtr> EndGetSessionFonts(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginGetTemplateFonts(const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<VoiceFontMapPtr> EndGetTemplateFonts(const HalynSystem::AsyncResultPtr &ar);

    // The pool's completion of one transfer; runs on the client's apartment.
    void OnHttpRequestCompleted(const HalynSystem::AsyncResultPtr &ar);

private:
    WebClient(const HalynSystem::HttpUrl &server, const HalynSystem::HttpConnectionPoolPtr &pool,
              const HalynSystem::HttpCookieManagerPtr &cookieManager, const HalynSystem::String &httpProxyServer,
              short httpProxyPort);

    void StartNextRequest();
    // Hands a copy of request to the pool, with the token when it may go there.
    void StartTransfer(const HalynSystem::HttpRequest &request, const ClientRequestAsyncResultPtr &result);
    bool IsOwnServer(const HalynSystem::HttpUrl &url) const;
    void WarnIfCredentialsInClear(const HalynSystem::HttpRequest &request);
    void RememberCredentials(const HalynSystem::HttpRequest &request);
    void SignInAgain(const ClientRequestAsyncResultPtr &result);
    HalynSystem::MethodResult<VoiceFontMapPtr> EndFonts(const HalynSystem::AsyncResultPtr &ar);

    HalynSystem::Vector<ClientRequestAsyncResultPtr> m_requestQueue;
    HalynSystem::HttpConnectionPoolPtr m_pool;
    HalynSystem::HttpUrl m_server;
    HalynSystem::String m_userId;
    HalynSystem::String m_password;
    HalynSystem::String m_userApp;
    HalynSystem::String m_authToken;
    HalynSystem::String m_appToken;
    HalynSystem::String m_httpProxyServer;
    int32_t m_httpProxyPort;
    HalynCore::SipUri m_uri;
    HalynSystem::HttpCookieManagerPtr m_cookieManager;
    bool m_warnedPlainHttp;
};

// The number a refused request reports, before the service offset: the
// special number of a known (code, message) pair, else the code itself.
uint32_t MapServiceError(uint32_t code, const HalynSystem::String &message);

}  // namespace HalynWeb
