/*
 * Reports a failed container assertion on stderr and aborts the process, so callers can rely on it
 * not returning.
 */
#include "halyn.system/Pair.h"

#include <cstdio>
#include <cstdlib>

namespace HalynSystem {

void ContainerAssertFailed(const char *file, int line, const char *function, const char *expression) {
    std::fprintf(stderr, "assertion failed: %s:%d (%s), %s\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

}  // namespace HalynSystem
