// Create and release of the entity records carried in lists (general heap
// records owning library-allocator texts), and their list arrays.
#pragma once

#include "halyn/hn_api_entities.h"

// The entities with a plain create function.
#define APM_ENTITIES(X)                                                                                      \
    X(participant)                                                                                           \
    X(channel) X(channel_favorite) X(channel_favorite_group) X(voice_font) X(block_rule) X(auto_accept_rule) \
        X(user_channel) X(account) X(device) X(buddy) X(group) X(name_value_pair)

// Every list: (entity, list name).
#define APM_LISTS(X)                                          \
    X(participant, hn_participant_list)                       \
    X(channel, hn_channel_list)                               \
    X(channel_favorite, hn_channel_favorite_list)             \
    X(channel_favorite_group, hn_channel_favorite_group_list) \
    X(voice_font, hn_voice_font_list)                         \
    X(block_rule, hn_block_rules)                             \
    X(auto_accept_rule, hn_auto_accept_rules)                 \
    X(user_channel, hn_user_channels)                         \
    X(connectivity_test_result, hn_connectivity_test_results) \
    X(device, hn_devices)                                     \
    X(buddy, hn_buddy_list)                                   \
    X(group, hn_group_list)                                   \
    X(name_value_pair, hn_name_value_pairs)

#define APM_DECLARE_ENTITY(entity)                                 \
    hn_##entity *hn_##entity##_create_internal(hn_##entity **out); \
    void hn_##entity##_free_internal(hn_##entity *record);
APM_ENTITIES(APM_DECLARE_ENTITY)
#undef APM_DECLARE_ENTITY

hn_connectivity_test_result *hn_connectivity_test_result_create_internal(hn_connectivity_test_result **out,
                                                                         ND_TEST_TYPE test_type);
void hn_connectivity_test_result_free_internal(hn_connectivity_test_result *record);

#define APM_DECLARE_LIST(entity, listname)                          \
    void listname##_create_internal(int count, hn_##entity ***out); \
    void listname##_free_internal(hn_##entity **list, int count);
APM_LISTS(APM_DECLARE_LIST)
#undef APM_DECLARE_LIST

// Releases the four texts; the record itself belongs to the request.
void hn_free_credentials(hn_generic_credentials *credentials);
