// Every other operation against the account-service fixture: the exact
// parameters each Begin call sends, and what the End calls make of the
// catalogue's replies.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "halyn.system/Log.h"
#include "support/LogCapture.h"
#include "web_test_harness.h"

using namespace HalynWebTest;
using HalynCore::MediaCookie;
using HalynCore::SipUri;
using HalynTest::AccountServiceRequest;
using HalynTest::ServiceReply;

namespace {

// Parameters as name and value in order. Check compares whole vectors, so a missing pair, an extra
// one, a repeated name or a different order fails the case. Listing what a call sends therefore
// also pins what it leaves out.
typedef std::vector<std::pair<std::string, std::string>> Pairs;
// Starts one operation with the callback it is given. The cases bind theirs by reference to test
// locals, which holds because Check waits for a case to complete before it returns.
typedef std::function<void(const AsyncCallbackPtr &)> Begin;

const SipUri kAnn("ann", "service.test", "");
const SipUri kBob("bob", "service.test", "");
const SipUri kChan("confctl-1", "service.test", "");
// Stands for the channel already joined when a call takes two channels. Keeping it distinct from
// kChan shows which of the two ends up in chan_uri and which in to_uri.
const SipUri kAnchor("confctl-0", "service.test", "");
// A null state object, passed wherever a Begin call wants caller state. These tests never read
// state back.
const SharedStaObjectPtr kNoState;

// One row of a table run by Check: the call to make and the single request it must cause.
struct Case {
    // Shown by SCOPED_TRACE on a failure; it also states the rule that the row is there to pin.
    const char *name;
    Begin begin;
    // Last segment of the request path only. A call to "/app/do_it.php" is matched here as
    // "do_it.php", so folders need a check of their own.
    const char *script;
    Pairs pairs;  // byte-sorted, as the wire carries them
};

// Adds a signed-in user and a table runner to the web client fixture. Check makes the calls one at
// a time against the fixture service and compares what arrived. Tests that need the reply or the
// log instead make their Begin calls directly and do their own waiting.
class OperationsTest : public WebClientTest {
protected:
    void SetUp() override {
        // The base goes first: client, used on the next line, is inherited from it.
        WebClientTest::SetUp();
        RunOnCaller([this] { client->SetUri(kAnn); });
    }
    // Runs each case's Begin, waits, and checks the one request it sent.
    void Check(const std::vector<Case> &cases) {
        // A fatal assertion in the loop returns from Check, so the rows after a timed-out or
        // miscounted one are not run. A mismatch in method, script or pairs is non-fatal and lets
        // the next row go on.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Drops the previous row's request so that the count below is of this row alone. The
            // last row's request stays recorded after Check returns, and one test reads it there.
            service.ClearRequests();
            // Read before the call starts: a reply that came back quickly would otherwise be
            // counted already, and the wait would be for one completion too many. With 3 completed
            // so far the target is 4.
            int target = completed.load() + 1;
            // No handler is given, since these rows are about the request. The completion is still
            // needed, as the wait below counts it.
            RunOnCaller([&] { c.begin(Then(nullptr)); });
            ASSERT_TRUE(WaitCompleted(target));
            std::vector<AccountServiceRequest> r = service.Requests();
            // Fatal because r[0] is read next. It also catches a call that sends a second request
            // or none at all.
            ASSERT_EQ(1u, r.size());
            EXPECT_EQ("POST", r[0].method);
            EXPECT_EQ(c.script, r[0].script);
            EXPECT_EQ(c.pairs, r[0].pairs);
        }
    }
};

TEST_F(OperationsTest, BuddiesAndRulesSendTheirParameters) {
    // Group 0 is treated differently by the two kinds of object: a buddy in group 0 sends group_id
    // "0", while a buddy group with id 0 is a new one and sends no group_id.
    BuddyPtr noGroup = Buddy::Create(kBob, "Bob", 0, "data");
    BuddyGroupPtr newGroup = BuddyGroup::Create("Friends", "g", 0);
    // Same name and data as newGroup, so the only difference between the two requests is group_id
    // "7".
    BuddyGroupPtr group7 = BuddyGroup::Create("Friends", "g", 7);
    // The mask carries no "sip:" and goes out unchanged as watcher, unlike buddy_uri, which is a
    // full URI. The rule's type does not appear in any of the requests below.
    MatchRule rule(MatchRuleTypeUri, "bob@service.test");
    // Block and accept rules share one script and differ in type (B or A) when listed and in state
    // when added. The block rule made with true sends scope 1. A delete sends only mode and
    // watcher, so nothing in it tells the two kinds apart.
    Check({
        {"list",
         [&](const AsyncCallbackPtr &cb) { client->BeginListBuddiesAndGroups(cb, kNoState); },
         "hln_buddy.php",
         {{"mode", "list2"}}},
        {"buddy set without group, no mode",
         [&](const AsyncCallbackPtr &cb) { client->BeginBuddySet(noGroup, cb, kNoState); },
         "hln_buddy_set.php",
         {{"buddy_data", "data"}, {"buddy_uri", "sip:bob@service.test"}, {"display_name", "Bob"}, {"group_id", "0"}}},
        {"buddy delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginBuddyDelete(kBob, cb, kNoState); },
         "hln_buddy_delete.php",
         {{"buddy_uri", "sip:bob@service.test"}}},
        {"new group: no group_id",
         [&](const AsyncCallbackPtr &cb) { client->BeginBuddyGroupSet(newGroup, cb, kNoState); },
         "hln_buddy_group_set.php",
         {{"group_data", "g"}, {"group_name", "Friends"}}},
        {"group 7",
         [&](const AsyncCallbackPtr &cb) { client->BeginBuddyGroupSet(group7, cb, kNoState); },
         "hln_buddy_group_set.php",
         {{"group_data", "g"}, {"group_id", "7"}, {"group_name", "Friends"}}},
        {"group delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginBuddyGroupDelete(7, cb, kNoState); },
         "hln_buddy_group_delete.php",
         {{"group_id", "7"}}},
        {"block list",
         [&](const AsyncCallbackPtr &cb) { client->BeginListBlockRules(cb, kNoState); },
         "hln_watcher.php",
         {{"mode", "list"}, {"type", "B"}}},
        {"accept list",
         [&](const AsyncCallbackPtr &cb) { client->BeginListAcceptRules(cb, kNoState); },
         "hln_watcher.php",
         {{"mode", "list"}, {"type", "A"}}},
        {"block, presence only",
         [&](const AsyncCallbackPtr &cb) { client->BeginCreateBlockRule(BlockRule::Create(rule, true), cb, kNoState); },
         "hln_watcher.php",
         {{"mode", "add"}, {"scope", "1"}, {"state", "B"}, {"watcher", "bob@service.test"}}},
        {"accept, no buddy",
         [&](const AsyncCallbackPtr &cb) {
             // The accept rule's flag is false here and gives scope 0, the counterpart of the
             // block rule above, whose true gives scope 1.
             client->BeginCreateAcceptRule(AcceptRule::Create(rule, false), cb, kNoState);
         },
         "hln_watcher.php",
         {{"mode", "add"}, {"scope", "0"}, {"state", "A"}, {"watcher", "bob@service.test"}}},
        {"block delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginDeleteBlockRule(rule, cb, kNoState); },
         "hln_watcher.php",
         {{"mode", "delete"}, {"watcher", "bob@service.test"}}},
        {"accept delete: the same request",
         [&](const AsyncCallbackPtr &cb) { client->BeginDeleteAcceptRule(rule, cb, kNoState); },
         "hln_watcher.php",
         {{"mode", "delete"}, {"watcher", "bob@service.test"}}},
    });
}

// The roster's set and delete calls trace their entry with their arguments
// under the major-trace bit, as the list call does.
TEST_F(OperationsTest, RosterChangesTraceTheirEntry) {
    // Capture starts before the calls, since the traces wanted are written on entry and not when
    // replies arrive.
    HalynTest::LogCapture log;
    // Saved because the mask is changed for the calls below and must not stay changed for tests
    // that run later in this process.
    uint32_t mask = GetLogMask();
    SetLogMask(0x8);
    RunOnCaller([&] {
        // Empty callbacks in place of Then: the replies do not matter here, and the test waits for
        // the requests rather than for completions. The arguments are chosen to be recognisable in
        // a trace, such as the buddy's URI.
        client->BeginBuddySet(Buddy::Create(kBob, "Bob", 4, "data"), Callback::Create([](const AsyncResultPtr &) {}),
                              kNoState);
        client->BeginBuddyDelete(kBob, Callback::Create([](const AsyncResultPtr &) {}), kNoState);
        client->BeginBuddyGroupSet(BuddyGroup::Create("Friends", "g", 7),
                                   Callback::Create([](const AsyncResultPtr &) {}), kNoState);
        // Group 9 rather than the 7 used just before, so the delete's trace is told from the set's
        // by its argument too.
        client->BeginBuddyGroupDelete(9, Callback::Create([](const AsyncResultPtr &) {}), kNoState);
    });
    SetLogMask(mask);
    // All four requests have to reach the service before the test goes on, so that no call is
    // still on its way out when the fixture is torn down.
    EXPECT_TRUE(service.Server().WaitForRequests(4, 10000));
    // Ends the capture before its entries are read below.
    log.Stop();
    // Hides the outer Case inside this test. It pairs a function name with a piece of text its
    // trace must contain.
    struct Case {
        const char *function;
        const char *argument;
    } cases[] = {{"BeginBuddySet", "sip:bob@service.test"},
                 {"BeginBuddyDelete", "sip:bob@service.test"},
                 {"BeginBuddyGroupSet", "Friends"},
                 {"BeginBuddyGroupDelete", "9"}};
    // Names are matched as substrings, which works because none of the four contains another:
    // "BeginBuddySet" is not found in "BeginBuddyGroupSet", where "Group" stands in between.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        bool traced = false;
        // Function and argument must be found in the same entry. Other entries are ignored, so
        // further tracing in these calls does no harm.
        for (const HalynTest::LogCapture::Entry &e : log.Entries())
            if (e.function.find(c.function) != std::string::npos && e.message.find(c.argument) != std::string::npos)
                traced = true;
        EXPECT_TRUE(traced);
    }
}

TEST_F(OperationsTest, ChannelCommandsCarryTheirSessionInfo) {
    // An empty cookie leaves hn_media_cookie out, while "ck1" is sent as it stands. Rows with and
    // without it pin both.
    const MediaCookie none, cookie(String("ck1"));
    // The user's URI, then ";tag=" and the tag, so "t9" gives this value. With an empty tag most
    // calls leave user_session_id out; reset focus and the channel mute send the bare URI instead.
    const std::string sid = "sip:ann@service.test;tag=t9";
    Check({
        {"join text, no tag or cookie",
         [&](const AsyncCallbackPtr &cb) {
             // The anchor is passed but appears nowhere in the request: chan_uri is the channel
             // being joined, and text together with JoinTypeJoin makes the mode add_text.
             client->BeginChannelConnectText(kAnchor, kChan, "", none, JoinTypeJoin, cb, kNoState);
         },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "add_text"}, {"user_uri", "sip:ann@service.test"}}},
        {"leave audio with session info",
         [&](const AsyncCallbackPtr &cb) {
             // The same command for audio with JoinTypeLeave gives remove_audio. The non-empty tag
             // and cookie each add one pair to what the text join sends.
             client->BeginChannelConnectAudio(kAnchor, kChan, "t9", cookie, JoinTypeLeave, cb, kNoState);
         },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"},
          {"hn_media_cookie", "ck1"},
          {"mode", "remove_audio"},
          {"user_session_id", sid},
          {"user_uri", "sip:ann@service.test"}}},
        {"remove by join type: chan_uri and to_uri the channel",
         [&](const AsyncCallbackPtr &cb) {
             // JoinTypeRemove moves the call to the other script and gives the same request as
             // BeginChannelRemoveSession in the next row. The kind of media and the user's URI are
             // no longer sent.
             client->BeginChannelConnectText(kAnchor, kChan, "", none, JoinTypeRemove, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "remove"}, {"to_uri", "sip:confctl-1@service.test"}}},
        {"remove session",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelRemoveSession(kAnchor, kChan, "", none, cb, kNoState); },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "remove"}, {"to_uri", "sip:confctl-1@service.test"}}},
        {"add session without password or token",
         [&](const AsyncCallbackPtr &cb) {
             // Here the anchor does count: it is chan_uri, and the channel to add is to_uri. Empty
             // token and password are left out, but both join flags are sent even when false, as
             // "1" and "0".
             client->BeginChannelAddSession("", kAnchor, kChan, "", none, "", true, false, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-0@service.test"},
          {"join_audio", "1"},
          {"join_text", "0"},
          {"mode", "add"},
          {"to_uri", "sip:confctl-1@service.test"}}},
        {"add session with both",
         [&](const AsyncCallbackPtr &cb) {
             // The first argument becomes access_token and the one after the cookie chan_password.
             // The join flags are the reverse of the previous row, so a swap of audio and text
             // would show in one row or the other.
             client->BeginChannelAddSession("at", kAnchor, kChan, "t9", none, "pw", false, true, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"access_token", "at"},
          {"chan_password", "pw"},
          {"chan_uri", "sip:confctl-0@service.test"},
          {"join_audio", "0"},
          {"join_text", "1"},
          {"mode", "add"},
          {"to_uri", "sip:confctl-1@service.test"},
          {"user_session_id", sid}}},
        {"mute for me, blocking, scope audio",
         [&](const AsyncCallbackPtr &cb) {
             // With both flags true the mode is local_xmute; the row below has both false and gets
             // local_unmute. user_uri is the user being muted, not the signed-in one.
             client->BeginChannelMuteUserForMe(HalynCore::MuteScopeAudio, kChan, kBob, "", none, true, true, cb,
                                               kNoState);
         },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"},
          {"mode", "local_xmute"},
          {"scope", "audio"},
          {"user_uri", "sip:bob@service.test"}}},
        {"unmute for me, scope 7 is all",
         [&](const AsyncCallbackPtr &cb) {
             // 7 is cast in as a scope with no word of its own, to pin the fallback: the request
             // still carries a scope, and it is "all".
             client->BeginChannelMuteUserForMe(static_cast<HalynCore::MuteScope>(7), kChan, kBob, "", none, false,
                                               false, cb, kNoState);
         },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"},
          {"mode", "local_unmute"},
          {"scope", "all"},
          {"user_uri", "sip:bob@service.test"}}},
        {"focus",
         [&](const AsyncCallbackPtr &cb) {
             // The flag chooses the mode, and false gives unsetfocus. With no tag there is no
             // user_session_id, in contrast to the reset in the next row.
             client->BeginChannelSessionSetFocusRequest(kChan, "", none, false, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "unsetfocus"}}},
        {"reset focus: user_session_id with an empty tag",
         [&](const AsyncCallbackPtr &cb) {
             // Takes the anchor as its only channel. An empty tag does not drop user_session_id
             // here: it is sent as the user's URI with no ";tag=" after it.
             client->BeginChannelSessionResetFocusRequest(kAnchor, "", none, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-0@service.test"},
          {"mode", "resetfocus"},
          {"user_session_id", "sip:ann@service.test"}}},
        {"invite",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelInvite(kChan, kBob, "", none, cb, kNoState); },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "invite"}, {"user_uri", "sip:bob@service.test"}}},
        {"channel mute: to_uri and user_session_id always",
         [&](const AsyncCallbackPtr &cb) {
             // The channel goes out twice, as chan_uri and to_uri, and user_session_id is sent
             // although the tag is empty. Code shared with the per-user mute would lose both,
             // since that uses another script and leaves an empty tag out.
             client->BeginSetChannelMuted(HalynCore::MuteScopeText, kChan, "", true, none, cb, kNoState);
         },
         "hln_multi_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"},
          {"mode", "mute"},
          {"scope", "text"},
          {"to_uri", "sip:confctl-1@service.test"},
          {"user_session_id", "sip:ann@service.test"}}},
        {"lock",
         [&](const AsyncCallbackPtr &cb) { client->BeginSetChannelLockMode(kChan, "", none, true, cb, kNoState); },
         "hln_chan_cmd.php",
         {{"chan_uri", "sip:confctl-1@service.test"}, {"mode", "chan_lock"}}},
    });
}

TEST_F(OperationsTest, ModerationParticipantsAndWebCallsSendTheirParameters) {
    const MediaCookie none;
    const std::string chan = "sip:confctl-1@service.test", bob = "sip:bob@service.test";
    // Input for the web call row: a repeated name and a reserved one. Of the two values for "a"
    // only the later, "2", is sent; auth_token never reaches the request, so a caller cannot
    // supply that parameter this way; "x y" arrives decoded with its space.
    Vector<Pair<String, String>> params;
    params.push_back(Pair<String, String>("a", "1"));
    params.push_back(Pair<String, String>("auth_token", "forged"));
    params.push_back(Pair<String, String>("a", "2"));
    params.push_back(Pair<String, String>("b", "x y"));
    // Several scripts are shared and told apart by mode alone. Adding and removing a moderator
    // also share the mode modify, and differ only in the name that carries the user: mod_adduri or
    // mod_deluri. The change of owner has no mode at all.
    Check({
        {"add moderator",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelAddModerator(kChan, kBob, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mod_adduri", bob}, {"mode", "modify"}}},
        {"remove moderator",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelRemoveModerator(kChan, kBob, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mod_deluri", bob}, {"mode", "modify"}}},
        {"moderators",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetModerators(kChan, cb, kNoState); },
         "hln_chan_dir.php",
         {{"chan_uri", chan}, {"mode", "list_moderators"}, {"urimode", "1"}}},
        {"acl add",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelAddAcl(kChan, kBob, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mode", "acl_add"}, {"user_uri", bob}}},
        {"acl delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelRemoveAcl(kChan, kBob, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mode", "acl_delete"}, {"user_uri", bob}}},
        {"acl list",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetAcl(kChan, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mode", "acl_list"}}},
        {"mute one with token",
         [&](const AsyncCallbackPtr &cb) {
             // With a token and the flag true this sends access_token and mode mute. An empty
             // token, as in the kick row, leaves access_token out.
             client->BeginChannelMuteUser("at", HalynCore::MuteScopeAudio, kChan, kBob, "", none, true, cb, kNoState);
         },
         "hln_chan_cmd.php",
         {{"access_token", "at"}, {"chan_uri", chan}, {"mode", "mute"}, {"scope", "audio"}, {"user_uri", bob}}},
        {"mute all, nothing optional",
         [&](const AsyncCallbackPtr &cb) {
             // The flag is false, giving unmute_all. There is no user_uri, and scope is sent even
             // when it is "all".
             client->BeginChannelMuteAllUsers("", HalynCore::MuteScopeAll, kChan, "", none, false, cb, kNoState);
         },
         "hln_chan_cmd.php",
         {{"chan_uri", chan}, {"mode", "unmute_all"}, {"scope", "all"}}},
        {"kick",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelKickUser("", kChan, kBob, "", none, cb, kNoState); },
         "hln_chan_cmd.php",
         {{"chan_uri", chan}, {"mode", "kick"}, {"user_uri", bob}}},
        {"unban",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelBanUser(kChan, kBob, "", none, false, cb, kNoState); },
         "hln_chan_cmd.php",
         {{"chan_uri", chan}, {"mode", "unban"}, {"user_uri", bob}}},
        {"banned",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetBannedUsers(kChan, cb, kNoState); },
         "hln_chan_dir.php",
         {{"chan_uri", chan}, {"mode", "list_banned"}, {"urimode", "1"}}},
        {"owner: no mode",
         [&](const AsyncCallbackPtr &cb) { client->BeginChangeChannelOwner(kChan, kBob, cb, kNoState); },
         "hln_chan_owner_set.php",
         {{"chan_uri", chan}, {"user_uri", bob}}},
        {"participants",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetParticipants(kChan, 2, 50, cb, kNoState); },
         "hln_chan_users.php",
         {{"chan_uri", chan}, {"page", "2"}, {"pagesize", "50"}}},
        {"web call: later value once, auth_token dropped",
         [&](const AsyncCallbackPtr &cb) { client->BeginWebCall("/app/do_it.php", params, cb, kNoState); },
         "do_it.php",
         {{"a", "2"}, {"b", "x y"}}},
    });
    // Reads the request left by the last row of the table, so the web call must stay last. The
    // script check sees only "do_it.php"; this one shows that the "/app" folder is kept and placed
    // under "/api".
    EXPECT_EQ("/api/app/do_it.php", service.Requests()[0].path);
}

TEST_F(OperationsTest, DirectoryFavouritesAndAccountsSendTheirParameters) {
    // Nothing is set on this one, so its request shows the defaults: the distances, gain and
    // roll-off go out as "0" and the mode as "normal", while name, parent, persistence and
    // encryption are left out.
    ChannelPtr fresh = Channel::Create();
    ChannelPtr update = Channel::Create();
    update->SetUri(kChan);
    // The type is set only to show that an update does not send it; a create does.
    update->SetType(ChannelTypePositionalChannel);
    // A limit of 0 is not sent.
    update->SetLimit(0);
    // A negative range leaves chan_max_range out, whereas the untouched 0 of the new channel is
    // sent as "0".
    update->SetMaxRange(-1);
    // A value with no mode word: chan_mode is left out rather than sent as a number or as
    // "normal".
    update->SetMode(static_cast<ChannelMode>(7));
    update->SetName("Room");
    update->SetPersistent(Nullable<bool>(true));
    // Set to false, it is sent as "0". The new channel never sets it and sends no
    // chan_encrypt_audio, so unset and false are different things here.
    update->SetEncryptAudio(false);
    update->SetParentID(4);
    ChannelFolderPtr folder = ChannelFolder::Create();
    // Has a description and an id but no name, so the update sends no chan_name. The create from
    // the untouched folder does send chan_name, as an empty value.
    ChannelFolderPtr described = ChannelFolder::Create();
    described->SetDescription(Nullable<String>(String("d")));
    described->SetId(3);
    // Its id is 0, so the request has no group_id, as with a new buddy group, but name and data
    // are sent although empty.
    ChannelFavoriteGroupPtr favGroup = ChannelFavoriteGroup::Create();
    const std::string chan = "sip:confctl-1@service.test";
    // In the channel searches the last number, 2 and then 0, leaves no trace in the request, and
    // in-use is sent only when true. The account search always has begins_with here and drops its
    // empty conditions.
    Check({
        {"create: type, zeros, succeed_if_exists, mode word; empty password sent",
         [&](const AsyncCallbackPtr &cb) {
             // The password is a Nullable that holds an empty string, so chan_passwd is sent with
             // no value. The update below passes a Nullable that holds nothing, and the parameter
             // is absent.
             client->BeginChannelCreate(fresh, Nullable<String>(String()), cb, kNoState);
         },
         "hln_chan_mod.php",
         {{"chan_clamping_dist", "0"},
          {"chan_dist_model", "0"},
          {"chan_max_gain", "0"},
          {"chan_max_range", "0"},
          {"chan_mode", "normal"},
          {"chan_passwd", ""},
          {"chan_roll_off", "0"},
          {"mode", "create"},
          {"succeed_if_exists", "true"},
          {"type", "channel"}}},
        {"update: chan_uri, no limit, range or mode",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelUpdate(update, Nullable<String>(), cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_clamping_dist", "0"},
          {"chan_dist_model", "0"},
          {"chan_encrypt_audio", "0"},
          {"chan_max_gain", "0"},
          {"chan_name", "Room"},
          {"chan_parent", "4"},
          {"chan_persist", "1"},
          {"chan_roll_off", "0"},
          {"chan_uri", chan},
          {"mode", "modify"},
          {"succeed_if_exists", "true"}}},
        {"delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelDelete(kChan, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_uri", chan}, {"mode", "delete"}}},
        {"directory",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetList(cb, kNoState); },
         "hln_chan_dir.php",
         {{"mode", "search"}}},
        {"info",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetInfo(kChan, cb, kNoState); },
         "hln_chan_dir.php",
         {{"chan_uri", chan}, {"mode", "get"}, {"urimode", "1"}}},
        {"search, nothing optional",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelSearch(1, 20, "", "", false, 2, cb, kNoState); },
         "hln_chan_search.php",
         {{"page", "1"}, {"pagesize", "20"}}},
        {"search, all",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelSearch(2, 5, "n", "d", true, 0, cb, kNoState); },
         "hln_chan_search.php",
         {{"cond_chandesc", "d"}, {"cond_channame", "n"}, {"inuse", "1"}, {"page", "2"}, {"pagesize", "5"}}},
        {"folder create, name never set",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFolderCreate(folder, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_name", ""}, {"mode", "create"}, {"type", "dir"}}},
        {"folder update, description only",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFolderUpdate(described, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_desc", "d"}, {"chan_id", "3"}, {"mode", "modify"}, {"type", "dir"}}},
        {"folder delete 0",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFolderDelete(0, cb, kNoState); },
         "hln_chan_mod.php",
         {{"chan_id", "0"}, {"mode", "delete"}, {"type", "dir"}}},
        {"folder info",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFolderGetInfo(8, cb, kNoState); },
         "hln_chan_dir.php",
         {{"chan_id", "8"}, {"mode", "get"}}},
        {"favourites",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFavoriteGetList(cb, kNoState); },
         "hln_channel_fav.php",
         {}},
        {"favourite 5, group 0",
         [&](const AsyncCallbackPtr &cb) {
             // An existing favourite sends group_id even when it is 0, so it can be moved out of
             // its group. The three Nullables hold nothing and add no pairs.
             client->BeginChannelFavoriteSet(5, 0, Nullable<SipUri>(), Nullable<String>(), Nullable<String>(), cb,
                                             kNoState);
         },
         "hln_channel_fav_set.php",
         {{"fav_id", "5"}, {"group_id", "0"}}},
        {"new favourite, group 0: neither",
         [&](const AsyncCallbackPtr &cb) {
             // Favourite id 0 means a new one: fav_id is left out, and so is group 0. The display
             // name holds an empty string and is sent, while the data holds nothing and is not.
             client->BeginChannelFavoriteSet(0, 0, Nullable<SipUri>(kChan), Nullable<String>(String()),
                                             Nullable<String>(), cb, kNoState);
         },
         "hln_channel_fav_set.php",
         {{"chan_uri", chan}, {"display_name", ""}}},
        {"favourite -1, group 3",
         [&](const AsyncCallbackPtr &cb) {
             // A negative id is treated like 0 and leaves fav_id out. The group is not 0 this
             // time, so group_id is sent for a new favourite as well.
             client->BeginChannelFavoriteSet(-1, 3, Nullable<SipUri>(), Nullable<String>(),
                                             Nullable<String>(String("x")), cb, kNoState);
         },
         "hln_channel_fav_set.php",
         {{"data", "x"}, {"group_id", "3"}}},
        {"favourite delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFavoriteDelete(5, cb, kNoState); },
         "hln_channel_fav_delete.php",
         {{"fav_id", "5"}}},
        {"favourite group 0",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFavoriteGroupSet(favGroup, cb, kNoState); },
         "hln_channel_fav_group_set.php",
         {{"group_data", ""}, {"group_name", ""}}},
        {"favourite group delete",
         [&](const AsyncCallbackPtr &cb) { client->BeginChannelFavoriteGroupDelete(3, cb, kNoState); },
         "hln_channel_fav_group_delete.php",
         {{"group_id", "3"}}},
        {"account search, last name only",
         [&](const AsyncCallbackPtr &cb) { client->BeginAccountSearch(1, 10, "", "", "", "L", "", cb, kNoState); },
         "hln_acct_search.php",
         {{"begins_with", "1"}, {"cond_lastname", "L"}, {"page", "1"}, {"pagesize", "10"}}},
        {"get account",
         [&](const AsyncCallbackPtr &cb) { client->BeginGetAccount(cb, kNoState); },
         "hln_get_acct.php",
         {{"user_uri", "sip:ann@service.test"}}},
        {"update account, empty name",
         [&](const AsyncCallbackPtr &cb) { client->BeginUpdateAccount("", cb, kNoState); },
         "hln_set_acct.php",
         {{"displayname", ""}, {"mode", "update"}, {"user_uri", "sip:ann@service.test"}}},
        {"sms",
         [&](const AsyncCallbackPtr &cb) { client->BeginSendSms(kBob, "hi", cb, kNoState); },
         "hln_sms_send.php",
         {{"sms_message", "hi"}, {"sms_to", "sip:bob@service.test"}}},
    });
}

// What the End calls read from the catalogue's own answers.
TEST_F(OperationsTest, EndCallsReadTheCatalogueReplies) {
    // The handlers run after this block has started the calls, so they may use members such as
    // client, but not a local declared inside the block. A failed ASSERT in a handler ends that
    // handler only.
    RunOnCaller([&] {
        client->BeginListBuddiesAndGroups(Then([&](const AsyncResultPtr &ar) {
                                              MethodResult<BuddyContainerPtr> r = client->EndListBuddiesAndGroups(ar);
                                              ASSERT_EQ(0u, r.GetError());
                                              // Fatal, as the next line reads the first leaf. The
                                              // buddy in it names group 7.
                                              ASSERT_EQ(1u, r.GetValue()->GetLeaves().size());
                                              EXPECT_EQ(7u, r.GetValue()->GetLeaves().begin()->second->GetGroupId());
                                              ASSERT_EQ(1u, r.GetValue()->GetContainers().size());
                                          }),
                                          kNoState);
        // The group has id 0 and so goes out as new; the id the service gave it, 7, is the value
        // of the result.
        client->BeginBuddyGroupSet(
            BuddyGroup::Create("n", "d", 0),
            Then([&](const AsyncResultPtr &ar) { EXPECT_EQ(7u, client->EndBuddyGroupSet(ar).GetValue()); }), kNoState);
        client->BeginListBlockRules(Then([&](const AsyncResultPtr &ar) {
                                        MethodResult<BlockRuleMapPtr> r = client->EndListBlockRules(ar);
                                        ASSERT_EQ(0u, r.GetError());
                                        ASSERT_EQ(1u, r.GetValue()->size());
                                        // The reading side of the scope parameter: the flag that
                                        // is sent as scope 1 comes back as true. The map's key is
                                        // the rule, whose mask again has no "sip:".
                                        EXPECT_TRUE(r.GetValue()->begin()->second->GetBlockPresenceOnly());
                                        EXPECT_EQ("bob@service.test", Std(r.GetValue()->begin()->first.GetMask()));
                                    }),
                                    kNoState);
        client->BeginChannelAddSession(
            "", kAnchor, kChan, "", MediaCookie(), "", true, true,
            Then([&](const AsyncResultPtr &ar) { EXPECT_EQ(0u, client->EndChannelAddSession(ar).GetError()); }),
            kNoState);
        // The value of a create is the URI of the new channel, while the folder create below gives
        // a numeric id.
        client->BeginChannelCreate(Channel::Create(), Nullable<String>(), Then([&](const AsyncResultPtr &ar) {
                                       MethodResult<SipUri> r = client->EndChannelCreate(ar);
                                       EXPECT_EQ(0u, r.GetError());
                                       EXPECT_EQ("sip:confctl-1@service.test", Std(r.GetValue().GetFullUri()));
                                   }),
                                   kNoState);
        client->BeginChannelFolderCreate(ChannelFolder::Create(), Then([&](const AsyncResultPtr &ar) {
                                             EXPECT_EQ(12u, client->EndChannelFolderCreate(ar).GetValue());
                                         }),
                                         kNoState);
        client->BeginChannelFavoriteGetList(Then([&](const AsyncResultPtr &ar) {
                                                MethodResult<FavoriteListPtr> r = client->EndChannelFavoriteGetList(ar);
                                                ASSERT_EQ(0u, r.GetError());
                                                ASSERT_EQ(1u, r.GetValue()->GetLeaves().size());
                                                // Favourites are keyed by their id. This one has
                                                // group 0, so it is in no group, and group 3 is
                                                // listed separately among the containers.
                                                EXPECT_EQ(5u, r.GetValue()->GetLeaves().begin()->first);
                                                EXPECT_EQ(0u, r.GetValue()->GetLeaves().begin()->second->GetGroupId());
                                                EXPECT_EQ(3u, r.GetValue()->GetContainers().begin()->first);
                                            }),
                                            kNoState);
        client->BeginGetAccount(Then([&](const AsyncResultPtr &ar) {
                                    MethodResult<AccountPtr> r = client->EndGetAccount(ar);
                                    ASSERT_EQ(0u, r.GetError());
                                    EXPECT_EQ("service.test", Std(r.GetValue()->GetDomain()));
                                    EXPECT_EQ("1", Std(r.GetValue()->GetPhone()));
                                }),
                                kNoState);
        client->BeginAccountSearch(1, 10, "b", "", "", "", "", Then([&](const AsyncResultPtr &ar) {
                                       MethodResult<AccountPagePtr> r = client->EndAccountSearch(ar);
                                       ASSERT_EQ(0u, r.GetError());
                                       ASSERT_EQ(1u, r.GetValue()->GetLeaves().size());
                                       // The leaves of an account page are read by position, not
                                       // by key as for the buddies and favourites above.
                                       EXPECT_EQ("bob", Std(r.GetValue()->GetLeaves()[0]->GetAccountName()));
                                   }),
                                   kNoState);
    });
    // One for each Begin call above, so a call added there must raise it. Unlike the target in
    // Check this is a total, and holds because nothing was counted earlier in the test. Without
    // the wait the handlers' checks might never run.
    EXPECT_TRUE(WaitCompleted(9));
}

}  // namespace
