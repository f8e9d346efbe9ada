// Hot loops are compiled twice on x86-64: for the baseline instruction set
// and for AVX2, chosen at run time by the loader. A clone only runs its own
// instructions for what is inlined into it (GCC 12 ignores `flatten` on
// clones), so every helper a clone's loops call is forced inline with
// LOWLIGHT_INLINE. Elsewhere (the phone's Arm cores) the baseline already
// has its vector unit. Sanitizer builds take the baseline only: the loader
// resolves the clones before a sanitizer's runtime is ready, which crashes
// a ThreadSanitizer program that links the engine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LOWLIGHT_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LOWLIGHT_SIMD_CLONES
#endif

#if defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define LOWLIGHT_INLINE inline __attribute__((always_inline))
#define LOWLIGHT_INLINE_LAMBDA __attribute__((always_inline))
#else
#define LOWLIGHT_INLINE inline
#define LOWLIGHT_INLINE_LAMBDA
#endif
