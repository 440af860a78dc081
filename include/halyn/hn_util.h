/* Hashing and bounded text helpers exported by Halyn. */
#ifndef HALYN_HN_UTIL_H
#define HALYN_HN_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* The 32-bit identity hash: hashlittle(data, length, 0). Voice packets carry
 * it, so it must never change. */
HN_EXPORT unsigned long hn_hash(const void *data, size_t length);
/* hashlittle over the text's bytes without the terminator, seed 0; null hashes
 * like the empty text. */
HN_EXPORT unsigned long hn_str_hash(const char *text);

/* Bob Jenkins' lookup3 (2006), with its published signatures and results.
 * The byte hashes read their input through memcpy, so any alignment will do. */
HN_EXPORT uint32_t hashword(const uint32_t *k, size_t length, uint32_t initval);
HN_EXPORT void hashword2(const uint32_t *k, size_t length, uint32_t *pc, uint32_t *pb);
HN_EXPORT uint32_t hashlittle(const void *key, size_t length, uint32_t initval);
HN_EXPORT void hashlittle2(const void *key, size_t length, uint32_t *pc, uint32_t *pb);
HN_EXPORT uint32_t hashbig(const void *key, size_t length, uint32_t initval);

/* Copies at most size - 1 bytes of source, pads with 0 bytes like strncpy and
 * always terminates at destination[size - 1]. A size of 0 or less, or a null
 * destination, writes nothing; a null source copies as the empty text. */
HN_EXPORT void hn_strncpy(char *destination, const char *source, int size);
/* vsnprintf into at most size bytes, always terminated at destination[size - 1].
 * Returns vsnprintf's result; a size of 0 or less, or a null destination or
 * format, writes nothing and returns -1. */
HN_EXPORT int hn_snprintf(char *destination, int size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

HN_EXTERN_C_END

#endif
