// MESSAGE and out-of-dialog NOTIFY both ways: two registrations through
// kamailio (relay, refusal, msilo's 202 and its later delivery), sipp
// answering 404, 302 and two challenges, a raw peer for what goes on the
// wire, the service's NOTIFY on the registrar's flow, time-outs and the
// refusals that send nothing; then presence publications.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "halyn.zored/AmPublish.h"
#include "halyn.zored/AmRegistration.h"
#include "halyn.zored/Conversions.h"
#include "support/LogCapture.h"
#include "support/SipPeers.h"
#include "support/SipStack.h"

using namespace HalynZoRed;
using HalynSip::SipHeader;
using HalynSip::SipHeaders;
using HalynSystem::AsyncResultPtr;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynTest::RawUdpPeer;
using HalynTest::ResultRecorder;
using HalynTest::RunOn;

namespace {

const HalynSip::RegistrationState kRegistered = HalynSip::RegistrationStateRegistered;

// The next SIP request the peer gets (keep-alives and answers skipped).
std::string NextRequest(RawUdpPeer &peer, int ms = 3000) {
    // The wait is cut into receives of at most 50 ms, so a silent peer overruns the deadline by
    // about one slice at most. Datagrams that are skipped do not extend it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        std::string d = peer.Recv(50);
        // A request line ends with the version while a status line starts with it, so "SIP/2.0 200
        // OK" is dropped by its first eight characters and "MESSAGE sip:bob@x SIP/2.0" passes. A
        // keep-alive has neither form.
        if (d.size() > 8 && d.compare(0, 8, "SIP/2.0 ") != 0 && d.find("SIP/2.0\r\n") != std::string::npos) return d;
    }
    // Time-out gives an empty string. Callers notice through find(...) == 0 failing, and the
    // refusal and Stop checks rely on empty meaning that nothing was sent.
    return std::string();
}

// One bodyless synthetic answer event for a request the peer saw.
struct Synthetic {
    // The captured text is parsed back into a message, so the event carries the same Call-ID as
    // the request that is pending. event is value-initialised before this body runs, so its
    // response stays null.
    Synthetic(const std::string &requestText, int type) {
        osip_message_init(&event.request);
        osip_message_parse(event.request, requestText.c_str(), requestText.size());
        event.type = static_cast<eXosip_event_type_t>(type);
    }
    // The request belongs to this object, so the event must be fully dispatched before the object
    // goes out of scope.
    ~Synthetic() { osip_message_free(event.request); }
    eXosip_event_t event{};
};

// Adds sending helpers to the SIP stack fixture. Calls into a registration run on m_apartment
// through RunOn, while the test thread reads the recorders and plays the peers. Send keeps the
// async result that EndLast later ends.
class MessagesTest : public HalynTest::SipStackFixture {
protected:
    // Sends through registration i; the result completes into recorder.
    uint32_t Send(size_t i, const HalynCore::SipUri &to, const char *type, const char *body, const SipHeaders &headers,
                  SmartPtr<ResultRecorder> &recorder, bool notify = false) {
        // The lambda writes error and m_results by reference and the test thread reads them after
        // RunOn, so no lock is needed here.
        uint32_t error = 0;
        // A fresh recorder for each call, even when the caller passes the same variable again:
        // Errors()[0] is then the outcome of this request and not of an earlier one.
        recorder = SmartPtr<ResultRecorder>::FromNew(new ResultRecorder());
        RunOn(m_apartment, [&] {
            auto r = notify ? Reg(i).BeginSendOutOfDialogSipNotify(to, type, body, headers, recorder,
                                                                   HalynSystem::SharedStaObjectPtr())
                            : Reg(i).BeginSendSipMessage(to, type, body, headers, recorder,
                                                         HalynSystem::SharedStaObjectPtr());
            error = r.GetError();
            // A refused Begin stores nothing, so after one EndLast would still act on the last
            // request that did start.
            if (r.Succeeded()) m_results.push_back(r.GetValue());
        });
        return error;
    }
    // Needs an earlier Send that succeeded, since back() on an empty vector is undefined. Both i
    // and notify must match that Send, because the two kinds of request have separate End methods.
    uint32_t EndLast(size_t i, bool notify = false) {
        uint32_t error = 0;
        RunOn(m_apartment, [&] {
            error = notify ? Reg(i).EndSendOutOfDialogSipNotify(m_results.back()).GetError()
                           : Reg(i).EndSendSipMessage(m_results.back()).GetError();
        });
        return error;
    }
    // Alice registered at a registrar the test plays: her registration.
    size_t RegisteredAt(RawUdpPeer &registrar) {
        // Plays the registrar's side by hand: Start puts a REGISTER on the wire, the 200 built
        // from its text answers it, and only then can the state become registered.
        size_t a = AddRegistration(registrar.Port(), "alice");
        // EXPECT is used because ASSERT cannot return from a function with a return value.
        // Execution goes on after a failure, so callers check HasFailure() before they use the
        // index.
        EXPECT_EQ(0u, Start(a));
        std::string reg = NextRequest(registrar);
        EXPECT_EQ(0u, reg.find("REGISTER"));
        registrar.Reply(reg, 200, "OK", "Expires: 1200\r\n");
        EXPECT_TRUE(WaitForState(a, kRegistered));
        return a;
    }
    // Results of the operations that started, newest last; EndLast takes the back one.
    std::vector<AsyncResultPtr> m_results;
};

// Tells only that some outcome has arrived, success included, since a success is recorded as error
// 0. Callers still have to check the value.
bool Completed(const SmartPtr<ResultRecorder> &r, int ms = 15000) {
    return HalynTest::WaitUntil([&] { return !r->Errors().empty(); }, ms);
}

}  // namespace

// Alice's sends share one registration and run strictly one after another, each completed before
// the next begins, so the last result is the one that EndLast ends.
TEST_F(MessagesTest, ThroughKamailioRelayRefusalAndStore) {
    HalynTest::KamailioRegistrar kam;
    ASSERT_TRUE(kam.Start(nullptr, {"WITH_MESSAGES"}));
    size_t a = AddRegistration(kam.port, "alice", "secret", "Alice A");
    size_t b = AddRegistration(kam.port, "bob");
    ASSERT_EQ(0u, Start(a));
    ASSERT_EQ(0u, Start(b));
    // Both must be registered before the first send; with bob still unknown to the registrar the
    // MESSAGE would not be relayed to him.
    ASSERT_TRUE(WaitForState(a, kRegistered));
    ASSERT_TRUE(WaitForState(b, kRegistered));

    SmartPtr<ResultRecorder> done;
    ASSERT_EQ(0u, Send(a, HalynCore::SipUri("bob", "halyn.test"), "text/plain", "hello bob", SipHeaders(), done));
    ASSERT_TRUE(Completed(done));
    EXPECT_EQ(0u, done->Errors()[0]);
    EXPECT_EQ(0u, EndLast(a));
    // No wait is needed: alice's result comes from bob's own answer, relayed back, so bob's
    // recorder has already seen the message once done completes.
    auto got = Rec(b).Copy(Rec(b).messages);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("sip:alice@halyn.test", got[0].from);
    EXPECT_EQ("Alice A", got[0].fromName);
    EXPECT_EQ("sip:bob@halyn.test", got[0].to);
    EXPECT_EQ("text/plain", got[0].contentType);
    EXPECT_EQ("hello bob", got[0].content);
    // A MESSAGE relayed by the proxy is a user's, not the service's.
    EXPECT_FALSE(got[0].fromRegistrarFlow);

    // The disposition is the status bob's side answers with. Kamailio passes it back, so 403 shows
    // up both in the recorder and in the End call.
    Rec(b).disposition = 403;
    ASSERT_EQ(0u, Send(a, HalynCore::SipUri("bob", "halyn.test"), "text/plain", "refused", SipHeaders(), done));
    ASSERT_TRUE(Completed(done));
    EXPECT_EQ(403u, done->Errors()[0]);
    EXPECT_EQ(403u, EndLast(a));

    // Carol is offline: msilo keeps it (202, an error for the caller) and
    // the sender is asked to refresh its buddy.
    ASSERT_EQ(0u, Send(a, HalynCore::SipUri("carol", "halyn.test"), "text/plain", "for later", SipHeaders(), done));
    ASSERT_TRUE(Completed(done));
    EXPECT_EQ(202u, done->Errors()[0]);
    // Waited for on its own, because the refresh request is a separate callback from the
    // completion checked above.
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(a).Copy(Rec(a).buddyRefreshes).size() == 1; }, 15000));
    auto refresh = Rec(a).Copy(Rec(a).buddyRefreshes)[0];
    EXPECT_EQ("sip:carol@halyn.test", refresh.reqUri);
    EXPECT_EQ("for later", refresh.content);
    EXPECT_EQ("sip:alice@halyn.test", refresh.from);

    // Carol registers only now, after the message was stored; her registration is what sets off
    // the delivery. The test waits for the message itself, which implies that the registration
    // worked.
    size_t c = AddRegistration(kam.port, "carol");
    ASSERT_EQ(0u, Start(c));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(c).Copy(Rec(c).messages).size() == 1; }, 15000));
    // msilo may put the time it kept the message in front of the text.
    EXPECT_NE(std::string::npos, Rec(c).Copy(Rec(c).messages)[0].content.find("for later"));
    // Relayed, refused and stored messages must all have left the pending table. The counts are
    // read on the apartment, like other calls into a registration.
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(a).GetPendingMessageCount());
        EXPECT_EQ(0u, Reg(b).GetPendingMessageCount());
    });
}

TEST_F(MessagesTest, SippAnswers) {
    // error is the code expected both in the recorder and from EndSendSipMessage; 0 stands for
    // success. The rows cover a plain refusal, a redirect handed back as 302, and a challenge that
    // is met or repeated.
    struct Case {
        const char *name;
        const char *scenario;
        std::vector<std::string> keys;
        uint32_t error;
    } cases[] = {
        {"404", "message_404_uas.xml", {}, 404},
        {"302 is not followed", "message_302_uas.xml", {}, 302},
        {"401 then 200", "message_auth_uas.xml", {}, 0},
        {"401 twice", "message_401_twice_uas.xml", {}, 401},
    };
    // The credentials have to be in place before the 401 rows run, since the retry is computed
    // from them. Setting them once serves all rows.
    RunOn(m_apartment, [] { am_option_set_password("halyn.test", "alice", "secret", "alice", 0, 0, 0); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own sipp process, port and registration, so a late datagram from one
        // scenario cannot be taken for part of the next.
        HalynTest::PeerProcess sipp;
        int port = HalynTest::FreePort();
        ASSERT_TRUE(HalynTest::StartSipp(sipp, c.scenario, port, false, "", "zored_message", c.keys));
        // Without this the MESSAGE could leave before sipp has bound its port.
        ASSERT_TRUE(HalynTest::WaitListening(port, false));
        // Start is not called: a MESSAGE can be sent through a registration that has never sent a
        // REGISTER.
        size_t r = AddRegistration(port, "alice");
        SmartPtr<ResultRecorder> done;
        ASSERT_EQ(0u, Send(r, HalynCore::SipUri("sipp", ("127.0.0.1:" + std::to_string(port)).c_str()), "text/plain",
                           "hi", SipHeaders(), done));
        ASSERT_TRUE(Completed(done));
        EXPECT_EQ(c.error, done->Errors()[0]);
        EXPECT_EQ(c.error, EndLast(r));
        // In the 401 rows this also shows that the challenge and its retry leave no second entry
        // behind.
        RunOn(m_apartment, [&] { EXPECT_EQ(0u, Reg(r).GetPendingMessageCount()); });
        // Gives the scenario up to five seconds to finish by itself before sipp goes out of scope.
        sipp.Wait(5000);
    }
}

TEST_F(MessagesTest, WhatGoesOnTheWire) {
    RawUdpPeer peer;
    // The quotes inside the display name are there to exercise the escaping checked for each sent
    // request below.
    size_t r = AddRegistration(peer.Port(), "alice", "secret", "Alice \"the\" First");
    HalynCore::SipUri target("bob", ("127.0.0.1:" + std::to_string(peer.Port())).c_str());
    SmartPtr<ResultRecorder> done;
    // present and absent are plain substrings looked up in the whole request text. "\r\n\r\nhi"
    // thus checks that the body follows the blank line directly.
    struct Case {
        const char *name;
        const char *type;
        const char *body;
        SipHeaders headers;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"default type and expiry",
         "",
         "hi",
         SipHeaders(),
         {"Content-Type: text/plain", "Expires: 120", "\r\n\r\nhi"},
         {}},
        {"no body", "", "", SipHeaders(), {"Expires: 120"}, {"Content-Type"}},
        {"own type", "application/x-halyn+xml", "<a/>", SipHeaders(), {"Content-Type: application/x-halyn+xml"}, {}},
        {"own expiry",
         "",
         "x",
         [] {
             // Built by a lambda called on the spot, as the table needs a finished header list.
             // Expecting "Expires: 30" and no "Expires: 120" shows that the caller's header
             // replaces the default instead of being added to it.
             SipHeaders h;
             HalynSip::AddSipHeader(h, SipHeader("Expires", "30"));
             return h;
         }(),
         {"Expires: 30"},
         {"Expires: 120"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, Send(r, target, c.type, c.body, c.headers, done));
        std::string sent = NextRequest(peer);
        ASSERT_EQ(0u, sent.find("MESSAGE sip:bob@127.0.0.1:")) << sent;
        for (const std::string &p : c.present) EXPECT_NE(std::string::npos, sent.find(p)) << p << "\n" << sent;
        for (const std::string &p : c.absent) EXPECT_EQ(std::string::npos, sent.find(p)) << p << "\n" << sent;
        // The display name is quoted and escaped; the registrar is the route.
        EXPECT_NE(std::string::npos, sent.find("From: \"Alice \\\"the\\\" First\" <sip:alice@halyn.test>")) << sent;
        // The lr parameter marks a loose router, so the request URI keeps naming bob although the
        // datagram goes to the registrar's address.
        EXPECT_NE(std::string::npos, sent.find("Route: <sip:127.0.0.1:" + std::to_string(peer.Port()) + ";lr>"));
        // Answering before the next row stops retransmissions; otherwise NextRequest could return
        // this request again and check it against the wrong row.
        peer.Reply(sent, 200, "OK");
        ASSERT_TRUE(Completed(done));
        EXPECT_EQ(0u, done->Errors()[0]);
    }

    // Refused before anything is built: nothing reaches the peer.
    struct Refusal {
        const char *name;
        const char *type;
        SipHeaders headers;
    } refusals[] = {
        {"content type with a line break", "text/plain\r\nX-Injected: 1", SipHeaders()},
        {"content type without subtype", "text", SipHeaders()},
        {"header value with a line break", "",
         [] {
             SipHeaders h;
             HalynSip::AddSipHeader(h, SipHeader("X-Ok", "a\r\nX-Injected: 1"));
             return h;
         }()},
        {"header name not a token", "",
         [] {
             SipHeaders h;
             HalynSip::AddSipHeader(h, SipHeader("X Bad", "v"));
             return h;
         }()},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kErrorBadHeaderOrContentType, Send(r, target, c.type, "x", c.headers, done));
        EXPECT_EQ(kErrorBadHeaderOrContentType, Send(r, target, c.type, "x", c.headers, done, true));
    }
    // Silence proves something only because all earlier requests were answered, so no
    // retransmission can arrive in these 300 ms.
    EXPECT_TRUE(NextRequest(peer, 300).empty());
    // A refusal must not leave an entry behind that no answer would ever remove.
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(r).GetPendingMessageCount());
        EXPECT_EQ(0u, Reg(r).GetPendingNotifyCount());
    });

    // A target that is no URI fails the build: -1, nothing pending.
    EXPECT_EQ(4294967295u, Send(r, HalynCore::SipUri(), "", "x", SipHeaders(), done));

    // A NOTIFY outside dialogs: always routed through the registrar, no
    // expiry of its own; its answer finds it by Call-ID alone.
    ASSERT_EQ(0u, Send(r, target, "application/x-halyn-admin+xml", "<n/>", SipHeaders(), done, true));
    std::string notify = NextRequest(peer);
    ASSERT_EQ(0u, notify.find("NOTIFY sip:bob@127.0.0.1:")) << notify;
    EXPECT_NE(std::string::npos, notify.find(";lr>"));
    EXPECT_EQ(std::string::npos, notify.find("Expires:"));
    // An error status is used so that the result cannot be mistaken for a default of 0: 486 must
    // travel from the wire to the NOTIFY's own End method.
    peer.Reply(notify, 486, "Busy Here");
    ASSERT_TRUE(Completed(done));
    EXPECT_EQ(486u, EndLast(r, true));

    // Never answered: the agent's time-out event completes with 408.
    ASSERT_EQ(0u, Send(r, target, "text/plain", "lost", SipHeaders(), done));
    // The request is read although it stays unanswered, because the synthetic event needs its text
    // to be matched to the pending message.
    std::string lost = NextRequest(peer);
    ASSERT_FALSE(lost.empty());
    // A failure event without a response is how a time-out looks to the provider. Dispatching it
    // directly spares this test the real wait.
    Synthetic timeout(lost, EXOSIP_MESSAGE_REQUESTFAILURE);
    RunOn(m_apartment, [&] { m_provider->DispatchEvent(timeout.event); });
    // One second is far below the agent's own 32 s limit, so only the event dispatched above can
    // have completed the message.
    ASSERT_TRUE(Completed(done, 1000));
    EXPECT_EQ(408u, done->Errors()[0]);
}

TEST_F(MessagesTest, ServiceNotifyOnTheRegistrarFlow) {
    RawUdpPeer registrar;
    const size_t a = RegisteredAt(registrar);
    ASSERT_FALSE(HasFailure());
    // The line is the token that ties an incoming request to its registration; the rows put it
    // into the request URI as ";line=".
    String line;
    RunOn(m_apartment, [&] { line = Reg(a).GetLine(); });
    // raised is the running total of notifies, not the number per row: it goes 1, 2, 2, 2, so the
    // last two rows must add none. Their 480 and 481 differ from the disposition of 200, which
    // shows that the recorder was not asked.
    struct Case {
        const char *name;
        std::string line;
        const char *event;
        uint32_t disposition;
        const char *answer;
        size_t raised;
    } cases[] = {
        {"our line", line.c_str(), "x-halyn-admin", 200, "SIP/2.0 200", 1},
        {"disposition chosen", line.c_str(), "X-Halyn-Kick", 603, "SIP/2.0 603", 2},
        {"another line", "0000000000000000", "x-halyn-admin", 200, "SIP/2.0 480", 2},
        {"not the service's", line.c_str(), "presence", 200, "SIP/2.0 481", 2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rec(a).disposition = c.disposition;
        // The number goes into the branch, tag and Call-ID, making each NOTIFY a new transaction.
        // With a repeated branch the agent could treat it as a retransmission and repeat the old
        // answer.
        std::string id = std::to_string(++n);
        std::string notify = "NOTIFY sip:alice@127.0.0.1:" + std::to_string(m_rtpPort + 30) + ";line=" + c.line +
                             " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(registrar.Port()) +
                             ";branch=z9hG4bKs" + id + "\r\nFrom: <sip:admin@halyn.test>;tag=s" + id +
                             "\r\nTo: <sip:alice@halyn.test>\r\nCall-ID: s" + id + "@127.0.0.1\r\nCSeq: 1 NOTIFY\r\n" +
                             "Event: " + c.event + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        registrar.SendTo(m_rtpPort + 30, notify);
        std::string answer;
        // An empty answer fails the prefix test, so the loop starts, then reads up to 20 times 250
        // ms, about five seconds. Other traffic on the flow, such as keep-alives, is read and
        // dropped.
        for (int i = 0; i < 20 && answer.compare(0, 8, "SIP/2.0 ") != 0; ++i) answer = registrar.Recv(250);
        EXPECT_EQ(0u, answer.find(c.answer)) << answer;
        EXPECT_EQ(c.raised, Rec(a).Copy(Rec(a).notifies).size());
    }
    // What the agent let through came from the registrar: the service's own.
    for (const auto &raised : Rec(a).Copy(Rec(a).notifies)) EXPECT_TRUE(raised.fromRegistrarFlow);
}

// A request from the registrar's flow that names no line (or another line)
// reaches no registration: answered 404 at once, instead of left to the
// sender's retransmissions until its timer ends.
TEST_F(MessagesTest, RequestsForNoLineAnswered404) {
    RawUdpPeer registrar;
    const size_t a = RegisteredAt(registrar);
    ASSERT_FALSE(HasFailure());
    // A complete audio offer, so that the INVITE's 404 is due to the missing line and not to a
    // body the agent could not use.
    const std::string sdp = "v=0\r\no=x 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    struct Case {
        const char *method, *line, *type, *body;
    } cases[] = {
        {"MESSAGE", "", "text/plain", "hello"},
        {"MESSAGE", ";line=0000000000000000", "text/plain", "hello"},
        {"INVITE", "", "application/sdp", sdp.c_str()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.line);
        // A new capture per row, so the count of one below covers this request alone.
        HalynTest::LogCapture log;
        const std::string id = std::to_string(++n);
        const std::string body = c.body;
        registrar.SendTo(m_rtpPort + 30,
                         std::string(c.method) + " sip:alice@127.0.0.1:" + std::to_string(m_rtpPort + 30) + c.line +
                             " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(registrar.Port()) +
                             ";branch=z9hG4bKn" + id + "\r\nFrom: <sip:bob@halyn.test>;tag=n" + id +
                             "\r\nTo: <sip:alice@halyn.test>\r\nCall-ID: n" + id + "@127.0.0.1\r\nCSeq: 1 " +
                             c.method + "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(registrar.Port()) +
                             ">\r\nMax-Forwards: 70\r\nContent-Type: " + c.type +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        std::string final;
        for (int i = 0; i < 20 && final.empty(); ++i) {
            std::string answer = registrar.Recv(250);
            // Position 8 is the first digit of the status: "SIP/2.0 100" is provisional and
            // skipped, "SIP/2.0 404" ends the loop. The prefix test runs first and so guarantees
            // that position 8 is within the string.
            if (answer.compare(0, 8, "SIP/2.0 ") == 0 && answer.compare(8, 1, "1") != 0) final = answer;
        }
        EXPECT_EQ(0u, final.find("SIP/2.0 404")) << final;
        // Polled, because the log line need not be written by the time the answer arrives.
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return log.CountContaining("Unhandled SIP Message - ") == 1; }, 3000))
            << log.Text();
        // A failed INVITE, unlike a MESSAGE, is finished by an ACK; until it comes the agent
        // repeats the 404 over UDP. The ACK reuses the INVITE's branch, which is how it is
        // matched.
        if (std::string(c.method) == "INVITE" && !final.empty()) {
            registrar.SendTo(m_rtpPort + 30, "ACK sip:alice@127.0.0.1:" + std::to_string(m_rtpPort + 30) +
                                                 " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                                 std::to_string(registrar.Port()) + ";branch=z9hG4bKn" + id +
                                                 "\r\nFrom: <sip:bob@halyn.test>;tag=n" + id +
                                                 "\r\nTo: <sip:alice@halyn.test>\r\nCall-ID: n" + id +
                                                 "@127.0.0.1\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n");
        }
    }
    // The 404s alone would not show this: no row may have reached alice's recorder.
    EXPECT_TRUE(Rec(a).Copy(Rec(a).messages).empty());
}

// A registrar delivering a kept message sends it right behind the REGISTER's
// 200; the agent reads both at once (its lock held meanwhile) and the
// MESSAGE must still find its registration, which the 200 made.
TEST_F(MessagesTest, MessageRightBehindTheRegisterAnswer) {
    RawUdpPeer registrar;
    size_t a = AddRegistration(registrar.Port(), "alice");
    ASSERT_EQ(0u, Start(a));
    std::string reg = NextRequest(registrar);
    ASSERT_EQ(0u, reg.find("REGISTER"));
    size_t at = reg.find(";line=");
    ASSERT_NE(std::string::npos, at) << reg;
    // ";line=" is six characters long, so the value starts at at + 6 and runs to the next '>', ';'
    // or carriage return: ";line=ab12>" gives "ab12". It is read from the REGISTER because the
    // message has to be ready before the 200 goes out.
    std::string line = reg.substr(at + 6, reg.find_first_of(">;\r", at + 6) - at - 6);
    std::string message = "MESSAGE sip:alice@127.0.0.1:" + std::to_string(m_rtpPort + 30) + ";line=" + line +
                          " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(registrar.Port()) +
                          ";branch=z9hG4bKkept1\r\nFrom: <sip:bob@halyn.test>;tag=k1\r\nTo: <sip:alice@halyn.test>"
                          "\r\nCall-ID: kept1@127.0.0.1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                          "Content-Type: text/plain\r\nContent-Length: 9\r\n\r\nfor later";
    {
        // While the lock is held the agent cannot read its socket, so both datagrams queue up in
        // order; the 100 ms let them arrive. Leaving the block releases the lock and the agent
        // finds them together. Sending them without the lock would make the overlap a matter of
        // luck.
        ExoSipAutoLock hold;
        registrar.Reply(reg, 200, "OK", "Expires: 1200\r\n");
        registrar.SendTo(m_rtpPort + 30, message);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WaitForState(a, kRegistered));
    std::string answer;
    for (int i = 0; i < 20 && answer.compare(0, 8, "SIP/2.0 ") != 0; ++i) answer = registrar.Recv(250);
    // The 200 shows that the message was matched to alice's line, not turned away as a request for
    // no line.
    EXPECT_EQ(0u, answer.find("SIP/2.0 200")) << answer;
    auto got = Rec(a).Copy(Rec(a).messages);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("sip:bob@halyn.test", got[0].from);
    EXPECT_EQ("for later", got[0].content);
}

TEST_F(MessagesTest, Publications) {
    RawUdpPeer service;
    size_t a = AddRegistration(service.Port(), "alice");
    // Needed by the 401 rows further down, where the PUBLISH is sent again with credentials.
    RunOn(m_apartment, [] { am_option_set_password("halyn.test", "alice", "secret", "alice", 0, 0, 0); });
    HalynCore::SipUri me("alice", "halyn.test");
    // Builds a list with a single header. The name is a parameter because the test also passes a
    // letter-case twin of "HnAl".
    auto withAlias = [](const char *name, const char *value) {
        SipHeaders h;
        HalynSip::AddSipHeader(h, SipHeader(name, value));
        return h;
    };
    // Returns the PUBLISH as the service received it, or an empty string after the default 3 s.
    // The caller has to answer it, or its retransmission could be read as the next one.
    auto publish = [&](const SipHeaders &h, int64_t seconds, const char *body) {
        RunOn(m_apartment, [&] {
            EXPECT_TRUE(Reg(a).SendPresenceViaPublish(me, "", "", body, h, TimeSpan::FromSeconds(seconds)).Succeeded());
        });
        return NextRequest(service);
    };

    // Zero is sent as it is, 60 and 8600 are kept as the ends of the accepted range, and values
    // outside it become 1200: 59, 8601 and -5 all do.
    struct Expiry {
        int64_t seconds;
        const char *expires;
    } expiries[] = {{0, "0"}, {59, "1200"}, {60, "60"}, {8600, "8600"}, {8601, "1200"}, {-5, "1200"}};
    for (const Expiry &e : expiries) {
        SCOPED_TRACE(e.seconds);
        // All rows use the alias "exp" and so refresh a single publication; that is why the count
        // below is 2 and not 7.
        std::string sent = publish(withAlias("HnAl", "exp"), e.seconds, "<presence/>");
        ASSERT_EQ(0u, sent.find("PUBLISH sip:alice@halyn.test")) << sent;
        EXPECT_NE(std::string::npos, sent.find(std::string("Expires: ") + e.expires + "\r\n")) << sent;
        EXPECT_NE(std::string::npos, sent.find("Event: presence"));
        EXPECT_NE(std::string::npos, sent.find("Content-Type: application/xpidf+xml"));
        EXPECT_NE(std::string::npos, sent.find(";lr>"));
        service.Reply(sent, 200, "OK", "SIP-ETag: e1\r\nExpires: 60\r\n");
    }
    // One publication per alias; a letter-case twin of the header names no
    // alias here, like no header at all.
    std::string other = publish(withAlias("hnal", "exp"), 60, "<p2/>");
    service.Reply(other, 200, "OK", "SIP-ETag: e2\r\n");
    RunOn(m_apartment, [&] { EXPECT_EQ(2u, Reg(a).GetPublicationCount()); });
    // No header at all lands on the same publication as "hnal" did, so the count stays at 2.
    std::string none = publish(SipHeaders(), 60, "<p3/>");
    service.Reply(none, 200, "OK", "SIP-ETag: e3\r\n");
    // The count is expected not to change, so there is no condition to poll for; the pause gives
    // the agent time to take in the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunOn(m_apartment, [&] { EXPECT_EQ(2u, Reg(a).GetPublicationCount()); });
    // A refresh of a known target carries the entity tag.
    std::string refresh = publish(withAlias("HnAl", "exp"), 60, "<presence/>");
    EXPECT_NE(std::string::npos, refresh.find("SIP-If-Match: e"));

    // The rows share the alias "ans" and run in order on one publication. The last row depends on
    // this: its 200 must bring back a publication that the 412 and 503 rows had left in an error
    // state.
    struct Answer {
        const char *name;
        std::vector<int> codes;  // answers to one PUBLISH and its retries
        HalynSip::PublicationState posted;
        int stopSends;  // -1: Stop not tried; 0: Stop sends nothing; 1: Expires 0
    } answers[] = {
        {"first 401 then 200", {401, 200}, HalynSip::PublicationStateSuccess, -1},
        {"401 twice", {401, 401}, HalynSip::PublicationStatePermanentError, -1},
        {"412", {412}, HalynSip::PublicationStatePermanentError, 0},
        {"503", {503}, HalynSip::PublicationStateTransientError, -1},
        {"200 after a refusal", {200}, HalynSip::PublicationStateSuccess, 1},
    };
    // The outcome of this refresh has to be posted before the loop takes its first count; arriving
    // later it would be counted as the first row's.
    service.Reply(refresh, 200, "OK", "SIP-ETag: e4\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const Answer &c : answers) {
        SCOPED_TRACE(c.name);
        // Each row must add exactly one entry, found at index before. For {401, 200} this means
        // that the first 401 is not posted, only the final outcome.
        size_t before = Rec(a).Copy(Rec(a).publications).size();
        std::string sent = publish(withAlias("HnAl", "ans"), 60, "<presence/>");
        for (size_t i = 0; i < c.codes.size(); ++i) {
            ASSERT_FALSE(sent.empty());
            int code = c.codes[i];
            // Only a 401 carries a challenge, and its nonce differs per attempt ("n0", then "n1"),
            // so the second 401 is a new challenge to credentials already sent.
            service.Reply(sent, code, "Answer",
                          code == 401 ? "WWW-Authenticate: Digest realm=\"halyn.test\", nonce=\"n" + std::to_string(i) +
                                            "\", algorithm=MD5\r\n"
                                      : std::string());
            // The agent sends the PUBLISH again with credentials once.
            if (i + 1 < c.codes.size()) sent = NextRequest(service);
        }
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rec(a).Copy(Rec(a).publications).size() == before + 1; }, 3000));
        auto posted = Rec(a).Copy(Rec(a).publications);
        EXPECT_EQ(c.posted, posted[before].state);
        EXPECT_EQ("ans", posted[before].alias);
        if (c.stopSends < 0) continue;
        std::string callId = RawUdpPeer::HeaderLine(sent, "Call-ID");
        // Turns "Call-ID: abc@host" into "abc": the colon and the space are skipped, then the text
        // is cut at '@'. The lookup takes the identifier without its host part.
        callId = callId.substr(callId.find(':') + 2);
        callId = callId.substr(0, callId.find('@'));
        RunOn(m_apartment, [&] {
            SmartPtr<AmPublish> p = Reg(a).FindPublicationByCallId(callId.c_str());
            // Inside a lambda ASSERT leaves the lambda only, which is enough to keep Stop from
            // being called on an empty pointer.
            ASSERT_TRUE(p);
            p->Stop();
        });
        // An empty string is a valid outcome here. After the 412 nothing may be sent, so find
        // gives npos and both sides of the comparison are false; after the 200 a PUBLISH with
        // expiry 0 must come.
        std::string stop = NextRequest(service, 500);
        EXPECT_EQ(c.stopSends == 1, stop.find("Expires: 0\r\n") != std::string::npos) << stop;
        if (!stop.empty()) service.Reply(stop, 200, "OK");
    }
    // An unknown identifier gives an empty pointer rather than an error.
    RunOn(m_apartment, [&] { EXPECT_FALSE(Reg(a).FindPublicationByCallId("no-such-call")); });
}

TEST_F(MessagesTest, SilenceCompletesWith408) {
    // The agent gives up after 64 x T1 (32 s); both wait at once.
    RawUdpPeer silent;
    size_t r = AddRegistration(silent.Port(), "alice");
    HalynCore::SipUri target("bob", ("127.0.0.1:" + std::to_string(silent.Port())).c_str());
    // Two recorders, because both requests are open at the same time; one after the other they
    // would take over a minute.
    SmartPtr<ResultRecorder> message, notify;
    ASSERT_EQ(0u, Send(r, target, "text/plain", "anyone?", SipHeaders(), message));
    ASSERT_EQ(0u, Send(r, target, "text/plain", "anyone?", SipHeaders(), notify, true));
    // 45 s leaves 13 s of slack over the agent's limit. The NOTIFY was sent right after the
    // MESSAGE, so a further 10 s is enough for it.
    ASSERT_TRUE(Completed(message, 45000));
    ASSERT_TRUE(Completed(notify, 10000));
    EXPECT_EQ(408u, message->Errors()[0]);
    EXPECT_EQ(408u, notify->Errors()[0]);
    // A time-out has to remove the entry just as an answer does.
    RunOn(m_apartment, [&] {
        EXPECT_EQ(0u, Reg(r).GetPendingMessageCount());
        EXPECT_EQ(0u, Reg(r).GetPendingNotifyCount());
    });
}

TEST_F(MessagesTest, UnsendableRequestFailsBeginWithNothingPending) {
    RunOn(m_apartment, [&] {
        // The .invalid domain is reserved and never resolves, so the request has nowhere to go.
        // The registration is created on the provider directly because the fixture's helper takes
        // a port, not a proxy address.
        HalynSip::RegistrationPtr r = m_provider->CreateRegistration(
            HalynSip::SipProxy("sip:no-such-host.invalid"), HalynCore::SipUri("alice", "halyn.test"), "", "secret",
            TimeSpan::FromSeconds(900), TimeSpan::FromSeconds(1200), SipHeaders(), "alice", "", 0, false);
        SmartPtr<AmRegistration> am(r);
        auto done = SmartPtr<ResultRecorder>::FromNew(new ResultRecorder());
        HalynCore::SipUri target("bob", "halyn.test");
        auto message =
            am->BeginSendSipMessage(target, "text/plain", "x", SipHeaders(), done, HalynSystem::SharedStaObjectPtr());
        auto notify = am->BeginSendOutOfDialogSipNotify(target, "text/plain", "x", SipHeaders(), done,
                                                        HalynSystem::SharedStaObjectPtr());
        // The failure comes back from Begin itself, so the caller has no operation to end.
        EXPECT_TRUE(message.Failed());
        EXPECT_TRUE(notify.Failed());
        // An entry left here would wait for an answer to a request that was never sent.
        EXPECT_EQ(0u, am->GetPendingMessageCount());
        EXPECT_EQ(0u, am->GetPendingNotifyCount());
        // Created by hand above, so it is also deleted by hand, on the same apartment.
        m_provider->DeleteRegistration(r);
    });
}
