// A one-to-one call between two accounts of one connector through kamailio:
// ann calls bob, bob's account takes the unclaimed INVITE and answers, each
// hears the other's tone on virtual devices, and ann hangs up.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media.hna/HnaDevices.h"
#include "support/LoginHarness.h"
#include "support/RenderedAudio.h"
#include "support/SessionRecorder.h"
#include "support/VirtualAudioDevices.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;

namespace {

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// The group, session and statistics a login's listener saw.
class Seen : public HalynSystem::SharedStaObject {
public:
    // Runs when the account gets a group, whether the test made it or an INVITE did. It holds one
    // group at a time, and Unbind detaches from the one held last, so an account should get a
    // single group per test.
    void OnGroupAdded(const LoginContext::EventSessionGroup::args_t &a) {
        group = a.GetArgs();
        recorder->Bind(*group);
        group->_EventBeforeSessionRemoved().AddEventListener(&Seen::OnBeforeRemoved, this);
    }
    // The statistics are read while the session is still in the group, and the Call-ID is copied
    // out, so the test can ask for it after the session is gone. The lock is there because the
    // test calls CallId() from its own thread, outside harness.On.
    void OnBeforeRemoved(const SessionGroupBase::EventSessionChange::args_t &) {
        HalynSystem::MethodResult<HalynCore::CallStatistics> s = group->GetStats();
        std::lock_guard<std::mutex> hold(lock);
        callId = s.GetValue().Sip.CallId.c_str();
    }
    // Does nothing for an account that had no group. It needs group to be still set, so TearDown
    // calls it before clearing the pointer.
    void Unbind() {
        if (!group) return;
        recorder->Bind(*group, false);
        group->_EventBeforeSessionRemoved().RemoveEventListener(&Seen::OnBeforeRemoved, this);
    }
    std::string CallId() {
        std::lock_guard<std::mutex> hold(lock);
        return callId;
    }

    LiveSessionGroupPtr group;
    SmartPtr<HalynTest::SessionRecorder> recorder =
        SmartPtr<HalynTest::SessionRecorder>::FromNew(new HalynTest::SessionRecorder());

private:
    std::mutex lock;
    std::string callId;
};

class P2PCallKamailio : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves backend null, which is what TearDown looks at to know that nothing
        // was set up.
        if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio";
        backend = new Hna::VirtualBackend();
        // Ownership passes to the audio library; the member backend is a plain pointer to the same
        // object and must not be used after SetBackend(nullptr) in TearDown.
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
        Hna::SetDeviceChangeNotifier(&Ignore);
        AddDevice(Hna::kDirectionCapture, kAnnMic, "mic-ann");
        AddDevice(Hna::kDirectionRender, kAnnSpeaker, "spk-ann");
        AddDevice(Hna::kDirectionCapture, kBobMic, "mic-bob");
        AddDevice(Hna::kDirectionRender, kBobSpeaker, "spk-bob");
        // Each party sends a pitch of its own, so the sound at a speaker tells whose microphone it
        // came from: 1000 Hz is ann, 1500 Hz is bob.
        Tone(kAnnMic, 1000);
        Tone(kBobMic, 1500);
        // The sink captures this and writes into rendered, so the pacing has to stop before the
        // fixture is destroyed; TearDown sees to that.
        backend->SetRenderSink([this](uint32_t device, const float *data, uint32_t frames, uint32_t channels,
                                      uint32_t rate) { rendered.Add(device, data, frames, channels, rate); });
        backend->StartPacedAtRates(20);
        harness.mediaPairs = 8;
        ASSERT_TRUE(harness.Start());
        ann = harness.Login("ann");
        ASSERT_NE(nullptr, ann);
        bob = harness.Login("bob");
        ASSERT_NE(nullptr, bob);
        annSeen = SmartPtr<Seen>::FromNew(new Seen());
        bobSeen = SmartPtr<Seen>::FromNew(new Seen());
        // The listeners go on before the test places its call. A group added earlier would pass
        // unseen, and its recorder would have no lines to wait for.
        harness.On([&] {
            ann->_EventAfterSessionGroupAdded().AddEventListener(&Seen::OnGroupAdded, annSeen.Get());
            bob->_EventAfterSessionGroupAdded().AddEventListener(&Seen::OnGroupAdded, bobSeen.Get());
        });
    }
    void TearDown() override {
        if (!backend) return;
        if (ann) {
            // Listeners, groups and managers are dropped through harness.On, before Stop ends the
            // harness they belong to.
            harness.On([&] {
                ann->_EventAfterSessionGroupAdded().RemoveEventListener(&Seen::OnGroupAdded, annSeen.Get());
                bob->_EventAfterSessionGroupAdded().RemoveEventListener(&Seen::OnGroupAdded, bobSeen.Get());
                annSeen->Unbind();
                bobSeen->Unbind();
                annSeen->group = nullptr;
                bobSeen->group = nullptr;
                annManager = nullptr;
                bobManager = nullptr;
            });
        }
        harness.Stop();
        // The backend is taken away last, because StopPaced is called on it after the harness has
        // stopped.
        backend->StopPaced();
        HalynMediaHna::Shutdown();
        Hna::SetDeviceChangeNotifier(nullptr);
        Hna::SetBackend(nullptr);
    }
    static void Ignore(bool) {}

    void AddDevice(Hna::Direction d, uint32_t id, const char *uid) {
        HalynTest::AddVirtualDevice(backend, d, id, uid, uid);
    }
    void Tone(uint32_t mic, double hz) {
        backend->SetCaptureSource(mic, [hz](float *out, uint32_t n, uint64_t offset) {
            // The phase comes from the running offset and not from the block's start, so
            // consecutive blocks join without a jump. At 48000 samples a second 1000 Hz repeats
            // every 48 samples, so a block at offset 480 starts exactly at the tenth period.
            for (uint32_t i = 0; i < n; ++i) out[i] = float(0.3 * std::sin(2 * M_PI * hz * double(offset + i) / 48000));
        });
    }
    // The party's own manager and devices.
    HalynMedia::AudioConfigurationUpdate Devices(const char *mic, const char *speaker) {
        return HalynTest::VirtualDevicesUpdate(mic, speaker);
    }

    // These ids tie a device to its tone and to its rendered sound: Level() is asked with the same
    // number the speaker was added under.
    static constexpr uint32_t kAnnMic = 1, kAnnSpeaker = 2, kBobMic = 3, kBobSpeaker = 4;
    Hna::VirtualBackend *backend = nullptr;
    HalynTest::RenderedAudio rendered;
    HalynTest::LoginHarness harness;
    LoginContext *ann = nullptr;
    LoginContext *bob = nullptr;
    SmartPtr<Seen> annSeen, bobSeen;
    AudioManagerPtr annManager, bobManager;
};

TEST_F(P2PCallKamailio, CallRingsAnsweredToneBothWaysHangUp) {
    LiveSessionPtr annSession;
    harness.On([&] {
        HalynSystem::ApartmentId audio = RealtimeApartmentPool::GetInstance()->GetApartmentId();
        annManager = HalynMedia::AudioConfManagerProxy::Create(audio);
        bobManager = HalynMedia::AudioConfManagerProxy::Create(audio);
        // The group is made before the call is added to it, and in between ann's OnGroupAdded has
        // to bind the recorder: the states expected further down begin with the very first, "bob
        // media 6 0".
        HalynSystem::MethodResult<LiveSessionGroupPtr> g = ann->AddSessionGroup(
            ObjectHandle(), HalynSystem::TimeSpan(), nullptr, kVad, audio, HalynMedia::AudioConfigurationUpdate(), "");
        ASSERT_EQ(0u, g.GetError());
        HalynSystem::MethodResult<LiveSessionPtr> s = g.GetValue()->AddSession(
            ObjectHandle(), SipUri("bob", "halyn.test"), "call", true, false, SessionCredentials(), annManager,
            annManager, Devices("mic-ann", "spk-ann"), kVad, 0, 0, SipUriSet());
        ASSERT_EQ(0u, s.GetError());
        annSession = s.GetValue();
    });
    ASSERT_TRUE(annSession);
    HalynTest::SessionRecorder &a = *annSeen->recorder;
    HalynTest::SessionRecorder &b = *bobSeen->recorder;
    ASSERT_TRUE(a.WaitFor("bob media 3 0")) << "180 from bob's account: " << ::testing::PrintToString(a.Lines());
    // This wait also guards the next step: bobSeen->group is null until bob's account has made the
    // group for the INVITE.
    ASSERT_TRUE(b.WaitFor("ann media 8 0")) << "the unclaimed INVITE made bob's group";
    // Looked up without waiting, because the session has to be reported as added before its first
    // state is.
    EXPECT_TRUE(b.Has("added ann"));

    harness.On([&] {
        LiveSessionPtr incoming = bobSeen->group->GetP2PSessionGroup()->GetSession();
        ASSERT_TRUE(incoming);
        EXPECT_TRUE(incoming->GetIsIncoming());
        BeginResult r = incoming->BeginConnect(true, false, SessionCredentials(), bobManager, bobManager,
                                               Devices("mic-bob", "spk-bob"), kVad, 0, 0, SipUriSet(), nullptr,
                                               nullptr);
        EXPECT_EQ(0u, r.GetError());
    });
    ASSERT_TRUE(a.WaitFor("bob media 2 0"));
    ASSERT_TRUE(b.WaitFor("ann media 2 0"));
    // Connected after Ringing is reached through Connecting again.
    EXPECT_EQ((std::vector<std::string>{"bob media 6 0", "bob media 3 0", "bob media 6 0", "bob media 2 0"}),
              a.Of("bob media"));
    // Bob's side has no ringing state of its own: it goes from the waiting call, 8, through 6 to 2
    // once BeginConnect is called.
    EXPECT_EQ((std::vector<std::string>{"ann media 8 0", "ann media 6 0", "ann media 2 0"}), b.Of("ann media"));
    EXPECT_TRUE(a.WaitFor("joined ann") && a.WaitFor("joined bob"));
    EXPECT_TRUE(b.WaitFor("joined ann") && b.WaitFor("joined bob"));
    harness.On([&] {
        EXPECT_EQ(2u, annSession->GetParticipants().size());
        EXPECT_FALSE(annSession->GetDurableMediaIdentifier().empty());
    });

    // Let the call settle, then listen for two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Drops what was rendered while the call settled, so the levels below cover the two seconds
    // that follow.
    rendered.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // Each speaker is measured at both pitches: the other party's tone, which should be there, and
    // the listener's own, which should not come back.
    const double annHears = rendered.Level(kAnnSpeaker, 1500), annOwn = rendered.Level(kAnnSpeaker, 1000);
    const double bobHears = rendered.Level(kBobSpeaker, 1000), bobOwn = rendered.Level(kBobSpeaker, 1500);
    // A 0.3 tone comes out near 900 (about -31 dBFS); 200 is -44 dBFS.
    EXPECT_GT(annHears, 200) << "ann hears bob's tone";
    EXPECT_GT(bobHears, 200) << "bob hears ann's tone";
    // A factor of 100 is 40 dB. With bob's tone at 900, ann's own has to stay below 9 at her
    // speaker.
    EXPECT_GT(annHears, 100 * annOwn) << "and not her own";
    EXPECT_GT(bobHears, 100 * bobOwn) << "and not his own";

    harness.On([&] { EXPECT_EQ(0u, annSession->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(a.WaitFor("bob media 1 0"));
    ASSERT_TRUE(b.WaitFor("removed ann"));
    EXPECT_TRUE(a.WaitFor("removed bob"));
    std::vector<std::string> bobEnd = b.Of("ann media");
    // Without two entries the index size() - 2 would wrap around.
    ASSERT_GE(bobEnd.size(), 2u);
    EXPECT_EQ("ann media 7 0", bobEnd[bobEnd.size() - 2]);
    // "ann media 1" is 11 characters, so the status behind it is left open here, whereas ann, who
    // hung up, is expected to see exactly 0.
    EXPECT_EQ("ann media 1", bobEnd.back().substr(0, 11)) << "with the SIP status of the hang-up";
    EXPECT_EQ((std::vector<std::string>{"left ann"}), a.Of("left")) << "only the local party is reported gone";
    EXPECT_EQ((std::vector<std::string>{"left bob"}), b.Of("left"));
    // OnBeforeRemoved saved this Call-ID; the wait for "removed bob" above gives it time to have
    // run.
    EXPECT_FALSE(annSeen->CallId().empty()) << "the call's statistics outlive it";
    harness.On([&] { EXPECT_TRUE(annSeen->group->GetSessions().empty()); });
}

}  // namespace
