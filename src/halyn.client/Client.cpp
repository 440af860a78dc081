#include "halyn.client/Client.h"

#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.zored/AmProvider.h"
#include "halyn/hn_util.h"

namespace HalynClient {

using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Nullable;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace {

// What an incoming SUBSCRIBE without Expires lives for: the presence
// package's default, not the 20 ms voice frame the setting once carried.
const TimeSpan kDefaultSubscriptionExpiration = TimeSpan::FromSeconds(3600);

HalynSip::ProviderPtr DefaultProvider() { return HalynZoRed::CreateProvider(); }
Client::ProviderFactory g_providerFactory = &DefaultProvider;

String DefaultNetworkAddress() { return HalynSystem::get_network_address(); }
Client::NetworkAddressSource g_networkAddress = &DefaultNetworkAddress;

bool HavePrelogin(const HalynWeb::PreLoginConfigurationPtr &prelogin) {
    return HN_CHECK(!prelogin.IsNull(), "!m_preloginConfiguration.IsNull()");
}

// The installation's sampling key; false (with its assertion) when the
// machine has no address.
bool SamplingKey(uint32_t &key) {
    String t = g_networkAddress();
    if (!HN_CHECK(!t.empty(), "!t.empty()")) return false;
    key = static_cast<uint32_t>(hn_str_hash(t.c_str()));
    return true;
}

}  // namespace

void Client::SetProviderFactoryForTesting(ProviderFactory factory) {
    g_providerFactory = factory ? factory : &DefaultProvider;
}

void Client::SetNetworkAddressSourceForTesting(NetworkAddressSource source) {
    g_networkAddress = source ? source : &DefaultNetworkAddress;
}

String Client::GetSamplingAddress() { return g_networkAddress(); }

ClientPtr Client::Create(const ObjectHandle &requested) { return ClientPtr::FromNew(new Client(requested)); }

Client::Client(const ObjectHandle &requested)
    : HandledObject(ObjectHandle(), requested),
      m_maxCalls(4),
      m_listeningToProvider(false),
      m_state(ClientInitializationStateUninitialized),
      m_allowCrossDomainLogins(true),
      m_configuredCodecs(65535),
      m_providerShutdownStarted(false) {}

Client::~Client() {
    StopShutdownGuard();
    ListenToProvider(false);
    for (const LoginContextPtr &login : m_logins)
        login->_EventLoginStateChanged().RemoveEventListener(&Client::OnLoginStateChanged, this);
    m_logins.clear();
}

void Client::ListenToProvider(bool listen) {
    if (m_provider.IsNull() || listen == m_listeningToProvider) return;
    m_provider->_EventProviderStateChanged().UpdateEventListener(&Client::OnSipProviderStateChanged, this, listen);
    m_listeningToProvider = listen;
}

Client::BeginResult Client::BeginInitialize(const String &userAgent, const String &applicationName,
                                            const HalynSystem::HttpUrl &accountManagementServer, uint32_t maxCalls,
                                            const Nullable<uint16_t> &minPort, const Nullable<uint16_t> &maxPort,
                                            const Nullable<bool> &attemptStun, bool allowCrossDomainLogins,
                                            const uint32_t &configuredCodecs,
                                            const HalynSystem::AsyncCallbackPtr &callback,
                                            const HalynSystem::SharedStaObjectPtr &state, const String &httpProxyServer,
                                            const Nullable<uint16_t> &httpProxyPort) {
    if (userAgent.empty() || !accountManagementServer.IsValid())
        return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    if (m_state != ClientInitializationStateUninitialized)
        return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidState));

    m_provider = g_providerFactory();
    if (!HN_CHECK(!m_provider.IsNull(), "!m_provider.IsNull()"))
        return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    m_userAgent = userAgent;
    m_applicationName = applicationName;
    m_accountManagementServer = accountManagementServer;
    m_minPort = minPort;
    m_maxPort = maxPort;
    m_attemptStun = attemptStun;
    m_maxCalls = maxCalls;
    m_configuredCodecs = configuredCodecs;
    m_allowCrossDomainLogins = allowCrossDomainLogins;
    m_httpProxyPort = httpProxyPort;
    m_httpProxyServer = httpProxyServer;

    uint16_t proxyPort = httpProxyPort.HasValue() ? httpProxyPort.GetValue() : 0;
    m_webClient = HalynWeb::WebClient::Create(
        accountManagementServer, HalynSystem::HttpConnectionPool::GetDefaultInstance(),
        HalynSystem::HttpCookieManager::Create(), httpProxyServer, static_cast<short>(proxyPort));
    m_webClient->SetHttpProxyServer(httpProxyServer);
    m_webClient->SetHttpProxyPort(proxyPort);

    AsyncResultPtr outer = AsyncResult::Create(callback, state);
    // The state goes first: a download that fails within BeginPrelogin then
    // still reports Initializing before Uninitialized.
    SetState(ClientInitializationStateInitializing, 0);
    HalynWeb::WebClientPtr web = m_webClient;
    web->BeginPrelogin(AsyncCallbackAdapter<Client>::Create(this, &Client::OnPreloginDownloadCompleted),
                       HalynSystem::SharedStaObjectPtr(outer));
    return BeginResult(outer);
}

VoidMethodResult Client::EndInitialize(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

void Client::OnPreloginDownloadCompleted(const AsyncResultPtr &result) {
    AsyncResultPtr outer(dynamic_cast<AsyncResult *>(result->GetState().Get()));
    if (!HN_CHECK(!outer.IsNull(), "!ar.IsNull()")) return;
    HalynSystem::MethodResult<HalynWeb::PreLoginConfigurationPtr> prelogin =
        m_webClient.IsNull() ? HalynSystem::MethodResult<HalynWeb::PreLoginConfigurationPtr>(
                                   VoidMethodResult(HalynSystem::kErrorRequestCanceled))
                             : m_webClient->EndPrelogin(result);

    // A shutdown asked for meanwhile wins: the provider is never started.
    if (m_state == ClientInitializationStateShuttingDown) {
        outer->SetException(HalynSystem::kErrorRequestCanceled, false);
        CompleteShutdown();
        return;
    }
    if (prelogin.GetError()) {
        FailInitialization(outer, prelogin.GetError());
        return;
    }
    m_preloginConfiguration = prelogin.GetValue();

    const Nullable<bool> &useStun = m_preloginConfiguration->GetUseStun();
    bool stun = m_attemptStun.HasValue() ? m_attemptStun.GetValue() : (!useStun.HasValue() || useStun.GetValue());
    String stunServer = stun ? m_preloginConfiguration->GetStunServer() : String();

    VoidMethodResult init = m_provider->Initialize(m_maxCalls, m_minPort, m_maxPort, m_userAgent, stunServer,
                                                   m_preloginConfiguration->GetStunTimeout(),
                                                   kDefaultSubscriptionExpiration, g_hn_sdk_config.version_1);
    if (init.GetError()) {
        FailInitialization(outer, init.GetError());
        return;
    }
    m_provider->SetAvailableCodecs(m_preloginConfiguration->GetPermittedCodecs() & m_configuredCodecs);
    ListenToProvider(true);
    if (m_preloginConfiguration->GetReportConfiguration())
        PostInitializationData(m_preloginConfiguration, m_provider, 0);
    outer->SetComplete(false);
    SetState(ClientInitializationStateInitialized, 0);
}

void Client::FailInitialization(const AsyncResultPtr &outer, uint32_t error) {
    PostInitializationData(m_preloginConfiguration, m_provider, error);
    SetState(ClientInitializationStateUninitialized, error);
    outer->SetException(error, false);
}

void Client::SetState(ClientInitializationState state, uint32_t status) {
    if (state == m_state) return;
    m_state = state;
    if (state == ClientInitializationStateUninitialized) {
        m_userAgent.clear();
        m_applicationName.clear();
        m_accountManagementServer = HalynSystem::HttpUrl();
        m_minPort = Nullable<uint16_t>();
        m_maxPort = Nullable<uint16_t>();
        m_attemptStun = Nullable<bool>();
        ListenToProvider(false);
        m_provider = HalynSip::ProviderPtr();
        m_webClient = HalynWeb::WebClientPtr();
        m_preloginConfiguration = HalynWeb::PreLoginConfigurationPtr();
        // A login that never logged in raises no LoggedOut: forget them all
        // so a connector started again does not count them.
        StopShutdownGuard();
        LoginSet logins = m_logins;
        for (const LoginContextPtr &login : logins) ForgetLogin(login);
    }
    m_eventInitializationStateChanged.PostEvent(
        ClientPtr(this), InitializationStateChangedEvent::Create(state, VoidMethodResult(status), ""));
}

void Client::OnSipProviderStateChanged(const HalynSip::Provider::EventProviderStateChanged::args_t &args) {
    if (args.GetArgs().IsNull()) return;
    switch (args.GetArgs()->GetState()) {
    case HalynSip::ProviderStateShutdown:
        CompleteShutdown();
        break;
    case HalynSip::ProviderStateInitialized:
        SetState(ClientInitializationStateInitialized, 0);
        break;
    default:
        break;
    }
}

void Client::CompleteShutdown() {
    SetState(ClientInitializationStateUninitialized, 0);
    if (m_shutdownResult.IsNull()) return;
    AsyncResultPtr done = m_shutdownResult;
    m_shutdownResult = AsyncResultPtr();
    done->SetComplete(false);
}

Client::BeginResult Client::BeginShutdown(const TimeSpan &timeout, const HalynSystem::AsyncCallbackPtr &callback,
                                          const HalynSystem::SharedStaObjectPtr &state) {
    if (m_state != ClientInitializationStateInitializing && m_state != ClientInitializationStateInitialized)
        return BeginResult(VoidMethodResult(HalynSystem::kErrorInvalidState));
    bool initializing = m_state == ClientInitializationStateInitializing;
    ClientPtr self(this);
    SetState(ClientInitializationStateShuttingDown, 0);
    m_shutdownResult = AsyncResult::Create(callback, state);
    m_providerShutdownStarted = false;
    AsyncResultPtr result = m_shutdownResult;
    // Logouts that end within their call leave the provider a zero time-out.
    m_shutdownTimeout = TimeSpan();
    LoginSet logins = m_logins;
    for (const LoginContextPtr &login : logins) {
        VoidMethodResult logout = login->Logout(true, 0);
        if (logout.GetError()) HN_LOG_ERROR("Logout failed during shutdown " << logout.GetError());
    }
    // While the download runs the provider has not been started: its
    // completion ends the shutdown instead.
    if (!initializing) CheckLogout(false);
    m_shutdownTimeout = timeout;
    if (m_state == ClientInitializationStateShuttingDown && !m_providerShutdownStarted && !initializing) {
        m_shutdownGuard = HalynSystem::SmartPtr<HalynSystem::Timer>::FromNew(new HalynSystem::Timer());
        m_shutdownGuard->EventTimerExpired().AddEventListener(&Client::OnShutdownGuardExpired, this);
        m_shutdownGuard->Start(timeout);
    }
    return BeginResult(result);
}

void Client::StopShutdownGuard() {
    if (m_shutdownGuard.IsNull()) return;
    m_shutdownGuard->Stop();
    m_shutdownGuard->EventTimerExpired().RemoveEventListener(&Client::OnShutdownGuardExpired, this);
    m_shutdownGuard = HalynSystem::SmartPtr<HalynSystem::Timer>();
}

void Client::OnShutdownGuardExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    ClientPtr self(this);
    StopShutdownGuard();
    if (m_state != ClientInitializationStateShuttingDown || m_providerShutdownStarted) return;
    HN_LOG_ERROR("Logouts did not end within the shutdown time-out; shutting the provider down");
    CheckLogout(true);
}

VoidMethodResult Client::EndShutdown(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

void Client::CheckLogout(bool force) {
    if (m_state != ClientInitializationStateShuttingDown || m_provider.IsNull() || m_providerShutdownStarted) return;
    if (!force)
        for (const LoginContextPtr &login : m_logins)
            if (login->GetLoginState() != LoginStateLoggedOut) return;
    m_providerShutdownStarted = true;
    StopShutdownGuard();
    HalynSip::ProviderPtr provider = m_provider;
    VoidMethodResult shut = provider->Shutdown(m_shutdownTimeout);
    if (shut.GetError() == 0) return;
    HN_LOG_ERROR("Provider Shutdown failed " << shut.GetError());
    // A provider that refuses to stop raises no Shutdown event: end here so
    // the caller's shutdown does not wait for ever.
    if (m_state != ClientInitializationStateShuttingDown) return;
    AsyncResultPtr done = m_shutdownResult;
    m_shutdownResult = AsyncResultPtr();
    SetState(ClientInitializationStateUninitialized, shut.GetError());
    if (!done.IsNull()) done->SetException(shut.GetError(), false);
}

HalynSystem::MethodResult<LoginContextPtr> Client::AddLoginContext(const ObjectHandle &requested,
                                                                   const String &server, const String &accountName,
                                                                   const String &application,
                                                                   const String &sourceAddress) {
    typedef HalynSystem::MethodResult<LoginContextPtr> Result;
    if (m_state != ClientInitializationStateInitialized)
        return Result(VoidMethodResult(HalynSystem::kErrorInvalidState));
    HalynSystem::HttpUrl url = m_accountManagementServer;
    if (!server.empty()) {
        HalynSystem::MethodResult<HalynSystem::HttpUrl> parsed = HalynSystem::HttpUrl::Parse(server);
        if (parsed.GetError()) return Result(VoidMethodResult(parsed.GetError()));
        url = parsed.GetValue();
        if (!url.IsValid()) return Result(VoidMethodResult(HalynSystem::kErrorInvalidArgument));
    }
    if (!m_allowCrossDomainLogins && url.GetHost() != m_accountManagementServer.GetHost())
        return Result(VoidMethodResult(HalynSystem::kErrorCrossDomainLoginsDisabled));
    int32_t limit = g_hn_sdk_config.max_account_logins;
    int32_t count = 0;
    for (const LoginContextPtr &login : m_logins) {
        if (!(login->GetServer() == url) || login->GetAccountName() != accountName) continue;
        if (++count >= limit) return Result(VoidMethodResult(HalynSystem::kErrorTooManyAccountLogins));
    }
    LoginContextPtr login =
        LoginContext::Create(requested, url, m_provider, m_preloginConfiguration, application, sourceAddress);
    m_logins.insert(login);
    login->_EventLoginStateChanged().AddEventListener(&Client::OnLoginStateChanged, this);
    return Result(login);
}

VoidMethodResult Client::RemoveLoginContext(const LoginContextPtr &login) {
    if (login.IsNull() || !m_logins.contains(login)) return VoidMethodResult(HalynSystem::kErrorNotFound);
    if (login->GetLoginState() != LoginStateLoggedOut) return login->Logout(true, 0);
    ForgetLogin(login);
    return VoidMethodResult(0);
}

void Client::ForgetLogin(const LoginContextPtr &login) {
    LoginContextPtr keep = login;
    keep->_EventLoginStateChanged().RemoveEventListener(&Client::OnLoginStateChanged, this);
    m_logins.erase(keep);
    keep->UnregisterObject();
}

void Client::OnLoginStateChanged(const EventLoginStateChanged::args_t &args) {
    ClientPtr self(this);
    const LoginContextPtr &login = args.GetSender();
    if (!args.GetArgs().IsNull() && args.GetArgs()->GetState() == LoginStateLoggedOut && m_logins.contains(login)) {
        CheckLogout(false);
        // The login may have logged in again meanwhile (the event is posted).
        if (login->GetLoginState() == LoginStateLoggedOut) RemoveLoginContext(login);
    }
    m_eventLoginStateChanged.PostEvent(login, args.GetArgs());
}

void Client::RefreshRegistrations() {
    if (m_state != ClientInitializationStateInitialized) return;
    LoginSet logins = m_logins;
    for (const LoginContextPtr &login : logins) login->RefreshRegistration();
}

void Client::SetVadProperties(const HalynMedia::VadConfiguration &configuration) {
    LoginSet logins = m_logins;
    for (const LoginContextPtr &login : logins) login->SetVadProperties(configuration);
}

bool Client::ShouldDisableVad() const {
    if (!HavePrelogin(m_preloginConfiguration)) return false;
    if (!HalynSystem::ProcessManager::GetEnvVar("HALYN_FORCE_NO_VAD").empty()) return true;
    uint32_t rate = m_preloginConfiguration->m_disabledVadSampleRate;
    if (rate == 0) return false;
    uint32_t key = 0;
    if (!SamplingKey(key)) return false;
    return key % 100u < rate;
}

bool Client::ShouldReportEvents() const {
    if (!HavePrelogin(m_preloginConfiguration)) return false;
    double rate = m_preloginConfiguration->m_tamselSampleRate;
    if (rate == 0.0) return false;
    String service = m_preloginConfiguration->m_tamselUrl.ToStringWithoutParameters();
    if (service == "uri://none" || service == "uri:none") return false;
    uint32_t key = 0;
    if (!SamplingKey(key)) return false;
    return rate > static_cast<double>(key & 0xFFFFu) * 100.0 * (1.0 / 65536.0);
}

void PostInitializationData(const HalynWeb::PreLoginConfigurationPtr &prelogin, const HalynSip::ProviderPtr &provider,
                            uint32_t statusCode) {
    if (prelogin.IsNull() || provider.IsNull()) return;
    HalynSystem::Set<String> versions;
    HalynSystem::CrashDumpManager *crash = HalynSystem::CrashDumpManager::GetInstance();
    if (crash != nullptr)
        for (const String &v : crash->GetVersionInformation()) versions.insert(v);
    HalynWeb::WebClient::ReportConfiguration(prelogin->GetDefaultRealm(), provider->GetNatInfo(),
                                             provider->GetFirewallIP(), static_cast<int>(provider->GetPort()), versions,
                                             *HalynSystem::MachineInfo::GetInstance(), statusCode);
}

}  // namespace HalynClient
