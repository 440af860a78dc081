// The facade itself: construction and destruction, levels, VAD settings,
// key bindings and the account service. Devices and hot plug are in
// LocalMachineDevices.cpp, the local tests in LocalMachineTests.cpp.
#include "halyn.client/LocalMachine.h"

#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"

using HalynMedia::AudioConfManagerProxy;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncResult;
using HalynSystem::SmartPtr;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

LocalMachine::LocalMachine()
    : HandledObject(ObjectHandle(), ObjectHandle()),
      m_vadConfiguration(100, 43, 576, 0),
      m_captureSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, HalynMedia::CaptureDeviceId()),
      m_renderSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, HalynMedia::RenderDeviceId()),
      m_pollingListened(false),
      m_slowCaptureChecks(0),
      m_slowRenderChecks(0),
      m_clock([] { return std::chrono::steady_clock::now(); }),
      m_hotPlugChecks(0) {
    m_devicePollingTimer = SmartPtr<HalynSystem::Timer>::FromNew(new HalynSystem::Timer());
    m_deviceChangeTimer = SmartPtr<HalynSystem::Timer>::FromNew(new HalynSystem::Timer());
    m_keyBindingManager = HalynSystem::KeyBindingManager::Create();
    m_keyBindingManager->_EventBindingFired().AddEventListener(&LocalMachine::KeyBindingManagerKeyBindingFired, this);
    m_keyBindingManager->_EventIdle().AddEventListener(&LocalMachine::KeyBindingManagerIdle, this);
    m_apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    BindApartmentAndTimers(true);
    m_webClient =
        HalynWeb::WebClient::Create(HalynSystem::HttpUrl(), HalynSystem::HttpConnectionPool::GetDefaultInstance(),
                                    HalynSystem::HttpCookieManager::Create(), HalynSystem::String(), 0);
    m_audioManager = AudioConfManagerProxy::Create(RealtimeApartmentPool::GetInstance()->GetApartmentId());

    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    m_lastDefaultSystemRenderDevice = HalynMedia::RenderDeviceId(factory->GetDefaultSystemRenderDevice(), factory);
    m_lastDefaultCommunicationRenderDevice =
        HalynMedia::RenderDeviceId(factory->GetDefaultCommunicationRenderDevice(), factory);
    m_lastDefaultSystemCaptureDevice = HalynMedia::CaptureDeviceId(factory->GetDefaultSystemCaptureDevice(), factory);
    m_lastDefaultCommunicationCaptureDevice =
        HalynMedia::CaptureDeviceId(factory->GetDefaultCommunicationCaptureDevice(), factory);
    for (const HalynMedia::DeviceId &d : factory->GetCaptureDeviceNames())
        m_knownCaptureNames.push_back(d.GetInternalName());
    for (const HalynMedia::DeviceId &d : factory->GetRenderDeviceNames())
        m_knownRenderNames.push_back(d.GetInternalName());
    // The communication defaults, although both policies say system: what a
    // voice application wants before the application chose.
    m_audioManager->BeginSetRenderDevice(m_lastDefaultCommunicationRenderDevice, nullptr, nullptr);
    m_audioManager->BeginSetCaptureDevice(m_lastDefaultCommunicationCaptureDevice, nullptr, nullptr);
    HalynSystem::MessageRouter::Get()->SetPowerMonitoringEnabled(true);
}

LocalMachinePtr LocalMachine::Create() { return LocalMachinePtr::FromNew(new LocalMachine()); }

LocalMachine::~LocalMachine() {
    if (m_keyBindingManager) {
        m_keyBindingManager->_EventBindingFired().RemoveEventListener(&LocalMachine::KeyBindingManagerKeyBindingFired,
                                                                      this);
        m_keyBindingManager->_EventIdle().RemoveEventListener(&LocalMachine::KeyBindingManagerIdle, this);
        m_keyBindingManager->Close();
        m_keyBindingManager = nullptr;
    }
    for (const Test &t : m_renderTests) BindLocalVoiceProcessor(t.proxy, false, false, true);
    for (const Test &t : m_captureTests) BindLocalVoiceProcessor(t.proxy, false, true, false);
    BindApartmentAndTimers(false);
    if (HalynSystem::MessageRouter::IsActive()) HalynSystem::MessageRouter::Get()->SetPowerMonitoringEnabled(false);
}

// ---- the connector object -------------------------------------------------------

HalynSystem::MethodResult<ClientPtr> LocalMachine::AddClient(const ObjectHandle &handle) {
    if (!m_clients.empty())
        return HalynSystem::MethodResult<ClientPtr>(VoidMethodResult(HalynSystem::kErrorTooManyConnectors));
    ClientPtr client = Client::Create(handle);
    m_clients.insert(client);
    return HalynSystem::MethodResult<ClientPtr>(client);
}

VoidMethodResult LocalMachine::RemoveClient(const ClientPtr &client) {
    if (!m_clients.contains(client)) return VoidMethodResult(HalynSystem::kErrorTargetNotRelated);
    m_clients.erase(client);
    return VoidMethodResult();
}

// ---- levels ---------------------------------------------------------------------

template <class T>
LocalMachine::BeginResult LocalMachine::BeginLevel(
    T value, HalynSystem::AsyncResultPtr (AudioConfManagerProxy::*begin)(T, const AsyncCallbackPtr &, const StatePtr &),
    void (LocalMachine::*completed)(const AsyncResultPtr &), const AsyncCallbackPtr &callback, const StatePtr &state) {
    AsyncResultPtr outer = AsyncResult::Create(callback, state);
    ((*m_audioManager).*begin)(value, AsyncCallbackAdapter<LocalMachine>::Create(this, completed), StatePtr(outer));
    return outer;
}

void LocalMachine::CompleteOuter(const AsyncResultPtr &inner, uint32_t error) {
    AsyncResultPtr outer(dynamic_cast<AsyncResult *>(inner->GetState().Get()));
    if (!HN_CHECK(!outer.IsNull(), "!ar.IsNull()")) return;
    if (error)
        outer->SetException(error, false);
    else
        outer->SetComplete(false);
}

VoidMethodResult LocalMachine::EndPlain(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()")) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->End());
}

LocalMachine::AsyncResultPtr LocalMachine::Deferred(const AsyncCallbackPtr &callback, const StatePtr &state) {
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    result->SetComplete(true);
    return result;
}

LocalMachine::BeginResult LocalMachine::BeginSetRenderDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback,
                                                                   const StatePtr &state) {
    return BeginLevel<uint32_t>(volume, &AudioConfManagerProxy::BeginSetRenderDeviceVolume,
                                &LocalMachine::OnSetRenderVolumeCompleted, callback, state);
}
void LocalMachine::OnSetRenderVolumeCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetRenderDeviceVolume(inner).GetError());
}
VoidMethodResult LocalMachine::EndSetRenderDeviceVolume(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginSetRenderDeviceMuted(bool muted, const AsyncCallbackPtr &callback,
                                                                  const StatePtr &state) {
    return BeginLevel<bool>(muted, &AudioConfManagerProxy::BeginSetRenderDeviceMuted,
                            &LocalMachine::OnSetRenderMutedCompleted, callback, state);
}
void LocalMachine::OnSetRenderMutedCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetRenderDeviceMuted(inner).GetError());
}
VoidMethodResult LocalMachine::EndSetRenderDeviceMuted(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginSetCaptureDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback,
                                                                    const StatePtr &state) {
    return BeginLevel<uint32_t>(volume, &AudioConfManagerProxy::BeginSetCaptureDeviceVolume,
                                &LocalMachine::OnSetCaptureVolumeCompleted, callback, state);
}
void LocalMachine::OnSetCaptureVolumeCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetCaptureDeviceVolume(inner).GetError());
}
VoidMethodResult LocalMachine::EndSetCaptureDeviceVolume(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginSetCaptureDeviceMuted(bool muted, const AsyncCallbackPtr &callback,
                                                                   const StatePtr &state) {
    return BeginLevel<bool>(muted, &AudioConfManagerProxy::BeginSetCaptureDeviceMuted,
                            &LocalMachine::OnSetCaptureMutedCompleted, callback, state);
}
void LocalMachine::OnSetCaptureMutedCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetCaptureDeviceMuted(inner).GetError());
}
VoidMethodResult LocalMachine::EndSetCaptureDeviceMuted(const AsyncResultPtr &result) { return EndPlain(result); }

uint32_t LocalMachine::GetRenderVolume() const { return m_audioManager->GetRenderVolume(); }
uint32_t LocalMachine::GetCaptureVolume() const { return m_audioManager->GetCaptureVolume(); }

// ---- VAD ------------------------------------------------------------------------

LocalMachine::BeginResult LocalMachine::BeginSetVadProperties(uint32_t hangoverFrames, uint32_t sensitivity,
                                                              uint32_t noiseFloor, uint32_t autoMode,
                                                              const AsyncCallbackPtr &callback, const StatePtr &state) {
    m_vadConfiguration.SetVadHangoverFrames(hangoverFrames);
    m_vadConfiguration.SetVadSensitivity(sensitivity);
    m_vadConfiguration.SetVadNoiseFloor(noiseFloor);
    m_vadConfiguration.SetVadAuto(autoMode);
    for (const Test &t : m_captureTests) t.proxy->SetVadProperties(m_vadConfiguration);
    ClientSet clients = m_clients;
    for (const ClientPtr &client : clients) client->SetVadProperties(m_vadConfiguration);
    return Deferred(callback, state);
}

VoidMethodResult LocalMachine::EndSetVadProperties(const AsyncResultPtr &result) { return EndPlain(result); }

// ---- key bindings -----------------------------------------------------------------

void LocalMachine::SetKeyBinding(const HalynSystem::String &name, const HalynSystem::Set<int> &keyCodes) {
    m_keyBindingManager->SetKeyBinding(name, keyCodes);
}

void LocalMachine::ClearKeyBinding(const HalynSystem::String &name) { m_keyBindingManager->ClearKeyBinding(name); }

void LocalMachine::SetIdleTimeout(const HalynSystem::TimeSpan &timeout) {
    m_keyBindingManager->SetIdleTimeout(timeout);
}

void LocalMachine::RefreshRegistrations() {
    ClientSet clients = m_clients;
    for (const ClientPtr &client : clients) client->RefreshRegistrations();
}

void LocalMachine::KeyBindingManagerKeyBindingFired(
    const HalynSystem::KeyBindingManager::EventBindingFired::args_t &args) {
    m_eventBindingFired.RaiseEvent(LocalMachinePtr(this), args.GetArgs());
}

void LocalMachine::KeyBindingManagerIdle(const HalynSystem::KeyBindingManager::EventIdle::args_t &args) {
    m_eventIdle.RaiseEvent(LocalMachinePtr(this), args.GetArgs());
}

// ---- connectivity test ------------------------------------------------------------

LocalMachine::BeginResult LocalMachine::BeginRunConnectivityTest(const HalynSystem::HttpUrl &serverUrl,
                                                                 const AsyncCallbackPtr &callback,
                                                                 const StatePtr &state) {
    if (!m_connectivityTest) {
        m_connectivityPool = HalynSystem::HttpConnectionPool::Create(1, 1);
        m_connectivityTest = NetworkDiagnosticProxy::Create(serverUrl, m_connectivityPool);
        m_connectivityUrl = serverUrl;
    } else if (serverUrl != m_connectivityUrl) {
        HN_LOG_WARNING("Connectivity test already made for " << m_connectivityUrl.GetHost() << ": "
                                                             << serverUrl.GetHost() << " is not used");
    }
    return m_connectivityTest->BeginRun(callback, state);
}

HalynSystem::MethodResult<NetworkDiagnosticResult> LocalMachine::EndRunConnectivityTest(const AsyncResultPtr &result) {
    if (!m_connectivityTest)
        return HalynSystem::MethodResult<NetworkDiagnosticResult>::FromError(HalynSystem::kErrorInvalidState);
    return m_connectivityTest->EndRun(result);
}

// ---- account service ----------------------------------------------------------------

void LocalMachine::WarnIfNotSecure(const HalynSystem::HttpUrl &server) const {
    // Passwords travel in these requests: say so when the server is plain.
    if (!server.IsSecure()) HN_LOG_WARNING("Account service server " << server.GetHost() << " is not https");
}

LocalMachine::BeginResult LocalMachine::BeginCreateAccount(const HalynSystem::HttpUrl &server,
                                                           const HalynWeb::AccountPtr &account,
                                                           const HalynSystem::String &document,
                                                           const HalynSystem::String &password,
                                                           const AsyncCallbackPtr &callback, const StatePtr &state) {
    WarnIfNotSecure(server);
    return m_webClient->BeginCreateAccount(server, account, document, password, callback, state);
}
VoidMethodResult LocalMachine::EndCreateAccount(const AsyncResultPtr &result) {
    return m_webClient->EndCreateAccount(result);
}

LocalMachine::BeginResult LocalMachine::BeginDeactivateAccount(const HalynSystem::HttpUrl &server,
                                                               const HalynSystem::String &accountName,
                                                               const HalynSystem::String &document,
                                                               const AsyncCallbackPtr &callback,
                                                               const StatePtr &state) {
    WarnIfNotSecure(server);
    return m_webClient->BeginDeactivateAccount(server, accountName, document, callback, state);
}
VoidMethodResult LocalMachine::EndDeactivateAccount(const AsyncResultPtr &result) {
    return m_webClient->EndDeactivateAccount(result);
}

LocalMachine::BeginResult LocalMachine::BeginReactivateAccount(const HalynSystem::HttpUrl &server,
                                                               const HalynSystem::String &accountName,
                                                               const HalynSystem::String &document,
                                                               const AsyncCallbackPtr &callback,
                                                               const StatePtr &state) {
    WarnIfNotSecure(server);
    return m_webClient->BeginReactivateAccount(server, accountName, document, callback, state);
}
VoidMethodResult LocalMachine::EndReactivateAccount(const AsyncResultPtr &result) {
    return m_webClient->EndReactivateAccount(result);
}

LocalMachine::BeginResult LocalMachine::BeginResetPassword(const HalynSystem::HttpUrl &server,
                                                           const HalynCore::SipUri &user,
                                                           const HalynSystem::String &email,
                                                           const AsyncCallbackPtr &callback, const StatePtr &state) {
    WarnIfNotSecure(server);
    return m_webClient->BeginResetPassword(server, user, email, callback, state);
}
VoidMethodResult LocalMachine::EndResetPassword(const AsyncResultPtr &result) {
    return m_webClient->EndResetPassword(result);
}

}  // namespace HalynClient
