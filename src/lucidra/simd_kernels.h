// The table of hot loops one vector level provides. Internal to the library: callers reach the
// active level's loops through kernels().
#pragma once

#include <cstddef>
#include <cstdint>

namespace lucidra::detail {

// Per-lane sums over elements in [low, high]: element i goes to lane i mod 8 (its difference
// from the shift, that squared, and a count); other elements add +0.
struct LaneSums {
    double sum[8] = {}, squares[8] = {};
    long long count[8] = {};
};

struct Kernels {
    // out[x] = Σ src[t][x]·w[t] over the taps t in order, for x in [0, n); no taps gives 0.
    void (*weightedSum)(const float* const* src, const float* w, int taps, int n, float* out);
    // out = a − b clamped to 0..1 (NaN passes); out may be either operand.
    void (*subtractClamped)(const float* a, const float* b, float* out, size_t n);
    // The 3×3 median of one row from the rows above (a), at (b) and below (c), edges repeated.
    void (*medianRow3)(const float* a, const float* b, const float* c, int cols, float* out);
    // out = the row with every pixel farther than t from its median replaced by the median;
    // gives how many were replaced.
    int64_t (*replaceOutliers)(const float* row, const float* median, float t, int cols, float* out);
    void (*absDiff)(const float* a, const float* b, float* out, size_t n);
    // out = in > threshold ? high : 0.
    void (*thresholdBinary)(const float* in, float* out, size_t n, float threshold, float high);
    // out = low ≤ in ≤ high ? 1 : 0.
    void (*inRange)(const float* in, float* out, size_t n, float low, float high);
    // Values below 0 become 0, above 1 become 1; NaN stays.
    void (*clamp01)(float* p, size_t n);
    // The lane sums of the first n8 elements (a multiple of 8).
    void (*laneSums)(const float* p, size_t n8, float low, float high, double shift, LaneSums& out);
    int64_t (*countAtOrAbove)(const float* p, size_t n, float level);
    // The first x in [from, to) with !(row[x] < level), or `to`.
    int (*firstNotBelow)(const float* row, int from, int to, float level);
    // Big-endian signed 16-bit values plus an integer zero, clamped to 0..65535, in place.
    void (*shiftBigEndian16)(uint16_t* p, size_t n, int zero);
    // out = pixel / divisor in single precision.
    void (*toFloats)(const uint16_t* pixels, size_t n, float divisor, float* out);
};

// The active level's loops.
const Kernels& kernels();

// One table per compiled level (each defined in its own build of kernels.cpp).
extern const Kernels kernelsReference;
extern const Kernels kernelsBaseline;
#if defined(__x86_64__)
extern const Kernels kernelsAvx2;
extern const Kernels kernelsAvx512;
#elif defined(__aarch64__)
extern const Kernels kernelsNeon;
#endif

}  // namespace lucidra::detail
