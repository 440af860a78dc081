// The list readers' edge cases, reply by reply: missing elements and
// attributes, bad URIs and words, the first of equal keys, defaults, and the
// numbers the moderation and participant pages carry.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <string>

#include "ListReader.h"
#include "web_test_harness.h"

using namespace HalynWebTest;
using HalynCore::MediaCookie;
using HalynCore::SipUri;
using HalynTest::AccountServiceFixture;
using HalynTest::ServiceReply;

namespace {

const SipUri kChan("confctl-1", "service.test", "");
const SharedStaObjectPtr kNoState;
// A reply whose status is OK but which has no body element. It is told apart from an empty body:
// the buddy reader takes the latter as an empty list and refuses this one with 3069.
const char kNoBody[] = "<response><level0><status>OK</status></level0></response>";

// Gives the asynchronous Begin/End pairs of the client a blocking form: a test scripts a reply on
// service, fetches, and looks at the result. The tests issue their requests one after another,
// because the wait relies on a count of completions.
class ListReadersTest : public WebClientTest {
protected:
    // Runs begin on the caller side, calls end inside the completion callback and hands its result
    // back once the completion has been counted. T is named by the callers, as it cannot be
    // deduced from lambdas passed as std::function.
    template <class T>
    MethodResult<T> Fetch(const std::function<void(const AsyncCallbackPtr &)> &begin,
                          const std::function<MethodResult<T>(const AsyncResultPtr &)> &end) {
        // Starts as an error, so a callback that does not run cannot be taken for a successful
        // empty result.
        MethodResult<T> out = MethodResult<T>::FromError(0xFFFFFFFFu);
        // Read before the request starts; read afterwards, it could already include this
        // completion, and the wait would then expect one more.
        int target = completed.load() + 1;
        // The callback writes to out by reference, which is why the function must wait before it
        // returns.
        RunOnCaller([&] { begin(Then([&](const AsyncResultPtr &ar) { out = end(ar); })); });
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns one.
        EXPECT_TRUE(WaitCompleted(target));
        return out;
    }
    MethodResult<BuddyContainerPtr> Buddies() {
        return Fetch<BuddyContainerPtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginListBuddiesAndGroups(cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndListBuddiesAndGroups(ar); });
    }
    MethodResult<ChannelDirectoryPtr> Directory() {
        return Fetch<ChannelDirectoryPtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetList(cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndChannelGetList(ar); });
    }
};

// Builds one roster entry. group is a whole element, not a number, so a case can pass an empty
// element, odd text or nothing at all in its place; left out, the entry is in group 3.
std::string Buddy(const std::string &uri, const std::string &name,
                  const std::string &group = "<b2g_group_id>3</b2g_group_id>") {
    return "<level3><bdy_uri>" + uri + "</bdy_uri><bdy_nickname>" + name + "</bdy_nickname><bdy_data/>" + group +
           "</level3>";
}

TEST_F(ListReadersTest, BuddyListsFailWholeAndKeepTheFirstOfEqualKeys) {
    // Expected sizes count what survives. In the bad URI case the first buddy is good, yet 3004
    // comes back and no list: one bad entry fails the whole reply. sip:b@h and sip:B@H count as
    // one key, and the entry read first stays. A group id of 12x reads as 12, an empty one as 0,
    // but a missing element is 3069.
    struct Case {
        const char *name;
        ServiceReply reply;
        uint32_t error;
        size_t buddies, groups;
        const char *firstName;
        uint32_t firstGroup;
    } cases[] = {
        {"empty body", ServiceReply::OkBody(), 0, 0, 0, "", 0},
        {"no body", ServiceReply::RawBody(kNoBody), 3069, 0, 0, "", 0},
        {"empty group id is 0",
         ServiceReply::OkBody("<buddies>" + Buddy("sip:b@h", "B", "<b2g_group_id/>") + "</buddies>"), 0, 1, 0, "B", 0},
        {"group id as atoi",
         ServiceReply::OkBody("<buddies>" + Buddy("sip:b@h", "B", "<b2g_group_id>12x</b2g_group_id>") + "</buddies>"),
         0, 1, 0, "B", 12},
        {"no group id element", ServiceReply::OkBody("<buddies>" + Buddy("sip:b@h", "B", "") + "</buddies>"), 3069, 0,
         0, "", 0},
        {"bad URI", ServiceReply::OkBody("<buddies>" + Buddy("sip:b@h", "B") + Buddy("nohost", "C") + "</buddies>"),
         3004, 0, 0, "", 0},
        {"first of equal URIs",
         ServiceReply::OkBody("<buddies>" + Buddy("sip:b@h", "First") + Buddy("sip:B@H", "Second") + "</buddies>"), 0,
         1, 0, "First", 3},
        {"first of equal group ids",
         ServiceReply::OkBody("<groups><level3><bgr_id>4</bgr_id><bgr_name>A</bgr_name><bgr_data/></level3>"
                              "<level3><bgr_id>4</bgr_id><bgr_name>B</bgr_name><bgr_data/></level3></groups>"),
         0, 0, 1, "", 0},
        {"group without name", ServiceReply::OkBody("<groups><level3><bgr_id>4</bgr_id><bgr_data/></level3></groups>"),
         3069, 0, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_buddy.php", c.reply, "list2");
        MethodResult<BuddyContainerPtr> r = Buddies();
        // ASSERT, not EXPECT: on an unexpected error the value is a null pointer, and the lines
        // below would dereference it.
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) {
            EXPECT_TRUE(r.GetValue().Get() == nullptr);
            continue;
        }
        EXPECT_EQ(c.buddies, r.GetValue()->GetLeaves().size());
        EXPECT_EQ(c.groups, r.GetValue()->GetContainers().size());
        if (c.buddies) {
            // begin() is the entry with the lowest key. The cases that reach this line hold one
            // buddy, so it is the one the row describes.
            EXPECT_EQ(c.firstName, Std(r.GetValue()->GetLeaves().begin()->second->GetDisplayName()));
            EXPECT_EQ(c.firstGroup, r.GetValue()->GetLeaves().begin()->second->GetGroupId());
        }
        if (c.groups) {
            EXPECT_EQ("A", Std(r.GetValue()->GetContainers().begin()->second->GetName()));
        }
    }
}

// A roster in falling order is read whole and sorted (built at once, not
// shifted entry by entry); past the documented bound a list fails whole.
TEST_F(ListReadersTest, KeyedListsAreSortedAtOnceAndBoundedInEntries) {
    std::string falling;
    const int count = 3000;
    // Adding 100000 keeps the numbers at six digits, so the order of the URIs as text is also
    // their numeric order. The reply runs from u103000 down to u100001, the reverse of the order
    // wanted.
    for (int i = count; i > 0; --i)
        falling += Buddy("sip:u" + std::to_string(100000 + i) + "@h", "N" + std::to_string(i));
    service.Reply("hln_buddy.php", ServiceReply::OkBody("<buddies>" + falling + "</buddies>"), "list2");
    MethodResult<BuddyContainerPtr> r = Buddies();
    ASSERT_EQ(0u, r.GetError());
    const BuddyContainer::LeafMap &leaves = r.GetValue()->GetLeaves();
    ASSERT_EQ(size_t(count), leaves.size());
    for (size_t i = 0; i < leaves.size(); ++i) {
        // Index 0 must hold u100001, named N1, and the last index N3000. The names travel with
        // their keys, so a sort that moved keys without their values would show here.
        ASSERT_EQ("N" + std::to_string(i + 1), Std(leaves.at(i).second->GetDisplayName()));
        // A search for the key of entry i has to return i itself, which needs both the right order
        // and the absence of duplicates.
        ASSERT_EQ(i, leaves.bsearch(leaves.at(i).first));
    }

    // The loop runs to i <= kMaxListEntries and so makes one entry more than the bound. The
    // entries are empty on purpose: reading one would fail with 3069, so the 3004 expected below
    // shows that the bound is checked before entries are read.
    std::string over;
    for (unsigned int i = 0; i <= kMaxListEntries; ++i) over += "<level3/>";
    struct Case {
        const char *name;
        std::string body;
    } cases[] = {{"buddies", "<buddies>" + over + "</buddies>"}, {"groups", "<groups>" + over + "</groups>"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_buddy.php", ServiceReply::OkBody(c.body), "list2");
        EXPECT_EQ(3004u, Buddies().GetError());
    }
    // Accept rules have the same bound, but their entries are level2 elements, so the text above
    // cannot be reused.
    std::string rules;
    for (unsigned int i = 0; i <= kMaxListEntries; ++i) rules += "<level2/>";
    service.Reply("hln_watcher.php", ServiceReply::OkBody(rules), "list");
    EXPECT_EQ(3004u,
              Fetch<AcceptRuleMapPtr>([&](const AsyncCallbackPtr &cb) { client->BeginListAcceptRules(cb, kNoState); },
                                      [&](const AsyncResultPtr &ar) { return client->EndListAcceptRules(ar); })
                  .GetError());
    // At the bound a list is read.
    service.Reply("hln_buddy.php", ServiceReply::OkBody("<buddies/><groups>" + over.substr(9) + "</groups>"), "list2");
    // over.substr(9) cuts off one <level3/>, which is nine characters long, and leaves exactly
    // kMaxListEntries groups. 3069 in place of 3004 is the proof that the bound itself is still
    // allowed.
    EXPECT_EQ(3069u, Buddies().GetError());  // read, and the first empty group fails on its name
}

TEST_F(ListReadersTest, RuleListsReadTheScopeWordAndRefusalsHaveTheirNumbers) {
    // scope is a whole element, so the empty string leaves wch_scope out. The domain is fixed at
    // h, which makes equal users equal rules.
    auto item = [](const std::string &user, const std::string &scope) {
        return "<level2><wch_username>" + user + "</wch_username><wch_domain>h</wch_domain>" + scope + "</level2>";
    };
    // The scope word is lenient: TRUE and 1 are true, while T, yes and a missing element are false
    // without an error. In the case with equal rules the first has scope 1 and the second none, so
    // a true flag shows that the first was kept.
    struct Case {
        const char *name;
        std::string body;
        uint32_t error;
        size_t count;
        bool flag;
    } cases[] = {
        {"no scope is false", item("u", ""), 0, 1, false},
        {"TRUE", item("u", "<wch_scope>TRUE</wch_scope>"), 0, 1, true},
        {"capital T is false", item("u", "<wch_scope>T</wch_scope>"), 0, 1, false},
        {"any word is false", item("u", "<wch_scope>yes</wch_scope>"), 0, 1, false},
        {"first of equal rules", item("u", "<wch_scope>1</wch_scope>") + item("u", ""), 0, 1, true},
        {"no domain", "<level2><wch_username>u</wch_username></level2>", 3069, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_watcher.php", ServiceReply::OkBody(c.body), "list");
        MethodResult<AcceptRuleMapPtr> r =
            Fetch<AcceptRuleMapPtr>([&](const AsyncCallbackPtr &cb) { client->BeginListAcceptRules(cb, kNoState); },
                                    [&](const AsyncResultPtr &ar) { return client->EndListAcceptRules(ar); });
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        ASSERT_EQ(c.count, r.GetValue()->size());
        EXPECT_EQ(c.flag, r.GetValue()->begin()->second->GetAddAsBuddy());
        // The mask is joined from the two elements, u and h, into u@h.
        EXPECT_EQ("u@h", Std(r.GetValue()->begin()->first.GetMask()));
    }

    // One scripted refusal serves both calls below. The same service code 601 becomes 3072 when
    // creating a block rule and 3071 when creating an accept rule, so the mapping depends on the
    // request as well as on the code.
    service.Reply("hln_watcher.php", ServiceReply::Error("601", "exists"), "add");
    MatchRule rule(MatchRuleTypeUri, "u@h");
    EXPECT_EQ(3072u, Run(
                         [&](const AsyncCallbackPtr &cb) {
                             return client->BeginCreateBlockRule(BlockRule::Create(rule, false), cb, kNoState);
                         },
                         [&](const AsyncResultPtr &ar) { return client->EndCreateBlockRule(ar).GetError(); }));
    EXPECT_EQ(3071u, Run(
                         [&](const AsyncCallbackPtr &cb) {
                             return client->BeginCreateAcceptRule(AcceptRule::Create(rule, false), cb, kNoState);
                         },
                         [&](const AsyncResultPtr &ar) { return client->EndCreateAcceptRule(ar).GetError(); }));
    service.Reply("hln_watcher.php", ServiceReply::Error("602", "other"), "add");
    // A code without a number of its own is passed on with 20000 added: 602 becomes 20602.
    EXPECT_EQ(20602u, Run(
                          [&](const AsyncCallbackPtr &cb) {
                              return client->BeginCreateBlockRule(BlockRule::Create(rule, false), cb, kNoState);
                          },
                          [&](const AsyncResultPtr &ar) { return client->EndCreateBlockRule(ar).GetError(); }));
}

TEST_F(ListReadersTest, ModerationListsCountWithoutPagingAndFailWhole) {
    // owner is put in as raw text, so that a case can try spellings of true and false as well as
    // words that are neither.
    auto moderator = [](const std::string &uri, const std::string &owner) {
        return "<level3><account_uri>" + uri +
               "</account_uri><account_name>n</account_name><firstname>f</firstname>"
               "<lastname>l</lastname><displayname>d</displayname><is_owner>" +
               owner + "</is_owner></level3>";
    };
    // The reply has no counters, so from and to are derived from the number of entries. Three
    // entries give 1 and 4, so to is one past the last entry; an empty list gives 0 and 0. An
    // empty moderators node is a valid list, whereas a body without the node is 3069.
    struct Case {
        const char *name;
        std::string body;
        uint32_t error, from, to;
        size_t count;
    } cases[] = {
        {"none", "<moderators/>", 0, 0, 0, 0},
        {"three, in order",
         "<moderators>" + moderator("sip:a@h", "1") + moderator("sip:b@h", "false") + moderator("sip:c@h", "f") +
             "</moderators>",
         0, 1, 4, 3},
        {"owner not a word", "<moderators>" + moderator("sip:a@h", "maybe") + "</moderators>", 3003, 0, 0, 0},
        {"no list node", "", 3069, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_chan_dir.php", ServiceReply::OkBody(c.body), "list_moderators");
        MethodResult<ModeratorPagePtr> r = Fetch<ModeratorPagePtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetModerators(kChan, cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndChannelGetModerators(ar); });
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        // Page 1 and total 0 are fixed values here, also for an empty list, so a total of 0 does
        // not mean that there are no moderators.
        EXPECT_EQ(1u, r.GetValue()->GetPage());
        EXPECT_EQ(c.from, r.GetValue()->GetFrom());
        EXPECT_EQ(c.to, r.GetValue()->GetTo());
        EXPECT_EQ(0u, r.GetValue()->GetTotal());
        ASSERT_EQ(c.count, r.GetValue()->GetLeaves().size());
        if (c.count == 3) {
            // The list keeps the order of the reply, so index 1 is sip:b@h. Index 0 was sent with
            // is_owner 1, which reads as true.
            EXPECT_EQ("b", Std(r.GetValue()->GetLeaves()[1]->m_uri.GetUsername()));
            EXPECT_TRUE(r.GetValue()->GetLeaves()[0]->m_isOwner);
        }
    }

    service.Reply("hln_chan_mod.php",
                  ServiceReply::OkBody("<level2><account_uri>@h</account_uri><account_name>n</account_name></level2>"),
                  "acl_list");
    // @h has a host but no user part, and the access list refuses it with 3004 as a bad URI.
    EXPECT_EQ(3004u, Fetch<AccountPagePtr>(
                         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetAcl(kChan, cb, kNoState); },
                         [&](const AsyncResultPtr &ar) { return client->EndChannelGetAcl(ar); })
                         .GetError());
    service.Reply(
        "hln_chan_dir.php",
        ServiceReply::OkBody("<banned><level3><account_uri>sip:e@h</account_uri><account_name>e</account_name>"
                             "<firstname/><lastname/></level3></banned>"),
        "list_banned");
    // firstname and lastname are present though empty, which is accepted. The missing displayname
    // is what makes this 3069.
    EXPECT_EQ(3069u, Fetch<AccountPagePtr>(
                         [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetBannedUsers(kChan, cb, kNoState); },
                         [&](const AsyncResultPtr &ar) { return client->EndChannelGetBannedUsers(ar); })
                         .GetError());
    // The reply is replaced inside the begin step, before the request goes out, so the earlier one
    // without a displayname is no longer used.
    MethodResult<AccountPagePtr> banned = Fetch<AccountPagePtr>(
        [&](const AsyncCallbackPtr &cb) {
            service.Reply("hln_chan_dir.php",
                          ServiceReply::OkBody("<banned><level3><account_uri>sip:e@h:5060</account_uri>"
                                               "<account_name>e</account_name><firstname/><lastname/>"
                                               "<displayname>Eve</displayname></level3></banned>"),
                          "list_banned");
            client->BeginChannelGetBannedUsers(kChan, cb, kNoState);
        },
        [&](const AsyncResultPtr &ar) { return client->EndChannelGetBannedUsers(ar); });
    ASSERT_EQ(0u, banned.GetError());
    // The port is not split off: everything after the @ is the domain.
    EXPECT_EQ("h:5060", Std(banned.GetValue()->GetLeaves()[0]->GetDomain()));
    EXPECT_EQ("Eve", Std(banned.GetValue()->GetLeaves()[0]->GetDisplayName()));
}

TEST_F(ListReadersTest, ParticipantPagesReadAttributesWithTheirDefaults) {
    using F = AccountServiceFixture;
    // Four different numbers, so that a reader which mixed up two of the counters would be caught.
    const std::string counters = "<page>2</page><start>11</start><end>20</end><total>35</total>";
    // Two kinds of absence have their own numbers: a missing attribute such as is_text_muted is
    // 3070, a missing element such as total is 3069. Text that is present but unusable gives 3003
    // for a flag and 3004 for a URI. A page without users is still a valid page.
    struct Case {
        const char *name;
        std::string document;
        uint32_t error;
        size_t count;
    } cases[] = {
        {"defaults", F::ChannelUsersDocument(counters, F::ChannelUser("bob")), 0, 1},
        {"no users", F::ChannelUsersDocument(counters, ""), 0, 0},
        {"no is_text_muted",
         F::ChannelUsersDocument(counters, "<ChannelUser user_uri=\"sip:a@h\" acc_name=\"a\" is_audio_muted=\"0\"/>"),
         3070, 0},
        {"user_uri without user",
         F::ChannelUsersDocument(counters,
                                 "<ChannelUser user_uri=\"sip:@h\" acc_name=\"a\" "
                                 "is_audio_muted=\"0\" is_text_muted=\"0\"/>"),
         3004, 0},
        {"muted flag not a word",
         F::ChannelUsersDocument(counters,
                                 "<ChannelUser user_uri=\"sip:a@h\" acc_name=\"a\" "
                                 "is_audio_muted=\"no\" is_text_muted=\"0\"/>"),
         3003, 0},
        {"no total", F::ChannelUsersDocument("<page>1</page><start>1</start><end>1</end>", ""), 3069, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A raw body, because this document comes whole from the fixture and does not go into the
        // usual reply envelope.
        service.Reply("hln_chan_users.php", ServiceReply::RawBody(c.document));
        MethodResult<ParticipantPagePtr> r = Fetch<ParticipantPagePtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetParticipants(kChan, 2, 10, cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndChannelGetParticipants(ar); });
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        // The counters are the ones in the reply, not computed from the entries: the same 2, 11,
        // 20 and 35 are expected with one user and with none.
        EXPECT_EQ(2u, r.GetValue()->GetPage());
        EXPECT_EQ(11u, r.GetValue()->GetFrom());
        EXPECT_EQ(20u, r.GetValue()->GetTo());
        EXPECT_EQ(35u, r.GetValue()->GetTotal());
        ASSERT_EQ(c.count, r.GetValue()->GetLeaves().size());
        if (c.count) {
            const Participant &p = *r.GetValue()->GetLeaves()[0];
            EXPECT_EQ(4294967295u, p.GetAccountId());
            EXPECT_EQ("", Std(p.GetDisplayName()));
            EXPECT_FALSE(p.GetIsModerator());
            EXPECT_FALSE(p.GetIsOwner());
            EXPECT_FALSE(p.GetIsAudioMuted());
            EXPECT_TRUE(p.GetIsTextMuted());
            EXPECT_EQ("bob", Std(p.GetAccountName()));
        }
    }
}

TEST_F(ListReadersTest, DirectoryEntriesReadTypesWordsAndDefaults) {
    using F = AccountServiceFixture;
    // The type words are matched differently. positional3d passes as a positional channel, so
    // there the beginning is enough, while channelx is refused; a capital letter is refused too.
    // In the case with three folders none has an id, so they share key 0 and one remains. The
    // edited entries are built twice, once to change and once to find the position, since the text
    // comes from a temporary.
    struct Case {
        const char *name;
        std::string body;
        uint32_t error;
        size_t channels, folders;
    } cases[] = {
        {"positional with more letters", F::ChannelEntry("level2", "positional3d", "sip:c@h"), 0, 1, 0},
        {"capital Positional", F::ChannelEntry("level2", "Positional", "sip:c@h"), 3003, 0, 0},
        {"channel with more letters", F::ChannelEntry("level2", "channelx", "sip:c@h"), 3003, 0, 0},
        {"first of equal URIs",
         F::ChannelEntry("level2", "channel", "sip:c@h", "first") +
             F::ChannelEntry("level2", "channel", "sip:C@h", "second"),
         0, 1, 0},
        {"three folders, one under 0",
         "<level2><type>dir</type></level2><level2><type>dir</type></level2>"
         "<level2><type>dir</type></level2>",
         0, 0, 1},
        {"mode word in capitals",
         F::ChannelEntry("level2", "channel", "sip:c@h", "r", "")
             .replace(F::ChannelEntry("level2", "channel", "sip:c@h", "r", "").find("normal"), 6, "Normal"),
         3003, 0, 0},
        {"persistent not a word",
         F::ChannelEntry("level2", "channel", "sip:c@h")
             .replace(F::ChannelEntry("level2", "channel", "sip:c@h").find("true"), 4, "maybe"),
         3003, 0, 0},
        {"no desc",
         F::ChannelEntry("level2", "channel", "sip:c@h")
             .replace(F::ChannelEntry("level2", "channel", "sip:c@h").find("<desc>"), 18, ""),
         3069, 0, 0},
        {"bad URI", F::ChannelEntry("level2", "channel", "c-at-h"), 3004, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_chan_dir.php", ServiceReply::OkBody(c.body), "search");
        MethodResult<ChannelDirectoryPtr> r = Directory();
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        EXPECT_EQ(c.channels, r.GetValue()->GetLeaves().size());
        ASSERT_EQ(c.folders, r.GetValue()->GetContainers().size());
        if (c.folders) {
            // A folder without an id is filed under 0, which is also the parent id of a channel
            // whose parent is not a number.
            EXPECT_EQ(0u, r.GetValue()->GetContainers().begin()->first);
        }
        if (c.channels) {
            const Channel &ch = *r.GetValue()->GetLeaves().begin()->second;
            // Both channels in the equal URIs case differ in name alone, so first shows which was
            // kept. The other rows that get here carry the fixture's default name, room.
            EXPECT_EQ(std::string(c.name) == "first of equal URIs" ? "first" : "room", Std(ch.GetName().GetValue()));
            EXPECT_EQ(0, ch.GetLimit());
            EXPECT_EQ(0u, ch.GetSize());
            EXPECT_TRUE(ch.GetEncryptAudio().HasValue());
            EXPECT_TRUE(ch.GetPersistent().GetValue());
        }
    }
    // Not a number: atoi's 0.
    service.Reply(
        "hln_chan_dir.php",
        ServiceReply::OkBody(
            F::ChannelEntry("level2", "positional", "sip:c@h")
                .replace(F::ChannelEntry("level2", "positional", "sip:c@h").find("<parent>0"), 9, "<parent>abc")),
        "get");
    // The edit above replaced <parent>0, nine characters, so the closing tag is untouched and the
    // element now reads abc. Unlike the flags and mode words, a number that cannot be read is not
    // an error.
    MethodResult<ChannelPtr> info =
        Fetch<ChannelPtr>([&](const AsyncCallbackPtr &cb) { client->BeginChannelGetInfo(kChan, cb, kNoState); },
                          [&](const AsyncResultPtr &ar) { return client->EndChannelGetInfo(ar); });
    ASSERT_EQ(0u, info.GetError());
    EXPECT_EQ(0u, info.GetValue()->GetParentId());
    EXPECT_EQ(ChannelTypePositionalChannel, info.GetValue()->GetType());
    // A reply with no entry and one whose entry is a folder end alike: the info request needs a
    // channel, and 3003 is the answer when none is found.
    for (const char *body : {"", "<level2><type>dir</type></level2>"}) {
        SCOPED_TRACE(body);
        service.Reply("hln_chan_dir.php", ServiceReply::OkBody(body), "get");
        EXPECT_EQ(3003u, Fetch<ChannelPtr>(
                             [&](const AsyncCallbackPtr &cb) { client->BeginChannelGetInfo(kChan, cb, kNoState); },
                             [&](const AsyncResultPtr &ar) { return client->EndChannelGetInfo(ar); })
                             .GetError());
    }
}

TEST_F(ListReadersTest, SearchesAndFavouritesReadTheirCountersAndFields) {
    using F = AccountServiceFixture;
    // The result sits outside the reply's normal body, as the second argument of OkBody. Two
    // channels share a URI and a folder stands between them.
    service.Reply("hln_chan_search.php",
                  ServiceReply::OkBody(
                      "", "<channel-search><page>3</page><from>21</from><to>22</to><channels><channels>" +
                              F::ChannelEntry("level4", "channel", "sip:c@h") + "<level4><type>dir</type></level4>" +
                              F::ChannelEntry("level4", "channel", "sip:c@h", "again") +
                              "</channels></channels></channel-search>"));
    MethodResult<ChannelPagePtr> page = Fetch<ChannelPagePtr>(
        [&](const AsyncCallbackPtr &cb) { client->BeginChannelSearch(3, 10, "", "", false, 0, cb, kNoState); },
        [&](const AsyncResultPtr &ar) { return client->EndChannelSearch(ar); });
    ASSERT_EQ(0u, page.GetError());
    // from and to are taken from the reply. They say 21 and 22 although three entries follow, so
    // callers should count the leaves and containers, not subtract these.
    EXPECT_EQ(3u, page.GetValue()->GetPage());
    EXPECT_EQ(21u, page.GetValue()->GetFrom());
    EXPECT_EQ(22u, page.GetValue()->GetTo());
    EXPECT_EQ(2u, page.GetValue()->GetLeaves().size());  // a page keeps both
    EXPECT_EQ(1u, page.GetValue()->GetContainers().size());
    service.Reply("hln_chan_search.php",
                  ServiceReply::OkBody("", "<channel-search><from>1</from><to>1</to></channel-search>"));
    // The reply has from and to but no page, and that counter has no default.
    EXPECT_EQ(3069u, Fetch<ChannelPagePtr>(
                         [&](const AsyncCallbackPtr &cb) {
                             client->BeginChannelSearch(1, 10, "", "", false, 0, cb, kNoState);
                         },
                         [&](const AsyncResultPtr &ar) { return client->EndChannelSearch(ar); })
                         .GetError());

    // The id also goes into the nickname, so a name such as n5 tells which entry was read. The URI
    // is the same for each favourite, because the list is keyed by fav_id.
    auto fav = [](const std::string &id, const std::string &desc, const std::string &extra) {
        return "<level3><nickname>n" + id + "</nickname><data/><uri>sip:c@h</uri>" + desc +
               "<modified_ts>2026-01-02 03:04:05</modified_ts><owner_username>o</owner_username><fav_id>" + id +
               "</fav_id>" + extra + "</level3>";
    };
    // desc must be present but may be empty; persistent, group_id, limit, protected and size may
    // be missing and then read as zero or false. With equal ids the second entry has group 3, so
    // the expected group 0 shows that the first was kept.
    struct Case {
        const char *name;
        std::string favs;
        uint32_t error;
        const char *firstName;
        uint32_t group, limit, size;
        bool persistent;
    } cases[] = {
        {"defaults", fav("5", "<desc/>", ""), 0, "n5", 0, 0, 0, false},
        {"every optional",
         fav("5", "<desc/>",
             "<persistent>1</persistent><group_id>3</group_id><limit>9</limit>"
             "<protected>t</protected><size>2</size>"),
         0, "n5", 3, 9, 2, true},
        {"first of equal ids", fav("5", "<desc/>", "") + fav("5", "<desc/>", "<group_id>3</group_id>"), 0, "n5", 0, 0,
         0, false},
        {"no desc", fav("5", "", ""), 3069, "", 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_channel_fav.php", ServiceReply::OkBody("<channel_favs>" + c.favs + "</channel_favs>"));
        MethodResult<FavoriteListPtr> r = Fetch<FavoriteListPtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginChannelFavoriteGetList(cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndChannelFavoriteGetList(ar); });
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        // The successful cases end with one favourite, the one with two entries included, because
        // both of those have id 5.
        ASSERT_EQ(1u, r.GetValue()->GetLeaves().size());
        const ChannelFavorite &f = *r.GetValue()->GetLeaves().begin()->second;
        EXPECT_EQ(c.group, f.GetGroupId());
        EXPECT_EQ(c.limit, f.GetLimit());
        EXPECT_EQ(c.size, f.GetSize());
        EXPECT_EQ(c.persistent, f.GetIsPersistent());
    }
}

TEST_F(ListReadersTest, AccountsAndAddSessionPropertiesReadAsTheyShould) {
    // to is written before from on purpose, so the test fails if the reader depends on the order
    // of the elements.
    auto search = [](const std::string &accounts) {
        return ServiceReply::OkBody("", "<account-search><page>1</page><to>2</to><from>1</from><accounts>" + accounts +
                                            "</accounts></account-search>");
    };
    struct Case {
        const char *name;
        ServiceReply reply;
        uint32_t error;
    } cases[] = {
        {"no displayname", search("<level3><uri>sip:u@h</uri></level3>"), 3069},
        {"URI without user", search("<level3><uri>sip:@h</uri><displayname>x</displayname></level3>"), 3004},
        {"good", search("<level3><uri>sip:u%20v@h:5060</uri><displayname>x</displayname></level3>"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.Reply("hln_acct_search.php", c.reply);
        MethodResult<AccountPagePtr> r = Fetch<AccountPagePtr>(
            [&](const AsyncCallbackPtr &cb) { client->BeginAccountSearch(1, 10, "u", "", "", "", "", cb, kNoState); },
            [&](const AsyncResultPtr &ar) { return client->EndAccountSearch(ar); });
        ASSERT_EQ(c.error, r.GetError());
        if (c.error) continue;
        // The user part is kept as it was sent, with %20 not turned into a space. Code that shows
        // this name has to decode it.
        EXPECT_EQ("u%20v", Std(r.GetValue()->GetLeaves()[0]->GetAccountName()));
        EXPECT_EQ("h:5060", Std(r.GetValue()->GetLeaves()[0]->GetDomain()));
        EXPECT_EQ(2u, r.GetValue()->GetTo());
    }

    // Before the own URI is set: an empty user_uri, an empty domain; a
    // created text that is no date still reads; no phone fails.
    service.Reply("hln_get_acct.php", ServiceReply::OkBody("<firstname/><lastname/><username/><displayname/><email/>"
                                                           "<phone/><created>soon</created>"));
    // The created text here is soon, and the read still succeeds, so a caller cannot take that
    // field to be a valid date. The empty elements are accepted as empty strings.
    MethodResult<AccountPtr> account =
        Fetch<AccountPtr>([&](const AsyncCallbackPtr &cb) { client->BeginGetAccount(cb, kNoState); },
                          [&](const AsyncResultPtr &ar) { return client->EndGetAccount(ar); });
    ASSERT_EQ(0u, account.GetError());
    EXPECT_EQ("", Std(account.GetValue()->GetDomain()));
    // The parameter is sent even though no URI is set yet; it is empty, not left out.
    EXPECT_TRUE(service.Requests().back().Has("user_uri"));
    service.Reply("hln_get_acct.php", ServiceReply::OkBody("<firstname/><lastname/><username/><displayname/><email/>"
                                                           "<created/>"));
    // Of the elements sent before, only phone is gone. created is empty but present, so the 3069
    // belongs to phone.
    EXPECT_EQ(3069u, Fetch<AccountPtr>([&](const AsyncCallbackPtr &cb) { client->BeginGetAccount(cb, kNoState); },
                                       [&](const AsyncResultPtr &ar) { return client->EndGetAccount(ar); })
                         .GetError());

    // Zero does not mean the same in the three numbers. A gain of 0 falls back to 1.01 and a
    // distance model of 0 to 1, but a threshold distance of 0 is taken as given and replaces the
    // default of 80. The first row has no properties at all and yields the defaults, not an error.
    struct Props {
        const char *name;
        std::string body;
        int type;
        double gain, threshold;
        int curve;
    } props[] = {
        {"none", "", 1, 1.01, 80.0, 1},
        {"positional, gain 0, model 0, threshold 0",
         "<hn_chn_properties><hn_chan_type>positional</hn_chan_type><hn_max_gain>0</"
         "hn_max_gain><hn_threshold_distance>0"
         "</hn_threshold_distance><hn_distance_model>0</hn_distance_model></hn_chn_properties>",
         2, 1.01, 0.0, 1},
        {"echo with gain",
         "<hn_chn_properties><hn_chan_type>echo</hn_chan_type><hn_max_gain>2.5</hn_max_gain></hn_chn_properties>", 3,
         2.5, 80.0, 1},
        {"positional, model 3",
         "<hn_chn_properties><hn_chan_type>positional</hn_chan_type><hn_distance_model>3"
         "</hn_distance_model></hn_chn_properties>",
         2, 1.01, 80.0, 3},
    };
    for (const Props &p : props) {
        SCOPED_TRACE(p.name);
        service.Reply("hln_multi_chan_cmd.php", ServiceReply::OkBody(p.body), "add");
        // The request is the same for each row; only the scripted reply differs, so differences in
        // the result come from the reader.
        MethodResult<HalynCore::ChannelAudioEffectProperties> r = Fetch<HalynCore::ChannelAudioEffectProperties>(
            [&](const AsyncCallbackPtr &cb) {
                client->BeginChannelAddSession("", kChan, kChan, "", MediaCookie(), "", true, true, cb, kNoState);
            },
            [&](const AsyncResultPtr &ar) { return client->EndChannelAddSession(ar); });
        ASSERT_EQ(0u, r.GetError());
        // The enumerations are compared as integers: 1 without a type, 2 for positional, 3 for
        // echo. Reordering the enumerators would break these rows.
        EXPECT_EQ(p.type, static_cast<int>(r.GetValue().GetType()));
        EXPECT_DOUBLE_EQ(p.gain, r.GetValue().GetMaxGain());
        EXPECT_DOUBLE_EQ(p.threshold, r.GetValue().GetThresholdDistance());
        EXPECT_EQ(p.curve, static_cast<int>(r.GetValue().GetRolloffCurveType()));
    }
}

}  // namespace
