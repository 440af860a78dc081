// Walks the field tables of every type: each live request type has its
// records, the Secret marks and the log-mask key list agree, and no secret
// value reaches the log on any record path.
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmRecord.h"
#include "sdk/ApiMessages/Common/ApmRecords.h"
#include "sdk/ApiMessages/Common/ApmSecretKeys.h"
#include "support/LogCapture.h"

namespace {

struct TypeTables {
    int number;
    const char *name;
    const ApmRecordDesc *request;
    const ApmRecordDesc *response;
};

const TypeTables kTables[] = {
#define HN_RECORD(number, name) {number, #name, req_##name##_desc(), resp_##name##_desc()},
#include "sdk/ApiMessages/Common/ApmRecords.def"
};

bool IsKey(const char *name) {
    for (const char *k : kStripPasswordKeys)
        if (name && std::strcmp(k, name) == 0) return true;
    return false;
}

TEST(RecordTables, EveryLiveTypeHasItsRecords) {
    std::set<int> full, responseOnly;
#define HN_RECORD(number, name) full.insert(number);
#define HN_RESPONSE_RECORD(number, name) responseOnly.insert(number);
#include "sdk/ApiMessages/Common/ApmRecords.def"
    ASSERT_EQ(0, hn_register_all_requests());
    int live = 0;
#define HN_REQ(number, name, ...)                                                         \
    {                                                                                     \
        ++live;                                                                           \
        SCOPED_TRACE(#name);                                                              \
        EXPECT_TRUE(full.count(number) || (number == 129 && responseOnly.count(number))); \
        hn_resp_base *resp = hn_create_resp(static_cast<hn_response_type>(number));       \
        EXPECT_NE(nullptr, resp);                                                         \
        destroy_resp(resp);                                                               \
    }
#include "sdk/ApiMessages/Common/ApmTypes.def"
    EXPECT_EQ(live, static_cast<int>(full.size() + responseOnly.size()));
    EXPECT_EQ(1u, responseOnly.size());
}

TEST(RecordTables, SecretMarksMatchTheMaskKeys) {
    std::set<std::string> marked;
    for (const TypeTables &t : kTables) {
        for (const ApmRecordDesc *d : {t.request, t.response}) {
            for (size_t i = 0; d && i < d->fieldCount; ++i) {
                const ApmField &f = d->fields[i];
                if (!f.name) continue;
                SCOPED_TRACE(std::string(t.name) + " " + f.name);
                EXPECT_EQ(f.secret, IsKey(f.name));
                if (f.secret) marked.insert(f.name);
            }
        }
    }
    EXPECT_FALSE(IsKey("PasswordHashAlgorithm"));
    // The administrator block is one line of its own; its two secrets are keys.
    EXPECT_TRUE(IsKey("AdminPassword"));
    EXPECT_TRUE(IsKey("GrantDocument"));
    for (const char *k : {"AccountPassword", "Password", "ProtectedPassword", "AppToken", "AccessToken"})
        EXPECT_TRUE(marked.count(k)) << k << " marks no field";
}

// Fields set by their C names land in the right elements, in the written
// order: this catches a mapping that would still round-trip.
class FieldBindings : public apmtest::CountingAllocatorTest {};

template <typename T>
T *Make(void (*create)(T **)) {
    T *r = nullptr;
    create(&r);
    return r;
}
char *Dup(const char *t) { return hn_strdup_internal(t); }

TEST_F(FieldBindings, MembersMapToTheirElements) {
    struct Case {
        const char *what;
        std::function<void *()> fill;
        const char *expected;  // a piece of the written request
    } cases[] = {
        {"focus writes the group first",
         [] {
             auto *r = Make(hn_req_sessiongroup_set_focus_create);
             r->session_handle = Dup("S");
             r->sessiongroup_handle = Dup("G");
             return r;
         },
         "<SessionGroupHandle>G</SessionGroupHandle><SessionHandle>S</SessionHandle>"},
        {"moderator name before URI",
         [] {
             auto *r = Make(hn_req_account_channel_add_moderator_create);
             r->channel_uri = Dup("U");
             r->channel_name = Dup("N");
             r->moderator_uri = Dup("M");
             return r;
         },
         "<ChannelName>N</ChannelName><ChannelURI>U</ChannelURI><ModeratorURI>M</ModeratorURI>"},
        {"owner change spells Uri",
         [] {
             auto *r = Make(hn_req_account_channel_change_owner_create);
             r->channel_uri = Dup("C");
             r->new_owner_uri = Dup("O");
             return r;
         },
         "<ChannelUri>C</ChannelUri><NewOwnerUri>O</NewOwnerUri>"},
        {"update writes the URI before the name",
         [] {
             auto *r = Make(hn_req_account_channel_update_create);
             r->channel_uri = Dup("U");
             r->channel_name = Dup("N");
             r->is_protected = 0;
             r->roll_off = 2.5;
             return r;
         },
         "<ChannelURI>U</ChannelURI><ChannelName>N</ChannelName><ChannelDescription /><Persistent>-1</Persistent>"
         "<Protected>0</Protected>"},
        {"create writes the type after the name",
         [] {
             auto *r = Make(hn_req_account_channel_create_create);
             r->channel_name = Dup("N");
             r->channel_type = channel_type_positional;
             r->protected_password = Dup("P");
             return r;
         },
         "<ChannelName>N</ChannelName><ChannelType>positional</ChannelType><ChannelDescription />"
         "<Persistent>false</Persistent><Protected>false</Protected><ProtectedPassword>P</ProtectedPassword>"},
        {"favorite id and group",
         [] {
             auto *r = Make(hn_req_account_channel_favorite_set_create);
             r->channel_favorite_id = 4;
             r->channel_favorite_label = Dup("L");
             r->channel_favorite_uri = Dup("U");
             return r;
         },
         "<ID>4</ID><Label>L</Label><URI>U</URI><Data /><GroupID>-1</GroupID>"},
        {"subscription reply order",
         [] {
             auto *r = Make(hn_req_account_send_subscription_reply_create);
             r->buddy_uri = Dup("B");
             r->rule_type = rule_block;
             r->auto_accept = 1;
             r->subscription_handle = Dup("H");
             return r;
         },
         "<BuddyURI>B</BuddyURI><RuleType>Block</RuleType><AutoAccept>1</AutoAccept>"
         "<SubscriptionHandle>H</SubscriptionHandle>"},
        {"account texts in alphabetical order",
         [] {
             auto *r = Make(hn_req_aux_create_account_create);
             r->username = Dup("u");
             r->age = Dup("9");
             r->ext_id = Dup("x");
             r->time_zone = Dup("z");
             return r;
         },
         "<Username>u</Username><Age>9</Age><DisplayName /><EMail /><ExtId>x</ExtId>"},
        {"search words",
         [] {
             auto *r = Make(hn_req_account_channel_search_create);
             r->page_number = 2;
             r->begins_with = 1;
             r->type = channel_search_type_non_positional;
             r->moderation_type = 1;
             return r;
         },
         "<PageNumber>2</PageNumber><PageSize>0</PageSize><Name /><Description /><Active>0</Active>"
         "<BeginsWith>true</BeginsWith><Type>NonPositional</Type><ModerationType>CurrentUser</ModerationType>"},
        {"connectivity defaults", [] { return Make(hn_req_aux_connectivity_info_create); },
         "<EchoPort>50505</EchoPort><Timeout>10000</Timeout><AcctMgmtServer />"},
        {"play buffer defaults", [] { return Make(hn_req_aux_play_audio_buffer_create); },
         "<AccountHandle /><TemplateFontID>-1</TemplateFontID><FontDelta />"},
        {"vad fields",
         [] {
             auto *r = Make(hn_req_aux_set_vad_properties_create);
             r->vad_hangover = 1;
             r->vad_sensitivity = 2;
             r->vad_noise_floor = 3;
             r->vad_auto = 1;
             return r;
         },
         "<VadHangover>1</VadHangover><VadSensitivity>2</VadSensitivity><VadNoiseFloor>3</VadNoiseFloor>"
         "<VadAuto>1</VadAuto>"},
        {"key codes clamp at ten",
         [] {
             auto *r = Make(hn_req_aux_global_monitor_keyboard_mouse_create);
             r->name = Dup("k");
             r->code_count = 12;
             for (int i = 0; i < 10; ++i) r->codes[i] = i;
             return r;
         },
         "<Code>8</Code><Code>9</Code></Codes>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *r = c.fill();
        ASSERT_NE(nullptr, r);
        std::string xml = apmtest::RequestText(r);
        EXPECT_NE(std::string::npos, xml.find(c.expected)) << xml;
        destroy_req(static_cast<hn_req_base *>(r));
    }
}

class SecretsNeverLogged : public apmtest::CountingAllocatorTest {};

TEST_F(SecretsNeverLogged, NoSecretValueReachesTheLog) {
    hn_register_all_requests();
    HalynTest::LogCapture log;
    const char *marker = "SECRET-MARKER-7f3a";
    int filled = 0;
    for (const TypeTables &t : kTables) {
        SCOPED_TRACE(t.name);
        hn_message_base *m =
            ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(static_cast<hn_request_type>(t.number)));
        ASSERT_NE(nullptr, m);
        const int before = filled;
        for (size_t i = 0; i < t.request->fieldCount; ++i) {
            const ApmField &f = t.request->fields[i];
            if (!f.secret || f.kind != ApmKind::Text) continue;
            char *&field = *reinterpret_cast<char **>(reinterpret_cast<char *>(m) + f.offset);
            hn_free_internal(field);
            field = hn_strdup_internal(marker);
            ++filled;
        }
        if (t.number >= 101 && t.number <= 103) {
            // The administrator block follows the head in the three types.
            auto *c = reinterpret_cast<hn_generic_credentials *>(reinterpret_cast<char *>(m) + sizeof(hn_req_base));
            c->admin_password = hn_strdup_internal(marker);
            c->grant_document = hn_strdup_internal(marker);
            filled += 2;
        }
        std::string xml = apmtest::RequestText(m);
        if (filled > before) {
            EXPECT_NE(std::string::npos, xml.find(marker)) << "the wire keeps the value";
        }
        {
            apmtest::RequestRead back(xml);
            EXPECT_NE(nullptr, back.record) << back.error;
            // A failing read of the same text must not log it either.
            std::string broken = xml.substr(0, xml.size() - 3);
            apmtest::RequestRead bad(broken);
        }
        destroy_req(reinterpret_cast<hn_req_base *>(m));
    }
    EXPECT_GT(filled, 20);
    EXPECT_EQ(std::string::npos, log.Text().find(marker));
}

}  // namespace
