// The vector levels the hot image loops are compiled for, and the choice between them.
//
// Every hot loop is compiled once per level this processor family offers (on x86-64: the
// baseline, AVX2 and AVX-512; on ARM64: a plain baseline and NEON) and the best level the
// processor offers is used unless a lower one is chosen. Every level computes the same values
// bit for bit: lanes are independent, sums run over the same terms in the same order, and the
// library is built without floating-point contraction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lucidra {

enum class SimdLevel {
    Reference,  // plain loops, never vectorised: what tests compare every level with
    Baseline,   // what every processor of the family runs
    Avx2,
    Avx512,
    Neon,
};

// "reference", "baseline", "avx2", "avx512", "neon".
std::string_view simdLevelName(SimdLevel level);
// The levels this processor runs, lowest first, without the reference.
std::vector<SimdLevel> supportedSimdLevels();
// The level in use.
SimdLevel activeSimdLevel();
// Uses `level` from now on; false (and nothing changed) when this processor lacks it. The
// reference level is always available.
bool setSimdLevel(SimdLevel level);
// Applies a level chosen by name (the FRAMEHAUL_SIMD setting): empty means the best level.
// Gives an error text naming the levels this processor offers when the name is unknown or the
// level is not offered here.
std::optional<std::string> useSimdLevelNamed(std::string_view name);

// Tests: behave as a processor whose best level is `highest` would (nothing: as this one is).
void pretendBestSimdLevelForTest(std::optional<SimdLevel> highest);

}  // namespace lucidra
