// Unclaimed requests and one-to-one legs against sipp through kamailio: two
// accounts of one connector logged in, sipp peers sending to bob through
// the registrar or bound there (as carol) to take what the accounts send.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media.hna/HnaDevices.h"
#include "support/AccountEvents.h"
#include "support/LoginHarness.h"
#include "support/SessionRecorder.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;

namespace {

const HalynMedia::VadConfiguration kVad(100, 43, 576, 0);

// A file that cannot be opened reads as an empty string, so a trace sipp did not write fails the
// later searches for an answer instead of raising an error here.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UnclaimedSipp : public HalynTest::TwoAccounts {
protected:
    void SetUp() override {
        if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("sipp")) GTEST_SKIP() << "kamailio, sipp";
        // A silent peer gets the registrar's 408 within seconds.
        harness.kamailioDefines = {"FR_TIMER=2000"};
        // Set, like the define above, before StartAccounts, which logs the accounts in through
        // kamailio.
        harness.mediaPairs = 4;
        StartAccounts();
    }
    void TearDown() override {
        // The accounts go first, so no call is still using the devices when they are taken down. A
        // null backend means the test installed no devices, and the global Hna state is then left
        // alone. StopPaced comes before SetBackend(nullptr), which gives up the object the pointer
        // refers to.
        StopAccounts();
        if (!backend) return;
        backend->StopPaced();
        HalynMediaHna::Shutdown();
        Hna::SetDeviceChangeNotifier(nullptr);
        Hna::SetBackend(nullptr);
    }
    // sipp through the registrar with scenario and keys (name, value
    // pairs); its exit status, and its message trace in *trace.
    int SippToBob(const std::string &scenario, const std::vector<std::string> &keys, std::string *trace,
                  const std::vector<std::string> &more = {}) {
        HalynTest::PeerProcess sipp;
        // The running number keeps the tag, and with it the trace file, apart from those of
        // earlier runs in the same test: unclaimed0, unclaimed1 and so on.
        std::string tag = "unclaimed" + std::to_string(m_run++);
        std::string messages = HalynTest::TempPath(tag + ".msg");
        std::vector<std::string> extra;
        // Each pair becomes three arguments, -key, name and value. The i + 1 bound leaves out a
        // last name that has no value instead of reading past the end.
        for (size_t i = 0; i + 1 < keys.size(); i += 2) extra.insert(extra.end(), {"-key", keys[i], keys[i + 1]});
        extra.insert(extra.end(), {"-trace_msg", "-message_file", messages});
        extra.insert(extra.end(), more.begin(), more.end());
        // A sipp that cannot be started gives -1, which no caller takes for success, since they
        // compare the status with 0.
        if (!HalynTest::StartSipp(sipp, scenario, HalynTest::FreePort(), false,
                                  "127.0.0.1:" + std::to_string(harness.kamailio.port), tag, extra))
            return -1;
        // The trace is read after the wait, when sipp has ended and written it out, and the file
        // is removed only then. A caller with no use for it passes null.
        int status = sipp.Wait(25000);
        if (trace) *trace = ReadAll(messages);
        std::remove(messages.c_str());
        return status;
    }
    // A sipp server scenario bound at the registrar as carol.
    bool StartCarol(HalynTest::PeerProcess &sipp, const std::string &scenario, const std::vector<std::string> &extra) {
        // The port is kept because it is needed twice, by sipp to listen on and by the registrar
        // to route to. The && order means carol is bound only once sipp has started, so requests
        // are not routed to a port nobody listens on.
        int port = HalynTest::FreePort();
        return HalynTest::StartSipp(sipp, scenario, port, false, "", "carol" + std::to_string(m_run++), extra) &&
               harness.kamailio.AddBinding("carol", port);
    }
    std::string BobName() {
        std::string name;
        harness.On([&] { name = bob->GetDisplayName().c_str(); });
        return name;
    }
    // Has to run on the account's thread, so callers use it inside harness.On. The check is an
    // EXPECT because gtest's ASSERT macros need a function returning void.
    LiveSessionGroupPtr NewGroup(LoginContext *login) {
        HalynSystem::MethodResult<LiveSessionGroupPtr> g = login->AddSessionGroup(
            ObjectHandle(), HalynSystem::TimeSpan(), nullptr, kVad,
            RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(), "");
        EXPECT_EQ(0u, g.GetError());
        return g.GetValue();
    }

    // Borrowed: SetBackend takes ownership of the object. It is set in the call test alone, and
    // TearDown uses it to tell whether there are devices to take down.
    Hna::VirtualBackend *backend = nullptr;  // the call's devices, when it has them

private:
    // Shared by SippToBob and StartCarol. It starts at 0 again for each test, as gtest makes a new
    // fixture object every time.
    int m_run = 0;
};

TEST_F(UnclaimedSipp, RequestRows) {
    // The scenarios take two extra headers, h1 and h2, and every row passes both keys; a row with
    // nothing to add fills the slot with this line.
    const char *const kNone = "X-Row: 0";
    const char *const kProp = "Event: x-halyn-userprop-change";
    // The answer is looked for as text in sipp's trace, while raised is compared as the complete
    // list of recorder lines. An empty list therefore claims that the request was answered with
    // 200 and then dropped without a word to the application.
    struct Row {
        const char *what, *method, *from, *h1, *h2, *type, *body;
        const char *answer;
        std::vector<std::string> raised;  // on bob's account
    } rows[] = {
        {"a channel's text", "message", "confctl-7", kNone, kNone, "text/plain", "x", "SIP/2.0 200", {}},
        {"the notifier", "message", "confctl_ntfy", "HnSessionId: 9", kNone, "text/plain", "x", "SIP/2.0 200", {}},
        {"the registrar", "message", "registrar", kNone, kNone, "text/plain", "x", "SIP/2.0 200", {}},
        {"no id: network message",
         "message",
         "carol",
         "HnAl: cc",
         kNone,
         "text/plain",
         "one",
         "SIP/2.0 200",
         {"network 3 cc one"}},
        {"offline: network message",
         "message",
         "carol",
         "HnMessageType: offline",
         kNone,
         "text/plain",
         "two",
         "SIP/2.0 200",
         {"network 1  two"}},
        {"end of text", "message", "carol", "HnSessionId: 9", "HnEndText: 1", "text/text", "", "SIP/2.0 200", {}},
        {"typing", "message", "carol", "HnSessionId: 9", "HnNotification: 1", "text/plain", "", "SIP/2.0 200", {}},
        {"empty text", "message", "carol", "HnSessionId: 9", kNone, "text/plain", "", "SIP/2.0 200", {}},
        {"change not XML", "notify", "service", kProp, kNone, "application/xml", "not <xml", "SIP/2.0 200", {}},
        {"change without id",
         "notify",
         "service",
         kProp,
         kNone,
         "application/xml",
         "<property>no id</property>",
         "SIP/2.0 200",
         {}},
        {"display name without text",
         "notify",
         "service",
         kProp,
         kNone,
         "application/xml",
         "<property id=\"display-name\"/>",
         "SIP/2.0 200",
         {}},
        {"another property",
         "notify",
         "service",
         kProp,
         kNone,
         "application/xml",
         "<property id=\"avatar\">x</property>",
         "SIP/2.0 200",
         {"notify"}},
        {"user data",
         "notify",
         "carol",
         "Event: x-halyn-p2p-notify",
         kNone,
         "text/plain",
         "anything",
         "SIP/2.0 200",
         {"notify"}},
    };
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    const std::string name = BobName();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        b.Clear();
        std::string trace;
        // The method picks the scenario, so "message" runs p2p_unclaimed_message_uac.xml and
        // "notify" its notify twin.
        EXPECT_EQ(0, SippToBob(std::string("p2p_unclaimed_") + r.method + "_uac.xml",
                               {"from_user", r.from, "h1", r.h1, "h2", r.h2, "ctype", r.type, "body", r.body}, &trace));
        EXPECT_NE(std::string::npos, trace.find(r.answer)) << trace;
        // Sipp's exit shows that the answer went out, not that the account has run the events it
        // queued. Two trips through its queue let those, and what they queue themselves, reach the
        // recorder before the lines are compared.
        harness.On([] {});
        harness.On([] {});
        EXPECT_EQ(r.raised, b.Lines());
    }
    EXPECT_EQ(name, BobName()) << "none of these renames bob";
    harness.On([&] { EXPECT_TRUE(bobSide->groups.empty()) << "none of these starts a chat"; });

    // The service renames the account: login, sign-in and registration.
    b.Clear();
    // Unlike the display-name row in the table, this property has text, so the change is both
    // applied and passed on. No trace is asked for, as the recorder and the names show the result.
    EXPECT_EQ(0, SippToBob("p2p_unclaimed_notify_uac.xml",
                           {"from_user", "service", "h1", kProp, "h2", kNone, "ctype", "application/xml", "body",
                            "<property id=\"display-name\">Bobby Tables</property>"},
                           nullptr));
    EXPECT_TRUE(b.WaitFor("notify"));
    EXPECT_EQ("Bobby Tables", BobName());
    // The registration holds a name of its own, and a rename has to reach that as well as the
    // login. It is read on the account's thread.
    harness.On([&] { EXPECT_STREQ("Bobby Tables", bob->GetRegistration()->GetDisplayName().c_str()); });

    // Real text with a session id opens a chat on bob's side.
    std::string trace;
    // Sender, session id and type are those of the "empty text" row; the body is the one
    // difference, so it is the text that makes the account open a group.
    EXPECT_EQ(
        0, SippToBob("p2p_unclaimed_message_uac.xml",
                     {"from_user", "carol", "h1", "HnSessionId: 9", "h2", kNone, "ctype", "text/plain", "body", "real"},
                     &trace));
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 200")) << trace;
    EXPECT_TRUE(b.WaitFor("message real from carol"));
    harness.On([&] { EXPECT_EQ(1u, bobSide->groups.size()); });
}

// The caller and the session header are the same in both cases and only the called URI differs, so
// the kind of group made follows from the target: a confctl user gives a Quillon group, bob's own
// URI a one-to-one group.
TEST_F(UnclaimedSipp, IncomingCallRingsAndMakesAGroup) {
    struct Case {
        const char *what, *to;
        bool channel;
    } cases[] = {
        {"to bob", "sip:bob@halyn.test", false},
        {"to a channel", "sip:confctl-5@halyn.test", true},
    };
    HalynTest::SessionRecorder &b = *bobSide->recorder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.Clear();
        HalynTest::PeerProcess sipp;
        std::string messages = HalynTest::TempPath(std::string("invite_") + (c.channel ? "channel" : "bob") + ".msg");
        // Started directly and not through SippToBob, which would wait for sipp to exit: here the
        // call has to be looked at and refused while sipp is still ringing.
        ASSERT_TRUE(HalynTest::StartSipp(
            sipp, "p2p_invite_uac.xml", HalynTest::FreePort(), false,
            "127.0.0.1:" + std::to_string(harness.kamailio.port), "invite",
            {"-key", "from_user", "dave", "-key", "to_uri", c.to, "-key", "h1", "HnSessionId: 1a2b3c4d", "-mp",
             std::to_string(HalynTest::FreePort()), "-trace_msg", "-message_file", messages}));
        LiveSessionGroupPtr group;
        ASSERT_TRUE(HalynTest::WaitUntil(
            [&] {
                harness.On([&] {
                    // The list is read on the account's thread, and the copied pointer keeps the
                    // group alive after the lambda. WaitUntil repeats this until the INVITE has
                    // made a group or 10 seconds have passed.
                    if (!bobSide->groups.empty()) group = bobSide->groups.back();
                });
                return bool(group);
            },
            10000))
            << ReadAll(messages) << harness.kamailio.Lookup("bob");
        harness.On([&] {
            EXPECT_EQ(c.channel, bool(group->GetQuillonSessionGroup()));
            EXPECT_EQ(!c.channel, bool(group->GetP2PSessionGroup()));
        });
        // Only the one-to-one group has the single session these checks need. Waiting for its
        // media line first means the session is there when its id, taken from the INVITE's
        // HnSessionId header, is read.
        if (!c.channel) {
            EXPECT_TRUE(b.WaitFor("dave media 8 0")) << ::testing::PrintToString(b.Lines());
            harness.On([&] {
                EXPECT_EQ("1a2b3c4d",
                          std::string(group->GetP2PSessionGroup()->GetSession()->GetSessionId().GetValue().c_str()));
            });
        }
        // The group is ended without having been answered, so sipp gets a final refusal after its
        // 180 and its scenario can finish with status 0.
        harness.On([&] { group->BeginTerminate(0, 0, true, nullptr, nullptr); });
        EXPECT_EQ(0, sipp.Wait(20000)) << "it rang, then was turned down";
        std::string trace = ReadAll(messages);
        std::remove(messages.c_str());
        EXPECT_NE(std::string::npos, trace.find("SIP/2.0 180")) << trace;
        // The list has to be emptied before the next case: its wait takes groups.back(), and a
        // leftover group would end that wait at once with the wrong call. Unbinding and the last
        // release are done on the account's thread.
        harness.On([&] {
            bobSide->recorder->Bind(*group, false);
            bobSide->groups.clear();
            group = nullptr;
        });
    }
}

// The result of the send is the SIP status of a failure or 0 for a 200. The silent case fits in
// the 10 second wait because SetUp shortens kamailio's timer.
TEST_F(UnclaimedSipp, ChatToSippAnswers) {
    struct Case {
        const char *what, *scenario;
        uint32_t error;  // of the message's send
    } cases[] = {
        {"200", "p2p_message_uas.xml", 0},
        {"404", "p2p_message_404_uas.xml", 404},
        {"silence: the registrar's 408", "p2p_message_silent_uas.xml", 408},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HalynTest::PeerProcess carol;
        std::string messages = HalynTest::TempPath("carol_chat.msg");
        ASSERT_TRUE(StartCarol(carol, c.scenario, {"-trace_msg", "-message_file", messages}));
        HalynTest::SessionRecorder &b = *bobSide->recorder;
        b.Clear();
        // Guards sent, which the callback writes on its own thread while the test thread polls it.
        std::mutex lock;
        // -1 means no result yet. The type is wider than the error, so every uint32_t error, 0
        // included, can be told from it.
        int64_t sent = -1;
        LiveSessionGroupPtr group;
        LiveSessionPtr chat;
        harness.On([&] {
            group = NewGroup(bob);
            HalynSystem::MethodResult<LiveSessionPtr> s =
                group->AddSession(ObjectHandle(), SipUri("carol", "halyn.test"), "", false, true, SessionCredentials(),
                                  nullptr, nullptr, HalynMedia::AudioConfigurationUpdate(), kVad, 0, 0, SipUriSet());
            ASSERT_EQ(0u, s.GetError());
            chat = s.GetValue();
            // The start succeeds in all three cases, as nothing has been answered yet; a 404 or
            // 408 comes out later, from EndSendTextMessage in the callback.
            EXPECT_EQ(0u, chat->BeginSendTextMessage(
                                  "text/plain", "hello carol",
                                  HalynTest::FunctionCallback::Create([&](const HalynSystem::AsyncResultPtr &ar) {
                                      std::lock_guard<std::mutex> hold(lock);
                                      sent = chat->EndSendTextMessage(ar).GetError();
                                  }),
                                  nullptr)
                              .GetError());
        });
        EXPECT_TRUE(HalynTest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                return sent >= 0;
            },
            10000));
        EXPECT_EQ(int64_t(c.error), sent) << ReadAll(messages);
        // The exit status is checked for the accepting scenario alone; in the other two the error
        // of the send is the whole result.
        if (c.error == 0) {
            EXPECT_EQ(0, carol.Wait(5000)) << "the MESSAGE had its session id and type";
        }
        harness.On([&] {
            EXPECT_EQ(0u, chat->BeginTerminate(0, 0, nullptr, nullptr).GetError());
            chat = nullptr;
        });
        EXPECT_TRUE(b.WaitFor("removed carol")) << ::testing::PrintToString(b.Lines());
        // The group is kept until "removed carol" has been recorded, so the end of the chat is
        // seen while its group still exists, and is then released on the account's thread.
        harness.On([&] { group = nullptr; });
        std::remove(messages.c_str());
    }
}

// ann calls carol, a sipp callee that checks the offer, takes it and echoes
// the RTP it gets; ann hangs up.
TEST_F(UnclaimedSipp, CallToSippCallee) {
    // Kept in the member so that TearDown sees it. The next line hands ownership to SetBackend,
    // and the pointer is used from there on to add devices and drive the clock.
    backend = new Hna::VirtualBackend();
    Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
    Hna::SetDeviceChangeNotifier([](bool) {});
    // Gives one microphone with id 1 and one speaker with id 2. The uid strings "mic" and "spk"
    // are what the DeviceId values further down have to match.
    for (Hna::Direction d : {Hna::kDirectionCapture, Hna::kDirectionRender}) {
        Hna::VirtualBackend::Device dev;
        dev.id = d == Hna::kDirectionCapture ? 1 : 2;
        dev.name = dev.uid = d == Hna::kDirectionCapture ? "mic" : "spk";
        backend->AddDevice(d, dev);
    }
    // A 1 kHz sine at 0.3 of full scale. The phase comes from the running offset, so blocks join
    // without a jump: at 48000 Hz a period is 48 samples, and a block at offset 480 begins exactly
    // on one.
    backend->SetCaptureSource(1, [](float *out, uint32_t n, uint64_t offset) {
        for (uint32_t i = 0; i < n; ++i) out[i] = float(0.3 * std::sin(2 * M_PI * 1000 * double(offset + i) / 48000));
    });
    // The clock is started after the devices and the source are in place, so its first round
    // already has something to capture. TearDown stops it.
    backend->StartPacedAtRates(20);

    HalynTest::PeerProcess carol;
    ASSERT_TRUE(StartCarol(carol, "p2p_callee_uas.xml", {"-rtp_echo", "-mp", std::to_string(HalynTest::FreePort())}));
    AudioManagerPtr manager;
    LiveSessionGroupPtr group;
    LiveSessionPtr call;
    harness.On([&] {
        HalynSystem::ApartmentId audio = RealtimeApartmentPool::GetInstance()->GetApartmentId();
        manager = HalynMedia::AudioConfManagerProxy::Create(audio);
        HalynMedia::AudioConfigurationUpdate devices;
        HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
        devices.SetCaptureDeviceId(HalynMedia::CaptureDeviceId(HalynMedia::DeviceId("mic", "mic"), factory));
        devices.SetRenderDeviceId(HalynMedia::RenderDeviceId(HalynMedia::DeviceId("spk", "spk"), factory));
        group = NewGroup(ann);
        // The flags are the reverse of the chat sessions' false, true, and one manager serves both
        // capture and render, so this session carries audio and no text.
        HalynSystem::MethodResult<LiveSessionPtr> s =
            group->AddSession(ObjectHandle(), SipUri("carol", "halyn.test"), "call", true, false, SessionCredentials(),
                              manager, manager, devices, kVad, 0, 0, SipUriSet());
        ASSERT_EQ(0u, s.GetError());
        call = s.GetValue();
    });
    HalynTest::SessionRecorder &a = *annSide->recorder;
    EXPECT_TRUE(a.WaitFor("carol media 3 0")) << "ringing";
    EXPECT_TRUE(a.WaitFor("carol media 2 0")) << ::testing::PrintToString(a.Lines());
    // The call runs a while on its echoed media before ann hangs up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    harness.On([&] { EXPECT_EQ(0u, call->BeginTerminate(0, 0, nullptr, nullptr).GetError()); });
    EXPECT_TRUE(a.WaitFor("removed carol"));
    EXPECT_EQ(0, carol.Wait(10000)) << "the offer carried the session id and the join lines, and the BYE came";
    // The handles live outside the lambdas for the whole test, so they are let go here on the
    // account's thread, the session before its group and the manager last.
    harness.On([&] {
        call = nullptr;
        group = nullptr;
        manager = nullptr;
    });
}

// With the service handling presence, a rename is published again under the
// new name: a sipp sink in the presence server's place sees it.
TEST(UnclaimedSippPresence, RenameIsRepublishedWithTheLineId) {
    // Not on the fixture: the sink's port has to be known before kamailio is configured, and the
    // service's document has to be set before the harness starts, so this test drives a harness of
    // its own.
    if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("sipp")) GTEST_SKIP() << "kamailio, sipp";
    const int port = HalynTest::FreePort();
    const std::string trace = HalynTest::TempPath("rename_publish_sink.msg");
    HalynTest::PeerProcess sink;
    // With -m 2 sipp exits after two calls, so the wait on the sink further down succeeds only
    // when a second PUBLISH has come; without a republish it would time out.
    ASSERT_TRUE(HalynTest::StartSipp(sink, "presence_publish_sink_uas.xml", port, false, "", "rename_publish_sink",
                                     {"-m", "2", "-trace_msg", "-message_file", trace}));
    HalynTest::LoginHarness harness;
    harness.kamailioDefines = {"PRESENCE_SERVER=\"sip:127.0.0.1:" + std::to_string(port) + "\""};
    harness.service.SetPreloginDocument(
        "<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><DefaultRealm>halyn.test"
        "</DefaultRealm><ServerPresenceEnabled>true</ServerPresenceEnabled></VCConfiguration>");
    ASSERT_TRUE(harness.Start());
    HalynTest::LoginHarness::Account a;
    a.user = "bob";
    a.presence.buddiesAndPresence = true;
    LoginContext *bob = harness.Login(a);
    ASSERT_NE(nullptr, bob);
    // Gives the account a presence to publish. The rename must later send this same online state
    // again, which the substatus check below looks for.
    harness.On([&] { EXPECT_EQ(0u, bob->SetPresence("", PresenceStateOnline, "Here").GetError()); });
    HalynTest::PeerProcess notify;
    ASSERT_TRUE(HalynTest::StartSipp(
        notify, "p2p_unclaimed_notify_uac.xml", HalynTest::FreePort(), false,
        "127.0.0.1:" + std::to_string(harness.kamailio.port), "rename_notify",
        {"-key", "from_user", "service", "-key", "h1", "Event: x-halyn-userprop-change", "-key", "h2", "X-Row: 0",
         "-key", "ctype", "application/xml", "-key", "body", "<property id=\"display-name\">Bobby Tables</property>"}));
    EXPECT_EQ(0, notify.Wait(20000));
    EXPECT_EQ(0, sink.Wait(20000)) << sink.Log();
    harness.Stop();

    const std::string wire = ReadAll(trace);
    std::remove(trace.c_str());
    const size_t first = wire.find("PUBLISH sip:bob@halyn.test SIP/2.0");
    // Starting one past the first hit finds the next PUBLISH. If there was no first one, npos + 1
    // wraps to 0 and the search again finds nothing, so the single ASSERT covers both.
    const size_t second = wire.find("PUBLISH sip:bob@halyn.test SIP/2.0", first + 1);
    ASSERT_NE(std::string::npos, second) << wire;
    // Cut from the second PUBLISH on, so the lines of the first cannot satisfy the checks below.
    const std::string republished = wire.substr(second);
    for (const char *line : {"Expires: 1000", "Content-Type: application/xpidf+xml", "<display name=\"Bobby Tables\"",
                             ";lineid=", "substatus=\"online\""})
        EXPECT_NE(std::string::npos, republished.find(line)) << line << "\n" << republished;
    EXPECT_EQ(std::string::npos, republished.find("HnAl:")) << republished;
}

}  // namespace
