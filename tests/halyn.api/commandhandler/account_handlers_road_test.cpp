// Two accounts on one connector against the local service (account
// service, kamailio): buddies, groups, rules, SMS, account details, blocked
// users and a text message from one account to the other, through the
// exported functions.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Frame.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.client/Buddy.h"
#include "halyn.client/BuddyContact.h"
#include "halyn.client/BuddyStateChangedEvent.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/NetworkMessage.h"
#include "halyn.client/ReverseBuddyEvent.h"
#include "halyn.sip/SipEvents.h"
#include "halyn.zored/AmEvents.h"
#include "support/ApiMessages.h"
#include "support/Apartments.h"
#include "support/LocalServiceRoad.h"
#include "support/Net.h"
#include "support/PeerProcess.h"
#include "support/SipPeers.h"
#include "halyn/halyn.h"

namespace {

std::string S(const char *text) { return text ? text : ""; }

using HalynTest::Make;

class AccountRoad : public HalynTest::LocalServiceRoad<> {
protected:
    AccountRoad()
        : LocalServiceRoad(
              [](hn_req_account_login &l) {
                  l.enable_buddies_and_presence = 1;
                  // Watchers are the application's to answer.
                  l.buddy_management_mode = mode_application;
              },
              {"ann", "bob"}) {}
    void SetUp() override {
        LocalServiceRoad::SetUp();
        if (logins.size() == 2) {
            ann = logins[0];
            bob = logins[1];
        }
    }
    // The response, checked to have passed.
    template <class TResp>
    TResp *Passed(hn_req_base *request) {
        hn_resp_base *r = messages.Issue(request);
        EXPECT_NE(nullptr, r);
        if (!r) return nullptr;
        EXPECT_EQ(0, r->return_code) << r->status_code << " " << S(r->status_string);
        return r->return_code == 0 ? reinterpret_cast<TResp *>(r) : nullptr;
    }
    std::string Uri(const char *user) const { return std::string("sip:") + user + "@" + service.Get("sip_domain"); }

    std::string ann, bob;
};

TEST_F(AccountRoad, BuddiesGroupsRulesAndDetails) {
    auto *group = Make(&hn_req_account_buddygroup_set_create);
    group->account_handle = hn_strdup(ann.c_str());
    group->group_name = hn_strdup("Friends");
    auto *groupSet = Passed<hn_resp_account_buddygroup_set>(&group->base);
    ASSERT_NE(nullptr, groupSet);
    EXPECT_NE(0, groupSet->group_id);
    auto *groupEvent = messages.Event<hn_evt_buddy_group_changed>(evt_buddy_group_changed);
    ASSERT_NE(nullptr, groupEvent);
    EXPECT_EQ(1, groupEvent->change_type);
    EXPECT_EQ("Friends", S(groupEvent->group_name));

    const std::string bobUri = Uri("bob");
    auto *buddy = Make(&hn_req_account_buddy_set_create);
    buddy->account_handle = hn_strdup(ann.c_str());
    buddy->buddy_uri = hn_strdup(bobUri.c_str());
    buddy->display_name = hn_strdup("Bobby");
    buddy->group_id = groupSet->group_id;
    auto *buddySet = Passed<hn_resp_account_buddy_set>(&buddy->base);
    ASSERT_NE(nullptr, buddySet);
    EXPECT_EQ(0, buddySet->account_id);
    auto *set = messages.Event<hn_evt_buddy_changed>(evt_buddy_changed);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(1, set->change_type);
    EXPECT_EQ(bobUri, S(set->buddy_uri));
    EXPECT_EQ("Bobby", S(set->display_name));
    EXPECT_EQ(groupSet->group_id, set->group_id);
    EXPECT_EQ(ann, S(set->account_handle));

    auto *list = Make(&hn_req_account_list_buddies_and_groups_create);
    list->account_handle = hn_strdup(ann.c_str());
    auto *listed = Passed<hn_resp_account_list_buddies_and_groups>(&list->base);
    ASSERT_NE(nullptr, listed);
    // The service's lists (one buddy in one group).
    ASSERT_EQ(1, listed->buddy_count);
    ASSERT_EQ(1, listed->group_count);
    EXPECT_EQ("sip:bob@service.test", S(listed->buddies[0]->buddy_uri));
    EXPECT_EQ(7, listed->buddies[0]->parent_group_id);
    EXPECT_EQ(7, listed->groups[0]->group_id);
    EXPECT_EQ("Friends", S(listed->groups[0]->group_name));

    auto *remove = Make(&hn_req_account_buddy_delete_create);
    remove->account_handle = hn_strdup(ann.c_str());
    remove->buddy_uri = hn_strdup(bobUri.c_str());
    ASSERT_NE(nullptr, Passed<hn_resp_account_buddy_delete>(&remove->base));
    auto *deleted = messages.Event<hn_evt_buddy_changed>(
        evt_buddy_changed, [](const hn_evt_buddy_changed &e) { return e.change_type == 2; });
    ASSERT_NE(nullptr, deleted);
    EXPECT_EQ(bobUri, S(deleted->buddy_uri));
    EXPECT_EQ("Bobby", S(deleted->display_name));

    // Rules: a mask that is a SIP URI and two that are not.
    for (const char *mask : {"zeta", "alpha", "sip:carol@halyn.test"}) {
        auto *rule = Make(&hn_req_account_create_block_rule_create);
        rule->account_handle = hn_strdup(ann.c_str());
        rule->block_mask = hn_strdup(mask);
        rule->presence_only = 1;
        EXPECT_NE(nullptr, Passed<hn_resp_account_create_block_rule>(&rule->base)) << mask;
    }
    auto *rules = Make(&hn_req_account_list_block_rules_create);
    rules->account_handle = hn_strdup(ann.c_str());
    auto *rl = Passed<hn_resp_account_list_block_rules>(&rules->base);
    ASSERT_NE(nullptr, rl);
    // The service's list replaces the account's: its one rule, unencoded.
    ASSERT_EQ(1, rl->block_rule_count);
    EXPECT_EQ("sip:bob@service.test", S(rl->block_rules[0]->block_mask));
    EXPECT_EQ(1, rl->block_rules[0]->presence_only);

    auto *unblock = Make(&hn_req_account_delete_block_rule_create);
    unblock->account_handle = hn_strdup(ann.c_str());
    unblock->block_mask = hn_strdup("zeta");
    EXPECT_NE(nullptr, Passed<hn_resp_account_delete_block_rule>(&unblock->base));
    auto *accept = Make(&hn_req_account_create_auto_accept_rule_create);
    accept->account_handle = hn_strdup(ann.c_str());
    accept->auto_accept_mask = hn_strdup("");
    accept->auto_add_as_buddy = 1;
    EXPECT_NE(nullptr, Passed<hn_resp_account_create_auto_accept_rule>(&accept->base));
    auto *accepts = Make(&hn_req_account_list_auto_accept_rules_create);
    accepts->account_handle = hn_strdup(ann.c_str());
    EXPECT_NE(nullptr, Passed<hn_resp_account_list_auto_accept_rules>(&accepts->base));
    auto *unaccept = Make(&hn_req_account_delete_auto_accept_rule_create);
    unaccept->account_handle = hn_strdup(ann.c_str());
    unaccept->auto_accept_mask = hn_strdup("");
    EXPECT_NE(nullptr, Passed<hn_resp_account_delete_auto_accept_rule>(&unaccept->base));
    auto *dropGroup = Make(&hn_req_account_buddygroup_delete_create);
    dropGroup->account_handle = hn_strdup(ann.c_str());
    dropGroup->group_id = groupSet->group_id;
    EXPECT_NE(nullptr, Passed<hn_resp_account_buddygroup_delete>(&dropGroup->base));
    auto *groupGone = messages.Event<hn_evt_buddy_group_changed>(
        evt_buddy_group_changed, [](const hn_evt_buddy_group_changed &e) { return e.change_type == 2; });
    ASSERT_NE(nullptr, groupGone);
    EXPECT_EQ(groupSet->group_id, groupGone->group_id);
    auto *rename = Make(&hn_req_account_update_account_create);
    rename->account_handle = hn_strdup(ann.c_str());
    rename->displayname = hn_strdup("");
    EXPECT_NE(nullptr, Passed<hn_resp_account_update_account>(&rename->base));

    // SMS: 160 bytes go to the service.
    auto *sms = Make(&hn_req_account_send_sms_create);
    sms->account_handle = hn_strdup(ann.c_str());
    sms->recipient_uri = hn_strdup(bobUri.c_str());
    sms->content = hn_strdup(std::string(160, 's').c_str());
    EXPECT_NE(nullptr, Passed<hn_resp_account_send_sms>(&sms->base));

    auto *get = Make(&hn_req_account_get_account_create);
    get->account_handle = hn_strdup(ann.c_str());
    get->uri = hn_strdup(bobUri.c_str());
    auto *got = Passed<hn_resp_account_get_account>(&get->base);
    ASSERT_NE(nullptr, got);
    ASSERT_NE(nullptr, got->account);
}

TEST_F(AccountRoad, BlockedUsersRoundTrip) {
    auto control = [&](int operation, const char *uris) {
        auto *r = Make(&hn_req_account_control_communications_create);
        r->account_handle = hn_strdup(ann.c_str());
        r->operation = static_cast<hn_control_communications_operation>(operation);
        if (uris) r->user_uris = hn_strdup(uris);
        hn_resp_base *done = messages.Issue(&r->base);
        EXPECT_NE(nullptr, done);
        return reinterpret_cast<hn_resp_account_control_communications *>(done);
    };
    auto *empty = control(2, nullptr);
    ASSERT_NE(nullptr, empty);
    ASSERT_NE(nullptr, empty->blocked_uris);
    EXPECT_EQ("", S(empty->blocked_uris));
    EXPECT_EQ(0, control(0, "sip:bob@halyn.test\n\nsip:carol@halyn.test\nsip:bob@halyn.test")->base.return_code);
    auto *two = control(2, nullptr);
    ASSERT_NE(nullptr, two);
    EXPECT_EQ("sip:bob@halyn.test\nsip:carol@halyn.test", S(two->blocked_uris));
    // A bad line fails even where the list is not used, and changes nothing.
    auto *bad = control(3, "sip:bob@halyn.test\nsip:");
    ASSERT_NE(nullptr, bad);
    EXPECT_EQ(1008, bad->base.status_code);
    EXPECT_EQ("Invalid URI.", S(bad->base.status_string));
    EXPECT_EQ(0, control(1, "sip:carol@halyn.test")->base.return_code);
    EXPECT_EQ("sip:bob@halyn.test", S(control(2, nullptr)->blocked_uris));
    auto *other = control(4, nullptr);
    EXPECT_EQ(0, other->base.return_code);
    EXPECT_EQ(nullptr, other->blocked_uris);
    EXPECT_EQ(0, control(3, nullptr)->base.return_code);
    EXPECT_EQ("", S(control(2, nullptr)->blocked_uris));
}

TEST_F(AccountRoad, MessageAppDataAndPresence) {
    auto *m = Make(&hn_req_account_send_message_create);
    m->account_handle = hn_strdup(ann.c_str());
    m->uri = hn_strdup(Uri("bob").c_str());
    m->message_body = hn_strdup("hello bob");
    hn_resp_base *sent = messages.Issue(&m->base);
    ASSERT_NE(nullptr, sent);
    EXPECT_EQ(0, sent->return_code) << sent->status_code << " " << S(sent->status_string);
    EXPECT_EQ(200, sent->status_code);
    EXPECT_EQ("OK", S(sent->status_string));

    auto *p = Make(&hn_req_account_set_presence_create);
    p->account_handle = hn_strdup(ann.c_str());
    p->presence = buddy_presence_away;
    p->custom_message = hn_strdup("back <soon>");
    EXPECT_NE(nullptr, Passed<hn_resp_account_set_presence>(&p->base));

    auto *d = Make(&hn_req_account_send_user_app_data_create);
    d->account_handle = hn_strdup(ann.c_str());
    d->uri = hn_strdup(Uri("bob").c_str());
    d->content_type = hn_strdup("application/x-game");
    d->content = hn_strdup("move e4");
    EXPECT_NE(nullptr, Passed<hn_resp_account_send_user_app_data>(&d->base));

    // Bob's application hears both, from ann.
    const std::string annUri = Uri("ann");
    auto *heard = messages.Event<hn_evt_network_message>(evt_network_message, [&](const hn_evt_network_message &e) {
        return S(e.account_handle) == bob;
    });
    ASSERT_NE(nullptr, heard);
    EXPECT_EQ("hello bob", S(heard->content));
    EXPECT_EQ(annUri, S(heard->sender_uri));
    auto *data = messages.Event<hn_evt_user_app_data>(
        evt_user_app_data, [&](const hn_evt_user_app_data &e) { return S(e.account_handle) == bob; });
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(annUri, S(data->from_uri));
    EXPECT_EQ("move e4", S(data->content));

    // Once ann blocks bob, his application data to her raises nothing.
    auto *block = Make(&hn_req_account_control_communications_create);
    block->account_handle = hn_strdup(ann.c_str());
    block->operation = static_cast<hn_control_communications_operation>(0);
    block->user_uris = hn_strdup(Uri("bob").c_str());
    EXPECT_NE(nullptr, Passed<hn_resp_account_control_communications>(&block->base));
    auto *back = Make(&hn_req_account_send_user_app_data_create);
    back->account_handle = hn_strdup(bob.c_str());
    back->uri = hn_strdup(annUri.c_str());
    back->content_type = hn_strdup("application/x-game");
    back->content = hn_strdup("move e5");
    EXPECT_NE(nullptr, Passed<hn_resp_account_send_user_app_data>(&back->base));
    EXPECT_EQ(nullptr, messages.Event<hn_evt_user_app_data>(
                           evt_user_app_data, [&](const hn_evt_user_app_data &e) { return S(e.account_handle) == ann; },
                           1500));
}

// A watcher's SUBSCRIBE through kamailio reaches the watched account as a
// subscription request, which the application answers.
TEST_F(AccountRoad, WatcherAskedAndAnswered) {
    auto *buddy = Make(&hn_req_account_buddy_set_create);
    buddy->account_handle = hn_strdup(bob.c_str());
    buddy->buddy_uri = hn_strdup(Uri("ann").c_str());
    ASSERT_NE(nullptr, Passed<hn_resp_account_buddy_set>(&buddy->base));
    const std::string bobUri = Uri("bob");
    auto *asked = messages.Event<hn_evt_subscription>(
        evt_subscription, [&](const hn_evt_subscription &e) { return S(e.account_handle) == ann; }, 15000);
    ASSERT_NE(nullptr, asked);
    EXPECT_EQ(bobUri, S(asked->buddy_uri));
    EXPECT_EQ(0, asked->subscription_type);
    ASSERT_FALSE(S(asked->subscription_handle).empty());
    auto *reply = Make(&hn_req_account_send_subscription_reply_create);
    reply->account_handle = hn_strdup(ann.c_str());
    reply->subscription_handle = hn_strdup(asked->subscription_handle);
    reply->buddy_uri = hn_strdup(bobUri.c_str());
    reply->rule_type = rule_allow;
    EXPECT_NE(nullptr, Passed<hn_resp_account_send_subscription_reply>(&reply->base));
}

// The login context's events as the SIP and presence layers raise them, on
// the command apartment of a logged-in account, and what the application
// gets of each.
TEST_F(AccountRoad, LoginContextEventsBecomeRecords) {
    using HalynClient::LoginContext;
    using HalynClient::LoginContextPtr;
    using HalynSystem::String;
    const std::string annUri = Uri("ann"), eveUri = Uri("eve");
    auto notify = [&](const char *event, const char *from) {
        HalynSip::SipHeaders headers;
        if (event) headers[0] = HalynSip::SipHeader("Event", event);
        return HalynSip::IncomingMessageEventPtr(HalynZoRed::AmIncomingMessageEvent::Create(
            HalynSip::SipFrom(HalynCore::SipUri::Parse(from).GetValue(), "", ""),
            HalynCore::SipUri::Parse(Uri("bob").c_str()).GetValue(), HalynCore::SipUri::Parse(Uri("bob").c_str()).GetValue(),
            "application/x-game", "move e4", headers));
    };
    HalynTest::RunOn(HalynApi::CommandHandler::GetObjectProxy()->GetApartmentId(), [&] {
        LoginContextPtr login(HalynApi::FindHandled(bob.c_str(), "LoginContext"));
        ASSERT_FALSE(login.IsNull());
        HalynCore::SipUriSet blocked;
        blocked.insert(HalynCore::SipUri::Parse(eveUri.c_str()).GetValue());
        login->BlockUsers(blocked);
        // Only the exact event value gives a record; server data that did
        // not come over the registrar flow gives none; a blocked sender none.
        for (const char *event : {"X-Halyn-P2P-Notify", "x-halyn-server-app-data", "x-halyn-chanprop-change"})
            login->_EventOutOfBandNotifyReceived().RaiseEvent(login, notify(event, annUri.c_str()));
        login->_EventOutOfBandNotifyReceived().RaiseEvent(login, notify(nullptr, annUri.c_str()));
        login->_EventOutOfBandNotifyReceived().RaiseEvent(login, notify("x-halyn-p2p-notify", eveUri.c_str()));
        login->_EventOutOfBandNotifyReceived().RaiseEvent(login, notify("x-halyn-p2p-notify", annUri.c_str()));

        HalynSip::SipFrom sender(HalynCore::SipUri::Parse(annUri.c_str()).GetValue(), "Ann", "ann");
        HalynSip::SipFrom receiver(HalynCore::SipUri::Parse(Uri("bob").c_str()).GetValue(), "", "bobby");
        login->_EventNetworkMessageReceived().RaiseEvent(
            login, HalynClient::NetworkMessage::Create(HalynClient::NetworkMessageType(3), sender, receiver,
                                                       "text/plain", "hi"));
        login->_EventPublicationStateChanged().RaiseEvent(
            login, HalynSip::PublicationStateChangedEvent::Create(
                       "", HalynSip::PublicationStatePermanentError, "<not read/>",
                       HalynSystem::VoidMethodResult(403), "Forbidden"));
        login->_EventAfterServerPresenceReverseBuddyAdded().RaiseEvent(
            login, HalynClient::ReverseBuddyEvent::Create(eveUri.c_str(), "App", "Eve", "w-17"));
    });
    auto *data = messages.Event<hn_evt_user_app_data>(evt_user_app_data);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(annUri, S(data->from_uri));
    EXPECT_EQ(bob, S(data->account_handle));
    EXPECT_EQ("application/x-game", S(data->content_type));
    EXPECT_EQ("move e4", S(data->content));
    auto *message = messages.Event<hn_evt_network_message>(evt_network_message);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(3, message->network_message_type);
    EXPECT_EQ(annUri, S(message->sender_uri));
    EXPECT_EQ("Ann", S(message->sender_display_name));
    EXPECT_EQ(nullptr, message->sender_alias_username);  // the alias is the user name
    EXPECT_EQ("bobby", S(message->receiver_alias_username));
    EXPECT_EQ("hi", S(message->content));
    auto *published = messages.Event<hn_evt_publication_state_changed>(evt_publication_state_changed);
    ASSERT_NE(nullptr, published);
    EXPECT_EQ(2, published->state);
    EXPECT_EQ(403, published->status_code);
    EXPECT_EQ(0, published->presence);
    EXPECT_EQ(nullptr, published->custom_message);
    auto *watcher = messages.Event<hn_evt_subscription>(
        evt_subscription, [](const hn_evt_subscription &e) { return S(e.subscription_handle) == "w-17"; });
    ASSERT_NE(nullptr, watcher);
    EXPECT_EQ(eveUri, S(watcher->buddy_uri));
    EXPECT_EQ("w-17", S(watcher->subscription_handle));
    EXPECT_EQ("Eve", S(watcher->display_name));
    EXPECT_EQ(0, watcher->subscription_type);
    EXPECT_EQ(nullptr, watcher->message);
    // Nothing else: one application data record, no server data.
    EXPECT_EQ(nullptr, messages.Event<hn_evt_user_app_data>(evt_user_app_data, nullptr, 300));
    EXPECT_EQ(nullptr, messages.Event<hn_evt_server_app_data>(evt_server_app_data, nullptr, 300));
}

// A buddy's presence: without a contact, from the contact, and from a
// presence list of two documents of two atoms each.
TEST_F(AccountRoad, BuddyPresenceRecords) {
    using HalynClient::LoginContextPtr;
    const std::string carol = Uri("carol");
    const std::string body =
        "<presence-list>"
        "<presence><presentity uri=\"sip:d1@halyn.test;method=SUBSCRIBE\"/><atom id=\"b\"><address uri=\"sip:d1@h;line=2\" "
        "priority=\"0.8\"><status status=\"open\"/><msnsubstatus substatus=\"away\"/><note>two</note></address>"
        "</atom><atom id=\"a\"><address uri=\"sip:d1@h;line=1\" priority=\"0.8\"><status status=\"open\"/>"
        "<msnsubstatus substatus=\"online\"/><note>one</note></address></atom></presence>"
        "<presence><presentity uri=\"sip:d2@halyn.test\"/><atom id=\"y\"><address uri=\"sip:d2@h;line=1\" priority=\"0.8\">"
        "<status status=\"open\"/><msnsubstatus substatus=\"busy\"/></address></atom><atom id=\"z\">"
        "<address uri=\"sip:d2@h;line=2\" priority=\"0.8\"><status status=\"open\"/>"
        "<msnsubstatus substatus=\"online\"/></address></atom></presence>"
        "</presence-list>";
    auto *buddy = Make(&hn_req_account_buddy_set_create);
    buddy->account_handle = hn_strdup(ann.c_str());
    buddy->buddy_uri = hn_strdup(carol.c_str());
    buddy->display_name = hn_strdup("Carol");
    ASSERT_NE(nullptr, Passed<hn_resp_account_buddy_set>(&buddy->base));
    ASSERT_NE(nullptr, messages.Event<hn_evt_buddy_changed>(evt_buddy_changed));
    // The buddy's own first change (no contact) may come on its own; wait
    // for it before raising ours.
    messages.Event<hn_evt_buddy_presence>(evt_buddy_presence, nullptr, 1000);
    HalynTest::RunOn(HalynApi::CommandHandler::GetObjectProxy()->GetApartmentId(), [&] {
        LoginContextPtr login(HalynApi::FindHandled(ann.c_str(), "LoginContext"));
        ASSERT_FALSE(login.IsNull());
        auto found = login->GetBuddies().find(HalynCore::SipUri::Parse(carol.c_str()).GetValue());
        ASSERT_TRUE(found != login->GetBuddies().end());
        HalynClient::BuddyPtr b = found->second;
        login->_EventAfterBuddyPresenceChanged().RaiseEvent(
            login, HalynClient::BuddyStateChangedEvent::Create(b, HalynClient::BuddyContactPtr()));
        HalynClient::BuddyStateChangedEventPtr list = HalynClient::BuddyStateChangedEvent::Create(
            b, HalynClient::BuddyContact::Create(HalynCore::SipUri::Parse("sip:carol@h;line=1").GetValue()));
        list->m_contentType = "application/xpidf+xml";
        list->m_body = body.c_str();
        login->_EventAfterBuddyPresenceChanged().RaiseEvent(login, list);
        HalynClient::BuddyStateChangedEventPtr bad = HalynClient::BuddyStateChangedEvent::Create(
            b, HalynClient::BuddyContact::Create(HalynCore::SipUri::Parse("sip:carol@h;line=1").GetValue()));
        bad->m_contentType = "application/xpidf+xml";
        bad->m_body = "not xml <";
        login->_EventAfterBuddyPresenceChanged().RaiseEvent(login, bad);
    });
    // The buddies' own changes come too: take ours by their URIs.
    auto *none = messages.Event<hn_evt_buddy_presence>(
        evt_buddy_presence, [&](const hn_evt_buddy_presence &e) { return S(e.buddy_uri) == carol; });
    ASSERT_NE(nullptr, none);
    EXPECT_EQ("Carol", S(none->display_name));
    EXPECT_EQ(0, none->presence);
    for (char *text : {none->custom_message, none->application, none->contact, none->priority, none->id}) {
        ASSERT_NE(nullptr, text);
        EXPECT_EQ("", S(text));
    }
    auto fromList = [](const hn_evt_buddy_presence &e) { return S(e.buddy_uri).rfind("sip:d", 0) == 0; };
    const char *expected[][2] = {{"sip:d1@halyn.test", "a"}, {"sip:d1@halyn.test", "b"},
                                 {"sip:d2@halyn.test", "y"}, {"sip:d2@halyn.test", "z"}};
    for (auto &row : expected) {
        auto *atom = messages.Event<hn_evt_buddy_presence>(evt_buddy_presence, fromList);
        ASSERT_NE(nullptr, atom) << row[1];
        EXPECT_EQ(row[0], S(atom->buddy_uri));
        EXPECT_EQ(row[1], S(atom->id));
        EXPECT_EQ("", S(atom->display_name));
    }
    // The body that is not XML gives none.
    EXPECT_EQ(nullptr, messages.Event<hn_evt_buddy_presence>(evt_buddy_presence, fromList, 300));
}

// The service's own NOTIFY, sent through the registrar, reaches the
// application as server data; the same event in another letter case, or a
// user's data event, does not.
TEST_F(AccountRoad, ServerDataThroughTheRegistrar) {
    struct Case {
        const char *event;
        bool raised;
    } cases[] = {
        {"x-halyn-server-app-data", true},
        {"X-Halyn-Server-App-Data", false},
    };
    const std::string proxy = service.Get("sip_proxy");
    ASSERT_FALSE(proxy.empty());
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        HalynTest::PeerProcess sipp;
        ASSERT_TRUE(HalynTest::StartSipp(sipp, "server_notify_uac.xml", HalynTest::FreePort(), false, proxy,
                                         "server_data" + std::to_string(run++),
                                         {"-key", "to_user", "bob", "-key", "domain", service.Get("sip_domain"),
                                          "-key", "event", c.event}));
        EXPECT_EQ(0, sipp.Wait(25000)) << sipp.Log();
        auto *data = messages.Event<hn_evt_server_app_data>(
            evt_server_app_data, [&](const hn_evt_server_app_data &e) { return S(e.account_handle) == bob; },
            c.raised ? 10000 : 1500);
        if (!c.raised) {
            EXPECT_EQ(nullptr, data);
            continue;
        }
        ASSERT_NE(nullptr, data);
        EXPECT_EQ("text/plain", S(data->content_type));
        EXPECT_NE(std::string::npos, S(data->content).find("service data"));
    }
}

// No account logged in before the test: each sign-in is the test's own.
class SignInRoad : public HalynTest::LocalServiceRoad<> {
protected:
    SignInRoad() : LocalServiceRoad(nullptr, {}) {}
};

// What a user who mistyped reads: the service's code for wrong credentials
// and its text, not the one for expired credentials.
TEST_F(SignInRoad, WrongPasswordReadsAsWrongCredentials) {
    auto *l = Make(&hn_req_account_login_create);
    l->connector_handle = hn_strdup(connector.c_str());
    l->account_name = hn_strdup("ann");
    l->account_password = hn_strdup("ann-pw-mistyped");
    hn_resp_base *r = messages.Issue(&l->base);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, r->return_code);
    EXPECT_EQ(20200, r->status_code);
    EXPECT_EQ("Wrong user credentials.", S(r->status_string));
}

}  // namespace
