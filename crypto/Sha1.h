/* SHA-1 (FIPS 180-4): the compression function, with the processor's SHA
   instructions where it has them and portable code otherwise, and the
   usual init/update/final interface on top of it. */
#ifndef ADDON_CRYPTO_SHA1_H
#define ADDON_CRYPTO_SHA1_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADDON_SHA1_BLOCK_LENGTH 64
#define ADDON_SHA1_DIGEST_LENGTH 20

typedef struct {
    uint32_t h[5];
    uint64_t length; /* bytes hashed so far */
    uint8_t buffer[ADDON_SHA1_BLOCK_LENGTH];
    size_t buffered;
} addon_sha1_t;

/* Hashes nblocks 64-byte blocks into the chaining value h. */
void addon_sha1_compress(uint32_t h[5], const uint8_t *blocks, size_t nblocks);
/* One block each into two chaining values, side by side (faster than two
   calls where the SHA instructions are used). */
void addon_sha1_compress2(uint32_t ha[5], const uint8_t *a, uint32_t hb[5], const uint8_t *b);
/* The same as addon_sha1_compress with the portable code, whatever the processor has. */
void addon_sha1_compress_portable(uint32_t h[5], const uint8_t *blocks, size_t nblocks);

void addon_sha1_init(addon_sha1_t *ctx);
void addon_sha1_update(addon_sha1_t *ctx, const void *data, size_t length);
/* Writes the digest and clears the context. */
void addon_sha1_final(addon_sha1_t *ctx, uint8_t digest[ADDON_SHA1_DIGEST_LENGTH]);
void addon_sha1(const void *data, size_t length, uint8_t digest[ADDON_SHA1_DIGEST_LENGTH]);

/* Overwrites memory in a way the compiler keeps. */
void addon_crypto_clear(void *p, size_t length);

#ifdef __cplusplus
}
#endif

#endif
