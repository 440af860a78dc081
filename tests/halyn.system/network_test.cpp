#include "halyn.system/NetworkMonitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/Apartments.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// The network as the test scripts it.
class ScriptedSource : public INetworkSource {
public:
    bool IsUp() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_up;
    }
    Set<String> GetActiveIpAddresses() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        Set<String> set;
        if (m_up)
            for (const std::string &a : m_addresses) set.insert(String(a.c_str()));
        return set;
    }
    void Script(bool up, std::vector<std::string> addresses) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_up = up;
        m_addresses = std::move(addresses);
    }

private:
    std::mutex m_mutex;
    bool m_up = true;
    std::vector<std::string> m_addresses;
};

struct Notice {
    std::string kind;  // "raw", "effective", "address"
    std::string value;
    uint64_t at;  // tick µs
};

// Records the monitor's (or the apartment's) events.
class Recorder : public SharedStaObject {
    HALYN_CLASS_NAME(Recorder, SharedStaObject)

public:
    static SmartPtr<Recorder> Create() { return SmartPtr<Recorder>::FromNew(new Recorder); }
    void OnNetworkStateChanged(const NetworkMonitor::EventNetworkStateChangedT::args_t &args) {
        Add("raw", std::to_string(int(args.GetArgs())));
    }
    void OnEffectiveNetworkStateChanged(const NetworkMonitor::EventEffectiveNetworkStateChangedT::args_t &args) {
        Add("effective", std::to_string(int(args.GetArgs())));
    }
    void OnNetworkAddressChanged(const NetworkMonitor::EventNetworkAddressChangedT::args_t &args) {
        Add("address", args.GetArgs().c_str());
    }
    void OnApartmentEffective(const Apartment::EventEffectiveNetworkStateChange::args_t &args) {
        Add("effective", std::to_string(int(args.GetArgs())));
    }
    void OnApartmentAddress(const Apartment::EventNetworkAddressChange::args_t &args) {
        Add("address", args.GetArgs().c_str());
    }

    std::vector<Notice> Notices() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_notices;
    }
    // "raw:0 raw:1 ..." for comparing sequences.
    std::string Sequence() {
        std::string text;
        for (const Notice &n : Notices()) text += (text.empty() ? "" : " ") + n.kind + ":" + n.value;
        return text;
    }

private:
    void Add(const char *kind, const std::string &value) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_notices.push_back({kind, value, get_tick_count()});
    }
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

// Delays a tenth of the apartment's: 400 ms down, 100 ms up; polls every 10 ms.
constexpr int kDownMs = 400;
constexpr int kUpMs = 100;

class NetworkMonitorTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        NetworkMonitor::SetSourceForTesting(&source);
        NetworkMonitor::SetPollIntervalForTesting(TimeSpan::FromMilliseconds(10));
        a = StartApartment("Network");
    }
    void TearDown() override {
        RunOn(a, [&] {
            delete monitor;
            monitor = nullptr;
            recorder = nullptr;
        });
        ApartmentsFixture::TearDown();
        NetworkMonitor::SetSourceForTesting(nullptr);
        NetworkMonitor::SetPollIntervalForTesting(TimeSpan());
    }
    void StartMonitor() {
        RunOn(a, [&] {
            monitor = new NetworkMonitor();
            recorder = Recorder::Create();
            monitor->EventNetworkStateChanged().AddEventListener(&Recorder::OnNetworkStateChanged, recorder.Get());
            monitor->EventEffectiveNetworkStateChanged().AddEventListener(&Recorder::OnEffectiveNetworkStateChanged,
                                                                          recorder.Get());
            monitor->EventNetworkAddressChanged().AddEventListener(&Recorder::OnNetworkAddressChanged, recorder.Get());
            monitor->Start(TimeSpan::FromMilliseconds(kDownMs), TimeSpan::FromMilliseconds(kUpMs));
        });
    }
    // Lets a few polls run.
    static void Settle(int ms = 60) { Thread::Sleep(TimeSpan::FromMilliseconds(ms)); }
    bool WaitFor(size_t count, int ms = 3000) {
        return WaitUntil([&] { return recorder->Notices().size() >= count; }, ms);
    }

    ScriptedSource source;
    ApartmentId a;
    NetworkMonitor *monitor = nullptr;
    SmartPtr<Recorder> recorder;
};

}  // namespace

TEST_F(NetworkMonitorTest, ShortOutageRaisesRawEventsOnly) {
    source.Script(true, {"10.0.0.5"});
    StartMonitor();
    Settle();
    EXPECT_EQ("", recorder->Sequence());  // the first address is taken silently
    source.Script(false, {});
    ASSERT_TRUE(WaitFor(2));  // raw:0, address:""
    Settle(kDownMs / 3);
    source.Script(true, {"10.0.0.5"});
    ASSERT_TRUE(WaitFor(3));
    Settle(kUpMs * 3);
    // The link never went down effectively, so the address coming back is
    // taken silently.
    EXPECT_EQ("raw:0 address: raw:1", recorder->Sequence());
    RunOn(a, [&] {
        EXPECT_EQ(NetworkStateUp, monitor->GetEffectiveNetworkIsUp());
        EXPECT_EQ(NetworkStateUp, monitor->GetActualNetworkIsUp());
    });
}

TEST_F(NetworkMonitorTest, EffectiveStateFollowsAfterItsSettlingDelay) {
    source.Script(true, {});
    StartMonitor();
    Settle();
    source.Script(false, {});
    ASSERT_TRUE(WaitFor(2));
    std::vector<Notice> n = recorder->Notices();
    EXPECT_EQ("raw:0 effective:0", recorder->Sequence());
    EXPECT_GE(int64_t(n[1].at - n[0].at) / 1000, kDownMs - 1);

    source.Script(true, {});
    ASSERT_TRUE(WaitFor(4));
    n = recorder->Notices();
    EXPECT_EQ("raw:0 effective:0 raw:1 effective:1", recorder->Sequence());
    EXPECT_GE(int64_t(n[3].at - n[2].at) / 1000, kUpMs - 1);
    EXPECT_LT(int64_t(n[3].at - n[2].at) / 1000, kDownMs);  // the up delay, not the down one
}

TEST_F(NetworkMonitorTest, AddressChoiceAndReporting) {
    source.Script(true, {"10.0.0.9"});
    StartMonitor();
    Settle();
    RunOn(a, [&] { EXPECT_EQ(String("10.0.0.9"), monitor->GetIpAddress()); });
    struct Case {
        std::vector<std::string> addresses;
        std::string expected;  // the whole sequence so far
    } cases[] = {
        // A second address does not displace the one in use.
        {{"10.0.0.9", "10.0.0.1"}, ""},
        // The one in use goes: the lowest remaining is chosen.
        {{"10.0.0.7", "10.0.0.1"}, "address:10.0.0.1"},
        {{"192.168.1.4"}, "address:10.0.0.1 address:192.168.1.4"},
        // All gone while the link stays up.
        {{}, "address:10.0.0.1 address:192.168.1.4 address:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        source.Script(true, c.addresses);
        if (c.expected.empty()) Settle();
        EXPECT_TRUE(WaitUntil([&] { return recorder->Sequence() == c.expected; }, 3000)) << recorder->Sequence();
    }
}

TEST_F(NetworkMonitorTest, AddressArrivingWhileStillDownIsReported) {
    source.Script(false, {});
    StartMonitor();
    Settle();
    // The link comes up with its address before the up delay has passed.
    source.Script(true, {"10.1.1.1"});
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ("raw:1 address:10.1.1.1 effective:1", recorder->Sequence());
}

TEST_F(NetworkMonitorTest, StopForgetsTheAddressAndStartReadsAfresh) {
    source.Script(true, {"10.0.0.2"});
    StartMonitor();
    Settle();
    RunOn(a, [&] {
        monitor->Stop();
        EXPECT_TRUE(monitor->GetIpAddress().empty());
        EXPECT_EQ(0u, MessageRouter::Get()->GetCurrentApartment()->GetPendingTimerCount());
    });
    source.Script(false, {});
    Settle();
    EXPECT_EQ("", recorder->Sequence());  // stopped: no polls
    RunOn(a, [&] {
        monitor->Start(TimeSpan::FromMilliseconds(kDownMs), TimeSpan::FromMilliseconds(kUpMs));
        EXPECT_EQ(NetworkStateDown, monitor->GetEffectiveNetworkIsUp());
        EXPECT_EQ(NetworkStateDown, NetworkMonitor::GetNetworkState());
    });
    Settle();
    EXPECT_EQ("", recorder->Sequence());
}

TEST_F(NetworkMonitorTest, ApartmentReRaisesTheMonitorsEvents) {
    NetworkMonitor::InstallApartmentWatch();
    source.Script(false, {});
    RunOn(a, [&] {
        recorder = Recorder::Create();
        SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
        apartment->_EventEffectiveNetworkStateChange().AddEventListener(&Recorder::OnApartmentEffective,
                                                                        recorder.Get());
        apartment->_EventNetworkAddressChange().AddEventListener(&Recorder::OnApartmentAddress, recorder.Get());
        apartment->SetNetworkChangeDetectionEnabled(true);
        apartment->SetNetworkChangeDetectionEnabled(true);  // one monitor
    });
    Settle();
    source.Script(true, {"10.2.2.2"});
    // Up takes the apartment's own 1000 ms.
    ASSERT_TRUE(WaitFor(2, 5000));
    std::vector<Notice> n = recorder->Notices();
    EXPECT_EQ("address:10.2.2.2 effective:1", recorder->Sequence());
    EXPECT_GE(int64_t(n[1].at - n[0].at) / 1000, NetworkMonitor::kUpDelayMilliseconds - 20);
    // Down takes its 4000 ms; the address going with the link is told at once.
    uint64_t down = get_tick_count();
    source.Script(false, {});
    ASSERT_TRUE(WaitFor(4, 15000));
    n = recorder->Notices();
    EXPECT_EQ("address:10.2.2.2 effective:1 address: effective:0", recorder->Sequence());
    EXPECT_LT(int64_t(n[2].at - down) / 1000, NetworkMonitor::kDownDelayMilliseconds);
    EXPECT_GE(int64_t(n[3].at - down) / 1000, NetworkMonitor::kDownDelayMilliseconds - 20);
    RunOn(a, [&] {
        SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
        apartment->SetNetworkChangeDetectionEnabled(false);
        EXPECT_EQ(0u, apartment->GetPendingTimerCount());
        apartment->_EventEffectiveNetworkStateChange().RemoveEventListener(&Recorder::OnApartmentEffective,
                                                                           recorder.Get());
        apartment->_EventNetworkAddressChange().RemoveEventListener(&Recorder::OnApartmentAddress, recorder.Get());
    });
}
