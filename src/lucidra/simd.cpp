/*
 * Chooses which compiled table of hot loops kernels() hands out. A per-platform list orders the
 * levels lowest first, each paired with a test of whether this processor offers it; the reference
 * table stands outside the list and is always offered. The highest offered level becomes active on
 * first use. setSimdLevel, useSimdLevelNamed and the test ceiling can replace it later, and all of
 * them share one atomic pointer with relaxed ordering.
 */
#include "lucidra/simd.h"

#include <atomic>
#include <iterator>

#include "lucidra/simd_kernels.h"

namespace lucidra {

namespace {

struct LevelEntry {
    SimdLevel level;
    const detail::Kernels* table;
    bool (*offered)();
};

bool always() { return true; }

#if defined(__x86_64__)
// What the AVX2 and AVX-512 builds of the loops are compiled for (see the build), checked with
// the operating system's support for the wider registers, which the compiler's runtime includes.
bool hasAvx2() {
    // __builtin_cpu_init fills the feature data that __builtin_cpu_supports reads, so it runs
    // before the first query.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx");
}
bool hasAvx512() {
    __builtin_cpu_init();
    // AVX-512 counts only where AVX2 is offered too.
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}
const LevelEntry kLevels[] = {{SimdLevel::Baseline, &detail::kernelsBaseline, always},
                              {SimdLevel::Avx2, &detail::kernelsAvx2, hasAvx2},
                              {SimdLevel::Avx512, &detail::kernelsAvx512, hasAvx512}};
#elif defined(__aarch64__)
// Every ARM64 processor has NEON; the baseline is the plain loops.
const LevelEntry kLevels[] = {{SimdLevel::Baseline, &detail::kernelsReference, always},
                              {SimdLevel::Neon, &detail::kernelsNeon, always}};
#else
const LevelEntry kLevels[] = {{SimdLevel::Baseline, &detail::kernelsBaseline, always}};
#endif

const LevelEntry kReference{SimdLevel::Reference, &detail::kernelsReference, always};

// Levels above this index are treated as missing (tests only).
std::atomic<size_t> ceiling{std::size(kLevels)};

// The reference bypasses the ceiling; any other entry must sit below the ceiling index and pass
// its own test. For example, a ceiling of 2 on x86-64 hides Avx512 at index 2.
bool offered(const LevelEntry& e) {
    if (&e == &kReference) return true;
    return static_cast<size_t>(&e - kLevels) < ceiling.load(std::memory_order_relaxed) && e.offered();
}

// Later entries override earlier ones, so the highest offered level wins; if none is offered,
// kLevels[0] is used.
const LevelEntry& best() {
    const LevelEntry* b = &kLevels[0];
    for (const LevelEntry& e : kLevels)
        if (offered(e)) b = &e;
    return *b;
}

// Gives null for a level not compiled on this platform, such as Neon on x86-64.
const LevelEntry* find(SimdLevel level) {
    if (level == SimdLevel::Reference) return &kReference;
    for (const LevelEntry& e : kLevels)
        if (e.level == level) return &e;
    return nullptr;
}

std::atomic<const LevelEntry*>& active() {
    // The function-local static is initialised once, on the first call, so detection runs lazily.
    static std::atomic<const LevelEntry*> entry{&best()};
    return entry;
}

std::string offeredList() {
    std::string s;
    for (SimdLevel l : supportedSimdLevels()) {
        if (!s.empty()) s += ", ";
        s += simdLevelName(l);
    }
    return s;
}

}  // namespace

std::string_view simdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::Reference: return "reference";
        case SimdLevel::Baseline: return "baseline";
        case SimdLevel::Avx2: return "avx2";
        case SimdLevel::Avx512: return "avx512";
        case SimdLevel::Neon: return "neon";
    }
    return "";
}

std::vector<SimdLevel> supportedSimdLevels() {
    std::vector<SimdLevel> out;
    for (const LevelEntry& e : kLevels)
        if (offered(e)) out.push_back(e.level);
    return out;
}

SimdLevel activeSimdLevel() { return active().load(std::memory_order_relaxed)->level; }

bool setSimdLevel(SimdLevel level) {
    const LevelEntry* e = find(level);
    if (!e || !offered(*e)) return false;
    active().store(e, std::memory_order_relaxed);
    return true;
}

std::optional<std::string> useSimdLevelNamed(std::string_view name) {
    if (name.empty()) {
        active().store(&best(), std::memory_order_relaxed);
        return std::nullopt;
    }
    // Only list entries are matched by name, so "reference" is reported as an unknown level here.
    for (const LevelEntry& e : kLevels) {
        if (simdLevelName(e.level) != name) continue;
        if (setSimdLevel(e.level)) return std::nullopt;
        return "FRAMEHAUL_SIMD=" + std::string(name) + ": this processor does not offer it (it offers " + offeredList() +
               ")";
    }
    return "FRAMEHAUL_SIMD=" + std::string(name) + ": unknown level (this processor offers " + offeredList() + ")";
}

void pretendBestSimdLevelForTest(std::optional<SimdLevel> highest) {
    // The limit is i + 1 so the named level itself stays visible; a level missing from the list
    // leaves the full ceiling.
    size_t limit = std::size(kLevels);
    if (highest)
        for (size_t i = 0; i < std::size(kLevels); ++i)
            if (kLevels[i].level == *highest) limit = i + 1;
    ceiling.store(limit, std::memory_order_relaxed);
    // Choosing again keeps the active level from staying above the new ceiling.
    active().store(&best(), std::memory_order_relaxed);
}

// The pointer is read on every call, so a change of level applies to the next loop invoked.
const detail::Kernels& detail::kernels() { return *active().load(std::memory_order_relaxed)->table; }

}  // namespace lucidra
