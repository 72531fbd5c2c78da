/* HMAC-SHA1 (RFC 2104) and PBKDF2 with HMAC-SHA1 (RFC 8018), the key
   derivation of WinZip AES entries, on the SHA-1 of Sha1.h: no allocation
   and no call into the system per round. */
#ifndef ADDON_CRYPTO_PBKDF2_H
#define ADDON_CRYPTO_PBKDF2_H

#include <stddef.h>
#include <stdint.h>

#include "Sha1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    addon_sha1_t inner;
    uint32_t outer[5]; /* chaining value after the outer pad block */
} addon_hmac_sha1_t;

void addon_hmac_sha1_init(addon_hmac_sha1_t *ctx, const uint8_t *key, size_t key_length);
void addon_hmac_sha1_update(addon_hmac_sha1_t *ctx, const void *data, size_t length);
/* Writes the code and clears the context. */
void addon_hmac_sha1_final(addon_hmac_sha1_t *ctx, uint8_t mac[ADDON_SHA1_DIGEST_LENGTH]);
void addon_hmac_sha1(const uint8_t *key, size_t key_length, const void *data, size_t length,
		     uint8_t mac[ADDON_SHA1_DIGEST_LENGTH]);

/* Derives output_length bytes; 0 for no iterations or more output than
   PBKDF2 allows (2^32 - 1 blocks), 1 otherwise. */
int addon_pbkdf2_hmac_sha1(const uint8_t *password, size_t password_length, const uint8_t *salt, size_t salt_length,
			   uint32_t iterations, uint8_t *output, size_t output_length);

#ifdef __cplusplus
}
#endif

#endif
