// LiveSessionGroup's channel side: joining the first channel by INVITE and
// later ones through the web service, the refusals of AddSession, and the
// voice processor's failures ending every channel (QuillonSession on its
// own is in quillonsession_test.cpp, the one-to-one side in
// p2psession_test.cpp).
// ctest-labels: tsan
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_sessions_test_support.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::String;
using HalynTest::ChannelSessionsTest;
using HalynTest::FakeMediaSession;
using HalynTest::kAnswer;
using HalynTest::kCh1;
using HalynTest::kCh2;
using HalynTest::RunOn;

namespace {

TEST_F(ChannelSessionsTest, FirstChannelByInviteLaterByWebLastLeavesByBye) {
    LiveSessionPtr one, two;
    ASSERT_EQ(0u, Add(kCh1, true, true, &one, SessionCredentials(HashAlgorithmTypePlainText, "secret", "")));
    FakeMediaSession *anchor = Anchor();
    ASSERT_TRUE(anchor);
    RunOn(api, [&] {
        EXPECT_EQ(std::vector<std::string>{"Call"}, anchor->m_calls);
        EXPECT_EQ((std::vector<std::string>{"a=hn_join_audio:1", "a=hn_join_text:1", "a=hn_jc:60"}),
                  anchor->m_sdpLines);
        EXPECT_EQ(60u, anchor->m_jitterCompensation);
        ASSERT_EQ(2u, anchor->GetTo().GetParameters().size());
        EXPECT_EQ(7u + 27u, anchor->GetTo().GetParameters()[0].size());
        EXPECT_EQ(HalynTest::HeaderList({{"HnApplication", "App"}}), anchor->m_lastHeaders);
        anchor->RaiseState(HalynSip::SessionStateRinging);
        anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer);
    });
    ASSERT_TRUE(recorder->WaitFor("confctl-1 text 1 0"));
    EXPECT_EQ((std::vector<std::string>{"confctl-1 media 6 0", "confctl-1 media 3 0", "confctl-1 media 2 0"}),
              recorder->Of("confctl-1 media"));
    EXPECT_EQ((std::vector<std::string>{"confctl-1 text 2 0", "confctl-1 text 1 0"}), recorder->Of("confctl-1 text"));
    RunOn(api, [&] {
        String tag;
        HalynCore::MediaCookie cookie;
        EXPECT_TRUE(group->GetSessionIdInfo(kCh1, tag, cookie));
        EXPECT_EQ("tag-1", std::string(tag.c_str()));
        EXPECT_EQ("c1", std::string(cookie.GetValue().c_str()));
        EXPECT_FALSE(group->GetSessionIdInfo(kCh2, tag, cookie));
    });

    // The second channel joins the running dialog through the web service.
    ASSERT_EQ(0u, Add(kCh2, true, false, &two));
    ASSERT_TRUE(recorder->WaitFor("confctl-2 media 2 0"));
    RunOn(api, [&] {
        EXPECT_EQ(1u, reg->m_sessions.size());
        EXPECT_EQ(std::vector<std::string>{"Call"}, anchor->m_calls);
    });
    std::vector<HalynTest::AccountServiceRequest> adds = service.Requests("hln_multi_chan_cmd.php");
    ASSERT_EQ(1u, adds.size());
    EXPECT_EQ("add", adds[0].mode);
    EXPECT_EQ("sip:confctl-1@halyn.test", adds[0].Value("chan_uri"));
    EXPECT_EQ("sip:confctl-2@halyn.test", adds[0].Value("to_uri"));

    // One of two leaves by web; the last by BYE.
    RunOn(api, [&] { EXPECT_EQ(0u, group->BeginRemoveSession(two, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(recorder->WaitFor("removed confctl-2"));
    EXPECT_EQ((std::vector<std::string>{"confctl-2 media 6 0", "confctl-2 media 2 0", "confctl-2 media 7 0",
                                        "confctl-2 media 1 0"}),
              recorder->Of("confctl-2 media"));
    EXPECT_EQ("remove", service.Requests("hln_multi_chan_cmd.php").back().mode);
    RunOn(api, [&] { EXPECT_EQ(0u, group->BeginRemoveSession(one, nullptr, nullptr).GetError()); });
    ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
    RunOn(api, [&] {
        EXPECT_EQ((std::vector<std::string>{"Call", "Terminate 0"}), anchor->m_calls);
        EXPECT_FALSE(group->GetQuillonSessionGroup());
    });
    EXPECT_EQ(0u, recorder->Count("terminated"));

    // An ended dialog is not reused: the next join makes a new one.
    ASSERT_EQ(0u, Add(kCh1, true, false));
    FakeMediaSession *fresh = Anchor(1);
    ASSERT_TRUE(fresh);
    RunOn(api, [&] {
        EXPECT_EQ(std::vector<std::string>{"Call"}, fresh->m_calls);
        one = two = nullptr;
        anchor = fresh = nullptr;
    });
}

TEST_F(ChannelSessionsTest, AddSessionRefusals) {
    LiveSessionGroupPtr textless;
    LiveSessionGroup *textlessRaw = nullptr;
    RunOn(api, [&] {
        textless = MakeGroup(false);
        textlessRaw = textless.Get();
    });
    RunOn(api, [&] { reg->m_state = HalynSip::RegistrationStateRegistering; });
    EXPECT_EQ(3040u, Add(kCh1, true, false));
    RunOn(api, [&] { reg->m_state = HalynSip::RegistrationStateRegistered; });
    EXPECT_EQ(3041u, Add(kCh1, true, false, nullptr, SessionCredentials(), 0, 7));
    EXPECT_EQ(3066u, Add(kCh1, true, true, nullptr, SessionCredentials(), 0, 0, textlessRaw));
    EXPECT_EQ(0u, Add(kCh1, true, false, nullptr, SessionCredentials(), 0, 0, textlessRaw));
    RunOn(api, [&] {
        // A user's URI as the first session makes the one-to-one sub-group.
        LiveSessionGroupPtr other = MakeGroup(true);
        EXPECT_EQ(0u, other
                          ->AddSession(ObjectHandle(), SipUri("bob", "halyn.test"), "", false, true,
                                       SessionCredentials(), manager, manager, HalynMedia::AudioConfigurationUpdate(),
                                       HalynMedia::VadConfiguration(100, 43, 576, 0), 0, 0, SipUriSet())
                          .GetError());
        EXPECT_TRUE(other->GetP2PSessionGroup());
        EXPECT_FALSE(other->GetQuillonSessionGroup());
    });
    EXPECT_EQ(3001u, Add(kCh1, false, false));
    EXPECT_EQ(3001u, Add(kCh1, true, false, nullptr, SessionCredentials(HashAlgorithmTypeSha1UserName, "a;b", "")));
    RunOn(api, [&] {
        EXPECT_FALSE(group->GetQuillonSessionGroup()) << "a refused first session leaves no sub-group";
        EXPECT_EQ(1u, reg->m_sessions.size()) << "only the text-less group's dialog";
    });
    // A join refused at once leaves the group again.
    EXPECT_EQ(3001u, Add(kCh1, true, false, nullptr, SessionCredentials(), 151));
    ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
    LiveSessionPtr one;
    EXPECT_EQ(0u, Add(kCh1, true, false, &one, SessionCredentials(), 150));
    EXPECT_EQ(3008u, Add(kCh1, true, false));
    RunOn(api, [&] {
        reg->m_sessions.back()->m_state = HalynSip::SessionStateConnecting;
        String tag("untouched");
        HalynCore::MediaCookie cookie;
        EXPECT_FALSE(group->GetSessionIdInfo(kCh1, tag, cookie)) << "only a connected dialog answers";
        EXPECT_EQ("untouched", std::string(tag.c_str()));
    });
    EXPECT_EQ(3002u, Add(kCh2, true, false));
    RunOn(api, [&] { reg->m_sessions.back()->m_state = HalynSip::SessionStateConnected; });
    EXPECT_EQ(3062u, Add(SipUri("bob", "halyn.test"), true, false));
    RunOn(api, [&] {
        EXPECT_EQ(150u, reg->m_sessions.back()->m_jitterCompensation);
        EXPECT_EQ(3009u, group->BeginRemoveSession(nullptr, nullptr, nullptr).GetError());
        one = nullptr;
        textless = nullptr;
    });
}

TEST_F(ChannelSessionsTest, VoiceProcessorFailuresEndEveryChannel) {
    struct Case {
        const char *what;
        uint32_t code;
    } cases[] = {{"audio unit failure", 3021}, {"call zombie", 3031}, {"group terminated", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMediaSession *anchor = JoinFirst(kCh1);
        ASSERT_TRUE(anchor);
        ASSERT_EQ(0u, Add(kCh2, true, true));
        ASSERT_TRUE(recorder->WaitFor("confctl-2 text 1 0"));
        RunOn(api, [&] {
            VoiceProcessorProxyPtr vp = group->GetVoiceProcessor();
            if (c.code == 3021) vp->_EventAudioUnitFailure().RaiseEvent(vp, nullptr);
            if (c.code == 3031) vp->_EventCallZombie().RaiseEvent(vp, nullptr);
            if (c.code == 0) group->BeginTerminate(0, 0, false, nullptr, nullptr);
        });
        ASSERT_TRUE(recorder->WaitFor("removed confctl-1"));
        ASSERT_TRUE(recorder->WaitFor("removed confctl-2"));
        std::string down = " media 1 " + std::to_string(c.code);
        EXPECT_TRUE(recorder->Has("confctl-1" + down));
        EXPECT_TRUE(recorder->Has("confctl-2" + down));
        EXPECT_TRUE(recorder->Has("confctl-2 text 0 0")) << "the media event took the reason";
        RunOn(api, [&] {
            size_t byes = 0;
            for (const std::string &call : anchor->m_calls) byes += call.compare(0, 9, "Terminate") == 0;
            EXPECT_EQ(1u, byes);
        });
        if (c.code == 0) {
            EXPECT_TRUE(recorder->WaitFor("terminated"));
        }
        RunOn(api, [] {});
        EXPECT_EQ(c.code == 0 ? 1u : 0u, recorder->Count("terminated"));
        RunOn(api, [&] {
            anchor = nullptr;
            ReplaceGroup();
        });
    }
}

}  // namespace
