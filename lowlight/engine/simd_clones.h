// Hot loops are compiled twice on x86-64: for the baseline instruction set
// and for AVX2 with FMA, chosen at run time by the loader. Elsewhere (the
// phone's Arm cores) the baseline already has its vector unit. Sanitizer
// builds take the baseline only: the loader resolves the clones before a
// sanitizer's runtime is ready, which crashes a ThreadSanitizer program
// that links the engine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LOWLIGHT_SIMD_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define LOWLIGHT_SIMD_CLONES
#endif
