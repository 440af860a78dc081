/*
 * Compares fields of the global SDK configuration with the values they hold before any
 * initialisation call, so the test depends on nothing earlier in the process having changed that
 * object.
 */
#include "halyn.system/SdkConfig.h"

#include <gtest/gtest.h>

TEST(SdkConfig, BuiltInDefaultsBeforeAnyInitialisation) {
    const hn_sdk_config &c = g_hn_sdk_config;
    EXPECT_EQ(1u, c.version_1);
    EXPECT_EQ(1u, c.version_2);
    EXPECT_EQ(1u, c.processing_mode);
    EXPECT_EQ(4u, c.range_word_1);
    EXPECT_EQ(4u, c.range_word_2);
    EXPECT_EQ(4u, c.spare_word_1);
    EXPECT_EQ(1, c.max_account_logins);
    // The three elements are OR-ed together, so a single comparison with 0 fails if any one of
    // them is set.
    EXPECT_EQ(0, c.user_agent_tag[0] | c.user_agent_tag[1] | c.user_agent_tag[2]);
    EXPECT_EQ(nullptr, c.malloc_hook);
    EXPECT_EQ(nullptr, c.memalign_free_hook);
    EXPECT_EQ(0u, c.pool_at_start);
    EXPECT_EQ(2u, c.capture_buffer_count);
    EXPECT_EQ(3u, c.render_buffer_count);  // 4 once the defaults are handed out
    EXPECT_EQ(1u, c.siren14_voiceless_drop);
    EXPECT_EQ(0u, c.codec_mask);  // 39 once the defaults are handed out
}
