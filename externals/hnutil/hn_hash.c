/* The identity hash of user and session URIs. */
#include "halyn/hn_util.h"

#include <string.h>

unsigned long hn_hash(const void *data, size_t length) { return hashlittle(data, data ? length : 0, 0); }

unsigned long hn_str_hash(const char *text) { return hashlittle(text, text ? strlen(text) : 0, 0); }
