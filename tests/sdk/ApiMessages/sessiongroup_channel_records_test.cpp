// Session group focus, position, injection and statistics records and the
// channel moderation records: the rules the goldens cannot show.
// ctest-labels: asan
#include <cstring>
#include <string>

#include "apm_test_support.h"
#include "support/LogCapture.h"

namespace {

using apmtest::Req;
using apmtest::RequestRead;
using apmtest::ResponseRead;

class GroupAndChannelRecords : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }
};

std::string Action(const std::string &xml) {
    size_t a = xml.find("action=\"");
    if (a == std::string::npos) return "";
    a += 8;
    return xml.substr(a, xml.find('"', a) - a);
}

TEST_F(GroupAndChannelRecords, TwinActionsFollowTheFlag) {
    hn_req_channel_mute_user *mute = nullptr;
    hn_req_channel_mute_user_create(&mute);
    ASSERT_NE(nullptr, mute);
    EXPECT_EQ("Channel.UnMuteUser.1", Action(apmtest::RequestText(mute)));
    mute->mute_level = 7;
    std::string text = apmtest::RequestText(mute);
    EXPECT_EQ("Channel.MuteUser.1", Action(text));
    {
        RequestRead back(text);
        ASSERT_NE(nullptr, back.record) << back.error;
        EXPECT_EQ(1, back.As<hn_req_channel_mute_user>()->mute_level);
    }
    destroy_req(&mute->base);

    const char *body =
        "<AccountHandle>a</AccountHandle><ChannelName>n</ChannelName><ChannelURI>u</ChannelURI>"
        "<ParticipantURI>p</ParticipantURI>";
    struct Case {
        const char *action;
        int level;
    } cases[] = {{"Channel.BanUser.1", 1}, {"Channel.UnBanUser.1", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        RequestRead r(Req(c.action, body));
        ASSERT_NE(nullptr, r.record) << r.error;
        auto *ban = r.As<hn_req_channel_ban_user>();
        EXPECT_EQ(c.level, ban->ban_level);
        EXPECT_EQ(c.action, Action(apmtest::RequestText(ban)));
    }
}

TEST_F(GroupAndChannelRecords, TwinResponsesTakeTheActionOfTheirRequest) {
    // Return code 0: the response's own action sets the request's flag.
    std::string inner = Req("Channel.MuteAllUsers.1",
                            "<AccountHandle>a</AccountHandle><ChannelName>n</ChannelName><ChannelURI>u</ChannelURI>"
                            "<Scope>All</Scope>");
    auto response = [&](const char *action, int code) {
        return std::string("<Response requestId=\"r\" action=\"") + action + "\"><ReturnCode>" + std::to_string(code) +
               "</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>OK</StatusString></Results>"
               "<InputXml>" +
               inner + "</InputXml></Response>";
    };
    struct Case {
        int code;
        int level;
    } cases[] = {{0, 0}, {1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ResponseRead r(response("Channel.UnMuteAllUsers.1", c.code));
        ASSERT_NE(nullptr, r.record) << r.error;
        auto *resp = r.As<hn_resp_base>();
        ASSERT_NE(nullptr, resp->request);
        EXPECT_EQ(c.level, reinterpret_cast<hn_req_channel_mute_all_users *>(resp->request)->mute_level);
        EXPECT_EQ(c.level ? "Channel.MuteAllUsers.1" : "Channel.UnMuteAllUsers.1", Action(apmtest::ResponseText(resp)));
    }
    // Without its request the primary action is written.
    hn_resp_base *orphan = hn_create_resp(resp_channel_ban_user);
    ASSERT_NE(nullptr, orphan);
    EXPECT_EQ("Channel.BanUser.1", Action(apmtest::ResponseText(orphan)));
    destroy_resp(orphan);
}

// A response owns a request of the type it answers: one whose InputXml holds
// any other request is refused, whatever the twin hook would make of it.
TEST_F(GroupAndChannelRecords, ResponsesRefuseARequestOfAnotherType) {
    const char *twinActions[] = {"Channel.MuteUser.1",       "Channel.UnMuteUser.1", "Channel.MuteAllUsers.1",
                                 "Channel.UnMuteAllUsers.1", "Channel.BanUser.1",    "Channel.UnBanUser.1"};
    const std::string foreign[] = {
        apmtest::Golden("connector_initiate_shutdown_request.xml"), apmtest::Golden("connector_create_request.xml"),
        apmtest::Golden("session_send_message_request.xml"), apmtest::Golden("channel_ban_user_request.xml"),
        apmtest::Golden("channel_mute_user_request.xml")};
    auto response = [](const std::string &action, const std::string &inner) {
        return "<Response requestId=\"r\" action=\"" + action +
               "\"><ReturnCode>0</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>OK</StatusString>"
               "</Results><InputXml>" +
               inner + "</InputXml></Response>";
    };
    int refused = 0;
    for (const char *action : twinActions) {
        std::string a(action);
        for (const std::string &inner : foreign) {
            bool ban = a.find("BanUser") != std::string::npos, muteUser = a.find("MuteUser.") != std::string::npos;
            bool sameType = (ban && inner.find("BanUser") != std::string::npos) ||
                            (muteUser && inner.find("MuteUser.") != std::string::npos);
            if (sameType) continue;
            SCOPED_TRACE(std::string(action) + " holding " + inner.substr(0, 60));
            ResponseRead r(response(action, inner));
            EXPECT_EQ(nullptr, r.record);
            EXPECT_EQ("Error 3007", r.error.substr(0, 10));
            ++refused;
        }
    }
    EXPECT_EQ(26, refused);
    {
        // Not only the twins: a shutdown response carrying a connector create.
        ResponseRead r(response("Connector.InitiateShutdown.1", apmtest::Golden("connector_create_request.xml")));
        EXPECT_EQ(nullptr, r.record);
        EXPECT_EQ("Error 3007", r.error.substr(0, 10));
    }
    // A good response is read at once afterwards.
    ResponseRead good(apmtest::Golden("connector_initiate_shutdown_response.xml"));
    ASSERT_NE(nullptr, good.record) << good.error;
    ASSERT_NE(nullptr, good.As<hn_resp_base>()->request);
    EXPECT_EQ(req_connector_initiate_shutdown, good.As<hn_resp_base>()->request->type);
    ResponseRead twin(response("Channel.UnBanUser.1", apmtest::Golden("channel_ban_user_request.xml")));
    ASSERT_NE(nullptr, twin.record) << twin.error;
    EXPECT_EQ(0, reinterpret_cast<hn_req_channel_ban_user *>(twin.As<hn_resp_base>()->request)->ban_level);
}

TEST_F(GroupAndChannelRecords, PositionHandlesAndCookieSurviveEscaping) {
    hn_req_sessiongroup_set_session_3d_position *p = nullptr;
    hn_req_sessiongroup_set_session_3d_position_create(&p);
    ASSERT_NE(nullptr, p);
    hn_free_internal(p->base.cookie);
    p->base.cookie = hn_strdup_internal("x\"y");
    p->session_handle = hn_strdup_internal("a&b");
    p->sessiongroup_handle = hn_strdup_internal("<g>");
    p->speaker_position[0] = 1.23456789;
    p->speaker_orientation[2] = 1.0;
    std::string text = apmtest::RequestText(p);
    destroy_req(&p->base);
    RequestRead r(text);
    ASSERT_NE(nullptr, r.record) << r.error;
    auto *back = r.As<hn_req_sessiongroup_set_session_3d_position>();
    EXPECT_STREQ("x\"y", back->base.cookie);
    EXPECT_STREQ("a&b", back->session_handle);
    EXPECT_STREQ("<g>", back->sessiongroup_handle);
    EXPECT_DOUBLE_EQ(1.23457, back->speaker_position[0]);
    EXPECT_EQ(0.0, back->speaker_orientation[2]);

    RequestRead bare(
        "<Request action=\"SessionGroup.SetSession3DPosition.1\"><SpeakerPosition><Position><X>2</X>"
        "</Position></SpeakerPosition></Request>");
    ASSERT_NE(nullptr, bare.record) << bare.error;
    auto *b = bare.As<hn_req_sessiongroup_set_session_3d_position>();
    EXPECT_STREQ("", b->base.cookie);
    EXPECT_STREQ("", b->session_handle);
    EXPECT_EQ(2.0, b->speaker_position[0]);
    EXPECT_EQ(0.0, b->speaker_position[1]);
}

TEST_F(GroupAndChannelRecords, SessionPositionReadsTheRawTextDecoded) {
    hn_req_session_set_3d_position *p = nullptr;
    hn_req_session_set_3d_position_create(&p);
    ASSERT_NE(nullptr, p);
    hn_free_internal(p->base.cookie);
    p->base.cookie = hn_strdup_internal("x\"y");
    p->session_handle = hn_strdup_internal("a&b");
    p->orientation_type = orientation_legacy;
    p->listener_up_orientation[2] = 1234567.8;
    std::string text = apmtest::RequestText(p);
    destroy_req(&p->base);
    {
        RequestRead r(text);
        ASSERT_NE(nullptr, r.record) << r.error;
        auto *back = r.As<hn_req_session_set_3d_position>();
        EXPECT_STREQ("x\"y", back->base.cookie);
        EXPECT_STREQ("a&b", back->session_handle);
        EXPECT_EQ(orientation_legacy, back->orientation_type);
        EXPECT_DOUBLE_EQ(1.23457e+06, back->listener_up_orientation[2]);
    }
    RequestRead capital(Req("Session.Set3DPosition.1", "<OrientationType>Legacy</OrientationType>"));
    ASSERT_NE(nullptr, capital.record) << capital.error;
    EXPECT_EQ(orientation_default, capital.As<hn_req_session_set_3d_position>()->orientation_type);
}

TEST_F(GroupAndChannelRecords, WordRulesOfInjectionLockAndScope) {
    const char *inj = "SessionGroup.ControlAudioInjection.1";
    const char *lock = "Channel.SetLockMode.1";
    const char *mute = "Channel.MuteUser.1";
    const char *speaker = "Session.MuteLocalSpeaker.1";
    const std::string sg = "<SessionGroupHandle>g</SessionGroupHandle>";
    const std::string ch = "<AccountHandle>a</AccountHandle><ChannelURI>u</ChannelURI>";
    const std::string mu =
        "<AccountHandle>a</AccountHandle><ChannelName>n</ChannelName><ChannelURI>u</ChannelURI>"
        "<ParticipantURI>p</ParticipantURI>";
    struct Case {
        const char *action;
        std::string body;
        const char *error;  // "" reads
        int value;          // the word field read
    } cases[] = {
        {inj, sg + "<AudioInjectionControlType>stop</AudioInjectionControlType>", "", 0},
        {inj, sg + "<AudioInjectionControlType>Start</AudioInjectionControlType>", "Error 3069", 0},
        {inj, sg + "<AudioInjectionControlType>Pause</AudioInjectionControlType>", "Error 3003", 0},
        {inj, sg + "<AudioInjectionControlType>5</AudioInjectionControlType>", "Error 3003", 0},
        {inj, sg + "<AudioInjectionControlType>restart</AudioInjectionControlType><Filename /> ", "", 2},
        {lock, ch + "<LockMode>lock</LockMode>", "", 0},
        {lock, ch + "<LockMode>Lock</LockMode>", "", 1},
        {lock, ch, "", 0},
        {mute, mu + "<Scope>audio</Scope>", "", 1},
        {mute, mu + "<Scope>TEXT</Scope>", "", 2},
        {mute, mu + "<Scope>Video</Scope>", "", 0},
        {mute, mu, "Error 3069", 0},
        {speaker, "<SessionHandle>s</SessionHandle><Scope>Audio</Scope>", "", 1},
        {speaker, "<SessionHandle>s</SessionHandle><MuteLevel>1</MuteLevel><Scope>Audio</Scope>", "", 0},
        {speaker, "<SessionHandle>s</SessionHandle><MuteLevel>TRUE</MuteLevel><Scope>Audio</Scope>", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        RequestRead r(Req(c.action, c.body));
        EXPECT_EQ(c.error, r.error);
        if (*c.error || !r.record) continue;
        if (c.action == inj) {
            auto *q = r.As<hn_req_sessiongroup_control_audio_injection>();
            EXPECT_EQ(c.value, q->audio_injection_control_type);
            if (c.value) {
                EXPECT_STREQ("", q->filename);
            }
        } else if (c.action == speaker) {
            EXPECT_EQ(c.value, r.As<hn_req_session_mute_local_speaker>()->mute_level);
        } else if (c.action == lock) {
            EXPECT_EQ(c.value, r.As<hn_req_channel_set_lock_mode>()->lock_mode);
        } else {
            EXPECT_EQ(c.value, static_cast<int>(r.As<hn_req_channel_mute_user>()->scope));
        }
    }

    // Values outside the tables: a number, no element, "All".
    hn_req_sessiongroup_control_audio_injection *q = nullptr;
    hn_req_sessiongroup_control_audio_injection_create(&q);
    q->audio_injection_control_type = 5;
    q->sessiongroup_handle = hn_strdup_internal("g");
    std::string written = apmtest::RequestText(q);
    EXPECT_NE(std::string::npos, written.find("<AudioInjectionControlType>5</AudioInjectionControlType>")) << written;
    EXPECT_EQ(std::string::npos, written.find("Filename"));
    destroy_req(&q->base);
    hn_req_channel_set_lock_mode *l = nullptr;
    hn_req_channel_set_lock_mode_create(&l);
    l->lock_mode = 2;
    EXPECT_EQ(std::string::npos, apmtest::RequestText(l).find("<LockMode"));
    destroy_req(&l->base);
    hn_req_channel_mute_user *m = nullptr;
    hn_req_channel_mute_user_create(&m);
    m->scope = static_cast<hn_mute_scope>(5);
    EXPECT_NE(std::string::npos, apmtest::RequestText(m).find("<Scope>All</Scope>"));
    destroy_req(&m->base);
}

TEST_F(GroupAndChannelRecords, DtmfOutsideItsKeysIsNeverSentAsATone) {
    for (int key : {16, -1}) {
        SCOPED_TRACE(key);
        HalynTest::LogCapture log;
        hn_req_session_send_dtmf *d = nullptr;
        hn_req_session_send_dtmf_create(&d);
        d->session_handle = hn_strdup_internal("s");
        d->dtmf_type = static_cast<hn_dtmf_type>(key);
        std::string text = apmtest::RequestText(d);
        destroy_req(&d->base);
        EXPECT_EQ(std::string::npos, text.find("DTMFType")) << text;
        EXPECT_TRUE(log.Contains("Invalid requestt->dtmf_type"));
        EXPECT_EQ("Error 3069", RequestRead(text).error);
    }
    struct Case {
        const char *word;
        const char *error;
        int key;
    } cases[] = {{"sTaR", "", 11}, {"a", "", 12}, {"9", "", 9}, {"#", "Error 3003", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        RequestRead r(Req("Session.SendDTMF.1",
                          std::string("<SessionHandle>s</SessionHandle><DTMFType>") + c.word + "</DTMFType>"));
        EXPECT_EQ(c.error, r.error);
        if (r.record) {
            EXPECT_EQ(c.key, static_cast<int>(r.As<hn_req_session_send_dtmf>()->dtmf_type));
        }
    }
}

TEST_F(GroupAndChannelRecords, ResultListsAndStatistics) {
    auto response = [](const char *action, const std::string &results, const std::string &request) {
        return std::string("<Response requestId=\"r\" action=\"") + action +
               "\"><ReturnCode>0</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>OK</StatusString>" +
               results + "</Results><InputXml>" + Req(action, request) + "</InputXml></Response>";
    };
    const char *banned = "Channel.GetBannedUsers.1";
    const std::string banReq = "<AccountHandle>a</AccountHandle><ChannelURI>u</ChannelURI>";
    {
        ResponseRead r(response(banned, "<BannedUsers />", banReq));
        ASSERT_NE(nullptr, r.record) << r.error;
        EXPECT_EQ(0, r.As<hn_resp_channel_get_banned_users>()->banned_user_count);
        EXPECT_EQ(nullptr, r.As<hn_resp_channel_get_banned_users>()->banned_users);
    }
    EXPECT_EQ("Error 3069", ResponseRead(response(banned, "", banReq)).error);
    EXPECT_EQ("Error 3069",
              ResponseRead(response(banned,
                                    "<BannedUsers><BannedUser><ParticipantURI>p</ParticipantURI><FirstName>f"
                                    "</FirstName><LastName>l</LastName><DisplayName>d</DisplayName></BannedUser>"
                                    "</BannedUsers>",
                                    banReq))
                  .error);

    std::string stats = apmtest::Golden("sessiongroup_get_stats_response.xml");
    std::string noCodec = stats;
    noCodec.replace(noCodec.find("<CodecName>opus</CodecName>"), 27, "<CodecName />");
    {
        ResponseRead r(noCodec);
        ASSERT_NE(nullptr, r.record) << r.error;
        EXPECT_EQ(nullptr, r.As<hn_resp_sessiongroup_get_stats>()->codec_name);
    }
    std::string noCall = stats;
    noCall.replace(noCall.find("<CallId>call-133</CallId>"), 25, "");
    EXPECT_EQ("Error 3069", ResponseRead(noCall).error);

    // Fields without an element come back 0.
    ResponseRead r(stats);
    ASSERT_NE(nullptr, r.record);
    auto *s = r.As<hn_resp_sessiongroup_get_stats>();
    s->current_opus_bit_rate = 40000;
    ResponseRead again(apmtest::ResponseText(s));
    ASSERT_NE(nullptr, again.record) << again.error;
    EXPECT_EQ(0, again.As<hn_resp_sessiongroup_get_stats>()->current_opus_bit_rate);
}

}  // namespace
