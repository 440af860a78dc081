// ctest-labels: asan
// Subscriptions both ways in the object layer: two registrations through
// kamailio (one subscribes, the other's watcher is served with NOTIFYs,
// refreshed and unsubscribed), kamailio's presence server, sipp notifiers
// (NOTIFY before the 2xx, a challenge, a refused refresh), and the answers
// of the agent as events (the table of reported states, contacts, periods).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "halyn.zored/AmRegistration.h"
#include "halyn.zored/AmSubscriber.h"
#include "halyn.zored/AmSubscription.h"
#include "halyn.zored/Conversions.h"
#include "support/LogCapture.h"
#include "support/SipPeers.h"
#include "support/SipStack.h"
#include "zored/src/zored.h"

using namespace HalynZoRed;
using HalynSip::SubscriptionState;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::kErrorInvalidState;
using HalynSystem::SmartPtr;
using HalynSystem::TimeSpan;
using HalynTest::RunOn;
using HalynTest::WaitUntil;

namespace {

const SubscriptionState kUnsubscribed = HalynSip::SubscriptionStateUnsubscribed;
const SubscriptionState kSubscribing = HalynSip::SubscriptionStateSubscribing;
const SubscriptionState kSubscribed = HalynSip::SubscriptionStateSubscribed;
const SubscriptionState kUnsubscribing = HalynSip::SubscriptionStateUnsubscribing;
const SubscriptionState kClosed = HalynSip::SubscriptionStateClosed;

const char kXpidf[] =
    "<?xml version=\"1.0\"?><presence><presentity uri=\"sip:bob@halyn.test\"/><atom id=\"a1\">"
    "<address uri=\"sip:bob@halyn.test\"><status status=\"open\"/></address></atom></presence>";

// What subscriptions post and what a registration's watchers bring.
class Recorder : public HalynSystem::SharedStaObject {
public:
    struct State {
        SubscriptionState state;
        uint32_t code;
        bool operator==(const State &o) const { return state == o.state && code == o.code; }
    };
    struct Content {
        std::string from, type, body;
    };
    void Watch(HalynSip::Subscription &s) {
        s._EventSubscriptionStateChanged().AddEventListener(&Recorder::OnState, this);
        s._EventSubscriptionContentChanged().AddEventListener(&Recorder::OnContent, this);
    }
    void Unwatch(HalynSip::Subscription &s) {
        s._EventSubscriptionStateChanged().RemoveEventListener(&Recorder::OnState, this);
        s._EventSubscriptionContentChanged().RemoveEventListener(&Recorder::OnContent, this);
    }
    void Listen(HalynSip::Registration &r) {
        r._EventIncomingSubscriber().AddEventListener(&Recorder::OnSubscriber, this);
    }
    void Unlisten(HalynSip::Registration &r) {
        r._EventIncomingSubscriber().RemoveEventListener(&Recorder::OnSubscriber, this);
    }
    void OnState(const HalynSip::Subscription::EventSubscriptionStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        states.push_back({args.GetArgs()->GetState(), args.GetArgs()->GetStatusCode()});
    }
    void OnContent(const HalynSip::Subscription::EventSubscriptionContentChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(m_lock);
        const HalynSip::SubscriptionContentChangedEvent &e = *args.GetArgs();
        contents.push_back({e.GetEventFrom().GetUri().GetFullUri().c_str(), e.GetEventContentType().c_str(),
                            e.GetEventContent().c_str()});
    }
    void OnSubscriber(const HalynSip::Registration::EventIncomingSubscriber::args_t &args) {
        SmartPtr<AmSubscriber> s(args.GetArgs()->GetSubscriber());
        s->_EventSubscriberTerminated().AddEventListener(&Recorder::OnTerminated, this);
        if (!present.empty()) s->SetPresentedPresenceInformation("Bob B", "application/xpidf+xml", present.c_str(),
                                                                  HalynSip::SipHeaders());
        args.GetArgs()->SetDisposition(disposition);
        std::lock_guard<std::mutex> hold(m_lock);
        subscribers.push_back(s);
    }
    void OnTerminated(const HalynSip::Subscriber::EventSubscriberTerminated::args_t &args) {
        args.GetSender()->_EventSubscriberTerminated().RemoveEventListener(&Recorder::OnTerminated, this);
        std::lock_guard<std::mutex> hold(m_lock);
        ++terminated;
    }
    std::vector<State> States() {
        std::lock_guard<std::mutex> hold(m_lock);
        return states;
    }
    std::vector<Content> Contents() {
        std::lock_guard<std::mutex> hold(m_lock);
        return contents;
    }
    bool Reached(SubscriptionState s, int code = -1) {
        for (const State &st : States())
            if (st.state == s && (code < 0 || st.code == static_cast<uint32_t>(code))) return true;
        return false;
    }
    size_t SubscriberCount() {
        std::lock_guard<std::mutex> hold(m_lock);
        return subscribers.size();
    }
    int Terminated() {
        std::lock_guard<std::mutex> hold(m_lock);
        return terminated;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        states.clear();
        contents.clear();
    }

    uint32_t disposition = 200;
    std::string present;  // presented to each new watcher when not empty
    std::vector<SmartPtr<AmSubscriber>> subscribers;

private:
    std::mutex m_lock;
    std::vector<State> states;
    std::vector<Content> contents;
    int terminated = 0;
};

// An agent event made of SIP texts, as the agent hands it over.
struct Event {
    Event(eXosip_event_type_t type, const std::string &request, const std::string &response = "") {
        static bool ready = (parser_init(), true);
        (void)ready;
        event.type = type;
        Parse(request, &event.request);
        Parse(response, &event.response);
    }
    ~Event() {
        osip_message_free(event.request);
        osip_message_free(event.response);
    }
    static void Parse(const std::string &text, osip_message_t **out) {
        if (text.empty()) return;
        osip_message_init(out);
        ASSERT_EQ(0, osip_message_parse(*out, text.c_str(), text.size())) << text;
    }
    eXosip_event_t event{};
};

std::string SubscribeText(const std::string &expires) {
    return "SUBSCRIBE sip:bob@halyn.test SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5090;branch=z9hG4bK1\r\n"
           "From: <sip:alice@halyn.test>;tag=ours\r\nTo: <sip:bob@halyn.test>\r\nCall-ID: sub1\r\n"
           "CSeq: 1 SUBSCRIBE\r\nEvent: presence\r\n" +
           (expires.empty() ? std::string() : "Expires: " + expires + "\r\n") + "Content-Length: 0\r\n\r\n";
}

std::string AnswerText(int code, const std::string &extra = "") {
    return "SIP/2.0 " + std::to_string(code) +
           " Reason\r\nVia: SIP/2.0/UDP 127.0.0.1:5090;branch=z9hG4bK1\r\n"
           "From: <sip:alice@halyn.test>;tag=ours\r\nTo: <sip:bob@halyn.test>;tag=theirs\r\nCall-ID: sub1\r\n"
           "CSeq: 1 SUBSCRIBE\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
}

std::string NotifyText(const std::string &from, const std::string &type, const std::string &body) {
    return "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5091;branch=z9hG4bK2\r\n"
           "From: " +
           from +
           ";tag=theirs\r\nTo: <sip:alice@halyn.test>;tag=ours\r\nCall-ID: sub1\r\nCSeq: 1 NOTIFY\r\n"
           "Event: presence\r\nSubscription-State: active\r\n" +
           (type.empty() ? std::string() : "Content-Type: " + type + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class SubscriptionTest : public HalynTest::SipStackFixture {
protected:
    void TearDown() override {
        RunOn(m_apartment, [&] {
            for (auto &w : m_watched) w.second->Unwatch(*w.first);
            m_watched.clear();
            for (auto &l : m_listened) l.second->Unlisten(Reg(l.first));
            m_listened.clear();
            for (auto *r : {&m_a, &m_b}) (*r)->subscribers.clear();
        });
        HalynTest::SipStackFixture::TearDown();
    }
    // A started subscription of registration reg, watched by rec.
    SmartPtr<AmSubscription> Subscribe(size_t reg, const HalynCore::SipUri &to, const SmartPtr<Recorder> &rec,
                                       const char *accept = "application/xpidf+xml", int expiresS = 600,
                                       int retryS = 30, uint32_t *error = nullptr) {
        SmartPtr<AmSubscription> s;
        RunOn(m_apartment, [&] {
            HalynSystem::MethodResult<HalynSip::SubscriptionPtr> made =
                Reg(reg).CreateSubscription(to, "presence", accept, TimeSpan::FromSeconds(expiresS),
                                            TimeSpan::FromSeconds(retryS), HalynSip::SipHeaders());
            if (error != nullptr) *error = made.GetError();
            if (made.Failed()) return;
            s = SmartPtr<AmSubscription>(made.GetValue());
            rec->Watch(*s);
            m_watched.push_back({s, rec});
        });
        return s;
    }
    void Listen(size_t reg, const SmartPtr<Recorder> &rec) {
        RunOn(m_apartment, [&] { rec->Listen(Reg(reg)); });
        m_listened.push_back({reg, rec});
    }

    SmartPtr<Recorder> m_a = SmartPtr<Recorder>::FromNew(new Recorder());
    SmartPtr<Recorder> m_b = SmartPtr<Recorder>::FromNew(new Recorder());
    std::vector<std::pair<SmartPtr<AmSubscription>, SmartPtr<Recorder>>> m_watched;
    std::vector<std::pair<size_t, SmartPtr<Recorder>>> m_listened;
};

const HalynSip::RegistrationState kRegistered = HalynSip::RegistrationStateRegistered;

}  // namespace

// alice subscribes to bob through kamailio; bob's watcher gets his document
// 2 s after it is presented, the refresh and the unsubscription reach it.
TEST_F(SubscriptionTest, TwoRegistrationsThroughKamailio) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    m_b->present = kXpidf;
    Listen(b, m_b);
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));

    SmartPtr<AmSubscription> s = Subscribe(a, HalynCore::SipUri("bob", "halyn.test"), m_a);
    ASSERT_TRUE(s);
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kSubscribed, 200); }, 10000)) << kam.process.Log();
    EXPECT_EQ((std::vector<Recorder::State>{{kSubscribing, 0}, {kSubscribed, 0}, {kSubscribed, 200}}),
              m_a->States());
    ASSERT_EQ(1u, m_b->SubscriberCount());
    SmartPtr<AmSubscriber> watcher = m_b->subscribers[0];
    RunOn(m_apartment, [&] {
        EXPECT_EQ("sip:alice@halyn.test", std::string(watcher->GetFrom().GetUri().GetFullUri().c_str()));
        EXPECT_EQ("sip:bob@halyn.test", std::string(watcher->GetTo().GetFullUri().c_str()));
        EXPECT_EQ(1u, Reg(b).GetSubscriberCount());
        // Armed with the SUBSCRIBE's own Expires, not the client's 20 ms.
        EXPECT_TRUE(watcher->IsExpiryTimerRunning());
        EXPECT_EQ(600, watcher->GetExpiryTimerInterval().GetTotalSeconds());
        EXPECT_TRUE(watcher->IsNotificationPending());
        EXPECT_EQ(600, s->GetExpiration().GetTotalSeconds());
        EXPECT_EQ(570, s->GetRefreshTimerInterval().GetTotalSeconds());
    });
    ASSERT_TRUE(WaitUntil([&] { return !m_a->Contents().empty(); }, 10000));
    Recorder::Content c = m_a->Contents().back();
    EXPECT_EQ("application/xpidf+xml", c.type);
    EXPECT_EQ(kXpidf, c.body);
    EXPECT_EQ("sip:bob@halyn.test", c.from);
    RunOn(m_apartment, [&] { EXPECT_EQ("Bob B", std::string(s->GetEventFrom().GetDisplayName().c_str())); });

    // The refresh reaches bob's watcher through its dialog.
    m_a->Clear();
    RunOn(m_apartment, [&] { s->ForceRefresh(); });
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kSubscribed, 200); }, 10000));
    RunOn(m_apartment, [&] { EXPECT_EQ(570, s->GetRefreshTimerInterval().GetTotalSeconds()); });
    EXPECT_EQ(0, m_b->Terminated());

    // The unsubscription: alice's side closes, bob's watcher ends.
    RunOn(m_apartment, [&] { Reg(a).DeleteSubscription(HalynSip::SubscriptionPtr(s)); });
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kClosed); }, 10000));
    EXPECT_EQ(kUnsubscribing, m_a->States()[1].state);
    ASSERT_TRUE(WaitUntil([&] { return m_b->Terminated() == 1; }, 10000));
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(a).GetSubscriptionCount());
        EXPECT_EQ(0u, Reg(b).GetSubscriberCount());
        EXPECT_EQ(0, s->GetSid());
        EXPECT_EQ(0, s->GetDid());
        EXPECT_TRUE(watcher->IsTerminated());
        // Once over, Terminate does nothing more.
        watcher->Terminate();
    });
    EXPECT_EQ(0u, Rec(a).Copy(Rec(a).notifies).size());
}

// Watchers nobody refreshes (SUBSCRIBEs of the glue, which never refreshes)
// end at their Expires; the registration's Stop ends the rest.
TEST_F(SubscriptionTest, WatchersEndAtTheirExpiryAndAtStop) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_b);
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(b, kRegistered));
    std::string route = "sip:127.0.0.1:" + std::to_string(kam.port);
    int sid = 0;
    RunOn(m_apartment, [&] {
        sid = am_subscription_start("<sip:carol@halyn.test>", "<sip:bob@halyn.test>", route.c_str(), "presence",
                                    "application/xpidf+xml", 2, "carol", "");
    });
    ASSERT_GT(sid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_b->SubscriberCount() == 1; }, 10000)) << kam.process.Log();
    RunOn(m_apartment, [&] { EXPECT_EQ(2, m_b->subscribers[0]->GetExpiryTimerInterval().GetTotalSeconds()); });
    ASSERT_TRUE(WaitUntil([&] { return m_b->Terminated() == 1; }, 6000));
    RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(b).GetSubscriberCount()); });

    // Without Expires: the agent's 3600 s, never the client's default.
    RunOn(m_apartment, [&] {
        osip_message_t *request = nullptr;
        ASSERT_EQ(0, am_subscription_build_initial(&request, "<sip:dave@halyn.test>", "<sip:bob@halyn.test>",
                                                   route.c_str(), "presence", "application/xpidf+xml", 600));
        for (int i = osip_list_size(&request->headers) - 1; i >= 0; --i) {
            auto *h = static_cast<osip_header_t *>(osip_list_get(&request->headers, i));
            if (osip_strcasecmp(h->hname, "Expires") == 0) {
                osip_list_remove(&request->headers, i);
                osip_header_free(h);
            }
        }
        ExoSipAutoLock lock;
        EXPECT_GT(eXosip_subscribe_send_initial_request(request), 0);
    });
    ASSERT_TRUE(WaitUntil([&] { return m_b->SubscriberCount() == 2; }, 10000));
    RunOn(m_apartment, [&] {
        EXPECT_EQ(kDefaultInSubscriptionSeconds, m_b->subscribers[1]->GetExpiryTimerInterval().GetTotalSeconds());
        EXPECT_EQ(1u, Reg(b).GetSubscriberCount());
        Reg(b).Stop();
    });
    ASSERT_TRUE(WaitUntil([&] { return m_b->Terminated() == 2; }, 10000));
    RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(b).GetSubscriberCount()); });
}

namespace {

// A subscription started towards a silent peer, fed the agent's answers.
class SubscriptionEvents : public SubscriptionTest {
protected:
    void SetUp() override {
        SubscriptionTest::SetUp();
        m_reg = AddRegistration(m_peer.Port(), "alice");
    }
    SmartPtr<AmSubscription> Started(int expiresS = 1200, int retryS = 30) {
        return Subscribe(m_reg, HalynCore::SipUri("bob", "halyn.test"), m_a, "application/xpidf+xml", expiresS, retryS);
    }
    // Hands event to s (its sid, the given did) and waits for what it posts.
    void Feed(const SmartPtr<AmSubscription> &s, Event &e, int did = 7) {
        RunOn(m_apartment, [&] {
            e.event.sid = s->GetSid();
            e.event.did = did;
            s->DispatchEvent(e.event);
        });
        RunOn(m_apartment, [] {});
    }
    HalynTest::RawUdpPeer m_peer;
    size_t m_reg = 0;
};

}  // namespace

TEST_F(SubscriptionEvents, AnswersSetContactAndRefreshPeriod) {
    struct Case {
        const char *extra;  // headers of the 2xx
        int expiresS;       // configured
        int64_t refreshMs;
        const char *contact;
    } cases[] = {
        {"Expires: 1200\r\nContact: <sip:bob@10.0.0.1:5070>\r\n", 600, 1170000, "sip:bob@10.0.0.1:5070"},
        {"Contact: <sip:bob@10.0.0.1>\r\n", 1200, 1170000, "sip:bob@10.0.0.1"},
        {"Expires: 20\r\nContact: <sip:10.0.0.1:5070>\r\n", 600, 10000, ""},
        {"Expires: 1\r\n", 600, 1000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        m_a->Clear();
        SmartPtr<AmSubscription> s = Started(c.expiresS);
        ASSERT_TRUE(s);
        Event ok(EXOSIP_SUBSCRIPTION_ANSWERED, SubscribeText(std::to_string(c.expiresS)), AnswerText(200, c.extra));
        Feed(s, ok);
        EXPECT_EQ((std::vector<Recorder::State>{{kSubscribing, 0}, {kSubscribed, 0}, {kSubscribed, 200}}),
                  m_a->States());
        RunOn(m_apartment, [&] {
            EXPECT_EQ(c.refreshMs, s->GetRefreshTimerInterval().GetTotalMilliseconds());
            EXPECT_FALSE(s->IsRetryTimerRunning());
            EXPECT_EQ(7, s->GetDid());
            EXPECT_EQ(c.contact, std::string(s->GetContact().GetFullUri().c_str()));
        });
        // A refresh's 2xx grants another Expires: the period stays.
        Event again(EXOSIP_SUBSCRIPTION_ANSWERED, SubscribeText("600"), AnswerText(200, "Expires: 3000\r\n"));
        Feed(s, again);
        RunOn(m_apartment, [&] { EXPECT_EQ(c.refreshMs, s->GetRefreshTimerInterval().GetTotalMilliseconds()); });
        EXPECT_EQ((Recorder::State{kSubscribed, 200}), m_a->States().back());
        // A Start on a live subscription sends nothing.
        RunOn(m_apartment, [&] { EXPECT_EQ(kErrorInvalidState, s->Start().GetError()); });
    }
}

TEST_F(SubscriptionEvents, FailuresReportedAndRetried) {
    struct Case {
        eXosip_event_type_t type;
        int code;             // 0: no answer
        const char *expires;  // of the failed SUBSCRIBE
        SubscriptionState reported;
        uint32_t reportedCode;
        bool retried;  // a closed one is dropped by its owners: it stops
    } cases[] = {
        {EXOSIP_SUBSCRIPTION_REQUESTFAILURE, 401, "600", kUnsubscribed, 401, true},
        {EXOSIP_SUBSCRIPTION_NOANSWER, 0, "600", kUnsubscribed, 408, true},
        {EXOSIP_SUBSCRIPTION_REQUESTFAILURE, 481, "0", kClosed, 481, false},
        {EXOSIP_SUBSCRIPTION_REQUESTFAILURE, 481, "3600", kUnsubscribed, 481, true},
        {EXOSIP_SUBSCRIPTION_SERVERFAILURE, 503, "600", kUnsubscribed, 503, true},
        {EXOSIP_SUBSCRIPTION_CLOSED, 0, "600", kClosed, 400, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code) + "/" + c.expires);
        m_a->Clear();
        SmartPtr<AmSubscription> s = Started(600, 0);
        ASSERT_TRUE(s);
        Event failed(c.type, SubscribeText(c.expires), c.code ? AnswerText(c.code) : "");
        Feed(s, failed, 0);
        EXPECT_EQ((Recorder::State{c.reported, c.reportedCode}), m_a->States().back());
        RunOn(m_apartment, [&] {
            EXPECT_EQ(kSubscribing, s->GetState());  // a failure keeps the stored state
            EXPECT_EQ(0, s->GetSid());
            // Restarted every second at least, never by a zero interval.
            EXPECT_EQ(c.retried, s->IsRetryTimerRunning());
            if (c.retried) {
                EXPECT_EQ(1000, s->GetRetryTimerInterval().GetTotalMilliseconds());
            }
            EXPECT_EQ(c.reported == kClosed ? 0u : 1u, Reg(m_reg).GetSubscriptionCount());
            s->Stop();
        });
    }
}

TEST_F(SubscriptionEvents, OneChallengeIsTheAgents) {
    SmartPtr<AmSubscription> s = Started();
    ASSERT_TRUE(s);
    Event first(EXOSIP_SUBSCRIPTION_REQUESTFAILURE, SubscribeText("1200"), AnswerText(407));
    Feed(s, first, 0);
    EXPECT_EQ(1u, m_a->States().size());
    Event second(EXOSIP_SUBSCRIPTION_REQUESTFAILURE, SubscribeText("1200"), AnswerText(407));
    Feed(s, second, 0);
    EXPECT_EQ((Recorder::State{kUnsubscribed, 407}), m_a->States().back());
    RunOn(m_apartment, [&] {
        EXPECT_TRUE(s->IsRetryTimerRunning());
        EXPECT_EQ(30, s->GetRetryTimerInterval().GetTotalSeconds());
    });
}

TEST_F(SubscriptionEvents, NotifyContentPostedOncePerChange) {
    SmartPtr<AmSubscription> s = Started();
    ASSERT_TRUE(s);
    // One that overtakes the 2xx names our sid only.
    Event early(EXOSIP_SUBSCRIPTION_NOTIFY, NotifyText("<sip:bob@halyn.test>", "application/xpidf+xml", kXpidf));
    RunOn(m_apartment, [&] {
        early.event.sid = s->GetSid();
        early.event.did = 7;
        EXPECT_TRUE(Reg(m_reg).OwnsSubscriptionCorrespondingToNotify(early.event));
        Reg(m_reg).DispatchIncomingNotify(early.event);
    });
    ASSERT_TRUE(WaitUntil([&] { return m_a->Contents().size() == 1; }));
    Event ok(EXOSIP_SUBSCRIPTION_ANSWERED, SubscribeText("1200"), AnswerText(200));
    Feed(s, ok);
    Event same(EXOSIP_SUBSCRIPTION_NOTIFY, NotifyText("<sip:bob@halyn.test>", "application/xpidf+xml", kXpidf));
    Event empty(EXOSIP_SUBSCRIPTION_NOTIFY, NotifyText("<sip:bob@halyn.test>", "", ""));
    Event stranger(EXOSIP_SUBSCRIPTION_NOTIFY, NotifyText("<sip:eve@halyn.test>", "text/plain", "x"));
    RunOn(m_apartment, [&] {
        for (Event *e : {&same, &empty}) {
            e->event.did = 7;
            Reg(m_reg).DispatchIncomingNotify(e->event);
        }
        // Another dialog's NOTIFY is not ours, whatever it names.
        stranger.event.did = 8;
        stranger.event.sid = s->GetSid() + 100;
        EXPECT_FALSE(Reg(m_reg).OwnsSubscriptionCorrespondingToNotify(stranger.event));
        Reg(m_reg).DispatchIncomingNotify(stranger.event);
    });
    RunOn(m_apartment, [] {});
    std::vector<Recorder::Content> got = m_a->Contents();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("application/xpidf+xml", got[0].type);
    EXPECT_EQ(kXpidf, got[0].body);
    EXPECT_EQ("sip:bob@halyn.test", got[0].from);
    EXPECT_EQ("", got[1].type);
    EXPECT_EQ("", got[1].body);
}

TEST_F(SubscriptionEvents, StopsInEveryState) {
    // Subscribing: Closed with 200 at once; the agent forgets it.
    SmartPtr<AmSubscription> s = Started();
    ASSERT_TRUE(s);
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, s->Stop().GetError());
        EXPECT_EQ(0, s->GetSid());
    });
    RunOn(m_apartment, [] {});
    EXPECT_EQ((Recorder::State{kClosed, 200}), m_a->States().back());
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(m_reg).GetSubscriptionCount());
        EXPECT_EQ(kErrorInvalidState, s->Start().GetError());
        // Nothing runs: a forced refresh does nothing.
        size_t before = m_a->States().size();
        s->ForceRefresh();
        EXPECT_EQ(before, m_a->States().size());
        EXPECT_FALSE(s->IsRetryTimerRunning());
    });
    // Subscribed, but the un-SUBSCRIBE cannot go out (the agent knows no
    // such dialog): Unsubscribed at once, never waiting for an answer.
    m_a->Clear();
    SmartPtr<AmSubscription> t = Started();
    Event ok(EXOSIP_SUBSCRIPTION_ANSWERED, SubscribeText("1200"), AnswerText(200));
    Feed(t, ok, 4242);
    RunOn(m_apartment, [&] { t->Stop(); });
    RunOn(m_apartment, [] {});
    EXPECT_EQ((Recorder::State{kUnsubscribed, 0}), m_a->States().back());
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0, t->GetSid());
        EXPECT_FALSE(t->IsRefreshTimerRunning());
    });
}

TEST_F(SubscriptionEvents, RequestsThatCouldChangeTheSubscribeAreRefused) {
    struct Case {
        const char *event, *accept;
        HalynSip::SipHeaders headers;
    };
    HalynSip::SipHeaders split;
    HalynSip::AddSipHeader(split, HalynSip::SipHeader("X-Note", "a\r\nContact: <sip:eve@evil>"));
    Case cases[] = {{"pres ence", "application/xpidf+xml", {}},
                    {"presence\r\nX: 1", "application/xpidf+xml", {}},
                    {"presence", "application/xpidf+xml\r\nX: 1", {}},
                    {"presence", "application/xpidf+xml", split}};
    RunOn(m_apartment, [&] {
        for (const Case &c : cases) {
            EXPECT_EQ(kErrorBadHeaderOrContentType,
                      Reg(m_reg)
                          .CreateSubscription(HalynCore::SipUri("bob", "halyn.test"), c.event, c.accept,
                                              TimeSpan::FromSeconds(60), TimeSpan::FromSeconds(30), c.headers)
                          .GetError());
        }
        // No URI: the builder refuses it.
        EXPECT_EQ(static_cast<uint32_t>(-1), Reg(m_reg)
                                                 .CreateSubscription(HalynCore::SipUri(), "presence", "a/b",
                                                                     TimeSpan::FromSeconds(60),
                                                                     TimeSpan::FromSeconds(30), HalynSip::SipHeaders())
                                                 .GetError());
        EXPECT_EQ(0u, Reg(m_reg).GetSubscriptionCount());
    });
    EXPECT_EQ("", m_peer.Recv(200));
}

// sipp as the notifier: each scenario checks what we send, we check what
// it makes of the subscription.
TEST_F(SubscriptionTest, SippNotifiers) {
    RunOn(m_apartment, [] { am_option_set_password("halyn.test", "alice", "secret", "alice", 0, 0, 0); });
    struct Case {
        const char *scenario;
        bool refresh;    // a forced refresh once subscribed
        bool delete_;    // then the unsubscription
        std::vector<Recorder::State> states;  // from the refresh on (all without one)
        int sippStatus;
    } cases[] = {
        // A NOTIFY before the 2xx is not lost.
        {"subscribe_notify_first_uas.xml", false, false, {{kSubscribing, 0}, {kSubscribed, 0}, {kSubscribed, 200}}, 0},
        // One 407 is the agent's to answer.
        {"subscribe_auth_uas.xml", false, false, {{kSubscribing, 0}, {kSubscribed, 0}, {kSubscribed, 200}}, 0},
        // A refused refresh: reported, then restarted by the retry timer.
        {"subscribe_481_uas.xml", true, false, {{kUnsubscribed, 481}}, 0},
        // Refresh, then the un-SUBSCRIBE answered 200: Closed. Its NOTIFY
        // after the 200 finds no subscription (481), so sipp fails its
        // last step.
        {"subscribe_cycle_uas.xml", true, true, {{kSubscribed, 200}, {kUnsubscribing, 0}, {kClosed, 0}, {kClosed, 200}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        m_a->Clear();
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        ASSERT_TRUE(HalynTest::StartSipp(sipp, c.scenario, port, false, "", "zored_subscribe"));
        ASSERT_TRUE(HalynTest::WaitListening(port, false));
        size_t r = AddRegistration(port, "alice");
        SmartPtr<AmSubscription> s = Subscribe(r, HalynCore::SipUri("bob", "halyn.test"), m_a);
        ASSERT_TRUE(s);
        ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kSubscribed, 200) && !m_a->Contents().empty(); }, 10000))
            << sipp.Log();
        RunOn(m_apartment, [&] {
            EXPECT_EQ("sip:notifier@127.0.0.1:" + std::to_string(port),
                      std::string(s->GetContact().GetFullUri().c_str()));
        });
        if (c.refresh) {
            m_a->Clear();
            RunOn(m_apartment, [&] { s->ForceRefresh(); });
            ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(c.states[0].state, c.states[0].code); }, 10000))
                << sipp.Log();
        }
        if (c.delete_) {
            RunOn(m_apartment, [&] { Reg(r).DeleteSubscription(HalynSip::SubscriptionPtr(s)); });
            ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kClosed, 200); }, 10000)) << sipp.Log();
            RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(r).GetSubscriptionCount()); });
        }
        EXPECT_EQ(c.sippStatus, sipp.Wait(10000)) << sipp.Log();
        EXPECT_EQ(c.states, m_a->States());
        if (std::string(c.scenario) == "subscribe_481_uas.xml") {
            RunOn(m_apartment, [&] {
                EXPECT_TRUE(s->IsRetryTimerRunning());
                EXPECT_EQ(0, s->GetDid());
                s->Stop();
            });
        }
        EXPECT_EQ(0u, Rec(r).Copy(Rec(r).notifies).size());
    }
}

// kamailio's presence server: bob subscribes to alice's published document
// (the server takes only PIDF) and unsubscribes; the server's last NOTIFY
// raises nothing outside the dialog.
TEST_F(SubscriptionTest, KamailioPresenceServer) {
    if (!HalynTest::HavePresenceServer()) GTEST_SKIP() << "kamailio presence modules are not installed";
    int port = HalynTest::FreePort();
    std::string server = "127.0.0.1:" + std::to_string(port);
    HalynTest::PeerProcess kam;
    ASSERT_TRUE(HalynTest::StartPresenceServer(kam, port, "zored_presence", {"SERVER_ADDRESS=\"sip:" + server + "\""}));
    ASSERT_TRUE(HalynTest::WaitListening(port, false)) << kam.Log();
    const std::string alice = "<sip:alice@" + server + ">";
    const std::string pidf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "entity=\"sip:alice@127.0.0.1\"><tuple id=\"t1\"><status><basic>open</basic></status></tuple></presence>";
    RunOn(m_apartment, [&] {
        ExoSipAutoLock lock;
        osip_message_t *m = nullptr;
        ASSERT_EQ(0, eXosip_build_publish(&m, alice.c_str(), alice.c_str(), "", "presence", "60",
                                          "application/pidf+xml", pidf.c_str()));
        ASSERT_GT(eXosip_publish(m, alice.c_str()), 0);
    });
    size_t r = AddRegistration(port, "bob");
    // Give the PUBLISH its answer before the SUBSCRIBE asks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SmartPtr<AmSubscription> s = Subscribe(r, HalynCore::SipUri("alice", server.c_str()), m_a, "application/pidf+xml", 60);
    ASSERT_TRUE(s);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::vector<Recorder::Content> got = m_a->Contents();
            return m_a->Reached(kSubscribed, 200) && !got.empty() &&
                   got.back().body.find("<basic>open</basic>") != std::string::npos;
        },
        10000))
        << kam.Log();
    EXPECT_EQ("application/pidf+xml", m_a->Contents().back().type);

    RunOn(m_apartment, [&] { Reg(r).DeleteSubscription(HalynSip::SubscriptionPtr(s)); });
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kClosed); }, 10000)) << kam.Log();
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(r).GetSubscriptionCount());
        EXPECT_EQ(0, s->GetSid());
    });
    // Whatever the server sends after the close stays inside the agent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0u, Rec(r).Copy(Rec(r).notifies).size());
    EXPECT_EQ(kClosed, m_a->States().back().state);
    kam.Stop();
}

// A sipp watcher of bob through kamailio: served with the presented
// document, refreshed without a new event, a refused NOTIFY leaves the
// subscription, and its unsubscription ends it with a last NOTIFY.
TEST_F(SubscriptionTest, SippWatcherThroughKamailio) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t b = AddRegistration(kam.port, "bob");
    m_b->present = kXpidf;
    Listen(b, m_b);
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(b, kRegistered));
    HalynTest::PeerProcess sipp;
    ASSERT_TRUE(HalynTest::StartSipp(sipp, "insubscribe_watcher_uac.xml", HalynTest::FreePort(), false,
                                     "127.0.0.1:" + std::to_string(kam.port), "zored_watcher", {"-s", "bob"}));
    ASSERT_TRUE(WaitUntil([&] { return m_b->SubscriberCount() == 1; }, 10000)) << sipp.Log();
    SmartPtr<AmSubscriber> watcher = m_b->subscribers[0];
    bool sent = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            RunOn(m_apartment, [&] { sent = !watcher->IsNotificationPending(); });
            return sent;
        },
        10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string closed = kXpidf;
    closed.replace(closed.find("open"), 4, "closed");
    RunOn(m_apartment, [&] {
        watcher->SetPresentedPresenceInformation("Bob B", "application/xpidf+xml", closed.c_str(),
                                                 HalynSip::SipHeaders());
        EXPECT_EQ(closed, std::string(watcher->GetPresentedContent().c_str()));
    });
    ASSERT_TRUE(WaitUntil([&] { return m_b->Terminated() == 1; }, 15000)) << sipp.Log();
    EXPECT_EQ(0, sipp.Wait(10000)) << sipp.Log();
    // The refresh raised no second event.
    EXPECT_EQ(1u, m_b->SubscriberCount());
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(b).GetSubscriberCount());
        EXPECT_EQ("sip:watcher@127.0.0.1", std::string(watcher->GetFrom().GetUri().GetFullUri().c_str()).substr(0, 21));
    });
}

TEST_F(SubscriptionEvents, IncomingSubscribesThatMakeNoWatcher) {
    Listen(m_reg, m_b);
    const std::string contact = "Contact: <sip:watcher@127.0.0.1:5999>\r\n";
    std::string unsubscribe = SubscribeText("0");
    unsubscribe.insert(unsubscribe.find("Content-Length"), contact);
    std::string fresh = SubscribeText("60");
    fresh.insert(fresh.find("Content-Length"), contact);
    Event zero(EXOSIP_IN_SUBSCRIPTION_NEW, unsubscribe);
    Event refused(EXOSIP_IN_SUBSCRIPTION_NEW, fresh);
    HalynTest::LogCapture log;
    uint32_t saved = HalynSystem::GetLogMask();
    HalynSystem::SetLogMask(saved | HalynSystem::LogWarning | HalynSystem::LogError);
    m_b->disposition = 403;
    RunOn(m_apartment, [&] {
        // Expires 0 in a dialog we hold no watcher for: answered, no event.
        zero.event.did = 99;
        Reg(m_reg).DispatchIncomingSubscriberEvent(zero.event);
        EXPECT_EQ(0u, m_b->SubscriberCount());
        // Refused by the listener: the agent ends the dialog, so do we.
        refused.event.did = 100;
        Reg(m_reg).DispatchIncomingSubscriberEvent(refused.event);
        EXPECT_EQ(1u, m_b->SubscriberCount());
        EXPECT_EQ(0u, Reg(m_reg).GetSubscriberCount());
        EXPECT_FALSE(Reg(m_reg).OwnsSubscriberCorrespondingToNotify(100));
    });
    HalynSystem::SetLogMask(saved);
    log.Stop();
    EXPECT_NE(std::string::npos, log.Text().find("Unexpected Incoming Subscriber Expiration"));
}

// What a watcher is sent: the last of quick changes, once; nothing for an
// unchanged or refused document; no body without a content type.
TEST_F(SubscriptionTest, WatcherNotificationsFollowTheLastChange) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_b);
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));
    SmartPtr<AmSubscription> s = Subscribe(a, HalynCore::SipUri("bob", "halyn.test"), m_a);
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kSubscribed, 200) && m_b->SubscriberCount() == 1; }, 10000));
    SmartPtr<AmSubscriber> w = m_b->subscribers[0];
    auto present = [&](const char *name, const char *type, const std::string &body) {
        RunOn(m_apartment, [&] { w->SetPresentedPresenceInformation(name, type, body.c_str(), HalynSip::SipHeaders()); });
    };
    for (const char *doc : {"one", "two", "three"}) {
        present("Bob", "text/plain", doc);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    auto third = std::chrono::steady_clock::now() - std::chrono::milliseconds(300);
    ASSERT_TRUE(WaitUntil([&] { return !m_a->Contents().empty(); }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - third, std::chrono::milliseconds(1900));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(1u, m_a->Contents().size());
    EXPECT_EQ("three", m_a->Contents()[0].body);

    // The same again, and refused ones: no NOTIFY, nothing stored.
    present("Bob", "text/plain", "three");
    present("Bob", "text/plain\r\nX-Evil: 1", "four");
    HalynSip::SipHeaders split;
    HalynSip::AddSipHeader(split, HalynSip::SipHeader("X-Note", "a\r\nEvent: x"));
    RunOn(m_apartment, [&] {
        EXPECT_FALSE(w->IsNotificationPending());
        w->SetPresentedPresenceInformation("Bob", "text/plain", "five", split);
        EXPECT_FALSE(w->IsNotificationPending());
        EXPECT_EQ("three", std::string(w->GetPresentedContent().c_str()));
    });
    // Content without a type goes as a NOTIFY without a body.
    present("Bob", "", "six");
    ASSERT_TRUE(WaitUntil([&] { return m_a->Contents().size() == 2; }, 10000));
    EXPECT_EQ("", m_a->Contents()[1].body);
    EXPECT_EQ("", m_a->Contents()[1].type);
}

TEST_F(SubscriptionTest, WatcherWithoutDialogSendsAndPostsNothing) {
    RunOn(m_apartment, [&] {
        SmartPtr<AmSubscriber> w = AmSubscriber::Create(HalynSip::SipFrom(HalynCore::SipUri("eve", "halyn.test"), "", ""),
                                                        HalynCore::SipUri("bob", "halyn.test"),
                                                        HalynCore::SipUri("eve", "127.0.0.1:5999"), 0,
                                                        TimeSpan::FromSeconds(60));
        w->_EventSubscriberTerminated().AddEventListener(&Recorder::OnTerminated, m_b.Get());
        EXPECT_FALSE(w->IsExpiryTimerRunning());
        w->SetPresentedPresenceInformation("Bob", "text/plain", "x", HalynSip::SipHeaders());
        EXPECT_FALSE(w->IsNotificationPending());
        EXPECT_EQ("", std::string(w->GetPresentedContent().c_str()));
        w->Terminate();
        EXPECT_FALSE(w->IsTerminated());
        w->_EventSubscriberTerminated().RemoveEventListener(&Recorder::OnTerminated, m_b.Get());
    });
    RunOn(m_apartment, [] {});
    EXPECT_EQ(0, m_b->Terminated());
}

// The registration's Stop ends its subscriptions with an un-SUBSCRIBE each
// and is Unregistered without waiting for their answers.
TEST_F(SubscriptionTest, RegistrationStopUnsubscribes) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start());
    size_t a = AddRegistration(kam.port, "alice");
    size_t b = AddRegistration(kam.port, "bob");
    Listen(b, m_b);
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));
    SmartPtr<AmSubscription> s = Subscribe(a, HalynCore::SipUri("bob", "halyn.test"), m_a);
    ASSERT_TRUE(WaitUntil([&] { return m_a->Reached(kSubscribed, 200) && m_b->SubscriberCount() == 1; }, 10000));
    RunOn(m_apartment, [&] {
        Reg(a).Stop();
        EXPECT_EQ(0u, Reg(a).GetSubscriptionCount());
        EXPECT_EQ(kUnsubscribing, s->GetState());
    });
    ASSERT_TRUE(WaitForState(a, HalynSip::RegistrationStateUnregistered));
    ASSERT_TRUE(WaitUntil([&] { return m_b->Terminated() == 1; }, 10000));
}
