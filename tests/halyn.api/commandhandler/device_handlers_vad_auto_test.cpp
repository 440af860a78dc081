// Automatic VAD switched off from the environment. Its own executable: the
// variable is set before the library starts any thread.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "halyn/halyn.h"
#include "support/ApiMessages.h"

TEST(VadAuto, ForcedOffReadsZeroEvenAfterSettingOne) {
    ASSERT_EQ(0, setenv("HALYN_FORCE_NO_AUTOVAD", "1", 1));
    ASSERT_EQ(0, hn_initialize());
    hn_req_aux_set_vad_properties *set = nullptr;
    hn_req_aux_set_vad_properties_create(&set);
    set->vad_hangover = 2000;
    set->vad_sensitivity = 43;
    set->vad_noise_floor = 576;
    set->vad_auto = 1;
    EXPECT_EQ(0, HalynTest::OutcomeOf(&set->base).returnCode);
    hn_req_aux_get_vad_properties *get = nullptr;
    hn_req_aux_get_vad_properties_create(&get);
    hn_resp_base *r = HalynTest::AnswerOf(&get->base);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, reinterpret_cast<hn_resp_aux_get_vad_properties *>(r)->vad_auto);
    hn_destroy_message(&r->message);
    hn_uninitialize();
}
