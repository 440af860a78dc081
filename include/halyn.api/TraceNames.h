// Names written when the request handlers trace two state enumerations;
// any other value is written as its decimal number.
#pragma once

#include "halyn.system/String.h"

namespace HalynApi {

HalynSystem::String LoginStateName(int state);         // hn_login_state_change_state
HalynSystem::String SessionMediaStateName(int state);  // hn_session_media_state

}  // namespace HalynApi
