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
//
// A list in a reply (buddies, groups, rules, fonts, directory, favourites,
// pages) may hold at most 100,000 entries (kMaxListEntries); a longer one
// fails the End call with 3004 before any entry is read. The session token
// goes only to, and is taken only from, the service's own origin as libcurl
// reads it (HttpUrl::GetOrigin); a URL with user info is never that origin.
#pragma once

#include <cstdint>
#include <memory>

#include "halyn.core/CallStatistics.h"
#include "halyn.core/EventAggregator.h"
#include "halyn.core/MediaCookie.h"
#include "halyn.core/Position.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpResponse.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Pair.h"
#include "halyn.system/Set.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/Account.h"
#include "halyn.web/Buddy.h"
#include "halyn.web/Channel.h"
#include "halyn.web/LoginConfiguration.h"
#include "halyn.web/MatchRule.h"
#include "halyn.web/Participant.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "halyn.web/VoiceFont.h"

namespace HalynWeb {

// Limits a request to one renewed sign-in. A request that starts as Initial and gets code 202
// waits as Reauthenticating, and is then sent again as Final, where a second 202 ends it with an
// error. Without the last state, a service that keeps answering 202 would cause an endless loop of
// sign-ins.
enum ClientRequestState : uint32_t {
    ClientRequestStateInitialRequest = 0,    // a reply code 202 may lead to a sign-in again
    ClientRequestStateReauthenticating = 1,  // the sign-in again runs for this request
    ClientRequestStateFinalRequest = 2,      // 202 is an error like any other
};

// The enumerator name, or the decimal number for other values.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ClientRequestState state);

// How a connect command changes a channel of the media dialog.
enum JoinType : uint32_t {
    JoinTypeJoin = 0,
    JoinTypeLeave = 1,
    JoinTypeRemove = 2,
};

// Declared ahead so that the smart pointer type exists before the class body, where Create returns
// it.
class ClientRequestAsyncResult;
typedef HalynSystem::SmartPtr<ClientRequestAsyncResult> ClientRequestAsyncResultPtr;

// One request through its life: the request as Begin built it (never with
// the session token), its state and the last well-formed reply.
class ClientRequestAsyncResult : public HalynSystem::AsyncResult {
    HALYN_CLASS_NAME(ClientRequestAsyncResult, HalynSystem::AsyncResult)

public:
    // The request, the callback and the sign-in mark are fixed here; of the arguments, the state
    // has a setter on this class. Pass ClientRequestStateFinalRequest for work that must not
    // trigger another sign-in, such as the sign-in itself.
    static ClientRequestAsyncResultPtr Create(const HalynSystem::HttpRequest &request,
                                              const HalynSystem::AsyncCallbackPtr &callback,
                                              const HalynSystem::SharedStaObjectPtr &state,
                                              ClientRequestState initialState, bool isLogin);

    // The stored request lacks the session token because StartTransfer adds it to a copy. That is
    // what makes a second sending work: after a renewed sign-in the same request goes out with the
    // new token, with no old one to remove.
    const HalynSystem::HttpRequest &GetRequest() const;
    ClientRequestState GetRequestState() const { return m_requestState; }
    // Stores the value without checking the transition, so the caller keeps the order Initial,
    // Reauthenticating, Final. Setting a request back to Initial would allow it another sign-in.
    void SetRequestState(ClientRequestState state) { m_requestState = state; }
    // Marks the request as a sign-in, so that the completion can tell its reply from that of an
    // ordinary operation. It has no setter and holds for the whole life of the request.
    bool GetIsLogin() const { return m_isLogin; }
    // Dereferences the pointer without a test, so it needs a document in place. References taken
    // from it, including elements inside the document, end when NewReplyDocument or ReleaseReply
    // drops that document; copy what is needed before then.
    const HalynSystem::XmlDocument &GetReplyDocument() const { return *m_replyDocument; }
    // An empty document in place of the last reply's, for the next reply.
    HalynSystem::XmlDocument &NewReplyDocument();
    // The reply as text, kept next to the parsed document for callers that want the body as it
    // came. Read it before ReleaseReply.
    const HalynSystem::String &GetReplyText() const { return m_replyText; }
    const HalynSystem::HttpContentType &GetReplyContentType() const { return m_replyContentType; }
    // Sets the text and its type together, so that the two describe the same reply. When a request
    // is sent twice, the second reply replaces both.
    void SetReply(const HalynSystem::String &text, const HalynSystem::HttpContentType &type) {
        m_replyText = text;
        m_replyContentType = type;
    }
    // Drops the parsed reply and its text once the record is read: a reply
    // may be many times larger in memory than what its record keeps.
    void ReleaseReply();

private:
    // Private, so that Create remains the one way in and a request is owned by a smart pointer
    // from the start. The queue, the pool's callback and the caller can then share it.
    ClientRequestAsyncResult(const HalynSystem::HttpRequest &request, const HalynSystem::AsyncCallbackPtr &callback,
                             const HalynSystem::SharedStaObjectPtr &state, ClientRequestState initialState,
                             bool isLogin);

    // Held by pointer so that a fresh document can take the place of the old one as a whole,
    // leaving nothing of an earlier reply behind. It has one owner and goes when this object goes.
    std::unique_ptr<HalynSystem::XmlDocument> m_replyDocument;
    // A copy of its own, so the request given to Create may be changed or destroyed while the
    // transfer runs. It also has to outlast the first sending, since the request may be sent
    // again.
    HalynSystem::HttpRequest m_request;
    // Belongs to this one request. Several requests can meet an expired session, and each carries
    // its own permission to sign in again.
    ClientRequestState m_requestState;
    HalynSystem::String m_replyText;
    HalynSystem::HttpContentType m_replyContentType;
    bool m_isLogin;
};

// Declared ahead so that WebClientPtr can be the return type of Create.
class WebClient;
typedef HalynSystem::SmartPtr<WebClient> WebClientPtr;

class WebClient : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(WebClient, HalynSystem::SharedStaObject)

public:
    static WebClientPtr Create(const HalynSystem::HttpUrl &server, const HalynSystem::HttpConnectionPoolPtr &pool,
                               const HalynSystem::HttpCookieManagerPtr &cookieManager,
                               const HalynSystem::String &httpProxyServer, short httpProxyPort);
    // Wipes the remembered password and tokens.
    ~WebClient() override;

    // The request pattern every operation follows: a POST of url, queued
    // and started at once. A sign-in again may follow a reply code 202.
    HalynSystem::AsyncResultPtr Execute(const HalynSystem::HttpUrl &url, const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state);
    // The same with body as the POST's content.
    HalynSystem::AsyncResultPtr ExecutePost(const HalynSystem::HttpUrl &url, const HalynSystem::String &body,
                                            const HalynSystem::AsyncCallbackPtr &callback,
                                            const HalynSystem::SharedStaObjectPtr &state);
    // The form for a body made of three parts: text, the content of a file, and more text. The
    // file is named by its path rather than passed as a string, unlike the body of ExecutePost.
    // uploadSpeed concerns the sending of that body and has no counterpart in the other overloads.
    HalynSystem::AsyncResultPtr Execute(const HalynSystem::HttpUrl &url, const HalynSystem::String &prologue,
                                        const HalynSystem::FilePath &file, const HalynSystem::String &epilogue,
                                        unsigned int uploadSpeed, const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state);
    // A request of the download type, completed without XML checks (the
    // transport refuses the type with 3007).
    HalynSystem::AsyncResultPtr ExecuteFileDownload(const HalynSystem::HttpUrl &url,
                                                    const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);

    // The largest replies the transfer takes for the fixed-form answers: a
    // prelogin document or a sign-in answer (with its font list) is a few
    // kilobytes; a larger one fails with 2^32 - 1103 before it is parsed.
    static constexpr uint64_t kMaxPreloginReplyBytes = 64 * 1024;
    // 1,048,576 bytes, sixteen times the prelogin limit of 65,536, because a sign-in answer can
    // carry a font list. A reply above it fails with 4294966193, which is 2^32 - 1103 written out.
    // Raise the limit if sign-in answers grow, or users with long lists can no longer sign in.
    static constexpr uint64_t kMaxSignInReplyBytes = 1024 * 1024;

    // A copy of the server URL with the script appended and, when mode is
    // not null, the parameter "mode" set: the start of every operation.
    HalynSystem::HttpUrl GetScriptUrl(const char *script, const char *mode = nullptr) const;
    // Queues a request of the given state and starts it (the operations that
    // must never sign in again use ClientRequestStateFinalRequest).
    HalynSystem::AsyncResultPtr Enqueue(const HalynSystem::HttpRequest &request,
                                        const HalynSystem::AsyncCallbackPtr &callback,
                                        const HalynSystem::SharedStaObjectPtr &state, ClientRequestState initialState,
                                        bool isLogin);
    // The request behind ar when it completed without error; otherwise its
    // error (3001 for a result that is not a web request).
    static HalynSystem::MethodResult<ClientRequestAsyncResult *> EndRequest(const HalynSystem::AsyncResultPtr &ar);

    // Sets the client's own SIP URI from outside. It is separate from the sign-in state: setting
    // it does not make GetIsLoggedIn true.
    void SetUri(const HalynCore::SipUri &uri) { m_uri = uri; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    // Server and port are stored by separate setters. When changing to another proxy, set both
    // before starting the next request, or the new server is combined with the old port.
    void SetHttpProxyServer(const HalynSystem::String &server) { m_httpProxyServer = server; }
    // The member is signed, hence the cast. The valid port range, 0 to 65535, passes through it
    // unchanged.
    void SetHttpProxyPort(unsigned int port) { m_httpProxyPort = static_cast<int32_t>(port); }
    // Derived from the token, so there is no second flag to keep in step. It tells what the client
    // holds, not what the service thinks: after a session expires at the service, this stays true
    // until the client drops the token.
    bool GetIsLoggedIn() const { return !m_authToken.empty(); }
    // A reference to the client's own URL. To build a request address use GetScriptUrl, which
    // works on a copy.
    const HalynSystem::HttpUrl &GetServer() const { return m_server; }
    // Queued and running requests go on; the pool's close ends them.
    void Shutdown() {}

    // Sign-in by user id and password, or by authToken when it is not empty.
    HalynSystem::AsyncResultPtr BeginLogin(const HalynSystem::String &userName, const HalynSystem::String &password,
                                           const HalynSystem::String &authToken, const HalynSystem::String &displayName,
                                           const HalynSystem::String &userApp, const HalynSystem::String &appToken,
                                           const HalynSystem::String &accessToken,
                                           const HalynSystem::AsyncCallbackPtr &callback,
                                           const HalynSystem::SharedStaObjectPtr &state);
    // Builds the sign-in request without sending it, and hands it to the caller, who then owns it.
    // The method is const, so it cannot store the credentials; RememberCredentials does that as a
    // separate step. Keep its parameters in step with those of BeginLogin, which adds just the
    // callback and the state.
    HalynSystem::AutoPtr<HalynSystem::HttpRequest> GetLoginRequest(
        const HalynSystem::String &userName, const HalynSystem::String &password, const HalynSystem::String &authToken,
        const HalynSystem::String &displayName, const HalynSystem::String &userApp, const HalynSystem::String &appToken,
        const HalynSystem::String &accessToken) const;
    // Gives the configuration from the sign-in answer, or the error of the request. A refused
    // sign-in arrives here as an error result, so test the result before using the pointer in it.
    HalynSystem::MethodResult<LoginConfigurationPtr> EndLogin(const HalynSystem::AsyncResultPtr &ar);
    // As in the other pairs, Begin returns at once and the outcome comes through the callback.
    // Every Begin uses the same result type, so the compiler does not notice when a result is
    // passed to the End of another operation; keep the pairs matched by hand.
    HalynSystem::AsyncResultPtr BeginLogout(const HalynSystem::AsyncCallbackPtr &callback,
                                            const HalynSystem::SharedStaObjectPtr &state);
    // Carries no value: the result tells whether the service accepted the command, and why not if
    // it refused.
    HalynSystem::VoidMethodResult EndLogout(const HalynSystem::AsyncResultPtr &ar);

    // Takes no credentials, because its answer is what a client needs before an account signs in.
    // It can run before BeginLogin.
    HalynSystem::AsyncResultPtr BeginPrelogin(const HalynSystem::AsyncCallbackPtr &callback,
                                              const HalynSystem::SharedStaObjectPtr &state);
    // Fills a new PreLoginConfiguration from the reply. Settings that the document leaves out keep
    // the defaults of that class, for example 65535 for the permitted codecs and 300 seconds for
    // the subscribe retry.
    HalynSystem::MethodResult<PreLoginConfigurationPtr> EndPrelogin(const HalynSystem::AsyncResultPtr &ar);

    // Asks for the fonts of the session. The template fonts are a separate request with a separate
    // result, so a caller that wants both lists starts both pairs.
    HalynSystem::AsyncResultPtr BeginGetSessionFonts(const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    // Shares its reading with EndGetTemplateFonts through EndFonts, and gives a map keyed by font
    // id. If two items have id 7, the first one stays. One faulty item, such as a font with an
    // empty definition (3010), fails the whole list, so a partial map is not returned.
    HalynSystem::MethodResult<VoiceFontMapPtr> EndGetSessionFonts(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginGetTemplateFonts(const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    // Has the same result type and the same errors as EndGetSessionFonts. Nothing in the returned
    // map tells the two lists apart, so the caller has to remember which request it came from.
    HalynSystem::MethodResult<VoiceFontMapPtr> EndGetTemplateFonts(const HalynSystem::AsyncResultPtr &ar);

    // Roster (buddies and groups).
    HalynSystem::AsyncResultPtr BeginListBuddiesAndGroups(const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    // Leaves the reading to ReadBuddiesAndGroups and gives buddies and groups in one container,
    // since they arrive in one reply.
    HalynSystem::MethodResult<BuddyContainerPtr> EndListBuddiesAndGroups(const HalynSystem::AsyncResultPtr &ar);
    // The state argument is an object of the caller's choice that travels with the request, so
    // that a callback can find its context again. The other Begin calls take it in the same way.
    HalynSystem::AsyncResultPtr BeginBuddySet(const BuddyPtr &buddy, const HalynSystem::AsyncCallbackPtr &callback,
                                              const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndBuddySet(const HalynSystem::AsyncResultPtr &ar);
    // Names the buddy by URI alone, whereas BeginBuddySet needs the whole record. A caller can
    // therefore delete without having loaded the roster.
    HalynSystem::AsyncResultPtr BeginBuddyDelete(const HalynCore::SipUri &buddy,
                                                 const HalynSystem::AsyncCallbackPtr &callback,
                                                 const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndBuddyDelete(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginBuddyGroupSet(const BuddyGroupPtr &group,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    // Returns a number where the other buddy commands return none. It has the type that
    // BeginBuddyGroupDelete takes as its groupId.
    HalynSystem::MethodResult<uint32_t> EndBuddyGroupSet(const HalynSystem::AsyncResultPtr &ar);
    // Groups are named by number and buddies by URI, so the two delete calls cannot be confused by
    // their arguments.
    HalynSystem::AsyncResultPtr BeginBuddyGroupDelete(uint32_t groupId, const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndBuddyGroupDelete(const HalynSystem::AsyncResultPtr &ar);

    // Block and accept rules.
    HalynSystem::AsyncResultPtr BeginListBlockRules(const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);
    // The map is keyed by match rule, so a caller can look up a rule by type and mask without
    // walking the list. The map belongs to the caller, and the rules in it are reference-counted.
    HalynSystem::MethodResult<BlockRuleMapPtr> EndListBlockRules(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginListAcceptRules(const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    // The same shape as the block rules, but a separate map: a match rule may appear in both, and
    // neither call decides which of the two wins.
    HalynSystem::MethodResult<AcceptRuleMapPtr> EndListAcceptRules(const HalynSystem::AsyncResultPtr &ar);
    // Takes the complete rule, because the blockPresenceOnly flag has to reach the service along
    // with the type and the mask.
    HalynSystem::AsyncResultPtr BeginCreateBlockRule(const BlockRulePtr &rule,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndCreateBlockRule(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginCreateAcceptRule(const AcceptRulePtr &rule,
                                                      const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndCreateAcceptRule(const HalynSystem::AsyncResultPtr &ar);
    // The match rule is enough to name the entry, as it is the key of the map. The
    // blockPresenceOnly flag plays no part, so a caller need not know it to delete the rule.
    HalynSystem::AsyncResultPtr BeginDeleteBlockRule(const MatchRule &rule,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndDeleteBlockRule(const HalynSystem::AsyncResultPtr &ar);
    // Takes the same argument type as BeginDeleteBlockRule, so the compiler does not notice when
    // the wrong one of the two is called with a given MatchRule.
    HalynSystem::AsyncResultPtr BeginDeleteAcceptRule(const MatchRule &rule,
                                                      const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndDeleteAcceptRule(const HalynSystem::AsyncResultPtr &ar);

    // Channel session commands.
    void AddSessionIdInfo(HalynSystem::HttpUrl &url, const HalynSystem::String &tag,
                          const HalynCore::MediaCookie &cookie) const;
    // Not static, unlike AddMuteInfo: it works on a client, with the tag as its one argument. It
    // is const and leaves the client as it was.
    HalynSystem::String GetUserSessionId(const HalynSystem::String &tag) const;
    // Changes the URL in place, so call it before the request is built from that URL. It needs no
    // client, since the scope alone decides what is added.
    static void AddMuteInfo(HalynSystem::HttpUrl &url, HalynCore::MuteScope scope);
    // One command covers joining, leaving and removing; joinType selects which. The anchor and the
    // target are both SIP URIs and stand next to each other, so swapped arguments compile without
    // complaint.
    HalynSystem::AsyncResultPtr BeginChannelConnectText(const HalynCore::SipUri &anchor,
                                                        const HalynCore::SipUri &target, const HalynSystem::String &tag,
                                                        const HalynCore::MediaCookie &cookie, JoinType joinType,
                                                        const HalynSystem::AsyncCallbackPtr &callback,
                                                        const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelConnectText(const HalynSystem::AsyncResultPtr &ar);
    // The audio twin of BeginChannelConnectText, with the same parameters in the same order. Text
    // and audio are changed by separate requests here, so one can succeed while the other fails.
    HalynSystem::AsyncResultPtr BeginChannelConnectAudio(const HalynCore::SipUri &anchor,
                                                         const HalynCore::SipUri &target,
                                                         const HalynSystem::String &tag,
                                                         const HalynCore::MediaCookie &cookie, JoinType joinType,
                                                         const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelConnectAudio(const HalynSystem::AsyncResultPtr &ar);
    // Adds a channel with both media chosen in one request: joinAudio and joinText are
    // independent, so text alone, audio alone or both can be asked for. The two flags are adjacent
    // bools, so check their order at each call.
    HalynSystem::AsyncResultPtr BeginChannelAddSession(const HalynSystem::String &accessToken,
                                                       const HalynCore::SipUri &anchor, const HalynCore::SipUri &target,
                                                       const HalynSystem::String &tag,
                                                       const HalynCore::MediaCookie &cookie,
                                                       const HalynSystem::String &channelPassword, bool joinAudio,
                                                       bool joinText, const HalynSystem::AsyncCallbackPtr &callback,
                                                       const HalynSystem::SharedStaObjectPtr &state);
    // Returns the channel's audio effect properties, which come with the reply, rather than a bare
    // success. A caller that ignores the value loses them, as no other End call here returns this
    // type.
    HalynSystem::MethodResult<HalynCore::ChannelAudioEffectProperties> EndChannelAddSession(
        const HalynSystem::AsyncResultPtr &ar);
    // Needs neither an access token nor a password, unlike BeginChannelAddSession. The anchor,
    // target, tag and cookie name the session to remove, so the caller has to keep them from the
    // time it was added.
    HalynSystem::AsyncResultPtr BeginChannelRemoveSession(const HalynCore::SipUri &anchor,
                                                          const HalynCore::SipUri &target,
                                                          const HalynSystem::String &tag,
                                                          const HalynCore::MediaCookie &cookie,
                                                          const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelRemoveSession(const HalynSystem::AsyncResultPtr &ar);
    // Two neighbouring flags, muted and blocking, describe separate things, and the compiler
    // accepts them in either order. This call takes no access token, in contrast to
    // BeginChannelMuteUser, which acts as a moderator's command.
    HalynSystem::AsyncResultPtr BeginChannelMuteUserForMe(HalynCore::MuteScope scope, const HalynCore::SipUri &channel,
                                                          const HalynCore::SipUri &user, const HalynSystem::String &tag,
                                                          const HalynCore::MediaCookie &cookie, bool muted,
                                                          bool blocking, const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelMuteUserForMe(const HalynSystem::AsyncResultPtr &ar);
    // One call for both directions, chosen by setFocus, and applied to one target. To reset by
    // anchor instead, use BeginChannelSessionResetFocusRequest.
    HalynSystem::AsyncResultPtr BeginChannelSessionSetFocusRequest(const HalynCore::SipUri &target,
                                                                   const HalynSystem::String &tag,
                                                                   const HalynCore::MediaCookie &cookie, bool setFocus,
                                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelSessionSetFocusRequest(const HalynSystem::AsyncResultPtr &ar);
    // Takes the anchor where the call above takes a target, and has no flag. Both are SipUri
    // arguments in first place, so the type does not show when the wrong URI is passed.
    HalynSystem::AsyncResultPtr BeginChannelSessionResetFocusRequest(const HalynCore::SipUri &anchor,
                                                                     const HalynSystem::String &tag,
                                                                     const HalynCore::MediaCookie &cookie,
                                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelSessionResetFocusRequest(const HalynSystem::AsyncResultPtr &ar);
    // The channel comes first and the user second, as in the moderation calls. Both are plain
    // SipUri values, so the order is the one thing that tells them apart.
    HalynSystem::AsyncResultPtr BeginChannelInvite(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                   const HalynSystem::String &tag, const HalynCore::MediaCookie &cookie,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelInvite(const HalynSystem::AsyncResultPtr &ar);
    // Here muted stands before the cookie, while BeginSetChannelLockMode has its flag after it. Do
    // not copy an argument list from one to the other.
    HalynSystem::AsyncResultPtr BeginSetChannelMuted(HalynCore::MuteScope scope, const HalynCore::SipUri &channel,
                                                     const HalynSystem::String &tag, bool muted,
                                                     const HalynCore::MediaCookie &cookie,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetChannelMuted(const HalynSystem::AsyncResultPtr &ar);
    // Sets or clears the lock, depending on lock, in one command. It carries no MuteScope, since a
    // lock has no audio or text part to choose.
    HalynSystem::AsyncResultPtr BeginSetChannelLockMode(const HalynCore::SipUri &channel,
                                                        const HalynSystem::String &tag,
                                                        const HalynCore::MediaCookie &cookie, bool lock,
                                                        const HalynSystem::AsyncCallbackPtr &callback,
                                                        const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSetChannelLockMode(const HalynSystem::AsyncResultPtr &ar);

    // Channel moderation.
    HalynSystem::AsyncResultPtr BeginChannelAddModerator(const HalynCore::SipUri &channel,
                                                         const HalynCore::SipUri &user,
                                                         const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelAddModerator(const HalynSystem::AsyncResultPtr &ar);
    // Adding and removing a moderator are two methods, each without a flag, whereas banning and
    // unbanning share one method with a flag. Both moderator calls take the channel and the user
    // and no session tag or cookie.
    HalynSystem::AsyncResultPtr BeginChannelRemoveModerator(const HalynCore::SipUri &channel,
                                                            const HalynCore::SipUri &user,
                                                            const HalynSystem::AsyncCallbackPtr &callback,
                                                            const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelRemoveModerator(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelGetModerators(const HalynCore::SipUri &channel,
                                                          const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    // Gives a ModeratorPage, a different type from the AccountPage of the access list and the ban
    // list. Code that shows all three needs a separate path for this one.
    HalynSystem::MethodResult<ModeratorPagePtr> EndChannelGetModerators(const HalynSystem::AsyncResultPtr &ar);
    // Addresses the channel's access list and not its moderators; the arguments are the same as
    // those of BeginChannelAddModerator, so the method name carries the whole difference.
    HalynSystem::AsyncResultPtr BeginChannelAddAcl(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelAddAcl(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelRemoveAcl(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                      const HalynSystem::AsyncCallbackPtr &callback,
                                                      const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelRemoveAcl(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelGetAcl(const HalynCore::SipUri &channel,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    // Shares its page type with EndChannelGetBannedUsers and EndAccountSearch, so one piece of
    // code can show the accounts of all three.
    HalynSystem::MethodResult<AccountPagePtr> EndChannelGetAcl(const HalynSystem::AsyncResultPtr &ar);
    // Mutes a user by means of an access token and the session's tag and cookie. Compare
    // BeginChannelMuteUserForMe, which has no token. The mute flag covers both directions, so a
    // second call with false undoes the first.
    HalynSystem::AsyncResultPtr BeginChannelMuteUser(const HalynSystem::String &accessToken, HalynCore::MuteScope scope,
                                                     const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                     const HalynSystem::String &tag,
                                                     const HalynCore::MediaCookie &cookie, bool mute,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelMuteUser(const HalynSystem::AsyncResultPtr &ar);
    // Has no user argument: the command addresses the channel as a whole. Otherwise it matches
    // BeginChannelMuteUser, including the scope and the flag.
    HalynSystem::AsyncResultPtr BeginChannelMuteAllUsers(const HalynSystem::String &accessToken,
                                                         HalynCore::MuteScope scope, const HalynCore::SipUri &channel,
                                                         const HalynSystem::String &tag,
                                                         const HalynCore::MediaCookie &cookie, bool mute,
                                                         const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelMuteAllUsers(const HalynSystem::AsyncResultPtr &ar);
    // Has no flag, because a kick is a single act with nothing to undo. To keep a user out, use
    // BeginChannelBanUser, whose effect is a list that can be read back.
    HalynSystem::AsyncResultPtr BeginChannelKickUser(const HalynSystem::String &accessToken,
                                                     const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                     const HalynSystem::String &tag,
                                                     const HalynCore::MediaCookie &cookie,
                                                     const HalynSystem::AsyncCallbackPtr &callback,
                                                     const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelKickUser(const HalynSystem::AsyncResultPtr &ar);
    // Bans with true and lifts the ban with false, so no separate call exists for lifting. It
    // takes no access token, unlike BeginChannelKickUser, and a caller that switches between the
    // two has to adapt the arguments.
    HalynSystem::AsyncResultPtr BeginChannelBanUser(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                    const HalynSystem::String &tag,
                                                    const HalynCore::MediaCookie &cookie, bool ban,
                                                    const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelBanUser(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelGetBannedUsers(const HalynCore::SipUri &channel,
                                                           const HalynSystem::AsyncCallbackPtr &callback,
                                                           const HalynSystem::SharedStaObjectPtr &state);
    // An empty page is a success and means that no user is listed. A failed request comes back as
    // an error result instead, so the two can be told apart.
    HalynSystem::MethodResult<AccountPagePtr> EndChannelGetBannedUsers(const HalynSystem::AsyncResultPtr &ar);
    // The user argument is the new owner. The reply carries no value, so a caller that shows the
    // owner has to read the channel again with BeginChannelGetInfo.
    HalynSystem::AsyncResultPtr BeginChangeChannelOwner(const HalynCore::SipUri &channel, const HalynCore::SipUri &user,
                                                        const HalynSystem::AsyncCallbackPtr &callback,
                                                        const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChangeChannelOwner(const HalynSystem::AsyncResultPtr &ar);

    // Participants and pass-through calls.
    HalynSystem::AsyncResultPtr BeginChannelGetParticipants(const HalynCore::SipUri &channel, uint32_t page,
                                                            uint32_t pageSize,
                                                            const HalynSystem::AsyncCallbackPtr &callback,
                                                            const HalynSystem::SharedStaObjectPtr &state);
    // Gives one page of the list, as chosen by page and pageSize in the Begin call, through
    // ReadParticipantPage. A long list takes several requests, and the participants may change
    // between them.
    HalynSystem::MethodResult<ParticipantPagePtr> EndChannelGetParticipants(const HalynSystem::AsyncResultPtr &ar);
    // The path: an optional leading "/" and segments of [A-Za-z0-9._~-]
    // joined by single "/", at most 256 bytes; anything else completes
    // with 3001 inside the call. A parameter named auth_token is dropped.
    HalynSystem::AsyncResultPtr BeginWebCall(
        const HalynSystem::String &relativePath,
        const HalynSystem::Vector<HalynSystem::Pair<HalynSystem::String, HalynSystem::String>> &parameters,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state);
    // Also the place where a refused path shows up: "/a/b" goes out, while "a//b" has an empty
    // segment and "a?b" a character outside the set, and both give 3001. Because a refusal
    // completes inside the Begin call, the callback can run before BeginWebCall has returned; set
    // up whatever it uses beforehand.
    HalynSystem::MethodResult<WebResponsePtr> EndWebCall(const HalynSystem::AsyncResultPtr &ar);

    // Reports and uploads. An off service URL ("uri:...") sends nothing and
    // gives an empty result.
    HalynSystem::AsyncResultPtr BeginPostEvents(const HalynCore::EventAggregator &aggregator, double sampleRate,
                                                const HalynSystem::AsyncCallbackPtr &callback,
                                                const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndPostEvents(const HalynSystem::AsyncResultPtr &ar);
    // Takes the address as an argument, and its sample rate is a whole number, while that of
    // BeginPostEvents is a double. The rates in PreLoginConfiguration have matching types, so pass
    // them on without conversion: a rate of 0.5 would become 0 here.
    HalynSystem::AsyncResultPtr BeginPostCallStatistics(const HalynSystem::HttpUrl &url,
                                                        const HalynSystem::MachineInfo &machine,
                                                        const HalynCore::CallStatistics &statistics,
                                                        uint32_t sampleRate,
                                                        const HalynSystem::AsyncCallbackPtr &callback,
                                                        const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndPostCallStatistics(const HalynSystem::AsyncResultPtr &ar);
    // Takes the whole prelogin configuration rather than an address, so that record has to be
    // loaded first. The user is passed explicitly and may differ from the client's own URI.
    HalynSystem::AsyncResultPtr BeginPostCrashDump(const PreLoginConfigurationPtr &prelogin,
                                                   const HalynCore::SipUri &user, const HalynSystem::String &logData,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndPostCrashDump(const HalynSystem::AsyncResultPtr &ar);
    // A GET to the reporting endpoint (PreLoginConfiguration's default
    // service endpoint), bounded by SetReportTimeout; every failure is
    // swallowed. It never carries the session token.
    static void ReportConfiguration(const HalynSystem::String &domain, const HalynSystem::String &natInfo,
                                    const HalynSystem::String &externalAddress, int port,
                                    const HalynSystem::Set<HalynSystem::String> &versions,
                                    const HalynSystem::MachineInfo &machine, uint32_t statusCode);
    // The whole exchange's bound. Default: 10 s.
    static void SetReportTimeout(const HalynSystem::TimeSpan &bound);
    // Static like its setter: one bound serves the whole process, since ReportConfiguration itself
    // runs without a client. Changing it for one caller changes it for the others.
    static HalynSystem::TimeSpan GetReportTimeout();

    // Channel directory.
    HalynSystem::AsyncResultPtr BeginChannelGetList(const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);
    // Gives the directory in one piece, without page arguments. For a directory beyond the 100,000
    // entries that a list may hold, use BeginChannelSearch, which reads page by page.
    HalynSystem::MethodResult<ChannelDirectoryPtr> EndChannelGetList(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelGetInfo(const HalynCore::SipUri &channel,
                                                    const HalynSystem::AsyncCallbackPtr &callback,
                                                    const HalynSystem::SharedStaObjectPtr &state);
    // Returns a single channel, so the limit on list entries does not matter here. A request the
    // service refuses, whatever its reason, ends as an error result.
    HalynSystem::MethodResult<ChannelPtr> EndChannelGetInfo(const HalynSystem::AsyncResultPtr &ar);
    // name and description are both strings and adjacent, so their order needs care. matchType
    // says how the positional part of the search is matched, and active is one more criterion of
    // the same request.
    HalynSystem::AsyncResultPtr BeginChannelSearch(uint32_t page, uint32_t pageSize, const HalynSystem::String &name,
                                                   const HalynSystem::String &description, bool active,
                                                   ChannelSearchPositionalMatchType matchType,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    // Leaves the reading to ReadChannelSearch, a free function that needs just the reply document.
    HalynSystem::MethodResult<ChannelPagePtr> EndChannelSearch(const HalynSystem::AsyncResultPtr &ar);
    // The password is Nullable, so a caller can tell "no password given" from "an empty password".
    // Do not replace a null by an empty string on the way here, as that distinction would be lost.
    HalynSystem::AsyncResultPtr BeginChannelCreate(const ChannelPtr &channel,
                                                   const HalynSystem::Nullable<HalynSystem::String> &password,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    // Returns a SIP URI, the form in which the other channel calls expect a channel, so the value
    // can be passed straight on to them.
    HalynSystem::MethodResult<HalynCore::SipUri> EndChannelCreate(const HalynSystem::AsyncResultPtr &ar);
    // Has the same parameters as BeginChannelCreate, but its End returns no URI, because the
    // channel passed in already exists and has one.
    HalynSystem::AsyncResultPtr BeginChannelUpdate(const ChannelPtr &channel,
                                                   const HalynSystem::Nullable<HalynSystem::String> &password,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelUpdate(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelDelete(const HalynCore::SipUri &channel,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelDelete(const HalynSystem::AsyncResultPtr &ar);
    // Writes the channel's settings and the password into the URL in place; creating and updating
    // take the same two arguments, so one method can serve both. A new channel setting added here
    // reaches both operations. It is static and touches no client state.
    static void ChannelOrCreateUpdateUrl(HalynSystem::HttpUrl &url, const ChannelPtr &channel,
                                         const HalynSystem::Nullable<HalynSystem::String> &password);
    // Turns one XML entry into a channel, with the type passed in by the caller as text. The
    // MethodResult lets a faulty entry report its error number, so a list reader can stop with
    // that error instead of keeping a null channel.
    static HalynSystem::MethodResult<ChannelPtr> ExtractChannel(const HalynSystem::String &type,
                                                                const HalynSystem::XmlElement &entry);

    // Folders and favourites.
    HalynSystem::AsyncResultPtr BeginChannelFolderCreate(const ChannelFolderPtr &folder,
                                                         const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    // Returns a number of the type that the folder delete and info calls take as id.
    // EndChannelFolderUpdate returns none, since its folder already exists.
    HalynSystem::MethodResult<uint32_t> EndChannelFolderCreate(const HalynSystem::AsyncResultPtr &ar);
    // Takes the whole folder record, just as the create call does. Passing a record meant for
    // creation compiles as well, so choose the method by whether the folder already exists.
    HalynSystem::AsyncResultPtr BeginChannelFolderUpdate(const ChannelFolderPtr &folder,
                                                         const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelFolderUpdate(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelFolderDelete(uint32_t id, const HalynSystem::AsyncCallbackPtr &callback,
                                                         const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelFolderDelete(const HalynSystem::AsyncResultPtr &ar);
    // Asks for one folder by number; the directory call is the way to get folders together with
    // their channels' list.
    HalynSystem::AsyncResultPtr BeginChannelFolderGetInfo(uint32_t id, const HalynSystem::AsyncCallbackPtr &callback,
                                                          const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<ChannelFolderPtr> EndChannelFolderGetInfo(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelFavoriteGetList(const HalynSystem::AsyncCallbackPtr &callback,
                                                            const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<FavoriteListPtr> EndChannelFavoriteGetList(const HalynSystem::AsyncResultPtr &ar);
    // The channel, the name and the data can each be absent independently, which is different from
    // being empty. favoriteId and groupId are signed here, whereas BeginChannelFavoriteDelete
    // takes an unsigned id, so convert deliberately when moving a value between them.
    HalynSystem::AsyncResultPtr BeginChannelFavoriteSet(int favoriteId, int groupId,
                                                        const HalynSystem::Nullable<HalynCore::SipUri> &channel,
                                                        const HalynSystem::Nullable<HalynSystem::String> &displayName,
                                                        const HalynSystem::Nullable<HalynSystem::String> &data,
                                                        const HalynSystem::AsyncCallbackPtr &callback,
                                                        const HalynSystem::SharedStaObjectPtr &state);
    // Gives an unsigned number, the type that BeginChannelFavoriteDelete expects, so it can be
    // passed on without a cast.
    HalynSystem::MethodResult<uint32_t> EndChannelFavoriteSet(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelFavoriteDelete(uint32_t favoriteId,
                                                           const HalynSystem::AsyncCallbackPtr &callback,
                                                           const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelFavoriteDelete(const HalynSystem::AsyncResultPtr &ar);
    // One Set call takes the complete group record, and its End gives a number. Folders differ:
    // they have separate create and update calls.
    HalynSystem::AsyncResultPtr BeginChannelFavoriteGroupSet(const ChannelFavoriteGroupPtr &group,
                                                             const HalynSystem::AsyncCallbackPtr &callback,
                                                             const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<uint32_t> EndChannelFavoriteGroupSet(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginChannelFavoriteGroupDelete(uint32_t groupId,
                                                                const HalynSystem::AsyncCallbackPtr &callback,
                                                                const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndChannelFavoriteGroupDelete(const HalynSystem::AsyncResultPtr &ar);

    // Accounts.
    HalynSystem::AsyncResultPtr BeginAccountSearch(
        uint32_t page, uint32_t pageSize, const HalynSystem::String &userName, const HalynSystem::String &email,
        const HalynSystem::String &firstName, const HalynSystem::String &lastName,
        const HalynSystem::String &displayName, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state);
    // Gives a page of accounts; an empty page is a valid answer to a search without hits, not an
    // error.
    HalynSystem::MethodResult<AccountPagePtr> EndAccountSearch(const HalynSystem::AsyncResultPtr &ar);
    // Has no argument that names an account, so the session decides which one is meant. To find
    // other accounts, use BeginAccountSearch.
    HalynSystem::AsyncResultPtr BeginGetAccount(const HalynSystem::AsyncCallbackPtr &callback,
                                                const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::MethodResult<AccountPtr> EndGetAccount(const HalynSystem::AsyncResultPtr &ar);
    // The display name is the one field this call can change. The reply returns no account, so
    // read it again with BeginGetAccount if the stored form matters.
    HalynSystem::AsyncResultPtr BeginUpdateAccount(const HalynSystem::String &displayName,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndUpdateAccount(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::AsyncResultPtr BeginSendSms(const HalynCore::SipUri &recipient, const HalynSystem::String &message,
                                             const HalynSystem::AsyncCallbackPtr &callback,
                                             const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndSendSms(const HalynSystem::AsyncResultPtr &ar);
    // Goes to a server given by the caller, which need not be the client's own. StartTransfer
    // withholds the session token from a foreign origin, so this request carries it just when the
    // two origins agree.
    HalynSystem::AsyncResultPtr BeginResetPassword(const HalynSystem::HttpUrl &server, const HalynCore::SipUri &user,
                                                   const HalynSystem::String &email,
                                                   const HalynSystem::AsyncCallbackPtr &callback,
                                                   const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndResetPassword(const HalynSystem::AsyncResultPtr &ar);

    // The account administration endpoint (SOAP) below a given server.
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginCreateAccount(
        const HalynSystem::HttpUrl &server, const AccountPtr &account, const HalynSystem::String &document,
        const HalynSystem::String &password, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndCreateAccount(const HalynSystem::AsyncResultPtr &ar);
    // The account calls of this group return a MethodResult around the AsyncResult, so there are
    // two places to look for an error. If the outer result fails, no request exists to wait for;
    // otherwise the outcome comes later, through the matching End call.
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginDeactivateAccount(
        const HalynSystem::HttpUrl &server, const HalynSystem::String &accountName, const HalynSystem::String &document,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndDeactivateAccount(const HalynSystem::AsyncResultPtr &ar);
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginReactivateAccount(
        const HalynSystem::HttpUrl &server, const HalynSystem::String &accountName, const HalynSystem::String &document,
        const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndReactivateAccount(const HalynSystem::AsyncResultPtr &ar);
    // The common path of the account calls. They differ in the envelope template, and the
    // document, account name and password supply what goes into it. An operation without a
    // password still has to pass something for that parameter.
    HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> IssueAccountWebServiceRequest(
        const HalynSystem::HttpUrl &server, const HalynSystem::String &envelopeTemplate,
        const HalynSystem::String &document, const HalynSystem::String &accountName,
        const HalynSystem::String &password, const HalynSystem::AsyncCallbackPtr &callback,
        const HalynSystem::SharedStaObjectPtr &state);
    // Splits the document into three parts and hands them back through references, with the return
    // value for success. Test it before using the parts; the three outputs have the same type, so
    // their order is easily mixed up.
    static bool ExtractDocumentText(const HalynSystem::String &document, HalynSystem::String &authDoc,
                                    HalynSystem::String &signature, HalynSystem::String &authority);
    // Text placed inside an XML envelope needs this step: a raw ampersand or less-than sign in an
    // account name or password would otherwise be read as the start of markup and spoil the
    // request. Encode a value once, since a second pass would encode the ampersands of the first.
    static HalynSystem::String MyXmlEncode(const HalynSystem::String &text);
    // Reads a SOAP answer whose response element is named by responseName, so one reader serves
    // the create, deactivate and reactivate replies. It returns success or an error, with no
    // value, which is why those End calls return none either.
    static HalynSystem::VoidMethodResult ExtractSOAPResults(const HalynSystem::XmlElement &root,
                                                            const HalynSystem::String &responseName);
    // These envelope texts are constants shared by all clients and need a single definition in a
    // source file. They suit the envelopeTemplate parameter of IssueAccountWebServiceRequest; a
    // change to one has to keep the places where values are filled in.
    static const HalynSystem::String s_createAccountRequest;
    static const HalynSystem::String s_deleteAccountRequest;
    static const HalynSystem::String s_reactivateAccountRequest;

    // The pool's completion of one transfer; runs on the client's apartment.
    void OnHttpRequestCompleted(const HalynSystem::AsyncResultPtr &ar);

private:
    // Takes the same arguments as Create and is private, so a client is held by a smart pointer
    // from the start. Transfers outlast the call that began them, and the shared ownership lets a
    // client stay alive for its completions.
    WebClient(const HalynSystem::HttpUrl &server, const HalynSystem::HttpConnectionPoolPtr &pool,
              const HalynSystem::HttpCookieManagerPtr &cookieManager, const HalynSystem::String &httpProxyServer,
              short httpProxyPort);

    // Works on m_requestQueue and takes no argument, so a request has to be in the queue before
    // the call. Enqueue relies on that order.
    void StartNextRequest();
    // Hands a copy of request to the pool, with the token when it may go there.
    void StartTransfer(const HalynSystem::HttpRequest &request, const ClientRequestAsyncResultPtr &result);
    // The gate for the session token in both directions. It compares origins, not texts, so a
    // different path on the same server still matches, while another host does not. Loosening the
    // comparison would send the token to other servers.
    bool IsOwnServer(const HalynSystem::HttpUrl &url) const;
    // Not const, because it records in m_warnedPlainHttp that the warning was given. The request
    // still goes out; this method informs and does not block.
    void WarnIfCredentialsInClear(const HalynSystem::HttpRequest &request);
    // Takes the sign-in values from the request itself, so that what is remembered is what was
    // sent. SignInAgain depends on them; without this step an expired session could not be
    // renewed.
    void RememberCredentials(const HalynSystem::HttpRequest &request);
    // Runs when an Initial request gets 202. The given result is the request that waits, not the
    // sign-in: it keeps its callback, and the caller sees one completion at the end. If the
    // sign-in fails, the waiting request still has to be completed, or its caller would wait
    // forever.
    void SignInAgain(const ClientRequestAsyncResultPtr &result);
    // The shared body of the two font End calls, so both lists are checked by the same rules and
    // give the same error numbers.
    HalynSystem::MethodResult<VoiceFontMapPtr> EndFonts(const HalynSystem::AsyncResultPtr &ar);

    // Holds smart pointers, so a queued request stays alive even if the caller drops the result it
    // got from Begin.
    HalynSystem::Vector<ClientRequestAsyncResultPtr> m_requestQueue;
    // Shared with whoever created the client, and its close is what ends running requests, since
    // Shutdown does nothing.
    HalynSystem::HttpConnectionPoolPtr m_pool;
    HalynSystem::HttpUrl m_server;
    // Together with the password and the tokens below, this is what a renewed sign-in needs. These
    // values stay in memory after the sign-in for that purpose, and the password and tokens are
    // wiped by the destructor.
    HalynSystem::String m_userId;
    HalynSystem::String m_password;
    HalynSystem::String m_userApp;
    // Empty means not signed in, which is what GetIsLoggedIn tests. It is replaced after a renewed
    // sign-in, so read it at the time of sending and do not copy it into a stored request.
    HalynSystem::String m_authToken;
    HalynSystem::String m_appToken;
    HalynSystem::String m_httpProxyServer;
    // Wide enough for both sources: the short of the constructor and the unsigned value of
    // SetHttpProxyPort.
    int32_t m_httpProxyPort;
    HalynCore::SipUri m_uri;
    HalynSystem::HttpCookieManagerPtr m_cookieManager;
    // Keeps the warning about credentials over plain HTTP to one per client, so that repeated
    // sign-ins do not fill the log.
    bool m_warnedPlainHttp;
};

// The readers behind EndChannelSearch, EndChannelGetParticipants and
// EndListBuddiesAndGroups.
HalynSystem::MethodResult<ChannelPagePtr> ReadChannelSearch(const HalynSystem::XmlDocument &reply);
// Depends on the document alone, so it can be run on a parsed reply without a client or a network.
// The limit of 100,000 entries is checked before the reading starts: 100,001 buddies give 3004 and
// no container.
HalynSystem::MethodResult<BuddyContainerPtr> ReadBuddiesAndGroups(const HalynSystem::XmlDocument &reply);
// Follows the same pattern for one page of participants. The returned page holds its own records,
// so the reply can be released afterwards.
HalynSystem::MethodResult<ParticipantPagePtr> ReadParticipantPage(const HalynSystem::XmlDocument &reply);

// The number a refused request reports, before the service offset: the
// special number of a known (code, message) pair, else the code itself.
uint32_t MapServiceError(uint32_t code, const HalynSystem::String &message);

}  // namespace HalynWeb
