// The process's numeric locale switched to one whose decimal separator is a
// comma (scripts/test generates de_DE.UTF-8), for tests that show number
// texts do not depend on it. Restores "C" when it goes.
#pragma once

#include <clocale>

namespace HalynTest {

class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) {
                m_active = true;
                break;
            }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

    // False when no such locale is installed (the test should skip).
    bool Active() const { return m_active; }

private:
    bool m_active = false;
};

}  // namespace HalynTest
