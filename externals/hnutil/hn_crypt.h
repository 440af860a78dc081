// SHA-1 and HMAC-SHA256 over raw bytes (OpenSSL libcrypto).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HN_SHA1_LENGTH 20
#define HN_SHA256_LENGTH 32

// Both return 1 on success and 0 when libcrypto fails (digest left zeroed).
int hn_sha1(const void *data, size_t length, unsigned char digest[HN_SHA1_LENGTH]);
int hn_hmac_sha256(const void *key, size_t keyLength, const void *data, size_t length,
                   unsigned char digest[HN_SHA256_LENGTH]);

#ifdef __cplusplus
}
#endif
