/* Which of the processor's instructions the crypto code may use: the x86
   SHA extensions and AES-NI, found with cpuid once. Tests switch the
   portable code on to check it on a processor that has the instructions. */
#ifndef ADDON_CRYPTO_CPU_FEATURES_H
#define ADDON_CRYPTO_CPU_FEATURES_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when SHA-1 may use the SHA instructions (SHA, SSSE3 and SSE4.1 present). */
int addon_cpu_sha_ni(void);
/* 1 when AES may use the AES instructions (AES-NI and SSE2 present). */
int addon_cpu_aes_ni(void);

/* Nonzero: act as if neither instruction set were there (the portable
   code runs). Takes effect for SHA-1 at once and for AES on the next key. */
void addon_crypto_force_portable(int on);

#ifdef __cplusplus
}
#endif

#endif
