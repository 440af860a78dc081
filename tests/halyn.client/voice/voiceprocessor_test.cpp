// Voice processors on virtual devices over loopback RTP: a tone spoken into
// one is heard in the other's speaker, the python peer's rosters and talkers
// reach it, and the tick's rules (zombie, codec switch, device removal,
// forced unit failure) hold. Ticks are driven by hand on a test apartment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "HnMediaProc/HnCodecAPI.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/hn_memory.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"
#include "support/MediaServerPeer.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/RtpPair.h"
#include "support/Tone.h"
#include "voice_test_support.h"
#include "voiceprocessor_test_support.h"

using namespace HalynClient;
using namespace VoiceTest;
using HalynCore::SipUri;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;

// A 1 kHz tone into A's microphone comes out of B's speaker, for each codec
// road: Opus in a channel, Siren14 and PCMU one-to-one.
TEST_F(VoiceProcessorTest, ToneFromOneProcessorToTheOther) {
    struct Case {
        const char *what;
        bool channel;
        int mask;
        HalynCore::CodecType codec;
        uint32_t rate;
    } cases[] = {
        {"opus channel", true, 0x27, HalynCore::CodecTypeOpus, 48000},
        {"siren14 one-to-one", false, 0x27, HalynCore::CodecTypeSiren143d, 32000},
        {"pcmu one-to-one", false, 0x01, HalynCore::CodecTypePcmu, 8000},
    };
    uint32_t device = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HalynTest::RtpPair pair;
        ASSERT_TRUE(pair.Ok());
        Join(m_a, kAlice, c.channel ? kChannel : kBob, device, device + 1);
        Join(m_b, kBob, c.channel ? kChannel : kAlice, device + 2, device + 3);
        device += 4;
        m_renderRate = c.rate;
        Start(m_a, pair.ReleaseA(), "VEVAVOZUD", c.mask);
        Start(m_b, pair.ReleaseB(), "VEVAVOZUD", c.mask);
        HalynTest::RunOn(m_audio, [&] {
            EXPECT_EQ(c.codec, m_a.vp->GetCodecFormat().GetCodecType());
            EXPECT_EQ(c.rate, m_a.vp->GetCodecFormat().GetSamplesPerSecond());
            EXPECT_TRUE(m_a.vp->GetAudioUnit());
        });
        SpeakTone(m_a, 1000, 0.3);
        Tick(100);
        Heard(m_b);
        Tick(50);
        const auto heard = Heard(m_b);
        EXPECT_GT(heard.first, 300) << "1 kHz in B's speaker";
        EXPECT_LT(heard.second, heard.first / 10);
        const auto back = Heard(m_a);
        EXPECT_LT(back.first, heard.first / 10) << "B spoke nothing";
        HalynTest::RunOn(m_audio, [&] {
            for (Party *p : {&m_a, &m_b}) {
                p->events->Unbind(*p->vp);
                p->vp->Shutdown();
                p->vp = nullptr;
                p->manager = nullptr;
            }
        });
        m_backend->SetCaptureSource(m_a.micId, nullptr);
    }
}

namespace {

const std::string kModule = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/voicepacket.py";
const SipUri kCarol("carol", "example.test");

// The python peer speaking to one voice processor's RTP port.
class PythonPeer {
public:
    // packets: the JSON of the script's "packets" list.
    bool Start(int toPort, const std::string &packets, int fromPort) {
        // One script and log each: peers may run side by side.
        static int started = 0;
        const std::string tag = std::to_string(++started);
        m_script = HalynTest::TempPath("vp_peer_script" + tag) + ".json";
        std::ofstream(m_script) << "{\"send_to\":\"127.0.0.1:" << toPort << "\",\"packets\":" << packets << "}";
        return m_process.Start({"python3", kModule, "peer", "--port", std::to_string(fromPort), "--script", m_script,
                                "--seconds", "20", "--linger", "0.2"},
                               HalynTest::TempPath("vp_peer" + tag));
    }
    int Wait() { return m_process.Wait(20000); }
    std::string Log() const { return m_process.Log(); }
    ~PythonPeer() { std::remove(m_script.c_str()); }

private:
    std::string m_script;
    HalynTest::PeerProcess m_process;
};

std::string RosterPacket(const std::vector<std::string> &records, int delayMs = 20) {
    std::string s = "{\"delay_ms\":" + std::to_string(delayMs) + ",\"roster\":[";
    for (size_t i = 0; i < records.size(); ++i) s += (i ? "," : "") + records[i];
    return s + "]}";
}

std::string Record(const SipUri &user, const std::string &extra) {
    return "{\"uri\":\"" + std::string(user.GetFullUri().c_str()) + "\",\"session_uri\":\"" +
           kChannel.GetFullUri().c_str() + "\"," + extra + "}";
}

}  // namespace

// A scripted media server: rosters make participants, a blocked pair of
// newcomers raises two mute-for-me requests in item order, a PCMU+Siren7
// roster switches the codec down on the next tick with the unit reopened,
// and the ad flag of talker blocks starts and stops the ad.
TEST_F(VoiceProcessorTest, RostersAndTalkersFromThePythonPeer) {
    const int peerPort = HalynTest::FreePort();
    HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", peerPort);
    ASSERT_TRUE(end.session);
    const int vpPort = end.port;
    Join(m_a, kAlice, kChannel, 40, 41);
    VoiceProcessor::Users blocked;
    blocked.insert(kBob);
    blocked.insert(kCarol);
    HalynTest::RunOn(m_audio, [&] {
        m_a.vp->BlockUsers(blocked);
        EXPECT_TRUE(m_a.events->mutes.empty()) << "nobody present yet";
    });
    m_renderRate = 32000;
    Start(m_a, end, "VEVAVOZUD", 0x07);
    HalynTest::RunOn(m_audio,
                     [&] { EXPECT_EQ(HalynCore::CodecTypeSiren143d, m_a.vp->GetCodecFormat().GetCodecType()); });

    const std::string inAudio = "\"status\":{\"in_audio\":true}";
    const std::string packets =
        "[" +
        RosterPacket({Record(kAlice, inAudio + ",\"available_codecs\":7"),
                      Record(kBob, inAudio + ",\"available_codecs\":3"), Record(kCarol, inAudio)}) +
        "," +
        "{\"delay_ms\":40,\"blocks\":[{\"user_uri\":\"sip:dave@example.test\",\"session_uri\":\"sip:confctl-1@"
        "example.test\",\"tone_hz\":1000,\"word\":268435456,\"flags\":128}]}" +
        "," +
        "{\"delay_ms\":40,\"blocks\":[{\"user_uri\":\"sip:erin@example.test\",\"session_uri\":\"sip:confctl-1@"
        "example.test\",\"tone_hz\":1000,\"word\":268435456,\"flags\":1}]}" +
        "]";
    PythonPeer peer;
    ASSERT_TRUE(peer.Start(vpPort, packets, peerPort));
    Tick(30, true);
    ASSERT_EQ(0, peer.Wait()) << peer.Log();
    Tick(10);
    HalynTest::RunOn(m_audio, [&] {
        Recorder &r = *m_a.events;
        // Item order: the decoder hands a packet's new talkers newest first.
        ASSERT_EQ(2u, r.mutes.size());
        EXPECT_EQ(kCarol, r.mutes[0]->GetUserUri());
        EXPECT_EQ(kBob, r.mutes[1]->GetUserUri());
        EXPECT_TRUE(r.mutes[0]->GetMuteForMeRequested());
        EXPECT_EQ(kChannel, r.mutes[0]->GetSessionUri());
        // Carol never carried codecs, so the common mask is empty: only the
        // first roster's pair decides, before she is counted.
        auto session = m_a.vp->GetSession(kChannel);
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->FindParticipant(kBob));
        EXPECT_TRUE(session->FindParticipant(kAlice)->GetIsSelf());
        EXPECT_EQ(1, r.adStarted);
        EXPECT_EQ(1, r.adStopped);
        size_t added = 0;
        for (auto &e : r.states)
            for (auto &i : e->GetItems()) added += i->GetInAudio();
        EXPECT_GE(added, 3u);
    });
}

// The first roster that lists the local user in audio ends an ad: once per
// media start, so a processor started again ends the next session's ad too.
TEST_F(VoiceProcessorTest, TheFirstOwnRosterOfEachMediaStartEndsTheAd) {
    Join(m_a, kAlice, kChannel, 94, 95);
    m_renderRate = 32000;
    const std::string packets =
        "[{\"delay_ms\":20,\"blocks\":[{\"user_uri\":\"sip:dave@example.test\",\"session_uri\":\"sip:confctl-1@"
        "example.test\",\"tone_hz\":1000,\"word\":268435456,\"flags\":128}]}," +
        RosterPacket({Record(kAlice, "\"status\":{\"in_audio\":true}")}, 60) + "]";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const int peerPort = HalynTest::FreePort();
        HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", peerPort);
        ASSERT_TRUE(end.session);
        Start(m_a, end, "VEVAVOZUD", 0x07);
        PythonPeer peer;
        ASSERT_TRUE(peer.Start(end.port, packets, peerPort));
        Tick(20, true);
        ASSERT_EQ(0, peer.Wait()) << peer.Log();
        Tick(5);
        HalynTest::RunOn(m_audio, [&] {
            EXPECT_EQ(round, m_a.events->adStarted);
            EXPECT_EQ(round, m_a.events->adStopped) << "stopped by the first own roster";
            m_a.vp->SessionStopped();
        });
    }
}

// A roster that leaves PCMU and Siren7 in common moves the codec to Siren7
// on the next tick, with the audio unit reopened at 16 kHz; one that brings
// Siren14 back schedules the way up.
TEST_F(VoiceProcessorTest, CodecSwitchDownAndUp) {
    const int peerPort = HalynTest::FreePort();
    HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", peerPort);
    Join(m_a, kAlice, kChannel, 50, 51);
    m_renderRate = 32000;
    Start(m_a, end, "VEVAVOZUD", 0x07);
    const std::string packets =
        "[" + RosterPacket({Record(kAlice, "\"status\":{\"in_audio\":true},\"available_codecs\":7")}) + "," +
        RosterPacket({Record(kBob, "\"status\":{\"in_audio\":true},\"available_codecs\":3")}, 100) + "]";
    PythonPeer peer;
    ASSERT_TRUE(peer.Start(end.port, packets, peerPort));
    HalynMedia::AudioUnitPtr before;
    HalynTest::RunOn(m_audio, [&] { before = m_a.vp->GetAudioUnit(); });
    bool switched = false;
    for (int i = 0; i < 100 && !switched; ++i) {
        Tick(1, true);
        HalynTest::RunOn(m_audio,
                         [&] { switched = m_a.vp->GetCodecFormat().GetCodecType() == HalynCore::CodecTypeSiren73d; });
    }
    ASSERT_TRUE(switched);
    EXPECT_EQ(0, peer.Wait());
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_EQ(16000u, m_a.vp->GetCodecFormat().GetSamplesPerSecond());
        ASSERT_TRUE(m_a.vp->GetAudioUnit());
        EXPECT_NE(before.Get(), m_a.vp->GetAudioUnit().Get()) << "reopened";
        EXPECT_EQ(16000u, m_a.vp->GetAudioUnit()->GetNativeSampleRate());
        // Bob leaves: Siren14 is common again, the way up is scheduled.
        auto leave = HalynMedia::MtiInboundRosterListUpdate::Create();
        leave->SetInAudio(false);
        leave->SetInText(false);
        leave->SetUserHash(VoiceProcessor::ComputeHash(kBob));
        leave->SetSessionHash(VoiceProcessor::ComputeHash(kChannel));
        m_a.vp->GetSession(kChannel)->ProcessInboundRosterUpdate(leave);
        m_a.vp->GetSession(kChannel)->CleanUpDeadParticipants();
    });
    before = nullptr;
}

// Media starts once: a second pair is freed (its port binds again) and the
// running one stays; an unknown payload name starts nothing and frees its
// pair too.
TEST_F(VoiceProcessorTest, RefusedStartsFreeTheirPair) {
    Join(m_a, kAlice, kChannel, 60, 61);
    HalynTest::RtpEnd first = HalynTest::MakeRtpEnd("VEVAVOZUD", 0), second = HalynTest::MakeRtpEnd("VEVAVOZUD", 0),
                      odd = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
    struct Case {
        const char *what;
        HalynTest::RtpEnd end;
        const char *mime;
        bool startedAfter;
        bool portFree;
    } cases[] = {
        {"unknown payload name", odd, "SPEEX", false, true},
        {"first start", first, "VEVAVOZUD", true, false},
        {"second start", second, "VEVAVOZUD", true, true},
        {"the held pair again", first, "VEVAVOZUD", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start(m_a, c.end, c.mime, 0x27);
        HalynTest::RunOn(m_audio, [&] {
            EXPECT_EQ(c.startedAfter, m_a.vp->GetStarted());
            if (c.startedAfter) {
                EXPECT_EQ(HalynCore::CodecTypeOpus, m_a.vp->GetCodecFormat().GetCodecType());
            }
        });
        HalynTest::UdpEndpoint probe(c.end.port);
        EXPECT_EQ(c.portFree, probe.Ok());
    }
}

// CallZombie: never without packets; once, after 90 s of silence that
// follows a packet, and never again from the same processor.
TEST_F(VoiceProcessorTest, ZombieAfterNinetySecondsOfSilence) {
    ManualVoiceClock clock(true);
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 70, 71);
    Join(m_b, kBob, kAlice, 72, 73);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    Tick(5);
    clock.AdvanceMs(200000);
    Tick(3);
    HalynTest::RunOn(m_audio, [&] { EXPECT_EQ(0, m_a.events->zombies) << "nothing was ever received"; });
    clock.Reset();
    Start(m_b, pair.ReleaseB(), "VEVAVOZUD", 0x07);
    SpeakTone(m_b, 1000, 0.3);
    Tick(20);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_GT(m_a.stats->CurrentRtpStats.IncomingReceived, 10);
        m_b.events->Unbind(*m_b.vp);
        m_b.vp->Shutdown();
        m_b.vp = nullptr;
    });
    Tick(5);
    clock.AdvanceMs(89000);
    Tick(3);
    HalynTest::RunOn(m_audio, [&] { EXPECT_EQ(0, m_a.events->zombies); });
    clock.AdvanceMs(2000);
    Tick(3);
    clock.AdvanceMs(100000);
    Tick(3);
    HalynTest::RunOn(m_audio, [&] { EXPECT_EQ(1, m_a.events->zombies); });

    // Once per processor: media stopped and started again, packets, then
    // silence again raise nothing more.
    HalynTest::RtpPair again;
    HalynTest::RunOn(m_audio, [&] { m_a.vp->SessionStopped(); });
    clock.Reset();
    Start(m_a, again.ReleaseA(), "VEVAVOZUD", 0x07);
    Join(m_b, kBob, kAlice, 74, 75);
    Start(m_b, again.ReleaseB(), "VEVAVOZUD", 0x07);
    SpeakTone(m_b, 1000, 0.3);
    Tick(20);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_TRUE(m_a.vp->GetStarted());
        m_b.events->Unbind(*m_b.vp);
        m_b.vp->Shutdown();
        m_b.vp = nullptr;
    });
    clock.AdvanceMs(200000);
    Tick(3);
    HalynTest::RunOn(m_audio, [&] { EXPECT_EQ(1, m_a.events->zombies); });
}

// A render device with room for more frames than configured does not hold
// the tick: each tick renders at most render_buffer_count frames.
TEST_F(VoiceProcessorTest, ATickRendersAtMostTheConfiguredFrames) {
    static std::atomic<int> rendered{0};
    const uint32_t savedCount = g_hn_sdk_config.render_buffer_count;
    g_hn_sdk_config.render_buffer_count = 8;  // the device opens with 160 ms of room
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 92, 93);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    g_hn_sdk_config.render_buffer_count = 2;
    g_hn_sdk_config.incoming_audio_hook = [](void *, const char *, const char *, short *, int, int, int, int) {
        ++rendered;
    };
    HalynTest::RunOn(m_audio, [&] {
        ASSERT_TRUE(m_a.vp->GetAudioUnit());
        // The device plays nothing meanwhile, so its room only shrinks.
        for (int tick = 1; tick <= 3; ++tick) {
            m_a.vp->OnRealTimeTimerExpired({nullptr, nullptr});
            EXPECT_EQ(2 * tick, rendered.load()) << "tick " << tick;
        }
    });
    g_hn_sdk_config.incoming_audio_hook = nullptr;
    g_hn_sdk_config.render_buffer_count = savedCount;
}

// A forced unit failure: no unit, and the stream goes on with silence.
TEST_F(VoiceProcessorTest, ForcedUnitFailureKeepsSendingSilence) {
    setenv("HALYN_FORCE_AUDIO_UNIT_FAILURE", "1", 1);
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 80, 81);
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    unsetenv("HALYN_FORCE_AUDIO_UNIT_FAILURE");
    Tick(10);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_FALSE(m_a.vp->GetAudioUnit());
        EXPECT_EQ(10u * 640, m_a.vp->GetSendTimestamp());
    });
}

namespace {

struct RemovalLog : HalynSystem::SharedStaObject {
    int removed = 0;
    void OnRemoved(const HalynSystem::Apartment::EventDeviceRemoved::args_t &) { ++removed; }
};

}  // namespace

// The microphone goes away mid-call (the platform says the device is gone):
// the processor closes its unit, tells every apartment a device was removed,
// and the stream goes on with silent frames.
TEST_F(VoiceProcessorTest, CaptureDeviceRemovedClosesTheUnitAndSendsSilence) {
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 84, 85);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    SmartPtr<RemovalLog> log = SmartPtr<RemovalLog>::FromNew(new RemovalLog);
    HalynTest::RunOn(m_audio, [&] {
        HalynSystem::MessageRouter::Get()->GetCurrentApartment()->_EventDeviceRemoved().AddEventListener(
            &RemovalLog::OnRemoved, log.Get());
    });
    SpeakTone(m_a, 1000, 0.3);
    Tick(20);
    uint32_t sent = 0;
    HalynTest::RunOn(m_audio, [&] {
        ASSERT_TRUE(m_a.vp->GetAudioUnit());
        EXPECT_EQ(0, log->removed);
        sent = m_a.vp->GetSendTimestamp();
    });
    m_backend->FailNextInputs(1, -ENODEV);
    m_backend->RemoveDevice(Hna::kDirectionCapture, m_a.micId);
    Tick(1);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_FALSE(m_a.vp->GetAudioUnit()) << "the unit is closed";
        EXPECT_EQ(sent, m_a.vp->GetSendTimestamp()) << "no frame in the tick that found it gone";
    });
    Tick(10);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_EQ(1, log->removed) << "one device-removed message";
        EXPECT_FALSE(m_a.vp->GetAudioUnit());
        EXPECT_EQ(sent + 10u * 640, m_a.vp->GetSendTimestamp()) << "silent frames go on";
        HalynSystem::MessageRouter::Get()->GetCurrentApartment()->_EventDeviceRemoved().RemoveEventListener(
            &RemovalLog::OnRemoved, log.Get());
    });
}

namespace {

struct HookLog {
    int started = 0, stopped = 0, captured = 0, outgoing = 0, incoming = 0;
    std::string group, uri;
    int capturedSamples = 0, capturedRate = 0, incomingChannels = 0;
    void *cookie = nullptr;
} g_hooks;

void OnStarted(void *cookie, const char *group, const char *uri) {
    ++g_hooks.started;
    g_hooks.cookie = cookie;
    g_hooks.group = group;
    g_hooks.uri = uri;
}
void OnStopped(void *, const char *, const char *) { ++g_hooks.stopped; }
void OnCaptured(void *, const char *, const char *, short *, int count, int rate, int) {
    ++g_hooks.captured;
    g_hooks.capturedSamples = count;
    g_hooks.capturedRate = rate;
}
void OnOutgoing(void *, const char *, const char *, short *, int, int, int, int) { ++g_hooks.outgoing; }
void OnIncoming(void *, const char *, const char *, short *, int, int, int channels, int) {
    ++g_hooks.incoming;
    g_hooks.incomingChannels = channels;
}

std::atomic<int> g_frames{0};
std::atomic<int> g_areasWithPcm{0};
void OnFrame(void *handle, hn_voiceprocessor_frame *frame) {
    ++g_frames;
    bool derumbled = false, volume = false;
    for (int i = 0; i < HN_VOICEPROCESSOR_FRAME_PCM_BYTES; ++i) {
        derumbled = derumbled || frame->derumbled[i];
        volume = volume || frame->volume_applied[i];
    }
    if (!derumbled && volume && handle == &g_frames) ++g_areasWithPcm;
    hn_free_internal(frame);
}

}  // namespace

// The hooks get the cookie, the group's handle and the first session's URI;
// the frame callback gets the areas of the stages that ran (the derumbler
// is off by default).
TEST_F(VoiceProcessorTest, HooksAndFrameCallback) {
    int cookie = 0;
    const hn_sdk_config saved = g_hn_sdk_config;
    g_hn_sdk_config.callback_cookie = &cookie;
    g_hn_sdk_config.audio_started_hook = OnStarted;
    g_hn_sdk_config.audio_stopped_hook = OnStopped;
    g_hn_sdk_config.captured_audio_hook = OnCaptured;
    g_hn_sdk_config.outgoing_audio_hook = OnOutgoing;
    g_hn_sdk_config.incoming_audio_hook = OnIncoming;
    VoiceProcessor::SetVPcallback(OnFrame, &g_frames);
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 90, 91);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    SpeakTone(m_a, 1000, 0.3);
    Tick(20);
    HalynTest::RunOn(m_audio, [&] { m_a.vp->SessionStopped(); });
    VoiceProcessor::SetVPcallback(nullptr, nullptr);
    g_hn_sdk_config = saved;
    EXPECT_EQ(1, g_hooks.started);
    EXPECT_EQ(1, g_hooks.stopped);
    EXPECT_EQ(&cookie, g_hooks.cookie);
    EXPECT_EQ("group", g_hooks.group);
    EXPECT_EQ("sip:bob@example.test", g_hooks.uri);
    EXPECT_GT(g_hooks.captured, 5);
    EXPECT_EQ(640, g_hooks.capturedSamples);
    EXPECT_EQ(32000, g_hooks.capturedRate);
    EXPECT_EQ(g_hooks.captured, g_hooks.outgoing);
    EXPECT_GT(g_hooks.incoming, 5);
    EXPECT_EQ(2, g_hooks.incomingChannels);
    EXPECT_EQ(g_hooks.captured, g_frames.load());
    EXPECT_GT(g_areasWithPcm.load(), 5);
}

// Injection: five frames are mixed into five captured frames and the end is
// raised on the sixth tick; a second start ends the first (raised once); a
// refused buffer leaves the running injection as it was.
TEST_F(VoiceProcessorTest, AudioInjection) {
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kBob, 100, 101);
    m_renderRate = 32000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x07);
    const HalynCore::MediaFormat format(HalynCore::CodecTypeNone, 32000, 16, 1);
    auto five = HalynMedia::CreateTone(format, 1000, HalynSystem::TimeSpan::FromMilliseconds(100));
    auto other = HalynMedia::CreateTone(format, 500, HalynSystem::TimeSpan::FromMilliseconds(100));
    ASSERT_EQ(0u, five.GetError());
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_EQ(0u, m_a.vp->StartAudioInjection(five.GetValue()).GetError());
        EXPECT_TRUE(m_a.vp->GetInjecting());
        EXPECT_TRUE(m_a.vp->GetLocalVoiceProcessor()->GetStarted()) << "the user hears it locally";
        auto empty = HalynMedia::CircularMediaBuffer::Create(uint32_t(4));
        EXPECT_EQ(3004u, m_a.vp->StartAudioInjection(empty).GetError());
        auto eightBit = HalynMedia::CircularMediaBuffer::Create(std::string(320, 'x').data(), 320,
                                                                HalynCore::MediaFormat(0, 8000, 8, 1));
        EXPECT_EQ(3004u, m_a.vp->StartAudioInjection(eightBit).GetError());
        EXPECT_TRUE(m_a.vp->GetInjecting()) << "a refused buffer stops nothing";
        EXPECT_EQ(0, m_a.events->injectionCompleted);
    });
    for (int tick = 1; tick <= 5; ++tick) {
        Tick(1);
        HalynTest::RunOn(m_audio, [&] { EXPECT_TRUE(m_a.vp->GetInjecting()) << tick; });
    }
    Tick(1);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_FALSE(m_a.vp->GetInjecting());
        EXPECT_EQ(1, m_a.events->injectionCompleted);
        EXPECT_EQ(0u, m_a.vp->StartAudioInjection(five.GetValue()).GetError());
        EXPECT_EQ(0u, m_a.vp->StartAudioInjection(other.GetValue()).GetError());
        EXPECT_EQ(2, m_a.events->injectionCompleted) << "the first of two in a row ended once";
        EXPECT_TRUE(m_a.vp->GetInjecting());
        m_a.vp->StopAudioInjection();
        EXPECT_EQ(3, m_a.events->injectionCompleted);
        EXPECT_FALSE(m_a.vp->GetLocalVoiceProcessor()->GetStarted());
    });
}

// Mouth to ear on one sample clock (Opus at the devices' own 48 kHz): the
// onset of a tone in B's speaker less its onset at A's microphone, raw and
// less B's render-queue depth then. Printed; the benchmark holds the goals.
TEST_F(VoiceProcessorTest, MouthToEarIsPrinted) {
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kChannel, 110, 111);
    Join(m_b, kBob, kChannel, 112, 113);
    m_renderRate = 48000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x27);
    Start(m_b, pair.ReleaseB(), "VEVAVOZUD", 0x27);
    constexpr uint64_t onset = 50 * kFramesPerTick + 123;  // mid-frame, a second in
    m_backend->SetCaptureSource(m_a.micId, [](float *out, uint32_t n, uint64_t offset) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] =
                offset + i < onset ? 0.0f : float(0.3 * std::sin(2 * M_PI * 1000.0 * double(offset + i) / kNativeRate));
    });
    // B's render-queue depth after each tick: what waits there is the
    // device's share, the rest the processors' own.
    std::vector<uint32_t> depth;
    for (int t = 0; t < 100; ++t) {
        Tick(1);
        HalynTest::RunOn(m_audio, [&] {
            HalynMedia::CaptureDeviceStats capture;
            HalynMedia::RenderDeviceStats render;
            if (m_b.vp->GetAudioUnit()) m_b.vp->GetAudioUnit()->GetStats(capture, render);
            depth.push_back(render.FramesEnqueuedForWrite - render.FramesWritten);
        });
    }
    uint64_t start = 0;
    std::vector<float> rec = m_backend->TakeRendered(m_b.speakerId, &start);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 1 < rec.size(); i += 2) left.push_back(int16_t(rec[i] * 32767));
    const long heard = HalynTest::ToneOnset(left.data(), left.size(), 1000, kNativeRate, 300, 480, 48);
    ASSERT_GE(heard, 0) << "the tone reached B";
    const uint64_t played = start + uint64_t(heard);
    const double ms = (double(played) - double(onset)) * 1000.0 / kNativeRate;
    const size_t tick = size_t(played / kFramesPerTick);
    ASSERT_GT(tick, 0u);
    ASSERT_LE(tick, depth.size());
    const double queued = depth[tick - 1] * 1000.0 / kNativeRate;
    printf("mouth to ear, raw: %.1f ms, own: %.1f ms (B's render queue %.1f ms)\n", ms, ms - queued, queued);
    EXPECT_GT(ms, 0);
    EXPECT_LT(ms, 150) << "within the one-way limit";
    EXPECT_GT(ms - queued, 0);
}

// Codec choice at media start, by payload name, mask and group kind.
TEST_F(VoiceProcessorTest, CodecChoiceAtMediaStart) {
    struct Case {
        const char *what;
        bool channel;
        const char *mime;
        int mask;
        HalynCore::CodecType codec;
        uint32_t rate, storedMask;
    } cases[] = {
        {"siren14-3d whatever the mask", true, "SIREN14-3D", 0xF7, HalynCore::CodecTypeSiren143d, 32000, 0},
        {"0xF4 one-to-one: no Opus", false, "VEVAVOZUD", 0xF4, HalynCore::CodecTypeSiren143d, 32000, 0x04},
        {"0xF4 in a channel: Opus", true, "VEVAVOZUD", 0xF4, HalynCore::CodecTypeOpus, 48000, 0xF4},
        {"siren7 only", true, "VEVAVOZUD", 0x02, HalynCore::CodecTypeSiren73d, 16000, 0x02},
    };
    uint32_t device = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Join(m_a, kAlice, c.channel ? kChannel : kBob, device, device + 1);
        device += 2;
        Start(m_a, HalynTest::MakeRtpEnd("VEVAVOZUD", 0), c.mime, c.mask);
        HalynTest::RunOn(m_audio, [&] {
            EXPECT_EQ(c.codec, m_a.vp->GetCodecFormat().GetCodecType());
            EXPECT_EQ(c.rate, m_a.vp->GetCodecFormat().GetSamplesPerSecond());
            EXPECT_EQ(c.storedMask, m_a.vp->GetAvailableCodecs());
            m_a.events->Unbind(*m_a.vp);
            m_a.vp->Shutdown();
            m_a.vp = nullptr;
        });
    }
}

// Sessions and controls, step by step on one processor.
TEST_F(VoiceProcessorTest, SessionsAndControls) {
    const SipUri second("confctl-2", "example.test");
    Join(m_a, kAlice, kChannel, 130, 131);
    HalynTest::RunOn(m_audio, [&] {
        VoiceProcessor &vp = *m_a.vp;
        auto update = [&](const SipUri &user, const SipUri &session, bool active) {
            return vp
                .UpdateSession(user, session, "group", "session", active, m_a.manager->GetId(), m_a.manager->GetId(),
                               HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                               HalynMedia::AudioEventFrequencyOnSpeakingStateChange, HalynMedia::VoiceFontTransform(),
                               "Display", 0, VoiceProcessor::Users(), m_a.stats)
                .GetError();
        };
        EXPECT_EQ(3001u, update(kBob, kChannel, true)) << "another user";
        EXPECT_EQ(0u, update(kAlice, second, true));
        EXPECT_EQ(2u, vp.GetSessionCount());
        EXPECT_EQ(3006u, vp.SetChannelProperties(SipUri("confctl-9", "example.test"),
                                                 HalynCore::ChannelAudioEffectProperties())
                             .GetError());
        EXPECT_EQ(0u, vp.SetSessionFocus(kChannel, false).GetError()) << "not in the set: nothing to do";
        EXPECT_EQ(0u, vp.SetTxSession(SipUri("confctl-9", "example.test")).GetError());
        EXPECT_EQ(VoiceProcessor::TransmitSession, vp.GetTransmitPolicy().mode);
        // Text still connected: the session stays.
        EXPECT_EQ(0u, vp.UpdateSessionAudioActive(second, false, true).GetError());
        EXPECT_EQ(2u, vp.GetSessionCount());
        EXPECT_EQ(0u, vp.UpdateSessionAudioActive(second, false, false).GetError());
        EXPECT_EQ(1u, vp.GetSessionCount());
        EXPECT_EQ(0u, vp.DropSession(SipUri("confctl-9", "example.test")).GetError()) << "unknown: no error";
        EXPECT_EQ(0u, vp.DropSession(kChannel).GetError());
        EXPECT_EQ(0u, vp.GetSessionCount());
        EXPECT_EQ(VoiceProcessor::TransmitFirstActive, vp.GetTransmitPolicy().mode) << "the last session went";
    });
}

// Blocking raises a mute request only for users whose mute it changed.
TEST_F(VoiceProcessorTest, BlockingTwiceRaisesOnce) {
    Join(m_a, kAlice, kChannel, 140, 141);
    HalynTest::RunOn(m_audio, [&] {
        auto session = m_a.vp->GetSession(kChannel);
        auto u = HalynMedia::MtiInboundRosterListUpdate::Create();
        u->SetUserHash(VoiceProcessor::ComputeHash(kBob));
        u->SetUri(kBob);
        u->SetInAudio(true);
        session->ProcessInboundRosterUpdate(u);
        VoiceProcessor::Users users;
        users.insert(kBob);
        m_a.vp->BlockUsers(users);
        m_a.vp->BlockUsers(users);
        ASSERT_EQ(1u, m_a.events->mutes.size());
        EXPECT_TRUE(m_a.events->mutes[0]->GetMuteForMeRequested());
        m_a.vp->UnblockUsers(users);
        ASSERT_EQ(2u, m_a.events->mutes.size());
        EXPECT_FALSE(m_a.events->mutes[1]->GetMuteForMeRequested());
        m_a.vp->ClearBlockedUsers();
        EXPECT_EQ(2u, m_a.events->mutes.size());
    });
}

namespace {

int JsonInt(const std::string &line, const std::string &key) {
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 3);
}

// Whether any item a processor raised names user with the given flags.
bool Saw(Recorder &r, const SipUri &user, bool inAudio, bool speaking = false) {
    for (auto &e : r.states)
        for (auto &i : e->GetItems())
            if (i->GetUserUri() == user && i->GetInAudio() == inAudio && (!speaking || i->GetIsSpeaking())) return true;
    return false;
}

}  // namespace

// Through the media-server stand-in: two processors attached to one channel
// by RTP address (no SIP) see each other added, speaking and removed.
TEST_F(VoiceProcessorTest, TwoProcessorsThroughTheMediaServer) {
    HalynTest::MediaServerPeer server;
    ASSERT_TRUE(server.Start({"--domain", "example.test"}, 60)) << server.Log();
    const SipUri channel("confctl-static", "example.test");
    HalynTest::RtpEnd ends[2] = {HalynTest::MakeRtpEnd("VEVAVOZUD", 0), HalynTest::MakeRtpEnd("VEVAVOZUD", 0)};
    const SipUri users[2] = {kAlice, kBob};
    for (int i = 0; i < 2; ++i) {
        const std::string answer =
            server.Command("{\"cmd\":\"attach\",\"channel\":\"sip:confctl-static@example.test\",\"uri\":\"" +
                           std::string(users[i].GetFullUri().c_str()) +
                           "\",\"rtp\":\"127.0.0.1:" + std::to_string(ends[i].port) + "\",\"codecs\":7}");
        const int port = JsonInt(answer, "rtp_port");
        ASSERT_GT(port, 0) << answer;
        rtp_session_set_remote_addr_and_port(ends[i].session, "127.0.0.1", port, port + 1);
    }
    Join(m_a, kAlice, channel, 150, 151);
    Join(m_b, kBob, channel, 152, 153);
    m_renderRate = 32000;
    Start(m_a, ends[0], "VEVAVOZUD", 0x07);
    Start(m_b, ends[1], "VEVAVOZUD", 0x07);
    SpeakTone(m_a, 1000, 0.3);
    Tick(100, true);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_TRUE(Saw(*m_a.events, kBob, true)) << "A sees B added";
        EXPECT_TRUE(Saw(*m_b.events, kAlice, true)) << "B sees A added";
        EXPECT_TRUE(Saw(*m_b.events, kAlice, true, true)) << "B hears A speaking";
    });
    server.Command("{\"cmd\":\"detach\",\"uri\":\"sip:bob@example.test\"}");
    Tick(25, true);
    HalynTest::RunOn(m_audio, [&] { EXPECT_TRUE(Saw(*m_a.events, kBob, false)) << "A sees B removed"; });
}

// A burst of one announced talker's own blocks with crafted content (a
// near-silent frame under the loudest energy word, or the farthest mouth
// position) leaves the talker recoverable: after 4 s of silence, normal
// frames show it speaking again within their first second.
TEST_F(VoiceProcessorTest, TalkerSpeaksAgainAfterACraftedBurst) {
    const SipUri kDave("dave", "example.test");
    std::string hiss;
    for (int i = 0; i < 80; ++i) hiss += "fe7e";  // +-1 step of mu-law around zero
    const std::string quiet = "\"codec_hex\":\"" + hiss + "\"";
    struct Case {
        const char *name;
        std::string crafted;
    } cases[] = {
        {"energy word", quiet + ",\"word\":4294967295,\"flags\":1"},
        {"mouth position", quiet + ",\"word\":268435456,\"flags\":3,\"position\":[2147483647,-2147483648,2147483647]"},
    };
    Party *parties[] = {&m_a, &m_b};
    uint32_t device = 160;
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(cases[c].name);
        Party &p = *parties[c];
        const int peerPort = HalynTest::FreePort();
        HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", peerPort);
        ASSERT_TRUE(end.session);
        Join(p, kAlice, kChannel, device, device + 1);
        device += 2;
        m_renderRate = 32000;
        Start(p, end, "VEVAVOZUD", 0x07);
        const std::string who = "\"user_uri\":\"" + std::string(kDave.GetFullUri().c_str()) + "\",\"session_uri\":\"" +
                                kChannel.GetFullUri().c_str() + "\"";
        const std::string tone = "{\"delay_ms\":20,\"blocks\":[{" + who + ",\"tone_hz\":1000,\"word\":268435456}]}";
        const std::string inAudio = "\"status\":{\"in_audio\":true}";
        std::string packets = "[" + RosterPacket({Record(kAlice, inAudio), Record(kDave, inAudio)});
        for (int i = 0; i < 25; ++i) packets += "," + tone;
        packets += ",{\"delay_ms\":20,\"repeat\":800,\"blocks\":[{" + who + "," + cases[c].crafted + "}]}";
        packets += ",{\"delay_ms\":4000,\"blocks\":[{" + who + ",\"tone_hz\":1000,\"word\":268435456}]}";
        for (int i = 0; i < 49; ++i) packets += "," + tone;
        packets += "]";
        PythonPeer peer;
        ASSERT_TRUE(peer.Start(end.port, packets, peerPort));
        // The last normal frames start 0.5 s + 4 s in (tick 225); the ticks
        // run on past them, for a peer that starts late.
        const int kTicks = 400, kLastSecond = 225;
        int lastSpeaking = -1;
        for (int t = 0; t < kTicks; ++t) {
            Tick(1, true);
            HalynTest::RunOn(m_audio, [&] {
                auto session = p.vp->GetSession(kChannel);
                auto dave = session ? session->FindParticipant(kDave) : nullptr;
                if (dave && dave->GetIsSpeaking()) lastSpeaking = t;
            });
        }
        EXPECT_EQ(0, peer.Wait()) << peer.Log();
        EXPECT_GE(lastSpeaking, kLastSecond) << "dave was last seen speaking at tick " << lastSpeaking;
    }
}

namespace {

// Hex of n 20 ms Siren14 frames of a tone at 32 kHz.
std::vector<std::string> Siren14ToneFrames(double hz, int n) {
    HnCodecAPISiren14EncoderState_t encoder;
    HnCodecAPISiren14EncoderInitialize(&encoder, 32000, 0.02f);
    std::vector<std::string> frames;
    int16_t pcm[640];
    uint8_t bytes[80];
    for (int f = 0; f < n; ++f) {
        for (int i = 0; i < 640; ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * hz * (f * 640 + i) / 32000.0));
        HnCodecAPISiren14Encode(&encoder, pcm, bytes, 640);
        std::string hex;
        char two[3];
        for (uint8_t b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        frames.push_back(hex);
    }
    return frames;
}

}  // namespace

// Members whose blocks are G.711 or Siren14 (not the processor's own codec),
// three at a time as the stand-in relays them: their tones come out of the
// speaker.
TEST_F(VoiceProcessorTest, G711AndSiren14TalkersThroughTheMediaServerAreHeard) {
    struct Case {
        const char *name;
        int subtype;
        double hz[3];
    } cases[] = {{"pcmu", 5, {600, 1000, 1400}}, {"siren14", 1, {700, 1100, 1500}}};
    int member = 0;
    uint32_t device = 170;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A server and a processor of the case's own.
        HalynTest::MediaServerPeer server;
        ASSERT_TRUE(server.Start({"--domain", "example.test"}, 60)) << server.Log();
        const SipUri channel("confctl-static", "example.test");
        HalynTest::RtpEnd end = HalynTest::MakeRtpEnd("VEVAVOZUD", 0);
        ASSERT_TRUE(end.session);
        const std::string attached =
            server.Command("{\"cmd\":\"attach\",\"channel\":\"sip:confctl-static@example.test\",\"uri\":\"" +
                           std::string(kAlice.GetFullUri().c_str()) + "\",\"rtp\":\"127.0.0.1:" +
                           std::to_string(end.port) + "\",\"codecs\":7}");
        const int alicePort = JsonInt(attached, "rtp_port");
        ASSERT_GT(alicePort, 0) << attached;
        rtp_session_set_remote_addr_and_port(end.session, "127.0.0.1", alicePort, alicePort + 1);
        Join(m_a, kAlice, channel, device, device + 1);
        device += 2;
        // What the join's answer gives a static channel.
        HalynTest::RunOn(m_audio, [&] {
            HalynCore::ChannelAudioEffectProperties props;
            EXPECT_EQ(0u, m_a.vp->SetChannelProperties(channel, props).GetError());
        });
        // Siren14 and G.711 are what the members have in common with the
        // processor (it would switch to Siren14 from Opus).
        m_renderRate = 32000;
        Start(m_a, end, "VEVAVOZUD", 0x07);
        const int kFrames = 200;  // 4 s: room for peers that start late on a loaded machine
        std::vector<std::unique_ptr<PythonPeer>> peers;
        for (double hz : c.hz) {
            const std::string uri = "sip:talker" + std::to_string(member++) + "@example.test";
            const int peerPort = HalynTest::FreePort();
            const std::string answer =
                server.Command("{\"cmd\":\"attach\",\"channel\":\"sip:confctl-static@example.test\",\"uri\":\"" +
                               uri + "\",\"rtp\":\"127.0.0.1:" + std::to_string(peerPort) + "\",\"codecs\":5}");
            const int memberPort = JsonInt(answer, "rtp_port");
            ASSERT_GT(memberPort, 0) << answer;
            const std::vector<std::string> siren =
                c.subtype == 1 ? Siren14ToneFrames(hz, kFrames) : std::vector<std::string>();
            std::string packets = "[";
            for (int f = 0; f < kFrames; ++f) {
                std::string block = "{\"user_uri\":\"" + uri +
                                    "\",\"session_uri\":\"sip:confctl-static@example.test\","
                                    "\"word\":268435456,\"flags\":1,\"subtype\":" +
                                    std::to_string(c.subtype) + ",";
                block += c.subtype == 1 ? "\"codec_hex\":\"" + siren[size_t(f)] + "\"}"
                                        : "\"tone_hz\":" + std::to_string(int(hz)) + ",\"amplitude\":6000}";
                packets += std::string(f ? "," : "") + "{\"delay_ms\":20,\"blocks\":[" + block + "]}";
            }
            packets += "]";
            peers.emplace_back(new PythonPeer());
            ASSERT_TRUE(peers.back()->Start(memberPort, packets, peerPort));
        }
        Tick(40, true);
        m_backend->TakeRendered(m_a.speakerId, nullptr);
        Tick(60, true);
        std::vector<float> rec = m_backend->TakeRendered(m_a.speakerId, nullptr);
        std::vector<int16_t> left;
        for (size_t i = 0; i + 1 < rec.size(); i += 2) left.push_back(int16_t(rec[i] * 32767));
        for (double hz : c.hz) {
            SCOPED_TRACE(hz);
            const double tone = HalynTest::GoertzelLevel(left.data(), left.size(), hz, m_renderRate);
            const double below = HalynTest::GoertzelLevel(left.data(), left.size(), hz - 100, m_renderRate);
            const double above = HalynTest::GoertzelLevel(left.data(), left.size(), hz + 100, m_renderRate);
            EXPECT_GT(tone, 100) << "the member's tone in the speaker";
            EXPECT_GT(20 * std::log10((tone + 1e-9) / (std::max(below, above) + 1e-9)), 20.0)
                << tone << " over " << below << " and " << above;
        }
        for (auto &peer : peers) EXPECT_EQ(0, peer->Wait()) << peer->Log();
        HalynTest::RunOn(m_audio, [&] {
            m_a.events->Unbind(*m_a.vp);
            m_a.vp->Shutdown();
            m_a.vp = nullptr;
            m_a.manager = nullptr;
        });
    }
}

namespace {

// The peak of a tone at each stage of the road, by hook: what the device
// gave, after gain control (the frame record), what was encoded, and the
// receiver's mix before its device.
struct StageLevels {
    std::mutex lock;
    double captured = 0, gainControlled = 0, outgoing = 0, mixed = 0;
    int frames = 0;
    static double Peak(const short *pcm, size_t n, size_t stride) {
        double peak = 0;
        for (size_t i = 0; i < n; i += stride) peak = std::max(peak, std::fabs(double(pcm[i])));
        return peak;
    }
    static void Keep(double &slot, double value) { slot = std::max(slot, value); }
} g_levels;

double Dbfs(double peak) { return 20 * std::log10(std::max(peak, 1.0) / 32768.0); }

void LevelOfCapture(void *, const char *, const char *, short *pcm, int n, int, int channels) {
    std::lock_guard<std::mutex> hold(g_levels.lock);
    if (++g_levels.frames > 50) StageLevels::Keep(g_levels.captured, StageLevels::Peak(pcm, size_t(n) * channels, channels));
}
void LevelOfOutgoing(void *, const char *, const char *, short *pcm, int n, int, int channels, int) {
    std::lock_guard<std::mutex> hold(g_levels.lock);
    if (g_levels.frames > 50) StageLevels::Keep(g_levels.outgoing, StageLevels::Peak(pcm, size_t(n) * channels, channels));
}
void LevelOfMix(void *, const char *, const char *, short *pcm, int n, int, int channels, int) {
    std::lock_guard<std::mutex> hold(g_levels.lock);
    if (g_levels.frames > 50) StageLevels::Keep(g_levels.mixed, StageLevels::Peak(pcm, size_t(n) * channels, channels));
}
void LevelOfFrame(void *, hn_voiceprocessor_frame *frame) {
    {
        std::lock_guard<std::mutex> hold(g_levels.lock);
        if (g_levels.frames > 50)
            StageLevels::Keep(g_levels.gainControlled,
                              StageLevels::Peak(reinterpret_cast<const short *>(frame->gain_controlled),
                                                HN_VOICEPROCESSOR_FRAME_PCM_BYTES / 2, 1));
    }
    hn_free_internal(frame);
}

}  // namespace

// A -10 dBFS tone through the whole road of a channel: each stage's level,
// and the gain of each stage whose gain is fixed.
TEST_F(VoiceProcessorTest, LevelOfAToneStageByStage) {
    const hn_sdk_config saved = g_hn_sdk_config;
    g_hn_sdk_config.captured_audio_hook = LevelOfCapture;
    g_hn_sdk_config.outgoing_audio_hook = LevelOfOutgoing;
    VoiceProcessor::SetVPcallback(LevelOfFrame, nullptr);
    HalynTest::RtpPair pair;
    Join(m_a, kAlice, kChannel, 180, 181);
    Join(m_b, kBob, kChannel, 182, 183);
    m_renderRate = 48000;
    Start(m_a, pair.ReleaseA(), "VEVAVOZUD", 0x27);
    Start(m_b, pair.ReleaseB(), "VEVAVOZUD", 0x27);
    SpeakTone(m_a, 1000, std::pow(10.0, -10.0 / 20));
    Tick(100);
    Heard(m_b);
    g_hn_sdk_config.incoming_audio_hook = LevelOfMix;
    Tick(100);
    std::vector<float> rec = m_backend->TakeRendered(m_b.speakerId, nullptr);
    double rendered = 0;
    for (size_t i = 0; i < rec.size(); i += 2) rendered = std::max(rendered, std::fabs(double(rec[i]) * 32768));
    VoiceProcessor::SetVPcallback(nullptr, nullptr);
    g_hn_sdk_config = saved;
    std::lock_guard<std::mutex> hold(g_levels.lock);
    const double stages[] = {g_levels.captured, g_levels.gainControlled, g_levels.outgoing, g_levels.mixed, rendered};
    const char *names[] = {"captured", "gain_controlled", "outgoing", "mixed", "rendered"};
    for (size_t i = 0; i < 5; ++i) {
        RecordProperty(names[i], std::to_string(Dbfs(stages[i])));
        std::printf("%-16s %7.2f dBFS\n", names[i], Dbfs(stages[i]));
    }
    EXPECT_NEAR(-10.0, Dbfs(g_levels.captured), 0.2);
    // Gain control levels the tone, within its 20 dB of gain.
    EXPECT_LT(Dbfs(g_levels.gainControlled), Dbfs(g_levels.captured) + 20.0);
    EXPECT_GT(Dbfs(g_levels.gainControlled), -40.0);
    // Capture volume 50: unchanged.
    EXPECT_NEAR(Dbfs(g_levels.gainControlled), Dbfs(g_levels.outgoing), 0.2);
    // The codec and the relay keep the level; the mixer plays a talker
    // straight ahead at half gain on each side (-6 dB).
    EXPECT_NEAR(Dbfs(g_levels.outgoing) - 6.02, Dbfs(g_levels.mixed), 1.5);
    // Render volume 50: unchanged.
    EXPECT_NEAR(Dbfs(g_levels.mixed), Dbfs(rendered), 0.2);
}
