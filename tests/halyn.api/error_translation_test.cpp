#include <gtest/gtest.h>

#include "halyn.api/CommandHandler.h"
#include "halyn.api/TraceNames.h"

using HalynApi::CommandHandler;
using HalynSystem::String;

TEST(TranslateErrorCodes, RowsAndPassThrough) {
    struct Case {
        int code;
        const char *start;
        int expected;
        const char *text;
    } cases[] = {
        {3016, "x", 3016, "x"},
        {3081, "", 1087, ""},
        {3083, "kept", 1089, "kept"},
        {3094, "", 1008, "Invalid URI."},
        {3095, "", 1008, "Invalid Channel URI."},
        {3001, "", 1008, "Invalid Parameter."},
        {3021, "", 7009, "Unable to open capture device"},
        {3023, "", 7006, "Unable to open capture device"},
        {3058, "", 1074,
         "A user may not log into the same SDK multiple times. The multi-login feature only supports different "
         "users logging into the SDK at the same time."},
        {3098, "", 1100, "Call Terminated by the server."},
        {60017, "", 404, "Not Found."},
        {60018, "", 403, "(491) You have entered the wrong password"},
        {60011, "", 20302, "Invalid SIP URI."},
        {30013, "", 30013, "Error Parsing XML: Error document empty. row 0 col 0"},
        {20405, "", 20405, "Failed updating account. Account id not found. ( 1100 )"},
        {0, "", 0, ""},
        {10007, "", 10007, ""},
        {404, "", 404, "Not Found."},
        {2999, "y", 2999, "y"},
        {3099, "", 3099, ""},
        {60019, "", 60019, ""},
        {-2143058153, "", 10006, "couldn't resolve host name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        String text(c.start);
        EXPECT_EQ(c.expected, CommandHandler::TranslateErrorCodes(c.code, text));
        EXPECT_STREQ(c.text, text.c_str());
    }
}

TEST(TranslateErrorCodes, EveryUnlistedClientCodePassesUnchanged) {
    const int unlisted[] = {3016, 3020, 3053, 3054, 3055, 3056, 3057, 3065, 3067, 3068, 3069,
                            3070, 3071, 3072, 3073, 3076, 3077, 3078, 3080, 3091, 3092};
    int passed = 0;
    for (int code = 3001; code <= 3098; ++code) {
        String text("t");
        if (CommandHandler::TranslateErrorCodes(code, text) == code && text == String("t")) ++passed;
    }
    EXPECT_EQ(static_cast<int>(sizeof unlisted / sizeof unlisted[0]), passed);
    for (int code : unlisted) {
        String text("t");
        EXPECT_EQ(code, CommandHandler::TranslateErrorCodes(code, text));
    }
}

TEST(DefaultStatusText, TableAndGaps) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {1000, "Invalid XML"},
        {1016, "The connector object is not related to the target object.h"},
        {1017, "This operation is not implemented"},
        {1013, ""},
        {1024, ""},
        {1025, ""},
        {1039, ""},
        {1054, ""},
        {1057, "Call creation failed"},
        {1058, ""},
        {10007, "Failed to connect to server"},
        {999, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(c.text, CommandHandler::DefaultStatusText(c.code));
    }
}

TEST(TraceNames, StatesAndNumbers) {
    EXPECT_STREQ("login_state_logged_in", HalynApi::LoginStateName(1).c_str());
    EXPECT_STREQ("login_state_error", HalynApi::LoginStateName(100).c_str());
    EXPECT_STREQ("7", HalynApi::LoginStateName(7).c_str());
    EXPECT_STREQ("session_media_disconnecting", HalynApi::SessionMediaStateName(7).c_str());
    EXPECT_STREQ("session_media_none", HalynApi::SessionMediaStateName(0).c_str());
    EXPECT_STREQ("-1", HalynApi::SessionMediaStateName(-1).c_str());
}

TEST(RateShapingExemptions, TableOfExemptTypes) {
    const int exempt[] = {0,  5,   6,   12,  13,  14,  15,  22,  23,  26,  27,  28,  29, 61, 62,
                          63, 64,  65,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96, 97, 98,
                          99, 100, 106, 109, 110, 117, 120, 121, 124, 129, 133, 136, 137};
    int count = 0;
    for (int t = 0; t <= 137; ++t) count += CommandHandler::IsExemptFromRateShaping(t);
    EXPECT_EQ(static_cast<int>(sizeof exempt / sizeof exempt[0]), count);
    for (int t : exempt) EXPECT_TRUE(CommandHandler::IsExemptFromRateShaping(t)) << t;
    EXPECT_FALSE(CommandHandler::IsExemptFromRateShaping(1));
    EXPECT_FALSE(CommandHandler::IsExemptFromRateShaping(3));
    EXPECT_FALSE(CommandHandler::IsExemptFromRateShaping(86));
}
