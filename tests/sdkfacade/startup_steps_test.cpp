// The shutdown slots the entry fills: uninitialising the library quits the
// SIP glue (its record is empty after) and clears the SIP wake-up hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.api/Lifecycle.h"
#include "halyn.api/Module.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.core/Module.h"
#include "halyn.media.hna/HnaDevices.h"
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
    using HalynApi::StartupStep;
    // Twice: the modules go with the shutdown and come back with the next start.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t before[static_cast<int>(StartupStep::Count)];
        for (int i = 0; i < static_cast<int>(StartupStep::Count); ++i)
            before[i] = HalynApi::GetStartupStepRunCount(static_cast<StartupStep>(i));
        // Also on a machine without any sound device.
        ASSERT_EQ(0, hn_initialize());
        for (int i = 0; i < static_cast<int>(StartupStep::Count); ++i) {
            SCOPED_TRACE(i);
            const StartupStep step = static_cast<StartupStep>(i);
            EXPECT_EQ(HalynApi::IsStartupStepFilled(step) ? 1u : 0u,
                      HalynApi::GetStartupStepRunCount(step) - before[i]);
        }
        for (StartupStep mine : {StartupStep::CoreModule, StartupStep::WebModule, StartupStep::VoiceFontModule})
            EXPECT_TRUE(HalynApi::IsStartupStepFilled(mine));
        EXPECT_STREQ("SipUri", HalynCore::Module::Instance()->GetClassName(HalynCore::ClassIdSipUri));
        EXPECT_NE(nullptr, HalynWeb::Module::Instance()->GetEntry(0).m_className);
        EXPECT_NE(nullptr, HalynVoiceFontZelm::Module::Instance()->GetEntry(0).m_className);
        // The logging set-up takes the API module.
        hn_register_logging_initialization(2, nullptr, nullptr, nullptr, 1,
                                           [](const char *, const char *, const char *) {});
        EXPECT_STREQ("CommandHandler", HalynApi::Module::Instance()->GetClassName(HalynApi::ClassIdCommandHandler));
        hn_unregister_logging_handler();
        ASSERT_EQ(0, hn_uninitialize());
    }
}

// The media slots: initialising starts the device layer (it watches for
// devices and lists them), takes the advanced-levels word, and shutting
// down stops the layer again.
TEST(SdkStartupSteps, InitialiseStartsTheDeviceLayerAndShutdownStopsIt) {
    auto *backend = new Hna::VirtualBackend();
    Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
    Hna::VirtualBackend::Device mic;
    mic.id = 7;
    mic.name = "Mic";
    mic.uid = "mic-7";
    backend->AddDevice(Hna::kDirectionCapture, mic);
    struct Case {
        uint32_t advancedLevels;
        bool advanced;
    } cases[] = {{1, true}, {0, false}, {2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.advancedLevels);
        hn_sdk_config config;
        ASSERT_EQ(0, hn_get_default_config(&config));
        config.advanced_levels = c.advancedLevels;
        EXPECT_EQ(0u, backend->WatcherCount());
        ASSERT_EQ(0, hn_initialize2(&config));
        EXPECT_EQ(1u, backend->WatcherCount()) << "the device layer started with the library";
        hna_device_description_list_t *list = nullptr;
        ASSERT_EQ(0, hna_list_capture_devices(&list, nullptr));
        ASSERT_EQ(1, list->num_devices);
        EXPECT_STREQ("Mic", list->devices[0].name);
        hna_device_description_list_free(list);
        EXPECT_EQ(c.advanced, HalynClient::VoiceProcessor::getAdvancedAgcEnabled());
        ASSERT_EQ(0, hn_uninitialize());
        EXPECT_EQ(0u, backend->WatcherCount()) << "and stopped with it";
    }
    Hna::SetBackend(nullptr);
}

}  // namespace
