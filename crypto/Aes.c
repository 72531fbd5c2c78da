/*
 * Expands an AES key into round keys and encrypts runs of independent 16-byte blocks with them.
 * addon_aes_set_key has to succeed first: it fills round_keys and rounds and settles in use_aes_ni
 * which code this context runs. addon_aes_encrypt_blocks then only reads the context and gives the
 * whole run to the AES-NI code or loops over the portable one; both take the same round keys and
 * yield the same output. After addon_aes_clear a key must be set again before encrypting.
 */
#include "Aes.h"

#include <string.h>

#include "CpuFeatures.h"
#include "Sha1.h" /* addon_crypto_clear */

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
/* Says only that the intrinsics can be compiled; whether the processor has the instructions is
   asked at run time. */
#define ADDON_AES_NI 1
#endif

/* Indexed by the byte to be replaced, so a uint8_t index cannot run past the end. */
static const uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,};

/* The key expansion of FIPS 197, section 5.2; both ways of encrypting use
   its round keys as they are. */
int
addon_aes_set_key(addon_aes_t *aes, const uint8_t *key, size_t key_length) {
    /* The schedule is seen as 4-byte words, word i at w + 4 * i; nk is the key length in such
       words: 4, 6 or 8. */
    uint8_t *w = aes->round_keys;
    size_t nk = key_length / 4, total, i;
    uint8_t t[4], tmp, rcon = 1;

    /* Checked before the first write, so a refused length leaves the context as it was. */
    if (key_length != 16 && key_length != 24 && key_length != 32) {
	return 0;
    }
    /* A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key gives nk = 8, 14 rounds
       and 60 words, which fill the 240 bytes of round_keys exactly. */
    aes->rounds = (int)nk + 6;
    total = 4 * ((size_t)aes->rounds + 1);
    memcpy(w, key, key_length);
    for (i = nk; i < total; i++) {
	memcpy(t, w + 4 * (i - 1), 4);
	/* The first word of each group of nk is rotated by one byte, substituted and mixed with rcon.
	   tmp keeps t[0], which is overwritten before t[3] needs it. */
	if (i % nk == 0) {
	    tmp = t[0];
	    t[0] = (uint8_t)(sbox[t[1]] ^ rcon);
	    t[1] = sbox[t[2]];
	    t[2] = sbox[t[3]];
	    t[3] = sbox[tmp];
	    /* Doubling in GF(2^8): 1, 2, 4 up to 0x80, then 0x1b and 0x36. A 16-byte key uses ten
	       constants (i = 4, 8 to 40) and so needs the reduction. */
	    rcon = (uint8_t)((rcon << 1) ^ ((rcon & 0x80) ? 0x1b : 0));
	}
	else if (nk > 6 && i % nk == 4) {
	    /* Only 32-byte keys come here: the middle word of each group of eight (i = 12, 20 and so
	       on) is substituted without rotation or constant. */
	    t[0] = sbox[t[0]];
	    t[1] = sbox[t[1]];
	    t[2] = sbox[t[2]];
	    t[3] = sbox[t[3]];
	}
	/* Reads the word nk places back, while t came from the word just before, so the words must be
	   made in ascending order. */
	w[4 * i] = (uint8_t)(w[4 * (i - nk)] ^ t[0]);
	w[4 * i + 1] = (uint8_t)(w[4 * (i - nk) + 1] ^ t[1]);
	w[4 * i + 2] = (uint8_t)(w[4 * (i - nk) + 2] ^ t[2]);
	w[4 * i + 3] = (uint8_t)(w[4 * (i - nk) + 3] ^ t[3]);
    }
    addon_crypto_clear(t, sizeof(t));
    /* Fixed until the next key: switching the portable code on later does not change this context. */
    aes->use_aes_ni = addon_cpu_aes_ni();
    return 1;
}

void
addon_aes_clear(addon_aes_t *aes) {
    addon_crypto_clear(aes, sizeof(*aes));
}

/* Portable: the state as 16 bytes in column order (FIPS 197 section 3.4),
   S-box lookups for SubBytes and the doubling in GF(2^8) for MixColumns. */
static uint8_t
xtime(uint8_t a) {
    /* 0x57 becomes 0xae; 0x80 has its top bit set, so the shifted-out bit is replaced by the
       reduction and the result is 0x1b. */
    return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

/* Works on local copies and writes out at the very end, which is what lets in and out be the same
   block. */
static void
encrypt_block_portable(const addon_aes_t *aes, const uint8_t *in, uint8_t *out) {
    uint8_t s[16], u[16];
    const uint8_t *rk = aes->round_keys;
    int round, c, i;

    for (i = 0; i < 16; i++) {
	s[i] = (uint8_t)(in[i] ^ rk[i]);
    }
    for (round = 1; round <= aes->rounds; round++) {
	/* SubBytes and ShiftRows: row r of column c comes from column c + r. */
	for (c = 0; c < 4; c++) {
	    for (i = 0; i < 4; i++) {
		/* For c = 3 and i = 1 this reads s[1], row 1 of column 0. The result needs its own array,
		   because writing into s would destroy bytes that later columns still read. */
		u[4 * c + i] = sbox[s[4 * ((c + i) & 3) + i]];
	    }
	}
	rk += 16;
	if (round < aes->rounds) {
	    for (c = 0; c < 4; c++) {
		uint8_t a0 = u[4 * c], a1 = u[4 * c + 1], a2 = u[4 * c + 2], a3 = u[4 * c + 3];
		/* a0 ^ all is a1 ^ a2 ^ a3, and adding xtime(a0 ^ a1) makes it 2*a0 + 3*a1 + a2 + a3, the
		   MixColumns sum, with one doubling per output byte. */
		uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
		s[4 * c] = (uint8_t)(a0 ^ all ^ xtime((uint8_t)(a0 ^ a1)) ^ rk[4 * c]);
		s[4 * c + 1] = (uint8_t)(a1 ^ all ^ xtime((uint8_t)(a1 ^ a2)) ^ rk[4 * c + 1]);
		s[4 * c + 2] = (uint8_t)(a2 ^ all ^ xtime((uint8_t)(a2 ^ a3)) ^ rk[4 * c + 2]);
		s[4 * c + 3] = (uint8_t)(a3 ^ all ^ xtime((uint8_t)(a3 ^ a0)) ^ rk[4 * c + 3]);
	    }
	}
	else {
	    /* The last round has no MixColumns. */
	    for (i = 0; i < 16; i++) {
		s[i] = (uint8_t)(u[i] ^ rk[i]);
	    }
	}
    }
    memcpy(out, s, 16);
    /* u XORed with the output is the last round key, so the working copies are wiped too. */
    addon_crypto_clear(s, sizeof(s));
    addon_crypto_clear(u, sizeof(u));
}

#ifdef ADDON_AES_NI
#ifdef __i386__
/* 32-bit callers may align the stack to 4 bytes only, while __m128i variables kept there need 16. */
#define ADDON_REALIGN __attribute__((force_align_arg_pointer))
#else
#define ADDON_REALIGN
#endif

/* Eight blocks at a time, so that the rounds of independent blocks overlap
   in the processor's pipeline, then the rest one by one. The eight states
   are eight named variables and every round is written out for all of
   them: with an array and an inner loop GCC at -O2 keeps the states on the
   stack and stores and loads all eight around every round, which halves
   the speed. */
#define ADDON_AES_ROUND8(key)                                                                                       \
    do {                                                                                                            \
	const __m128i rk_ = (key);                                                                                  \
	b0 = _mm_aesenc_si128(b0, rk_);                                                                             \
	b1 = _mm_aesenc_si128(b1, rk_);                                                                             \
	b2 = _mm_aesenc_si128(b2, rk_);                                                                             \
	b3 = _mm_aesenc_si128(b3, rk_);                                                                             \
	b4 = _mm_aesenc_si128(b4, rk_);                                                                             \
	b5 = _mm_aesenc_si128(b5, rk_);                                                                             \
	b6 = _mm_aesenc_si128(b6, rk_);                                                                             \
	b7 = _mm_aesenc_si128(b7, rk_);                                                                             \
    } while (0)

/* The target attribute allows these instructions in this function alone. Call it only when
   use_aes_ni is set; a processor without them would fault. */
__attribute__((target("aes,sse2"))) ADDON_REALIGN static void
encrypt_blocks_aes_ni(const addon_aes_t *aes, const uint8_t *in, uint8_t *out, size_t nblocks) {
    __m128i k[15];
    int rounds = aes->rounds, r;

    /* Loads rounds + 1 keys; with 10 rounds, k[11] to k[14] stay unset and are not used below. */
    for (r = 0; r <= rounds; r++) {
	k[r] = _mm_loadu_si128((const __m128i *)(aes->round_keys + 16 * r));
    }
    /* 19 blocks take two passes here and leave 3 for the single-block loop. All eight inputs are
       loaded before the first store, so encrypting in place works. */
    for (; nblocks >= 8; nblocks -= 8, in += 128, out += 128) {
	__m128i b0 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 0)), k[0]);
	__m128i b1 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 16)), k[0]);
	__m128i b2 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 32)), k[0]);
	__m128i b3 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 48)), k[0]);
	__m128i b4 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 64)), k[0]);
	__m128i b5 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 80)), k[0]);
	__m128i b6 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 96)), k[0]);
	__m128i b7 = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(in + 112)), k[0]);
	/* Rounds 1 to 9 belong to every key size; 10 and 11 to 192 and 256
	   bits, 12 and 13 to 256 bits. */
	ADDON_AES_ROUND8(k[1]);
	ADDON_AES_ROUND8(k[2]);
	ADDON_AES_ROUND8(k[3]);
	ADDON_AES_ROUND8(k[4]);
	ADDON_AES_ROUND8(k[5]);
	ADDON_AES_ROUND8(k[6]);
	ADDON_AES_ROUND8(k[7]);
	ADDON_AES_ROUND8(k[8]);
	ADDON_AES_ROUND8(k[9]);
	if (rounds > 10) {
	    ADDON_AES_ROUND8(k[10]);
	    ADDON_AES_ROUND8(k[11]);
	    if (rounds > 12) {
		ADDON_AES_ROUND8(k[12]);
		ADDON_AES_ROUND8(k[13]);
	    }
	}
	/* aesenclast leaves out MixColumns and must take the final key: k[10], k[12] or k[14]. */
	_mm_storeu_si128((__m128i *)(out + 0), _mm_aesenclast_si128(b0, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 16), _mm_aesenclast_si128(b1, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 32), _mm_aesenclast_si128(b2, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 48), _mm_aesenclast_si128(b3, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 64), _mm_aesenclast_si128(b4, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 80), _mm_aesenclast_si128(b5, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 96), _mm_aesenclast_si128(b6, k[rounds]));
	_mm_storeu_si128((__m128i *)(out + 112), _mm_aesenclast_si128(b7, k[rounds]));
    }
    for (; nblocks > 0; nblocks--, in += 16, out += 16) {
	__m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i *)in), k[0]);
	for (r = 1; r < rounds; r++) {
	    x = _mm_aesenc_si128(x, k[r]);
	}
	_mm_storeu_si128((__m128i *)out, _mm_aesenclast_si128(x, k[rounds]));
    }
    /* The round keys were copied into registers and the stack. */
    for (r = 0; r < 15; r++) {
	k[r] = _mm_setzero_si128();
    }
    /* The empty asm claims to read k, so the compiler has to carry out the zero stores above
       although nothing uses k afterwards. */
    __asm__ __volatile__("" : : "m"(k) : "memory");
}
#undef ADDON_AES_ROUND8
#endif

/* Counts whole blocks, so filling up a partial one is the caller's task; with nblocks 0 neither
   buffer is touched. */
void
addon_aes_encrypt_blocks(const addon_aes_t *aes, const uint8_t *in, uint8_t *out, size_t nblocks) {
    size_t i;

#ifdef ADDON_AES_NI
    if (aes->use_aes_ni) {
	encrypt_blocks_aes_ni(aes, in, out, nblocks);
	return;
    }
#endif
    for (i = 0; i < nblocks; i++) {
	encrypt_block_portable(aes, in + 16 * i, out + 16 * i);
    }
}
