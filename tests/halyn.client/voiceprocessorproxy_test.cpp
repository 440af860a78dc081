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
#include "support/Apartments.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynMedia::ParticipantStateChangedEvent;
using HalynSip::SipFrom;
using HalynSystem::SmartPtr;

namespace {

const SipUri kChannel("confctl-1", "example.test");
const SipUri kAlice("alice", "example.test");
const SipUri kMe("me", "example.test");

// Listens to one session's events and writes what came, in order.
struct Log : HalynSystem::SharedStaObject {
    std::vector<std::string> lines;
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
    void Listen(VoiceProcessorProxy &p, const SipUri &s) {
        p._EventParticipantAdded(s).AddEventListener(&Log::Added, this);
        p._EventParticipantUpdated(s).AddEventListener(&Log::Updated, this);
        p._EventParticipantRemoved(s).AddEventListener(&Log::Removed, this);
        p._EventParticipantHandRaisedStateChanged(s).AddEventListener(&Log::Hand, this);
        p._EventParticipantTypingStateChanged(s).AddEventListener(&Log::Typing, this);
    }
    void Stop(VoiceProcessorProxy &p, const SipUri &s) {
        p._EventParticipantAdded(s).RemoveEventListener(&Log::Added, this);
        p._EventParticipantUpdated(s).RemoveEventListener(&Log::Updated, this);
        p._EventParticipantRemoved(s).RemoveEventListener(&Log::Removed, this);
        p._EventParticipantHandRaisedStateChanged(s).RemoveEventListener(&Log::Hand, this);
        p._EventParticipantTypingStateChanged(s).RemoveEventListener(&Log::Typing, this);
    }
    std::string Take() {
        std::string s;
        for (auto &l : lines) s += (s.empty() ? "" : ",") + l;
        lines.clear();
        return s;
    }
};

struct ItemSpec {
    bool audio = false, text = false, hand = false, typing = false;
    double energy = 0;
    uint32_t volume = 50;
    int left = -1;  // left-audio reason, -1 none
    SipUri session = kChannel;
};

HalynMedia::ParticipantStateChangedEventItemPtr Item(const ItemSpec &s, const SipUri &user = kAlice) {
    auto e = ParticipantStateChangedEvent::Create();
    auto i = e->AddParticipantStateChange(s.session, SipFrom(user, "Alice", ""));
    i->SetInAudio(s.audio);
    i->SetInText(s.text);
    i->SetHandRaised(s.hand);
    i->SetTyping(s.typing);
    i->SetEnergy(s.energy);
    i->SetVolume(s.volume);
    if (s.left >= 0) i->SetLeftAudioReason(HalynCore::LeftChannelReason(s.left));
    return i;
}

ItemSpec Spec(bool audio, bool text) {
    ItemSpec s;
    s.audio = audio;
    s.text = text;
    return s;
}

class ProxyTest : public HalynTest::ApartmentsFixture {
protected:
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
            if (m_proxy) m_log->Stop(*m_proxy, kChannel);
            m_proxy = nullptr;
            m_manager = nullptr;
        });
        ShutDown();
    }
    HalynSystem::ApartmentId m_api, m_audio;
    VoiceProcessorProxyPtr m_proxy;
    SmartPtr<HalynMedia::AudioConfManagerProxy> m_manager;
    SmartPtr<Log> m_log = SmartPtr<Log>::FromNew(new Log);
};

// A completion record for the tests: the result it got, once.
struct Done : HalynSystem::SharedStaObject {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> error{0};
    HalynSystem::AsyncResultPtr seen;
    VoiceProcessorProxy *proxy = nullptr;
    bool shutdown = false;
    void OnDone(const HalynSystem::AsyncResultPtr &ar) {
        seen = ar;
        error = shutdown ? proxy->EndShutdown(ar).GetError() : proxy->EndUpdateSession(ar).GetError();
        ++calls;
    }
};

}  // namespace

// The translation, item by item, on one participant: the events each item
// raises, in order.
TEST_F(ProxyTest, TranslationItemByItem) {
    ItemSpec energyOnly = Spec(true, true);
    energyOnly.energy = 0.25;
    ItemSpec handAndTyping = energyOnly;
    handAndTyping.hand = true;
    handAndTyping.typing = true;
    handAndTyping.energy = 0.5;
    ItemSpec kicked = Spec(false, false);
    kicked.left = 1;
    ItemSpec unknownReason = Spec(false, false);
    unknownReason.left = 77;
    struct Case {
        const char *what;
        ItemSpec item;
        const char *events;
        bool present;
    } cases[] = {
        {"nobody, in neither", Spec(false, false), "", false},
        {"joins text only", Spec(false, true), "added,updated", true},
        {"joins audio too", Spec(true, true), "updated", true},
        {"the same again", Spec(true, true), "", true},
        {"energy only", energyOnly, "updated", true},
        {"hand and typing", handAndTyping, "updated,hand,typing", true},
        {"leaves text", Spec(true, false), "updated,hand,typing", true},
        {"leaves audio, kicked", kicked, "updated,removed", false},
        {"re-joins", Spec(true, false), "added,updated", true},
        {"leaves, unknown reason", unknownReason, "updated,removed", false},
    };
    HalynTest::RunOn(m_api, [&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            m_proxy->ProcessParticipantStateChangeEventItem(Item(c.item));
            EXPECT_EQ(c.events, m_log->Take());
            EXPECT_EQ(c.present, bool(m_proxy->GetParticipant(kChannel, kAlice)));
            if (std::string(c.what) == "leaves audio, kicked") {
                EXPECT_EQ(ParticipantRemovedReasonKicked, m_log->lastReason);
            }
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
        const SipUri upper("CONFCTL-1", "example.test");
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Spec(true, false)));
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Spec(true, false), kMe));
        ItemSpec other = Spec(true, false);
        other.session = SipUri("confctl-2", "example.test");
        m_proxy->ProcessParticipantStateChangeEventItem(Item(other));
        EXPECT_EQ(2u, m_proxy->GetParticipants(kChannel).size());
        EXPECT_EQ(2u, m_proxy->GetParticipants(upper).size()) << "URIs compare without case";
        m_proxy->RemoveAllParticipantsFromChannelInProxy(upper);
        EXPECT_EQ(2u, m_proxy->GetParticipants(kChannel).size()) << "the text compares exactly";
        m_proxy->RemoveAllParticipantsFromChannelInProxy(kChannel);
        EXPECT_EQ(0u, m_proxy->GetParticipants(kChannel).size());
        EXPECT_EQ(1u, m_proxy->GetParticipants(other.session).size());
        m_log->Take();
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Spec(true, false)));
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
        update->proxy = down->proxy = m_proxy.Get();
        down->shutdown = true;
        auto r = m_proxy->BeginUpdateSession(
            kMe, kChannel, "group", "session", false, m_manager, m_manager, HalynMedia::AudioConfigurationUpdate(),
            HalynMedia::VadConfiguration(100, 43, 576, 0), HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
            HalynMedia::VoiceFontTransform(), "Me", 0, VoiceProcessorProxy::Users(),
            HalynSystem::AsyncCallbackAdapter<Done>::Create(update, &Done::OnDone), nullptr);
        EXPECT_EQ(0u, r.GetError());
        m_proxy->BlockUsers(VoiceProcessorProxy::Users());  // an empty set still goes
        m_proxy->ProcessParticipantStateChangeEventItem(Item(Spec(true, false)));
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return update->calls.load() == 1; }, 10000));
    EXPECT_EQ(0u, update->error.load());
    HalynTest::RunOn(m_api, [&] {
        begun = m_proxy->BeginShutdown(HalynSystem::AsyncCallbackAdapter<Done>::Create(down, &Done::OnDone), nullptr)
                    .GetValue();
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return down->calls.load() == 1; }, 10000));
    HalynTest::RunOn(m_api, [&] {
        EXPECT_EQ(begun.Get(), down->seen.Get()) << "the handle handed back is the one that completes";
        EXPECT_EQ(0u, down->error.load());
        EXPECT_TRUE(m_proxy->GetParticipants(kChannel).empty());
        down->seen = nullptr;
        update->seen = nullptr;
    });
    begun = nullptr;
}
