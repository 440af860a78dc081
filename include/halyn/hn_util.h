/* Hashing and bounded text helpers exported by Halyn. */
#ifndef HALYN_HN_UTIL_H
#define HALYN_HN_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

HN_EXTERN_C_END

#endif
