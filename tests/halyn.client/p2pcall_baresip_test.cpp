// One-to-one calls between an account and baresip (carol, G.711 only),
// both registered at the same kamailio: each side calls the other, the call
// is set up on PCMU, and either side hangs up.
//
// No tone is listened for: the voice processor carries only the service's
// own payloads and does not start media on a plain PCMU call (it logs
// "codecType != CodecTypeNone"), so such a call connects without audio.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "support/LogCapture.h"
#include "support/LoginGroups.h"
#include "support/LoginHarness.h"
#include "support/VirtualAudioDevices.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;

namespace {

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// The fixture keeps only bob's side alive for the whole test: his login, the recorder bound to it
// and one audio manager. Carol is a baresip process that each row starts for itself.
class P2PCallBaresip : public HalynTest::VirtualAudioDevices {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, yet gtest still calls TearDown. started is still false
        // then, so TearDown leaves at once and touches nothing that was not set up.
        if (!HalynTest::HaveProgram("kamailio") || !HalynTest::BaresipPeer::Available())
            GTEST_SKIP() << "kamailio, baresip and sox are needed";
        HalynTest::VirtualAudioDevices::SetUp();
        Add(Hna::kDirectionCapture, 1, "mic-bob", "mic-bob");
        Add(Hna::kDirectionRender, 2, "spk-bob", "spk-bob");
        backend->StartPacedAtRates(20);
        // Set before the first ASSERT, so a harness that fails to start, or a login that fails,
        // still gets the full TearDown and the paced backend is stopped.
        started = true;
        harness.mediaPairs = 4;
        ASSERT_TRUE(harness.Start());
        bob = harness.Login("bob");
        ASSERT_NE(nullptr, bob);
        harness.On([&] {
            bobSide->Bind(bob);
            manager = HalynMedia::AudioConfManagerProxy::Create(RealtimeApartmentPool::GetInstance()->GetApartmentId());
        });
    }
    void TearDown() override {
        if (!started) return;
        // The listeners and the manager are let go through harness.On while the harness still
        // runs, so this has to come before Stop.
        harness.On([&] {
            bobSide->Unbind();
            manager = nullptr;
        });
        harness.Stop();
        backend->StopPaced();
        HalynTest::VirtualAudioDevices::TearDown();
    }
    std::string Registrar() const { return "127.0.0.1:" + std::to_string(harness.kamailio.port); }
    // The two names must match the devices added in SetUp.
    HalynMedia::AudioConfigurationUpdate Devices() { return HalynTest::VirtualDevicesUpdate("mic-bob", "spk-bob"); }

    bool started = false;
    HalynTest::LoginHarness harness;
    LoginContext *bob = nullptr;
    SmartPtr<HalynTest::LoginGroups> bobSide = SmartPtr<HalynTest::LoginGroups>::FromNew(new HalynTest::LoginGroups());
    AudioManagerPtr manager;
};

TEST_F(P2PCallBaresip, EachCallsTheOtherOnPcmuEitherHangsUp) {
    struct Row {
        const char *what;
        bool baresipCalls;       // else bob calls; the caller also hangs up
        const char *baresipEnd;  // how baresip's log tells the call ended
    } rows[] = {
        {"baresip calls bob and hangs up", true, "terminated (duration"},
        {"bob calls baresip and hangs up", false, "session closed"},
    };
    HalynTest::LogCapture logs;
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both records are emptied for each row. Otherwise the "removed carol" or the codec log
        // line left by the first row would satisfy the second row's waits at once.
        b.Clear();
        logs.Clear();
        HalynTest::BaresipPeer baresip;
        LiveSessionPtr session;
        if (row.baresipCalls) {
            // Its 4 s file ends the call from its side.
            ASSERT_TRUE(baresip.StartRegistered(HalynTest::FreePort(), 4.0, 20, Registrar(), "sip:bob@halyn.test"));
            ASSERT_TRUE(b.WaitFor("carol media 8 0")) << "the unclaimed INVITE made bob's group\n" << baresip.Log();
            // An ASSERT inside the lambda leaves the lambda, not the test. A failure in here shows
            // up in the test body as a null session, which is checked after both branches.
            harness.On([&] {
                ASSERT_EQ(1u, bobSide->groups.size());
                P2PSessionPtr incoming = bobSide->LastP2PSession();
                ASSERT_TRUE(incoming);
                EXPECT_TRUE(incoming->GetIsIncoming());
                // The INVITE carried no id: the account drew one.
                std::string id = incoming->GetSessionId().GetValue().c_str();
                // One to eight lowercase hex digits pass, such as "1a2b"; an empty id, "1A2B" or
                // nine digits would not.
                EXPECT_TRUE(!id.empty() && id.size() <= 8 &&
                            id.find_first_not_of("0123456789abcdef") == std::string::npos)
                    << id;
                session = incoming;
                // An error of 0 says that the answer was accepted for processing, not that the
                // call is up. The result comes later as the recorder's "carol media 2 0".
                EXPECT_EQ(0u, incoming
                                  ->BeginConnect(true, false, SessionCredentials(), manager, manager, Devices(), kVad,
                                                 0, 0, SipUriSet(), nullptr, nullptr)
                                  .GetError());
            });
        } else {
            // No address to call is passed here, so baresip registers and waits. Its file is 20 s
            // long, against 4 s in the other row, which leaves bob time to hang up first.
            ASSERT_TRUE(baresip.StartRegistered(HalynTest::FreePort(), 20.0, 25, Registrar()));
            // Until its binding is there, kamailio answers 404.
            ASSERT_TRUE(HalynTest::WaitUntil([&] { return baresip.Log().find("200 OK") != std::string::npos; }, 10000))
                << baresip.Log();
            harness.On([&] {
                HalynSystem::MethodResult<LiveSessionGroupPtr> g = bob->AddSessionGroup(
                    ObjectHandle(), HalynSystem::TimeSpan(), nullptr, kVad,
                    RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(), "");
                ASSERT_EQ(0u, g.GetError());
                // The flags true, false ask for the audio leg without the text leg, as in the
                // BeginConnect of the other row.
                HalynSystem::MethodResult<LiveSessionPtr> s = g.GetValue()->AddSession(
                    ObjectHandle(), SipUri("carol", "halyn.test"), "call", true, false, SessionCredentials(), manager,
                    manager, Devices(), kVad, 0, 0, SipUriSet());
                ASSERT_EQ(0u, s.GetError());
                session = s.GetValue();
            });
        }
        ASSERT_TRUE(session);
        ASSERT_TRUE(b.WaitFor("carol media 2 0")) << ::testing::PrintToString(b.Lines()) << baresip.Log();
        EXPECT_TRUE(b.WaitFor("joined carol"));
        EXPECT_NE(std::string::npos, baresip.Log().find("Set audio encoder: PCMU")) << baresip.Log();
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return logs.Contains("codecType != CodecTypeNone"); }, 5000))
            << "no media started on the plain PCMU call";

        // In the other row nothing is done here: baresip ends the call when its 4 s file runs out,
        // and the 15 s wait below has to cover that.
        if (!row.baresipCalls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            harness.On([&] { EXPECT_EQ(0u, session->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
        }
        ASSERT_TRUE(b.WaitFor("removed carol", 15000)) << baresip.Log();
        std::vector<std::string> media = b.Of("carol media");
        // Guards the index size() - 2 below, which would wrap around on a shorter list.
        ASSERT_GE(media.size(), 2u);
        EXPECT_EQ("carol media 7 0", media[media.size() - 2]);
        // "carol media 1" is 13 characters, so the comparison stops before the status: "carol
        // media 1 200" passes, and so does any other status.
        EXPECT_EQ("carol media 1", media.back().substr(0, 13)) << media.back();
        // baresip writes its log in its own time, so its closing line may come after bob's session
        // is gone; hence a wait and not a single look.
        EXPECT_TRUE(
            HalynTest::WaitUntil([&] { return baresip.Log().find(row.baresipEnd) != std::string::npos; }, 10000))
            << "baresip's side ended too\n"
            << baresip.Log();
        // Binding anew gives the next row a fresh start on the same login, since that row's checks
        // must not meet the group of this one. After the last row it leaves bobSide bound, which
        // TearDown undoes.
        harness.On([&] {
            bobSide->Unbind();
            bobSide->Bind(bob);
        });
    }
}

}  // namespace
