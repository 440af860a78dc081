// The SIP thread's wake-ups race the provider's pump, its Shutdown and the
// removal of the hook: OPTIONS datagrams from several threads keep the
// agent queuing events while the apartment drains them and then stops.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/SipStack.h"

using HalynTest::RunOn;

namespace {

std::string Options(int port, int from, int n) {
    std::string id = std::to_string(from) + "x" + std::to_string(n);
    return "OPTIONS sip:ua@127.0.0.1:" + std::to_string(port) +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" +
           std::to_string(from) + ";branch=z9hG4bKt" + id +
           "\r\n"
           "From: <sip:t@127.0.0.1>;tag=t" +
           id + "\r\nTo: <sip:ua@127.0.0.1>\r\nCall-ID: t" + id +
           "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

class ProviderThreads : public HalynTest::SipStackFixture {};

}  // namespace

TEST_F(ProviderThreads, WakeupsRacePumpAndShutdown) {
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&, t] {
            HalynTest::UdpEndpoint peer;
            for (int n = 0; !stop.load(); ++n) {
                peer.SendTo(m_rtpPort + 30, Options(m_rtpPort + 30, peer.Port(), n * 10 + t));
                std::string answer;
                if (peer.Receive(answer, 20) && answer.compare(0, 11, "SIP/2.0 200") == 0) answered++;
            }
        });
    }
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return answered.load() > 30; }, 10000));
    // The hook goes while datagrams still arrive; the timer keeps pumping.
    eXosip_set_wakeup_callback(nullptr, nullptr);
    int before = answered.load();
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return answered.load() > before + 3; }, 5000));
    RunOn(m_apartment, [&] { m_provider->Shutdown(HalynSystem::TimeSpan::FromMilliseconds(200)); });
    stop = true;
    for (std::thread &t : senders) t.join();
}

TEST_F(ProviderThreads, ShutdownWhileWakingUp) {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        HalynTest::UdpEndpoint peer;
        // Paced a little: a flood without pause starves anyone of the
        // agent's lock, which is not what this test is about.
        for (int n = 0; !stop.load(); ++n) {
            peer.SendTo(m_rtpPort + 30, Options(m_rtpPort + 30, peer.Port(), n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunOn(m_apartment, [&] { m_provider->Shutdown(HalynSystem::TimeSpan::FromMilliseconds(100)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    sender.join();
    RunOn(m_apartment, [&] { EXPECT_EQ(HalynSip::ProviderStateShutdown, m_provider->GetState()); });
}
