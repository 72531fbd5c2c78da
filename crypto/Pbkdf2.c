/*
 * Computes HMAC-SHA1 and derives keys from it with PBKDF2. An HMAC context holds two SHA-1 states
 * that have each taken in one pad block: init makes them, update feeds the message to the inner
 * one, and final hashes the inner digest into the outer one. PBKDF2 keys one context from the
 * password, copies it for the first round of an output block and starts later rounds from its two
 * saved chaining values, so the password is hashed into the pads once, however many rounds run.
 */
#include "Pbkdf2.h"

#include <string.h>

static void
store_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* Writes exactly 20 bytes, so a block from init_digest_block keeps its padding from byte 20 on and
   can be compressed again at once. */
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
    /* 672 is 0x02A0, so just the last two bytes of the big-endian length are non-zero. */
    block[ADDON_SHA1_BLOCK_LENGTH - 2] = 0x02;
    block[ADDON_SHA1_BLOCK_LENGTH - 1] = 0xA0;
}

void
addon_hmac_sha1_init(addon_hmac_sha1_t *ctx, const uint8_t *key, size_t key_length) {
    uint8_t pad[ADDON_SHA1_BLOCK_LENGTH];
    uint8_t hashed[ADDON_SHA1_DIGEST_LENGTH];
    size_t i;

    /* A key of exactly 64 bytes is used as it is; a longer one is replaced by its 20-byte digest. */
    if (key_length > ADDON_SHA1_BLOCK_LENGTH) {
	addon_sha1(key, key_length, hashed);
	key = hashed;
	key_length = sizeof(hashed);
    }
    /* Bytes past the end of the key stay 0x36, which equals padding the key with zeros. */
    memset(pad, 0x36, sizeof(pad));
    for (i = 0; i < key_length; i++) {
	pad[i] ^= key[i];
    }
    addon_sha1_init(&ctx->inner);
    addon_sha1_update(&ctx->inner, pad, sizeof(pad));
    /* Turns key ^ 0x36 into key ^ 0x5c without the key: key byte 0x01 is 0x37 in the inner pad and
       becomes 0x5d here. */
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
    /* The inner digest fills the 20 bytes in front of the 0x80, completing the outer message. */
    addon_sha1_final(&ctx->inner, block);
    addon_sha1_compress(ctx->outer, block, 1);
    digest_to_bytes(ctx->outer, mac);
    addon_crypto_clear(block, sizeof(block));
    /* A cleared context needs init before it can be used again. */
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

/* The first round of output block `number`: HMAC of salt and block number. */
static void
first_round(const addon_hmac_sha1_t *keyed, const uint8_t *salt, size_t salt_length, uint32_t number,
	    uint8_t block[ADDON_SHA1_BLOCK_LENGTH]) {
    /* Works on a copy, because final clears its context and the keyed one must serve further
       blocks. */
    addon_hmac_sha1_t ctx = *keyed;
    uint8_t index[4];

    store_be32(index, number);
    addon_hmac_sha1_update(&ctx, salt, salt_length);
    addon_hmac_sha1_update(&ctx, index, sizeof(index));
    addon_hmac_sha1_final(&ctx, block);
}

static void
xor_digest(uint8_t *t, const uint8_t *u) {
    size_t j;

    for (j = 0; j < ADDON_SHA1_DIGEST_LENGTH; j++) {
	t[j] ^= u[j];
    }
}

/* Every round after the first hashes the 20-byte result of the round
   before: two compressions of one pre-padded block, continuing the inner
   and the outer pad state; each result is written back into the block.
   Output blocks are made two at a time, side by side, where two remain. */
int
addon_pbkdf2_hmac_sha1(const uint8_t *password, size_t password_length, const uint8_t *salt, size_t salt_length,
		       uint32_t iterations, uint8_t *output, size_t output_length) {
    addon_hmac_sha1_t keyed;
    uint32_t ha[5], hb[5];
    uint8_t a[ADDON_SHA1_BLOCK_LENGTH], b[ADDON_SHA1_BLOCK_LENGTH];
    uint8_t ta[ADDON_SHA1_DIGEST_LENGTH], tb[ADDON_SHA1_DIGEST_LENGTH];
    uint32_t number, i;
    size_t done, n;

    /* The 64-bit product cannot overflow: the limit is 4294967295 * 20 = 85899345900 bytes. It
       also keeps the 32-bit block number from wrapping within the output. */
    if (iterations == 0 || (uint64_t)output_length > (uint64_t)0xFFFFFFFFu * ADDON_SHA1_DIGEST_LENGTH) {
	return 0;
    }

    addon_hmac_sha1_init(&keyed, password, password_length);
    init_digest_block(a);
    init_digest_block(b);
    /* For 50 bytes the first pass makes blocks 1 and 2 (40 bytes), the second makes block 3 and
       copies 10 bytes of it. */
    for (number = 1, done = 0; done < output_length; done += n) {
	n = output_length - done;
	if (n > ADDON_SHA1_DIGEST_LENGTH) {
	    /* two blocks: numbers `number` and `number + 1` */
	    first_round(&keyed, salt, salt_length, number, a);
	    first_round(&keyed, salt, salt_length, number + 1, b);
	    memcpy(ta, a, sizeof(ta));
	    memcpy(tb, b, sizeof(tb));
	    for (i = 1; i < iterations; i++) {
		/* The chaining value alone is enough: the padding in the block already counts the 64 pad
		   bytes. */
		memcpy(ha, keyed.inner.h, sizeof(ha));
		memcpy(hb, keyed.inner.h, sizeof(hb));
		addon_sha1_compress2(ha, a, hb, b);
		digest_to_bytes(ha, a);
		digest_to_bytes(hb, b);
		memcpy(ha, keyed.outer, sizeof(ha));
		memcpy(hb, keyed.outer, sizeof(hb));
		addon_sha1_compress2(ha, a, hb, b);
		digest_to_bytes(ha, a);
		digest_to_bytes(hb, b);
		xor_digest(ta, a);
		xor_digest(tb, b);
	    }
	    if (n > 2 * ADDON_SHA1_DIGEST_LENGTH) {
		n = 2 * ADDON_SHA1_DIGEST_LENGTH;
	    }
	    memcpy(output + done, ta, ADDON_SHA1_DIGEST_LENGTH);
	    /* With 30 bytes left, all of ta and the first 10 bytes of tb are copied. */
	    memcpy(output + done + ADDON_SHA1_DIGEST_LENGTH, tb, n - ADDON_SHA1_DIGEST_LENGTH);
	    number += 2;
	}
	else {
	    first_round(&keyed, salt, salt_length, number, a);
	    memcpy(ta, a, sizeof(ta));
	    for (i = 1; i < iterations; i++) {
		memcpy(ha, keyed.inner.h, sizeof(ha));
		addon_sha1_compress(ha, a, 1);
		digest_to_bytes(ha, a);
		memcpy(ha, keyed.outer, sizeof(ha));
		addon_sha1_compress(ha, a, 1);
		digest_to_bytes(ha, a);
		xor_digest(ta, a);
	    }
	    memcpy(output + done, ta, n);
	    number++;
	}
    }

    addon_crypto_clear(&keyed, sizeof(keyed));
    addon_crypto_clear(ha, sizeof(ha));
    addon_crypto_clear(hb, sizeof(hb));
    addon_crypto_clear(a, sizeof(a));
    addon_crypto_clear(b, sizeof(b));
    addon_crypto_clear(ta, sizeof(ta));
    addon_crypto_clear(tb, sizeof(tb));
    return 1;
}
