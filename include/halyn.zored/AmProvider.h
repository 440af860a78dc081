// The SIP stack's provider: starts the glue library on a free port pair,
// creates registrations and pumps the SIP thread's events into them. Lives
// on one apartment (the command handler's) with its registrations and takes
// no lock of its own; only OnExosipWakeup runs elsewhere (the SIP thread,
// or any thread handing the agent work), and it only posts a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>

#include "halyn.sip/Module.h"
#include "halyn.sip/Provider.h"
#include "halyn.sip/Registration.h"
#include "halyn.system/Errors.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Module.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Timer.h"
#include "zored.ua/eXosip.h"

namespace HalynZoRed {

class AmProvider;
class AmRegistration;

// The SIP port of every RTP port tried.
constexpr uint32_t kSipPortOffset = 30;
// The polling timer drains the queue when a wake-up was missed.
constexpr int64_t kPollingIntervalMs = 1000;
// Keep-alive interval handed to the glue library.
constexpr int kKeepAliveMs = 32000;

// The SIP layer's class table.
enum ClassId : uint32_t {
    ClassIdAmProvider = 0,
    ClassIdAmRegistration,
    ClassIdAmSubscription,
    ClassIdAmSubscriber,
    ClassIdAmMediaSession,
    ClassIdAmIncomingSubscriberEvent,
    ClassIdAmIncomingSessionEvent,
    ClassIdAmMediaStateChangedEvent,
    ClassIdAmIncomingSessionMessageEvent,
    ClassIdAmIncomingMessageEvent,
    ClassIdAmSubscriptionContentChangedEvent,
    ClassIdAmSubscriberTerminatedEvent,
    ClassIdAmNetworkSource,
    ClassIdAmNetworkSink,
    ClassIdAmRtpQueueAdapter,
    ClassIdAmPublish,
    ClassIdCount,
};

class Module : public HalynSystem::ModuleCommon<ClassId, ClassIdCount> {
public:
    Module();
    ~Module() override {}

private:
    friend Module *InitializeModule();
    static Module *s_instance;
};

// A new provider in state Shutdown.
HalynSip::ProviderPtr CreateProvider();
// Creates the module singleton on first use (cleaned up by the Janitor).
Module *InitializeModule();
// Both internal log levels (a negative level silences); installs the RTP
// bridge, then the SIP bridge.
void SetInternalLogLevels(int sipLevel, int rtpLevel);
// The bridges by themselves (Initialize uses them with the environment's
// overrides).
void InitializeSipLogs(int level);
void InitializeRtpLogs(int level);

// Holds the agent's lock for a sequence of agent calls.
class ExoSipAutoLock {
public:
    ExoSipAutoLock() { eXosip_lock(); }
    ~ExoSipAutoLock() { eXosip_unlock(); }
    ExoSipAutoLock(const ExoSipAutoLock &) = delete;
    ExoSipAutoLock &operator=(const ExoSipAutoLock &) = delete;
};

// The port search: candidates start + 2k (RTP and RTCP both inside the
// range), visited once each from random mod count on. start(rtpPort) is
// the network start's result for one candidate (1870 is never offered):
// 0 or 1 ends with success, -1 with failure, anything else tries the next.
// Gives 0, the last result for -1 or exhausted candidates, or 3017 when no
// start was made or the last one gave -999.
uint32_t SearchPorts(const HalynSystem::Nullable<uint16_t> &minPort, const HalynSystem::Nullable<uint16_t> &maxPort,
                     uint32_t random, const std::function<int(uint32_t rtpPort)> &start);

// The wake-up receiver: registered on the provider's apartment, reached
// from the agent's hook through its proxy.
class AmIProvider : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(InvokableObject, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<AmIProvider> Create(const HalynSystem::MessageHandlerId &id);
    // The agent's wake-up hook; arg is the AmIProvider. Any thread.
    static void OnExosipWakeup(void *arg);

    // On the apartment: the provider's Wakeup while the back-pointer is set.
    HalynSystem::VoidMethodResult Wakeup();
    void SetProvider(AmProvider *provider) { m_provider = provider; }
    // True from a hook's post until its Wakeup begins on the apartment.
    bool IsWakeupPosted() const { return m_posted.load(); }

private:
    explicit AmIProvider(const HalynSystem::MessageHandlerId &id);

    HalynSystem::ObjectProxyPtr m_proxy;
    AmProvider *m_provider = nullptr;
    std::atomic<bool> m_posted{false};  // a wake-up is on its way
};

class AmProvider : public HalynSip::Provider {
    HALYN_CLASS_NAME(AmProvider, HalynSip::Provider)

    static HalynSystem::SmartPtr<AmProvider> Create();

    HalynSystem::VoidMethodResult Initialize(uint32_t maxCalls, const HalynSystem::Nullable<uint16_t> &minPort,
                                             const HalynSystem::Nullable<uint16_t> &maxPort,
                                             const HalynSystem::String &clientName,
                                             const HalynSystem::String &stunServer,
                                             const HalynSystem::TimeSpan &stunTimeout,
                                             const HalynSystem::TimeSpan &defaultSubscriptionExpiration,
                                             uint32_t reserved) override;
    HalynSip::RegistrationPtr CreateRegistration(
        const HalynSip::SipProxy &registrar, const HalynCore::SipUri &uri, const HalynSystem::String &displayName,
        const HalynSystem::String &sipSecret, const HalynSystem::TimeSpan &preferredRefreshInterval,
        const HalynSystem::TimeSpan &preferredTimeout, const HalynSip::SipHeaders &additionalHeaders,
        const HalynSystem::String &userName, const HalynSystem::String &qValue, uint32_t flags, bool busy) override;
    void DeleteRegistration(const HalynSip::RegistrationPtr &registration) override;
    HalynSystem::String GetNatInfo() override;
    HalynSystem::String GetFirewallIP() override;
    uint32_t GetPort() override;
    // Drains events until the deadline whatever is left, then quits the
    // glue library. Always succeeds; a second call does nothing.
    HalynSystem::VoidMethodResult Shutdown(const HalynSystem::TimeSpan &timeout) override;
    uint32_t SetAvailableCodecs(uint32_t mask) override;
    uint32_t GetAvailableCodecs() override { return m_availableCodecs; }
    void SetJitterCompensation(const HalynSystem::Nullable<uint32_t> &jitterCompensation) override;
    HalynSystem::Nullable<uint32_t> GetJitterCompensation() override { return m_jitterCompensation; }
    void SetRTPEncryptionKey(const HalynSystem::String &key) override;
    HalynSystem::String GetRTPEncryptionKey() override { return m_rtpEncryptionKey; }

    HalynSip::ProviderState GetState() const { return m_state; }
    // Takes the waiting events (at most 256 a call) and dispatches them;
    // nothing in Shutdown.
    void Wakeup();
    // Routes one event to the registration that owns it.
    void DispatchEvent(const eXosip_event_t &event);
    std::size_t GetRegistrationCount() const { return m_registrations.size(); }

    // Look-ups of the routing table (first match in the set's order).
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationById(int rid) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByCallId(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByRequestUri(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByToAndLine(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByNotifyAnswer(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByPendingCallId(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByRequestContactAddress(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByTo(const eXosip_event_t &event) const;
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationByFrom(const eXosip_event_t &event) const;

    // The network start the port search uses; null restores am_network_start.
    static void SetNetworkStartForTest(int (*start)(const char *transport, int sipPort, time_t deadline));

protected:
    AmProvider();
    ~AmProvider() override;

private:
    void SetState(HalynSip::ProviderState state);
    void OnSipPollingTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &args);
    void FailInitialize(bool quitGlue);
    // The steps of DispatchEvent, one per family of events.
    void DispatchRegisterAnswer(const eXosip_event_t &event);
    void DispatchCallEvent(const eXosip_event_t &event);
    void DispatchNewMessage(const eXosip_event_t &event);
    void DispatchMessageAnswer(const eXosip_event_t &event);
    void DispatchSubscriptionAnswer(const eXosip_event_t &event);
    void DispatchNotify(const eXosip_event_t &event);
    void DispatchWatcherSubscribe(const eXosip_event_t &event);
    void DispatchNotifyFailure(const eXosip_event_t &event);
    // To the owner's own dispatch; a new request nobody owns is refused.
    void DeliverOrRefuse(const HalynSystem::SmartPtr<AmRegistration> &owner, const eXosip_event_t &event);
    // The registration whose watcher dialog this is.
    HalynSystem::SmartPtr<AmRegistration> FindRegistrationBySubscriber(int did) const;

    HalynSystem::SmartPtr<HalynSystem::Timer> m_pollingTimer;
    HalynSip::ProviderState m_state;
    HalynSystem::Set<HalynSystem::SmartPtr<AmRegistration>, 8> m_registrations;
    HalynSystem::TimeSpan m_defaultSubscriptionExpiration;
    HalynSystem::SmartPtr<AmIProvider> m_wakeupReceiver;
    uint32_t m_availableCodecs;
    HalynSystem::Nullable<uint32_t> m_jitterCompensation;
    HalynSystem::String m_rtpEncryptionKey;
    bool m_ownsGlue;
};

// The low 8 bits of CRC-16/XMODEM over the bytes; 0 for none.
uint8_t ipAddressHash(const unsigned char *bytes, std::size_t length);

}  // namespace HalynZoRed
