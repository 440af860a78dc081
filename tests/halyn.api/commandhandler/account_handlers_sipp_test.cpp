// ctest-labels: asan
// Accounts logged in through the exported functions against the
// account-service fixture and kamailio, with sipp playing the service and
// other users: out-of-dialog NOTIFYs by Event value, the answers to the own
// presence PUBLISH and to a text message, as the application sees them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"

using HalynTest::ServiceReply;
using HalynTest::SetText;

namespace {

std::string S(const char *text) { return text ? text : ""; }

// sipp ends a body with a line break.
bool Carries(const char *content, const std::string &body) { return S(content) == body + "\r\n"; }

std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One sipp scenario run to its end; what went over the wire.
struct SippRun {
    int status = -1;
    std::string log, wire;
};
SippRun RunSipp(const std::string &scenario, int port, const std::string &remote, const std::string &tag,
                std::vector<std::string> extra) {
    SippRun run;
    const std::string trace = HalynTest::TempPath(tag + ".msg");
    extra.insert(extra.end(), {"-trace_msg", "-message_file", trace});
    HalynTest::PeerProcess sipp;
    if (!HalynTest::StartSipp(sipp, scenario, port, false, remote, tag, extra)) return run;
    run.status = sipp.Wait(25000);
    run.log = sipp.Log();
    run.wire = ReadAll(trace);
    std::remove(trace.c_str());
    return run;
}

class AccountSipp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("no_proxy", "*", 1);
        setenv("HALYN_AUDIO_BACKEND", "virtual", 1);
    }
    void SetUp() override {
        if (!HalynTest::HaveProgram("kamailio") || !HalynTest::HaveProgram("sipp"))
            GTEST_SKIP() << "kamailio or sipp not installed";
        ASSERT_TRUE(service.IsRunning());
    }
    void TearDown() override {
        if (!connector.empty()) {
            auto *s = HalynTest::Make(&hn_req_connector_initiate_shutdown_create);
            SetText(s->connector_handle, connector.c_str());
            messages.Issue(&s->base);
        }
        if (initialized) hn_uninitialize();
        kamailio.process.Stop();
        service.Stop();
    }

    // Starts kamailio (defines: more of its config), the connector and the
    // users' logins, each account handle being its user name. With
    // serverPresence the service keeps presence: the own presence goes out
    // as PUBLISH.
    void Start(const std::vector<std::string> &users, bool serverPresence = false,
               std::vector<std::string> defines = {}) {
        defines.push_back("MAX_EXPIRES=3600");
        ASSERT_TRUE(kamailio.Start(nullptr, defines)) << kamailio.process.Log();
        registrar = "127.0.0.1:" + std::to_string(kamailio.port);
        service.SetPreloginDocument(
            std::string("<VCConfiguration><DefaultSIPProxy>proxy.service.test</DefaultSIPProxy><DefaultRealm>"
                        "halyn.test</DefaultRealm>") +
            (serverPresence ? "<ServerPresenceEnabled>true</ServerPresenceEnabled>" : "") + "</VCConfiguration>");
        // No buddies and no rules: the roads stay quiet.
        service.Reply("hln_buddy.php", ServiceReply::OkBody("<buddies></buddies><groups></groups>"), "list2");
        service.Reply("hln_watcher.php", ServiceReply::OkBody(), "list");
        ASSERT_EQ(0, hn_initialize());
        initialized = true;
        auto *c = HalynTest::Make(&hn_req_connector_create_create);
        SetText(c->acct_mgmt_server, service.BaseUrl().c_str());
        SetText(c->connector_handle, "conn");
        c->log_level = -1;
        HalynTest::UseConnectorPorts(*c);
        hn_resp_base *created = messages.Issue(&c->base);
        ASSERT_NE(nullptr, created);
        ASSERT_EQ(0, created->return_code) << S(created->status_string);
        connector = "conn";
        for (const std::string &user : users) ASSERT_NO_FATAL_FAILURE(Login(user));
    }
    void Login(const std::string &user) {
        service.SetSignInBodyFor(user, "<displayname>" + user + "</displayname><account_id>7</account_id><sip_uri>" +
                                           Uri(user) + "</sip_uri><sip_password>secret</sip_password><sip_proxy>"
                                           "<level3>" + registrar + "</level3></sip_proxy><fonts></fonts>");
        auto *l = HalynTest::Make(&hn_req_account_login_create);
        SetText(l->connector_handle, connector.c_str());
        SetText(l->account_name, user.c_str());
        SetText(l->account_password, "pw");
        SetText(l->account_handle, user.c_str());
        l->enable_buddies_and_presence = 1;
        l->buddy_management_mode = mode_application;
        l->enable_presence_persistence = persistence ? 1 : 0;
        hn_resp_base *r = messages.Issue(&l->base);
        ASSERT_NE(nullptr, r);
        ASSERT_EQ(0, r->return_code) << r->status_code << " " << S(r->status_string);
        ASSERT_NE(nullptr, messages.Event<hn_evt_account_login_state_change>(
                               evt_account_login_state_change,
                               [&](const hn_evt_account_login_state_change &e) {
                                   return e.state == 1 && S(e.account_handle) == user;
                               },
                               20000))
            << user << " not logged in";
    }
    // A user that sipp plays, registered at kamailio from port.
    void Register(const std::string &user, int port) {
        SippRun registered = RunSipp("register_uac.xml", port, registrar, "account_" + user + "_register",
                                     {"-key", "user", user, "-au", user, "-ap", "secret"});
        ASSERT_EQ(0, registered.status) << registered.log;
    }
    static std::string Uri(const std::string &user) { return "sip:" + user + "@halyn.test"; }
    // The SIP port the user's login registered from, or 0.
    int RegisteredPort(const char *user) {
        const std::string bindings = kamailio.Lookup(user), host = "@127.0.0.1:";
        size_t at = bindings.find(host);
        return at == std::string::npos ? 0 : std::atoi(bindings.c_str() + at + host.size());
    }

    HalynTest::AccountServiceFixture service{120};
    HalynTest::KamailioRegistrar kamailio;
    HalynTest::KeptMessages messages;
    std::string registrar, connector;
    bool initialized = false;
    // Set before Start: the logins keep their buddies and rules at the
    // service. Off, nothing is subscribed at login, so a presence peer sees
    // only publications.
    bool persistence = false;
};

// The service's and the users' NOTIFYs outside every dialog: each Event
// value the library knows gives its record; another letter case, another
// value or none gives nothing, and so does server data that does not come
// through the registrar (the user agent refuses it).
TEST_F(AccountSipp, OutOfDialogNotifyByEventValue) {
    ASSERT_NO_FATAL_FAILURE(Start({"bob"}));
    const int sipPort = RegisteredPort("bob");
    ASSERT_NE(0, sipPort) << kamailio.Lookup("bob");
    struct Row {
        const char *name;
        const char *header;
        const char *content;  // with "%d" for the row's number
        bool direct;          // from 127.0.0.2 straight to the library's SIP port
        int answer;
        int record;  // 0: none
    } rows[] = {
        {"user data", "Event: x-halyn-p2p-notify", "row %d", false, 200, evt_user_app_data},
        {"server data", "Event: x-halyn-server-app-data", "row %d", false, 200, evt_server_app_data},
        // A user property the library does not act on itself.
        {"user properties", "Event: x-halyn-userprop-change", "<property id=\"status\">row %d</property>", false, 200,
         evt_server_app_data},
        {"channel properties", "Event: x-halyn-chanprop-change", "row %d", false, 200, evt_server_app_data},
        {"user properties not XML", "Event: x-halyn-userprop-change", "row %d <", false, 200, 0},
        {"user data, other case", "Event: X-Halyn-P2P-Notify", "row %d", false, 200, 0},
        {"server data, other case", "Event: x-halyn-Server-App-Data", "row %d", false, 200, 0},
        {"channel properties, other case", "Event: X-HALYN-CHANPROP-CHANGE", "row %d", false, 200, 0},
        {"another service event", "Event: x-halyn-other", "row %d", false, 200, 0},
        {"no Event", "Subject: none", "row %d", false, 481, 0},
        {"server data to the SIP port", "Event: x-halyn-server-app-data", "row %d", true, 403, 0},
        {"user data to the SIP port", "Event: x-halyn-p2p-notify", "row %d", true, 403, 0},
    };
    std::vector<std::string> unraised;
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char content[80];
        snprintf(content, sizeof content, row.content, n);
        const std::string body = content;
        const std::string type = "application/x-row-" + std::to_string(n);
        std::vector<std::string> keys = {"-key", "to_user", "bob", "-key", "from_user", "svc", "-key", "domain",
                                         "halyn.test", "-key", "header", row.header, "-key", "content_type", type,
                                         "-key", "body", body};
        if (row.direct) keys.insert(keys.end(), {"-i", "127.0.0.2"});
        SippRun sent = RunSipp("account_notify_uac.xml", HalynTest::FreePort(),
                               row.direct ? "127.0.0.1:" + std::to_string(sipPort) : registrar,
                               "account_notify" + std::to_string(n++), keys);
        ASSERT_EQ(0, sent.status) << sent.log;
        EXPECT_NE(std::string::npos, sent.wire.find("SIP/2.0 " + std::to_string(row.answer) + " ")) << sent.wire;
        if (row.record == evt_user_app_data) {
            auto *data = messages.Event<hn_evt_user_app_data>(
                evt_user_app_data, [&](const hn_evt_user_app_data &e) { return Carries(e.content, body); });
            ASSERT_NE(nullptr, data);
            EXPECT_EQ("bob", S(data->account_handle));
            EXPECT_EQ(Uri("svc"), S(data->from_uri));
            EXPECT_EQ(type, S(data->content_type));
        } else if (row.record == evt_server_app_data) {
            auto *data = messages.Event<hn_evt_server_app_data>(
                evt_server_app_data, [&](const hn_evt_server_app_data &e) { return Carries(e.content, body); });
            ASSERT_NE(nullptr, data);
            EXPECT_EQ("bob", S(data->account_handle));
            EXPECT_EQ(type, S(data->content_type));
        } else {
            unraised.push_back(body);
        }
    }
    // The rows that give nothing, after the others had time to give theirs.
    auto unexpected = [&](const char *content) {
        for (const std::string &body : unraised)
            if (Carries(content, body)) return true;
        return false;
    };
    EXPECT_EQ(nullptr, messages.Event<hn_evt_user_app_data>(
                           evt_user_app_data, [&](const hn_evt_user_app_data &e) { return unexpected(e.content); },
                           1000));
    EXPECT_EQ(nullptr, messages.Event<hn_evt_server_app_data>(
                           evt_server_app_data,
                           [&](const hn_evt_server_app_data &e) { return unexpected(e.content); }, 0));
}

// A text message through the registrar to a user that sipp plays, by its
// answer: 200 "OK" and 202 "" pass with their status code, 403 fails with
// "Forbidden"; without a content type it goes as plain text.
TEST_F(AccountSipp, TextMessageAnswers) {
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}));
    const int carolPort = HalynTest::FreePort();
    ASSERT_NO_FATAL_FAILURE(Register("carol", carolPort));
    struct Row {
        const char *scenario;
        std::vector<std::string> keys;
        int returnCode;
        int code;
        const char *text;
    } rows[] = {
        {"message_uas.xml", {}, 0, 200, "OK"},
        {"message_202_uas.xml", {}, 0, 202, ""},
        {"message_403_uas.xml", {"-key", "reason", "Forbidden"}, 1, 403, "Forbidden"},
        // The library's own text, whatever the answer says.
        {"message_403_uas.xml", {"-key", "reason", "Not Today"}, 1, 403, "Forbidden"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.scenario + (row.keys.empty() ? "" : " " + row.keys.back()));
        const std::string trace = HalynTest::TempPath("account_carol" + std::to_string(n) + ".msg");
        HalynTest::PeerProcess carol;
        std::vector<std::string> extra = row.keys;
        extra.insert(extra.end(), {"-trace_msg", "-message_file", trace});
        ASSERT_TRUE(HalynTest::StartSipp(carol, row.scenario, carolPort, false, "",
                                         "account_carol" + std::to_string(n++), extra));
        ASSERT_TRUE(HalynTest::WaitListening(carolPort, false)) << carol.Log();
        auto *m = HalynTest::Make(&hn_req_account_send_message_create);
        SetText(m->account_handle, "ann");
        SetText(m->uri, Uri("carol").c_str());
        SetText(m->message_body, "hello carol");
        hn_resp_base *r = messages.Issue(&m->base);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(row.returnCode, r->return_code);
        EXPECT_EQ(row.code, r->status_code);
        EXPECT_EQ(row.text, S(r->status_string));
        EXPECT_EQ(0, carol.Wait(10000)) << carol.Log();
        const std::string wire = ReadAll(trace);
        std::remove(trace.c_str());
        const size_t message = wire.find("MESSAGE sip:carol@");
        ASSERT_NE(std::string::npos, message) << wire;
        EXPECT_NE(std::string::npos, wire.find("Content-Type: text/plain", message)) << wire;
        EXPECT_NE(std::string::npos, wire.find("hello carol", message)) << wire;
    }
}

// Application data to a user that sipp plays goes as an out-of-dialog
// NOTIFY of its own event through the registrar; a refusal fails the
// request with the answer's status.
TEST_F(AccountSipp, UserAppDataOnTheWire) {
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}));
    const int carolPort = HalynTest::FreePort();
    ASSERT_NO_FATAL_FAILURE(Register("carol", carolPort));
    struct Row {
        const char *scenario;
        int returnCode, statusCode;
    } rows[] = {{"notify_uas.xml", 0, 0}, {"notify_403_uas.xml", 1, 403}};
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.scenario);
        const std::string trace = HalynTest::TempPath("account_carol_data" + std::to_string(n) + ".msg");
        HalynTest::PeerProcess carol;
        ASSERT_TRUE(HalynTest::StartSipp(carol, row.scenario, carolPort, false, "",
                                         "account_carol_data" + std::to_string(n++),
                                         {"-trace_msg", "-message_file", trace}));
        ASSERT_TRUE(HalynTest::WaitListening(carolPort, false)) << carol.Log();
        auto *d = HalynTest::Make(&hn_req_account_send_user_app_data_create);
        SetText(d->account_handle, "ann");
        SetText(d->uri, Uri("carol").c_str());
        SetText(d->content_type, "application/x-game");
        SetText(d->content, "move e4");
        hn_resp_base *r = messages.Issue(&d->base);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(row.returnCode, r->return_code);
        EXPECT_EQ(row.statusCode, r->status_code) << S(r->status_string);
        EXPECT_EQ(0, carol.Wait(10000)) << carol.Log();
        const std::string wire = ReadAll(trace);
        std::remove(trace.c_str());
        const size_t notify = wire.find("NOTIFY sip:carol@");
        ASSERT_NE(std::string::npos, notify) << wire;
        for (const char *line : {"Event: x-halyn-p2p-notify", "Content-Type: application/x-game", "move e4",
                                 "<sip:ann@halyn.test>;tag=", "To: <sip:carol@halyn.test>"})
            EXPECT_NE(std::string::npos, wire.find(line, notify)) << line << "\n" << wire;
    }
}

// The own presence published through the registrar to a presence service
// that sipp plays (refusing what says "refuse"): a publication taken at
// once is not reported; a refusal is, without presence; the next one taken
// is reported with the presence it published.
TEST_F(AccountSipp, PublicationAnswers) {
    struct Row {
        const char *alias;
        hn_buddy_presence_state presence;
        const char *message;
        bool reported;
        int state, statusCode;
        hn_buddy_presence_state reportedPresence;
        const char *reportedMessage;  // null: NULL
    } rows[] = {
        {"", buddy_presence_online, "here", false, 0, 0, buddy_presence_unknown, nullptr},
        {"", buddy_presence_away, "refuse this", true, 2, 403, buddy_presence_unknown, nullptr},
        {"", buddy_presence_busy, "back <soon>", true, 0, 0, buddy_presence_busy, "back <soon>"},
        // An alias is a publication of its own, refused on its own.
        {"desk", buddy_presence_brb, "refuse that", true, 2, 403, buddy_presence_unknown, nullptr},
    };
    // One service for every row, listening before anything could take its
    // port.
    const int presencePort = HalynTest::FreePort();
    const std::string trace = HalynTest::TempPath("account_presence.msg");
    HalynTest::PeerProcess peer;
    ASSERT_TRUE(HalynTest::StartSipp(peer, "presence_publish_answer_uas.xml", presencePort, false, "",
                                     "account_presence",
                                     {"-m", std::to_string(sizeof rows / sizeof rows[0]), "-trace_msg",
                                      "-message_file", trace}));
    ASSERT_TRUE(HalynTest::WaitListening(presencePort, false)) << peer.Log();
    ASSERT_NO_FATAL_FAILURE(
        Start({"ann"}, true, {"PRESENCE_SERVER=\"sip:127.0.0.1:" + std::to_string(presencePort) + "\""}));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        auto *p = HalynTest::Make(&hn_req_account_set_presence_create);
        SetText(p->account_handle, "ann");
        p->presence = row.presence;
        SetText(p->custom_message, row.message);
        if (*row.alias) SetText(p->alias_username, row.alias);
        hn_resp_base *set = messages.Issue(&p->base);
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(0, set->return_code) << set->status_code << " " << S(set->status_string);
        auto *published = messages.Event<hn_evt_publication_state_changed>(evt_publication_state_changed, nullptr,
                                                                          row.reported ? 10000 : 1000);
        if (!row.reported) {
            EXPECT_EQ(nullptr, published) << ReadAll(trace);
            continue;
        }
        ASSERT_NE(nullptr, published) << ReadAll(trace);
        EXPECT_EQ("ann", S(published->account_handle));
        EXPECT_EQ(row.state, published->state);
        EXPECT_EQ(row.statusCode, published->status_code);
        EXPECT_EQ(row.alias, S(published->alias_username));
        EXPECT_EQ(row.reportedPresence, published->presence);
        if (row.reportedMessage)
            EXPECT_EQ(row.reportedMessage, S(published->custom_message));
        else
            EXPECT_EQ(nullptr, published->custom_message);
    }
    EXPECT_EQ(0, peer.Wait(10000)) << peer.Log();
    const std::string wire = ReadAll(trace);
    std::remove(trace.c_str());
    size_t published = 0;
    for (size_t at = wire.find("PUBLISH sip:ann@halyn.test SIP/2.0"); at != std::string::npos;
         at = wire.find("PUBLISH sip:ann@halyn.test SIP/2.0", at + 1))
        ++published;
    EXPECT_EQ(sizeof rows / sizeof rows[0], published) << wire;
}

// A watcher's SUBSCRIBE through the registrar that an accept rule takes
// asks the application nothing; once the rule is gone, the next one asks.
TEST_F(AccountSipp, WatcherAskedUnlessARuleTakesIt) {
    persistence = true;
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}));
    const char kWatcher[] = "sip:watcher@halyn.test";
    auto subscribe = [&](int n) {
        SippRun run = RunSipp("presence_subscribe_ua_uac.xml", HalynTest::FreePort(), registrar,
                              "account_watcher" + std::to_string(n), {"-key", "watched", "ann", "-key", "ua", "Peer/1.0"});
        EXPECT_EQ(0, run.status) << run.log;
    };
    auto fromWatcher = [&](const hn_evt_subscription &e) { return S(e.buddy_uri) == kWatcher; };
    auto *rule = HalynTest::Make(&hn_req_account_create_auto_accept_rule_create);
    SetText(rule->account_handle, "ann");
    SetText(rule->auto_accept_mask, kWatcher);
    hn_resp_base *made = messages.Issue(&rule->base);
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(0, made->return_code) << made->status_code;
    subscribe(0);
    EXPECT_EQ(nullptr, messages.Event<hn_evt_subscription>(evt_subscription, fromWatcher, 1500));

    auto *gone = HalynTest::Make(&hn_req_account_delete_auto_accept_rule_create);
    SetText(gone->account_handle, "ann");
    SetText(gone->auto_accept_mask, kWatcher);
    hn_resp_base *deleted = messages.Issue(&gone->base);
    ASSERT_NE(nullptr, deleted);
    ASSERT_EQ(0, deleted->return_code) << deleted->status_code;
    subscribe(1);
    auto *asked = messages.Event<hn_evt_subscription>(evt_subscription, fromWatcher);
    ASSERT_NE(nullptr, asked);
    EXPECT_EQ("ann", S(asked->account_handle));
    EXPECT_EQ("Watcher", S(asked->display_name));
    EXPECT_EQ(0, asked->subscription_type);
    EXPECT_FALSE(S(asked->subscription_handle).empty());
}

// The service's buddy list comes back in URI order, unencoded, and its
// groups in ascending id; an empty list as count 0 and no list.
TEST_F(AccountSipp, BuddyListInKeyOrder) {
    persistence = true;
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}));
    auto buddy = [](const char *uri, const char *name, int group) {
        return std::string("<level3><bdy_uri>") + uri + "</bdy_uri><bdy_nickname>" + name +
               "</bdy_nickname><bdy_data>" + name + "-data</bdy_data><b2g_group_id>" + std::to_string(group) +
               "</b2g_group_id></level3>";
    };
    auto group = [](int id, const char *name) {
        return "<level3><bgr_id>" + std::to_string(id) + "</bgr_id><bgr_name>" + name + "</bgr_name><bgr_data>" +
               name + "-data</bgr_data></level3>";
    };
    service.Queue("hln_buddy.php",
                  ServiceReply::OkBody("<buddies>" + buddy("sip:zed@halyn.test", "Zed", 9) +
                                       buddy("sip:amy%20lee@halyn.test", "Amy", 3) +
                                       buddy("sip:bob@halyn.test", "Bob", 0) + "</buddies><groups>" +
                                       group(9, "Work") + group(3, "Home") + "</groups>"),
                  "list2");
    auto list = [] {
        auto *r = HalynTest::Make(&hn_req_account_list_buddies_and_groups_create);
        SetText(r->account_handle, "ann");
        return &r->base;
    };
    hn_resp_base *r = messages.Issue(list());
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(0, r->return_code) << r->status_code;
    auto *listed = reinterpret_cast<hn_resp_account_list_buddies_and_groups *>(r);
    const char *uris[][3] = {{"sip:amy lee@halyn.test", "Amy", "3"},
                             {"sip:bob@halyn.test", "Bob", "0"},
                             {"sip:zed@halyn.test", "Zed", "9"}};
    ASSERT_EQ(3, listed->buddy_count);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(uris[i][0]);
        EXPECT_EQ(uris[i][0], S(listed->buddies[i]->buddy_uri));
        EXPECT_EQ(uris[i][1], S(listed->buddies[i]->display_name));
        EXPECT_EQ(std::string(uris[i][1]) + "-data", S(listed->buddies[i]->buddy_data));
        EXPECT_EQ(std::atoi(uris[i][2]), listed->buddies[i]->parent_group_id);
        EXPECT_EQ(0, listed->buddies[i]->account_id);
        EXPECT_EQ(nullptr, listed->buddies[i]->account_name);
    }
    ASSERT_EQ(2, listed->group_count);
    EXPECT_EQ(3, listed->groups[0]->group_id);
    EXPECT_EQ("Home", S(listed->groups[0]->group_name));
    EXPECT_EQ("Home-data", S(listed->groups[0]->group_data));
    EXPECT_EQ(9, listed->groups[1]->group_id);
    EXPECT_EQ("Work", S(listed->groups[1]->group_name));

    hn_resp_base *e = messages.Issue(list());
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(0, e->return_code) << e->status_code;
    auto *empty = reinterpret_cast<hn_resp_account_list_buddies_and_groups *>(e);
    EXPECT_EQ(0, empty->buddy_count);
    EXPECT_EQ(nullptr, empty->buddies);
    EXPECT_EQ(0, empty->group_count);
    EXPECT_EQ(nullptr, empty->groups);
}

// A buddy's presence as a notifier of another make (sipp, registered at
// kamailio) sends it: with the service's kind of presence each NOTIFY
// leaves the buddy's device as its contact, and the record is the buddy's
// with that contact's presence.
TEST_F(AccountSipp, BuddyPresenceFromANotifier) {
    persistence = true;
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}, true));
    const int samPort = HalynTest::FreePort();
    ASSERT_NO_FATAL_FAILURE(Register("sam", samPort));
    HalynTest::PeerProcess notifier;
    ASSERT_TRUE(HalynTest::StartSipp(notifier, "presence_notifier_uas.xml", samPort, false, "", "account_notifier",
                                     {"-key", "user", "sam"}));
    auto *b = HalynTest::Make(&hn_req_account_buddy_set_create);
    SetText(b->account_handle, "ann");
    SetText(b->buddy_uri, "sip:sam@halyn.test");
    SetText(b->display_name, "Sam");
    hn_resp_base *set = messages.Issue(&b->base);
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(0, set->return_code) << set->status_code;
    const std::string contact = "sip:sam@127.0.0.1:" + std::to_string(samPort);
    struct Row {
        const char *message;
        hn_buddy_presence_state presence;
    } rows[] = {{"Hi", buddy_presence_online}, {"Call", buddy_presence_busy}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        auto *seen = messages.Event<hn_evt_buddy_presence>(
            evt_buddy_presence, [&](const hn_evt_buddy_presence &e) { return S(e.custom_message) == row.message; },
            15000);
        ASSERT_NE(nullptr, seen) << notifier.Log();
        EXPECT_EQ("ann", S(seen->account_handle));
        EXPECT_EQ("sip:sam@halyn.test", S(seen->buddy_uri));
        EXPECT_EQ("Sam", S(seen->display_name));
        EXPECT_EQ(row.presence, seen->presence);
        EXPECT_EQ("SamApp", S(seen->application));
        EXPECT_EQ(contact, S(seen->contact));
        EXPECT_EQ("0.80", S(seen->priority));
        EXPECT_EQ("a1" + contact, S(seen->id));  // the atom's id and the device
    }
    EXPECT_EQ(0, notifier.Wait(20000)) << notifier.Log();
}

hn_req_base *Reply(hn_rule_type rule, int autoAccept) {
    auto *r = HalynTest::Make(&hn_req_account_send_subscription_reply_create);
    SetText(r->account_handle, "ann");
    SetText(r->subscription_handle, "w-1");
    SetText(r->buddy_uri, "sip:dan@halyn.test");
    r->rule_type = rule;
    r->auto_accept = autoAccept;
    return &r->base;
}

// What each buddy, group, rule, subscription-reply, SMS and account request of
// a logged-in account asks of the account service, pair by pair in wire order (the
// session's token left aside), and that it passes.
TEST_F(AccountSipp, RequestsReachTheServiceAsTheirFields) {
    persistence = true;
    ASSERT_NO_FATAL_FAILURE(Start({"ann"}));
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    struct Row {
        const char *name;
        std::function<hn_req_base *()> make;
        const char *script;
        Pairs pairs;
    } rows[] = {
        {"new group",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_buddygroup_set_create);
             SetText(r->account_handle, "ann");
             SetText(r->group_name, "Friends");
             SetText(r->group_data, "g");
             return &r->base;
         },
         "hln_buddy_group_set.php",
         {{"group_data", "g"}, {"group_name", "Friends"}}},
        {"group 7 renamed",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_buddygroup_set_create);
             SetText(r->account_handle, "ann");
             r->group_id = 7;
             SetText(r->group_name, "Mates");
             return &r->base;
         },
         "hln_buddy_group_set.php",
         {{"group_data", ""}, {"group_id", "7"}, {"group_name", "Mates"}}},
        {"buddy in group 7",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_buddy_set_create);
             SetText(r->account_handle, "ann");
             SetText(r->buddy_uri, "sip:carol@halyn.test");
             SetText(r->display_name, "Carol");
             SetText(r->buddy_data, "d");
             r->group_id = 7;
             SetText(r->message, "let me watch");
             return &r->base;
         },
         "hln_buddy_set.php",
         {{"buddy_data", "d"}, {"buddy_uri", "sip:carol@halyn.test"}, {"display_name", "Carol"}, {"group_id", "7"}}},
        {"buddy deleted",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_buddy_delete_create);
             SetText(r->account_handle, "ann");
             SetText(r->buddy_uri, "sip:carol@halyn.test");
             return &r->base;
         },
         "hln_buddy_delete.php",
         {{"buddy_uri", "sip:carol@halyn.test"}}},
        {"group deleted",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_buddygroup_delete_create);
             SetText(r->account_handle, "ann");
             r->group_id = 7;
             return &r->base;
         },
         "hln_buddy_group_delete.php",
         {{"group_id", "7"}}},
        {"block rule, presence only",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_create_block_rule_create);
             SetText(r->account_handle, "ann");
             SetText(r->block_mask, "sip:eve@halyn.test");
             r->presence_only = 1;
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "add"}, {"scope", "1"}, {"state", "B"}, {"watcher", "sip:eve@halyn.test"}}},
        {"block rules listed",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_list_block_rules_create);
             SetText(r->account_handle, "ann");
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "list"}, {"type", "B"}}},
        {"block rule deleted",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_delete_block_rule_create);
             SetText(r->account_handle, "ann");
             SetText(r->block_mask, "sip:eve@halyn.test");
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "delete"}, {"watcher", "sip:eve@halyn.test"}}},
        {"accept rule adding the buddy",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_create_auto_accept_rule_create);
             SetText(r->account_handle, "ann");
             SetText(r->auto_accept_mask, "*@halyn.test");
             r->auto_add_as_buddy = 1;
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "add"}, {"scope", "1"}, {"state", "A"}, {"watcher", "*@halyn.test"}}},
        {"accept rules listed",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_list_auto_accept_rules_create);
             SetText(r->account_handle, "ann");
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "list"}, {"type", "A"}}},
        {"accept rule deleted",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_delete_auto_accept_rule_create);
             SetText(r->account_handle, "ann");
             SetText(r->auto_accept_mask, "*@halyn.test");
             return &r->base;
         },
         "hln_watcher.php",
         {{"mode", "delete"}, {"watcher", "*@halyn.test"}}},
        {"SMS of 160 bytes",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_send_sms_create);
             SetText(r->account_handle, "ann");
             SetText(r->recipient_uri, "sip:carol@halyn.test");
             SetText(r->content, std::string(160, 's').c_str());
             return &r->base;
         },
         "hln_sms_send.php",
         {{"sms_message", std::string(160, 's')}, {"sms_to", "sip:carol@halyn.test"}}},
        {"account details: the own, whatever URI is named",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_get_account_create);
             SetText(r->account_handle, "ann");
             SetText(r->uri, "sip:carol@halyn.test");
             return &r->base;
         },
         "hln_get_acct.php",
         {{"user_uri", "sip:ann@halyn.test"}}},
        {"display name changed",
         [] {
             auto *r = HalynTest::Make(&hn_req_account_update_account_create);
             SetText(r->account_handle, "ann");
             SetText(r->displayname, "Ann & Co");
             return &r->base;
         },
         "hln_set_acct.php",
         {{"displayname", "Ann & Co"}, {"mode", "update"}, {"user_uri", "sip:ann@halyn.test"}}},
        // A watcher's answer is a rule of its own: Allow, Block, Hide.
        {"reply Allow, adding the buddy", [] { return Reply(rule_allow, 1); }, "hln_watcher.php",
         {{"mode", "add"}, {"scope", "1"}, {"state", "A"}, {"watcher", "sip:dan@halyn.test"}}},
        {"reply Block", [] { return Reply(rule_block, 0); }, "hln_watcher.php",
         {{"mode", "add"}, {"scope", "0"}, {"state", "B"}, {"watcher", "sip:dan@halyn.test"}}},
        {"reply Hide", [] { return Reply(rule_hide, 0); }, "hln_watcher.php",
         {{"mode", "add"}, {"scope", "1"}, {"state", "B"}, {"watcher", "sip:dan@halyn.test"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        service.ClearRequests();
        hn_resp_base *r = messages.Issue(row.make());
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0, r->return_code) << r->status_code << " " << S(r->status_string);
        std::vector<HalynTest::AccountServiceRequest> sent = service.Requests(row.script);
        ASSERT_EQ(1u, sent.size());
        Pairs pairs;
        for (const auto &p : sent[0].pairs)
            if (p.first != "auth_token") pairs.push_back(p);
        EXPECT_EQ(row.pairs, pairs);
    }
}

}  // namespace
