// The object behind a connector handle: it fetches the prelogin document
// through its own web client, starts the process's SIP provider with the
// connector's settings and shuts it down again. Lives on the client
// apartment (the command handler's); every call and event there, no lock.
#pragma once

#include <cstdint>

#include "halyn.client/HandledObject.h"
#include "halyn.client/LoginContext.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.sip/Provider.h"
#include "halyn.sip/ScmEvent.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Event.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Timer.h"
#include "halyn.web/PreLoginConfiguration.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

enum ClientInitializationState : uint32_t {
    ClientInitializationStateUninitialized = 0,
    ClientInitializationStateInitializing = 1,
    ClientInitializationStateInitialized = 2,
    ClientInitializationStateShuttingDown = 3,
};

class Client;
typedef HalynSystem::SmartPtr<Client> ClientPtr;

class Client : public HandledObject {
    HALYN_CLASS_NAME(Client, HandledObject)

public:
    typedef HalynSip::ScmEvent<ClientInitializationState> InitializationStateChangedEvent;
    typedef HalynSystem::Event<ClientPtr, HalynSystem::SmartPtr<InitializationStateChangedEvent>>
        EventInitializationStateChanged;
    typedef HalynSystem::MethodResult<HalynSystem::AsyncResultPtr> BeginResult;
    typedef HalynSystem::Set<LoginContextPtr> LoginSet;
    // Every login's state change, posted again with the login as sender.
    typedef LoginContext::EventLoginStateChanged EventLoginStateChanged;

    static ClientPtr Create(const ObjectHandle &requested);
    // Stops listening to the provider and the logins; logs nobody out.
    ~Client() override;

    BeginResult BeginInitialize(const HalynSystem::String &userAgent, const HalynSystem::String &applicationName,
                                const HalynSystem::HttpUrl &accountManagementServer, uint32_t maxCalls,
                                const HalynSystem::Nullable<uint16_t> &minPort,
                                const HalynSystem::Nullable<uint16_t> &maxPort,
                                const HalynSystem::Nullable<bool> &attemptStun, bool allowCrossDomainLogins,
                                const uint32_t &configuredCodecs, const HalynSystem::AsyncCallbackPtr &callback,
                                const HalynSystem::SharedStaObjectPtr &state,
                                const HalynSystem::String &httpProxyServer,
                                const HalynSystem::Nullable<uint16_t> &httpProxyPort);
    HalynSystem::VoidMethodResult EndInitialize(const HalynSystem::AsyncResultPtr &result);
    BeginResult BeginShutdown(const HalynSystem::TimeSpan &timeout, const HalynSystem::AsyncCallbackPtr &callback,
                              const HalynSystem::SharedStaObjectPtr &state);
    HalynSystem::VoidMethodResult EndShutdown(const HalynSystem::AsyncResultPtr &result);

    // A new login of account on the server text (empty: the connector's).
    // 3002 unless initialised, 3079 for another host while cross-domain
    // logins are off, 3058 past the logins-per-account limit.
    HalynSystem::MethodResult<LoginContextPtr> AddLoginContext(const ObjectHandle &requested,
                                                               const HalynSystem::String &server,
                                                               const HalynSystem::String &accountName,
                                                               const HalynSystem::String &application,
                                                               const HalynSystem::String &sourceAddress);
    // 3006 for a login not in the set; one not logged out is told to log
    // out and leaves the set once it is.
    HalynSystem::VoidMethodResult RemoveLoginContext(const LoginContextPtr &login);
    const LoginSet &GetLoginContexts() const { return m_logins; }
    // Re-registers every login (initialised only).
    void RefreshRegistrations();
    void SetVadProperties(const HalynMedia::VadConfiguration &configuration);

    ClientInitializationState GetState() const { return m_state; }
    const HalynSystem::String &GetApplicationName() const { return m_applicationName; }
    const HalynSip::ProviderPtr &GetProvider() const { return m_provider; }
    const HalynWeb::PreLoginConfigurationPtr &GetPreloginConfiguration() const { return m_preloginConfiguration; }

    // Per-installation sampling over hn_str_hash of the machine's network
    // address: VAD off for (hash % 100) < DisabledVadSampleRate (or when
    // HALYN_FORCE_NO_VAD is non-empty); events reported when TamselSampleRate
    // exceeds the low 16 bits of the hash scaled to 0..100.
    bool ShouldDisableVad() const;
    bool ShouldReportEvents() const;

    EventInitializationStateChanged &_EventInitializationStateChanged() { return m_eventInitializationStateChanged; }
    EventLoginStateChanged &_EventLoginStateChanged() { return m_eventLoginStateChanged; }

    // Seams. The provider factory defaults to the SIP stack's; the address
    // source to get_network_address. Null restores the default.
    typedef HalynSip::ProviderPtr (*ProviderFactory)();
    static void SetProviderFactoryForTesting(ProviderFactory factory);
    typedef HalynSystem::String (*NetworkAddressSource)();
    static void SetNetworkAddressSourceForTesting(NetworkAddressSource source);
    // The installation's sampling address (hashed into the sampling key of
    // these questions and of the logins' crash uploads).
    static HalynSystem::String GetSamplingAddress();

private:
    explicit Client(const ObjectHandle &requested);

    void OnPreloginDownloadCompleted(const HalynSystem::AsyncResultPtr &result);
    void FailInitialization(const HalynSystem::AsyncResultPtr &outer, uint32_t error);
    void SetState(ClientInitializationState state, uint32_t status);
    void OnSipProviderStateChanged(const HalynSip::Provider::EventProviderStateChanged::args_t &args);
    // Shuts the provider down once every login is logged out (or at once
    // with force).
    void CheckLogout(bool force);
    void CompleteShutdown();
    void ListenToProvider(bool listen);
    void OnLoginStateChanged(const EventLoginStateChanged::args_t &args);
    void ForgetLogin(const LoginContextPtr &login);
    void OnShutdownGuardExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);
    void StopShutdownGuard();

    EventInitializationStateChanged m_eventInitializationStateChanged;
    EventLoginStateChanged m_eventLoginStateChanged;
    HalynSystem::String m_userAgent;
    HalynSystem::String m_applicationName;
    HalynSystem::String m_httpProxyServer;
    HalynSystem::Nullable<uint16_t> m_httpProxyPort;
    HalynSystem::HttpUrl m_accountManagementServer;
    uint32_t m_maxCalls;  // Default: 4
    HalynSystem::Nullable<uint16_t> m_minPort;
    HalynSystem::Nullable<uint16_t> m_maxPort;
    HalynSystem::Nullable<bool> m_attemptStun;
    HalynSip::ProviderPtr m_provider;
    bool m_listeningToProvider;
    ClientInitializationState m_state;
    HalynWeb::WebClientPtr m_webClient;
    HalynWeb::PreLoginConfigurationPtr m_preloginConfiguration;
    LoginSet m_logins;
    HalynSystem::AsyncResultPtr m_shutdownResult;
    bool m_allowCrossDomainLogins;  // Default: true
    uint32_t m_configuredCodecs;    // Default: 65535
    HalynSystem::TimeSpan m_shutdownTimeout;
    // Logouts that hang past the caller's time-out: the provider is shut
    // down anyway when this fires.
    HalynSystem::SmartPtr<HalynSystem::Timer> m_shutdownGuard;
    bool m_providerShutdownStarted;
};

// The configuration report with a status; nothing when either is unset.
void PostInitializationData(const HalynWeb::PreLoginConfigurationPtr &prelogin, const HalynSip::ProviderPtr &provider,
                            uint32_t statusCode);

}  // namespace HalynClient
