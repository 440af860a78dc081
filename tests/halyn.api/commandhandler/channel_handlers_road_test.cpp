// The channel, moderation and account web handlers for an account logged in
// through the exported functions (account-service fixture, kamailio): what
// each request sends to the service and what its response carries back.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"

using HalynTest::AccountServiceRequest;
using HalynTest::ServiceReply;
using HalynTest::SetText;

namespace {

const char kAccount[] = "acct-ann";
const char kChannel[] = "sip:confctl-1@service.test";

template <class TReq>
TReq *Make(void (*create)(TReq **)) {
    TReq *r = HalynTest::Make(create);
    SetText(r->account_handle, kAccount);
    return r;
}

class ChannelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        if (!HalynTest::HaveProgram("kamailio")) GTEST_SKIP() << "no kamailio";
        ASSERT_TRUE(service.IsRunning());
        ASSERT_TRUE(kamailio.Start());
        service.SetSignInBody("<displayname>Ann</displayname><account_id>7</account_id><sip_uri>sip:ann@halyn.test"
                              "</sip_uri><sip_password>secret</sip_password><sip_proxy><level3>127.0.0.1:" +
                              std::to_string(kamailio.port) + "</level3></sip_proxy><fonts></fonts>");
        // Crash reports go to the fixture too, from every installation.
        service.SetPreloginDocument("<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy>"
                                    "<DefaultRealm>service.test</DefaultRealm><DefaultOskarn>" +
                                    service.BaseUrl() + "</DefaultOskarn><OskarnSampleRate>100</OskarnSampleRate>"
                                    "</VCConfiguration>");
        ASSERT_EQ(0, hn_initialize());
        m_initialised = true;
        auto *c = HalynTest::Make(&hn_req_connector_create_create);
        SetText(c->acct_mgmt_server, service.BaseUrl().c_str());
        SetText(c->connector_handle, "conn");
        c->log_level = -1;
        HalynTest::UseConnectorPorts(*c);
        HalynTest::Outcome o = OutcomeOf(&c->base);
        ASSERT_EQ(0, o.returnCode) << o.statusCode << " " << o.text;
        auto *l = HalynTest::Make(&hn_req_account_login_create);
        SetText(l->connector_handle, "conn");
        SetText(l->account_name, "ann");
        SetText(l->account_password, "pw");
        SetText(l->account_handle, kAccount);
        ASSERT_EQ(0, hn_issue_request(&l->base));
        ASSERT_TRUE(WaitLoggedIn());
        service.ClearRequests();
    }
    void TearDown() override {
        if (m_initialised) hn_uninitialize();
        kamailio.process.Stop();
        service.Stop();
    }
    bool WaitLoggedIn() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0 && m) {
                bool in = false;
                if (m->type == msg_event && reinterpret_cast<hn_evt_base *>(m)->type == evt_account_login_state_change)
                    in = reinterpret_cast<hn_evt_account_login_state_change *>(m)->state == 1;
                hn_destroy_message(m);
                if (in) return true;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The request's response (the caller releases it), events on the way
    // (the login's own) released; null after a failed expectation.
    static hn_resp_base *ResponseTo(hn_req_base *request) {
        EXPECT_EQ(0, hn_issue_request(request));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0 && m) {
                if (m->type == msg_response) return reinterpret_cast<hn_resp_base *>(m);
                hn_destroy_message(m);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no response";
        return nullptr;
    }
    static HalynTest::Outcome OutcomeOf(hn_req_base *request) {
        hn_resp_base *r = ResponseTo(request);
        if (!r) return {-1, -1, ""};
        HalynTest::Outcome o{r->return_code, r->status_code, r->status_string ? r->status_string : ""};
        hn_destroy_message(&r->message);
        return o;
    }
    // The response of the request (the caller releases it) and the one
    // service request it made of script.
    template <class TResp>
    TResp *Answer(hn_req_base *request, const std::string &script, AccountServiceRequest *sent) {
        service.ClearRequests();
        hn_resp_base *r = ResponseTo(request);
        if (!r) return nullptr;
        std::vector<AccountServiceRequest> made = service.Requests(script);
        EXPECT_EQ(1u, made.size()) << script;
        if (sent && !made.empty()) *sent = made.front();
        return reinterpret_cast<TResp *>(r);
    }
    static void Release(void *response) { hn_destroy_message(reinterpret_cast<hn_message_base *>(response)); }

    HalynTest::AccountServiceFixture service{120};
    HalynTest::KamailioRegistrar kamailio;
    bool m_initialised = false;
};

TEST_F(ChannelRoad, CreateAndUpdateSendWhatTheFieldsSay) {
    struct Case {
        const char *name;
        std::function<hn_req_base *()> make;
        std::vector<std::pair<std::string, std::string>> sent;  // value "-" : the pair is absent
    } cases[] = {
        {"protected with an empty password, positional",
         [] {
             auto *r = Make(&hn_req_account_channel_create_create);
             SetText(r->channel_name, "Room");
             r->is_protected = 1;
             SetText(r->protected_password, "");
             r->channel_type = channel_type_positional;
             return &r->base;
         },
         {{"mode", "create"}, {"chan_passwd", ""}, {"type", "positional"}, {"chan_name", "Room"}}},
        {"unprotected without a password, limit 0",
         [] {
             auto *r = Make(&hn_req_account_channel_create_create);
             SetText(r->channel_name, "Room");
             r->channel_mode = channel_mode_none;
             return &r->base;
         },
         {{"chan_passwd", "-"}, {"chan_limit", "-"}, {"type", "channel"}, {"chan_mode", "normal"}}},
        {"update with its presets: the mode only",
         [] {
             auto *r = Make(&hn_req_account_channel_update_create);
             SetText(r->channel_uri, kChannel);
             return &r->base;
         },
         {{"mode", "modify"},
          {"chan_uri", kChannel},
          {"chan_mode", "normal"},
          {"chan_name", "-"},
          {"chan_persist", "-"},
          {"chan_limit", "-"},
          {"chan_passwd", "-"}}},
        {"update unprotecting sends the empty password",
         [] {
             auto *r = Make(&hn_req_account_channel_update_create);
             SetText(r->channel_uri, kChannel);
             r->is_protected = 0;
             r->channel_mode = channel_mode_auditorium;
             return &r->base;
         },
         {{"chan_passwd", ""}, {"chan_mode", "auditorium"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountServiceRequest sent;
        hn_resp_base *r = Answer<hn_resp_base>(c.make(), "hln_chan_mod.php", &sent);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0, r->return_code) << r->status_code;
        for (const auto &p : c.sent) {
            SCOPED_TRACE(p.first);
            if (p.second == "-") {
                EXPECT_FALSE(sent.Has(p.first));
            } else {
                EXPECT_EQ(p.second, sent.Value(p.first));
            }
        }
        if (r->type == resp_account_channel_create) {
            EXPECT_STREQ(kChannel, reinterpret_cast<hn_resp_account_channel_create *>(r)->channel_uri);
        }
        Release(r);
    }
}

TEST_F(ChannelRoad, ListsComeBackConverted) {
    AccountServiceRequest sent;
    // Favourites and groups in ascending id, nothing the service does not give.
    auto *favs = Answer<hn_resp_account_channel_favorites_get_list>(
        &Make(&hn_req_account_channel_favorites_get_list_create)->base, "hln_channel_fav.php", &sent);
    ASSERT_NE(nullptr, favs);
    ASSERT_EQ(1, favs->favorite_count);
    ASSERT_EQ(1, favs->favorite_group_count);
    EXPECT_EQ(5, favs->favorites[0]->favorite_id);
    EXPECT_STREQ(kChannel, favs->favorites[0]->channel_uri);
    EXPECT_EQ(0, favs->favorites[0]->channel_capacity);
    EXPECT_EQ(nullptr, favs->favorites[0]->channel_owner);
    EXPECT_EQ(3, favs->favorite_groups[0]->favorite_group_id);
    Release(favs);

    // A new favourite with the preset group sends neither id.
    auto *set = Make(&hn_req_account_channel_favorite_set_create);
    SetText(set->channel_favorite_uri, kChannel);
    auto *setAnswer =
        Answer<hn_resp_account_channel_favorite_set>(&set->base, "hln_channel_fav_set.php", &sent);
    ASSERT_NE(nullptr, setAnswer);
    EXPECT_EQ(5, setAnswer->channel_favorite_id);
    EXPECT_FALSE(sent.Has("fav_id"));
    EXPECT_FALSE(sent.Has("group_id"));
    EXPECT_FALSE(sent.Has("display_name"));
    Release(setAnswer);

    // A search with an empty name sends no name condition.
    auto *search = Make(&hn_req_account_channel_search_create);
    search->page_number = 1;
    search->page_size = 20;
    search->active = 2;
    auto *found = Answer<hn_resp_account_channel_search>(&search->base, "hln_chan_search.php", &sent);
    ASSERT_NE(nullptr, found);
    EXPECT_FALSE(sent.Has("cond_channame"));
    EXPECT_FALSE(sent.Has("inuse"));
    ASSERT_EQ(1, found->channel_count);
    EXPECT_EQ(1, found->page);
    EXPECT_STREQ(kChannel, found->channels[0]->channel_uri);
    EXPECT_EQ(nullptr, found->channels[0]->host);
    Release(found);

    // Moderators: flagged; banned users: no flags.
    auto *mods = Make(&hn_req_account_channel_get_moderators_create);
    SetText(mods->channel_uri, kChannel);
    auto *modList = Answer<hn_resp_account_channel_get_moderators>(&mods->base, "hln_chan_dir.php", &sent);
    ASSERT_NE(nullptr, modList);
    ASSERT_EQ(1, modList->moderator_count);
    EXPECT_EQ(1, modList->moderators[0]->is_moderator);
    EXPECT_EQ(1, modList->moderators[0]->is_owner);
    Release(modList);
    auto *banned = Make(&hn_req_channel_get_banned_users_create);
    SetText(banned->channel_uri, kChannel);
    auto *bannedList = Answer<hn_resp_channel_get_banned_users>(&banned->base, "hln_chan_dir.php", &sent);
    ASSERT_NE(nullptr, bannedList);
    ASSERT_EQ(1, bannedList->banned_user_count);
    EXPECT_EQ(0, bannedList->banned_users[0]->is_moderator);
    EXPECT_EQ(0, bannedList->banned_users[0]->account_id);
    Release(bannedList);

    // Participants carry the page counters.
    auto *parts = Make(&hn_req_account_channel_get_participants_create);
    SetText(parts->channel_uri, kChannel);
    parts->page_number = 1;
    parts->page_size = 10;
    auto *page = Answer<hn_resp_account_channel_get_participants>(&parts->base, "hln_chan_users.php", &sent);
    ASSERT_NE(nullptr, page);
    ASSERT_EQ(1, page->participant_count);
    EXPECT_EQ(nullptr, page->participants[0]->first_name);
    EXPECT_EQ(1, page->total);
    Release(page);

    // Accounts found become buddies.
    auto *accounts = Make(&hn_req_account_buddy_search_create);
    accounts->page_number = 1;
    accounts->page_size = 10;
    accounts->begins_with = 0;
    auto *buddies = Answer<hn_resp_account_buddy_search>(&accounts->base, "hln_acct_search.php", &sent);
    ASSERT_NE(nullptr, buddies);
    EXPECT_EQ("1", sent.Value("begins_with"));
    ASSERT_EQ(1, buddies->buddy_count);
    EXPECT_STREQ("Bob", buddies->buddies[0]->display_name);
    Release(buddies);
}

TEST_F(ChannelRoad, FontsInIdOrderAndWebCallBytes) {
    using Fixture = HalynTest::AccountServiceFixture;
    service.SetFonts("hln_session_fonts.php",
                     Fixture::FontItem(7, "seven") + Fixture::FontItem(3, "three") + Fixture::FontItem(12, "twelve"));
    auto *fonts = Answer<hn_resp_account_get_session_fonts>(&Make(&hn_req_account_get_session_fonts_create)->base,
                                                            "hln_session_fonts.php", nullptr);
    ASSERT_NE(nullptr, fonts);
    ASSERT_EQ(3, fonts->session_font_count);
    EXPECT_EQ(3, fonts->session_fonts[0]->id);
    EXPECT_EQ(7, fonts->session_fonts[1]->id);
    EXPECT_EQ(12, fonts->session_fonts[2]->id);
    Release(fonts);

    // The reply comes back byte for byte with one NUL after it; a NULL
    // entry of the list is skipped.
    service.Reply("custom.php", ServiceReply::OkBody("<answer>42</answer>"));
    auto *call = Make(&hn_req_account_web_call_create);
    SetText(call->relative_path, "custom.php");
    call->parameter_count = 3;
    hn_name_value_pairs_create(3, &call->parameters);
    const char *names[] = {"z", nullptr, "a"};
    for (int i = 0; i < 3; ++i) {
        if (!names[i]) continue;
        hn_name_value_pair_create(&call->parameters[i]);
        SetText(call->parameters[i]->name, names[i]);
        SetText(call->parameters[i]->value, "v");
    }
    AccountServiceRequest sent;
    auto *reply = Answer<hn_resp_account_web_call>(&call->base, "custom.php", &sent);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(0, reply->base.return_code) << reply->base.status_code;
    ASSERT_NE(nullptr, reply->content);
    std::string content(reply->content);
    EXPECT_NE(std::string::npos, content.find("<answer>42</answer>"));
    EXPECT_EQ(static_cast<int>(content.size()), reply->content_length);
    ASSERT_NE(nullptr, reply->content_type);
    EXPECT_NE(std::string::npos, std::string(reply->content_type).find("xml"));
    // Both pairs arrive (the URL keeps its pairs sorted by name).
    EXPECT_EQ("v", sent.Value("z"));
    EXPECT_EQ("v", sent.Value("a"));
    Release(reply);
}

TEST_F(ChannelRoad, ServiceRefusalsReachTheApplication) {
    // An HTTP status passes through; a refusal of the service is translated.
    service.Queue("hln_chan_mod.php", ServiceReply::HttpStatus(503), "delete");
    auto *del = Make(&hn_req_account_channel_delete_create);
    SetText(del->channel_uri, kChannel);
    HalynTest::Outcome o = OutcomeOf(&del->base);
    EXPECT_EQ(1, o.returnCode);
    EXPECT_EQ(503, o.statusCode);

    service.Queue("hln_chan_mod.php", ServiceReply::Error("439", "unknown"), "delete");
    del = Make(&hn_req_account_channel_delete_create);
    SetText(del->channel_uri, kChannel);
    o = OutcomeOf(&del->base);
    EXPECT_EQ(1, o.returnCode);
    EXPECT_EQ(20439, o.statusCode);
    EXPECT_EQ("Unknown Channel or Folder.", o.text);

    // Kicking oneself is refused by the account before anything is sent.
    service.ClearRequests();
    auto *kick = Make(&hn_req_channel_kick_user_create);
    SetText(kick->channel_uri, kChannel);
    SetText(kick->participant_uri, "sip:ann@halyn.test");
    o = OutcomeOf(&kick->base);
    EXPECT_EQ(1008, o.statusCode);
    EXPECT_EQ("Invalid Parameter.", o.text);
    EXPECT_TRUE(service.Requests("hln_chan_mod.php").empty());
}

TEST_F(ChannelRoad, CrashDumpPostedWithItsText) {
    auto *post = Make(&hn_req_account_post_crash_dump_create);
    SetText(post->crash_dump, "report text");
    AccountServiceRequest sent;
    hn_resp_base *r = Answer<hn_resp_base>(&post->base, "hln_log_client_diags.php", &sent);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, r->return_code) << r->status_code << " " << (r->status_string ? r->status_string : "");
    EXPECT_EQ("report text", sent.Value("log_data"));
    EXPECT_EQ("sip:ann@halyn.test", sent.Value("user_uri"));
    Release(r);
}

}  // namespace
