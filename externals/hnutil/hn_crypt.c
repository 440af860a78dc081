/*
 * Wraps one-shot libcrypto calls so that the digest is either complete or all zero, with the
 * return value telling which.
 */
#include "hn_crypt.h"

#include <limits.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

int hn_sha1(const void *data, size_t length, unsigned char digest[HN_SHA1_LENGTH]) {
    memset(digest, 0, HN_SHA1_LENGTH);
    unsigned int written = 0;
    static const unsigned char nothing = 0;
    /* A null data pointer hashes as the empty message whatever length says; nothing supplies a
       valid address for it. */
    if (!EVP_Digest(data ? data : &nothing, data ? length : 0, digest, &written, EVP_sha1(), NULL) ||
        written != HN_SHA1_LENGTH) {
        memset(digest, 0, HN_SHA1_LENGTH);
        return 0;
    }
    return 1;
}

int hn_hmac_sha256(const void *key, size_t keyLength, const void *data, size_t length,
                   unsigned char digest[HN_SHA256_LENGTH]) {
    memset(digest, 0, HN_SHA256_LENGTH);
    static const unsigned char nothing = 0;
    /* HMAC takes the key length as an int, so a longer one is refused before the cast could change
       it. */
    if (keyLength > INT_MAX) return 0;
    unsigned int written = 0;
    if (!HMAC(EVP_sha256(), key ? key : &nothing, key ? (int)keyLength : 0,
              data ? (const unsigned char *)data : &nothing, data ? length : 0, digest, &written) ||
        written != HN_SHA256_LENGTH) {
        memset(digest, 0, HN_SHA256_LENGTH);
        return 0;
    }
    return 1;
}
