// The mode words of the login requests (name and password, token,
// anonymous) and of the login properties, compared ignoring letter case.
// The text mode reads 0 for any word but "TextModeEnabled"; the answer and
// management modes keep their value.
#pragma once

#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

inline constexpr ApmWord kTextModeWords[] = {{text_mode_enabled, "TextModeEnabled"},
                                             {text_mode_disabled, "TextModeDisabled"}};
inline constexpr ApmWords kTextMode{kTextModeWords, 2, "TextModeDisabled", false, text_mode_disabled};
inline constexpr ApmWord kAnswerWords[] = {
    {mode_busy_answer, "BusyAnswer"}, {mode_auto_answer, "AutoAnswer"}, {mode_verify_answer, "VerifyAnswer"}};
inline constexpr ApmWords kAnswer{kAnswerWords, 3, "VerifyAnswer", true, 0};
inline constexpr ApmWord kManagementWords[] = {{mode_auto_accept, "AutoAccept"},
                                               {mode_auto_add, "AutoAdd"},
                                               {mode_block, "Block"},
                                               {mode_hide, "Hide"},
                                               {mode_application, "Application"}};
inline constexpr ApmWords kManagement{kManagementWords, 5, nullptr, true, 0};

// A flag of request record Req that reads true only for the exact text "true".
#define APM_EXACT_TRUE(m, name) ApmReadAs(APM_BOOL(Req, m, name, APM_REQ_PATH(name), Optional, 0), ApmRead::TrueExact)
