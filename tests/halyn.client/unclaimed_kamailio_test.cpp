// What no session claims reaches the account: two accounts of one connector
// logged in through kamailio. The chat goes over the wire; the other rows
// are raised on the account's broker as the SIP layer raises them.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "support/AccountEvents.h"
#include "support/FakeSip.h"
#include "support/LoginHarness.h"
#include "support/SessionRecorder.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynTest::FakeIncomingMessage;
using HalynTest::HeaderList;

namespace {

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

class UnclaimedKamailio : public HalynTest::TwoAccounts {
protected:
    // The skip leaves before any account is started and the test body does not run, yet gtest
    // still calls TearDown, so StopAccounts runs in that case too.
    void SetUp() override {
        if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "kamailio";
        StartAccounts();
    }
    void TearDown() override {
        StopAccounts();
    }
    // Raised on bob's broker as an unclaimed MESSAGE; the answer left on it.
    uint32_t Message(const SipUri &from, const HeaderList &headers, const std::string &type = "text/plain",
                     const std::string &body = "hi") {
        uint32_t answer = 0;
        harness.On([&] {
            SmartPtr<FakeIncomingMessage> m =
                FakeIncomingMessage::Create(SipFrom(from, String(), String()), bob->GetUri(), type, body, headers);
            // The answer is read straight after RaiseEvent in the same lambda, so it is the one
            // the listeners leave while they run; an answer posted for later would not be seen.
            bob->GetBroker()->_EventUnhandledIncomingMessage().RaiseEvent(bob->GetRegistration(), m);
            answer = m->GetDisposition();
        });
        return answer;
    }
    // The sender is fixed and the kind of notify is carried by the Event header alone. The answer
    // is dropped, so a notify is judged by the recorder's lines and the display name.
    void Notify(const std::string &event, const std::string &body) {
        harness.On([&] {
            SmartPtr<FakeIncomingMessage> n = FakeIncomingMessage::Create(
                SipFrom(SipUri("registrar", "halyn.test"), String(), String()), bob->GetUri(), "application/xml", body,
                {{"Event", event}});
            bob->GetBroker()->_EventOutOfDialogNotify().RaiseEvent(bob->GetRegistration(), n);
        });
    }
    std::string BobName() {
        std::string name;
        harness.On([&] { name = bob->GetDisplayName().c_str(); });
        return name;
    }

};

TEST_F(UnclaimedKamailio, ChatOverTheWireOpensTheOtherSide) {
    LiveSessionPtr annChat;
    harness.On([&] {
        HalynSystem::MethodResult<LiveSessionGroupPtr> g = ann->AddSessionGroup(
            ObjectHandle(), HalynSystem::TimeSpan(), nullptr, kVad,
            RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(), "");
        ASSERT_EQ(0u, g.GetError());
        HalynSystem::MethodResult<LiveSessionPtr> s =
            g.GetValue()->AddSession(ObjectHandle(), SipUri("bob", "halyn.test"), "", false, true,
                                     SessionCredentials(), nullptr, nullptr, HalynMedia::AudioConfigurationUpdate(),
                                     kVad, 0, 0, SipUriSet());
        ASSERT_EQ(0u, s.GetError());
        annChat = s.GetValue();
        // Zero here means the send was started; whether it arrived is judged below from bob's
        // recorder. If an ASSERT above left the lambda early, nothing is sent, and that wait ends
        // the test before the null annChat is used.
        EXPECT_EQ(0u, annChat->BeginSendTextMessage("text/plain", "hello bob", nullptr, nullptr).GetError());
    });
    HalynTest::SessionRecorder &a = *annSide->recorder;
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    ASSERT_TRUE(b.WaitFor("message hello bob from ann")) << "bob's account made a group for the chat";
    EXPECT_TRUE(b.Has("ann text 1 0"));
    harness.On([&] {
        ASSERT_EQ(1u, bobSide->groups.size());
        LiveSessionPtr bobChat = bobSide->groups[0]->GetP2PSessionGroup()->GetSession();
        // The peer opened the chat: typing goes at once.
        EXPECT_EQ(0u, bobChat->SetIsTyping(true).GetError());
        EXPECT_EQ(0u, bobChat->BeginSendTextMessage("text/plain", "hello ann", nullptr, nullptr).GetError());
    });
    EXPECT_TRUE(a.WaitFor("typing bob 1"));
    EXPECT_TRUE(a.WaitFor("message hello ann from bob"));
    // Ann alone ends the chat. Bob's side makes no call of its own, so its text state and its
    // removal below come from what ann sent.
    harness.On([&] { EXPECT_EQ(0u, annChat->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
    EXPECT_TRUE(b.WaitFor("ann text 0 0")) << "the end of text ends bob's side";
    EXPECT_TRUE(b.WaitFor("removed ann"));
    EXPECT_TRUE(a.WaitFor("removed bob"));
}

// Each row clears the recorder, raises one message and compares the whole list of lines, so an
// extra line fails as surely as a missing one. The row without a session id gives "network 3" and
// its HnAl value; the offline row gives "network 1", and its two spaces mark the place of the HnAl
// value it lacks.
TEST_F(UnclaimedKamailio, MessageRows) {
    const SipUri carol("carol", "halyn.test");
    struct Case {
        const char *what;
        SipUri from;
        HeaderList headers;
        const char *type, *body;
        uint32_t answer;
        const char *line;  // what bob's account raised, or ""
    } cases[] = {
        {"a channel's text", SipUri("confctl-7", "halyn.test"), {}, "text/plain", "x", 200, ""},
        {"the notifier", SipUri("confctl_ntfy", "halyn.test"), {{"HnSessionId", "9"}}, "text/plain", "x", 200, ""},
        {"the registrar", SipUri("registrar", "halyn.test"), {}, "text/plain", "x", 200, ""},
        {"no id: a network message", carol, {{"HnAl", "cc"}}, "text/plain", "one", 200, "network 3 cc one"},
        {"offline", carol, {{"HnMessageType", "offline"}}, "text/plain", "two", 200, "network 1  two"},
        {"end of text", carol, {{"HnSessionId", "9"}, {"HnEndText", "1"}}, "text/text", "", 200, ""},
        {"typing", carol, {{"HnSessionId", "9"}, {"HnNotification", "1"}}, "", "", 200, ""},
    };
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.Clear();
        EXPECT_EQ(c.answer, Message(c.from, c.headers, c.type, c.body));
        // An empty lambda runs behind work already queued for the account; the second covers work
        // which that work queued in turn. Without them a late line would be missed here or counted
        // in the next row.
        harness.On([] {});
        harness.On([] {});
        std::vector<std::string> want;
        if (*c.line) want.push_back(c.line);
        EXPECT_EQ(want, b.Lines());
    }
    harness.On([&] { EXPECT_TRUE(bobSide->groups.empty()) << "none of these starts a chat"; });

    // The positive case has the session id of the end-of-text and typing rows, but a body and
    // neither marker header, so the empty group list above was not for want of a working path.
    EXPECT_EQ(200u, Message(carol, {{"HnSessionId", "9"}}, "text/plain", "real"));
    EXPECT_TRUE(b.WaitFor("message real from carol"));
}

TEST_F(UnclaimedKamailio, DisplayNameNotifyAndLateInvite) {
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    const std::string before = BobName();
    Notify("x-halyn-userprop-change", "not <xml");
    Notify("x-halyn-userprop-change", "<property>no id</property>");
    harness.On([] {});
    // Counts add up through this test, as the recorder is not cleared: 0 after the two unreadable
    // bodies, 2 after the avatar and p2p notifies, 3 after the rename.
    EXPECT_EQ(0u, b.Count("notify")) << "unreadable changes are not passed on";
    EXPECT_EQ(before, BobName());

    Notify("x-halyn-userprop-change", "<property id=\"avatar\">x</property>");
    Notify("x-halyn-p2p-notify", "anything");
    harness.On([] {});
    EXPECT_EQ(2u, b.Count("notify"));
    EXPECT_EQ(before, BobName());

    std::string longName(300, 'n');
    // The character references become CR and LF when the XML is read, so the text is 3 + 2 + 4 +
    // 300 = 309 bytes. Dropping the two control bytes leaves 307, cut to 256. Cutting first would
    // end at 254, so the size check also fixes the order of the two steps.
    Notify("x-halyn-userprop-change", "<property id=\"display-name\">Bob&#13;&#10;X: y" + longName + "</property>");
    EXPECT_EQ(3u, b.Count("notify"));
    std::string name = BobName();
    EXPECT_EQ(256u, name.size()) << "cut to 256 bytes";
    EXPECT_EQ("BobX: y", name.substr(0, 7)) << "control bytes dropped";

    // An INVITE the login takes while logging out is turned away, not left
    // waiting.
    harness.On([&] {
        // Broker and registration are taken before Logout and held here, so the event can still be
        // raised on them afterwards, in the same lambda and with the logout still under way.
        SipIncomingEventBrokerPtr broker = bob->GetBroker();
        HalynSip::RegistrationPtr registration = bob->GetRegistration();
        bob->Logout(false, 0);
        SmartPtr<HalynTest::FakeMediaSession> call = HalynTest::FakeMediaSession::Create(
            false, SipFrom(SipUri("ann", "halyn.test"), String(), String()), HalynSip::SipTo(bob->GetUri()));
        SmartPtr<HalynTest::FakeIncomingSession> invite =
            HalynTest::FakeIncomingSession::Create(HalynSip::SessionPtr(call));
        if (broker) broker->_EventUnhandledIncomingSession().RaiseEvent(registration, invite);
        EXPECT_EQ(480u, invite->GetDisposition());
    });
}

}  // namespace
