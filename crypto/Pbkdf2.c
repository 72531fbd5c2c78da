#include "Pbkdf2.h"

#include <string.h>

static void
store_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static void
digest_to_bytes(const uint32_t h[5], uint8_t *out) {
    int i;

    for (i = 0; i < 5; i++) {
	store_be32(out + 4 * i, h[i]);
    }
}

/* A block holding a 20-byte message after one hashed block (the HMAC
   pad): the message, 0x80, zeros and the bit length (64 + 20) * 8 = 672. */
static void
init_digest_block(uint8_t block[ADDON_SHA1_BLOCK_LENGTH]) {
    memset(block, 0, ADDON_SHA1_BLOCK_LENGTH);
    block[ADDON_SHA1_DIGEST_LENGTH] = 0x80;
    block[ADDON_SHA1_BLOCK_LENGTH - 2] = 0x02;
    block[ADDON_SHA1_BLOCK_LENGTH - 1] = 0xA0;
}

void
addon_hmac_sha1_init(addon_hmac_sha1_t *ctx, const uint8_t *key, size_t key_length) {
    uint8_t pad[ADDON_SHA1_BLOCK_LENGTH];
    uint8_t hashed[ADDON_SHA1_DIGEST_LENGTH];
    size_t i;

    if (key_length > ADDON_SHA1_BLOCK_LENGTH) {
	addon_sha1(key, key_length, hashed);
	key = hashed;
	key_length = sizeof(hashed);
    }
    memset(pad, 0x36, sizeof(pad));
    for (i = 0; i < key_length; i++) {
	pad[i] ^= key[i];
    }
    addon_sha1_init(&ctx->inner);
    addon_sha1_update(&ctx->inner, pad, sizeof(pad));
    for (i = 0; i < sizeof(pad); i++) {
	pad[i] ^= 0x36 ^ 0x5c;
    }
    ctx->outer[0] = 0x67452301u;
    ctx->outer[1] = 0xEFCDAB89u;
    ctx->outer[2] = 0x98BADCFEu;
    ctx->outer[3] = 0x10325476u;
    ctx->outer[4] = 0xC3D2E1F0u;
    addon_sha1_compress(ctx->outer, pad, 1);
    addon_crypto_clear(pad, sizeof(pad));
    addon_crypto_clear(hashed, sizeof(hashed));
}

void
addon_hmac_sha1_update(addon_hmac_sha1_t *ctx, const void *data, size_t length) {
    addon_sha1_update(&ctx->inner, data, length);
}

void
addon_hmac_sha1_final(addon_hmac_sha1_t *ctx, uint8_t mac[ADDON_SHA1_DIGEST_LENGTH]) {
    uint8_t block[ADDON_SHA1_BLOCK_LENGTH];

    init_digest_block(block);
    addon_sha1_final(&ctx->inner, block);
    addon_sha1_compress(ctx->outer, block, 1);
    digest_to_bytes(ctx->outer, mac);
    addon_crypto_clear(block, sizeof(block));
    addon_crypto_clear(ctx, sizeof(*ctx));
}

void
addon_hmac_sha1(const uint8_t *key, size_t key_length, const void *data, size_t length,
		uint8_t mac[ADDON_SHA1_DIGEST_LENGTH]) {
    addon_hmac_sha1_t ctx;

    addon_hmac_sha1_init(&ctx, key, key_length);
    addon_hmac_sha1_update(&ctx, data, length);
    addon_hmac_sha1_final(&ctx, mac);
}

/* Every round after the first hashes the 20-byte result of the round
   before: two compressions of one pre-padded block, continuing the inner
   and the outer pad state; each result is written back into the block. */
int
addon_pbkdf2_hmac_sha1(const uint8_t *password, size_t password_length, const uint8_t *salt, size_t salt_length,
		       uint32_t iterations, uint8_t *output, size_t output_length) {
    addon_hmac_sha1_t keyed, ctx;
    uint32_t h[5];
    uint8_t block[ADDON_SHA1_BLOCK_LENGTH];
    uint8_t t[ADDON_SHA1_DIGEST_LENGTH];
    uint8_t index[4];
    uint32_t number, i;
    size_t done, n, j;

    if (iterations == 0 || (uint64_t)output_length > (uint64_t)0xFFFFFFFFu * ADDON_SHA1_DIGEST_LENGTH) {
	return 0;
    }

    addon_hmac_sha1_init(&keyed, password, password_length);
    init_digest_block(block);
    for (number = 1, done = 0; done < output_length; number++, done += n) {
	n = output_length - done < ADDON_SHA1_DIGEST_LENGTH ? output_length - done : ADDON_SHA1_DIGEST_LENGTH;

	ctx = keyed;
	store_be32(index, number);
	addon_hmac_sha1_update(&ctx, salt, salt_length);
	addon_hmac_sha1_update(&ctx, index, sizeof(index));
	addon_hmac_sha1_final(&ctx, block);
	memcpy(t, block, sizeof(t));

	for (i = 1; i < iterations; i++) {
	    memcpy(h, keyed.inner.h, sizeof(h));
	    addon_sha1_compress(h, block, 1);
	    digest_to_bytes(h, block);
	    memcpy(h, keyed.outer, sizeof(h));
	    addon_sha1_compress(h, block, 1);
	    digest_to_bytes(h, block);
	    for (j = 0; j < sizeof(t); j++) {
		t[j] ^= block[j];
	    }
	}
	memcpy(output + done, t, n);
    }

    addon_crypto_clear(&keyed, sizeof(keyed));
    addon_crypto_clear(h, sizeof(h));
    addon_crypto_clear(block, sizeof(block));
    addon_crypto_clear(t, sizeof(t));
    return 1;
}
