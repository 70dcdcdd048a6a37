// Hot image loops are compiled twice, for processors with AVX2 and for the x86-64 baseline,
// and the matching copy is chosen when the program loads. The library is built without
// floating-point contraction, so both copies give the same results bit for bit; the wider one
// only processes more pixels per instruction.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LUCIDRA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define LUCIDRA_VECTOR_CLONES
#endif
