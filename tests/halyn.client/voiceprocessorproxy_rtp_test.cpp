// End to end over loopback RTP: the python peer plays a media server to a
// voice processor on the audio apartment; its proxy, on another apartment,
// raises what the rosters and talkers mean.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "support/Apartments.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/RtpPair.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;

namespace {

// Drives a voice processor with real RTP packets and checks the events that its proxy raises. A
// python peer sends a scripted series of rosters and talker blocks to the local RTP end, the
// processor on the audio apartment works through them as the test ticks its timer by hand, and the
// proxy on the api apartment calls the listener. The test thread then reads what the listener
// gathered. Proxy and manager are created and released on api, the processor is used on audio, and
// listeners go on before the session starts.
const std::string kModule = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/voicepacket.py";
const SipUri kChannel("confctl-1", "example.test");
const SipUri kMe("me", "example.test");
const SipUri kBob("bob", "example.test");
const SipUri kCarol("carol", "example.test");
const SipUri kDave("dave", "example.test");

// Collects events as short lines such as "added bob". The proxy's events fill it while the test
// thread polls it, so the lines are guarded by a mutex.
struct Heard : HalynSystem::SharedStaObject {
    std::mutex lock;
    std::vector<std::string> lines;
    double maxEnergy = 0;
    ParticipantRemovedReason reason = ParticipantRemovedReasonLeft;
    void Add(const std::string &l) {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(l);
    }
    void Added(const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &a) {
        Add("added " + std::string(a.GetArgs()->GetUri().GetUsername().c_str()));
    }
    void Updated(const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a) {
        // Keeps the highest energy seen, because a later update may carry a lower one once the
        // talker has gone quiet.
        if (a.GetArgs()->GetEnergy() > maxEnergy) maxEnergy = a.GetArgs()->GetEnergy();
        Add("updated " + std::string(a.GetArgs()->GetUri().GetUsername().c_str()));
    }
    void Removed(const VoiceProcessorProxy::SessionEvent<ParticipantRemovedEvent>::args_t &a) {
        // Stored before Add() takes the lock, so a thread that has found the "removed" line
        // through Has() also sees this reason.
        reason = a.GetArgs()->GetReason();
        Add("removed " + std::string(a.GetArgs()->GetIdentity().GetUri().GetUsername().c_str()));
    }
    void Hand(const VoiceProcessorProxy::SessionEvent<ParticipantHandRaisedStateChangedEvent>::args_t &a) {
        Add("hand " + std::string(a.GetArgs()->GetUri().GetUsername().c_str()));
    }
    void Typing(const VoiceProcessorProxy::SessionEvent<ParticipantTypingStateChangedEvent>::args_t &a) {
        Add("typing " + std::string(a.GetArgs()->GetUri().GetUsername().c_str()));
    }
    void Mute(const VoiceProcessorProxy::SessionEvent<HalynMedia::MuteForMeRequestedEvent>::args_t &a) {
        Add("mute " + std::string(a.GetArgs()->GetUserUri().GetUsername().c_str()));
    }
    // This event carries a plain truth value instead of an object with a user, so the line has no
    // name in it.
    void Ad(const VoiceProcessorProxy::AdEvent::args_t &a) { Add(a.GetArgs() ? "ad on" : "ad off"); }
    bool Has(const std::string &l) {
        std::lock_guard<std::mutex> hold(lock);
        for (auto &x : lines)
            if (x == l) return true;
        return false;
    }
    // Gives the first position of a line. A missing line gives the largest size_t, so an EXPECT_LT
    // with a missing left side fails; a missing right side would pass, which is why the test
    // checks presence with Has() first.
    size_t IndexOf(const std::string &l) {
        std::lock_guard<std::mutex> hold(lock);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == l) return i;
        return size_t(-1);
    }
};

// Builds one roster entry as JSON. The extra text is pasted in after a comma, so it must be at
// least one complete field and must not start with a comma itself.
std::string Record(const SipUri &user, const std::string &extra) {
    return "{\"uri\":\"" + std::string(user.GetFullUri().c_str()) +
           "\",\"session_uri\":\"sip:confctl-1@example.test\"," + extra + "}";
}

// Builds one talker block as JSON; between the calls below, only the user and the flags can vary.
std::string Talker(const SipUri &user, int flags) {
    return "{\"user_uri\":\"" + std::string(user.GetFullUri().c_str()) +
           "\",\"session_uri\":\"sip:confctl-1@example.test\",\"tone_hz\":1000,\"amplitude\":12000,"
           "\"word\":268435456,\"flags\":" +
           std::to_string(flags) + "}";
}

}  // namespace

TEST(VoiceProcessorProxyOverRtp, RostersAndTalkersBecomeProxyEvents) {
    // A plain TEST has no fixture, so one is made as a local object. The empty TestBody() makes
    // the class concrete, and the using line makes StartApartment callable from outside.
    struct Apartments : HalynTest::ApartmentsFixture {
        void TestBody() override {}
        using HalynTest::ApartmentsFixture::StartApartment;
    } fixture;
    const HalynSystem::ApartmentId api = fixture.StartApartment("api"), audio = fixture.StartApartment("Halyn Audio");
    SmartPtr<Heard> heard = SmartPtr<Heard>::FromNew(new Heard);
    VoiceProcessorProxyPtr proxy;
    SmartPtr<HalynMedia::AudioConfManagerProxy> manager;
    VoiceProcessorProxy::Users blocked;
    // These two users also stand in the roster below, and the test expects a mute request for each
    // of them.
    blocked.insert(kCarol);
    blocked.insert(kDave);
    HalynTest::RunOn(api, [&] {
        proxy = VoiceProcessorProxy::Create(HalynMedia::AudioConfiguration(), audio);
        manager = HalynMedia::AudioConfManagerProxy::Create(audio);
        // Listeners are attached before BeginUpdateSession so that the first events of the session
        // cannot slip past them.
        proxy->_EventParticipantAdded(kChannel).AddEventListener(&Heard::Added, heard.Get());
        proxy->_EventParticipantUpdated(kChannel).AddEventListener(&Heard::Updated, heard.Get());
        proxy->_EventParticipantRemoved(kChannel).AddEventListener(&Heard::Removed, heard.Get());
        proxy->_EventParticipantHandRaisedStateChanged(kChannel).AddEventListener(&Heard::Hand, heard.Get());
        proxy->_EventParticipantTypingStateChanged(kChannel).AddEventListener(&Heard::Typing, heard.Get());
        proxy->_EventMuteForMeRequested(kChannel).AddEventListener(&Heard::Mute, heard.Get());
        proxy->_EventAdPlayingChanged().AddEventListener(&Heard::Ad, heard.Get());
        proxy->BeginUpdateSession(kMe, kChannel, "group", "session", true, manager, manager,
                                  HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                                  static_cast<HalynMedia::AudioEventFrequency>(1), HalynMedia::VoiceFontTransform(),
                                  "Me", 0, blocked, nullptr, nullptr);
    });
    // One port number serves both sides: the RTP end is told to expect the peer there, and the
    // peer is started on it.
    const int peerPort = HalynTest::FreePort();
    HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", peerPort);
    ASSERT_TRUE(end.session);
    const int vpPort = end.port;
    SmartPtr<VoiceProcessor> vp;
    HalynTest::RunOn(audio, [&] {
        // The processor is looked up by the proxy's service id in the audio apartment's own
        // handler table, so this has to run on that apartment. An ASSERT inside the lambda leaves
        // the lambda, not the test.
        vp = SmartPtr<VoiceProcessor>(
            HalynSystem::MessageRouter::Get()->GetCurrentApartment()->GetHandler(proxy->GetServiceId()));
        ASSERT_TRUE(vp);
        vp->SessionStarted(end.session, end.profile, "VEVAVOZUD", 0x07);
    });

    const std::string inAudio = "\"status\":{\"in_audio\":true}";
    // Five packets: a roster with four people in audio, three talker blocks for bob, the last with
    // flags 128 instead of 1, and a roster in which bob has been kicked. The delays add up to 40 +
    // 20 + 20 + 60 = 140 ms after the first packet.
    const std::string packets =
        "[{\"roster\":[" + Record(kMe, inAudio) + "," +
        Record(kBob, inAudio + ",\"typing\":true,\"hand_raised\":true") + "," + Record(kCarol, inAudio) + "," +
        Record(kDave, inAudio) + "]}," + "{\"delay_ms\":40,\"blocks\":[" + Talker(kBob, 1) + "]}," +
        "{\"delay_ms\":20,\"blocks\":[" + Talker(kBob, 1) + "]}," + "{\"delay_ms\":20,\"blocks\":[" +
        Talker(kBob, 128) + "]}," + "{\"delay_ms\":60,\"roster\":[" +
        Record(kBob, "\"status\":{\"in_audio\":false,\"in_text\":false,\"left_audio\":\"kicked\"}") + "]}]";
    const std::string script = HalynTest::TempPath("proxy_rtp_script") + ".json";
    std::ofstream(script) << "{\"send_to\":\"127.0.0.1:" << vpPort << "\",\"packets\":" << packets << "}";
    HalynTest::PeerProcess peer;
    ASSERT_TRUE(peer.Start({"python3", kModule, "peer", "--port", std::to_string(peerPort), "--script", script,
                            "--seconds", "20", "--linger", "0.2"},
                           HalynTest::TempPath("proxy_rtp_peer")));
    HalynTest::RunOn(audio, [&] {
        // Plays the real-time timer: 40 ticks of 20 ms make 800 ms, which has to cover the peer's
        // start-up as well as its 140 ms script. Sleeping until absolute times keeps a slow tick
        // from pushing back the ones after it.
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 40; ++i) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            vp->OnRealTimeTimerExpired({nullptr, nullptr});
        }
    });
    EXPECT_EQ(0, peer.Wait(20000));
    // Bob's removal comes from the last packet, so seeing it means that the earlier packets have
    // had their turn. The peer's log is printed if it never comes.
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return heard->Has("removed bob"); }, 5000)) << peer.Log();
    // An empty call on api runs behind handlers already queued there, so the checks below see
    // their results.
    HalynTest::RunOn(api, [] {});
    EXPECT_TRUE(heard->Has("added me"));
    EXPECT_TRUE(heard->Has("added bob"));
    EXPECT_TRUE(heard->Has("hand bob"));
    EXPECT_TRUE(heard->Has("typing bob"));
    EXPECT_TRUE(heard->Has("mute carol"));
    EXPECT_TRUE(heard->Has("mute dave"));
    EXPECT_TRUE(heard->Has("ad on"));
    EXPECT_GT(heard->maxEnergy, 0.0) << "an update carried the talker's energy";
    EXPECT_EQ(ParticipantRemovedReasonKicked, heard->reason);
    // Bob's first roster entry carries his arrival, raised hand and typing together; a listener
    // must learn of the person before the changes to them.
    EXPECT_LT(heard->IndexOf("added bob"), heard->IndexOf("hand bob"));
    EXPECT_LT(heard->IndexOf("hand bob"), heard->IndexOf("typing bob"));
    // The test's own reference to the processor is dropped on the processor's apartment, before
    // the proxy goes.
    HalynTest::RunOn(audio, [&] { vp = nullptr; });
    HalynTest::RunOn(api, [&] {
        // Listeners come off while the proxy still exists, on the apartment where they were added.
        proxy->_EventParticipantAdded(kChannel).RemoveEventListener(&Heard::Added, heard.Get());
        proxy->_EventParticipantUpdated(kChannel).RemoveEventListener(&Heard::Updated, heard.Get());
        proxy->_EventParticipantRemoved(kChannel).RemoveEventListener(&Heard::Removed, heard.Get());
        proxy->_EventParticipantHandRaisedStateChanged(kChannel).RemoveEventListener(&Heard::Hand, heard.Get());
        proxy->_EventParticipantTypingStateChanged(kChannel).RemoveEventListener(&Heard::Typing, heard.Get());
        proxy->_EventMuteForMeRequested(kChannel).RemoveEventListener(&Heard::Mute, heard.Get());
        proxy->_EventAdPlayingChanged().RemoveEventListener(&Heard::Ad, heard.Get());
        proxy = nullptr;
        manager = nullptr;
    });
    HalynTest::ApartmentsFixture::ShutDown();
    std::remove(script.c_str());
}
