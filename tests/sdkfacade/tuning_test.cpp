// The exported switches, variables, statistics record and environment report.
// ctest-labels: tsan
#include <stdlib.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HnMediaProc/VevavOzudCodec.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/RtpEncryptionSwitch.h"
#include "halyn/halyn.h"

using HalynClient::VoiceProcessor;

namespace {

// Wraps each test that uses it in its own initialise and uninitialise pair, so the library is down
// again for the tests that rely on that. A failed SetUp skips the test body, but TearDown still
// runs.
class Initialised : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override { EXPECT_EQ(0, hn_uninitialize()); }
};

}  // namespace

// Runs without initialising the library. Names must match exactly: another case, an empty name or
// a trailing blank gives 1001. RTPEncryption is stored as a truth value, so 7 and -1 both read
// back as 1, while the decoder variables return the number written.
TEST(IntVars, ReadBackAndRefusals) {
    struct Case {
        const char *name;
        int set;
        int setResult;
        int read;
    } cases[] = {
        {"DecoderLimit", 4, 0, 4},
        {"DecoderHangoverLimit", 1234, 0, 1234},
        {"RTPEncryption", 0, 0, 0},
        {"RTPEncryption", 7, 0, 1},
        {"RTPEncryption", -1, 0, 1},
        {"decoderlimit", 4, 1001, 0},
        {"", 1, 1001, 0},
        {"DecoderLimit ", 1, 1001, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.set));
        EXPECT_EQ(c.setResult, hn_set_int_var(c.name, c.set));
        // A value no row writes, so an unknown name can be seen to leave the caller's variable
        // untouched.
        int v = -99;
        EXPECT_EQ(c.setResult == 0 ? 0 : 1001, hn_get_int_var(c.name, &v));
        if (c.setResult == 0)
            EXPECT_EQ(c.read, v);
        else
            EXPECT_EQ(-99, v);
    }
    int v = 0;
    // Null pointers are refused with 1008, apart from the 1001 for an unknown name.
    EXPECT_EQ(1008, hn_get_int_var(nullptr, &v));
    EXPECT_EQ(1008, hn_get_int_var("DecoderLimit", nullptr));
    EXPECT_EQ(1008, hn_set_int_var(nullptr, 1));
    // The codec glue and the login read the very words the variables write.
    EXPECT_EQ(0, hn_set_int_var("DecoderLimit", 16));
    EXPECT_EQ(16, hn_var_decoder_limit);
    EXPECT_EQ(0, hn_set_int_var("RTPEncryption", 0));
    EXPECT_TRUE(HalynSystem::IsRtpEncryptionForcedOff());
    // The word behind the variable has the opposite sense: writing 0 to RTPEncryption sets the
    // force-unencrypted word to 1, and writing 1 lifts it.
    EXPECT_EQ(1, hn_var_force_rtp_unencrypted);
    EXPECT_EQ(0, hn_set_int_var("RTPEncryption", 1));
    EXPECT_FALSE(HalynSystem::IsRtpEncryptionForcedOff());
    // Replaces the 1234 left by the table, as the variables keep their values after the test.
    EXPECT_EQ(0, hn_set_int_var("DecoderHangoverLimit", 3000));
}

// Depends on the library being down at this point. The setters get values that are accepted once
// it is up, so 1012 comes from the missing initialisation and not from a range check.
TEST(Opus, EveryFunctionNeedsInitialisation) {
    int v = 0;
    EXPECT_EQ(1012, hn_opus_set_bit_rate(40000));
    EXPECT_EQ(1012, hn_opus_set_complexity(9));
    EXPECT_EQ(1012, hn_opus_set_vbr_mode(0));
    EXPECT_EQ(1012, hn_opus_set_bandwidth(0));
    EXPECT_EQ(1012, hn_opus_get_bit_rate(&v));
    EXPECT_EQ(1012, hn_opus_get_complexity(&v));
    EXPECT_EQ(1012, hn_opus_get_vbr_mode(&v));
    EXPECT_EQ(1012, hn_opus_get_bandwidth(&v));
}

// The rows sit on both sides of each limit: bit rate 500 to 128000, complexity 0 to 10, VBR mode
// -1 to 2, and bandwidth up to 5. Each setter is paired with its getter, so one loop covers all
// four settings.
TEST_F(Initialised, OpusRangesAndTheChangeCounter) {
    struct Case {
        const char *what;
        int (*set)(int);
        int (*get)(int *);
        int value;
        int result;
    } cases[] = {
        {"bit rate 499", &hn_opus_set_bit_rate, &hn_opus_get_bit_rate, 499, 1008},
        {"bit rate 500", &hn_opus_set_bit_rate, &hn_opus_get_bit_rate, 500, 0},
        {"bit rate 128000", &hn_opus_set_bit_rate, &hn_opus_get_bit_rate, 128000, 0},
        {"bit rate 128001", &hn_opus_set_bit_rate, &hn_opus_get_bit_rate, 128001, 1008},
        {"complexity -1", &hn_opus_set_complexity, &hn_opus_get_complexity, -1, 1008},
        {"complexity 0", &hn_opus_set_complexity, &hn_opus_get_complexity, 0, 0},
        {"complexity 10", &hn_opus_set_complexity, &hn_opus_get_complexity, 10, 0},
        {"complexity 11", &hn_opus_set_complexity, &hn_opus_get_complexity, 11, 1008},
        {"vbr -1", &hn_opus_set_vbr_mode, &hn_opus_get_vbr_mode, -1, 0},
        {"vbr 2", &hn_opus_set_vbr_mode, &hn_opus_get_vbr_mode, 2, 0},
        {"vbr 3", &hn_opus_set_vbr_mode, &hn_opus_get_vbr_mode, 3, 1008},
        {"bandwidth 5", &hn_opus_set_bandwidth, &hn_opus_get_bandwidth, 5, 0},
        {"bandwidth 6", &hn_opus_set_bandwidth, &hn_opus_get_bandwidth, 6, 1008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int before = 0;
        ASSERT_EQ(0, c.get(&before));
        uint32_t id = opus_parameters_id;
        EXPECT_EQ(c.result, c.set(c.value));
        int after = 0;
        ASSERT_EQ(0, c.get(&after));
        // A refused value leaves the earlier one in force: 128001 comes after the accepted 128000,
        // so the getter still answers 128000.
        EXPECT_EQ(c.result == 0 ? c.value : before, after);
        // An accepted set moves the change counter by exactly one and a refused one leaves it
        // alone, so the counter can serve to notice new parameters.
        EXPECT_EQ(c.result == 0 ? id + 1 : id, opus_parameters_id);
        EXPECT_EQ(1008, c.get(nullptr));
    }
    // Back to the defaults for the tests after this one.
    EXPECT_EQ(0, hn_opus_set_bit_rate(40000));
    EXPECT_EQ(0, hn_opus_set_complexity(9));
    EXPECT_EQ(0, hn_opus_set_vbr_mode(0));
    EXPECT_EQ(0, hn_opus_set_bandwidth(0));
}

// The switches are static state that outlives the test, so the loop notes each one's value first
// and puts it back at the end.
TEST(Switches, EachReachesItsStageWithoutInitialisation) {
    struct Case {
        const char *what;
        void (*set)(int);
        bool (*get)();
    } cases[] = {
        {"aec", &hn_set_aec_enabled, &VoiceProcessor::getAecEnabled},
        {"agc", &hn_set_agc_enabled, &VoiceProcessor::getAgcEnabled},
        {"vad", &hn_set_vad_enabled, &VoiceProcessor::getVadEnabled},
        {"advanced agc", &hn_set_advanced_agc_enabled, &VoiceProcessor::getAdvancedAgcEnabled},
        {"derumbler", &hn_set_capture_derumbler_enabled, &VoiceProcessor::getCaptureDerumblerEnabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool was = c.get();
        c.set(0);
        EXPECT_FALSE(c.get());
        // Any non-zero number means on, not just 1; a negative one shows that no sign check or
        // comparison with 1 is involved.
        c.set(-5);
        EXPECT_TRUE(c.get());
        c.set(was ? 1 : 0);
    }
    // The VAD switch reaches further than its own getter: switching it off also sets the codec's
    // disable-DTX word, which has the opposite sense, and the VAD energy then reads 1. Switching
    // it on clears the word again.
    hn_set_vad_enabled(0);
    EXPECT_EQ(1, vevavozud_disable_dtx);
    EXPECT_EQ(1u, VoiceProcessor::getVadEnergy());
    hn_set_vad_enabled(1);
    EXPECT_EQ(0, vevavozud_disable_dtx);
}

// No value is checked, since the reader may see any of them. The test earns its keep under the
// thread sanitizer, which reports a plain read racing with a plain write.
TEST(Switches, WrittenWhileTheAudioThreadReads) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)VoiceProcessor::getAecEnabled();
            int v;
            (void)hn_get_int_var("DecoderLimit", &v);
            (void)__atomic_load_n(&vevavozud_disable_dtx, __ATOMIC_RELAXED);
        }
    });
    // The low bit flips both switches on every pass, while the decoder limit takes a new value
    // each time.
    for (int i = 0; i < 2000; ++i) {
        hn_set_aec_enabled(i & 1);
        hn_set_vad_enabled(i & 1);
        hn_set_int_var("DecoderLimit", i);
    }
    // The reader uses the flag by reference, so it must be stopped and joined before this function
    // returns.
    stop.store(true);
    reader.join();
    // The loop ends with i = 1999, which leaves the decoder limit at 1999; the tests after this
    // one should find 16 and both switches on.
    hn_set_aec_enabled(1);
    hn_set_vad_enabled(1);
    hn_set_int_var("DecoderLimit", 16);
}

TEST(Stats, NotImplementedForms) {
    // Non-null at the start, so the null checked below must have been written by the call. A null
    // argument gets the same 1017, not the 1008 used elsewhere for bad parameters.
    void *stats = reinterpret_cast<void *>(1);
    EXPECT_EQ(1017, hn_get_stats(&stats));
    EXPECT_EQ(nullptr, stats);
    EXPECT_EQ(1017, hn_get_stats(nullptr));
    EXPECT_EQ(1017, hn_clear_stats());
}

TEST(Stats, SystemStatsRecord) {
    // The size and the offset are part of the binary interface: callers state the size in the
    // record itself, and a shifted field would be misread by programs built against the old
    // layout.
    EXPECT_EQ(216u, sizeof(hn_system_stats));
    EXPECT_EQ(20u, offsetof(hn_system_stats, message_overload_count));
    EXPECT_EQ(1008, hn_get_system_stats(nullptr));
    // The size must match exactly: one byte less or more is refused, as is 0.
    struct Case {
        unsigned int size;
        int result;
    } cases[] = {{215, 1008}, {217, 1008}, {0, 1008}, {216, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        hn_system_stats s;
        // The pattern makes untouched bytes recognisable. It has to go in before the size, which
        // it would otherwise overwrite.
        std::memset(&s, 0xAB, sizeof s);
        s.record_size = c.size;
        EXPECT_EQ(c.result, hn_get_system_stats(&s));
        // A refused record comes back as it went in: the size still holds the caller's number and
        // the pattern is still there.
        if (c.result != 0) {
            EXPECT_EQ(c.size, s.record_size);
            EXPECT_EQ(0xABu, s.reserved_2[0]);
            continue;
        }
        EXPECT_EQ(216u, s.record_size);
        EXPECT_EQ(HalynApi::CommandHandler::getMessageOverloadCount(), s.message_overload_count);
        // On success the reserved parts are cleared too, so no 0xAB from the caller's memory
        // remains in them.
        for (unsigned int w : s.reserved_1) EXPECT_EQ(0u, w);
        for (unsigned char b : s.reserved_2) EXPECT_EQ(0u, b);
    }
    // A non-zero count shows that the field follows the handler's counter; zero could also come
    // from clearing the record. The counter is static, so it is set back to 0 at the end.
    HalynApi::CommandHandler::setMessageOverloadCount(17);
    hn_system_stats s{};
    s.record_size = 216;
    EXPECT_EQ(0, hn_get_system_stats(&s));
    EXPECT_EQ(17u, s.message_overload_count);
    HalynApi::CommandHandler::setMessageOverloadCount(0);
}

TEST(PrintEnv, ReportsTheSetNamesInTableOrder) {
    const char *names[] = {"HALYN_BLOCK_OUTBOUND_SIP",
                           "HALYN_PLC_DYE",
                           "HALYN_BLOCK_RTP_OUT",
                           "HALYN_BLOCK_RTP_IN",
                           "HALYN_FORCE_CAPTURE_SILENCE",
                           "HALYN_SIP_LOG_LEVEL",
                           "HALYN_RTP_LOG_LEVEL",
                           "HALYN_STUN_TIMEOUT",
                           "HALYN_FORCE_TCP",
                           "HALYN_DISABLE_MEDIAPROBES",
                           "HALYN_HANDLE_TYPE_LEGACY",
                           "HALYN_CRASH_FLAGS",
                           "HALYN_RUNNING_QA",
                           "HALYN_ONE_LINE",
                           "HALYN_CAPTURE_BUFFERS",
                           "HALYN_RENDER_BUFFERS",
                           "HALYN_EMULATE_WIN_XP",
                           "HALYN_ENABLE_ADVANCED_AUTO_LEVELS",
                           "HALYN_IGNORE_SSL_ERRORS",
                           "HALYN_MACHINE_ID",
                           "HALYN_FORCE_AUDIO_UNIT_FAILURE",
                           "HALYN_LOOPBACK_VOLUME",
                           "HALYN_CLEVEL",
                           "HALYN_VOICE_SERVICE_HOST",
                           "HALYN_VOICE_SERVICE_PORT",
                           "HALYN_RENDER_SILENCE_DYE",
                           "HALYN_FORCE_NO_AEC",
                           "HALYN_FORCE_NO_AGC",
                           "HALYN_FORCE_NO_VAD",
                           "HALYN_FORCE_NO_AUTOVAD",
                           "HALYN_USE_ACCESS_TOKENS"};
    // Clears whatever the test process inherited, so the captured output depends on this test
    // alone.
    for (const char *n : names) unsetenv(n);
    testing::internal::CaptureStdout();
    hn_print_env("x-");
    // With no name set nothing is printed at all, not even the prefix.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    // Set in the reverse of the expected order for these two, so the output order must come from
    // the table. HALYN_CLEVEL is set but empty and still gets a line, while a name outside the
    // table gets none.
    setenv("HALYN_USE_ACCESS_TOKENS", "last", 1);
    setenv("HALYN_BLOCK_OUTBOUND_SIP", "first", 1);
    setenv("HALYN_CLEVEL", "", 1);
    setenv("HALYN_NOT_LISTED", "1", 1);
    testing::internal::CaptureStdout();
    hn_print_env("> ");
    EXPECT_EQ("> HALYN_BLOCK_OUTBOUND_SIP: first\n> HALYN_CLEVEL: \n> HALYN_USE_ACCESS_TOKENS: last\n",
              testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    // A null prefix prints the same lines with nothing in front.
    hn_print_env(nullptr);
    EXPECT_EQ("HALYN_BLOCK_OUTBOUND_SIP: first\nHALYN_CLEVEL: \nHALYN_USE_ACCESS_TOKENS: last\n",
              testing::internal::GetCapturedStdout());
    for (const char *n : {"HALYN_USE_ACCESS_TOKENS", "HALYN_BLOCK_OUTBOUND_SIP", "HALYN_CLEVEL", "HALYN_NOT_LISTED"})
        unsetenv(n);
    EXPECT_EQ(31u, sizeof names / sizeof names[0]);
}

TEST(CrashData, KeepsThePointer) {
    extern const char *gAppCrashData;
    // Static, because the library keeps the address and not a copy: the text must live as long as
    // it is registered.
    static const char text[] = "level 3";
    hn_set_application_crash_data(text);
    // Compares addresses, not characters, so a copy with the same text would fail.
    EXPECT_EQ(text, gAppCrashData);
    hn_set_application_crash_data(nullptr);
    // Null is turned into an empty string, so readers of the global need no null check after this
    // call. Here the characters are compared, as the address of that string is not known.
    EXPECT_STREQ("", gAppCrashData);
}
