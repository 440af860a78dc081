// NetworkMonitor: watches the network link and the active IPv4 address by
// polling every 250 ms, and raises three events: the raw link state as soon
// as it changes, the effective state once a change has held for its settling
// delay, and the address the machine should use. It lives on one apartment's
// thread (its polls are apartment timers), is created with new and destroyed
// with delete there; an apartment runs one while network change detection is
// enabled and re-raises its effective-state and address events.
#pragma once

#include "halyn.system/Apartment.h"
#include "halyn.system/Event.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Timer.h"

namespace HalynSystem {

// Where the monitor reads the network. The default is the platform layer
// (NetworkIsUp, GetActiveIpAddresses); tests script their own.
class INetworkSource {
public:
    virtual bool IsUp() = 0;
    // The sorted IPv4 addresses of interfaces with an active link.
    virtual Set<String> GetActiveIpAddresses() = 0;
    virtual ~INetworkSource() {}
};

class NetworkMonitor : public Object {
    HALYN_CLASS_NAME(NetworkMonitor, Object)

public:
    typedef Event<NetworkMonitor *, String> EventNetworkAddressChangedT;
    typedef Event<NetworkMonitor *, NetworkState> EventEffectiveNetworkStateChangedT;
    typedef Event<NetworkMonitor *, NetworkState> EventNetworkStateChangedT;

    // Poll period: 250 ms.
    static constexpr int64_t kPollMilliseconds = 250;
    // The apartment's settling delays: 4000 ms after a change to down, 1000
    // ms after a change to up.
    static constexpr int64_t kDownDelayMilliseconds = 4000;
    static constexpr int64_t kUpDelayMilliseconds = 1000;

    // Stopped, empty address, delays zero; both states read now.
    NetworkMonitor();
    ~NetworkMonitor() override;

    // (Re)starts monitoring on the calling apartment's thread. The first
    // reading raises nothing.
    void Start(const TimeSpan &downDelay, const TimeSpan &upDelay);
    // Stops both timers and forgets the address; the states stay.
    void Stop();

    // NetworkIsUp() now.
    static NetworkState GetNetworkState();
    NetworkState GetActualNetworkIsUp() const { return m_actualState; }
    NetworkState GetEffectiveNetworkIsUp() const { return m_effectiveState; }
    const String &GetIpAddress() const { return m_ipAddress; }

    EventNetworkAddressChangedT &EventNetworkAddressChanged() { return m_eventAddressChanged; }
    EventEffectiveNetworkStateChangedT &EventEffectiveNetworkStateChanged() { return m_eventEffectiveChanged; }
    EventNetworkStateChangedT &EventNetworkStateChanged() { return m_eventStateChanged; }

    // Seam: null restores the platform source. Not owned.
    static void SetSourceForTesting(INetworkSource *source);
    // Seam: the poll period; zero restores 250 ms.
    static void SetPollIntervalForTesting(const TimeSpan &interval);
    // The monitor an apartment runs while detection is enabled (delays 4000
    // and 1000 ms), re-raising its notices as the apartment's events.
    static IApartmentNetworkWatch *CreateApartmentWatch(Apartment &apartment);
    // Sets CreateApartmentWatch as the apartments' watch factory (it is what
    // they use without one anyway).
    static void InstallApartmentWatch();

private:
    // Receives the timers' events: a listener must be counted.
    class TimerListener : public SharedStaObject {
        HALYN_CLASS_NAME(TimerListener, SharedStaObject)

    public:
        explicit TimerListener(NetworkMonitor *monitor) : m_monitor(monitor) {}
        void OnPoll(const Timer::EventTimerExpiredT::args_t &);
        void OnSettled(const Timer::EventTimerExpiredT::args_t &);

    private:
        NetworkMonitor *m_monitor;
    };

    // Platform state between Start and Stop; none on Linux.
    class Platform : public Object {
        HALYN_CLASS_NAME(Platform, Object)
    };

    void Poll();
    void Settle();
    // Chooses the address; true when the change is to be reported.
    bool checkIP();

    EventNetworkAddressChangedT m_eventAddressChanged;
    EventEffectiveNetworkStateChangedT m_eventEffectiveChanged;
    EventNetworkStateChangedT m_eventStateChanged;
    String m_ipAddress;
    NetworkState m_effectiveState;
    NetworkState m_actualState;
    SmartPtr<Timer> m_pollTimer;
    SmartPtr<Timer> m_settlingTimer;
    TimeSpan m_downDelay;
    TimeSpan m_upDelay;
    Platform *m_platform;  // owned
    SmartPtr<TimerListener> m_listener;
};

}  // namespace HalynSystem
