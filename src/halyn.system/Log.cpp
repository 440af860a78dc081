#include "halyn.system/Log.h"

#include <cstdio>
#include <cstdlib>

namespace HalynSystem {

// Interim form until the provider-based log lands: the check goes to stderr.
void Log::Assert(const char *expression, const char *function, int line, bool continueExecution) {
    char text[256];
    std::snprintf(text, sizeof text, "Assertion Failure - '%s'", expression ? expression : "");
    std::fprintf(stderr, "%s:%d %s\n", function ? function : "", line, text);
    if (!continueExecution) std::abort();
}

}  // namespace HalynSystem
