// Word tables shared by the channel types.
#pragma once

#include "sdk/ApiMessages/Common/ApmRecord.h"

// Mute scope: "Audio" and "Text" in any letter case, anything else reads as
// 0; values outside the table are written "All".
inline constexpr ApmWord kChannelScopeWords[] = {{0, "All"}, {1, "Audio"}, {2, "Text"}};
inline constexpr ApmWords kChannelScope{kChannelScopeWords, 3, "All", false, 0};
