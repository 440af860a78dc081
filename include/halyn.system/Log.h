// Logging and contract checks. Safe to call from any thread.
#pragma once

namespace HalynSystem {

class Log {
public:
    // Reports a failed contract check ("Assertion Failure - '<expression>'")
    // at the error level whatever the mask; stops the process only when
    // continueExecution is false.
    static void Assert(const char *expression, const char *function, int line,
                       bool continueExecution);
};

}  // namespace HalynSystem
