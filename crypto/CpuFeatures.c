#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ADDON_X86 1
#endif

static volatile int force_portable;

#ifdef ADDON_X86
/* Bits of cpuid leaf 1 (ecx) and leaf 7 (ebx); computed on first use. The
   answer is the same every time, so a race between two threads computing it
   only writes the same value twice. */
static volatile int probed;
static volatile int have_sha, have_aes;

static void
probe(void) {
    unsigned int a, b, c, d;
    int sha = 0, aes = 0;

    if (__get_cpuid(1, &a, &b, &c, &d)) {
	int ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1, aesni = (c >> 25) & 1, sse2 = (d >> 26) & 1;
	aes = aesni && sse2;
	if (ssse3 && sse41 && __get_cpuid_max(0, 0) >= 7) {
	    __cpuid_count(7, 0, a, b, c, d);
	    sha = (b >> 29) & 1;
	}
    }
    have_sha = sha;
    have_aes = aes;
    probed = 1;
}
#endif

int
addon_cpu_sha_ni(void) {
#ifdef ADDON_X86
    if (force_portable) {
	return 0;
    }
    if (!probed) {
	probe();
    }
    return have_sha;
#else
    return 0;
#endif
}

int
addon_cpu_aes_ni(void) {
#ifdef ADDON_X86
    if (force_portable) {
	return 0;
    }
    if (!probed) {
	probe();
    }
    return have_aes;
#else
    return 0;
#endif
}

void
addon_crypto_force_portable(int on) {
    force_portable = on != 0;
}
