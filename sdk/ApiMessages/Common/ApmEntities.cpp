#include "sdk/ApiMessages/Common/ApmEntities.h"

#include <cstring>

#include <cstddef>
#include <new>

#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApmHeapRecords.h"

namespace {

using ApmHeapRecords::FreeList;
using ApmHeapRecords::FreeTexts;
using ApmHeapRecords::NewList;

template <typename T>
T *NewRecord(T **out) {
    T *r = new (std::nothrow) T();
    if (out) *out = r;
    return r;
}

#define TEXTS(T, ...) constexpr char *T::*k_##T[] = {__VA_ARGS__}

TEXTS(hn_participant, &hn_participant::participant_uri, &hn_participant::first_name, &hn_participant::last_name,
      &hn_participant::display_name, &hn_participant::user_name);
TEXTS(hn_channel, &hn_channel::channel_name, &hn_channel::description, &hn_channel::host, &hn_channel::modified,
      &hn_channel::owner, &hn_channel::owner_user_name, &hn_channel::channel_uri, &hn_channel::owner_display_name);
TEXTS(hn_channel_favorite, &hn_channel_favorite::favorite_display_name, &hn_channel_favorite::favorite_data,
      &hn_channel_favorite::channel_uri, &hn_channel_favorite::channel_description,
      &hn_channel_favorite::channel_modified, &hn_channel_favorite::channel_owner_user_name,
      &hn_channel_favorite::channel_owner, &hn_channel_favorite::channel_owner_display_name);
TEXTS(hn_channel_favorite_group, &hn_channel_favorite_group::favorite_group_name,
      &hn_channel_favorite_group::favorite_group_data, &hn_channel_favorite_group::favorite_group_modified);
TEXTS(hn_voice_font, &hn_voice_font::name, &hn_voice_font::description, &hn_voice_font::expiration_date,
      &hn_voice_font::font_delta, &hn_voice_font::font_rules);
TEXTS(hn_block_rule, &hn_block_rule::block_mask);
TEXTS(hn_auto_accept_rule, &hn_auto_accept_rule::auto_accept_mask);
TEXTS(hn_user_channel, &hn_user_channel::first_text, &hn_user_channel::second_text);
TEXTS(hn_connectivity_test_result, &hn_connectivity_test_result::info);
TEXTS(hn_account, &hn_account::uri, &hn_account::first_name, &hn_account::last_name, &hn_account::user_name,
      &hn_account::display_name, &hn_account::email, &hn_account::phone, &hn_account::carrier,
      &hn_account::created_date);
TEXTS(hn_device, &hn_device::device, &hn_device::display_name);
TEXTS(hn_buddy, &hn_buddy::buddy_uri, &hn_buddy::display_name, &hn_buddy::buddy_data, &hn_buddy::account_name);
TEXTS(hn_group, &hn_group::group_name, &hn_group::group_data);
TEXTS(hn_name_value_pair, &hn_name_value_pair::name, &hn_name_value_pair::value);
TEXTS(hn_generic_credentials, &hn_generic_credentials::admin_username, &hn_generic_credentials::admin_password,
      &hn_generic_credentials::grant_document, &hn_generic_credentials::server_url);
#undef TEXTS

}  // namespace

#define APM_DEFINE_ENTITY(entity)                                                            \
    hn_##entity *hn_##entity##_create_internal(hn_##entity **out) { return NewRecord(out); } \
    void hn_##entity##_free_internal(hn_##entity *record) {                                  \
        if (!record) return;                                                                 \
        FreeTexts(record, k_hn_##entity);                                                    \
        delete record;                                                                       \
    }
APM_ENTITIES(APM_DEFINE_ENTITY)
#undef APM_DEFINE_ENTITY

hn_connectivity_test_result *hn_connectivity_test_result_create_internal(hn_connectivity_test_result **out,
                                                                         ND_TEST_TYPE test_type) {
    hn_connectivity_test_result *r = NewRecord(out);
    if (r) {
        r->test_type = test_type;
        r->error_code = ND_E_TEST_NOT_RUN;
    }
    return r;
}

void hn_connectivity_test_result_free_internal(hn_connectivity_test_result *record) {
    if (!record) return;
    FreeTexts(record, k_hn_connectivity_test_result);
    delete record;
}

#define APM_DEFINE_LIST(entity, listname)                                                   \
    void listname##_create_internal(int count, hn_##entity ***out) { NewList(count, out); } \
    void listname##_free_internal(hn_##entity **list, int count) { FreeList(list, count, hn_##entity##_free_internal); }
APM_LISTS(APM_DEFINE_LIST)
#undef APM_DEFINE_LIST

void hn_free_credentials(hn_generic_credentials *credentials) {
    if (credentials) FreeTexts(credentials, k_hn_generic_credentials);
}

#include "sdk/ApiMessages/Common/ApmItems.h"  // the URI lists below

void ApmWriteUriList(const HalynSystem::XmlElement &parent, const char *container, const char *item, const char *list) {
    HalynSystem::XmlElement holder = AddChildNode(parent, container);
    const char *p = list ? list : "";
    while (*p) {
        const char *end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n) AddChildNode(holder, item, HalynSystem::String(p, n));
        p += n;
        if (*p == '\n') ++p;
    }
}

uint32_t ApmReadUriList(const HalynSystem::XmlElement &start, const char *query, char *&list) {
    HalynSystem::MethodResult<HalynSystem::XmlNodeSet> found = start.XPathGetNodeSet(query);
    HalynSystem::String joined;
    if (!found.GetError()) {
        HalynSystem::XmlNodeSet &items = found.GetValue();
        for (unsigned int i = 0; i < items.u_get_nb_node_in_set(); ++i) {
            joined.append(items.XNp_get_node_in_set(i).ToElement().GetText());
            joined.append("\n", 1);
        }
    } else if (found.GetError() != HalynSystem::kErrorXmlNoMatch) {
        return found.GetError();
    }
    hn_free_internal(list);
    list = safe_strdup(joined.c_str());
    return 0;
}
