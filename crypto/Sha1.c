/*
 * Turns bytes into a SHA-1 digest by folding 64-byte blocks into five chaining words.
 * addon_sha1_update compresses whole blocks straight from the caller's data and keeps a rest of
 * under 64 bytes in the context; addon_sha1_final pads that rest, writes the digest and wipes the
 * context. Block work goes through addon_sha1_compress or addon_sha1_compress2, which ask about
 * the SHA instructions on each call; both code paths leave the same value in h, so they can
 * alternate within one message. A context needs addon_sha1_init before its first update and again
 * after final.
 */
#include "Sha1.h"

#include <string.h>

#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ADDON_SHA_NI 1
#endif

/* Stores through a volatile pointer have to be carried out, whereas a memset of memory that is not
   read again may be dropped. */
void
addon_crypto_clear(void *p, size_t length) {
    volatile uint8_t *v = (volatile uint8_t *)p;

    while (length--) {
	*v++ = 0;
    }
}

/* n must lie between 1 and 31, since n = 0 would shift right by 32, which C leaves undefined; the
   calls here use 1, 5 and 30. */
static uint32_t
rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

/* Built from single bytes, so p needs no alignment and the machine's byte order does not matter.
   The casts come before the shifts because p[0] << 24 could overflow an int. */
static uint32_t
load_be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

/* Updates h in place after each block, so one call for n blocks equals n calls for one block; with
   nblocks 0 h keeps its value. */
void
addon_sha1_compress_portable(uint32_t h[5], const uint8_t *blocks, size_t nblocks) {
    uint32_t w[16];
    uint32_t a, b, c, d, e, f, t;
    int i;

    for (; nblocks > 0; nblocks--, blocks += ADDON_SHA1_BLOCK_LENGTH) {
	for (i = 0; i < 16; i++) {
	    w[i] = load_be32(blocks + 4 * i);
	}
	a = h[0];
	b = h[1];
	c = h[2];
	d = h[3];
	e = h[4];
	for (i = 0; i < 80; i++) {
	    if (i >= 16) {
		/* Word i needs the words 3, 8, 14 and 16 places back, so a ring of 16 is enough. At i = 16
		   these are w[13], w[8], w[2] and w[0], and the new word replaces w[0], which no later
		   round reads. */
		w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
	    }
	    /* f takes in the round constant as well, so the step below is the same for all four groups
	       of twenty rounds. */
	    if (i < 20) {
		f = ((b & c) | (~b & d)) + 0x5A827999u;
	    }
	    else if (i < 40) {
		f = (b ^ c ^ d) + 0x6ED9EBA1u;
	    }
	    else if (i < 60) {
		f = ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDCu;
	    }
	    else {
		f = (b ^ c ^ d) + 0xCA62C1D6u;
	    }
	    /* Computed before the variables move down, because it needs the old a and e. */
	    t = rol(a, 5) + f + e + w[i & 15];
	    e = d;
	    d = c;
	    c = rol(b, 30);
	    b = a;
	    a = t;
	}
	/* Adding to the old value, modulo 2^32, gives the chaining value that the next block starts
	   from. */
	h[0] += a;
	h[1] += b;
	h[2] += c;
	h[3] += d;
	h[4] += e;
    }
    /* w still holds words made from the last block, which can be key material when HMAC runs on
       this code. */
    addon_crypto_clear(w, sizeof(w));
}

#ifdef ADDON_SHA_NI
/* Four rounds per step. Step i works on message vector W[i % 4] (rounds
   4i to 4i+3); the message schedule for later steps is advanced on the
   way (msg1 three steps ahead, the XOR two steps ahead, msg2 one step
   ahead). E alternates between two registers: the rounds of one step take
   the E that the step before saved. */
#define SHA1_STEP(i, abcd, e0, e1, w)                                         \
    do {                                                                      \
	if ((i) == 0) {                                                       \
	    e0 = _mm_add_epi32(e0, w[0]);                                     \
	    e1 = abcd;                                                        \
	    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);                          \
	}                                                                     \
	else if ((i) & 1) {                                                   \
	    e1 = _mm_sha1nexte_epu32(e1, w[(i) & 3]);                         \
	    e0 = abcd;                                                        \
	    if ((i) >= 3 && (i) <= 18)                                        \
		w[((i) + 1) & 3] = _mm_sha1msg2_epu32(w[((i) + 1) & 3], w[(i) & 3]); \
	    abcd = _mm_sha1rnds4_epu32(abcd, e1, (i) / 5);                    \
	}                                                                     \
	else {                                                                \
	    e0 = _mm_sha1nexte_epu32(e0, w[(i) & 3]);                         \
	    e1 = abcd;                                                        \
	    if ((i) >= 3 && (i) <= 18)                                        \
		w[((i) + 1) & 3] = _mm_sha1msg2_epu32(w[((i) + 1) & 3], w[(i) & 3]); \
	    abcd = _mm_sha1rnds4_epu32(abcd, e0, (i) / 5);                    \
	}                                                                     \
	if ((i) >= 1 && (i) <= 16)                                            \
	    w[((i) + 3) & 3] = _mm_sha1msg1_epu32(w[((i) + 3) & 3], w[(i) & 3]); \
	if ((i) >= 2 && (i) <= 17)                                            \
	    w[((i) + 2) & 3] = _mm_xor_si128(w[((i) + 2) & 3], w[(i) & 3]);   \
    } while (0)

/* All 80 rounds of one block, for the given registers. */
#define SHA1_ROUNDS(abcd, e0, e1, w)                                          \
    do {                                                                      \
	SHA1_STEP(0, abcd, e0, e1, w);                                        \
	SHA1_STEP(1, abcd, e0, e1, w);                                        \
	SHA1_STEP(2, abcd, e0, e1, w);                                        \
	SHA1_STEP(3, abcd, e0, e1, w);                                        \
	SHA1_STEP(4, abcd, e0, e1, w);                                        \
	SHA1_STEP(5, abcd, e0, e1, w);                                        \
	SHA1_STEP(6, abcd, e0, e1, w);                                        \
	SHA1_STEP(7, abcd, e0, e1, w);                                        \
	SHA1_STEP(8, abcd, e0, e1, w);                                        \
	SHA1_STEP(9, abcd, e0, e1, w);                                        \
	SHA1_STEP(10, abcd, e0, e1, w);                                       \
	SHA1_STEP(11, abcd, e0, e1, w);                                       \
	SHA1_STEP(12, abcd, e0, e1, w);                                       \
	SHA1_STEP(13, abcd, e0, e1, w);                                       \
	SHA1_STEP(14, abcd, e0, e1, w);                                       \
	SHA1_STEP(15, abcd, e0, e1, w);                                       \
	SHA1_STEP(16, abcd, e0, e1, w);                                       \
	SHA1_STEP(17, abcd, e0, e1, w);                                       \
	SHA1_STEP(18, abcd, e0, e1, w);                                       \
	SHA1_STEP(19, abcd, e0, e1, w);                                       \
    } while (0)

/* 32-bit Windows keeps the stack 4-byte aligned; the vector code realigns it. */
#ifdef __i386__
#define ADDON_REALIGN __attribute__((force_align_arg_pointer))
#else
#define ADDON_REALIGN
#endif

/* Call it only after addon_cpu_sha_ni returned 1. The state stays in registers from block to block
   and goes back to h after the last one. */
__attribute__((target("sha,ssse3,sse4.1"))) ADDON_REALIGN static void
compress_sha_ni(uint32_t h[5], const uint8_t *blocks, size_t nblocks) {
    /* Reverses all 16 bytes of a vector: each word is read as big-endian, and the first message
       word lands in the top lane, where the SHA instructions take it. */
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd, e0, e1, abcd_saved, e0_saved;
    __m128i w[4];
    int k;

    /* 0x1B reverses the four lanes, so h[0] moves to the top lane. */
    abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
    /* E sits in the top lane; the zeros below let step 0 add w[0] without changing its other three
       words. */
    e0 = _mm_set_epi32((int)h[4], 0, 0, 0);

    for (; nblocks > 0; nblocks--, blocks += ADDON_SHA1_BLOCK_LENGTH) {
	abcd_saved = abcd;
	e0_saved = e0;
	for (k = 0; k < 4; k++) {
	    w[k] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 16 * k)), byte_swap);
	}
	SHA1_ROUNDS(abcd, e0, e1, w);
	/* e0 holds the state from before the last four rounds. Its a, rotated by 30, is now E, and the
	   instruction adds the saved E to it. The lower lanes come from e0_saved and stay zero, as
	   step 0 of the next block needs. */
	e0 = _mm_sha1nexte_epu32(e0, e0_saved);
	abcd = _mm_add_epi32(abcd, abcd_saved);
    }

    /* The same shuffle undoes the lane reversal; E is read from lane 3. */
    _mm_storeu_si128((__m128i *)h, _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

/* One block each for two independent chaining values. The rounds of one
   block depend on each other all the way; two blocks side by side keep
   the SHA unit busy while each waits for its previous round. */
__attribute__((target("sha,ssse3,sse4.1"))) ADDON_REALIGN static void
compress2_sha_ni(uint32_t ha[5], const uint8_t *a, uint32_t hb[5], const uint8_t *b) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd_a, e0_a, e1_a, abcd_a_saved, e0_a_saved, w_a[4];
    __m128i abcd_b, e0_b, e1_b, abcd_b_saved, e0_b_saved, w_b[4];
    int k;

    /* With one block per side there is no loop, so the values to be added at the end are saved
       while loading. */
    abcd_a = abcd_a_saved = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)ha), 0x1B);
    e0_a = e0_a_saved = _mm_set_epi32((int)ha[4], 0, 0, 0);
    abcd_b = abcd_b_saved = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)hb), 0x1B);
    e0_b = e0_b_saved = _mm_set_epi32((int)hb[4], 0, 0, 0);
    for (k = 0; k < 4; k++) {
	w_a[k] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(a + 16 * k)), byte_swap);
	w_b[k] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(b + 16 * k)), byte_swap);
    }
/* The two sides share no register. i has to be a literal, because i / 5 becomes an immediate
   operand that selects the round function: step 7 covers rounds 28 to 31 and gives 1. */
#define SHA1_STEP2(i)                                 \
    do {                                              \
	SHA1_STEP(i, abcd_a, e0_a, e1_a, w_a);        \
	SHA1_STEP(i, abcd_b, e0_b, e1_b, w_b);        \
    } while (0)
    SHA1_STEP2(0);
    SHA1_STEP2(1);
    SHA1_STEP2(2);
    SHA1_STEP2(3);
    SHA1_STEP2(4);
    SHA1_STEP2(5);
    SHA1_STEP2(6);
    SHA1_STEP2(7);
    SHA1_STEP2(8);
    SHA1_STEP2(9);
    SHA1_STEP2(10);
    SHA1_STEP2(11);
    SHA1_STEP2(12);
    SHA1_STEP2(13);
    SHA1_STEP2(14);
    SHA1_STEP2(15);
    SHA1_STEP2(16);
    SHA1_STEP2(17);
    SHA1_STEP2(18);
    SHA1_STEP2(19);
#undef SHA1_STEP2
    /* Step 19 is odd and therefore saved its state in e0, not e1, so the final E comes from e0. */
    e0_a = _mm_sha1nexte_epu32(e0_a, e0_a_saved);
    abcd_a = _mm_add_epi32(abcd_a, abcd_a_saved);
    e0_b = _mm_sha1nexte_epu32(e0_b, e0_b_saved);
    abcd_b = _mm_add_epi32(abcd_b, abcd_b_saved);
    _mm_storeu_si128((__m128i *)ha, _mm_shuffle_epi32(abcd_a, 0x1B));
    ha[4] = (uint32_t)_mm_extract_epi32(e0_a, 3);
    _mm_storeu_si128((__m128i *)hb, _mm_shuffle_epi32(abcd_b, 0x1B));
    hb[4] = (uint32_t)_mm_extract_epi32(e0_b, 3);
}
#endif

/* Asks on each call, so forcing the portable code takes effect even in the middle of a message. */
void
addon_sha1_compress(uint32_t h[5], const uint8_t *blocks, size_t nblocks) {
#ifdef ADDON_SHA_NI
    if (addon_cpu_sha_ni()) {
	compress_sha_ni(h, blocks, nblocks);
	return;
    }
#endif
    addon_sha1_compress_portable(h, blocks, nblocks);
}

/* ha and hb must be different arrays: the SHA code loads both before it stores either, so with a
   shared one the result for a would be lost. */
void
addon_sha1_compress2(uint32_t ha[5], const uint8_t *a, uint32_t hb[5], const uint8_t *b) {
#ifdef ADDON_SHA_NI
    if (addon_cpu_sha_ni()) {
	compress2_sha_ni(ha, a, hb, b);
	return;
    }
#endif
    addon_sha1_compress_portable(ha, a, 1);
    addon_sha1_compress_portable(hb, b, 1);
}

void
addon_sha1_init(addon_sha1_t *ctx) {
    ctx->h[0] = 0x67452301u;
    ctx->h[1] = 0xEFCDAB89u;
    ctx->h[2] = 0x98BADCFEu;
    ctx->h[3] = 0x10325476u;
    ctx->h[4] = 0xC3D2E1F0u;
    ctx->length = 0;
    /* With buffered at 0 the buffer's contents do not count, so they are left unset. */
    ctx->buffered = 0;
}

void
addon_sha1_update(addon_sha1_t *ctx, const void *data, size_t length) {
    const uint8_t *p = (const uint8_t *)data;
    size_t n;

    if (length == 0) {
	return; /* data may be a null pointer then */
    }
    ctx->length += length;
    /* A started block is filled first, since blocks must be compressed in message order. With 60
       bytes buffered and 200 new ones, 4 complete the block, 192 go through as three whole blocks
       and 4 are kept. */
    if (ctx->buffered > 0) {
	n = ADDON_SHA1_BLOCK_LENGTH - ctx->buffered;
	if (n > length) {
	    n = length;
	}
	memcpy(ctx->buffer + ctx->buffered, p, n);
	ctx->buffered += n;
	p += n;
	length -= n;
	/* Still short of a block, so the input is used up. */
	if (ctx->buffered < ADDON_SHA1_BLOCK_LENGTH) {
	    return;
	}
	addon_sha1_compress(ctx->h, ctx->buffer, 1);
	ctx->buffered = 0;
    }
    n = length / ADDON_SHA1_BLOCK_LENGTH;
    if (n > 0) {
	addon_sha1_compress(ctx->h, p, n);
	p += n * ADDON_SHA1_BLOCK_LENGTH;
	length -= n * ADDON_SHA1_BLOCK_LENGTH;
    }
    /* length is below 64 here. Between calls the buffer is thus never full, and addon_sha1_final
       can rely on room for its 0x80 byte. */
    memcpy(ctx->buffer, p, length);
    ctx->buffered = length;
}

void
addon_sha1_final(addon_sha1_t *ctx, uint8_t digest[ADDON_SHA1_DIGEST_LENGTH]) {
    /* Counts the message alone; the padding goes straight into the buffer and does not change
       ctx->length. */
    uint64_t bits = ctx->length * 8;
    size_t i;

    ctx->buffer[ctx->buffered++] = 0x80;
    /* The bit count needs bytes 56 to 63. A rest of 55 bytes is 56 with the marker and still fits;
       a rest of 56 becomes 57, so this block is closed with zeros and the count goes into one
       more. */
    if (ctx->buffered > ADDON_SHA1_BLOCK_LENGTH - 8) {
	memset(ctx->buffer + ctx->buffered, 0, ADDON_SHA1_BLOCK_LENGTH - ctx->buffered);
	addon_sha1_compress(ctx->h, ctx->buffer, 1);
	ctx->buffered = 0;
    }
    /* buffered is at most 56 here, so the size cannot go below zero. */
    memset(ctx->buffer + ctx->buffered, 0, ADDON_SHA1_BLOCK_LENGTH - 8 - ctx->buffered);
    for (i = 0; i < 8; i++) {
	/* Big-endian: i = 0 puts the lowest byte at index 63, i = 7 the highest at index 56. */
	ctx->buffer[ADDON_SHA1_BLOCK_LENGTH - 1 - i] = (uint8_t)(bits >> (8 * i));
    }
    addon_sha1_compress(ctx->h, ctx->buffer, 1);
    for (i = 0; i < 5; i++) {
	digest[4 * i] = (uint8_t)(ctx->h[i] >> 24);
	digest[4 * i + 1] = (uint8_t)(ctx->h[i] >> 16);
	digest[4 * i + 2] = (uint8_t)(ctx->h[i] >> 8);
	digest[4 * i + 3] = (uint8_t)ctx->h[i];
    }
    /* Comes after the digest is copied out, as it wipes h as well. */
    addon_crypto_clear(ctx, sizeof(*ctx));
}

/* The local context needs no clearing here because addon_sha1_final does it. With length 0 data
   may be null, and the result is the digest of the empty message. */
void
addon_sha1(const void *data, size_t length, uint8_t digest[ADDON_SHA1_DIGEST_LENGTH]) {
    addon_sha1_t ctx;

    addon_sha1_init(&ctx);
    addon_sha1_update(&ctx, data, length);
    addon_sha1_final(&ctx, digest);
}
