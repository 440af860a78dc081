// ctest-labels: asan
// Dialogs made from parsed requests and answers: route sets both ways,
// lookups by Call-ID and tags, the in-dialog requests built from them,
// target refresh, CSeq order and freeing.
#include "ua_test_support.h"

#include <gtest/gtest.h>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

// Returns a message the caller must free, or null if the text does not parse; a half-filled
// message is freed here.
osip_message_t *Parse(const std::string &text) {
    osip_message_t *m = nullptr;
    if (osip_message_init(&m) != 0 || osip_message_parse(m, text.data(), text.size()) != 0) {
        osip_message_free(m);
        return nullptr;
    }
    return m;
}

// oSIP allocates the text, so it is copied into a string and handed back to osip_free.
std::string Text(osip_message_t *m) {
    char *buf = nullptr;
    size_t len = 0;
    if (osip_message_to_str(m, &buf, &len) != 0) {
        return std::string();
    }
    std::string s(buf, len);
    osip_free(buf);
    return s;
}

// A position past the end gives an empty string, which lets a test show that no further Route
// exists.
std::string Route(const osip_message_t *m, int pos) {
    auto *r = static_cast<osip_route_t *>(osip_list_get(&m->routes, pos));
    char *t = nullptr;
    if (r == nullptr || osip_route_to_str(r, &t) != 0) {
        return std::string();
    }
    std::string s = t;
    osip_free(t);
    return s;
}

std::string Uri(const osip_uri_t *u) {
    char *t = nullptr;
    if (u == nullptr || osip_uri_to_str(u, &t) != 0) {
        return std::string();
    }
    std::string s = t;
    osip_free(t);
    return s;
}

// Gives an empty string both when the tag is missing and when it has no value. The casts are there
// because oSIP's lookup takes non-const pointers although it only searches.
std::string Tag(const osip_from_t *h) {
    osip_generic_param_t *p = nullptr;
    return osip_generic_param_get_byname(&const_cast<osip_from_t *>(h)->gen_params, const_cast<char *>("tag"), &p) ==
                       0 &&
                   p != nullptr && p->gvalue != nullptr
               ? p->gvalue
               : "";
}

// Our INVITE as the agent would send it, and answers to it.
const char kOurInvite[] =
    "INVITE sip:bob@127.0.0.1:5070 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKours1;rport\r\n"
    "From: <sip:alice@halyn.test>;tag=ourtag\r\n"
    "To: <sip:bob@halyn.test>\r\n"
    "Call-ID: call-1@halyn.test\r\n"
    "CSeq: 20 INVITE\r\n"
    "Contact: <sip:alice@127.0.0.1:5060>\r\n"
    "Max-Forwards: 70\r\n"
    "Content-Length: 0\r\n\r\n";

// Proxies add their Record-Route on top, so p2 above p1 means that our INVITE passed p1 first. The
// tag and branch match kOurInvite, and toTag tells forked answers apart. An empty contact leaves
// the header out.
std::string Answer(int code, const std::string &toTag, const std::string &contact, const std::string &extra = "") {
    return "SIP/2.0 " + std::to_string(code) +
           " X\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKours1;rport=5060\r\n"
           "Record-Route: <sip:p2.test;lr>\r\n"
           "Record-Route: <sip:p1.test;lr>\r\n"
           "From: <sip:alice@halyn.test>;tag=ourtag\r\n"
           "To: <sip:bob@halyn.test>;tag=" +
           toTag +
           "\r\n"
           "Call-ID: call-1@halyn.test\r\n"
           "CSeq: 20 INVITE\r\n" +
           (contact.empty() ? "" : "Contact: " + contact + "\r\n") + extra + "Content-Length: 0\r\n\r\n";
}

// Their INVITE, through two proxies that record-route.
std::string TheirInvite(const std::string &rr1 = "<sip:p1.test;lr>", int cseq = 7) {
    // The To header has no tag, as in any request that opens a dialog. A test can pass a first hop
    // without lr through rr1 to get a strict router.
    return "INVITE sip:alice@127.0.0.1:5060 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKtheirs1\r\n"
           "Record-Route: " +
           rr1 +
           "\r\n"
           "Record-Route: <sip:p2.test;lr>\r\n"
           "From: \"Bob\" <sip:bob@halyn.test>;tag=theirtag\r\n"
           "To: <sip:alice@halyn.test>\r\n"
           "Call-ID: call-2@halyn.test\r\n"
           "CSeq: " +
           std::to_string(cseq) +
           " INVITE\r\n"
           "Contact: <sip:bob@127.0.0.1:5070>\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

class UaDialog : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an agent that
    // did not start. Each test gets its own fixture object and with it its own agent.
    void SetUp() override { ASSERT_TRUE(m_agent.Ok()); }
    // Asks for the core on each call and keeps no pointer. The tests take the lock before they
    // touch the table.
    Dialogs &Table() { return GetCore()->dialogs; }
    Agent m_agent;
};

TEST_F(UaDialog, UacDialogReversesRecordRouteAndBuildsInDialogRequests) {
    Locked l;
    osip_message_t *inv = Parse(kOurInvite);
    osip_message_t *ringing = Parse(Answer(180, "far1", "<sip:bob@127.0.0.1:5070>"));
    ASSERT_NE(inv, nullptr);
    ASSERT_NE(ringing, nullptr);
    Flow flow;
    // Our side sent the INVITE, so the local tag and CSeq come from the request, while the far tag
    // and the route set come from the answer. A 180 gives an early dialog, not a confirmed one.
    Dialog *d = Table().CreateAsUac(inv, ringing, flow, DialogUsage::Call, 5);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->did, 0);
    EXPECT_TRUE(d->uac);
    EXPECT_EQ(d->state, DialogState::Early);
    EXPECT_EQ(d->usageId, 5);
    EXPECT_EQ(d->callId, "call-1@halyn.test");
    EXPECT_EQ(d->localTag, "ourtag");
    EXPECT_EQ(d->remoteTag, "far1");
    ASSERT_EQ(d->routeSet.size(), 2u);
    // The answer lists p2 and then p1. The caller has to reverse that, so p1, the proxy nearest to
    // us, becomes the first hop.
    EXPECT_EQ(d->routeSet[0], "<sip:p1.test;lr>");
    EXPECT_EQ(d->routeSet[1], "<sip:p2.test;lr>");
    // The count starts at the INVITE's 20, so the next request gets 21.
    EXPECT_EQ(d->localCseq, 20u);
    EXPECT_EQ(d->localContact, "<sip:alice@127.0.0.1:5060>");
    EXPECT_EQ(Table().MatchResponse(ringing), d);

    // A second early dialog of the same INVITE (forked), and the same To-tag twice.
    osip_message_t *forked = Parse(Answer(183, "far2", "<sip:bob2@127.0.0.1:5071>"));
    // The Call-ID and our tag are the same as in the first dialog; only the far tag, far2,
    // differs. Matching has to look at it, or both answers would lead to one dialog.
    Dialog *d2 = Table().CreateAsUac(inv, forked, flow, DialogUsage::Call, 5);
    ASSERT_NE(d2, nullptr);
    EXPECT_NE(d2->did, d->did);
    EXPECT_EQ(Table().MatchResponse(forked), d2);
    // A dialog with far1 exists already. A repeat returns null and not the existing dialog, so a
    // caller has to look for a match first.
    EXPECT_EQ(Table().CreateAsUac(inv, ringing, flow, DialogUsage::Call, 5), nullptr);

    // The 2xx confirms and sets route set and target again.
    osip_message_t *ok = Parse(Answer(200, "far1", "<sip:bob@127.0.0.9:5090>"));
    ASSERT_NE(ok, nullptr);
    // The Contact of the 2xx differs from the one in the 180, so the new target below can only
    // have come from this answer.
    Table().Confirm(*d, ok);
    EXPECT_EQ(d->state, DialogState::Confirmed);
    EXPECT_EQ(Uri(d->remoteTarget), "sip:bob@127.0.0.9:5090");

    osip_message_t *bye = nullptr;
    ASSERT_EQ(Table().BuildRequest(*d, "BYE", &bye), 0);
    EXPECT_STREQ(bye->sip_method, "BYE");
    EXPECT_EQ(Uri(bye->req_uri), "sip:bob@127.0.0.9:5090");
    // Both hops carry lr, so the request URI stays the remote target and the whole route set goes
    // into Route headers in order.
    EXPECT_EQ(Route(bye, 0), "<sip:p1.test;lr>");
    EXPECT_EQ(Route(bye, 1), "<sip:p2.test;lr>");
    EXPECT_EQ(Tag(bye->from), "ourtag");
    EXPECT_EQ(Tag(bye->to), "far1");
    EXPECT_STREQ(bye->call_id->number, "call-1");
    EXPECT_STREQ(bye->call_id->host, "halyn.test");
    EXPECT_STREQ(bye->cseq->number, "21");
    EXPECT_STREQ(bye->cseq->method, "BYE");
    std::string text = Text(bye);
    EXPECT_NE(text.find("Max-Forwards: 70"), std::string::npos) << text;
    EXPECT_NE(text.find("Contact: <sip:alice@127.0.0.1:5060>"), std::string::npos) << text;
    EXPECT_NE(text.find(";branch=z9hG4bK"), std::string::npos) << text;
    EXPECT_TRUE(ValidateOutgoing(bye));
    osip_message_free(bye);

    // A fixed CSeq (the ACK of the INVITE) leaves the counter alone.
    osip_message_t *ack = nullptr;
    // An ACK must carry the number of the INVITE it belongs to, which is why it is passed in.
    ASSERT_EQ(Table().BuildRequest(*d, "ACK", &ack, 20), 0);
    EXPECT_STREQ(ack->cseq->number, "20");
    EXPECT_STREQ(ack->cseq->method, "ACK");
    osip_message_free(ack);
    osip_message_t *info = nullptr;
    ASSERT_EQ(Table().BuildRequest(*d, "INFO", &info), 0);
    // The BYE took 21 and the ACK took none, so INFO gets 22.
    EXPECT_STREQ(info->cseq->number, "22");
    osip_message_free(info);
    EXPECT_NE(Table().BuildRequest(*d, "BAD METHOD", &info), 0);
    // info still pointed at the freed request before the call. Null here shows that BuildRequest
    // clears its output when it refuses the method.
    EXPECT_EQ(info, nullptr);

    // One dialog for far1 and one for far2; the refused repeat left nothing behind.
    EXPECT_EQ(Table().Size(), 2u);
    // The id is copied because d is no longer valid once Free has run.
    int did = d->did;
    Table().Free(did);
    EXPECT_EQ(Table().Find(did), nullptr);
    // ok carries the tags of the freed dialog and must find nothing, while its forked sibling with
    // the same Call-ID stays reachable.
    EXPECT_EQ(Table().MatchResponse(ok), nullptr);
    EXPECT_EQ(Table().MatchResponse(forked), d2);
    // The table does not take over the messages it reads, so the test frees all four itself.
    for (osip_message_t *m : {inv, ringing, forked, ok}) {
        osip_message_free(m);
    }
}

TEST_F(UaDialog, UasDialogKeepsRecordRouteOrderAndMatchesTheirRequests) {
    Locked l;
    osip_message_t *inv = Parse(TheirInvite());
    ASSERT_NE(inv, nullptr);
    Flow flow;
    // Now the far side opened the dialog: its From tag becomes the remote tag, and our tag is
    // passed in because the request has none for us yet.
    Dialog *d = Table().CreateAsUas(inv, "mytag", "<sip:alice@127.0.0.1:5060>", flow, DialogUsage::Call, 9);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->uac);
    EXPECT_EQ(d->remoteTag, "theirtag");
    EXPECT_EQ(d->localTag, "mytag");
    // The tag is also put into the stored local header, from which later requests take their From.
    EXPECT_EQ(Tag(d->local), "mytag");
    ASSERT_EQ(d->routeSet.size(), 2u);
    // For the called side the order stays as received, since the topmost entry, p1, is already the
    // hop nearest to us.
    EXPECT_EQ(d->routeSet[0], "<sip:p1.test;lr>");
    EXPECT_EQ(d->routeSet[1], "<sip:p2.test;lr>");
    EXPECT_EQ(d->remoteCseq, 7u);
    EXPECT_FALSE(d->secure);

    // Their BYE comes with our tag in To.
    std::string byeText = TheirInvite();
    // The search text includes "sip" so that it finds the request line, but only the six letters
    // of INVITE are replaced.
    byeText.replace(byeText.find("INVITE sip"), 6, "BYE");
    byeText.replace(byeText.find("To: <sip:alice@halyn.test>"), 26, "To: <sip:alice@halyn.test>;tag=mytag");
    byeText.replace(byeText.find("CSeq: 7 INVITE"), 14, "CSeq: 8 BYE");
    osip_message_t *bye = Parse(byeText);
    ASSERT_NE(bye, nullptr);
    // Seen from the far side our tag stands in To and theirs in From, the other way round than in
    // an answer to our own request.
    EXPECT_EQ(Table().MatchRequest(bye), d);
    // 8 is higher than the stored 7, so it is accepted and becomes the new mark. The older INVITE
    // with 7 is then refused.
    EXPECT_TRUE(Table().TakeRemoteCseq(*d, bye));
    EXPECT_EQ(d->remoteCseq, 8u);
    EXPECT_FALSE(Table().TakeRemoteCseq(*d, inv));  // 7 after 8
    // The INVITE itself (no To-tag) and other tags match nothing.
    EXPECT_EQ(Table().MatchRequest(inv), nullptr);
    std::string other = byeText;
    other.replace(other.find("tag=theirtag"), 12, "tag=someone");
    osip_message_t *stranger = Parse(other);
    EXPECT_EQ(Table().MatchRequest(stranger), nullptr);

    // Our request goes to their Contact with the tags the other way round.
    Table().Confirm(*d, nullptr);
    EXPECT_EQ(d->state, DialogState::Confirmed);
    osip_message_t *msg = nullptr;
    ASSERT_EQ(Table().BuildRequest(*d, "MESSAGE", &msg), 0);
    EXPECT_EQ(Uri(msg->req_uri), "sip:bob@127.0.0.1:5070");
    EXPECT_EQ(Tag(msg->from), "mytag");
    EXPECT_EQ(Tag(msg->to), "theirtag");
    EXPECT_EQ(Route(msg, 0), "<sip:p1.test;lr>");
    // Each direction counts for itself. We have sent nothing in this dialog, so our first number
    // is 1, although theirs stands at 8.
    EXPECT_STREQ(msg->cseq->number, "1");
    osip_message_free(msg);

    // A target refresh moves the target, never the route set.
    std::string reinvite = byeText;
    reinvite.replace(reinvite.find("BYE sip"), 3, "INVITE");
    reinvite.replace(reinvite.find("<sip:bob@127.0.0.1:5070>"), 24, "<sip:bob@127.0.0.2:5072>");
    osip_message_t *re = Parse(reinvite);
    Table().TargetRefresh(*d, re);
    EXPECT_EQ(Uri(d->remoteTarget), "sip:bob@127.0.0.2:5072");
    EXPECT_EQ(d->routeSet.size(), 2u);

    for (osip_message_t *m : {inv, bye, stranger, re}) {
        osip_message_free(m);
    }
}

// A first hop without lr expects its own address in the request URI. The set strict.test, p2 with
// target bob therefore becomes URI strict.test and Route p2, bob: the hop moves up into the URI,
// and the real target goes to the end so that it isn't lost.
TEST_F(UaDialog, StrictFirstHopTakesTheRequestUri) {
    Locked l;
    osip_message_t *inv = Parse(TheirInvite("<sip:strict.test>"));
    ASSERT_NE(inv, nullptr);
    Dialog *d = Table().CreateAsUas(inv, "t1", "", Flow{}, DialogUsage::Call, 1);
    ASSERT_NE(d, nullptr);
    osip_message_t *msg = nullptr;
    ASSERT_EQ(Table().BuildRequest(*d, "INFO", &msg), 0);
    EXPECT_EQ(Uri(msg->req_uri), "sip:strict.test");
    EXPECT_EQ(Route(msg, 0), "<sip:p2.test;lr>");
    EXPECT_EQ(Route(msg, 1), "<sip:bob@127.0.0.1:5070>");
    // strict.test must not show up in a Route as well, so there are exactly two.
    EXPECT_EQ(Route(msg, 2), "");
    osip_message_free(msg);
    osip_message_free(inv);
}

TEST_F(UaDialog, BadInputMakesNoDialog) {
    Locked l;
    struct Case {
        const char *name;
        std::string answer;
    } cases[] = {
        {"no To-tag", Answer(180, "", "<sip:bob@127.0.0.1:5070>")},
        {"CSeq out of range", Answer(180, "x", "<sip:bob@127.0.0.1:5070>")},
    };
    // The second case: our request carries an unusable CSeq.
    std::string badInvite = kOurInvite;
    // 4294967295 is the largest 32-bit number, so the next request of such a dialog would wrap
    // round to 0.
    badInvite.replace(badInvite.find("CSeq: 20"), 8, "CSeq: 4294967295");
    osip_message_t *inv = Parse(kOurInvite);
    osip_message_t *bad = Parse(badInvite);
    ASSERT_NE(inv, nullptr);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string a = cases[i].answer;
        if (i == 0) {
            // Answer always writes ";tag=", so with an empty tag these seven characters, line end
            // included, are cut back to the line end. Then the To header has no tag parameter at
            // all. The From tag has a value and is not hit by the search.
            a.replace(a.find(";tag=\r\n"), 7, "\r\n");
        }
        osip_message_t *r = Parse(a);
        ASSERT_NE(r, nullptr);
        // In the second case the answer is fine and only the request is bad, so both messages have
        // to be checked.
        EXPECT_EQ(Table().CreateAsUac(i == 1 ? bad : inv, r, Flow{}, DialogUsage::Call, 1), nullptr);
        osip_message_free(r);
    }
    // The called side must bring its own tag, since a dialog without one could never be matched.
    EXPECT_EQ(Table().CreateAsUas(inv, "", "", Flow{}, DialogUsage::Call, 1), nullptr);
    // A refused dialog must not stay in the table half made.
    EXPECT_EQ(Table().Size(), 0u);
    osip_message_free(inv);
    osip_message_free(bad);
}

TEST(UaDialogQuit, QuitFreesEveryDialog) {
    // agent is declared before the lock guard, so it is destroyed after it.
    Agent agent;
    ASSERT_TRUE(agent.Ok());
    Locked l;
    osip_message_t *inv = Parse(TheirInvite());
    ASSERT_NE(GetCore()->dialogs.CreateAsUas(inv, "q", "", Flow{}, DialogUsage::Call, 1), nullptr);
    // The INVITE is freed while the dialog lives on, so the dialog can't depend on the message it
    // was made from.
    osip_message_free(inv);
    EXPECT_EQ(GetCore()->dialogs.Size(), 1u);
    GetCore()->Quit();  // frees them; the agent's eXosip_quit finds nothing left
    // The core can still be asked after Quit, and its table is empty, not just out of reach.
    EXPECT_EQ(GetCore()->dialogs.Size(), 0u);
}

}  // namespace
