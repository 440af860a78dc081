// LocalMachine: the one object per process that stands for the computer:
// the machine's audio configuration manager on the real-time apartment,
// the render and capture device policies with hot plug, the local audio
// tests and recordings on local voice processors, the VAD settings given
// to new sessions, key bindings, and the account-service calls that need no
// login. The command handler creates it on its own apartment and keeps it;
// everything here runs on that apartment, and nothing is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "halyn.client/Client.h"
#include "halyn.client/DeviceSelectionPolicy.h"
#include "halyn.client/HandledObject.h"
#include "halyn.client/LocalVoiceProcessorProxy.h"
#include "halyn.client/NetworkDiagnostic.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/DeviceId.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.system/Apartment.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/Box.h"
#include "halyn.system/Event.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/KeyBindingManager.h"
#include "halyn.system/Set.h"
#include "halyn.system/Timer.h"
#include "halyn.system/Vector.h"
#include "halyn.web/Account.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

class LocalMachine;
typedef HalynSystem::SmartPtr<LocalMachine> LocalMachinePtr;

class LocalMachine : public HandledObject {
    HALYN_CLASS_NAME(LocalMachine, HandledObject)

    typedef HalynSystem::AsyncResultPtr AsyncResultPtr;
    typedef HalynSystem::AsyncCallbackPtr AsyncCallbackPtr;
    typedef HalynSystem::SharedStaObjectPtr StatePtr;
    typedef HalynSystem::MethodResult<AsyncResultPtr> BeginResult;
    typedef HalynSystem::Event<LocalMachinePtr, LocalVoiceProcessor::AudioProcessedEventPtr> AudioEvent;
    typedef HalynSystem::Event<LocalMachinePtr, bool> BoolEvent;
    typedef HalynSystem::Event<LocalMachinePtr, HalynSystem::SmartPtr<HalynSystem::KeyBindingEvent>> BindingEvent;
    typedef HalynSystem::Event<LocalMachinePtr, HalynSystem::Box<bool>> IdleEvent;
    typedef HalynSystem::Event<LocalMachinePtr, HalynMedia::CaptureDeviceId> CaptureHotPlugEvent;
    typedef HalynSystem::Event<LocalMachinePtr, HalynMedia::RenderDeviceId> RenderHotPlugEvent;
    typedef HalynSystem::Event<LocalMachinePtr, int> DeviceEvent;

    // On the calling apartment; the audio manager on the real-time one.
    static LocalMachinePtr Create();
    // Unbinds from the key bindings, the tests (which keep running), the
    // apartment and the timers, and switches power monitoring off.
    ~LocalMachine() override;

    AudioEvent &_EventAudioCaptured() { return m_eventAudioCaptured; }
    AudioEvent &_EventAudioRendered() { return m_eventAudioRendered; }
    // Always false: a test's processor stopped, or a buffer play had
    // nothing to play.
    BoolEvent &_EventRenderStopped() { return m_eventRenderStopped; }
    BindingEvent &_EventBindingFired() { return m_eventBindingFired; }
    IdleEvent &_EventIdle() { return m_eventIdle; }
    CaptureHotPlugEvent &_EventCaptureDeviceHotPlugChanged() { return m_eventCaptureHotPlug; }
    RenderHotPlugEvent &_EventRenderDeviceHotPlugChanged() { return m_eventRenderHotPlug; }
    // Posted with true when slow device queries switched hot plug off.
    BoolEvent &_EventDevicePollingTerminated() { return m_eventDevicePollingTerminated; }
    // Raised with 0 after a hot-plug check that found a device name new to
    // (added) or gone from (removed) the lists.
    DeviceEvent &_EventDeviceAdded() { return m_eventDeviceAdded; }
    DeviceEvent &_EventDeviceRemoved() { return m_eventDeviceRemoved; }

    const HalynMedia::AudioConfManagerProxyPtr &GetAudioManager() const { return m_audioManager; }
    const HalynMedia::VadConfiguration &GetVadConfiguration() const { return m_vadConfiguration; }
    void SetVadConfiguration(const HalynMedia::VadConfiguration &vad) { m_vadConfiguration = vad; }

    // ---- volumes and mutes: the audio manager's error, completed at once
    BeginResult BeginSetRenderDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDeviceVolume(const AsyncResultPtr &result);
    BeginResult BeginSetRenderDeviceMuted(bool muted, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDeviceMuted(const AsyncResultPtr &result);
    BeginResult BeginSetCaptureDeviceVolume(uint32_t volume, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDeviceVolume(const AsyncResultPtr &result);
    BeginResult BeginSetCaptureDeviceMuted(bool muted, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDeviceMuted(const AsyncResultPtr &result);
    uint32_t GetRenderVolume() const;
    uint32_t GetCaptureVolume() const;

    // Stores the settings and passes them to running capture tests and to
    // the clients; completes after the current message with 0.
    BeginResult BeginSetVadProperties(uint32_t hangoverFrames, uint32_t sensitivity, uint32_t noiseFloor,
                                      uint32_t autoMode, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetVadProperties(const AsyncResultPtr &result);

    // ---- the connector object: at most one per process
    typedef HalynSystem::Set<ClientPtr> ClientSet;
    // A new client under the handle (minted when empty); 3019 when one
    // exists, whatever the handle.
    HalynSystem::MethodResult<ClientPtr> AddClient(const ObjectHandle &handle);
    // 3009 when it is not this machine's.
    HalynSystem::VoidMethodResult RemoveClient(const ClientPtr &client);
    const ClientSet &GetClients() const { return m_clients; }
    // Each client, once initialised, registers each of its logins again.
    void RefreshRegistrations();

    // ---- key bindings, forwarded at once
    void SetKeyBinding(const HalynSystem::String &name, const HalynSystem::Set<int> &keyCodes);
    void ClearKeyBinding(const HalynSystem::String &name);
    // Zero stops idle detection.
    void SetIdleTimeout(const HalynSystem::TimeSpan &timeout);

    // ---- account service: the web client's own results. Credentials are
    // never logged; a server that is not https is logged as a warning.
    BeginResult BeginCreateAccount(const HalynSystem::HttpUrl &server, const HalynWeb::AccountPtr &account,
                                   const HalynSystem::String &document, const HalynSystem::String &password,
                                   const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndCreateAccount(const AsyncResultPtr &result);
    BeginResult BeginDeactivateAccount(const HalynSystem::HttpUrl &server, const HalynSystem::String &accountName,
                                       const HalynSystem::String &document, const AsyncCallbackPtr &callback,
                                       const StatePtr &state);
    HalynSystem::VoidMethodResult EndDeactivateAccount(const AsyncResultPtr &result);
    BeginResult BeginReactivateAccount(const HalynSystem::HttpUrl &server, const HalynSystem::String &accountName,
                                       const HalynSystem::String &document, const AsyncCallbackPtr &callback,
                                       const StatePtr &state);
    HalynSystem::VoidMethodResult EndReactivateAccount(const AsyncResultPtr &result);
    BeginResult BeginResetPassword(const HalynSystem::HttpUrl &server, const HalynCore::SipUri &user,
                                   const HalynSystem::String &email, const AsyncCallbackPtr &callback,
                                   const StatePtr &state);
    HalynSystem::VoidMethodResult EndResetPassword(const AsyncResultPtr &result);

    // ---- connectivity test
    // The first call makes the diagnostic for its server, with a pool of one
    // connection, and every later call runs that one again: a later server
    // is not used (and logged as a warning).
    BeginResult BeginRunConnectivityTest(const HalynSystem::HttpUrl &serverUrl, const AsyncCallbackPtr &callback,
                                         const StatePtr &state);
    HalynSystem::MethodResult<NetworkDiagnosticResult> EndRunConnectivityTest(const AsyncResultPtr &result);

    // ---- device policies
    // One specific-device policy per listed device in the factory's order,
    // then default system, default communication and no device.
    HalynSystem::Vector<RenderDeviceSelectionPolicy> GetRenderDevicePolicies() const;
    HalynSystem::Vector<CaptureDeviceSelectionPolicy> GetCaptureDevicePolicies() const;
    const RenderDeviceSelectionPolicy &GetCurrentRenderDevicePolicy() const { return m_renderSelectionPolicy; }
    const CaptureDeviceSelectionPolicy &GetCurrentCaptureDevicePolicy() const { return m_captureSelectionPolicy; }
    // The device the stored policy stands for now. A specific capture device
    // is looked up again by display name: unlisted gives an empty id (the
    // policy kept), an empty name turns the policy into no device.
    HalynMedia::RenderDeviceId GetSelectedRenderDeviceId() const;
    HalynMedia::CaptureDeviceId GetSelectedCaptureDeviceId();
    // The selected device when it is listed now, else empty.
    HalynMedia::RenderDeviceId GetEffectiveRenderDeviceId() const;
    HalynMedia::CaptureDeviceId GetEffectiveCaptureDeviceId();
    HalynMedia::RenderDeviceId GetDefaultSystemRenderDeviceId() const;
    HalynMedia::RenderDeviceId GetDefaultCommunicationRenderDeviceId() const;
    HalynMedia::CaptureDeviceId GetDefaultSystemCaptureDeviceId() const;
    HalynMedia::CaptureDeviceId GetDefaultCommunicationCaptureDeviceId() const;
    // An unchanged policy completes inside the call and sends nothing.
    BeginResult BeginSetRenderDevice(const RenderDeviceSelectionPolicy &policy, const AsyncCallbackPtr &callback,
                                     const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetRenderDevice(const AsyncResultPtr &result);
    BeginResult BeginSetCaptureDevice(const CaptureDeviceSelectionPolicy &policy, const AsyncCallbackPtr &callback,
                                      const StatePtr &state);
    HalynSystem::VoidMethodResult EndSetCaptureDevice(const AsyncResultPtr &result);

    // ---- local tests
    // 3039 for a file that does not open as WAV; 3004 for one that is
    // empty, not 16-bit, not mono or not at 32000, 16000 or 8000 Hz.
    BeginResult BeginRenderAudioStart(const HalynSystem::FilePath &file, bool loop,
                                      const HalynSystem::String &fontDefinition, const AsyncCallbackPtr &callback,
                                      const StatePtr &state);
    HalynSystem::VoidMethodResult EndRenderAudioStart(const AsyncResultPtr &result);
    BeginResult BeginRenderAudioModify(const HalynSystem::String &fontDefinition, const AsyncCallbackPtr &callback,
                                       const StatePtr &state);
    HalynSystem::VoidMethodResult EndRenderAudioModify(const AsyncResultPtr &result);
    BeginResult BeginRenderAudioStop(const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndRenderAudioStop(const AsyncResultPtr &result);
    BeginResult BeginCaptureAudioStart(bool loopToRenderDevice, const AsyncCallbackPtr &callback,
                                       const StatePtr &state);
    HalynSystem::VoidMethodResult EndCaptureAudioStart(const AsyncResultPtr &result);
    BeginResult BeginCaptureAudioStop(const AsyncCallbackPtr &callback, const StatePtr &state);
    // The recording (null for a looped test or when nothing ran).
    HalynSystem::MethodResult<HalynMedia::CircularMediaBufferPtr> EndCaptureAudioStop(const AsyncResultPtr &result);
    BeginResult BeginStartBufferCapture(const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndStartBufferCapture(const AsyncResultPtr &result);
    // 3002 without a recording; 3006 for a template font without a logged-in
    // account of that handle.
    BeginResult BeginStartBufferPlay(const HalynSystem::String &accountHandle, const HalynSystem::String &fontDelta,
                                     uint32_t templateFontId, const AsyncCallbackPtr &callback, const StatePtr &state);
    HalynSystem::VoidMethodResult EndStartBufferPlay(const AsyncResultPtr &result);
    const HalynMedia::CircularMediaBufferPtr &GetRecordedBuffer() const { return m_recordedBuffer; }

    // The running tests, oldest first; for tests and the request handlers.
    HalynSystem::Vector<LocalVoiceProcessorProxyPtr> GetRenderTestProxies() const;
    HalynSystem::Vector<LocalVoiceProcessorProxyPtr> GetCaptureTestProxies() const;

    // ---- hot plug
    // The check the device-change timer runs 250 ms after the last device
    // notification.
    void RenderAndCaptureDevicesMaybeChanged(bool logChanges);
    uint32_t GetSlowCaptureChecks() const { return m_slowCaptureChecks; }
    uint32_t GetSlowRenderChecks() const { return m_slowRenderChecks; }
    // Seam: counters preset by tests.
    void SetSlowChecks(uint32_t capture, uint32_t render) {
        m_slowCaptureChecks = capture;
        m_slowRenderChecks = render;
    }
    // Seam: the clock that times the default-device queries.
    typedef std::function<std::chrono::steady_clock::time_point()> Clock;
    void SetQueryClock(const Clock &clock) { m_clock = clock; }
    uint32_t GetHotPlugChecks() const { return m_hotPlugChecks; }
    const HalynSystem::SmartPtr<HalynSystem::KeyBindingManager> &GetKeyBindingManager() const {
        return m_keyBindingManager;
    }

private:
    LocalMachine();

    struct Test {
        LocalVoiceProcessorProxyPtr proxy;
        // The test's own manager, when it has one.
        HalynMedia::AudioConfManagerProxyPtr manager;
        bool stopRequested;
    };
    typedef HalynSystem::Vector<Test> Tests;

    // Volumes and mutes.
    template <class T>
    BeginResult BeginLevel(T value,
                           HalynSystem::AsyncResultPtr (HalynMedia::AudioConfManagerProxy::*begin)(
                               T, const AsyncCallbackPtr &, const StatePtr &),
                           void (LocalMachine::*completed)(const AsyncResultPtr &), const AsyncCallbackPtr &callback,
                           const StatePtr &state);
    void OnSetRenderVolumeCompleted(const AsyncResultPtr &inner);
    void OnSetRenderMutedCompleted(const AsyncResultPtr &inner);
    void OnSetCaptureVolumeCompleted(const AsyncResultPtr &inner);
    void OnSetCaptureMutedCompleted(const AsyncResultPtr &inner);
    void CompleteOuter(const AsyncResultPtr &inner, uint32_t error);
    static AsyncResultPtr Deferred(const AsyncCallbackPtr &callback, const StatePtr &state);
    static HalynSystem::VoidMethodResult EndPlain(const AsyncResultPtr &result);

    // Key bindings.
    void KeyBindingManagerKeyBindingFired(const HalynSystem::KeyBindingManager::EventBindingFired::args_t &args);
    void KeyBindingManagerIdle(const HalynSystem::KeyBindingManager::EventIdle::args_t &args);
    void WarnIfNotSecure(const HalynSystem::HttpUrl &server) const;

    // Devices.
    void OnDeviceAdded(const HalynSystem::Apartment::EventDeviceAdded::args_t &args);
    void OnDeviceRemoved(const HalynSystem::Apartment::EventDeviceRemoved::args_t &args);
    void OnDeviceChangeTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);
    void OnDevicePollingTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);
    void BindApartmentAndTimers(bool bind);
    void OnSetRenderDeviceCompleted(const AsyncResultPtr &inner);
    void OnSetCaptureDeviceCompleted(const AsyncResultPtr &inner);
    void OnHotPlugRenderCompleted(const AsyncResultPtr &inner);
    void OnHotPlugCaptureCompleted(const AsyncResultPtr &inner);
    void OnHotPlugBothCompleted(const AsyncResultPtr &inner);
    // False when the rule switched hot plug off.
    bool ApplySlowCheckRule(uint32_t &counter, std::chrono::steady_clock::duration took);
    void RaiseListDifferences();

    // Tests.
    LocalVoiceProcessorProxyPtr NewProxy() const;
    HalynMedia::AudioConfManagerProxyPtr NewManager() const;
    void BindLocalVoiceProcessor(const LocalVoiceProcessorProxyPtr &proxy, bool bind, bool capture, bool render);
    void AddRenderProxy(const Test &test);
    void RemoveRenderProxy(const LocalVoiceProcessorProxyPtr &proxy);
    void AddCaptureProxy(const Test &test);
    void RemoveCaptureProxy(const LocalVoiceProcessorProxyPtr &proxy);
    // Every capture test not yet told to stop is told now.
    void StopCaptureTests();
    static Test *Oldest(Tests &tests);
    static Test *Newest(Tests &tests);
    void OnRenderTestStopped(const AsyncResultPtr &inner);
    void OnRenderStartCompleted(const AsyncResultPtr &inner);
    void OnRenderModifyCompleted(const AsyncResultPtr &inner);
    void OnRenderStopCompleted(const AsyncResultPtr &inner);
    void OnInternalCaptureStopCompleted(const AsyncResultPtr &inner);
    void OnCaptureStartCompleted(const AsyncResultPtr &inner);
    void OnCaptureStopCompleted(const AsyncResultPtr &inner);
    void OnBufferCaptureStartCompleted(const AsyncResultPtr &inner);
    void LocalVoiceProcessorAudioCaptured(const LocalVoiceProcessorProxy::AudioEvent::args_t &args);
    void LocalVoiceProcessorAudioRendered(const LocalVoiceProcessorProxy::AudioEvent::args_t &args);
    void LocalVoiceProcessorCaptureDeviceStateChanged(const LocalVoiceProcessorProxy::StateEvent::args_t &args);

    HalynMedia::AudioConfManagerProxyPtr m_audioManager;
    ClientSet m_clients;
    Tests m_renderTests;   // oldest first
    Tests m_captureTests;  // oldest first
    HalynMedia::CircularMediaBufferPtr m_recordedBuffer;
    HalynMedia::VadConfiguration m_vadConfiguration;  // 100, 43, 576, 0
    AudioEvent m_eventAudioCaptured;
    AudioEvent m_eventAudioRendered;
    BoolEvent m_eventRenderStopped;
    BindingEvent m_eventBindingFired;
    IdleEvent m_eventIdle;
    HalynSystem::SmartPtr<HalynSystem::KeyBindingManager> m_keyBindingManager;
    CaptureDeviceSelectionPolicy m_captureSelectionPolicy;
    RenderDeviceSelectionPolicy m_renderSelectionPolicy;
    HalynMedia::CaptureDeviceId m_lastDefaultSystemCaptureDevice;
    HalynMedia::RenderDeviceId m_lastDefaultSystemRenderDevice;
    HalynMedia::CaptureDeviceId m_lastDefaultCommunicationCaptureDevice;
    HalynMedia::RenderDeviceId m_lastDefaultCommunicationRenderDevice;
    HalynWeb::WebClientPtr m_webClient;
    NetworkDiagnosticProxyPtr m_connectivityTest;
    HalynSystem::HttpConnectionPoolPtr m_connectivityPool;
    HalynSystem::HttpUrl m_connectivityUrl;
    HalynSystem::SmartPtr<HalynSystem::Timer> m_devicePollingTimer;  // never started
    HalynSystem::SmartPtr<HalynSystem::Timer> m_deviceChangeTimer;   // the 250 ms debounce
    bool m_pollingListened;
    uint32_t m_slowCaptureChecks;
    uint32_t m_slowRenderChecks;
    CaptureHotPlugEvent m_eventCaptureHotPlug;
    RenderHotPlugEvent m_eventRenderHotPlug;
    BoolEvent m_eventDevicePollingTerminated;
    DeviceEvent m_eventDeviceAdded;
    DeviceEvent m_eventDeviceRemoved;
    // The device names of the last check, to tell additions and removals.
    HalynSystem::Vector<HalynSystem::String> m_knownCaptureNames;
    HalynSystem::Vector<HalynSystem::String> m_knownRenderNames;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_apartment;
    Clock m_clock;
    uint32_t m_hotPlugChecks;
};

}  // namespace HalynClient
