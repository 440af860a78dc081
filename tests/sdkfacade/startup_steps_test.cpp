// The shutdown slots the entry fills: uninitialising the library quits the
// SIP glue (its record is empty after) and clears the SIP wake-up hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "halyn.api/Module.h"
#include "halyn.core/Module.h"
#include "halyn.voicefont.zelm/Module.h"
#include "halyn.web/Module.h"
#include "halyn/halyn.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

std::atomic<int> g_wakeups{0};
void Wakeup(void *) { g_wakeups++; }

bool RecordEmpty() {
    static const palometc_t zero{};
    return std::memcmp(&zero, &palometc, sizeof zero) == 0;
}

TEST(SdkStartupSteps, UninitialiseQuitsTheGlueAndClearsTheWakeupHook) {
    hn_sdk_config config;
    ASSERT_EQ(0, hn_get_default_config(&config));
    ASSERT_EQ(0, hn_initialize2(&config));
    // As the provider does: the glue started, the wake-up hook set.
    ASSERT_EQ(0, am_init("Client", 2, nullptr, 0, 32000, hn_malloc_internal, hn_free_internal, hn_realloc_internal));
    eXosip_set_wakeup_callback(&Wakeup, nullptr);
    ASSERT_FALSE(RecordEmpty());
    ASSERT_EQ(0, hn_uninitialize());
    EXPECT_TRUE(RecordEmpty());

    // A new agent wakes nobody: the hook went with the shutdown.
    ASSERT_EQ(0, am_init("Again", 2, nullptr, 0, 0, hn_malloc_internal, hn_free_internal, hn_realloc_internal));
    g_wakeups = 0;
    eXosip_lock();
    int keepAlive = 1000;
    eXosip_set_option(EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAlive);
    eXosip_unlock();
    EXPECT_EQ(0, g_wakeups.load());
    // The control: with the hook set, the same call wakes it.
    eXosip_set_wakeup_callback(&Wakeup, nullptr);
    eXosip_lock();
    eXosip_set_option(EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAlive);
    eXosip_unlock();
    EXPECT_GT(g_wakeups.load(), 0);
    eXosip_set_wakeup_callback(nullptr, nullptr);
    am_quit();
}

TEST(SdkStartupSteps, InitialisesWithoutASoundDeviceAndMakesTheModules) {
    // Twice: the modules go with the shutdown and come back with the next start.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, hn_initialize());
        EXPECT_STREQ("SipUri", HalynCore::Module::Instance()->GetClassName(HalynCore::ClassIdSipUri));
        EXPECT_NE(nullptr, HalynWeb::Module::Instance()->GetEntry(0).m_className);
        EXPECT_NE(nullptr, HalynVoiceFontZelm::Module::Instance()->GetEntry(0).m_className);
        // The logging set-up takes the API module.
        hn_register_logging_initialization(2, nullptr, nullptr, nullptr, 1, [](const char *, const char *, const char *) {});
        EXPECT_STREQ("CommandHandler", HalynApi::Module::Instance()->GetClassName(HalynApi::ClassIdCommandHandler));
        hn_unregister_logging_handler();
        ASSERT_EQ(0, hn_uninitialize());
    }
}

}  // namespace
