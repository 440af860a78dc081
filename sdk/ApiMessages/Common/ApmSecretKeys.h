// The elements whose text is a secret (passwords, tokens, signed grants).
// Record XML that goes into a log is masked on exactly these names, and every
// field table marks the same elements Secret; a test keeps the two in step.
#pragma once

#include <cstddef>

inline constexpr const char *kStripPasswordKeys[] = {
    "AccountPassword", "Password", "ProtectedPassword", "AdminPassword",
    "AuthToken",       "AppToken", "AccessToken",       "GrantDocument",
};
inline constexpr size_t kStripPasswordKeyCount = sizeof(kStripPasswordKeys) / sizeof(kStripPasswordKeys[0]);
