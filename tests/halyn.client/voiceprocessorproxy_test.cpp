// The voice processor's proxy on a command-handler apartment, the voice
// processor on an audio apartment: calls arrive with their arguments, the
// shutdown's result, and the translation of participant reports item by
// item.
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "halyn.client/VoiceProcessorProxy.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/Log.h"
#include "halyn/hn_memory.h"
#include "support/Apartments.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynMedia::ParticipantStateChangedEvent;
using HalynSip::SipFrom;
using HalynSystem::SmartPtr;

namespace {

// Tests the proxy in two ways: by feeding it participant reports directly, and by sending calls
// through it to a processor on another apartment. The fixture starts an api and an audio
// apartment, creates the proxy on api and attaches a log of its events. Begin calls are issued on
// api, their callbacks store the End result and raise a counter, and the test thread polls that
// counter before it goes on. Processor state is inspected on audio, through handlers looked up by
// service id. The last test sets up its own apartments, because it compares allocated memory
// before and after a whole life cycle.
const SipUri kChannel("confctl-1", "example.test");
const SipUri kAlice("alice", "example.test");
const SipUri kMe("me", "example.test");

// Listens to one session's events and writes what came, in order.
struct Log : HalynSystem::SharedStaObject {
    // There is no lock here: handlers fill the lines on the api apartment, and the tests read them
    // there or after an empty call has drained it.
    std::vector<std::string> lines;
    // The last values reported are kept beside the lines, because a line holds just the kind of
    // event.
    ParticipantRemovedReason lastReason = ParticipantRemovedReasonLeft;
    uint32_t lastVolume = 0;
    bool lastHasText = false, lastHasAudio = false;
    void Added(const VoiceProcessorProxy::SessionEvent<ParticipantAddedEvent>::args_t &) { lines.push_back("added"); }
    void Updated(const VoiceProcessorProxy::SessionEvent<ParticipantUpdatedEvent>::args_t &a) {
        lines.push_back("updated");
        lastVolume = a.GetArgs()->GetVolume();
        lastHasText = a.GetArgs()->GetHasText();
        lastHasAudio = a.GetArgs()->GetHasAudio();
    }
    void Removed(const VoiceProcessorProxy::SessionEvent<ParticipantRemovedEvent>::args_t &a) {
        lines.push_back("removed");
        lastReason = a.GetArgs()->GetReason();
    }
    void Hand(const VoiceProcessorProxy::SessionEvent<ParticipantHandRaisedStateChangedEvent>::args_t &) {
        lines.push_back("hand");
    }
    void Typing(const VoiceProcessorProxy::SessionEvent<ParticipantTypingStateChangedEvent>::args_t &) {
        lines.push_back("typing");
    }
    // Events are kept per session URI, so a log hears nothing of a session it has not been
    // attached to. The tests use this to follow a second session with the same log.
    void Listen(VoiceProcessorProxy &p, const SipUri &s) {
        p._EventParticipantAdded(s).AddEventListener(&Log::Added, this);
        p._EventParticipantUpdated(s).AddEventListener(&Log::Updated, this);
        p._EventParticipantRemoved(s).AddEventListener(&Log::Removed, this);
        p._EventParticipantHandRaisedStateChanged(s).AddEventListener(&Log::Hand, this);
        p._EventParticipantTypingStateChanged(s).AddEventListener(&Log::Typing, this);
    }
    // Must mirror Listen() pair by pair, with the same session, or a listener stays attached to
    // the proxy.
    void Stop(VoiceProcessorProxy &p, const SipUri &s) {
        p._EventParticipantAdded(s).RemoveEventListener(&Log::Added, this);
        p._EventParticipantUpdated(s).RemoveEventListener(&Log::Updated, this);
        p._EventParticipantRemoved(s).RemoveEventListener(&Log::Removed, this);
        p._EventParticipantHandRaisedStateChanged(s).RemoveEventListener(&Log::Hand, this);
        p._EventParticipantTypingStateChanged(s).RemoveEventListener(&Log::Typing, this);
    }
    // Joins the lines with commas and empties the log, so each check sees what came since the last
    // one: "added" and "updated" give "added,updated", and a second call straight after gives an
    // empty string.
    std::string Take() {
        std::string s;
        for (auto &l : lines) s += (s.empty() ? "" : ",") + l;
        lines.clear();
        return s;
    }
};

// The fields of one participant report, with defaults for a person who is in neither audio nor
// text. A test sets just what its case is about.
struct ItemShape {
    bool audio = false, text = false, hand = false, typing = false;
    double energy = 0;
    uint32_t volume = 50;
    int left = -1;  // left-audio reason, -1 none
    SipUri session = kChannel;
};

// Wraps a shape in a real event, since items are made through their event, and hands back the one
// item. The event itself is a local and goes out of scope here; callers use the item alone.
HalynMedia::ParticipantStateChangedEventItemPtr Item(const ItemShape &s, const SipUri &user = kAlice) {
    auto e = ParticipantStateChangedEvent::Create();
    auto i = e->AddParticipantStateChange(s.session, SipFrom(user, "Alice", ""));
    i->SetInAudio(s.audio);
    i->SetInText(s.text);
    i->SetHandRaised(s.hand);
    i->SetTyping(s.typing);
    i->SetEnergy(s.energy);
    i->SetVolume(s.volume);
    // Without a reason the setter is not called at all, so the item keeps whatever it was created
    // with. The cast lets a test pass a number that has no named reason, such as 77.
    if (s.left >= 0) i->SetLeftAudioReason(HalynCore::LeftChannelReason(s.left));
    return i;
}

ItemShape Shape(bool audio, bool text) {
    ItemShape s;
    s.audio = audio;
    s.text = text;
    return s;
}

class ProxyTest : public HalynTest::ApartmentsFixture {
protected:
    // The proxy is created on the api apartment, with the audio apartment named as the place for
    // its processor. The log is attached in the same step, before a test body can cause an event.
    void SetUp() override {
        m_api = StartApartment("api");
        m_audio = StartApartment("Halyn Audio");
        HalynTest::RunOn(m_api, [&] {
            m_proxy = VoiceProcessorProxy::Create(HalynMedia::AudioConfiguration(), m_audio);
            m_log->Listen(*m_proxy, kChannel);
        });
    }
    void TearDown() override {
        HalynTest::RunOn(m_api, [&] {
            // A test may already have released the proxy, so it is checked first. Listeners come
            // off before the reference is dropped.
            if (m_proxy) m_log->Stop(*m_proxy, kChannel);
            m_proxy = nullptr;
            m_manager = nullptr;
        });
        // Comes last, because the calls above still need a running api apartment.
        ShutDown();
    }
    HalynSystem::ApartmentId m_api, m_audio;
    VoiceProcessorProxyPtr m_proxy;
    SmartPtr<HalynMedia::AudioConfManagerProxy> m_manager;
    // Made with the fixture object, so it exists before SetUp() attaches it.
    SmartPtr<Log> m_log = SmartPtr<Log>::FromNew(new Log);
};

// A completion record for the tests: the result it got, once.
struct Done : HalynSystem::SharedStaObject {
    // Atomic because the callback runs on an apartment while the test thread polls.
    std::atomic<int> calls{0};
    std::atomic<uint32_t> error{0};
    // Keeps the result that the callback was given, so that a test can compare it with the one
    // Begin returned. Tests set it back to null on api when they are done.
    HalynSystem::AsyncResultPtr seen;
    // A plain pointer that keeps nothing alive: the proxy must still exist when the callback runs.
    VoiceProcessorProxy *proxy = nullptr;
    // Chooses which End call fits the result; it has to be set before the matching Begin call is
    // issued.
    bool shutdown = false;
    void OnDone(const HalynSystem::AsyncResultPtr &ar) {
        seen = ar;
        error = shutdown ? proxy->EndShutdown(ar).GetError() : proxy->EndUpdateSession(ar).GetError();
        // Raised last, so a thread that reads 1 here finds the error and the stored result already
        // in place.
        ++calls;
    }
};

}  // namespace

// The translation, item by item, on one participant: the events each item
// raises, in order.
TEST_F(ProxyTest, TranslationItemByItem) {
    // The rows below are steps in one participant's life, not separate cases: each is compared
    // with the state the previous row left behind, so adding or moving a row changes what the next
    // one should raise.
    ItemShape energyOnly = Shape(true, true);
    energyOnly.energy = 0.25;
    ItemShape handAndTyping = energyOnly;
    // Three things change at once against the row before: energy from 0.25 to 0.5, hand and typing
    // from off to on. They come out as "updated,hand,typing", in that order.
    handAndTyping.hand = true;
    handAndTyping.typing = true;
    handAndTyping.energy = 0.5;
    ItemShape kicked = Shape(false, false);
    // The row that uses this expects the reason to arrive as ParticipantRemovedReasonKicked.
    kicked.left = 1;
    ItemShape unknownReason = Shape(false, false);
    // No special treatment is expected for a number like this: it must arrive as the ordinary
    // ParticipantRemovedReasonLeft.
    unknownReason.left = 77;
    struct Case {
        const char *what;
        ItemShape item;
        // The exact list in order, empty when a report changes nothing. "leaves text" expects
        // three events although its name speaks of one change, because its fresh shape also puts
        // energy, hand and typing back to their defaults.
        const char *events;
        // Whether the proxy still knows the participant after the item. The first row shows that a
        // report of somebody in neither channel does not create one.
        bool present;
    } cases[] = {
        {"nobody, in neither", Shape(false, false), "", false},
        {"joins text only", Shape(false, true), "added,updated", true},
        {"joins audio too", Shape(true, true), "updated", true},
        {"the same again", Shape(true, true), "", true},
        {"energy only", energyOnly, "updated", true},
        {"hand and typing", handAndTyping, "updated,hand,typing", true},
        {"leaves text", Shape(true, false), "updated,hand,typing", true},
        {"leaves audio, kicked", kicked, "updated,removed", false},
        {"re-joins", Shape(true, false), "added,updated", true},
        {"leaves, unknown reason", unknownReason, "updated,removed", false},
    };
    HalynTest::RunOn(m_api, [&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            m_proxy->ProcessParticipantStateChangeEventItem(Item(c.item));
            // Taking the lines also clears them, so a surplus event is charged to the row that
            // raised it.
            EXPECT_EQ(c.events, m_log->Take());
            EXPECT_EQ(c.present, bool(m_proxy->GetParticipant(kChannel, kAlice)));
            if (std::string(c.what) == "leaves audio, kicked") {
                EXPECT_EQ(ParticipantRemovedReasonKicked, m_log->lastReason);
            }
            // An earlier row left Kicked in the log, so reading Left here shows that this removal
            // brought its own reason and not that the start value was never touched.
            if (std::string(c.what) == "leaves, unknown reason") {
                EXPECT_EQ(ParticipantRemovedReasonLeft, m_log->lastReason);
            }
            if (std::string(c.what) == "re-joins") {
                EXPECT_EQ(50u, m_log->lastVolume) << "a fresh participant";
            }
        }
    });
}

TEST_F(ProxyTest, RosterQueries) {
    HalynTest::RunOn(m_api, [&] {
        // Same session as kChannel apart from the case of the user part.
        const SipUri upper("CONFCTL-1", "example.test");
        // Three reports give two participants in confctl-1, alice and me, and one in confctl-2,
        // alice again. The same user in two sessions counts once in each.
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Shape(true, false)));
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Shape(true, false), kMe));
        ItemShape other = Shape(true, false);
        other.session = SipUri("confctl-2", "example.test");
        m_proxy->ProcessParticipantStateChangeEventItem(Item(other));
        EXPECT_EQ(2u, m_proxy->GetParticipants(kChannel).size());
        EXPECT_EQ(2u, m_proxy->GetParticipants(upper).size()) << "URIs compare without case";
        // Lookup and bulk removal compare differently: the upper-case URI finds both participants
        // in the query above, yet removes neither of them here.
        m_proxy->RemoveAllParticipantsFromChannelInProxy(upper);
        EXPECT_EQ(2u, m_proxy->GetParticipants(kChannel).size()) << "the text compares exactly";
        m_proxy->RemoveAllParticipantsFromChannelInProxy(kChannel);
        EXPECT_EQ(0u, m_proxy->GetParticipants(kChannel).size());
        // Emptying one session must leave the same user's entry in the other one alone.
        EXPECT_EQ(1u, m_proxy->GetParticipants(other.session).size());
        // Throws away the lines gathered so far, so the next check sees the re-join alone.
        m_log->Take();
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Shape(true, false)));
        // Alice is reported as new again, so the bulk removal really forgot her instead of just
        // hiding her from the query.
        EXPECT_EQ("added,updated", m_log->Take());
        // An accessor makes the event once and gives it back again.
        EXPECT_EQ(&m_proxy->_EventParticipantRemoved(SipUri("nobody", "x")),
                  &m_proxy->_EventParticipantRemoved(SipUri("nobody", "x")));
    });
}

// A call right after Create reaches the processor after its creation; the
// shutdown's callback gets the result Begin gave, and a successful one
// empties the roster.
TEST_F(ProxyTest, CallsAndShutdown) {
    SmartPtr<Done> update = SmartPtr<Done>::FromNew(new Done), down = SmartPtr<Done>::FromNew(new Done);
    HalynSystem::AsyncResultPtr begun;
    HalynTest::RunOn(m_api, [&] {
        m_manager = HalynMedia::AudioConfManagerProxy::Create(m_audio);
        // Both records share the proxy, but each must call the End that belongs to its Begin,
        // hence the flag set on the second one.
        update->proxy = down->proxy = m_proxy.Get();
        down->shutdown = true;
        auto r = m_proxy->BeginUpdateSession(
            kMe, kChannel, "group", "session", false, m_manager, m_manager, HalynMedia::AudioConfigurationUpdate(),
            HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
            HalynMedia::VoiceFontTransform(), "Me", 0, VoiceProcessorProxy::Users(),
            HalynSystem::AsyncCallbackAdapter<Done>::Create(update, &Done::OnDone), nullptr);
        // This is what Begin itself reports, that the call was accepted; the outcome of the update
        // comes later through the callback.
        EXPECT_EQ(0u, r.GetError());
        m_proxy->BlockUsers(VoiceProcessorProxy::Users());  // an empty set still goes
        // Puts one participant in the roster so that the shutdown has something to empty.
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Shape(true, false)));
    });
    // The update must be complete before the shutdown is issued, so the two results cannot be
    // mixed up.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return update->calls.load() == 1; }, 10000));
    EXPECT_EQ(0u, update->error.load());
    HalynTest::RunOn(m_api, [&] {
        // The handle is kept so that its address can be compared with the one the callback
        // receives.
        begun = m_proxy->BeginShutdown(HalynSystem::AsyncCallbackAdapter<Done>::Create(down, &Done::OnDone), nullptr)
                    .GetValue();
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return down->calls.load() == 1; }, 10000));
    HalynTest::RunOn(m_api, [&] {
        EXPECT_EQ(begun.Get(), down->seen.Get()) << "the handle handed back is the one that completes";
        EXPECT_EQ(0u, down->error.load());
        EXPECT_TRUE(m_proxy->GetParticipants(kChannel).empty());
        // Both stored results are released on api, where their callbacks delivered them, while the
        // proxy is still there.
        down->seen = nullptr;
        update->seen = nullptr;
    });
    begun = nullptr;
}

// Events cross while the proxy lives; once it is gone the voice processor
// (kept alive here) raises into nothing.
TEST_F(ProxyTest, AfterDestructionNoEventArrives) {
    const SipUri bob("bob", "example.test");
    SmartPtr<Done> update = SmartPtr<Done>::FromNew(new Done);
    HalynTest::RunOn(m_api, [&] {
        // The fixture listens to kChannel already; this test's session is named after bob, so it
        // needs listeners of its own.
        m_log->Listen(*m_proxy, bob);
        m_manager = HalynMedia::AudioConfManagerProxy::Create(m_audio);
        update->proxy = m_proxy.Get();
        m_proxy->BeginUpdateSession(
            kMe, bob, "group", "session", true, m_manager, m_manager, HalynMedia::AudioConfigurationUpdate(),
            HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
            HalynMedia::VoiceFontTransform(), "Me", 0, VoiceProcessorProxy::Users(),
            HalynSystem::AsyncCallbackAdapter<Done>::Create(update, &Done::OnDone), nullptr);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return update->calls.load() == 1; }, 10000));
    SmartPtr<VoiceProcessor> vp;
    // Noted while the proxy exists, as the way to find the processor on its own apartment.
    const HalynSystem::MessageHandlerId service = m_proxy->GetServiceId();
    HalynTest::RunOn(m_audio, [&] {
        // This reference is what keeps the processor alive after the proxy has been released.
        vp = SmartPtr<VoiceProcessor>(HalynSystem::MessageRouter::Get()->GetCurrentApartment()->GetHandler(service));
        ASSERT_TRUE(vp);
        vp->SessionStarted(nullptr, nullptr, "VEVAVOZUD", 0x07);  // one-to-one: the parties' audio starts
    });
    // Proves first that events do cross while the proxy lives; without this, the silence checked
    // at the end would prove nothing. Each poll empties the log, so "added" has to be caught in
    // the poll that takes it.
    ASSERT_TRUE(HalynTest::WaitUntil(
        [&] {
            bool added = false;
            HalynTest::RunOn(m_api, [&] { added = m_log->Take().find("added") != std::string::npos; });
            return added;
        },
        10000));
    HalynTest::RunOn(m_api, [&] {
        // Both sets of listeners come off before the proxy goes; TearDown() then finds a null
        // proxy and skips its own Stop().
        m_log->Stop(*m_proxy, bob);
        m_log->Stop(*m_proxy, kChannel);
        m_proxy = nullptr;
        m_manager = nullptr;
        update->seen = nullptr;
    });
    HalynTest::RunOn(m_audio, [&] {
        // Stops and restarts the session, then shuts the processor down, giving it fresh cause to
        // raise events now that the proxy is gone. The last reference is dropped here, on the
        // processor's own apartment.
        vp->SessionStopped();
        vp->SessionStarted(nullptr, nullptr, "VEVAVOZUD", 0x07);
        vp->Shutdown();
        vp = nullptr;
    });
    // Lets anything already queued for api run before the log is read.
    HalynTest::RunOn(m_api, [] {});
    EXPECT_EQ("", m_log->Take());
}

// Every call pair reaches its voice processor member with its arguments, and
// End gives that member's result.
TEST_F(ProxyTest, EveryCallReachesItsMember) {
    // One session is set up first and shared by the rows below, many of which act on kChannel and
    // look it up in the processor afterwards.
    SmartPtr<Done> update = SmartPtr<Done>::FromNew(new Done);
    HalynTest::RunOn(m_api, [&] {
        m_manager = HalynMedia::AudioConfManagerProxy::Create(m_audio);
        update->proxy = m_proxy.Get();
        m_proxy->BeginUpdateSession(
            kMe, kChannel, "group", "session", false, m_manager, m_manager, HalynMedia::AudioConfigurationUpdate(),
            HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
            HalynMedia::VoiceFontTransform(), "Me", 0, VoiceProcessorProxy::Users(),
            HalynSystem::AsyncCallbackAdapter<Done>::Create(update, &Done::OnDone), nullptr);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return update->calls.load() == 1; }, 10000));
    ASSERT_EQ(0u, update->error.load());
    // Ids, not pointers, are carried over: the checks run on the audio apartment and look the real
    // objects up there.
    const HalynSystem::MessageHandlerId vpId = m_proxy->GetServiceId(), managerId = m_manager->GetServiceId();
    // A session that is never added, for the row that expects a refusal.
    const SipUri unknown("confctl-9", "example.test");

    // A call's End result, after it completed on this apartment.
    struct Ended : HalynSystem::SharedStaObject {
        std::atomic<int> done{0};
        std::atomic<uint32_t> error{0};
        // Set by the row's issue step before it calls Begin, so that one callback type can serve
        // End functions with different names.
        std::function<uint32_t(const HalynSystem::AsyncResultPtr &)> end;
        void OnDone(const HalynSystem::AsyncResultPtr &ar) {
            error = end(ar);
            // Counted after the error is stored, since the test thread reads the error as soon as
            // it sees 1.
            ++done;
        }
    };
    // Starts a call through the proxy, on api.
    typedef std::function<void(VoiceProcessorProxy &, const HalynSystem::AsyncCallbackPtr &, SmartPtr<Ended> &)> Issue;
    // Looks at the real processor and manager afterwards, on audio. It is left empty where a row
    // checks the error code alone.
    typedef std::function<void(VoiceProcessor &, HalynMedia::AudioConfManager &)> Check;
    using P = VoiceProcessorProxy;
// Pastes a name into its Begin and End pair. The arguments must end in a comma, because the
// callback is written straight after them: "kChannel, " becomes Begin...(kChannel, cb, nullptr),
// and with nothing there it becomes Begin...(cb, nullptr). The End function is stored first, so it
// is in place however soon the callback comes.
#define HALYN_ISSUE(Name, ...)                                                                       \
    [&](P &p, const HalynSystem::AsyncCallbackPtr &cb, SmartPtr<Ended> &e) {                         \
        e->end = [&p](const HalynSystem::AsyncResultPtr &ar) { return p.End##Name(ar).GetError(); }; \
        p.Begin##Name(__VA_ARGS__ cb, nullptr);                                                      \
    }
    // Six different coordinates, so that mouth and ears swapped on the way would show.
    const HalynCore::Position mouth(1, 2, 3, 0), ears(4, 5, 6, 0);
    struct Case {
        const char *what;
        Issue issue;
        // What End must report. It is 0 even for the volume of a participant nobody has reported,
        // but 3006 for properties of an unknown session and 3004 for an injection started with an
        // empty buffer pointer.
        uint32_t error;
        Check check;
    } cases[] = {
        {"transmit one session", HALYN_ISSUE(SetTransmitSession, kChannel, ), 0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             // Mode and target are both checked, because a policy with the right mode could still
             // name the wrong session.
             EXPECT_EQ(VoiceProcessor::TransmitSession, vp.GetTransmitPolicy().mode);
             EXPECT_EQ(kChannel, vp.GetTransmitPolicy().uri);
         }},
        {"transmit none", HALYN_ISSUE(SetNoSessionTransmit, ), 0,
         [](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             EXPECT_EQ(VoiceProcessor::TransmitNone, vp.GetTransmitPolicy().mode);
         }},
        {"transmit all", HALYN_ISSUE(SetAllSessionsTransmit, ), 0,
         [](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             EXPECT_EQ(VoiceProcessor::TransmitAll, vp.GetTransmitPolicy().mode);
         }},
        {"own positions", HALYN_ISSUE(Set3dAudioPositionSelf, kChannel, mouth, ears, ), 0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             // Reads through GetSession(), so the session made by the first update must still
             // exist; rows like this have to stay above the one that drops it.
             EXPECT_EQ(mouth, vp.GetSession(kChannel)->GetMouth().GetValue());
             EXPECT_EQ(ears, vp.GetSession(kChannel)->GetEars().GetValue());
         }},
        {"capture muted", HALYN_ISSUE(SetCaptureDeviceMuted, true, ), 0,
         [](VoiceProcessor &, HalynMedia::AudioConfManager &m) { EXPECT_TRUE(m.GetCaptureMuted()); }},
        {"render muted", HALYN_ISSUE(SetRenderDeviceMuted, true, ), 0,
         [](VoiceProcessor &, HalynMedia::AudioConfManager &m) { EXPECT_TRUE(m.GetRenderMuted()); }},
        {"capture volume", HALYN_ISSUE(SetCaptureDeviceVolume, 33u, ), 0,
         [](VoiceProcessor &, HalynMedia::AudioConfManager &m) { EXPECT_EQ(33u, m.GetCaptureVolume()); }},
        {"render volume", HALYN_ISSUE(SetRenderDeviceVolume, 66u, ), 0,
         [](VoiceProcessor &, HalynMedia::AudioConfManager &m) { EXPECT_EQ(66u, m.GetRenderVolume()); }},
        {"session position", HALYN_ISSUE(SetSessionPosition, kChannel, mouth, ), 0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             EXPECT_EQ(mouth, vp.GetSession(kChannel)->GetSessionPosition().GetValue());
         }},
        {"focus", HALYN_ISSUE(SetSessionFocus, kChannel, true, ), 0, nullptr},
        {"focus reset", HALYN_ISSUE(ResetSessionFocus, ), 0, nullptr},
        {"voice font none", HALYN_ISSUE(SetSessionVoiceFont, kChannel, HalynMedia::VoiceFontTransform(), ), 0, nullptr},
        {"channel properties", HALYN_ISSUE(SetChannelProperties, kChannel, HalynCore::ChannelAudioEffectProperties(), ),
         0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             // Checks that properties are now present, not what they contain, since the row passes
             // a default-made set.
             EXPECT_TRUE(vp.GetSession(kChannel)->GetProperties().HasValue());
         }},
        {"channel properties, unknown session",
         HALYN_ISSUE(SetChannelProperties, unknown, HalynCore::ChannelAudioEffectProperties(), ), 3006, nullptr},
        {"participant volume, unknown participant", HALYN_ISSUE(SetParticipantVolume, kChannel, kAlice, 70u, ), 0,
         nullptr},
        {"participant muted", HALYN_ISSUE(SetParticipantMuted, kChannel, kAlice, true, ), 0, nullptr},
        {"session render volume", HALYN_ISSUE(SetSessionRenderVolume, kChannel, 20u, ), 0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             EXPECT_EQ(20u, vp.GetSession(kChannel)->GetRenderVolume());
         }},
        {"session render muted", HALYN_ISSUE(SetSessionRenderMuted, kChannel, true, ), 0,
         [&](VoiceProcessor &vp, HalynMedia::AudioConfManager &) {
             EXPECT_TRUE(vp.GetSession(kChannel)->GetRenderMuted());
         }},
        {"injection of nothing", HALYN_ISSUE(AudioInjectionStart, HalynMedia::CircularMediaBufferPtr(), ), 3004,
         nullptr},
        {"injection stop", HALYN_ISSUE(AudioInjectionStop, ), 0, nullptr},
        {"audio off, text kept", HALYN_ISSUE(UpdateSessionAudioActive, kChannel, false, true, ), 0,
         [](VoiceProcessor &vp, HalynMedia::AudioConfManager &) { EXPECT_EQ(1u, vp.GetSessionCount()); }},
        {"drop", HALYN_ISSUE(DropSession, kChannel, ), 0,
         [](VoiceProcessor &vp, HalynMedia::AudioConfManager &) { EXPECT_EQ(0u, vp.GetSessionCount()); }},
    };
#undef HALYN_ISSUE
    // Rows run in order against one processor and are not undone. The last two depend on that:
    // switching audio off while keeping text leaves one session, and the drop then leaves none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<Ended> ended = SmartPtr<Ended>::FromNew(new Ended);
        HalynTest::RunOn(m_api, [&] {
            c.issue(*m_proxy, HalynSystem::AsyncCallbackAdapter<Ended>::Create(ended, &Ended::OnDone), ended);
        });
        // Waits for this row to finish before the next begins, so a check sees the state its own
        // call left.
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return ended->done.load() == 1; }, 10000));
        EXPECT_EQ(c.error, ended->error.load());
        if (c.check)
            HalynTest::RunOn(m_audio, [&] {
                auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
                // Handlers are found through the current apartment, so the lookup works only from
                // inside this call on audio.
                SmartPtr<VoiceProcessor> vp(apartment->GetHandler(vpId));
                SmartPtr<HalynMedia::AudioConfManager> manager(apartment->GetHandler(managerId));
                ASSERT_TRUE(vp && manager);
                c.check(*vp, *manager);
            });
        // The stored function refers to the proxy, so it is cleared once the result is in.
        HalynTest::RunOn(m_api, [&] { ended->end = nullptr; });
    }
    HalynTest::RunOn(m_api, [&] { update->seen = nullptr; });
}

// A proxy's whole life, from creation through a session, its audio and a
// participant to shutdown and release: once the apartments are joined and
// the Janitor has run, the library's allocations are back at their baseline
// and the voice processor has left its apartment.
TEST(ProxyObjects, BackAtBaselineAfterWaitAllAndTheJanitor) {
    // Clears away what earlier tests may have left before the count is taken: running apartments,
    // objects waiting for the Janitor, and the log instance. Otherwise their later release would
    // shift the total.
    HalynTest::ApartmentsFixture::ShutDown();
    HalynSystem::Janitor::Cleanup();
    HalynSystem::Log::FreeInstance();
    const uint64_t baseline = gCurrentAllocatedMemory;
    {
        using HalynSystem::MessageRouter;
        // Apartments are created directly, without the fixture, so that their creation and end
        // both fall inside the measured stretch.
        const HalynSystem::ApartmentId api = MessageRouter::Get()->CreateStaApartmentThreadNamed("api", false, 0, -1);
        const HalynSystem::ApartmentId audio =
            MessageRouter::Get()->CreateStaApartmentThreadNamed("Halyn Audio", false, 0, -1);
        VoiceProcessorProxyPtr proxy;
        SmartPtr<HalynMedia::AudioConfManagerProxy> manager;
        SmartPtr<Log> log = SmartPtr<Log>::FromNew(new Log);
        SmartPtr<Done> update = SmartPtr<Done>::FromNew(new Done), down = SmartPtr<Done>::FromNew(new Done);
        HalynSystem::MessageHandlerId service;
        HalynTest::RunOn(api, [&] {
            proxy = VoiceProcessorProxy::Create(HalynMedia::AudioConfiguration(), audio);
            service = proxy->GetServiceId();
            // The session in this test is named after alice, so that is the URI to listen on.
            log->Listen(*proxy, kAlice);
            manager = HalynMedia::AudioConfManagerProxy::Create(audio);
            update->proxy = down->proxy = proxy.Get();
            down->shutdown = true;
            proxy->BeginUpdateSession(
                kMe, kAlice, "group", "session", true, manager, manager, HalynMedia::AudioConfigurationUpdate(),
                HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
                HalynMedia::VoiceFontTransform(), "Me", 0, VoiceProcessorProxy::Users(),
                HalynSystem::AsyncCallbackAdapter<Done>::Create(update, &Done::OnDone), nullptr);
        });
        // The processor must know the session before SessionStarted() is called on it.
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return update->calls.load() == 1; }, 10000));
        HalynTest::RunOn(audio, [&] {
            SmartPtr<VoiceProcessor> vp(MessageRouter::Get()->GetCurrentApartment()->GetHandler(service));
            ASSERT_TRUE(vp);
            vp->SessionStarted(nullptr, nullptr, "VEVAVOZUD", 0x07);  // one-to-one: the parties' audio starts
        });
        ASSERT_TRUE(HalynTest::WaitUntil(
            [&] {
                bool added = false;
                // Looks without taking, unlike the similar wait in the test above, so the lines
                // are still there for the check that follows.
                HalynTest::RunOn(api, [&] { added = !log->lines.empty(); });
                return added;
            },
            10000));
        HalynTest::RunOn(api, [&] {
            EXPECT_NE(std::string::npos, log->Take().find("added"));
            // Counts the roster under alice's session, with kMe as the other party.
            EXPECT_EQ(2u, proxy->GetParticipants(kAlice).size()) << "both parties of the call";
            proxy->BeginShutdown(HalynSystem::AsyncCallbackAdapter<Done>::Create(down, &Done::OnDone), nullptr);
        });
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return down->calls.load() == 1; }, 10000));
        HalynTest::RunOn(api, [&] {
            EXPECT_EQ(0u, down->error.load());
            // Order matters here: listeners come off and the stored results go while the proxy is
            // alive, the records' plain pointers are cleared, and the proxy itself is released
            // last but for the manager.
            log->Stop(*proxy, kAlice);
            update->seen = nullptr;
            down->seen = nullptr;
            update->proxy = down->proxy = nullptr;
            proxy = nullptr;
            manager = nullptr;
        });
        // The release reaches the voice processor's apartment in its turn.
        ASSERT_TRUE(HalynTest::WaitUntil(
            [&] {
                // Asks the audio apartment whether the id still has a handler. It is polled
                // because the release travels there as a message and is not finished when the
                // proxy's reference is dropped.
                bool gone = false;
                HalynTest::RunOn(audio,
                                 [&] { gone = !MessageRouter::Get()->GetCurrentApartment()->GetHandler(service); });
                return gone;
            },
            10000));
        // These test objects go before the count as well, so that nothing they still hold can
        // appear as a difference.
        log = nullptr;
        update = nullptr;
        down = nullptr;
        // Joins the apartments before the final clean-up, so no thread is still allocating or
        // releasing when the total is read.
        HalynTest::ApartmentsFixture::ShutDown();
    }
    // The same two steps as before the baseline, so both totals are read under equal conditions
    // and an exact match can be demanded.
    HalynSystem::Janitor::Cleanup();
    HalynSystem::Log::FreeInstance();
    EXPECT_EQ(baseline, gCurrentAllocatedMemory);
}
