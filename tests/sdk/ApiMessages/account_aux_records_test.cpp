// Account, channel and aux records: the reading rules the goldens cannot
// show, as one table, and the audio buffer handle.
// ctest-labels: asan
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"

namespace {

using apmtest::Req;
using apmtest::RequestRead;
using apmtest::ResponseRead;

class AccountAuxRecords : public apmtest::CountingAllocatorTest {
protected:
    void SetUp() override {
        apmtest::CountingAllocatorTest::SetUp();
        hn_register_all_requests();
    }
};

std::string Response(const char *action, const std::string &results, const std::string &request = "") {
    return std::string("<Response requestId=\"r\" action=\"") + action +
           "\"><ReturnCode>0</ReturnCode><Results><StatusCode>0</StatusCode><StatusString>OK</StatusString>" + results +
           "</Results><InputXml>" + Req(action, request) + "</InputXml></Response>";
}

std::string ElevenCodes() {
    std::string c;
    for (int i = 0; i < 11; ++i) c += "<Code>" + std::to_string(i) + "</Code>";
    return c;
}

TEST_F(AccountAuxRecords, UriListsJoinWithANewlineAfterEach) {
    hn_req_account_control_communications *r = nullptr;
    hn_req_account_control_communications_create(&r);
    ASSERT_NE(nullptr, r);
    r->account_handle = hn_strdup_internal("a");
    r->user_uris = hn_strdup_internal("sip:a@x\n\nsip:b@x");
    r->operation = static_cast<hn_control_communications_operation>(7);
    std::string text = apmtest::RequestText(r);
    destroy_req(&r->base);
    EXPECT_NE(std::string::npos,
              text.find("<UserUris><UserUri>sip:a@x</UserUri><UserUri>sip:b@x</UserUri></UserUris><Operation />"))
        << text;
    RequestRead back(text);
    ASSERT_NE(nullptr, back.record) << back.error;
    EXPECT_STREQ("sip:a@x\nsip:b@x\n", back.As<hn_req_account_control_communications>()->user_uris);
    EXPECT_EQ(control_communications_operation_list, back.As<hn_req_account_control_communications>()->operation);

    RequestRead bare(
        Req("Account.ControlCommunications.1", "<AccountHandle>a</AccountHandle><Operation>block</Operation>"));
    ASSERT_NE(nullptr, bare.record) << bare.error;
    EXPECT_STREQ("", bare.As<hn_req_account_control_communications>()->user_uris);
    EXPECT_EQ(control_communications_operation_list, bare.As<hn_req_account_control_communications>()->operation);
}

TEST_F(AccountAuxRecords, ReadingRules) {
    const std::string info = "<AccountHandle>a</AccountHandle><URI>u</URI>";
    // A buddy item without AccountName, and a participant item without the
    // text-mute flag and the owner flag.
    const std::string buddy =
        "<AccountListBuddy><BuddyURI>b</BuddyURI><DisplayName>d</DisplayName><BuddyData />"
        "<ParentGroupID>0</ParentGroupID></AccountListBuddy>";
    const std::string person =
        "<ParticipantURI>p</ParticipantURI><FirstName /><LastName /><DisplayName />"
        "<UserName /><IsModerator>false</IsModerator><IsModeratorMuted>false</IsModeratorMuted>";
    struct Case {
        std::string text;
        bool response;
        const char *error;  // "" reads
    } cases[] = {
        // More than ten codes cannot fit the record.
        {Req("Aux.GlobalMonitorKeyboardMouse.1", "<Name>k</Name><Codes>" + ElevenCodes() + "</Codes>"), false,
         "Error 3003"},
        {Req("Aux.GlobalMonitorKeyboardMouse.1", "<Name>k</Name>"), false, ""},
        // An empty information list is no channel, never an index past it.
        {Response("Account.ChannelGetInfo.1", "<ChannelListResults />", info), true, ""},
        {Response("Account.ChannelGetInfo.1", "", info), true, ""},
        // Presence words keep letter case.
        {Req("Account.SetPresence.1", "<AccountHandle>a</AccountHandle><Presence>online</Presence><CustomMessage />"),
         false, "Error 3003"},
        {Req("Account.SendMessage.1", "<AccountHandle>a</AccountHandle><Uri>u</Uri><MessageHeader /><MessageBody />"),
         false, "Error 3069"},
        {Req("Account.ChannelChangeOwner.1",
             "<AccountHandle>a</AccountHandle><ChannelURI>c</ChannelURI><NewOwnerUri>o</NewOwnerUri>"),
         false, "Error 3069"},
        {Response("Aux.ConnectivityInfo.1",
                  "<TestResults><TestResult><Info /><ErrorCode>5</ErrorCode><TestType>ND_TEST_DNS</TestType>"
                  "</TestResult></TestResults>",
                  "<WellKnownIP /><StunServer /><EchoServer /><EchoPort>1</EchoPort><Timeout>1</Timeout>"),
         true, "Error 3003"},
        {Response("Account.GetAccount.1",
                  "<Account><URI /><FirstName /><LastName /><UserName /><DisplayName /><Email /></Account>",
                  "<AccountHandle>a</AccountHandle>"),
         true, "Error 3069"},
        // Lists: which containers and item children each response requires.
        {Response("Account.ListBuddiesAndGroups.1", "<AccountListBuddies />", "<AccountHandle>a</AccountHandle>"), true,
         "Error 3069"},
        {Response("Account.ListBuddiesAndGroups.1",
                  "<AccountListBuddies>" + buddy + "</AccountListBuddies><AccountListGroups />",
                  "<AccountHandle>a</AccountHandle>"),
         true, "Error 3069"},
        {Response("Account.AccountSearch.1",
                  "<Page>1</Page><From>1</From><To>1</To><AccountListBuddies>" + buddy + "</AccountListBuddies>",
                  "<AccountHandle>a</AccountHandle><PageNumber>1</PageNumber><PageSize>1</PageSize><FirstName />"
                  "<LastName /><UserName /><EMail />"),
         true, ""},
        {Response("Account.ChannelGetParticipants.1",
                  "<Page>1</Page><From>1</From><To>1</To><Total>1</Total><ChannelParticipantsResults>"
                  "<ChannelParticipantResult>" +
                      person +
                      "<IsOwner>true</IsOwner></ChannelParticipantResult>"
                      "</ChannelParticipantsResults>",
                  "<AccountHandle>a</AccountHandle><ChannelUri>c</ChannelUri><PageNumber>1</PageNumber>"
                  "<PageSize>1</PageSize>"),
         true, "Error 3069"},
        {Response("Account.ChannelGetModerators.1",
                  "<ChannelParticipantsResults><ChannelParticipantResult>" + person +
                      "</ChannelParticipantResult></ChannelParticipantsResults>",
                  "<AccountHandle>a</AccountHandle><ChannelURI>c</ChannelURI>"),
         true, ""},
        {Response("Account.ChannelGetACL.1", "", "<AccountHandle>a</AccountHandle><ChannelURI>c</ChannelURI>"), true,
         "Error 3069"},
        {Req("Account.WebCall.1", "<AccountHandle>a</AccountHandle><RelativePath>p</RelativePath>"), false,
         "Error 3069"},
        {Req("Account.WebCall.1", "<AccountHandle>a</AccountHandle><RelativePath>p</RelativePath><Parameters />"),
         false, ""},
        {Req("Account.ChannelSearch.1",
             "<AccountHandle>a</AccountHandle><PageNumber>1</PageNumber><PageSize>1</PageSize><Name /><Description />"
             "<Active>0</Active><ModerationType>All</ModerationType>"),
         false, "Error 3069"},
        {Response("Account.ListBlockRules.1", "", "<AccountHandle>a</AccountHandle>"), true, "Error 3069"},
        {Response("Account.ChannelFavoritesGetList.1", "", "<AccountHandle>a</AccountHandle>"), true, ""},
        {Response("Account.GetSessionFonts.1", "", "<AccountHandle>a</AccountHandle>"), true, "Error 3069"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        if (c.response) {
            ResponseRead r(c.text);
            EXPECT_EQ(c.error, r.error);
            if (r.record && c.text.find("ChannelGetInfo") != std::string::npos) {
                EXPECT_EQ(nullptr, r.As<hn_resp_account_channel_get_info>()->channel);
            }
        } else {
            RequestRead r(c.text);
            EXPECT_EQ(c.error, r.error);
        }
    }
}

TEST_F(AccountAuxRecords, DeviceListsReadMissingDevicesAsNull) {
    const std::string golden = apmtest::Golden("aux_get_render_devices_response.xml");
    std::string text = golden;
    size_t a = text.find("<CurrentRenderDevice>");
    size_t b = text.find("</CurrentRenderDevice>") + std::string("</CurrentRenderDevice>").size();
    text.erase(a, b - a);
    {
        ResponseRead r(text);
        ASSERT_NE(nullptr, r.record) << r.error;
        auto *x = r.As<hn_resp_aux_get_render_devices>();
        EXPECT_EQ(nullptr, x->current_render_device);
        EXPECT_NE(nullptr, x->effective_render_device);
        EXPECT_EQ(2, x->render_device_count);
    }
    // The short form carries Device only and reads back as a specific device.
    apmtest::EnvGuard clevel("HALYN_CLEVEL", "1");
    ResponseRead full(golden);
    ASSERT_NE(nullptr, full.record) << full.error;
    std::string shortText = apmtest::ResponseText(full.record);
    EXPECT_EQ(std::string::npos, shortText.find("<DisplayName>")) << shortText;
    ResponseRead back(shortText);
    ASSERT_NE(nullptr, back.record) << back.error;
    auto *x = back.As<hn_resp_aux_get_render_devices>();
    ASSERT_NE(nullptr, x->default_render_device);
    EXPECT_STREQ("hw:0", x->default_render_device->device);
    EXPECT_EQ(nullptr, x->default_render_device->display_name);
    EXPECT_EQ(device_type_specific_device, x->default_render_device->type);
}

// The records only release the handle, through the function its maker
// installed (the handles themselves are tested with their maker).
int g_released = 0;
void *g_releasedHandle = nullptr;
void CountRelease(void *handle) {
    ++g_released;
    g_releasedHandle = handle;
}

TEST_F(AccountAuxRecords, AudioBufferHandle) {
    ApmSetAudioBufferRelease(&CountRelease);
    int token = 0;
    // The response owns its buffer and releases it with itself.
    auto *resp = reinterpret_cast<hn_resp_aux_capture_audio_stop *>(hn_create_resp(resp_aux_capture_audio_stop));
    ASSERT_NE(nullptr, resp);
    resp->audio_buffer = &token;
    destroy_resp(&resp->base);
    EXPECT_EQ(1, g_released);
    EXPECT_EQ(&token, g_releasedHandle);
    // A response without a buffer releases nothing.
    resp = reinterpret_cast<hn_resp_aux_capture_audio_stop *>(hn_create_resp(resp_aux_capture_audio_stop));
    ASSERT_NE(nullptr, resp);
    destroy_resp(&resp->base);
    EXPECT_EQ(1, g_released);
    void *handle = &token;
    hn_free_audioBuffer_internal(&handle);
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(2, g_released);
    hn_free_audioBuffer_internal(&handle);
    EXPECT_EQ(2, g_released);
    ApmSetAudioBufferRelease(nullptr);
}

}  // namespace
