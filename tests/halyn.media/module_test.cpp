/*
 * Checks the module's class table through its single instance: ids must match their slots, the
 * unused slots must stay blank, and the voice frame interval must be 20 ms.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "halyn.media/Module.h"

using namespace HalynMedia;

namespace {

TEST(HalynMediaModule, ClassTable) {
    Module *module = Module::Instance();
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(module, Module::Instance());
    // The count includes blank slots: ids run from 0 to 72, and only 1 to 68 carry a class name.
    EXPECT_EQ(73u, module->GetEntryCount());
    struct Case {
        uint32_t id;
        const char *name;
    } cases[] = {{0, nullptr},
                 {1, "MediaReader"},
                 {8, "ParticipantStateChangedEvent"},
                 {30, "VoiceActivityDetector"},
                 {33, "MtiOutboundPayload"},
                 {37, "MtiInboundPayloadItem"},
                 {59, "Siren14Decoder"},
                 {68, "PlaybackExportQueue"},
                 {69, nullptr},
                 {72, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const HalynSystem::ModuleClassEntry &e = module->GetEntry(c.id);
        // A null name in the table marks a blank slot, whose log mask must be zero too.
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, e.m_className);
            EXPECT_EQ(0u, e.m_logMask);
        } else {
            EXPECT_STREQ(c.name, e.m_className);
            EXPECT_EQ(c.id, e.m_classId);
            EXPECT_EQ(3u, e.m_logMask);
        }
    }
    // The cases above only sample the table; this loop makes sure that there is no gap among the
    // named ids.
    for (uint32_t i = 1; i <= 68; ++i) EXPECT_NE(nullptr, module->GetEntry(i).m_className) << i;
    EXPECT_EQ(20000, HalynVoiceFrameInterval.GetTotalMicroseconds());
}

}  // namespace
