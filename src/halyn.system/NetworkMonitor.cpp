/*
 * Turns polled readings of the network into events for the raw link state, a debounced effective
 * state and the chosen IP address. A poll timer drives Poll, which raises a raw change at once and
 * restarts the settling timer; when that runs out, Settle reads the state afresh and raises the
 * effective change only if it differs. ApartmentNetworkWatch runs such a monitor for one apartment
 * and passes the effective-state and address events on as the apartment's own. Readings go through
 * Source, which tests can replace.
 */
#include "halyn.system/NetworkMonitor.h"

#include <atomic>

#include "halyn.system/Log.h"
#include "halyn.system/platform.h"

namespace HalynSystem {

namespace {

class PlatformSource : public INetworkSource {
public:
    bool IsUp() override { return NetworkIsUp(); }
    Set<String> GetActiveIpAddresses() override { return HalynSystem::GetActiveIpAddresses(); }
};
PlatformSource g_platformSource;

std::atomic<INetworkSource *> g_source(nullptr);
std::atomic<int64_t> g_pollMicroseconds(0);

INetworkSource &Source() {
    INetworkSource *source = g_source.load(std::memory_order_acquire);
    return source ? *source : g_platformSource;
}

NetworkState ReadState() { return Source().IsUp() ? NetworkStateUp : NetworkStateDown; }

TimeSpan PollInterval() {
    int64_t us = g_pollMicroseconds.load(std::memory_order_relaxed);
    // Zero or a negative value selects the default interval: 250000 polls every 250 ms, 0 every
    // kPollMilliseconds.
    return us > 0 ? TimeSpan::FromMicroseconds(us) : TimeSpan::FromMilliseconds(NetworkMonitor::kPollMilliseconds);
}

const void *Address(const void *p) { return p; }

// Network change detection of one apartment: a monitor whose effective-state
// and address notices become the apartment's own events.
class ApartmentNetworkWatch : public IApartmentNetworkWatch {
public:
    explicit ApartmentNetworkWatch(Apartment &apartment) : m_listener(SmartPtr<Relay>::FromNew(new Relay(apartment))) {
        m_monitor.EventEffectiveNetworkStateChanged().AddEventListener(&Relay::OnEffective, m_listener.Get());
        m_monitor.EventNetworkAddressChanged().AddEventListener(&Relay::OnAddress, m_listener.Get());
        m_monitor.Start(TimeSpan::FromMilliseconds(NetworkMonitor::kDownDelayMilliseconds),
                        TimeSpan::FromMilliseconds(NetworkMonitor::kUpDelayMilliseconds));
    }
    ~ApartmentNetworkWatch() override {
        // Detached by hand because m_listener, declared after m_monitor, is destroyed first; the
        // monitor must not be left with a listener that is gone.
        m_monitor.EventEffectiveNetworkStateChanged().RemoveEventListener(&Relay::OnEffective, m_listener.Get());
        m_monitor.EventNetworkAddressChanged().RemoveEventListener(&Relay::OnAddress, m_listener.Get());
        m_monitor.Stop();
    }

private:
    class Relay : public SharedStaObject {
        HALYN_CLASS_NAME(Relay, SharedStaObject)

    public:
        explicit Relay(Apartment &apartment) : m_apartment(&apartment) {}
        void OnEffective(const NetworkMonitor::EventEffectiveNetworkStateChangedT::args_t &args) {
            // The sender is a counted reference made for this event, which holds the apartment
            // while the listeners run.
            m_apartment->_EventEffectiveNetworkStateChange().RaiseEvent(SmartPtr<Apartment>(m_apartment),
                                                                        args.GetArgs());
        }
        void OnAddress(const NetworkMonitor::EventNetworkAddressChangedT::args_t &args) {
            m_apartment->_EventNetworkAddressChange().RaiseEvent(SmartPtr<Apartment>(m_apartment), args.GetArgs());
        }

    private:
        Apartment *m_apartment;  // the watch dies with its apartment
    };

    NetworkMonitor m_monitor;
    SmartPtr<Relay> m_listener;
};

IApartmentNetworkWatch *MakeApartmentWatch(Apartment &apartment) { return new ApartmentNetworkWatch(apartment); }

}  // namespace

void NetworkMonitor::TimerListener::OnPoll(const Timer::EventTimerExpiredT::args_t &) { m_monitor->Poll(); }
void NetworkMonitor::TimerListener::OnSettled(const Timer::EventTimerExpiredT::args_t &) { m_monitor->Settle(); }

// m_actualState copies m_effectiveState, so m_effectiveState must be declared first in the class,
// whatever the order here.
NetworkMonitor::NetworkMonitor()
    : m_effectiveState(ReadState()),
      m_actualState(m_effectiveState),
      m_pollTimer(SmartPtr<Timer>::FromNew(new Timer())),
      m_settlingTimer(SmartPtr<Timer>::FromNew(new Timer())),
      m_platform(nullptr),
      m_listener(SmartPtr<TimerListener>::FromNew(new TimerListener(this))) {}

NetworkMonitor::~NetworkMonitor() { Stop(); }

NetworkState NetworkMonitor::GetNetworkState() { return ReadState(); }

void NetworkMonitor::Start(const TimeSpan &downDelay, const TimeSpan &upDelay) {
    // Makes Start usable as a restart: the old listeners are removed, so none is attached twice,
    // and m_ipAddress is empty again, which checkIP relies on for the first address.
    Stop();
    m_platform = new Platform();
    m_actualState = m_effectiveState = ReadState();
    m_downDelay = downDelay;
    m_upDelay = upDelay;
    m_pollTimer->EventTimerExpired().AddEventListener(&TimerListener::OnPoll, m_listener.Get());
    m_settlingTimer->EventTimerExpired().AddEventListener(&TimerListener::OnSettled, m_listener.Get());
    m_pollTimer->Start(PollInterval());
}

// Also runs from Start and the destructor, so it must work on a monitor that is not running;
// deleting a null m_platform does nothing.
void NetworkMonitor::Stop() {
    delete m_platform;
    m_platform = nullptr;
    m_ipAddress = String();
    m_pollTimer->Stop();
    m_settlingTimer->Stop();
    m_pollTimer->EventTimerExpired().RemoveEventListener(&TimerListener::OnPoll, m_listener.Get());
    m_settlingTimer->EventTimerExpired().RemoveEventListener(&TimerListener::OnSettled, m_listener.Get());
}

void NetworkMonitor::Poll() {
    NetworkState n = ReadState();
    if (n != m_actualState) {
        m_actualState = n;
        HN_LOG_WARNING("NetworkStateChanged: " << ArgList(HN_NAMED_ARG("this", Address(this)), HN_ARG(n)));
        m_eventStateChanged.RaiseEvent(this, m_actualState);
        // A restart drops a pending period: flapping keeps postponing.
        m_settlingTimer->Restart(n == NetworkStateUp ? m_upDelay : m_downDelay);
    }
    if (checkIP()) {
        HN_LOG_WARNING(
            "Network Address Changed: " << ArgList(HN_NAMED_ARG("this", Address(this)), HN_ARG(m_ipAddress)));
        m_eventAddressChanged.RaiseEvent(this, m_ipAddress);
    }
}

void NetworkMonitor::Settle() {
    m_settlingTimer->Stop();
    NetworkState n = ReadState();  // a fresh reading, not the polled one
    if (n == m_effectiveState) return;
    m_effectiveState = n;
    HN_LOG_WARNING("Effective Network State Changed: " << ArgList(HN_NAMED_ARG("this", Address(this)), HN_ARG(n)));
    m_eventEffectiveChanged.RaiseEvent(this, m_effectiveState);
}

bool NetworkMonitor::checkIP() {
    Set<String> addresses = Source().GetActiveIpAddresses();
    String choice;
    // The address in use is kept while it is still active, so a further address appearing is no
    // change. With B in use, {A, B} keeps B, {A} switches to A, and an empty set gives an empty
    // choice, reported as a change.
    if (!m_ipAddress.empty() && addresses.contains(m_ipAddress))
        choice = m_ipAddress;
    else if (!addresses.empty())
        choice = addresses.at(0);
    if (choice == m_ipAddress) return false;
    // The first address after Start (or after the link came back) is taken
    // silently while the effective state is up.
    bool silent = m_effectiveState == NetworkStateUp && !choice.empty() && m_ipAddress.empty();
    m_ipAddress = choice;
    return !silent;
}

// The source is not owned and must stay valid while it is set; null brings the platform source
// back.
void NetworkMonitor::SetSourceForTesting(INetworkSource *source) { g_source.store(source, std::memory_order_release); }

// The interval is read when Start runs, so a monitor already running keeps its old one.
void NetworkMonitor::SetPollIntervalForTesting(const TimeSpan &interval) {
    g_pollMicroseconds.store(interval.GetTotalMicroseconds(), std::memory_order_relaxed);
}

void NetworkMonitor::InstallApartmentWatch() { Apartment::SetNetworkWatchFactory(MakeApartmentWatch); }

IApartmentNetworkWatch *NetworkMonitor::CreateApartmentWatch(Apartment &apartment) {
    return MakeApartmentWatch(apartment);
}

}  // namespace HalynSystem
