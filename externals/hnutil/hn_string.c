/* Bounded copies that always leave a terminated text. */
#include "halyn/hn_util.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void hn_strncpy(char *destination, const char *source, int size) {
    if (!destination || size <= 0) return;
    /* strncpy adds no terminator when the source fills all size - 1 bytes, hence the explicit one
       below. */
    strncpy(destination, source ? source : "", (size_t)size - 1);
    destination[size - 1] = '\0';
}

int hn_snprintf(char *destination, int size, const char *format, ...) {
    if (!destination || !format || size <= 0) return -1;
    va_list args;
    va_start(args, format);
    /* vsnprintf returns the untruncated length, so a result of size or more means the text was
       cut. */
    int written = vsnprintf(destination, (size_t)size, format, args);
    va_end(args);
    destination[size - 1] = '\0';
    return written;
}
