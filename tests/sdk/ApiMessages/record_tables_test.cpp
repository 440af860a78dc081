// Walks the field tables of every type: each live request type has its
// records, the Secret marks and the log-mask key list agree, and no secret
// value reaches the log on any record path.
#include <cstring>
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
#define HN_REQ(number, name, action)                                                          \
    {                                                                                         \
        ++live;                                                                               \
        SCOPED_TRACE(#name);                                                                  \
        EXPECT_TRUE(full.count(number) || (number == 129 && responseOnly.count(number)));     \
        hn_resp_base *resp = hn_create_resp(static_cast<hn_response_type>(number));           \
        EXPECT_NE(nullptr, resp);                                                             \
        destroy_resp(resp);                                                                   \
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
