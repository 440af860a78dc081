// ctest-labels: asan tsan
// Subscriptions both ways: ours against sipp notifiers (answers, NOTIFY
// before and after the 2xx, refresh and unsubscription in the dialog,
// challenge, 481, no answer), theirs from sipp watchers (answers, our
// NOTIFYs answered 200, 481 and not at all), the refusals, the cap and the
// clean-up, the Subscription-State texts, and kamailio's presence server.
#include "ua_test_support.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <memory>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

// The document both ways of NOTIFY carry in these tests. Bodies that come from sipp are compared
// with this text plus "\r\n", because the scenario's body ends in a line break; our own NOTIFY
// sends it without one.
const char kXpidfOpen[] =
    "<?xml version=\"1.0\"?><presence><presentity uri=\"sip:bob@halyn.test\"/><atom id=\"a1\">"
    "<address uri=\"sip:bob@halyn.test\"><status status=\"open\"/></address></atom></presence>";

// An empty string stands for no message, no body and a body of no bytes alike, so a test that
// expects "" can't tell these apart.
std::string BodyOf(const osip_message_t *m) {
    osip_body_t *b = nullptr;
    if (m == nullptr || osip_message_get_body(m, 0, &b) != 0 || b == nullptr) {
        return std::string();
    }
    // Copied by the stored length and not up to a NUL, so the byte-for-byte comparisons see just
    // what was parsed.
    return std::string(b->body, b->length);
}

// Writes the parsed header back to text, so what is compared is libosip2's rendering and not the
// bytes received. The rendered string is allocated by libosip2 and has to go back through
// osip_free once it is copied.
std::string ContentTypeOf(const osip_message_t *m) {
    char *t = nullptr;
    if (m == nullptr || m->content_type == nullptr || osip_content_type_to_str(m->content_type, &t) != 0) {
        return std::string();
    }
    std::string s = t;
    osip_free(t);
    return s;
}

// Gives -1 when there is no message or no CSeq number. No valid CSeq is negative, so a missing one
// can't pass for an expected number.
int CSeqOf(const osip_message_t *m) {
    return m != nullptr && m->cseq != nullptr && m->cseq->number != nullptr ? std::atoi(m->cseq->number) : -1;
}

// Our SUBSCRIBE to bob at port, with Accept; the sid or < 0.
int Subscribe(int port, int expires, const char *event = "presence") {
    // One lock covers the build and the send, and it is let go on return, before the caller starts
    // to wait for events. Building gives 0 on success while sending gives the new sid, which is
    // why the callers check for more than 0.
    Locked l;
    osip_message_t *s = nullptr;
    std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
    int rc = eXosip_subscribe_build_initial_request(&s, to.c_str(), "<sip:alice@halyn.test>", "", event, expires);
    if (rc != 0) {
        return rc;
    }
    // Set here because it isn't an argument of the build call; Refresh below has to add it again,
    // since a built refresh doesn't take it over.
    osip_message_set_accept(s, "application/xpidf+xml");
    return eXosip_subscribe_send_initial_request(s);
}

// Refreshes with expires above 0 and unsubscribes with 0, both in the dialog did. The built
// request has no Accept, Event or Expires, so all three are added before it is sent. The result is
// 0 on success, not a sid as for Subscribe; an unknown did gives OSIP_NOTFOUND from the build.
int Refresh(int did, int expires) {
    Locked l;
    osip_message_t *s = nullptr;
    int rc = eXosip_subscribe_build_refresh_request(did, &s);
    if (rc != 0) {
        return rc;
    }
    osip_message_set_accept(s, "application/xpidf+xml");
    osip_message_set_header(s, "Event", "presence");
    osip_message_set_expires(s, std::to_string(expires).c_str());
    return eXosip_subscribe_send_refresh_request(did, s);
}

// The kinds the waits in this file ask for when they follow a subscription. Wrong outcomes are
// listed beside the right ones, so that a failure arrives as an unexpected type at once and not as
// a wait that runs out. At namespace scope the array behind the list lives as long as the program.
const std::initializer_list<int> kSubscriptionEvents = {
    EXOSIP_SUBSCRIPTION_CLOSED,        EXOSIP_SUBSCRIPTION_NOANSWER,       EXOSIP_SUBSCRIPTION_ANSWERED,
    EXOSIP_SUBSCRIPTION_REDIRECTED,    EXOSIP_SUBSCRIPTION_REQUESTFAILURE, EXOSIP_SUBSCRIPTION_SERVERFAILURE,
    EXOSIP_SUBSCRIPTION_GLOBALFAILURE, EXOSIP_SUBSCRIPTION_NOTIFY,         EXOSIP_IN_SUBSCRIPTION_NEW,
    EXOSIP_NOTIFICATION_NOANSWER,      EXOSIP_NOTIFICATION_ANSWERED,       EXOSIP_NOTIFICATION_REQUESTFAILURE,
    EXOSIP_NOTIFICATION_SERVERFAILURE, EXOSIP_NOTIFICATION_GLOBALFAILURE};

// The next subscription event, which must be of type want.
struct Next {
    // Owned by this object and freed with it: whatever a test needs later (did, tid, a Call-ID)
    // has to be copied out before the block ends. A Next must not be copied, as both copies would
    // free the same event.
    eXosip_event_t *e = nullptr;
    // Takes one event and checks it, so events have to come in the order the test names them; one
    // of another listed kind fails the check and is used up. Only EXPECT can be used here, because
    // ASSERT returns and a constructor can't hold it; a test that must stop asserts Is()
    // afterwards.
    Next(int want, int timeoutMs = 5000) {
        e = WaitEvent(kSubscriptionEvents, timeoutMs);
        EXPECT_NE(e, nullptr) << "no event " << want;
        if (e != nullptr) {
            EXPECT_EQ(e->type, want) << e->textinfo;
        }
    }
    ~Next() { eXosip_event_free(e); }
    // False for a wait that ran out as well as for another type, so an ASSERT_TRUE on it guards
    // the accesses through -> that follow.
    bool Is(int want) const { return e != nullptr && e->type == want; }
    eXosip_event_t *operator->() const { return e; }
};

class UaSubscribe : public ::testing::Test {
protected:
    // With s_trustAllSenders off, a SUBSCRIBE from these local peers is answered 403 and raises no
    // event, as RefusedSubscribesRaiseNothing shows. The tests with watchers depend on it being
    // on.
    void SetUp() override {
        ASSERT_TRUE(m_agent.Ok());
        Core::s_trustAllSenders = true;
    }
    // These are statics that outlive the agent, so a limit or timeout lowered by one test would
    // carry over into the next. GoogleTest runs this before the fixture's members are destroyed,
    // so m_agent is still there.
    void TearDown() override {
        Core::s_trustAllSenders = false;
        Core::s_serverAnswerTimeoutMs = kServerAnswerTimeoutMs;
        InSubscriptions::s_maxPerRegistration = kMaxInSubscriptionsPerRegistration;
        InSubscriptions::s_maxOverall = kMaxInSubscriptions;
    }
    // A registration of ours (built, not sent) whose Contact has line: a
    // Request-URI naming it is ours.
    void RegisterLine(const std::string &line) {
        Locked l;
        osip_message_t *reg = nullptr;
        std::string contact = "<sip:ua@127.0.0.1:" + std::to_string(m_agent.UdpPort()) + ";line=" + line + ">";
        ASSERT_GT(eXosip_register_build_initial_register("<sip:ua@halyn.test>", "sip:127.0.0.1:5999", contact.c_str(),
                                                         600, &reg),
                  0);
        osip_message_free(reg);
    }
    // sipp as the notifier, our agent subscribing.
    bool StartNotifier(Child &sipp, const char *scenario, int &port, const std::vector<std::string> &extra = {}) {
        // The port is chosen here and handed back for the SUBSCRIBE. The wait matters because a
        // request sent before sipp has its socket would be lost and come again only with the
        // retransmission, which upsets the timing.
        port = FreePort();
        return StartSipp(sipp, scenario, port, false, "", scenario, extra) && WaitListening(port, false);
    }
    // sipp as the watcher, subscribing to our agent.
    bool StartWatcher(Child &sipp, const char *scenario, const std::vector<std::string> &extra = {}) {
        // Has to come before sipp starts: sipp sends the first request here, and a SUBSCRIBE on a
        // line that no registration has is answered 404.
        RegisterLine("0123456789abcdef");  // the line the scenarios subscribe to
        return StartSipp(sipp, scenario, FreePort(), false, "127.0.0.1:" + std::to_string(m_agent.UdpPort()), scenario,
                         extra);
    }
    // UDP only; the TCP test makes its own agent with the two flags the other way round. It is
    // built before SetUp and destroyed after TearDown, so each test has a fresh one.
    Agent m_agent{true, false};
};

TEST(UaSubscribeText, SubscriptionStateReadAndWritten) {
    // What reading has to keep to: state and reason are compared as whole tokens and without
    // regard to case, so "Active " and "TIMEOUT" match while "activeX" and "timeouts" don't. A
    // reason that is missing, has no value or isn't known reads as DEACTIVATED, also for states
    // that have no reason at all. "xreason" must not be found as "reason".
    struct Read {
        const char *header;  // null: none
        int status;
        int reason;
    } reads[] = {
        {nullptr, EXOSIP_SUBCRSTATE_UNKNOWN, DEACTIVATED},
        {"pending;expires=600", EXOSIP_SUBCRSTATE_PENDING, DEACTIVATED},
        {"Active ; expires=60", EXOSIP_SUBCRSTATE_ACTIVE, DEACTIVATED},
        {"activeX;expires=60", EXOSIP_SUBCRSTATE_UNKNOWN, DEACTIVATED},
        {"terminated;reason=deactivated", EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED},
        {"terminated;reason=probation;retry-after=30", EXOSIP_SUBCRSTATE_TERMINATED, PROBATION},
        {"terminated;reason=rejected", EXOSIP_SUBCRSTATE_TERMINATED, REJECTED},
        {"terminated; reason=TIMEOUT", EXOSIP_SUBCRSTATE_TERMINATED, TIMEOUT},
        {"terminated;reason=giveup", EXOSIP_SUBCRSTATE_TERMINATED, GIVEUP},
        {"terminated;reason=noresource", EXOSIP_SUBCRSTATE_TERMINATED, NORESOURCE},
        {"terminated;xreason=timeout", EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED},
        {"terminated;reason=timeouts", EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED},
        {"terminated;reason", EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED},
        {";;;", EXOSIP_SUBCRSTATE_UNKNOWN, DEACTIVATED},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.header != nullptr ? r.header : "(none)");
        osip_message_t *m = nullptr;
        ASSERT_EQ(osip_message_init(&m), 0);
        if (r.header != nullptr) {
            osip_message_set_header(m, "Subscription-State", r.header);
        }
        // Neither value is a result the table expects, so an output that ParseSubscriptionState
        // left unset would show.
        int status = -1, reason = -1;
        ParseSubscriptionState(m, status, reason);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(reason, r.reason);
        osip_message_free(m);
    }
    // The way back: pending and active carry the seconds left and ignore the reason, terminated
    // carries the reason and ignores the seconds. Time already past is written as 0, so -5 gives
    // "active;expires=0". A state or reason that has no text gives an empty string, which the
    // NOTIFY builder turns into a refusal.
    struct Write {
        int state, reason;
        long remaining;
        const char *text;
    } writes[] = {
        {EXOSIP_SUBCRSTATE_PENDING, 0, 600, "pending;expires=600"},
        {EXOSIP_SUBCRSTATE_ACTIVE, 4, 59, "active;expires=59"},
        {EXOSIP_SUBCRSTATE_ACTIVE, 0, -5, "active;expires=0"},
        {EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED, 0, "terminated;reason=deactivated"},
        {EXOSIP_SUBCRSTATE_TERMINATED, PROBATION, 0, "terminated;reason=probation"},
        {EXOSIP_SUBCRSTATE_TERMINATED, REJECTED, 0, "terminated;reason=rejected"},
        {EXOSIP_SUBCRSTATE_TERMINATED, TIMEOUT, 0, "terminated;reason=timeout"},
        {EXOSIP_SUBCRSTATE_TERMINATED, GIVEUP, 0, "terminated;reason=giveup"},
        {EXOSIP_SUBCRSTATE_TERMINATED, NORESOURCE, 0, "terminated;reason=noresource"},
        {EXOSIP_SUBCRSTATE_TERMINATED, 6, 0, ""},
        {EXOSIP_SUBCRSTATE_TERMINATED, -1, 0, ""},
        {EXOSIP_SUBCRSTATE_UNKNOWN, 0, 0, ""},
        {4, 0, 0, ""},
    };
    for (const Write &w : writes) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(SubscriptionStateText(w.state, w.reason, w.remaining), w.text);
    }
}

TEST(UaSubscribeText, EventAndAcceptChecks) {
    // One table for both checks, since what is good for one is mostly bad for the other: an Event
    // is a token with parameters, an Accept a list of type/subtype. Empty text is a good Accept
    // but no Event. Text with CR LF fails both, as it would otherwise start a header of its own in
    // the request.
    struct Case {
        const char *text;
        bool event, accept;
    } cases[] = {
        {"presence", true, false},
        {"presence.winfo", true, false},
        {"presence;id=7", true, false},
        {"presence;id=\"a b\"", true, false},
        {"application/xpidf+xml", false, true},
        {"application/pidf+xml;q=0.5, application/xpidf+xml", false, true},
        {"*/*", false, true},
        {"", false, true},
        {"presence\r\nX: y", false, false},
        {"pres ence", false, false},
        {"presence;=1", false, false},
        {"application/", false, false},
        {"text/plain;q", false, true},
        {"application/xpidf+xml,", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidEvent(c.text), c.event);
        EXPECT_EQ(IsValidAccept(c.text), c.accept);
    }
    // Both sides of the limit: one character over is refused, the exact length is still taken.
    EXPECT_FALSE(IsValidEvent(std::string(kMaxEventLength + 1, 'a').c_str()));
    EXPECT_TRUE(IsValidEvent(std::string(kMaxEventLength, 'a').c_str()));
    std::string longAccept;
    // Adds four characters a turn until the text is past the limit. The "a/b" after the loop
    // closes the list, because a trailing comma is refused by itself and the test would then pass
    // for the wrong reason.
    while (longAccept.size() <= kMaxAcceptLength) {
        longAccept += "a/b,";
    }
    longAccept += "a/b";
    EXPECT_FALSE(IsValidAccept(longAccept.c_str()));
    // Space after the semicolon doesn't count, but the id parameter and the case of the package
    // name do. So an id=1 subscription isn't the same as one without an id.
    EXPECT_TRUE(SameEvent("presence", "presence"));
    EXPECT_TRUE(SameEvent("presence;id=1", "presence; id=1"));
    EXPECT_FALSE(SameEvent("presence;id=1", "presence"));
    EXPECT_FALSE(SameEvent("presence", "Presence"));
    EXPECT_FALSE(SameEvent("presence", "presence.winfo"));
}

TEST_F(UaSubscribe, AnsweredThenNotifiedActiveWithTheDocumentAsItCame) {
    Child sipp;
    int port = 0;
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_uas.xml", port));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    int did = 0;
    {
        // Each event has its own block, so it is freed before the next wait starts. The did first
        // appears with this answer and is kept for the NOTIFY and the refresh.
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        EXPECT_EQ(e->sid, sid);
        EXPECT_GT(e->did, 0);
        did = e->did;
        ASSERT_NE(e->request, nullptr);
        ASSERT_NE(e->response, nullptr);
        EXPECT_STREQ(e->request->sip_method, "SUBSCRIBE");
        EXPECT_EQ(e->response->status_code, 200);
    }
    {
        // Must carry the same sid and did as the answer, which shows the NOTIFY was matched to the
        // dialog the 200 made. No reason was sent, hence the DEACTIVATED default.
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOTIFY));
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->did, did);
        EXPECT_GT(e->tid, 0);
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_ACTIVE);
        EXPECT_EQ(e->ss_reason, DEACTIVATED);
        ASSERT_NE(e->request, nullptr);
        EXPECT_STREQ(e->request->sip_method, "NOTIFY");
        EXPECT_EQ(ContentTypeOf(e->request), "application/xpidf+xml");
        EXPECT_EQ(BodyOf(e->request), std::string(kXpidfOpen) + "\r\n");
        Locked l;
        // Already answered by the agent.
        EXPECT_LT(eXosip_message_send_answer(e->tid, 200, nullptr), 0);
    }
    // sipp exits with 0 only when its scenario ran to the end, so this also covers what the agent
    // sent back; its log is printed otherwise.
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    // A refresh is built in the dialog without what the caller adds.
    osip_message_t *r = nullptr;
    // The next request of the dialog: the first SUBSCRIBE had CSeq 1, so this has 2. It isn't
    // sent, so it is the test's to free.
    ASSERT_EQ(eXosip_subscribe_build_refresh_request(did, &r), 0);
    EXPECT_STREQ(r->sip_method, "SUBSCRIBE");
    EXPECT_EQ(CSeqOf(r), 2);
    EXPECT_EQ(HeaderValue(r, "Event"), "");
    EXPECT_EQ(HeaderValue(r, "Expires"), "");
    EXPECT_EQ(osip_list_size(&r->accepts), 0);
    osip_message_free(r);
    // Removing the subscription takes its dialog along: a second removal fails by sid and by did,
    // and a refresh for the did finds nothing and leaves s null.
    EXPECT_EQ(eXosip_subscribe_remove(sid), 0);
    EXPECT_LT(eXosip_subscribe_remove(sid), 0);
    EXPECT_LT(eXosip_subscribe_remove(did), 0);
    osip_message_t *s = nullptr;
    EXPECT_EQ(eXosip_subscribe_build_refresh_request(did, &s), OSIP_NOTFOUND);
    EXPECT_EQ(s, nullptr);
}

// Over TCP the NOTIFY comes on the connection of the SUBSCRIBE and our 200
// goes back on it.
TEST(UaSubscribeTcp, AnsweredThenNotifiedOverTcp) {
    // A plain TEST with its own agent, because the fixture's listens on UDP only.
    Agent agent(false, true);
    ASSERT_TRUE(agent.Ok());
    int port = FreePort();
    Child sipp;
    ASSERT_TRUE(StartSipp(sipp, "subscribe_uas.xml", port, true, "", "subscribe_tcp"));
    ASSERT_TRUE(WaitListening(port, true));
    int sid = 0;
    {
        Locked l;
        osip_message_t *s = nullptr;
        std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp>";
        ASSERT_EQ(eXosip_subscribe_build_initial_request(&s, to.c_str(), "<sip:alice@halyn.test>", "", "presence", 600),
                  0);
        osip_contact_t *c = nullptr;
        // The call gives the position of the Contact, not a plain 0 for success, so anything from
        // 0 up is good.
        ASSERT_GE(osip_message_get_contact(s, 0, &c), 0);
        osip_uri_param_t *t = nullptr;
        // The Contact has to name transport=tcp, or the notifier would be told to send its
        // requests in the dialog over UDP, where this agent has no socket. The cast is there
        // because libosip2 takes a char * for a name it only compares.
        EXPECT_EQ(osip_uri_uparam_get_byname(c->url, const_cast<char *>("transport"), &t), 0);
        osip_message_set_accept(s, "application/xpidf+xml");
        sid = eXosip_subscribe_send_initial_request(s);
        ASSERT_GT(sid, 0);
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        EXPECT_EQ(e->sid, sid);
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_ACTIVE);
        EXPECT_EQ(BodyOf(e->request), std::string(kXpidfOpen) + "\r\n");
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaSubscribe, RefreshAndUnsubscriptionGoInTheDialogAndTerminatedCloses) {
    Child sipp;
    int port = 0;
    // The whole life of one of our subscriptions: SUBSCRIBE with CSeq 1, a refresh with 2, Expires
    // 0 with 3, then the NOTIFY that ends it. The sid and did must stay the same on every event in
    // between.
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_cycle_uas.xml", port));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    int did = 0;
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        did = e->did;
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOTIFY));
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_ACTIVE);
    }
    ASSERT_EQ(Refresh(did, 600), 0);
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->did, did);
        EXPECT_EQ(CSeqOf(e->request), 2);
    }
    // Expires 0 asks for the end, but the subscription isn't closed by the 200 to it: a NOTIFY
    // with "terminated" still has to be matched, and the close follows that.
    ASSERT_EQ(Refresh(did, 0), 0);
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        EXPECT_EQ(e->did, did);
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOTIFY));
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->did, did);
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_TERMINATED);
        EXPECT_EQ(e->ss_reason, TIMEOUT);
        EXPECT_EQ(BodyOf(e->request), "");
    }
    {
        // Raised by the agent after the terminating NOTIFY and not by an answer, so the response
        // is null. The request is our latest SUBSCRIBE, the one with Expires 0 and CSeq 3.
        Next e(EXOSIP_SUBSCRIPTION_CLOSED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_CLOSED));
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->did, did);
        ASSERT_NE(e->request, nullptr);
        EXPECT_STREQ(e->request->sip_method, "SUBSCRIBE");
        EXPECT_EQ(HeaderValue(e->request, "Expires"), "0");
        EXPECT_EQ(CSeqOf(e->request), 3);
        EXPECT_EQ(e->response, nullptr);
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    // By the time of the close the subscription is already forgotten, so the caller has nothing
    // left to remove. Refresh takes the lock again while l holds it, so Locked has to be one that
    // nests.
    EXPECT_EQ(Refresh(did, 600), OSIP_NOTFOUND);
    EXPECT_EQ(eXosip_subscribe_remove(sid), OSIP_NOTFOUND);
    EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
}

TEST_F(UaSubscribe, NotifyBeforeTheAnswerMakesTheDialog) {
    Child sipp;
    int port = 0;
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_notify_first_uas.xml", port));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    int did = 0;
    {
        // The NOTIFY comes while the SUBSCRIBE still has no final answer. It has to make the
        // dialog by itself, with a did and a tid of its own, under the sid that Subscribe
        // returned.
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOTIFY));
        EXPECT_EQ(e->sid, sid);
        EXPECT_GT(e->did, 0);
        EXPECT_GT(e->tid, 0);
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_PENDING);
        did = e->did;
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        EXPECT_EQ(e->sid, sid);
        // The 2xx must fall into the dialog the NOTIFY made; a second did here would leave the
        // caller with two dialogs for one subscription. The dialog count of 1 below checks the
        // same from inside.
        EXPECT_EQ(e->did, did);
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    EXPECT_EQ(GetCore()->dialogs.Size(), 1u);
    EXPECT_EQ(eXosip_subscribe_remove(did), 0);  // by did as well
    EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
    EXPECT_EQ(GetCore()->subscriptions.Size(), 0u);
}

TEST_F(UaSubscribe, ChallengeIsAnsweredOnceWithTheNextCSeq) {
    {
        Locked l;
        // Put in before the SUBSCRIBE, so that they are there when the 407 is acted on. The realm
        // has to be the one the challenge names.
        eXosip_add_authentication_info("alice", "", "secret", nullptr, "halyn.test");
    }
    Child sipp;
    int port = 0;
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_auth_uas.xml", port));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    std::string callId;
    {
        Next e(EXOSIP_SUBSCRIPTION_REQUESTFAILURE);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_REQUESTFAILURE));
        EXPECT_EQ(e->sid, sid);
        // A 407 makes no dialog, so there is a sid but no did yet.
        EXPECT_EQ(e->did, 0);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 407);
        // Copied, because the event and its request are gone at the end of this block.
        callId = e->request->call_id->number;
        Locked l;
        // The retry is sent from here, at the caller's word. The second call must not send
        // another: one more request would raise the CSeq, and the answered one below has to be
        // number 2 under the same Call-ID.
        EXPECT_EQ(eXosip_automatic_action(), 0);
        EXPECT_EQ(eXosip_automatic_action(), 0);  // once per challenge
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        EXPECT_EQ(e->sid, sid);
        EXPECT_GT(e->did, 0);
        EXPECT_EQ(CSeqOf(e->request), 2);
        EXPECT_STREQ(e->request->call_id->number, callId.c_str());
        ASSERT_EQ(osip_list_size(&e->request->proxy_authorizations), 1);
        auto *a = static_cast<osip_proxy_authorization_t *>(osip_list_get(&e->request->proxy_authorizations, 0));
        // Digest fields are kept as they stood in the header, some in quotes and some bare.
        // "\"n1\"" becomes n1, a bare value is returned as it is, and a missing one becomes empty.
        // The length check keeps a lone quote from being cut.
        auto unq = [](const char *v) {
            std::string t = v != nullptr ? v : "";
            return t.size() >= 2 && t.front() == '"' ? t.substr(1, t.size() - 2) : t;
        };
        // Worked out again from the nonce, count, cnonce, qop and URI that the request itself
        // carried, so the test needs no fixed cnonce and still proves that the password and method
        // went into the hash.
        std::string expected =
            DigestResponse(DigestHa1("alice", "halyn.test", "secret"), unq(a->nonce), unq(a->nonce_count),
                           unq(a->cnonce), unq(a->message_qop), "SUBSCRIBE", unq(a->uri));
        EXPECT_EQ(unq(a->response), expected);
    }
    {
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        EXPECT_EQ(e->sid, sid);
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
}

TEST_F(UaSubscribe, RefreshRefusedWith481KeepsTheIdsOnItsEvent) {
    Child sipp;
    int port = 0;
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_481_uas.xml", port));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    int did = 0;
    {
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_ANSWERED));
        did = e->did;
    }
    { Next e(EXOSIP_SUBSCRIPTION_NOTIFY); }
    ASSERT_EQ(Refresh(did, 600), 0);
    {
        Next e(EXOSIP_SUBSCRIPTION_REQUESTFAILURE);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_REQUESTFAILURE));
        // The 481 answers a request in the dialog, so unlike the failure of a first SUBSCRIBE the
        // event has a did as well as a sid.
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->did, did);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 481);
        EXPECT_EQ(HeaderValue(e->request, "Expires"), "600");
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    // A refused refresh doesn't remove the subscription by itself. That is left to the caller, and
    // 0 shows it was still there to remove.
    EXPECT_EQ(eXosip_subscribe_remove(sid), 0);  // the caller forgets it
}

TEST_F(UaSubscribe, UnansweredSubscribeTimesOut) {
    Child sipp;
    int port = 0;
    // sipp must stay longer than the agent waits, or the socket would close and the request could
    // fail in another way than by timeout.
    ASSERT_TRUE(StartNotifier(sipp, "subscribe_noanswer_uas.xml", port, {"-timeout", "60s"}));
    int sid = Subscribe(port, 600);
    ASSERT_GT(sid, 0);
    // A SIP transaction over UDP gives up after 64 times T1, 32 seconds with the usual 500 ms, so
    // the default wait of 5 seconds would be too short.
    Next e(EXOSIP_SUBSCRIPTION_NOANSWER, 40000);
    ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOANSWER));
    EXPECT_EQ(e->sid, sid);
    EXPECT_EQ(e->did, 0);
    ASSERT_NE(e->request, nullptr);
    EXPECT_EQ(e->response, nullptr);
    sipp.Stop();
}

// Answers the next 45 with code (our own answer when built is set); its did.
int AnswerInSubscription(int code, int wantDid, int &nid, bool built = true, const char *wantExpires = nullptr) {
    // Waits before taking the lock. Gives -1 when the next event isn't a SUBSCRIBE to us; the
    // caller's check of the did then fails.
    Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
    if (!e.Is(EXOSIP_IN_SUBSCRIPTION_NEW)) {
        return -1;
    }
    EXPECT_GT(e->did, 0);
    EXPECT_GT(e->tid, 0);
    EXPECT_GT(e->nid, 0);
    // With wantDid 0 the subscription is new and nid is only written. Otherwise this is a
    // SUBSCRIBE in a known dialog, and nid goes in as the expected value and must not change.
    if (wantDid != 0) {
        EXPECT_EQ(e->did, wantDid);
        EXPECT_EQ(e->nid, nid);
    }
    nid = e->nid;
    EXPECT_STREQ(e->request->sip_method, "SUBSCRIBE");
    Locked l;
    osip_message_t *a = nullptr;
    if (built) {
        // With built set the answer is made first, so its Expires and Contact can be looked at
        // before it goes out. Without it a stays null and the send call makes the answer from the
        // code alone, in which case wantExpires isn't checked.
        EXPECT_EQ(eXosip_insubscription_build_answer(e->tid, code, &a), 0);
        if (a != nullptr && wantExpires != nullptr) {
            EXPECT_EQ(HeaderValue(a, "Expires"), wantExpires);
            EXPECT_EQ(osip_list_size(&a->contacts), 1);
        }
    }
    EXPECT_EQ(eXosip_insubscription_send_answer(e->tid, code, a), 0);
    // The tid is used up by the first final answer, so a second one has to be refused.
    EXPECT_LT(eXosip_insubscription_send_answer(e->tid, code, nullptr), 0);
    return e->did;
}

// Builds and sends one NOTIFY in the dialog of an in-subscription. The builder writes
// Subscription-State from state and reason, so only the document and its type are added here. A
// build error is returned as it is, and nothing is sent then.
int Notify(int did, int state, int reason, const char *body = nullptr) {
    Locked l;
    osip_message_t *n = nullptr;
    int rc = eXosip_insubscription_build_notify(did, state, reason, &n);
    if (rc != 0) {
        return rc;
    }
    if (body != nullptr) {
        osip_message_set_content_type(n, "application/xpidf+xml");
        osip_message_set_body(n, body, std::strlen(body));
    }
    return eXosip_insubscription_send_request(did, n);
}

TEST_F(UaSubscribe, InSubscriptionAnsweredNotifiedRefreshedAndEnded) {
    Child sipp;
    ASSERT_TRUE(StartWatcher(sipp, "insubscribe_uac.xml"));
    int nid = 0;
    // The watcher asked for 600 seconds and the built 200 has to grant the same. nid is filled
    // here and held against the later SUBSCRIBEs.
    int did = AnswerInSubscription(200, 0, nid, true, "600");
    ASSERT_GT(did, 0);
    ASSERT_EQ(Notify(did, EXOSIP_SUBCRSTATE_ACTIVE, 0, kXpidfOpen), 0);
    {
        Next e(EXOSIP_NOTIFICATION_ANSWERED);
        ASSERT_TRUE(e.Is(EXOSIP_NOTIFICATION_ANSWERED));
        EXPECT_EQ(e->did, did);
        EXPECT_EQ(e->nid, nid);
        ASSERT_NE(e->request, nullptr);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 200);
        EXPECT_EQ(HeaderValue(e->request, "Event"), "presence");
    }
    // The refresh in its dialog: same did and nid, answered by us again.
    EXPECT_EQ(AnswerInSubscription(200, did, nid, false), did);
    // The watcher answers this one 481. That must come up as a failure with both ids and leave the
    // in-subscription in place, because the next SUBSCRIBE arrives in the same dialog.
    ASSERT_EQ(Notify(did, EXOSIP_SUBCRSTATE_ACTIVE, 0), 0);
    {
        Next e(EXOSIP_NOTIFICATION_REQUESTFAILURE);
        ASSERT_TRUE(e.Is(EXOSIP_NOTIFICATION_REQUESTFAILURE));
        EXPECT_EQ(e->did, did);
        EXPECT_EQ(e->nid, nid);
        ASSERT_NE(e->response, nullptr);
        EXPECT_EQ(e->response->status_code, 481);
    }
    // Still there after the 481; the unsubscription comes in its dialog.
    EXPECT_EQ(AnswerInSubscription(200, did, nid, true, "0"), did);
    // Sending "terminated" doesn't forget the in-subscription either: the removal below still
    // returns 0, and only then are its dialog and the building of further NOTIFYs gone.
    ASSERT_EQ(Notify(did, EXOSIP_SUBCRSTATE_TERMINATED, TIMEOUT), 0);
    {
        Next e(EXOSIP_NOTIFICATION_ANSWERED);
        EXPECT_EQ(e->did, did);
    }
    EXPECT_EQ(sipp.Wait(10000), 0) << sipp.Log();
    Locked l;
    EXPECT_EQ(eXosip_insubscription_remove(did), 0);
    EXPECT_LT(eXosip_insubscription_remove(did), 0);
    osip_message_t *n = nullptr;
    EXPECT_EQ(eXosip_insubscription_build_notify(did, EXOSIP_SUBCRSTATE_ACTIVE, 0, &n), OSIP_NOTFOUND);
    EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
}

TEST_F(UaSubscribe, InSubscriptionWithoutExpiresGets3600AndAnUnansweredNotifyTimesOut) {
    Child sipp;
    ASSERT_TRUE(StartWatcher(sipp, "insubscribe_noanswer_uac.xml", {"-timeout", "60s"}));
    int nid = 0;
    int did = AnswerInSubscription(200, 0, nid, false);
    ASSERT_GT(did, 0);
    ASSERT_EQ(Notify(did, EXOSIP_SUBCRSTATE_PENDING, 0), 0);
    // Longer than the 32 seconds after which an unanswered request is given up over UDP; sipp is
    // started with 60 seconds so that it is still there.
    Next e(EXOSIP_NOTIFICATION_NOANSWER, 40000);
    ASSERT_TRUE(e.Is(EXOSIP_NOTIFICATION_NOANSWER));
    EXPECT_EQ(e->did, did);
    EXPECT_EQ(e->nid, nid);
    ASSERT_NE(e->request, nullptr);
    EXPECT_EQ(e->response, nullptr);
    Locked l;
    EXPECT_EQ(GetCore()->inSubscriptions.Size(), 1u);  // it stays
    sipp.Stop();
}

// A SUBSCRIBE from the raw peer at peerPort to the agent at uaPort.
std::string SubscribeText(int uaPort, int peerPort, const std::string &callId, const std::string &extra,
                          const std::string &line = "") {
    // A first SUBSCRIBE as plain text. The Via branch is made from the Call-ID, so each test
    // request needs a Call-ID of its own: the same one again would look like a retransmission. The
    // From tag w1 must come back as the To tag of our NOTIFYs. A non-empty line goes into the
    // Request-URI.
    std::string ua = "127.0.0.1:" + std::to_string(uaPort);
    std::string peer = "127.0.0.1:" + std::to_string(peerPort);
    return "SUBSCRIBE sip:ua@" + ua + (line.empty() ? "" : ";line=" + line) + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " +
           peer + ";branch=z9hG4bK-" + callId + "\r\n" + "From: <sip:watcher@halyn.test>;tag=w1\r\nTo: <sip:ua@" + ua +
           ">\r\nCall-ID: " + callId + "\r\nCSeq: 1 SUBSCRIBE\r\nMax-Forwards: 70\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

// What a good SUBSCRIBE has beyond the fixed headers. A caller that passes more replaces the
// Expires line, so it has to bring its own if it wants one.
std::string Usual(int peerPort, const std::string &more = "Expires: 600\r\n") {
    return "Contact: <sip:watcher@127.0.0.1:" + std::to_string(peerPort) + ">\r\nEvent: presence\r\n" + more;
}

// Reads the number after the 8 characters of "SIP/2.0 ", so "SIP/2.0 202 Accepted" gives 202. A
// request, or the empty text of a receive that ran out, gives 0, which matches no expected status.
int StatusOf(const std::string &answer) {
    return answer.compare(0, 8, "SIP/2.0 ") == 0 ? std::atoi(answer.c_str() + 8) : 0;
}

TEST_F(UaSubscribe, RefusedSubscribesRaiseNothing) {
    RawUdpPeer peer;
    std::string contact = "Contact: <sip:watcher@127.0.0.1:" + std::to_string(peer.Port()) + ">\r\n";
    std::string many = "text/a";
    // One type before the loop and 16 in it make 17. The text stays short, so that the count is
    // what is refused and not the length, which has its own case.
    for (int i = 0; i < 16; ++i) {
        many += ", text/a";
    }
    // Each case spoils one thing in an otherwise good request. An Event that is missing, malformed
    // or too long gives 489; a bad Expires, Accept or Contact gives 400; an untrusted sender gets
    // 403 although the rest is good.
    struct Case {
        const char *name;
        bool trusted;
        std::string extra;
        int status;
    } cases[] = {
        {"untrusted sender", false, Usual(peer.Port()), 403},
        {"no Event", true, contact + "Expires: 600\r\n", 489},
        {"Event not a token", true, contact + "Event: pres ence\r\n", 489},
        {"Event too long", true, contact + "Event: " + std::string(kMaxEventLength + 1, 'p') + "\r\n", 489},
        {"Expires not a number", true, Usual(peer.Port(), "Expires: soon\r\n"), 400},
        {"Expires negative", true, Usual(peer.Port(), "Expires: -5\r\n"), 400},
        {"Accept of 17 types", true, Usual(peer.Port(), "Accept: " + many + "\r\n"), 400},
        {"Accept too long", true,
         Usual(peer.Port(), "Accept: application/" + std::string(kMaxAcceptLength, 'x') + "\r\n"), 400},
        {"no Contact", true, "Event: presence\r\n", 400},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for every case, since the first turns the trust off and the others need it to
        // get past the 403.
        Core::s_trustAllSenders = c.trusted;
        peer.SendTo(m_agent.UdpPort(),
                    SubscribeText(m_agent.UdpPort(), peer.Port(), "refused-" + std::to_string(++n), c.extra));
        EXPECT_EQ(StatusOf(peer.Recv(2000)), c.status);
        // The agent answers these by itself, so the application must not see them. The checks
        // after the loop add that no subscription or dialog was kept.
        EXPECT_EQ(eXosip_event_wait(0, 100), nullptr);
    }
    Locked l;
    EXPECT_EQ(GetCore()->inSubscriptions.Size(), 0u);
    EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
}

TEST_F(UaSubscribe, NotifyTextsAndAnswersToAnInSubscription) {
    RawUdpPeer peer;
    int ua = m_agent.UdpPort();
    // Sends the SUBSCRIBE and waits for its event. The Next is made on the heap because it has to
    // outlive the lambda; the callers put it in a unique_ptr, which frees the event too.
    auto subscribe = [&](const std::string &callId, const std::string &more, const char *event = "presence;id=7") {
        std::string extra =
            "Contact: <sip:watcher@127.0.0.1:" + std::to_string(peer.Port()) + ">\r\nEvent: " + event + "\r\n" + more;
        peer.SendTo(ua, SubscribeText(ua, peer.Port(), callId, extra));
        return new Next(EXOSIP_IN_SUBSCRIPTION_NEW);
    };
    std::unique_ptr<Next> e(subscribe("texts-1", "Expires: 600\r\n"));
    ASSERT_TRUE(e->Is(EXOSIP_IN_SUBSCRIPTION_NEW));
    int did = (*e)->did;
    int tid = (*e)->tid;
    {
        Locked l;
        osip_message_t *a = nullptr;
        // Only a final answer may be given this way: 100 is provisional and the others are no SIP
        // status. A refused code must leave the output null and not use up the tid, since 202 is
        // still sent on it below.
        for (int bad : {0, 100, 700, -200}) {
            SCOPED_TRACE(bad);
            EXPECT_LT(eXosip_insubscription_build_answer(tid, bad, &a), 0);
            EXPECT_EQ(a, nullptr);
            EXPECT_LT(eXosip_insubscription_send_answer(tid, bad, nullptr), 0);
        }
        EXPECT_LT(eXosip_insubscription_build_answer(tid + 1000, 200, &a), 0);
        // Before the answer the period asked counts.
        osip_message_t *n = nullptr;
        // A NOTIFY can be built before the SUBSCRIBE is answered. Nothing has been granted yet, so
        // the state has the full 600 seconds asked for.
        ASSERT_EQ(eXosip_insubscription_build_notify(did, EXOSIP_SUBCRSTATE_PENDING, 0, &n), 0);
        EXPECT_EQ(HeaderValue(n, "Subscription-State"), "pending;expires=600");
        osip_message_free(n);
    }
    EXPECT_EQ(peer.Recv(300), "");  // nothing went out for the refused codes
    {
        Locked l;
        osip_message_t *a = nullptr;
        ASSERT_EQ(eXosip_insubscription_build_answer(tid, 202, &a), 0);
        EXPECT_EQ(HeaderValue(a, "Expires"), "600");
        ASSERT_EQ(eXosip_insubscription_send_answer(tid, 202, a), 0);
    }
    std::string answer = peer.Recv(2000);
    EXPECT_EQ(StatusOf(answer), 202);
    EXPECT_NE(RawUdpPeer::HeaderLine(answer, "Contact").find("<sip:ua@127.0.0.1:"), std::string::npos) << answer;
    // The same texts as in SubscriptionStateReadAndWritten, now through the builder of a real
    // dialog. For active and pending only the start is given, as the seconds run down.
    struct Text {
        int state, reason;
        const char *want;  // null: refused
    } texts[] = {
        {EXOSIP_SUBCRSTATE_ACTIVE, 0, "active;expires="},
        {EXOSIP_SUBCRSTATE_PENDING, 0, "pending;expires="},
        {EXOSIP_SUBCRSTATE_TERMINATED, DEACTIVATED, "terminated;reason=deactivated"},
        {EXOSIP_SUBCRSTATE_TERMINATED, PROBATION, "terminated;reason=probation"},
        {EXOSIP_SUBCRSTATE_TERMINATED, REJECTED, "terminated;reason=rejected"},
        {EXOSIP_SUBCRSTATE_TERMINATED, TIMEOUT, "terminated;reason=timeout"},
        {EXOSIP_SUBCRSTATE_TERMINATED, GIVEUP, "terminated;reason=giveup"},
        {EXOSIP_SUBCRSTATE_TERMINATED, NORESOURCE, "terminated;reason=noresource"},
        {EXOSIP_SUBCRSTATE_TERMINATED, 6, nullptr},
        {EXOSIP_SUBCRSTATE_UNKNOWN, 0, nullptr},
        {4, 0, nullptr},
    };
    for (const Text &t : texts) {
        SCOPED_TRACE(t.want != nullptr ? t.want : "refused");
        Locked l;
        osip_message_t *n = nullptr;
        int rc = eXosip_insubscription_build_notify(did, t.state, t.reason, &n);
        // Where there is no text for the state, the builder must fail and hand out no message, so
        // there is nothing to free before going on.
        if (t.want == nullptr) {
            EXPECT_LT(rc, 0);
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_EQ(rc, 0);
        std::string ss = HeaderValue(n, "Subscription-State");
        if (t.state == EXOSIP_SUBCRSTATE_TERMINATED) {
            EXPECT_EQ(ss, t.want);
        } else {
            // The seconds that remain of the 600 granted.
            ASSERT_EQ(ss.rfind(t.want, 0), 0u) << ss;
            // The digits start where the prefix ends: "active;expires=598" is read from character
            // 15 on and gives 598. The range below leaves five seconds for a slow run.
            long left = std::atol(ss.c_str() + std::strlen(t.want));
            EXPECT_GE(left, 595);
            EXPECT_LE(left, 600);
        }
        // The Event goes back with its id parameter, because a watcher tells its subscriptions in
        // one dialog apart by it.
        EXPECT_EQ(HeaderValue(n, "Event"), "presence;id=7");
        EXPECT_STREQ(n->sip_method, "NOTIFY");
        EXPECT_STREQ(n->call_id->number, "texts-1");
        osip_uri_param_t *tag = nullptr;
        // In a NOTIFY the watcher is the To side, so the tag it sent in From has to stand here.
        ASSERT_EQ(osip_generic_param_get_byname(&n->to->gen_params, const_cast<char *>("tag"), &tag), 0);
        EXPECT_STREQ(tag->gvalue, "w1");
        EXPECT_EQ(osip_list_size(&n->contacts), 1);
        // Built but not sent, so it is freed here. Building "terminated" changes nothing in the
        // subscription; the rows after it still build.
        osip_message_free(n);
    }
    // Expires of the 2xx: as asked, 3600 without, a day at most.
    struct Granted {
        const char *callId;
        const char *more;
        const char *want;
    } granted[] = {
        {"texts-2", "", "3600"}, {"texts-3", "Expires: 999999\r\n", "86400"}, {"texts-4", "Expires: 0\r\n", "0"}};
    for (const Granted &g : granted) {
        SCOPED_TRACE(g.callId);
        std::unique_ptr<Next> in(subscribe(g.callId, g.more));
        ASSERT_TRUE(in->Is(EXOSIP_IN_SUBSCRIPTION_NEW));
        Locked l;
        // Null lets the agent make the 200, with the Expires it grants: 999999 seconds asked is
        // cut to 86400, and 0 stays 0 and isn't taken for a missing header.
        ASSERT_EQ(eXosip_insubscription_send_answer((*in)->tid, 200, nullptr), 0);
        std::string a = peer.Recv(2000);
        EXPECT_EQ(RawUdpPeer::HeaderLine(a, "Expires"), std::string("Expires: ") + g.want) << a;
    }
}

TEST_F(UaSubscribe, CapPerRegistrationAnswers503AndARefusalFreesItsPlace) {
    InSubscriptions::s_maxPerRegistration = 2;
    RegisterLine("0123456789abcdef");
    RegisterLine("fedcba9876543210");
    RawUdpPeer peer;
    int ua = m_agent.UdpPort();
    // Only sends. A SUBSCRIBE that is taken gets no answer until the test gives one, so the next
    // datagram to arrive is the 503 for the one over the cap.
    auto send = [&](const std::string &callId, const std::string &line) {
        peer.SendTo(ua, SubscribeText(ua, peer.Port(), callId, Usual(peer.Port()), line));
    };
    std::vector<int> tids;
    // Both are left unanswered on purpose: a place is taken from the arrival of the SUBSCRIBE, not
    // from its 200.
    for (const char *callId : {"cap-1", "cap-2"}) {
        send(callId, "0123456789abcdef");
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
        tids.push_back(e->tid);
    }
    send("cap-3", "0123456789abcdef");
    EXPECT_EQ(StatusOf(peer.Recv(2000)), 503);
    EXPECT_EQ(eXosip_event_wait(0, 100), nullptr);
    // Another registration has its own count.
    send("cap-4", "fedcba9876543210");
    {
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        EXPECT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
    }
    {
        Locked l;
        ASSERT_EQ(eXosip_insubscription_send_answer(tids[0], 403, nullptr), 0);
        // cap-1, cap-2 and cap-4 were held; refusing cap-1 with a 403 leaves two, of which one is
        // on the first line. That makes the room for cap-5.
        EXPECT_EQ(GetCore()->inSubscriptions.Size(), 2u);
    }
    EXPECT_EQ(StatusOf(peer.Recv(2000)), 403);
    send("cap-5", "0123456789abcdef");
    Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
    EXPECT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
}

// A line that names none of our registrations opens no count of its own
// (each fresh one did: 12,000 of them all got in), and in-subscriptions are
// bounded in all; a good SUBSCRIBE afterwards is taken at once.
TEST_F(UaSubscribe, LinesOfNoRegistrationAreRefusedAndTheTotalIsBounded) {
    InSubscriptions::s_maxPerRegistration = 2;
    RawUdpPeer peer;
    int ua = m_agent.UdpPort();
    auto send = [&](const std::string &callId, const std::string &line) {
        peer.SendTo(ua, SubscribeText(ua, peer.Port(), callId, Usual(peer.Port()), line));
    };
    for (int i = 0; i < 200; ++i) {
        char line[17];
        // 16 hex digits and the closing NUL fill the 17 characters. The values run from
        // 0000000000005000 to 00000000000050c7, and none of them was given to RegisterLine.
        snprintf(line, sizeof line, "%016x", 0x5000 + i);
        send("fresh-" + std::to_string(i), line);
        // Each is read before the next is sent, so no answer is lost among the others and each can
        // be checked. The 404 keeps nothing, as the size of 0 below shows.
        EXPECT_EQ(StatusOf(peer.Recv(2000)), 404);
    }
    EXPECT_EQ(eXosip_event_wait(0, 100), nullptr);
    {
        Locked l;
        EXPECT_EQ(GetCore()->inSubscriptions.Size(), 0u);
    }
    // Past the bound in all, even on lines with room.
    InSubscriptions::s_maxOverall = 3;
    RegisterLine("00000000000000a1");
    RegisterLine("00000000000000a2");
    // One for each of the two registrations and one without a line. Every count stays at 1 of 2,
    // so the 503 for total-3 can come only from the bound in all.
    const char *lines[] = {"00000000000000a1", "00000000000000a2", ""};
    for (int i = 0; i < 3; ++i) {
        send("total-" + std::to_string(i), lines[i]);
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
    }
    send("total-3", "00000000000000a1");
    EXPECT_EQ(StatusOf(peer.Recv(2000)), 503);
    // Room again: a SUBSCRIBE to our registration is taken and answered at once.
    InSubscriptions::s_maxOverall = kMaxInSubscriptions;
    // The second one on this registration, which is still within the limit of 2 for each.
    send("good-1", "00000000000000a2");
    Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
    ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
    {
        Locked l;
        ASSERT_EQ(eXosip_insubscription_send_answer(e->tid, 200, nullptr), 0);
    }
    EXPECT_EQ(StatusOf(peer.Recv(2000)), 200);
}

TEST_F(UaSubscribe, UnansweredAndExpiredInSubscriptionsAreForgotten) {
    // Shortened so that the unanswered one is dropped within the test; TearDown puts the usual
    // value back.
    Core::s_serverAnswerTimeoutMs = 300;
    RawUdpPeer peer;
    int ua = m_agent.UdpPort();
    peer.SendTo(ua, SubscribeText(ua, peer.Port(), "gone-unanswered", Usual(peer.Port())));
    {
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
    }
    peer.SendTo(ua, SubscribeText(ua, peer.Port(), "gone-expired", Usual(peer.Port(), "Expires: 1\r\n")));
    {
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
        Locked l;
        ASSERT_EQ(eXosip_insubscription_send_answer(e->tid, 200, nullptr), 0);
        // Both are still there because the 300 ms of the first aren't over yet, so the two steps
        // above must not be slowed down.
        EXPECT_EQ(GetCore()->inSubscriptions.Size(), 2u);
        EXPECT_EQ(GetCore()->dialogs.Size(), 2u);
    }
    // Takes the lock for one look at a time and lets it go between the polls, so that the agent
    // can get on with the clean-up being waited for.
    auto count = [] {
        Locked l;
        return GetCore()->inSubscriptions.Size() + GetCore()->dialogs.Size();
    };
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return count() == 0; }, 5000)) << count();
    // Nothing was sent for either but the 200.
    EXPECT_EQ(StatusOf(peer.Recv(500)), 200);
    EXPECT_EQ(peer.Recv(300), "");
    // One left unanswered at quit: eXosip_quit frees it (AddressSanitizer
    // reports what it would leave).
    peer.SendTo(ua, SubscribeText(ua, peer.Port(), "left-at-quit", Usual(peer.Port())));
    Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
    EXPECT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
}

// A challenge is answered once; again only when it calls the nonce stale or
// names a new realm.
TEST_F(UaSubscribe, ChallengesAreAnsweredOnceUnlessStaleOrOfANewRealm) {
    {
        Locked l;
        eXosip_add_authentication_info("alice", "", "secret", nullptr, "halyn.test");
        eXosip_add_authentication_info("alice", "", "secret", nullptr, "other.test");
    }
    RawUdpPeer peer;
    int sid = Subscribe(peer.Port(), 600);
    ASSERT_GT(sid, 0);
    // Run against one SUBSCRIBE: n1 is the first challenge and is answered with CSeq 2, n2 is
    // stale and gives 3, n3 names a new realm and gives 4. n4 is for a realm already answered and
    // isn't stale, so nothing more is sent and the failure stays with the caller.
    struct Step {
        const char *challenge;
        bool retried;
    } steps[] = {
        {"Digest realm=\"halyn.test\", nonce=\"n1\"", true},
        {"Digest realm=\"halyn.test\", nonce=\"n2\", stale=true", true},
        {"Digest realm=\"other.test\", nonce=\"n3\"", true},
        {"Digest realm=\"halyn.test\", nonce=\"n4\"", false},
    };
    std::string got = peer.Recv(2000);
    int cseq = 1;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.challenge);
        // Makes sure the request about to be challenged is the latest try and not a retransmission
        // of an earlier one.
        ASSERT_NE(got.find("CSeq: " + std::to_string(cseq) + " SUBSCRIBE"), std::string::npos) << got;
        peer.Reply(got, 407, "Proxy Authentication Required",
                   std::string("Proxy-Authenticate: ") + st.challenge + "\r\n");
        {
            Next e(EXOSIP_SUBSCRIPTION_REQUESTFAILURE);
            EXPECT_EQ(e->sid, sid);
            Locked l;
            eXosip_automatic_action();
        }
        // For the step without a retry only a short silence is waited for. It is the last one, so
        // got may be empty after it.
        got = peer.Recv(st.retried ? 2000 : 300);
        EXPECT_EQ(!got.empty(), st.retried);
        ++cseq;
    }
}

// The raw peer as the notifier of one of our subscriptions, after its 2xx.
struct RawNotifier {
    // Start has to succeed before Notify is used, because it fills in the tag, the Call-ID and the
    // Contact that put the NOTIFYs into the dialog of our SUBSCRIBE.
    RawUdpPeer peer;
    int sid = 0;
    std::string ourTag, callIdLine, contact;

    bool Start() {
        sid = Subscribe(peer.Port(), 600);
        std::string sub = peer.Recv(2000);
        if (sid <= 0 || sub.empty()) {
            return false;
        }
        // Used in the 2xx and again in every NOTIFY. It names the raw peer's own port, so requests
        // in the dialog would come back to this socket.
        contact = "Contact: <sip:bob@127.0.0.1:" + std::to_string(peer.Port()) + ">\r\n";
        peer.Reply(sub, 200, "OK", contact + "Expires: 600\r\n");
        Next e(EXOSIP_SUBSCRIPTION_ANSWERED);
        std::string from = RawUdpPeer::HeaderLine(sub, "From");
        // Everything after "tag=", four characters on, so the tag has to be the last thing in our
        // From line. In the NOTIFY it becomes the To tag.
        ourTag = from.substr(from.find("tag=") + 4);
        callIdLine = RawUdpPeer::HeaderLine(sub, "Call-ID");
        return e.Is(EXOSIP_SUBSCRIPTION_ANSWERED);
    }
    // NOTIFY number cseq with a body of ctype (none when empty); the status of its answer.
    int Notify(int uaPort, int cseq, const std::string &ctype = "", const std::string &body = "") {
        // The branch is made from cseq, so a new number is a new transaction and the same number
        // again is a retransmission. The flood test uses this to repeat its last NOTIFY. A wait of
        // 2 seconds without an answer makes the status 0.
        std::string n = "NOTIFY sip:alice@127.0.0.1:" + std::to_string(uaPort) + " SIP/2.0\r\n" +
                        "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) + ";branch=z9hG4bK-raw-" +
                        std::to_string(cseq) +
                        "\r\nFrom: <sip:bob@127.0.0.1>;tag=peer1\r\nTo: <sip:alice@halyn.test>;tag=" + ourTag + "\r\n" +
                        callIdLine + "\r\nCSeq: " + std::to_string(cseq) + " NOTIFY\r\n" + contact +
                        "Event: presence\r\nSubscription-State: active;expires=600\r\n" +
                        (ctype.empty() ? "" : "Content-Type: " + ctype + "\r\n") +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        peer.SendTo(uaPort, n);
        return StatusOf(peer.Recv(2000));
    }
};

// Answered NOTIFYs wait out their retransmission time (32 s over UDP)
// beside the ones still to be answered: more of them than the 512 that may
// wait for an answer are all taken.
TEST_F(UaSubscribe, ManyNotifiesWithin32SecondsAreAllAnswered) {
    RawNotifier notifier;
    ASSERT_TRUE(notifier.Start());
    // One hundred past the number that may wait for an answer, so the test would fail if answered
    // NOTIFYs were counted there too.
    const int count = static_cast<int>(kMaxServerTransactions) + 100;
    int ok = 0, notified = 0;
    for (int i = 1; i <= count; ++i) {
        ok += notifier.Notify(m_agent.UdpPort(), i) == 200;
        // Takes what is queued without waiting. Only events for this sid count, and each is freed
        // at once.
        while (eXosip_event_t *e = eXosip_event_wait(0, 0)) {
            notified += e->type == EXOSIP_SUBSCRIPTION_NOTIFY && e->sid == notifier.sid;
            eXosip_event_free(e);
        }
    }
    // An event can come a little after its answer was sent, so the rest are collected until 200 ms
    // pass without one.
    while (eXosip_event_t *e = eXosip_event_wait(0, 200)) {
        notified += e->type == EXOSIP_SUBSCRIPTION_NOTIFY && e->sid == notifier.sid;
        eXosip_event_free(e);
    }
    EXPECT_EQ(ok, count);
    EXPECT_EQ(notified, count);
    Locked l;
    EXPECT_EQ(GetCore()->tx.serverCount, 0u);
    // All of them are still held for retransmissions, which is true only while the whole run stays
    // under the 32 seconds.
    EXPECT_EQ(GetCore()->tx.serverAliveCount, static_cast<size_t>(count));
}

// One trusted flow's flood of NOTIFYs in our own subscription: each is
// answered, keeps only its answer's bytes for its retransmissions (about
// 22 kB each stayed 32 s before, and past 8192 everyone got 503), and a
// request on another flow is taken and answered at once.
TEST_F(UaSubscribe, AFloodOfNotifiesKeepsLittleAndStarvesNoOtherFlow) {
    RawNotifier notifier;
    ASSERT_TRUE(notifier.Start());
    // One thousand more than the answers that may be kept, so the oldest have to be let go during
    // the run, and even so every NOTIFY must get its 200.
    const int count = static_cast<int>(kMaxAnsweredKept) + 1000;
    auto drain = [](int waitMs) {
        while (eXosip_event_t *e = eXosip_event_wait(0, waitMs)) {
            eXosip_event_free(e);
        }
    };
    // Bytes in use in glibc's heap, read after the subscription is set up, so that only the flood
    // counts.
    size_t before = mallinfo2().uordblks;
    int ok = 0;
    for (int i = 1; i <= count; ++i) {
        ok += notifier.Notify(m_agent.UdpPort(), i) == 200;
        // Events queue up until they are fetched. Without this the heap would grow by unread
        // events and not by what the agent keeps.
        if (i % 64 == 0) {
            drain(0);
        }
    }
    drain(200);  // the last events follow their answers
    // Both are made signed first, because the heap may also have shrunk and an unsigned difference
    // would wrap to a huge number.
    long growth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(before);
    EXPECT_EQ(ok, count);
    {
        Locked l;
        EXPECT_LE(GetCore()->tx.answered.size(), kMaxAnsweredKept);
        EXPECT_EQ(GetCore()->tx.serverCount, 0u);
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Checked only without the sanitizers: they bring their own allocator, so glibc's figures say
    // nothing there. The value is recorded in either case.
    EXPECT_LT(growth, 16L * 1024 * 1024);
#endif
    RecordProperty("heap_growth_bytes", static_cast<int>(growth));
    // The last NOTIFY again: the same answer, and no second event.
    EXPECT_EQ(notifier.Notify(m_agent.UdpPort(), count), 200);
    EXPECT_EQ(eXosip_event_wait(0, 100), nullptr);

    RawUdpPeer other;
    int ua = m_agent.UdpPort();
    // Sent from another socket, and so on another flow, straight after the flood. It has to raise
    // its event and be answered as if nothing had gone before.
    other.SendTo(ua, "MESSAGE sip:ua@127.0.0.1:" + std::to_string(ua) +
                         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(other.Port()) +
                         ";branch=z9hG4bK-other-1\r\nFrom: <sip:svc@halyn.test>;tag=o1\r\n"
                         "To: <sip:ua@127.0.0.1>\r\nCall-ID: other-1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                         "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
    eXosip_event_t *e = WaitEvent({EXOSIP_MESSAGE_NEW}, 2000);
    ASSERT_NE(e, nullptr);
    {
        Locked l;
        EXPECT_EQ(eXosip_message_send_answer(e->tid, 200, nullptr), 0);
    }
    eXosip_event_free(e);
    EXPECT_EQ(StatusOf(other.Recv(2000)), 200);
}

// Watcher information (and any other document) goes through untouched in
// both directions: CR, LF, tabs, NUL-free UTF-8, no trailing newline.
TEST_F(UaSubscribe, BodiesPassByteForByteBothWays) {
    // Mixes CR LF, bare LF and a tab, and ends without a line break, so any rewriting of line ends
    // or trimming would show. \xc3\xa9 is one UTF-8 letter in two bytes; the l after it isn't a
    // hex digit, so the escape ends there.
    const std::string winfo =
        "<?xml version=\"1.0\"?>\r\n<watcherinfo xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" "
        "version=\"0\" state=\"full\">\n\t<watcher-list resource=\"sip:alice@halyn.test\" "
        "package=\"presence\"><watcher id=\"w1\" event=\"subscribe\" status=\"pending\">"
        "sip:b\xc3\xa9la@halyn.test</watcher></watcher-list></watcherinfo>";
    RawNotifier notifier;
    ASSERT_TRUE(notifier.Start());
    ASSERT_EQ(notifier.Notify(m_agent.UdpPort(), 1, "application/watcherinfo+xml", winfo), 200);
    {
        Next e(EXOSIP_SUBSCRIPTION_NOTIFY);
        ASSERT_TRUE(e.Is(EXOSIP_SUBSCRIPTION_NOTIFY));
        EXPECT_EQ(ContentTypeOf(e->request), "application/watcherinfo+xml");
        EXPECT_EQ(BodyOf(e->request), winfo);
    }
    // Ours to a watcher.
    RawUdpPeer watcher;
    int ua = m_agent.UdpPort();
    watcher.SendTo(ua, SubscribeText(ua, watcher.Port(), "bodies-1", Usual(watcher.Port())));
    int did = 0;
    {
        Next e(EXOSIP_IN_SUBSCRIPTION_NEW);
        ASSERT_TRUE(e.Is(EXOSIP_IN_SUBSCRIPTION_NEW));
        did = e->did;
        Locked l;
        ASSERT_EQ(eXosip_insubscription_send_answer(e->tid, 200, nullptr), 0);
    }
    EXPECT_EQ(StatusOf(watcher.Recv(2000)), 200);
    {
        Locked l;
        osip_message_t *n = nullptr;
        ASSERT_EQ(eXosip_insubscription_build_notify(did, EXOSIP_SUBCRSTATE_ACTIVE, 0, &n), 0);
        osip_message_set_content_type(n, "application/watcherinfo+xml");
        // The size is handed over with the text and counts bytes, not letters. The Content-Length
        // checked at the end has to be the same number.
        osip_message_set_body(n, winfo.data(), winfo.size());
        ASSERT_EQ(eXosip_insubscription_send_request(did, n), 0);
    }
    std::string got = watcher.Recv(2000);
    size_t head = got.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    // The body starts four characters on, after the "\r\n\r\n" that ends the headers. Everything
    // from there to the end of the datagram is compared, so one added or lost byte fails.
    EXPECT_EQ(got.substr(head + 4), winfo);
    EXPECT_EQ(RawUdpPeer::HeaderLine(got, "Content-Type"), "Content-Type: application/watcherinfo+xml");
    std::string length = RawUdpPeer::HeaderLine(got, "Content-Length");
    EXPECT_EQ(std::strtoul(length.c_str() + length.find(':') + 1, nullptr, 10), winfo.size());
}

// kamailio's presence server: after alice publishes, bob's subscription is
// answered, notified with her document, refreshed, and ended by Expires 0.
TEST_F(UaSubscribe, KamailioPresenceNotifiesThePublishedDocument) {
    // Skipped, not failed, where the server isn't installed; the raw peers above cover our side of
    // the exchange without it.
    if (!HavePresenceServer()) {
        GTEST_SKIP() << "kamailio presence modules are not installed";
    }
    int port = FreePort();
    std::string server = "127.0.0.1:" + std::to_string(port);
    Child kam;
    ASSERT_TRUE(StartPresenceServer(kam, port, "ua_sub_presence", {"SERVER_ADDRESS=\"sip:" + server + "\""}));
    ASSERT_TRUE(WaitListening(port, false)) << kam.Log();
    std::string alice = "<sip:alice@" + server + ">";
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence "
        "xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:alice@127.0.0.1\"><tuple "
        "id=\"t1\"><status><basic>open</basic></status></tuple></presence>";
    {
        Locked l;
        osip_message_t *m = nullptr;
        ASSERT_EQ(eXosip_build_publish(&m, alice.c_str(), alice.c_str(), "", "presence", "60", "application/pidf+xml",
                                       body.c_str()),
                  0);
        // Published before anyone subscribes, so that the first NOTIFY already has a document to
        // carry.
        ASSERT_GT(eXosip_publish(m, alice.c_str()), 0);
    }
    // The failures are waited for as well, so that a refused PUBLISH ends the test at once with
    // its text and the server's log.
    eXosip_event_t *p =
        WaitEvent({EXOSIP_MESSAGE_ANSWERED, EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_MESSAGE_SERVERFAILURE}, 5000);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type, EXOSIP_MESSAGE_ANSWERED) << p->textinfo << "\n" << kam.Log();
    eXosip_event_free(p);

    int sid = 0;
    {
        Locked l;
        osip_message_t *s = nullptr;
        ASSERT_EQ(eXosip_subscribe_build_initial_request(&s, alice.c_str(), "<sip:bob@halyn.test>", "", "presence", 60),
                  0);
        osip_message_set_accept(s, "application/xpidf+xml");
        sid = eXosip_subscribe_send_initial_request(s);
        ASSERT_GT(sid, 0);
    }
    int did = 0;
    // kamailio may send its NOTIFY before or after the 200.
    auto expectActiveNotify = [&](eXosip_event_t *e) {
        EXPECT_EQ(e->sid, sid);
        EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_ACTIVE);
        EXPECT_EQ(HeaderValue(e->request, "Subscription-State").rfind("active;expires=", 0), 0u);
        EXPECT_EQ(ContentTypeOf(e->request), "application/pidf+xml");
        std::string got = BodyOf(e->request);
        EXPECT_NE(got.find("<basic>open</basic>"), std::string::npos) << got;
        EXPECT_NE(got.find("sip:alice@127.0.0.1"), std::string::npos) << got;
        const osip_content_length_t *cl = e->request->content_length;
        ASSERT_NE(cl, nullptr);
        EXPECT_EQ(std::strtoul(cl->value, nullptr, 10), got.size());  // what arrived, all of it
    };
    // Two events in either order, one answer and one NOTIFY. Whichever comes first makes the
    // dialog, so the did is taken from both.
    for (int step = 0; step < 2; ++step) {
        eXosip_event_t *e = WaitEvent(kSubscriptionEvents, 5000);
        ASSERT_NE(e, nullptr) << kam.Log();
        if (e->type == EXOSIP_SUBSCRIPTION_ANSWERED) {
            EXPECT_EQ(e->sid, sid);
            did = e->did;
        } else {
            ASSERT_EQ(e->type, EXOSIP_SUBSCRIPTION_NOTIFY) << e->textinfo;
            expectActiveNotify(e);
            did = e->did;
        }
        eXosip_event_free(e);
    }
    ASSERT_GT(did, 0);
    // A refresh: answered, and notified again.
    ASSERT_EQ(Refresh(did, 60), 0);
    for (int step = 0; step < 2; ++step) {
        eXosip_event_t *e = WaitEvent(kSubscriptionEvents, 5000);
        ASSERT_NE(e, nullptr) << kam.Log();
        // The first round has fixed the did, so from here on an event with another one is an
        // error.
        EXPECT_EQ(e->did, did);
        if (e->type == EXOSIP_SUBSCRIPTION_NOTIFY) {
            expectActiveNotify(e);
        } else {
            EXPECT_EQ(e->type, EXOSIP_SUBSCRIPTION_ANSWERED) << e->textinfo;
        }
        eXosip_event_free(e);
    }
    // Expires 0: "terminated;reason=timeout" and the close; the 200 comes
    // before them or, once the subscription is gone, is dropped.
    ASSERT_EQ(Refresh(did, 0), 0);
    bool notified = false, closed = false;
    // Runs until the close, since the number of events isn't fixed: the 200 may or may not be
    // among them. A wait that runs out gives null and ends the test through the ASSERT. The close
    // counts only after the terminating NOTIFY has been seen.
    while (!closed) {
        eXosip_event_t *e = WaitEvent(kSubscriptionEvents, 5000);
        ASSERT_NE(e, nullptr) << kam.Log();
        EXPECT_EQ(e->did, did);
        if (e->type == EXOSIP_SUBSCRIPTION_NOTIFY) {
            notified = true;
            EXPECT_EQ(HeaderValue(e->request, "Subscription-State"), "terminated;reason=timeout");
            EXPECT_EQ(e->ss_status, EXOSIP_SUBCRSTATE_TERMINATED);
            EXPECT_EQ(e->ss_reason, TIMEOUT);
        } else if (e->type != EXOSIP_SUBSCRIPTION_ANSWERED) {
            EXPECT_EQ(e->type, EXOSIP_SUBSCRIPTION_CLOSED) << e->textinfo;
            EXPECT_TRUE(notified);
            closed = true;
        }
        eXosip_event_free(e);
    }
    kam.Stop();
}

}  // namespace
