/* lookup3 by Bob Jenkins, May 2006, public domain. Words are read with memcpy
 * instead of the original's aligned fast paths; on a little-endian machine the
 * results are those of the published hashlittle for every input. */
#include "halyn/hn_util.h"

#include <string.h>

/* x has to be a uint32_t and k within 1 to 31, since a shift by 32 would be undefined. */
#define ROT(x, k) (((x) << (k)) | ((x) >> (32 - (k))))

/* Stirs one block into the state in place. The arguments are evaluated many times, so they must be
   plain lvalues without side effects. */
#define MIX(a, b, c)     \
    do {                 \
        a -= c;          \
        a ^= ROT(c, 4);  \
        c += b;          \
        b -= a;          \
        b ^= ROT(a, 6);  \
        a += c;          \
        c -= b;          \
        c ^= ROT(b, 8);  \
        b += a;          \
        a -= c;          \
        a ^= ROT(c, 16); \
        c += b;          \
        b -= a;          \
        b ^= ROT(a, 19); \
        a += c;          \
        c -= b;          \
        c ^= ROT(b, 4);  \
        b += a;          \
    } while (0)

/* Runs once, after the last block has been added. c is written last, and it is the word the
   single-result hashes return. */
#define FINAL(a, b, c)   \
    do {                 \
        c ^= b;          \
        c -= ROT(b, 14); \
        a ^= c;          \
        a -= ROT(c, 11); \
        b ^= a;          \
        b -= ROT(a, 25); \
        c ^= b;          \
        c -= ROT(b, 16); \
        a ^= c;          \
        a -= ROT(c, 4);  \
        b ^= a;          \
        b -= ROT(a, 14); \
        c ^= b;          \
        c -= ROT(b, 24); \
    } while (0)

/* Builds the word from single bytes, so the key needs no alignment and the machine's byte order
   does not matter. Bytes 1, 2, 0, 0 give 0x0201 here and 0x01020000 in load_big. */
static uint32_t load_little(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t load_big(const unsigned char *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static void words_core(const uint32_t *k, size_t length, uint32_t *a, uint32_t *b, uint32_t *c) {
    uint32_t w[3];
    /* Strictly more than 3, so that a full last block is left for FINAL. Seven words run MIX twice
       and leave one; three words skip the loop. */
    while (length > 3) {
        memcpy(w, k, sizeof w);
        *a += w[0];
        *b += w[1];
        *c += w[2];
        MIX(*a, *b, *c);
        length -= 3;
        k += 3;
    }
    /* Zero only for an empty key, because the loop leaves 1 to 3 words behind. The state then
       stays at its seed. */
    if (length == 0) return;
    w[0] = w[1] = w[2] = 0;
    memcpy(w, k, length * sizeof(uint32_t));
    *a += w[0];
    *b += w[1];
    *c += w[2];
    FINAL(*a, *b, *c);
}

uint32_t hashword(const uint32_t *k, size_t length, uint32_t initval) {
    uint32_t a, b, c;
    /* length << 2 is the size in bytes, so on a little-endian machine n words hash to the same
       value as hashlittle over those 4 * n bytes. */
    a = b = c = 0xdeadbeef + (((uint32_t)length) << 2) + initval;
    words_core(k, length, &a, &b, &c);
    return c;
}

void hashword2(const uint32_t *k, size_t length, uint32_t *pc, uint32_t *pb) {
    uint32_t a, b, c;
    /* *pc and *pb are seeds on entry and results on return. With *pb zero, *pc ends as hashword
       would return it for the old *pc as initval. */
    a = b = c = 0xdeadbeef + ((uint32_t)(length << 2)) + *pc;
    c += *pb;
    words_core(k, length, &a, &b, &c);
    *pc = c;
    *pb = b;
}

/* No byte at all means no final mixing, as in the original. */
static void bytes_core(const unsigned char *k, size_t length, int big, uint32_t *a, uint32_t *b, uint32_t *c) {
    uint32_t (*load)(const unsigned char *) = big ? load_big : load_little;
    while (length > 12) {
        *a += load(k);
        *b += load(k + 4);
        *c += load(k + 8);
        MIX(*a, *b, *c);
        length -= 12;
        k += 12;
    }
    if (length == 0) return;
    /* The last 1 to 12 bytes, zero-padded: missing bytes add nothing. */
    unsigned char tail[12] = {0};
    memcpy(tail, k, length);
    *a += load(tail);
    *b += load(tail + 4);
    *c += load(tail + 8);
    FINAL(*a, *b, *c);
}

uint32_t hashlittle(const void *key, size_t length, uint32_t initval) {
    uint32_t a, b, c;
    /* The length is part of the seed, so keys that differ just in trailing zero bytes start from
       different states even where their padded tails are equal. */
    a = b = c = 0xdeadbeef + ((uint32_t)length) + initval;
    bytes_core((const unsigned char *)key, length, 0, &a, &b, &c);
    return c;
}

void hashlittle2(const void *key, size_t length, uint32_t *pc, uint32_t *pb) {
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + ((uint32_t)length) + *pc;
    c += *pb;
    bytes_core((const unsigned char *)key, length, 0, &a, &b, &c);
    *pc = c;
    *pb = b;
}

uint32_t hashbig(const void *key, size_t length, uint32_t initval) {
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + ((uint32_t)length) + initval;
    bytes_core((const unsigned char *)key, length, 1, &a, &b, &c);
    return c;
}
