/* AES block encryption (FIPS 197) for 128-, 192- and 256-bit keys, with
   the processor's AES instructions where it has them and portable code
   otherwise, many blocks per call. Only encryption: WinZip AES runs AES
   in counter mode, which decrypts by encrypting the counter. */
#ifndef ADDON_CRYPTO_AES_H
#define ADDON_CRYPTO_AES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADDON_AES_BLOCK_LENGTH 16

typedef struct {
    uint8_t round_keys[15 * ADDON_AES_BLOCK_LENGTH]; /* the expanded key, bytes in FIPS 197 order */
    int rounds;                                      /* 10, 12 or 14 */
    int use_aes_ni;                                  /* chosen when the key was set */
} addon_aes_t;

/* key_length in bytes: 16, 24 or 32. Returns 0 for any other length. */
int addon_aes_set_key(addon_aes_t *aes, const uint8_t *key, size_t key_length);
/* Encrypts nblocks 16-byte blocks, each on its own (ECB); in and out may be the same. */
void addon_aes_encrypt_blocks(const addon_aes_t *aes, const uint8_t *in, uint8_t *out, size_t nblocks);
void addon_aes_clear(addon_aes_t *aes);

#ifdef __cplusplus
}
#endif

#endif
