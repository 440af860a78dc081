// Public entity records from web records, and device names looked up on the
// virtual audio back end. ASan checks that every record and list is released
// whole by its own free function.
// ctest-labels: asan
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.api/RecordConversions.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
#include "support/LogCapture.h"
#include "support/VirtualAudioDevices.h"

using namespace HalynApi;
using HalynCore::SipUri;
using HalynSystem::DateTime;
using HalynSystem::String;

namespace {

std::string S(const char *text) { return text ? text : "<null>"; }

}  // namespace

TEST(RecordConversions, BuddiesAndGroupsInKeyOrder) {
    HalynWeb::BuddyContainer buddies;
    EXPECT_EQ(nullptr, Cvt(buddies.GetLeaves()));  // no entries: no list
    EXPECT_EQ(nullptr, Cvt(buddies.GetContainers()));
    SipUri b("bob smith", "example.com", "");
    SipUri a("alice", "example.com", "");
    buddies.GetLeaves().insert(b, HalynWeb::Buddy::Create(b, "Bob", 7, "data-b"));
    buddies.GetLeaves().insert(a, HalynWeb::Buddy::Create(a, "Alice", 3, "data-a"));
    buddies.GetContainers().insert(3, HalynWeb::BuddyGroup::Create("Friends", "g-data", 3));
    hn_buddy **list = Cvt(buddies.GetLeaves());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ("sip:alice@example.com", S(list[0]->buddy_uri));
    EXPECT_EQ("sip:bob smith@example.com", S(list[1]->buddy_uri));
    EXPECT_EQ("Bob", S(list[1]->display_name));
    EXPECT_EQ(7, list[1]->parent_group_id);
    EXPECT_EQ("data-b", S(list[1]->buddy_data));
    EXPECT_EQ(nullptr, list[1]->account_name);
    EXPECT_EQ(0, list[1]->account_id);
    hn_buddy_list_free(list, 2);
    hn_group **groups = Cvt(buddies.GetContainers());
    ASSERT_NE(nullptr, groups);
    EXPECT_EQ(3, groups[0]->group_id);
    EXPECT_EQ("Friends", S(groups[0]->group_name));
    EXPECT_EQ("g-data", S(groups[0]->group_data));
    hn_group_list_free(groups, 1);
}

TEST(RecordConversions, Channels) {
    struct Case {
        const char *what;
        bool encryptStated, encrypt;
        uint32_t mode;
        int encryptOut, modeOut;
    } cases[] = {
        {"encryption not stated", false, false, 0, -1, 1},
        {"encrypted, lecture", true, true, 2, 1, 3},
        {"not encrypted, auditorium", true, false, 4, 0, 5},
        {"mode 7", false, false, 7, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HalynWeb::ChannelPtr ch = HalynWeb::Channel::Create();
        ch->SetName("Lobby");
        ch->SetUri(SipUri("confctl-1", "example.com", ""));
        ch->SetOwnerUri("sip:owner@example.com");
        ch->SetOwnerName("owner");
        ch->SetLimit(50);
        ch->SetSize(4);
        ch->SetType(HalynWeb::ChannelTypePositionalChannel);
        ch->SetMode(static_cast<HalynWeb::ChannelMode>(c.mode));
        ch->SetPersistent(HalynSystem::Nullable<bool>(true));
        ch->SetProtected(true);
        ch->SetMaxRange(60);
        ch->SetRollOff(1.5);
        ch->SetActiveUsers(9);
        ch->SetModified(DateTime::FromSeconds(1000000000));
        if (c.encryptStated) ch->SetEncryptAudio(c.encrypt);
        hn_channel *r = Cvt(*ch);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ("Lobby", S(r->channel_name));
        EXPECT_EQ(nullptr, r->description);  // never given
        EXPECT_EQ("sip:confctl-1@example.com", S(r->channel_uri));
        EXPECT_EQ("sip:owner@example.com", S(r->owner));
        EXPECT_EQ("owner", S(r->owner_user_name));
        EXPECT_EQ(DateTime::FromSeconds(1000000000).ToUtcString().c_str(), S(r->modified));
        EXPECT_EQ(50, r->limit);
        EXPECT_EQ(4, r->size);
        EXPECT_EQ(2, r->type);
        EXPECT_EQ(c.modeOut, static_cast<int>(r->channel_mode));
        EXPECT_EQ(1, r->is_persistent);
        EXPECT_EQ(1, r->is_protected);
        EXPECT_EQ(60, r->max_range);
        EXPECT_DOUBLE_EQ(1.5, r->roll_off);
        EXPECT_EQ(c.encryptOut, r->encrypt_audio);
        EXPECT_EQ(9, r->active_participants);
        EXPECT_EQ(nullptr, r->host);
        EXPECT_EQ(nullptr, r->owner_display_name);
        EXPECT_EQ(0, r->capacity);
        hn_channel_free(r);
    }
    // Pages convert channels only, in order.
    HalynWeb::ChannelPage page;
    EXPECT_EQ(nullptr, Cvt(page));
    page.GetContainers().push_back(HalynWeb::ChannelFolder::Create());
    EXPECT_EQ(nullptr, Cvt(page));
    for (const char *name : {"one", "two"}) {
        HalynWeb::ChannelPtr ch = HalynWeb::Channel::Create();
        ch->SetName(name);
        page.GetLeaves().push_back(ch);
    }
    hn_channel **list = Cvt(page);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ("one", S(list[0]->channel_name));
    EXPECT_EQ("two", S(list[1]->channel_name));
    hn_channel_list_free(list, 2);
}

TEST(RecordConversions, FavouritesAccountsAndFonts) {
    HalynWeb::FavoriteList favs;
    HalynWeb::ChannelFavoritePtr f = HalynWeb::ChannelFavorite::Create();
    f->SetId(5);
    f->SetGroupId(2);
    f->SetDisplayName("Fav");
    f->SetUri(SipUri("c", "h", ""));
    f->SetIsPersistent(true);
    f->SetSize(3);
    favs.GetLeaves().insert(5, f);
    hn_channel_favorite **fl = Cvt(favs.GetLeaves());
    ASSERT_NE(nullptr, fl);
    EXPECT_EQ(5, fl[0]->favorite_id);
    EXPECT_EQ(2, fl[0]->favorite_group_id);
    EXPECT_EQ("Fav", S(fl[0]->favorite_display_name));
    EXPECT_EQ("sip:c@h", S(fl[0]->channel_uri));
    EXPECT_EQ(1, fl[0]->channel_is_persistent);
    EXPECT_EQ(0, fl[0]->channel_is_protected);
    EXPECT_EQ(3, fl[0]->channel_size);
    EXPECT_EQ(nullptr, fl[0]->channel_owner);
    hn_channel_favorite_list_free(fl, 1);
    EXPECT_EQ(nullptr, Cvt(favs.GetContainers()));

    HalynWeb::AccountPtr acc = HalynWeb::Account::Create();
    acc->SetAccountName("john doe");
    acc->SetDomain("example.com");
    acc->SetFirstName("John");
    acc->SetDisplayName("JD");
    acc->SetUri(SipUri("john doe", "example.com", ""));
    hn_account *ar = Cvt(*acc);
    ASSERT_NE(nullptr, ar);
    EXPECT_EQ("sip:john doe@example.com", S(ar->uri));
    EXPECT_EQ("john doe", S(ar->user_name));
    EXPECT_EQ("John", S(ar->first_name));
    hn_account_free(ar);
    hn_buddy *br = CvtToBuddy(*acc);
    EXPECT_EQ("sip:john doe@example.com", S(br->buddy_uri));
    EXPECT_EQ("JD", S(br->display_name));
    EXPECT_EQ(nullptr, br->buddy_data);
    hn_buddy_free(br);

    HalynWeb::VoiceFontMap fonts;
    EXPECT_EQ(nullptr, Cvt(fonts));
    struct Case {
        uint32_t id;
        HalynWeb::VoiceFontType type;
        bool free;
        int typeOut, statusOut;
    } cases[] = {{1, HalynWeb::VoiceFontTypeRoot, true, 1, 1}, {2, HalynWeb::VoiceFontTypeUser, false, 2, 2}};
    for (const Case &c : cases) {
        HalynWeb::VoiceFontPtr vf = HalynWeb::VoiceFont::Create();
        vf->SetId(c.id);
        vf->SetType(c.type);
        vf->SetIsFree(c.free);
        vf->SetDelta("d");
        fonts.insert(c.id, vf);
    }
    hn_voice_font **vl = Cvt(fonts);
    ASSERT_NE(nullptr, vl);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].typeOut, static_cast<int>(vl[i]->type));
        EXPECT_EQ(cases[i].statusOut, vl[i]->status);
        EXPECT_EQ("d", S(vl[i]->font_delta));
    }
    hn_voice_font_list_free(vl, 2);
}

TEST(RecordConversions, ParticipantsFromThreeSources) {
    HalynWeb::ParticipantPtr p = HalynWeb::Participant::Create();
    p->SetUri(SipUri("p", "h", ""));
    p->SetAccountName("pname");
    p->SetIsModerator(true);
    p->SetIsAudioMuted(true);
    p->SetAccountId(42);
    hn_participant *r = CvtToParticipant(*p);
    EXPECT_EQ("sip:p@h", S(r->participant_uri));
    EXPECT_EQ("pname", S(r->user_name));
    EXPECT_EQ(nullptr, r->first_name);
    EXPECT_EQ(1, r->is_moderator);
    EXPECT_EQ(1, r->is_moderator_muted);
    EXPECT_EQ(0, r->is_moderator_text_muted);
    EXPECT_EQ(42, r->account_id);
    hn_participant_free(r);

    HalynWeb::ModeratorPage moderators;
    EXPECT_EQ(nullptr, CvtToParticipant(moderators));
    HalynWeb::ChannelModeratorPtr m = HalynWeb::ChannelModerator::Create();
    m->m_uri = SipUri("m", "h", "");
    m->m_firstName = "Mo";
    moderators.GetLeaves().push_back(m);
    hn_participant **ml = CvtToParticipant(moderators);
    ASSERT_NE(nullptr, ml);
    EXPECT_EQ(1, ml[0]->is_moderator);  // always
    EXPECT_EQ(0, ml[0]->is_owner);
    EXPECT_EQ("Mo", S(ml[0]->first_name));
    EXPECT_EQ(0, ml[0]->account_id);
    hn_participant_list_free(ml, 1);

    HalynWeb::AccountPage banned;
    HalynWeb::AccountPtr a = HalynWeb::Account::Create();
    a->SetUri(SipUri("b", "h", ""));
    a->SetLastName("Banned");
    banned.GetLeaves().push_back(a);
    hn_participant **bl = CvtToParticipant(banned);
    ASSERT_NE(nullptr, bl);
    EXPECT_EQ("sip:b@h", S(bl[0]->participant_uri));
    EXPECT_EQ("Banned", S(bl[0]->last_name));
    EXPECT_EQ(0, bl[0]->is_moderator);
    hn_participant_list_free(bl, 1);
}

TEST(RecordConversions, RuleMasks) {
    HalynTest::LogCapture log;
    HalynWeb::BlockRuleMap blocks;
    HalynWeb::AcceptRuleMap accepts;
    EXPECT_EQ(nullptr, Cvt(blocks));
    EXPECT_EQ(nullptr, Cvt(accepts));
    struct Case {
        const char *mask;
        const char *out;
    } cases[] = {
        {"sip:john%20doe@example.com", "sip:john doe@example.com"},
        {"not a uri", "not a uri"},
    };
    for (const Case &c : cases) {
        HalynWeb::MatchRule rule(HalynWeb::MatchRuleTypeUri, c.mask);
        blocks.insert(rule, HalynWeb::BlockRule::Create(rule, true));
        accepts.insert(rule, HalynWeb::AcceptRule::Create(rule, true));
    }
    hn_block_rule **bl = Cvt(blocks);
    hn_auto_accept_rule **al = Cvt(accepts);
    ASSERT_NE(nullptr, bl);
    ASSERT_NE(nullptr, al);
    // Key order: by mask.
    EXPECT_EQ("not a uri", S(bl[0]->block_mask));
    EXPECT_EQ("sip:john doe@example.com", S(bl[1]->block_mask));
    EXPECT_EQ(1, bl[1]->presence_only);
    EXPECT_EQ("sip:john doe@example.com", S(al[1]->auto_accept_mask));
    EXPECT_EQ(1, al[1]->auto_add_as_buddy);
    EXPECT_EQ(nullptr, al[1]->reserved);
    hn_block_rules_free(bl, 2);
    hn_auto_accept_rules_free(al, 2);
    size_t warnings = 0;
    for (const std::string &l : log.Lines(HalynSystem::LogWarning))
        warnings += l.find("not a uri") != std::string::npos;
    EXPECT_EQ(2u, warnings);
}

namespace {

class DeviceLookup : public HalynTest::VirtualAudioDevices {
protected:
    void SetUp() override {
        VirtualAudioDevices::SetUp();
        Add(Hna::kDirectionCapture, 10, "Mic", "mic-uid");
        Add(Hna::kDirectionRender, 20, "Speaker", "spk-uid");
        factory = HalynMediaHna::GetDeviceFactory();
    }
    void TearDown() override {
        factory = nullptr;
        VirtualAudioDevices::TearDown();
    }
    HalynMedia::DeviceFactoryPtr factory;
};

}  // namespace

TEST_F(DeviceLookup, NamesGiveIdsBoundToTheFactory) {
    struct Case {
        const char *name;
        bool render;
        uint32_t error;
        const char *display;
    } cases[] = {
        {"Speaker", true, 0, "Speaker"},
        {"spk-uid", true, 0, "Speaker"},
        {"", true, 0, ""},
        {"Mic", true, 3026, nullptr},
        {"default system device", true, 3026, nullptr},
        {"Mic", false, 0, "Mic"},
        {"mic-uid", false, 0, "Mic"},
        {"", false, 0, ""},
        {"Speaker", false, 3024, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.render ? " render" : " capture"));
        if (c.render) {
            auto r = CvtRenderDevice(c.name, factory);
            EXPECT_EQ(c.error, r.GetError());
            if (!c.error) {
                EXPECT_EQ(c.display, S(r.GetValue().GetId().GetDisplayName().c_str()));
                EXPECT_EQ(factory.Get(), r.GetValue().GetDeviceFactory().Get());
            }
        } else {
            auto r = CvtCaptureDevice(c.name, factory);
            EXPECT_EQ(c.error, r.GetError());
            if (!c.error) {
                EXPECT_EQ(c.display, S(r.GetValue().GetId().GetDisplayName().c_str()));
                EXPECT_EQ(factory.Get(), r.GetValue().GetDeviceFactory().Get());
            }
        }
    }
    EXPECT_EQ(HalynSystem::kErrorInvalidArgument,
              CvtRenderDevice("Speaker", HalynMedia::DeviceFactoryPtr()).GetError());
}
