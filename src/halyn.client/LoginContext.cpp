/*
 * Runs one account's login from web sign-in to SIP registration and back to logged out. BeginLogin
 * signs in through the web client, optionally fetches buddies and rules, then tries the SIP
 * proxies in turn until one registers. SetState is the single place where the login state changes:
 * it sets up or tears down what belongs to a state, posts the event and completes the pending
 * login result. Logout runs web sign-out and unregistration side by side, and their handlers
 * settle which of the two ends the login. While logged in, the context also sends messages and
 * uploads crash reports.
 */
#include "halyn.client/LoginContext.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "halyn.client/Client.h"
#include "halyn.client/Header.h"
#include "halyn.client/HnInet.h"
#include "halyn.core/CoreStats.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/RtpEncryptionSwitch.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/hn_util.h"

namespace HalynClient {

using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::MethodResult;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;
using HalynWeb::LoginConfigurationPtr;

const char *const kMismatchedCredentialsText =
    "Account is misconfigured. Mismatched Web and SER credentials. Please see your customer support rep.";

namespace {

// A refresh after 900 seconds leaves 300 seconds before the registration times out at 1200.
const TimeSpan kRegistrationRefresh = TimeSpan::FromSeconds(900);
const TimeSpan kRegistrationTimeout = TimeSpan::FromSeconds(1200);

// The request slot starts empty and is filled with the configuration once web sign-in succeeds, so
// EndLogin can return it from the result alone.
typedef HalynSystem::ArRpcV<LoginConfigurationPtr> LoginResult;

String DefaultLocalAddress() {
    String address;
    HnGetLocalIpAddress(String(), address);
    return address;
}
// A function pointer so that tests can set the address. It is read when a login succeeds and again
// at logout, and the two values are compared.
LoginContext::LocalAddressSource g_localAddress = &DefaultLocalAddress;

// Whether this installation uploads crash reports: -1 until decided, once
// per process.
int g_uploadsCrashDumps = -1;

// Any text that is not empty counts as set, so a variable with the value 0 switches its option on
// as well.
bool EnvSet(const char *name) { return !HalynSystem::ProcessManager::GetEnvVar(name).empty(); }

// Overwrites a secret before its memory goes back.
void Wipe(String &secret) {
    // An ordinary memset just before the clear could be removed by the optimiser as a dead store;
    // OPENSSL_cleanse is made not to be. The const_cast is needed to write over the characters in
    // place.
    if (!secret.empty()) OPENSSL_cleanse(const_cast<char *>(secret.data()), secret.length());
    secret.clear();
}

// An empty secret stays empty in the log, which shows whether one was given without showing its
// text or its length.
const char *Masked(const String &secret) { return secret.empty() ? "" : "***"; }

// Empty text is not a number, so a colon with nothing behind it is not taken for a port.
bool AllDigits(const String &text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

// "sip:" + host + ":" + port, the host taken from name without its scheme
// and any trailing port (after "]" for an IPv6 literal).
String WithPort(const String &name, uint32_t port) {
    // The scheme is cut off here and put back below, so names with and without "sip:" give the
    // same form.
    String rest = name.substr(0, 4).compare("sip:") == 0 ? name.substr(4) : name;
    size_t colon = rest.rfind(":");
    size_t bracket = rest.rfind("]");
    // The last colon starts a port only when digits follow and it is not inside brackets. With
    // port 443, "sip:proxy:5060" and "proxy" both give "sip:proxy:443", and the colons of a
    // bracketed IPv6 literal are kept.
    if (colon != String::npos && (bracket == String::npos || colon > bracket) && AllDigits(rest.substr(colon + 1)))
        rest = rest.substr(0, colon);
    HalynSystem::StringStream text;
    text << "sip:" << rest << ":" << port;
    return text.str();
}

bool IsHttpUrl(const HalynSystem::HttpUrl &url) {
    String text = url.ToStringWithoutParameters();
    return url.IsValid() && (text.substr(0, 7).compare("http://") == 0 || text.substr(0, 8).compare("https://") == 0);
}

}  // namespace

// A value outside the four states is written as its number, so a log line still shows it.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, LoginState state) {
    switch (state) {
    case LoginStateLoggedOut:
        return stream << "LoginStateLoggedOut";
    case LoginStateLoggingIn:
        return stream << "LoginStateLoggingIn";
    case LoginStateLoggedIn:
        return stream << "LoginStateLoggedIn";
    case LoginStateLoggingOut:
        return stream << "LoginStateLoggingOut";
    }
    return stream << static_cast<uint32_t>(state);
}

// A null source restores the default, so g_localAddress can be called without a null check.
void LoginContext::SetLocalAddressSourceForTesting(LocalAddressSource source) {
    g_localAddress = source ? source : &DefaultLocalAddress;
}

void LoginContext::ResetCrashUploadDecisionForTesting() { g_uploadsCrashDumps = -1; }

LoginContextPtr LoginContext::Create(const ObjectHandle &requested, const HalynSystem::HttpUrl &server,
                                     const HalynSip::ProviderPtr &provider,
                                     const HalynWeb::PreLoginConfigurationPtr &prelogin, const String &application,
                                     const String &sourceAddress) {
    return LoginContextPtr::FromNew(new LoginContext(requested, server, provider, prelogin, application, sourceAddress));
}

// Listens to the apartment's network and power events for the whole life of the context, not just
// for one login. Without an active message router there is no apartment, and the automatic logouts
// do not take place.
LoginContext::LoginContext(const ObjectHandle &requested, const HalynSystem::HttpUrl &server,
                           const HalynSip::ProviderPtr &provider, const HalynWeb::PreLoginConfigurationPtr &prelogin,
                           const String &application, const String &sourceAddress)
    : HandledObject(ObjectHandle(), requested),
      m_loginState(LoginStateLoggedOut),
      m_provider(provider),
      m_listeningToRegistration(false),
      m_preloginConfiguration(prelogin),
      m_busyAnswer(false),
      m_textEnabled(false),
      m_frequency(HalynMedia::AudioEventFrequencyOnSpeakingStateChange),
      m_buddyManagementMode(BuddyManagementModeAcceptAll),
      m_autoPostCrashDumps(false),
      m_anonymous(false),
      m_secretIsHa1(false),
      m_application(application),
      m_server(server),
      m_sourceAddress(sourceAddress),
      m_logoutReason(0),
      m_loggedInCount(0),
      m_vcookie(nullptr) {
    if (HalynSystem::MessageRouter::IsActive()) m_apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (!m_apartment.IsNull()) {
        m_apartment->_EventEffectiveNetworkStateChange().AddEventListener(
            &LoginContext::OnEffectiveNetworkStateChanged, this);
        m_apartment->_EventNetworkAddressChange().AddEventListener(&LoginContext::OnNetworkAddressChanged, this);
        m_apartment->_EventPowerStateChanged().AddEventListener(&LoginContext::OnPowerStateChanged, this);
    }
}

// A login result still pending is dropped and not completed. The remaining count is taken off the
// shared statistic in one step, so a context destroyed while logged in does not stay counted.
LoginContext::~LoginContext() {
    m_loginResult = AsyncResultPtr();
    UnbindEvents();
    if (m_loggedInCount > 0) {
        HalynSystem::AddStat<int64_t>(HalynCore::g_stats, HalynCore::StatLoggedInUsers,
                                      -static_cast<int64_t>(m_loggedInCount));
        m_loggedInCount = 0;
    }
    if (!m_apartment.IsNull()) {
        m_apartment->_EventEffectiveNetworkStateChange().RemoveEventListener(
            &LoginContext::OnEffectiveNetworkStateChanged, this);
        m_apartment->_EventNetworkAddressChange().RemoveEventListener(&LoginContext::OnNetworkAddressChanged, this);
        m_apartment->_EventPowerStateChanged().RemoveEventListener(&LoginContext::OnPowerStateChanged, this);
    }
    WipeSecrets();
}

// Clears the secrets and the flag together, as m_secretIsHa1 describes m_sipSecret and would be
// wrong for the next one. It runs before a new login, on logging out and on destruction.
void LoginContext::WipeSecrets() {
    Wipe(m_password);
    Wipe(m_sipSecret);
    Wipe(m_authToken);
    m_secretIsHa1 = false;
}

// Empty outside a login, as the configuration arrives with web sign-in and is dropped on logging
// out.
String LoginContext::GetDisplayName() const {
    return m_loginConfiguration.IsNull() ? String() : m_loginConfiguration->GetDisplayName();
}

HalynCore::SipUri LoginContext::GetRegistrationUri() const {
    return m_registration.IsNull() ? HalynCore::SipUri() : m_registration->GetUriWithTag();
}

// The broker exists only while logged in. Without it the check fails and a default transform comes
// back, which a caller cannot tell from a font by an error code.
HalynMedia::VoiceFontTransform LoginContext::GetSessionFont(uint32_t fontId) const {
    if (!HN_CHECK(!m_broker.IsNull(), "!m_broker.IsNull()")) return HalynMedia::VoiceFontTransform();
    return m_broker->GetSessionFont(fontId);
}

HalynMedia::VoiceFontTransform LoginContext::GetTemplateFont(uint32_t fontId) const {
    if (!HN_CHECK(!m_broker.IsNull(), "!m_broker.IsNull()")) return HalynMedia::VoiceFontTransform();
    return m_broker->GetTemplateFont(fontId);
}

// ---------------------------------------------------------------- login

LoginContext::BeginResult LoginContext::BeginLogin(
    const String &accountName, const String &password, const String &authToken, const String &displayName,
    PresenceMode presenceMode, PresenceState, bool busyAnswer, bool textEnabled,
    HalynMedia::AudioEventFrequency frequency, BuddyManagementMode buddyManagementMode, bool,
    bool autoPostCrashDumps, const String &accessToken, const CallbackPtr &callback, const StatePtr &state,
    bool anonymous, const String &appToken, const String &requestCookie, void *vcookie) {
    HN_TRACE(HalynSystem::LogTrcMajor, HN_ARG(accountName), HN_NAMED_ARG("password", Masked(password)),
             HN_NAMED_ARG("authToken", Masked(authToken)), HN_NAMED_ARG("accessToken", Masked(accessToken)),
             HN_NAMED_ARG("appToken", Masked(appToken)), HN_ARG(displayName));
    // Either an account name or a token is enough; a password is not required here.
    if (accountName.empty() && authToken.empty()) return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    // One context carries one login at a time. A second call has to wait for the logged out state,
    // which a logout may reach only after its handlers have run.
    if (m_loginState != LoginStateLoggedOut) return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidState));

    // Leftovers of an earlier login go before the new secrets are stored.
    WipeSecrets();
    m_password = password;
    m_displayName = displayName;
    m_presenceMode = presenceMode;
    m_busyAnswer = busyAnswer;
    m_textEnabled = textEnabled;
    m_frequency = frequency;
    m_buddyManagementMode = buddyManagementMode;
    m_autoPostCrashDumps = autoPostCrashDumps;
    m_accountName = accountName;
    m_authToken = authToken;
    m_anonymous = anonymous;
    m_requestCookie = requestCookie;
    m_vcookie = vcookie;

    // The state changes before the new result exists, so SetState has no pending login to deal
    // with here.
    SetState(LoginStateLoggingIn, 0);
    m_logoutReason = 0;

    // Both web clients share one cookie manager and so the cookies of the same session. They
    // differ in the connection pool, which keeps crash report uploads off the connections used for
    // the login.
    m_cookieManager = HalynSystem::HttpCookieManager::Create();
    m_webClient = HalynWeb::WebClient::Create(m_server, HalynSystem::HttpConnectionPool::GetDefaultInstance(),
                                              m_cookieManager, String(), 0);
    m_crashDumpWebClient = HalynWeb::WebClient::Create(
        m_server, HalynSystem::HttpConnectionPool::GetBackgroundTransferInstance(), m_cookieManager, String(), 0);

    // Stored before the web call starts, because the completion handler looks for the pending
    // login in m_loginResult. The caller gets this result and not that of the web call, as a login
    // ends only with the registration.
    AsyncResultPtr result(LoginResult::Create(LoginConfigurationPtr(), callback, state));
    m_loginResult = result;
    HalynWeb::WebClientPtr web = m_webClient;
    web->BeginLogin(accountName, password, authToken, displayName, m_application, appToken, accessToken,
                    AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientLoginCompleted),
                    StatePtr());
    return BeginResult(result);
}

// Expects the result returned by BeginLogin; anything else, null included, fails the cast and
// gives kErrorInvalidArgument. A failed login returns its error without a configuration.
MethodResult<LoginConfigurationPtr> LoginContext::EndLogin(const AsyncResultPtr &result) {
    LoginResult *login = dynamic_cast<LoginResult *>(result.Get());
    if (!HN_CHECK(login != nullptr, "login != NULL"))
        return MethodResult<LoginConfigurationPtr>(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    if (login->End() != 0) return MethodResult<LoginConfigurationPtr>(VoidMethodResult(login->End()));
    return MethodResult<LoginConfigurationPtr>(login->GetRequest());
}

void LoginContext::OnWebClientLoginCompleted(const AsyncResultPtr &result) {
    if (m_loginState != LoginStateLoggingIn) {
        // Logged out meanwhile: a login result still pending fails as
        // canceled now, not later with the logout's reason.
        AsyncResultPtr pending = m_loginResult;
        m_loginResult = AsyncResultPtr();
        if (!pending.IsNull()) pending->SetException(HalynSystem::kErrorRequestCanceled, false);
        return;
    }
    MethodResult<LoginConfigurationPtr> signIn = Reader().EndLogin(result);
    if (signIn.GetError()) {
        EndLoginWithError(signIn.GetError());
        return;
    }
    m_loginConfiguration = signIn.GetValue();
    // Puts the configuration into the result the caller already holds. The cast also covers a
    // result that is gone.
    if (LoginResult *login = dynamic_cast<LoginResult *>(m_loginResult.Get()))
        login->SetRequest(m_loginConfiguration);

    // Needs the configuration stored above, and gives the proxies and the identity that
    // TryNextProxy registers with.
    uint32_t identity = BuildProxiesAndIdentity();
    if (identity) {
        EndLoginWithError(identity);
        return;
    }
    m_loginConfiguration->SetUri(m_uri);
    m_provider->SetJitterCompensation(m_loginConfiguration->GetJitterCompensation());
    // The key is handed over only when a prelogin configuration exists and encryption is not
    // forced off. EnterLoggedIn applies the same two conditions to the broker.
    bool encrypt = !HalynSystem::IsRtpEncryptionForcedOff() && !m_preloginConfiguration.IsNull();
    m_provider->SetRTPEncryptionKey(encrypt ? m_preloginConfiguration->GetRTPPublicKey() : String());
    m_webClient->SetUri(m_uri);

    // Registration waits for three requests in a row: buddies and groups, then block rules, then
    // accept rules. An error in one of them ends the login. Without both flags the login goes
    // straight to the first proxy.
    if (m_presenceMode.buddiesAndPresence && m_presenceMode.presencePersistence) {
        // A local reference keeps the client alive during the call, as logging out drops
        // m_webClient.
        HalynWeb::WebClientPtr web = m_webClient;
        web->BeginListBuddiesAndGroups(
            AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnListBuddiesAndGroupsCompleted),
            StatePtr());
        return;
    }
    VoidMethodResult registering = TryNextProxy();
    if (registering.GetError()) EndLoginWithError(registering.GetError());
}

void LoginContext::OnListBuddiesAndGroupsCompleted(const AsyncResultPtr &result) {
    // A logout may have come while the request was under way; then the answer is dropped and the
    // chain ends here.
    if (m_loginState != LoginStateLoggingIn) return;
    MethodResult<HalynWeb::BuddyContainerPtr> list = Reader().EndListBuddiesAndGroups(result);
    if (list.GetError()) {
        EndLoginWithError(list.GetError());
        return;
    }
    m_receivedBuddies = list.GetValue();
    HalynWeb::WebClientPtr web = m_webClient;
    web->BeginListBlockRules(
        AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnListBlockRulesCompleted), StatePtr());
}

void LoginContext::OnListBlockRulesCompleted(const AsyncResultPtr &result) {
    if (m_loginState != LoginStateLoggingIn) return;
    MethodResult<HalynWeb::BlockRuleMapPtr> rules = Reader().EndListBlockRules(result);
    if (rules.GetError()) {
        EndLoginWithError(rules.GetError());
        return;
    }
    m_receivedBlockRules = rules.GetValue();
    // Starts from an empty map, so rules of an earlier list do not survive. New rule objects are
    // made, and later changes to m_blockRules leave the received ones as they came.
    m_blockRules.clear();
    if (!m_receivedBlockRules.IsNull())
        for (const auto &entry : *m_receivedBlockRules)
            m_blockRules[entry.first] =
                HalynWeb::BlockRule::Create(entry.second->GetMatchRule(), entry.second->GetBlockPresenceOnly());
    HalynWeb::WebClientPtr web = m_webClient;
    web->BeginListAcceptRules(
        AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnListAcceptRulesCompleted), StatePtr());
}

void LoginContext::OnListAcceptRulesCompleted(const AsyncResultPtr &result) {
    if (m_loginState != LoginStateLoggingIn) return;
    MethodResult<HalynWeb::AcceptRuleMapPtr> rules = Reader().EndListAcceptRules(result);
    if (rules.GetError()) {
        EndLoginWithError(rules.GetError());
        return;
    }
    m_receivedAcceptRules = rules.GetValue();
    // Copied in the same way as the block rules, into objects separate from the received map.
    m_acceptRules.clear();
    if (!m_receivedAcceptRules.IsNull())
        for (const auto &entry : *m_receivedAcceptRules)
            m_acceptRules[entry.first] =
                HalynWeb::AcceptRule::Create(entry.second->GetMatchRule(), entry.second->GetAddAsBuddy());
    // The last of the three lists is in, so the registration can start. An error returned here
    // means that no attempt is running and no registration event would end the login.
    VoidMethodResult registering = TryNextProxy();
    if (registering.GetError()) EndLoginWithError(registering.GetError());
}

// Reaches the caller through SetState, which fails the pending result with this error and clears
// what the login had built up.
void LoginContext::EndLoginWithError(uint32_t error) {
    if (error == HalynSystem::kErrorLoginMismatchedCredentials) HN_LOG_ERROR(kMismatchedCredentialsText);
    SetState(LoginStateLoggedOut, error);
}

// No proxy, realm or SIP secret: a failure without a reason of its own.
uint32_t LoginContext::BuildProxiesAndIdentity() {
    // The login configuration's own list goes first. The prelogin list is used only when that one
    // is empty.
    m_proxies = m_loginConfiguration->GetProxies();
    if (m_proxies.empty() && !m_preloginConfiguration.IsNull()) m_proxies = m_preloginConfiguration->GetProxies();
    uint32_t preferred = g_hn_sdk_config.preferred_sip_port;
    if (preferred != 0 && !m_proxies.empty()) {
        HalynWeb::SipProxyList listed = m_proxies;
        m_proxies.clear();
        // The preferred port is an extra attempt in front, and the listed entries stay as
        // fallback. With 443 preferred, "sip:a:5060, sip:b:5060" becomes "sip:a:443, sip:a:5060,
        // sip:b:5060".
        m_proxies.push_back(HalynSip::SipProxy(WithPort(listed[0].GetProxyName(), preferred)));
        for (size_t i = 0; i < listed.size(); ++i) m_proxies.push_back(listed[i]);
    }
    // Keeps the first entry alone, so the login gets a single attempt and the status of that
    // attempt becomes its error. With a preferred port set, that is the entry added above.
    if (EnvSet("HALYN_FORCE_TCP"))
        while (m_proxies.size() > 1) m_proxies.pop_back();

    const HalynCore::SipUri &signedUri = m_loginConfiguration->GetUri();
    const HalynSystem::Nullable<String> &ha1 = m_loginConfiguration->GetSipHA1();
    const HalynSystem::Nullable<String> &sipPassword = m_loginConfiguration->GetSipPassword();
    String realm = m_preloginConfiguration.IsNull() ? String() : m_preloginConfiguration->GetDefaultRealm();
    m_secretIsHa1 = false;
    Wipe(m_sipSecret);
    // Without a token the user's own password can serve as the SIP secret. The order is HA1, then
    // SIP password, then the typed password; the first two count only with a valid URI from the
    // service.
    if (m_authToken.empty()) {
        if (signedUri.IsValid()) {
            m_uri = signedUri;
            if (ha1.HasValue()) {
                m_sipSecret = ha1.GetValue();
                m_secretIsHa1 = true;
            } else if (sipPassword.HasValue()) {
                m_sipSecret = sipPassword.GetValue();
            } else {
                m_sipSecret = m_password;
            }
        } else {
            // With no URI from the service the address is made from account name and realm, so a
            // missing realm leaves nothing to register.
            if (realm.empty()) return HalynSystem::kErrorNoReason;
            m_uri = HalynCore::SipUri(m_accountName, realm);
            m_sipSecret = m_password;
        }
        return 0;
    }
    m_accountName = signedUri.GetUnencodedUsername();
    // With a token there may be no typed password, so the secret must come from the service and
    // m_password is not used as a fallback.
    if (ha1.HasValue()) {
        m_sipSecret = ha1.GetValue();
        m_secretIsHa1 = true;
    } else if (sipPassword.HasValue()) {
        m_sipSecret = sipPassword.GetValue();
    } else {
        return HalynSystem::kErrorNoReason;
    }
    if (signedUri.IsValid()) {
        m_uri = signedUri;
    } else {
        if (realm.empty()) return HalynSystem::kErrorNoReason;
        m_uri = HalynCore::SipUri(m_accountName, realm);
    }
    return 0;
}

void LoginContext::ListenToRegistration(bool listen) {
    // Asking for the state already in place does nothing, so callers can repeat a call without
    // doubling or missing a listener. The flag belongs to the current registration and must be set
    // back before that one is replaced.
    if (m_registration.IsNull() || listen == m_listeningToRegistration) return;
    m_registration->_EventRegistrationStateChanged().UpdateEventListener(&LoginContext::OnRegistrationStateChanged,
                                                                        this, listen);
    m_registration->_EventPublicationStateChanged().UpdateEventListener(
        &LoginContext::OnRegistrationPublicationStateChanged, this, listen);
    m_registration->_EventForceBuddyRefresh().UpdateEventListener(&LoginContext::ForceRefreshIfBuddyExists, this,
                                                                  listen);
    m_listeningToRegistration = listen;
}

// Starts one attempt with the front entry and removes it from the list, so the list shrinks with
// each attempt and the login cannot go round in circles. Success means that the attempt is
// running; how it ends comes through OnRegistrationStateChanged.
VoidMethodResult LoginContext::TryNextProxy() {
    if (m_proxies.empty()) return VoidMethodResult(HalynSystem::kErrorNoReason);
    m_currentProxy = m_proxies[0];
    m_proxies.pop_front();

    // A replaced registration is deleted, so failed attempts do not pile up
    // in a long-lived provider.
    if (!m_registration.IsNull()) {
        // Listening ends before the deletion, so the old attempt's last state change is not taken
        // for the result of the new one.
        ListenToRegistration(false);
        HalynSip::RegistrationPtr replaced = m_registration;
        m_registration = HalynSip::RegistrationPtr();
        m_provider->DeleteRegistration(replaced);
    }

    // Bit 0 stands for SRTP, bit 1 for deflate and bit 2 for a secret that is an HA1 hash. SRTP
    // with a hash and no deflate gives 1 + 0 + 4 = 5.
    uint32_t flags = (m_loginConfiguration->GetEnableSRTP() ? 1u : 0u) +
                     2u * (m_loginConfiguration->GetEnableDeflate() ? 1u : 0u) + 4u * (m_secretIsHa1 ? 1u : 0u);
    HalynSip::SipHeaders headers = Header::GetStandardHeaders(m_application);
    Header::AddHnSrcIp(headers, m_sourceAddress);

    HN_LOG_INFO("Registering " << HalynSystem::ArgList(HN_NAMED_ARG("proxy", m_currentProxy.GetProxyName()),
                                                      HN_NAMED_ARG("uri", m_uri.GetFullUri()),
                                                      HN_NAMED_ARG("sipSecret", Masked(m_sipSecret)),
                                                      HN_NAMED_ARG("flags", flags)));
    m_registration = m_provider->CreateRegistration(
        m_currentProxy, m_uri, m_loginConfiguration->GetDisplayName(), m_sipSecret, kRegistrationRefresh,
        kRegistrationTimeout, headers, m_uri.GetUnencodedUsername(), m_loginConfiguration->GetQValue(), flags,
        m_busyAnswer);
    if (m_registration.IsNull()) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    // The listeners go on before Start, so a state change during the start is not lost.
    ListenToRegistration(true);
    HalynSip::RegistrationPtr registration = m_registration;
    return registration->Start();
}

void LoginContext::RefreshRegistration() {
    if (!m_registration.IsNull()) m_registration->RefreshRegistration();
}

void LoginContext::OnRegistrationStateChanged(
    const HalynSip::Registration::EventRegistrationStateChanged::args_t &args) {
    // Events of a replaced registration are not ours any more.
    if (args.GetSender() != m_registration || args.GetArgs().IsNull()) return;
    // What a change means depends on the login state: while logging in it decides about the next
    // proxy, while logged in a loss ends the session, and while logging out it is the awaited end.
    HalynSip::RegistrationState state = args.GetArgs()->GetState();
    uint32_t status = args.GetArgs()->GetStatusCode();
    switch (m_loginState) {
    case LoginStateLoggingIn:
        if (state == HalynSip::RegistrationStateUnregistered) {
            // With no proxy left, the status of this attempt becomes the login's error.
            if (m_proxies.empty()) {
                EndLoginWithError(status);
            } else if (status == 401) {
                EndLoginWithError(HalynSystem::kErrorLoginMismatchedCredentials);
            } else {
                VoidMethodResult next = TryNextProxy();
                if (next.GetError()) EndLoginWithError(next.GetError());
            }
        } else if (state == HalynSip::RegistrationStateRegistered) {
            OnRegistered();
        }
        break;
    case LoginStateLoggedIn:
        // Lost by itself: sign out of the web too, then end logged out.
        if (state == HalynSip::RegistrationStateUnregistered) StartWebLogout();
        break;
    case LoginStateLoggingOut:
        if (state == HalynSip::RegistrationStateUnregistered)
            SetState(LoginStateLoggedOut, m_logoutReason);
        else if (state == HalynSip::RegistrationStateRegistered)
            HN_LOG_ERROR("Unexpected registration state change while logging out - "
                         << HalynSystem::ArgList(HN_NAMED_ARG("args.GetArgs()->GetState()", state)));
        break;
    case LoginStateLoggedOut:
        HN_LOG_ERROR("Unexpected registration state change "
                     << HalynSystem::ArgList(HN_NAMED_ARG("args.GetArgs()->GetState()", state),
                                             HN_NAMED_ARG("m_loginState", m_loginState)));
        break;
    }
}

void LoginContext::OnRegistrationPublicationStateChanged(
    const HalynSip::Registration::EventPublicationStateChanged::args_t &args) {
    // Publication changes outside a login are not passed on to listeners.
    if (m_loginState != LoginStateLoggedIn) return;
    m_eventPublicationStateChanged.PostEvent(LoginContextPtr(this), args.GetArgs());
}

void LoginContext::OnRegistered() {
    // Watching for network changes starts with a successful registration, and only when the SDK
    // configuration asks for it.
    if (!m_apartment.IsNull()) m_apartment->SetNetworkChangeDetectionEnabled(g_hn_sdk_config.watch_network_changes != 0);
    if (m_presenceMode.buddiesAndPresence) StartPresence();
    // Whatever the presence steps did, the registration makes the login.
    SetState(LoginStateLoggedIn, 0);
    // Checked again because SetState has completed the caller's login result, and a callback may
    // already have asked for a logout.
    if (m_loginState == LoginStateLoggedIn) PostCrashDumpMayBe();
}

// ---------------------------------------------------------------- states

void LoginContext::SetState(LoginState state, uint32_t status) {
    // Entering the same state twice has no effect. This keeps the statistic, the event and the
    // result to one change each when the web sign-out and the unregistration both report the end.
    if (state == m_loginState) return;
    m_loginState = state;
    // Set-up and teardown run before the event and the result, so whoever learns of the new state
    // finds the context already in it.
    if (state == LoginStateLoggedIn) EnterLoggedIn();
    if (state == LoginStateLoggedOut) EnterLoggedOut();
    // The result moves to a local first. A new login begun from a callback can then store its own
    // result without it being completed or cleared by this call.
    AsyncResultPtr pending = m_loginResult;
    if (state == LoginStateLoggedIn || state == LoginStateLoggedOut) m_loginResult = AsyncResultPtr();
    m_eventLoginStateChanged.PostEvent(LoginContextPtr(this),
                                       LoginStateChangedEvent::Create(state, VoidMethodResult(status), ""));
    // Logging in and logging out leave the result pending; it completes on one of the two end
    // states.
    if (pending.IsNull()) return;
    if (state == LoginStateLoggedIn) {
        if (status)
            pending->SetException(status, false);
        else
            pending->SetComplete(false);
    } else if (state == LoginStateLoggedOut) {
        // A login that ends logged out has failed even with status 0, as after a plain Logout, so
        // it is reported as canceled.
        pending->SetException(status ? status : HalynSystem::kErrorRequestCanceled, false);
    }
}

// Builds the broker on the registration that has just succeeded and gives it the service's audio
// and font settings. The subscribers and broker events are bound last, when the broker is fully
// set up.
void LoginContext::EnterLoggedIn() {
    HalynSystem::IncStatImpl(HalynCore::g_stats, HalynCore::StatLoggedInUsers);
    ++m_loggedInCount;
    // Made anew for each login, because it is tied to this registration.
    m_broker = SipIncomingEventBroker::Create(m_registration, m_application, m_sourceAddress);
    const HalynWeb::LoginConfiguration &config = *m_loginConfiguration;
    m_broker->SetEnableCompactHeaders(config.GetEnableCompactHeaders());
    m_broker->SetEnableAGC(config.GetEnableAGC());
    m_broker->SetEnableAEC(config.GetEnableAEC());
    if (!config.GetVoiceFonts().IsNull()) m_broker->SetDefaultFonts(*config.GetVoiceFonts());
    m_broker->SetAEC_PCCThreshold(config.GetAEC_PCCThreshold());
    m_broker->SetAEC_MERThreshold(config.GetAEC_MERThreshold());
    m_broker->SetJitterCompensation(config.GetJitterCompensation());
    bool haveKey = !m_preloginConfiguration.IsNull() && !m_preloginConfiguration->GetRTPPublicKey().empty();
    // Encryption needs a public key from the prelogin configuration. A key that is there but
    // overruled by the switch leaves a line in the log.
    if (haveKey && !HalynSystem::IsRtpEncryptionForcedOff())
        m_broker->EnableRTPEncryption(true);
    else if (haveKey)
        HN_LOG_INFO("WARNING: rtpe disabled.");
    // Kept for InternalLogout, which compares it with the address at that time to see whether the
    // machine has moved.
    m_localIpAddress = g_localAddress();
    BindSubscribers(true);
    BindBrokerEvents(true);
}

void LoginContext::EnterLoggedOut() {
    // Registration, broker and presence go first, so no event arrives while the data below is
    // being cleared.
    UnbindEvents();
    ReleaseSessionGroups();
    // The count is zero when the login failed before it was complete, and then the statistic was
    // not raised either.
    if (m_loggedInCount > 0) {
        --m_loggedInCount;
        HalynSystem::DecStatImpl(HalynCore::g_stats, HalynCore::StatLoggedInUsers);
    }
    m_buddyGroups.clear();
    m_blockRules.clear();
    m_acceptRules.clear();
    m_loginConfiguration = LoginConfigurationPtr();
    m_receivedBuddies.Reset();
    m_receivedBlockRules.Reset();
    m_receivedAcceptRules.Reset();
    m_proxies.clear();
    m_uri.Clear();
    WipeSecrets();
    m_displayName.clear();
    // End calls that arrive after this go through the spare client of Reader. The crash report
    // client is kept, so an upload under way can still be ended.
    m_webClient = HalynWeb::WebClientPtr();
}

void LoginContext::UnbindEvents() {
    if (!m_registration.IsNull()) {
        ListenToRegistration(false);
        // The subscribers are released while m_registration still points to the registration they
        // were bound with.
        BindSubscribers(false);
        HalynSip::RegistrationPtr registration = m_registration;
        // The member is cleared before the deletion, so an event caused by the deletion no longer
        // matches m_registration and a nested call finds nothing to delete.
        m_registration = HalynSip::RegistrationPtr();
        if (!m_provider.IsNull()) m_provider->DeleteRegistration(registration);
    }
    BindBrokerEvents(false);
    m_broker = SipIncomingEventBrokerPtr();
    UnbindPresence();
}

// ---------------------------------------------------------------- logout

VoidMethodResult LoginContext::Logout(bool terminate, uint32_t reason) {
    HN_TRACE(HalynSystem::LogTrcMajor, HN_ARG(terminate), HN_ARG(reason), HN_ARG(m_loginState));
    if (m_loginState == LoginStateLoggingOut) return VoidMethodResult(HalynSystem::kErrorAlreadyLoggingOut);
    // UnregisterObject may drop the last outside reference, so this one keeps the context alive
    // until the method returns.
    LoginContextPtr self(this);
    if (InternalLogout(reason, terminate).GetError()) SetState(LoginStateLoggedOut, 0);
    if (m_loginState == LoginStateLoggedOut) UnregisterObject();
    return VoidMethodResult(0);
}

VoidMethodResult LoginContext::InternalLogout(uint32_t reason, bool terminate) {
    switch (m_loginState) {
    case LoginStateLoggingIn:
        m_logoutReason = reason;
        // Signed in at the web service but not yet logged in: the web sign-out goes first, and its
        // handler then stops a registration that is under way.
        if (!m_webClient.IsNull() && m_webClient->GetIsLoggedIn()) {
            SetState(LoginStateLoggingOut, 0);
            StartWebLogout();
        } else if (!m_registration.IsNull() &&
                   m_registration->GetState() == HalynSip::RegistrationStateRegistered) {
            SetState(LoginStateLoggingOut, 0);
            StopRegistration();
        } else {
            // Nothing has to be undone at the server, so both states follow at once and listeners
            // still see the usual order. Status 0 makes SetState cancel the pending login.
            SetState(LoginStateLoggingOut, 0);
            SetState(LoginStateLoggedOut, 0);
        }
        break;
    case LoginStateLoggedIn: {
        String address = g_localAddress();
        // Compared before anything is torn down. A different address decides below that the
        // service is not asked to sign out.
        bool moved = address != m_localIpAddress;
        m_logoutReason = reason;
        // The state changes before the sessions end, so events that come from ending them already
        // find the context logging out.
        SetState(LoginStateLoggingOut, 0);
        uint32_t terminating = TerminateSessionGroups(reason, terminate);
        if (m_presenceMode.buddiesAndPresence) WithdrawPresence();
        if (moved) {
            // A new address: the old session at the service is gone with it.
            StopRegistration();
            SetState(LoginStateLoggedOut, reason);
        } else if (terminating == 0) {
            // Both are started without waiting. If the unregistration ends first, SetState drops
            // the web client and the late web answer is ignored; if the web answer comes first,
            // its handler looks at the registration.
            StartWebLogout();
            StopRegistration();
        }
        break;
    }
    case LoginStateLoggingOut:
    case LoginStateLoggedOut:
        break;
    }
    return VoidMethodResult(0);
}

// Acts only on a registration that is fully registered. One that is still registering is stopped
// by OnWebClientLogoutCompleted.
void LoginContext::StopRegistration() {
    if (m_registration.IsNull() || m_registration->GetState() != HalynSip::RegistrationStateRegistered) return;
    HalynSip::RegistrationPtr registration = m_registration;
    VoidMethodResult stop = registration->Stop();
    // A failure is logged and not returned, as the callers go on with the logout either way.
    if (stop.GetError()) HN_LOG_ERROR("m_registration->Stop() failed - " << stop.GetError());
}

void LoginContext::StartWebLogout() {
    if (m_webClient.IsNull()) return;
    HalynWeb::WebClientPtr web = m_webClient;
    web->BeginLogout(AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnWebClientLogoutCompleted),
                     StatePtr());
}

void LoginContext::OnWebClientLogoutCompleted(const AsyncResultPtr &result) {
    // The unregistration may have ended the login first; nothing is left.
    if (m_loginState == LoginStateLoggedOut || m_webClient.IsNull()) return;
    // A failed web sign-out does not hold up the logout; the registration is still dealt with
    // below.
    VoidMethodResult signOut = m_webClient->EndLogout(result);
    if (signOut.GetError()) HN_LOG_ERROR("m_webClient->EndLogout() failed - " << signOut.GetError());
    // A missing registration counts as unregistered, which leads to the default case and ends the
    // login at once.
    HalynSip::RegistrationState state =
        m_registration.IsNull() ? HalynSip::RegistrationStateUnregistered : m_registration->GetState();
    switch (state) {
    case HalynSip::RegistrationStateRegistering:
    case HalynSip::RegistrationStateRegistered: {
        HalynSip::RegistrationPtr registration = m_registration;
        // After a successful stop the login ends with the unregistered event. If the stop fails no
        // such event can be relied on, so the state is set here.
        VoidMethodResult stop = registration->Stop();
        if (stop.GetError()) {
            HN_LOG_ERROR("m_registration->Stop() failed - " << stop.GetError());
            SetState(LoginStateLoggedOut, m_logoutReason);
        }
        break;
    }
    // A stop is already running, and its event will end the login.
    case HalynSip::RegistrationStateUnregistering:
        break;
    default:
        SetState(LoginStateLoggedOut, m_logoutReason);
        break;
    }
}

// ---------------------------------------------------------------- options

VoidMethodResult LoginContext::SetLoginProperties(bool busyAnswer, HalynMedia::AudioEventFrequency frequency) {
    // The values are stored for the current login only: BeginLogin overwrites both with its own
    // arguments.
    if (m_loginState != LoginStateLoggedIn) return VoidMethodResult(HalynSystem::kErrorNotLoggedIn);
    m_busyAnswer = busyAnswer;
    m_frequency = frequency;
    return VoidMethodResult(0);
}

// Turns the login state into the answer of a Begin method: error 0 when logged in,
// kErrorNotLoggedIn otherwise, and no pending result in either case.
LoginContext::BeginResult LoginContext::CheckLoggedIn() const {
    return BeginResult(VoidMethodResult(m_loginState == LoginStateLoggedIn ? 0u : uint32_t(HalynSystem::kErrorNotLoggedIn)));
}

LoginContext::BeginResult LoginContext::BeginListBuddiesAndGroups(const CallbackPtr &callback,
                                                                  const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn) return CheckLoggedIn();
    // The caller's callback goes straight to the web client, so the result belongs to that call
    // and EndListBuddiesAndGroups can hand it to any web client through Reader.
    return BeginResult(m_webClient->BeginListBuddiesAndGroups(callback, state));
}

MethodResult<HalynWeb::BuddyContainerPtr> LoginContext::EndListBuddiesAndGroups(const AsyncResultPtr &result) {
    return Reader().EndListBuddiesAndGroups(result);
}

// Finds a web client to read a finished result with. After logging out m_webClient is gone, so a
// spare one is made on first need and kept; it has no connection pool or cookies, as it sends no
// requests here.
HalynWeb::WebClient &LoginContext::Reader() {
    if (!m_webClient.IsNull()) return *m_webClient;
    if (m_readerClient.IsNull())
        m_readerClient = HalynWeb::WebClient::Create(m_server, HalynSystem::HttpConnectionPoolPtr(),
                                                     HalynSystem::HttpCookieManagerPtr(), String(), 0);
    return *m_readerClient;
}

// ---------------------------------------------------------------- automatic logout

void LoginContext::OnEffectiveNetworkStateChanged(
    const HalynSystem::Apartment::EventEffectiveNetworkStateChange::args_t &args) {
    // Acts on a completed login only; a login still under way is left to succeed or fail by
    // itself.
    if (args.GetArgs() != HalynSystem::NetworkStateDown || m_loginState != LoginStateLoggedIn) return;
    // Held here as well, because the context is still in use by this handler when Logout has
    // unregistered it.
    LoginContextPtr self(this);
    Logout(true, HalynSystem::kLogoutNetworkDown);
}

void LoginContext::OnNetworkAddressChanged(const HalynSystem::Apartment::EventNetworkAddressChange::args_t &) {
    if (m_loginState != LoginStateLoggedIn) return;
    LoginContextPtr self(this);
    Logout(true, HalynSystem::kLogoutNetworkAddressChanged);
}

void LoginContext::OnPowerStateChanged(const HalynSystem::Apartment::EventPowerStateChanged::args_t &args) {
    // Reacts to waking up and not to going to sleep. Unlike the two network handlers it does not
    // ask for a completed login, so a login still under way is canceled too.
    if (args.GetArgs() != HalynSystem::PowerStateChangePoweredOn) return;
    LoginContextPtr self(this);
    VoidMethodResult logout = Logout(true, HalynSystem::kLogoutPowerStateChange);
    if (logout.GetError()) HN_LOG_ERROR("Logout after wake-up failed - " << logout.GetError());
}

// ---------------------------------------------------------------- crash reports

void LoginContext::PostCrashDumpMayBe() {
    // Called once after each successful login. It sets the dump flags, then offers the stored
    // reports for upload if the service, the caller or the environment asks for it.
    HalynSystem::CrashDumpManager *crash = HalynSystem::CrashDumpManager::GetInstance();
    if (!HN_CHECK(crash != nullptr, "crash != NULL") || m_loginConfiguration.IsNull()) return;
    const HalynWeb::LoginConfiguration &config = *m_loginConfiguration;

    String flagsText = HalynSystem::ProcessManager::GetEnvVar("HALYN_CRASH_FLAGS");
    bool flagsSet = false;
    if (!flagsText.empty()) {
        // strtol, not atoi: a text out of range is refused, not undefined.
        errno = 0;
        char *end = nullptr;
        long flags = std::strtol(flagsText.c_str(), &end, 10);
        // The whole text must be a number that fits an int: "12" is taken, while "12x" is refused
        // because the parsing stops at the x. The range test matters where long is wider than int.
        if (errno == 0 && end != flagsText.c_str() && *end == '\0' && flags >= INT_MIN && flags <= INT_MAX) {
            crash->SetDumpFlags(static_cast<int>(flags));
            flagsSet = true;
        } else {
            HN_LOG_WARNING("HALYN_CRASH_FLAGS is not a decimal int, ignored: " << flagsText);
        }
    }
    // The environment wins over the service's value. A text that was refused above does not count,
    // so the service's value is used then.
    if (!flagsSet && config.GetCrashFlags().HasValue()) crash->SetDumpFlags(config.GetCrashFlags().GetValue());

    // Any one of the three switches is enough to go on, while HALYN_LEAVE_CD on the next line
    // overrules them all and leaves the reports where they are.
    if (!config.GetForceCrashPosting() && !m_autoPostCrashDumps && !EnvSet("HALYN_FORCE_CD")) return;
    if (EnvSet("HALYN_LEAVE_CD")) return;

    const HalynWeb::ArchiveTransferRule &rule = config.GetCrashDumpTransferRule();
    unsigned long dumpCount = crash->GetCount();
    unsigned long maxTransfers = rule.GetMaxTransfers();
    // Sends the first maxTransfers reports at most. With 5 reports and a limit of 3, numbers 0 to
    // 2 are sent, the excess is logged, and the loop at the end marks all 5.
    for (unsigned long i = 0; i < dumpCount && i < maxTransfers; ++i) {
        String document = crash->ReadCrashDump(i);
        if (document.empty()) {
            HN_LOG_ERROR("Unable to read crash dump - "
                         << HalynSystem::ArgList(HN_NAMED_ARG("this", static_cast<const void *>(this)), HN_ARG(i)));
            // An unreadable report still uses up one of the allowed transfers.
            continue;
        }
        BeginPostCrashDump(document, AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnCrashDumpPosted),
                           StatePtr());
    }
    if (dumpCount > maxTransfers)
        HN_LOG_ERROR("Total Crash Count exceeds configured maximum - "
                     << HalynSystem::ArgList(HN_ARG(dumpCount), HN_ARG(maxTransfers)));
    // Every listed report is offered once. Bounded by what was listed: a
    // posted list that cannot be written would find the same reports again.
    for (unsigned long marked = 0; marked < dumpCount; ++marked)
        if (!crash->SetCrashDumpPosted(0, rule.GetMaxSize(), rule.GetMaxAge())) break;
}

void LoginContext::OnCrashDumpPosted(const AsyncResultPtr &result) {
    VoidMethodResult posted = EndPostCrashDump(result);
    if (posted.GetError()) HN_LOG_ERROR("Crash dump upload failed - " << posted.GetError());
}

bool LoginContext::InstallationUploadsCrashDumps() {
    // The first call decides for the whole process, so later logins with another sample rate get
    // the same answer. The caller must have checked that m_preloginConfiguration is set.
    if (g_uploadsCrashDumps < 0) {
        String address = Client::GetSamplingAddress();
        uint32_t key = static_cast<uint32_t>(hn_str_hash(address.c_str()));
        // The hash puts the installation into one of 100 groups, and the same address gives the
        // same group each time. A hash of 1234 falls into group 34: no upload at a rate of 25,
        // upload at 50. Rate 0 selects none and 100 selects all.
        g_uploadsCrashDumps = key % 100u < m_preloginConfiguration->m_oskarnSampleRate ? 1 : 0;
    }
    return g_uploadsCrashDumps == 1;
}

LoginContext::BeginResult LoginContext::BeginPostCrashDump(const String &document, const CallbackPtr &callback,
                                                           const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn) return CheckLoggedIn();
    // Must come before the sampling decision, which reads the sample rate from this configuration.
    if (m_preloginConfiguration.IsNull()) return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    bool uploads = InstallationUploadsCrashDumps();
    // Only an http(s) service: "uri:none" and the like switch uploads off.
    if (m_crashDumpWebClient.IsNull() || !uploads || !IsHttpUrl(m_preloginConfiguration->m_oskarnUrl))
        return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    return BeginResult(
        m_crashDumpWebClient->BeginPostCrashDump(m_preloginConfiguration, m_uri, document, callback, state));
}

VoidMethodResult LoginContext::EndPostCrashDump(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    // Uses the client that started the upload, which outlives a logout; the spare client is for a
    // context that has no crash client.
    if (!m_crashDumpWebClient.IsNull()) return m_crashDumpWebClient->EndPostCrashDump(result);
    return Reader().EndPostCrashDump(result);
}

// ---------------------------------------------------------------- out-of-dialog messages

LoginContext::BeginResult LoginContext::BeginSendTextMessage(const HalynCore::SipUri &to, const String &contentType,
                                                             const String &content, const String &aliasUserName,
                                                             const CallbackPtr &callback, const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn || m_registration.IsNull() || m_broker.IsNull()) return CheckLoggedIn();
    HalynSip::SipHeaders headers = m_broker->GetStandardHeaders();
    Header::AddHnAliasUserName(headers, aliasUserName);
    // The caller gets a result of its own, which travels as the state of the inner call. The
    // completion handler can therefore finish it even when the registration has gone by then.
    AsyncResultPtr own = AsyncResult::Create(callback, state);
    HalynSip::RegistrationPtr registration = m_registration;
    BeginResult sent = registration->BeginSendSipMessage(
        to, contentType, content, headers,
        AsyncCallbackAdapter<LoginContext>::Create(this, &LoginContext::OnRegistrationSendSipMessageCompleted),
        StatePtr(own));
    // The message was not sent, so the error is the answer and the result made above is dropped
    // without completing.
    if (sent.GetError()) return BeginResult(VoidMethodResult(sent.GetError()));
    return BeginResult(own);
}

void LoginContext::OnRegistrationSendSipMessageCompleted(const AsyncResultPtr &result) {
    AsyncResultPtr own(dynamic_cast<AsyncResult *>(result->GetState().Get()));
    if (!HN_CHECK(!own.IsNull(), "!ar.IsNull()")) return;
    // After a logout there is no registration to end the call with, so the error is read from the
    // inner result itself.
    uint32_t error =
        m_registration.IsNull() ? result->GetException() : m_registration->EndSendSipMessage(result).GetError();
    if (error)
        own->SetException(error, false);
    else
        own->SetComplete(false);
}

// The registration's part was ended in the completion handler, so only the stored outcome is left
// to read.
VoidMethodResult LoginContext::EndSendTextMessage(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

LoginContext::BeginResult LoginContext::BeginSendUserAppData(const HalynCore::SipUri &to, const String &contentType,
                                                             const String &content, const CallbackPtr &callback,
                                                             const StatePtr &state) {
    if (m_loginState != LoginStateLoggedIn || m_registration.IsNull()) return CheckLoggedIn();
    // These headers come from the application name alone, so unlike a text message this call does
    // not need the broker.
    HalynSip::SipHeaders headers = Header::GetStandardHeaders(m_application);
    Header::AddEvent(headers, "x-halyn-p2p-notify");
    HalynSip::RegistrationPtr registration = m_registration;
    // The caller's callback goes directly to the registration, so there is no result in between
    // and EndSendUserAppData has to end the registration's own call.
    return registration->BeginSendOutOfDialogSipNotify(to, contentType, content, headers, callback, state);
}

VoidMethodResult LoginContext::EndSendUserAppData(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    if (!m_registration.IsNull()) return m_registration->EndSendOutOfDialogSipNotify(result);
    // With the registration gone after a logout, the result still holds the outcome.
    return VoidMethodResult(result->End());
}

}  // namespace HalynClient
