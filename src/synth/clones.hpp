// VOREX_CLONES before a hot function builds it twice on x86-64, for AVX2 and for the baseline, and
// the loader picks the one the processor runs. Both builds do the same IEEE operations in the same
// order (nothing is contracted into fma: -ffp-contract=off), so they give the same bytes. Other
// processors and compilers build the function once, and so does a ThreadSanitizer build: the
// loader's choice runs before that sanitizer's runtime is ready.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define VOREX_CLONES_WANTED 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#undef VOREX_CLONES_WANTED
#endif
#endif

#ifdef VOREX_CLONES_WANTED
#define VOREX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VOREX_CLONES
#endif
