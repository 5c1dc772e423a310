// VOREX_CLONES before a hot function builds it three times on x86-64 with GCC, for AVX-512 (the
// x86-64-v4 level), for AVX2 and for the baseline, and the loader picks the best the processor
// runs. All builds do the same IEEE operations in the same order (nothing is contracted into fma:
// -ffp-contract=off), so they give the same bytes. Other processors and compilers build the
// function once, and so does a ThreadSanitizer build: the loader's choice runs before that
// sanitizer's runtime is ready.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define VOREX_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VOREX_CLONES
#endif
