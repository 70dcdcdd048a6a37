// The hot image loops, compiled once per vector level. The build compiles this file several
// times, each with its level's instruction set and LUCIDRA_VEC_BYTES set to the width of one of
// its vector registers (4 for the reference level: one float, plain loops), and each build
// defines the table named by LUCIDRA_KERNELS_TABLE.
//
// Everything here has internal linkage and the file includes no header with inline code of its
// own (only memcpy from the C library), so no function compiled for a wide level can be shared
// with, and then run by, a narrower one.
//
// Explicit vectors are exactly one register wide: GCC lowers a generic vector wider than the
// target's registers to stack spills and lane-by-lane broadcasts. The loops whose results
// depend on the order of their sums (the weighted sums and the lane sums) keep that order at
// every width; the others are element by element, so any width gives the same values.
#include <cstring>

#include "lucidra/simd_kernels.h"

#if LUCIDRA_VEC_BYTES == 64 && defined(__AVX512F__)
#include <immintrin.h>  // intrinsics only: always inlined, nothing shared with other levels
#define LUCIDRA_AVX512_MASKS 1
#elif LUCIDRA_VEC_BYTES == 32 && defined(__AVX2__)
#include <immintrin.h>
#define LUCIDRA_AVX2_CONVERT 1
#endif

#ifndef LUCIDRA_VEC_BYTES
#error "LUCIDRA_VEC_BYTES must be set by the build"
#endif

namespace lucidra::detail {

namespace {

constexpr int kBytes = LUCIDRA_VEC_BYTES;
static_assert(kBytes == 4 || kBytes == 16 || kBytes == 32 || kBytes == 64);

// One register of floats; a plain float for the reference level.
#if LUCIDRA_VEC_BYTES >= 16
using fvec = float __attribute__((vector_size(kBytes)));
#else
using fvec = float;
#endif
constexpr int kLanes = kBytes / 4;
static_assert(sizeof(fvec) == kBytes);

template <typename T>
inline T load(const float* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void store(float* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

inline int imin(int a, int b) { return b < a ? b : a; }
inline int imax(int a, int b) { return a < b ? b : a; }
// std::min and std::max on floats, with their behaviour for NaN.
inline float minOf(float a, float b) { return b < a ? b : a; }
inline float maxOf(float a, float b) { return a < b ? b : a; }

// Four accumulators a block: the columns of a block stay in registers across all the taps, so
// each tap costs one load per register instead of a load and a store of the running sums.
void weightedSum(const float* const* src, const float* w, int taps, int n, float* out) {
    if (taps == 0) {
        for (int x = 0; x < n; ++x) out[x] = 0.0f;
        return;
    }
    constexpr int kAcc = 4, kBlock = kAcc * kLanes;
    int x = 0;
    for (; x + kBlock <= n; x += kBlock) {
        fvec a[kAcc];
        const fvec w0 = w[0] - fvec{};
#pragma GCC unroll 4
        for (int k = 0; k < kAcc; ++k) a[k] = load<fvec>(src[0] + x + k * kLanes) * w0;
        for (int t = 1; t < taps; ++t) {
            const float* r = src[t] + x;
            const fvec wt = w[t] - fvec{};
#pragma GCC unroll 4
            for (int k = 0; k < kAcc; ++k) a[k] += load<fvec>(r + k * kLanes) * wt;
        }
#pragma GCC unroll 4
        for (int k = 0; k < kAcc; ++k) store(out + x + k * kLanes, a[k]);
    }
    for (; x < n; ++x) {
        float acc = src[0][x] * w[0];
        for (int t = 1; t < taps; ++t) acc += src[t][x] * w[t];
        out[x] = acc;
    }
}

void subtractClamped(const float* a, const float* b, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        out[i] = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    }
}

// The nine values' median by a compare-exchange network.
inline float median9(float p0, float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8) {
    auto s = [](float& a, float& b) {
        const float lo = minOf(a, b), hi = maxOf(a, b);
        a = lo;
        b = hi;
    };
    s(p1, p2); s(p4, p5); s(p7, p8); s(p0, p1); s(p3, p4); s(p6, p7);
    s(p1, p2); s(p4, p5); s(p7, p8); s(p0, p3); s(p5, p8); s(p4, p7);
    s(p3, p6); s(p1, p4); s(p2, p5); s(p4, p7); s(p4, p2); s(p6, p4);
    s(p4, p2);
    return p4;
}

void medianRow3(const float* a, const float* b, const float* c, int cols, float* o) {
    auto px = [&](int x) {
        const int l = imax(x - 1, 0), r = imin(x + 1, cols - 1);
        o[x] = median9(a[l], a[x], a[r], b[l], b[x], b[r], c[l], c[x], c[r]);
    };
    if (cols <= 2) {
        for (int x = 0; x < cols; ++x) px(x);
        return;
    }
    px(0);
    for (int x = 1; x < cols - 1; ++x)
        o[x] = median9(a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], c[x - 1], c[x], c[x + 1]);
    px(cols - 1);
}

int64_t replaceOutliers(const float* row, const float* median, float t, int cols, float* out) {
    int64_t replaced = 0;
    for (int x = 0; x < cols; ++x) {
        const bool outlier = __builtin_fabsf(row[x] - median[x]) > t;
        out[x] = outlier ? median[x] : row[x];
        replaced += outlier;
    }
    return replaced;
}

void absDiff(const float* a, const float* b, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = __builtin_fabsf(a[i] - b[i]);
}

void thresholdBinary(const float* in, float* out, size_t n, float threshold, float high) {
    for (size_t i = 0; i < n; ++i) out[i] = in[i] > threshold ? high : 0.0f;
}

void inRange(const float* in, float* out, size_t n, float low, float high) {
    for (size_t i = 0; i < n; ++i) out[i] = (low <= in[i] && in[i] <= high) ? 1.0f : 0.0f;
}

void clamp01(float* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0.0f) p[i] = 0.0f;
        else if (p[i] > 1.0f) p[i] = 1.0f;
    }
}

// Eight lanes of double sums: lane l takes elements 8k + l. In registers of kBytes, that is
// 8·8/kBytes registers per sum; the reference level keeps eight scalars.
#if LUCIDRA_AVX512_MASKS
// The eight lanes are one register each; the range test gives a mask register and the sums
// and the count are masked, instead of materialising the mask as a vector: the same operations
// on the same lanes in the same order as the generic form.
void laneSums(const float* p, size_t n8, float low, float high, double shift, LaneSums& out) {
    const __m512d lo = _mm512_set1_pd(low), hi = _mm512_set1_pd(high), c = _mm512_set1_pd(shift);
    const __m512i one = _mm512_set1_epi64(1);
    __m512d sum = _mm512_setzero_pd(), squares = _mm512_setzero_pd();
    __m512i count = _mm512_setzero_si512();
    for (size_t i = 0; i < n8; i += 8) {
        // (The unmasked conversion trips a false warning of GCC 12.)
        const __m512d x = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p + i));
        const __mmask8 in = _mm512_cmp_pd_mask(x, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, hi, _CMP_LE_OQ);
        const __m512d d = _mm512_maskz_sub_pd(in, x, c);
        sum = _mm512_add_pd(sum, d);
        squares = _mm512_add_pd(squares, _mm512_mul_pd(d, d));
        count = _mm512_mask_add_epi64(count, in, count, one);
    }
    _mm512_storeu_pd(out.sum, sum);
    _mm512_storeu_pd(out.squares, squares);
    _mm512_storeu_si512(out.count, count);
}
#elif LUCIDRA_AVX2_CONVERT
// Two registers of four lanes. GCC 12 lowers the generic four-float-to-four-double conversion
// to two half conversions and an insert; the intrinsic is one instruction. The same operations
// on the same lanes as the generic form.
void laneSums(const float* p, size_t n8, float low, float high, double shift, LaneSums& out) {
    const __m256d lo = _mm256_set1_pd(low), hi = _mm256_set1_pd(high), c = _mm256_set1_pd(shift);
    __m256d sum[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()}, squares[2] = {sum[0], sum[0]};
    __m256i count[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (size_t i = 0; i < n8; i += 8)
        for (int h = 0; h < 2; ++h) {
            const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(p + i + 4 * h));
            const __m256d in = _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ));
            const __m256d d = _mm256_and_pd(_mm256_sub_pd(x, c), in);
            sum[h] = _mm256_add_pd(sum[h], d);
            squares[h] = _mm256_add_pd(squares[h], _mm256_mul_pd(d, d));
            count[h] = _mm256_sub_epi64(count[h], _mm256_castpd_si256(in));  // true lanes are −1
        }
    for (int h = 0; h < 2; ++h) {
        _mm256_storeu_pd(out.sum + 4 * h, sum[h]);
        _mm256_storeu_pd(out.squares + 4 * h, squares[h]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.count + 4 * h), count[h]);
    }
}
#elif LUCIDRA_VEC_BYTES >= 16
constexpr int kDoubleLanes = kBytes / 8, kRegs = 8 / kDoubleLanes;
using dvec = double __attribute__((vector_size(kBytes)));
using mvec = long long __attribute__((vector_size(kBytes)));
using hvec = float __attribute__((vector_size(kBytes / 2)));

void laneSums(const float* p, size_t n8, float low, float high, double shift, LaneSums& out) {
    const dvec lo = static_cast<double>(low) - dvec{}, hi = static_cast<double>(high) - dvec{}, c = shift - dvec{};
    dvec sum[kRegs] = {}, squares[kRegs] = {};
    mvec count[kRegs] = {};
    for (size_t i = 0; i < n8; i += 8) {
#pragma GCC unroll 4
        for (int r = 0; r < kRegs; ++r) {
            hvec f;
            std::memcpy(&f, p + i + r * kDoubleLanes, sizeof f);
            const dvec x = __builtin_convertvector(f, dvec);
            const mvec in = (x >= lo) & (x <= hi);
            const dvec d = reinterpret_cast<dvec>(reinterpret_cast<mvec>(x - c) & in);
            sum[r] += d;
            squares[r] += d * d;
            count[r] -= in;  // true lanes are all ones, that is −1
        }
    }
    for (int r = 0; r < kRegs; ++r)
        for (int l = 0; l < kDoubleLanes; ++l) {
            out.sum[r * kDoubleLanes + l] = sum[r][l];
            out.squares[r * kDoubleLanes + l] = squares[r][l];
            out.count[r * kDoubleLanes + l] = count[r][l];
        }
}
#else
void laneSums(const float* p, size_t n8, float low, float high, double shift, LaneSums& out) {
    LaneSums s;
    for (size_t i = 0; i < n8; i += 8)
        for (int l = 0; l < 8; ++l) {
            const double x = p[i + static_cast<size_t>(l)];
            const bool in = x >= static_cast<double>(low) && x <= static_cast<double>(high);
            const double d = in ? x - shift : 0.0;
            s.sum[l] += d;
            s.squares[l] += d * d;
            s.count[l] += in;
        }
    out = s;
}
#endif

int64_t countAtOrAbove(const float* p, size_t n, float level) {
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += p[i] >= level;
    return count;
}

// Blocks of 16 are tested whole so that the long empty stretches run on vector registers.
int firstNotBelow(const float* row, int from, int to, float level) {
    int x = from;
    for (; x + 16 <= to; x += 16) {
        bool any = false;
        for (int k = 0; k < 16; ++k) any |= !(row[x + k] < level);
        if (any) break;
    }
    for (; x < to; ++x)
        if (!(row[x] < level)) return x;
    return to;
}

void shiftBigEndian16(uint16_t* p, size_t n, int zero) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t be = p[i];
        const int raw = static_cast<int16_t>(static_cast<uint16_t>((be >> 8) | (be << 8)));
        p[i] = static_cast<uint16_t>(imin(imax(raw + zero, 0), 65535));
    }
}

void toFloats(const uint16_t* pixels, size_t n, float divisor, float* out) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(pixels[i]) / divisor;
}

}  // namespace

extern const Kernels LUCIDRA_KERNELS_TABLE;
const Kernels LUCIDRA_KERNELS_TABLE{weightedSum,   subtractClamped, medianRow3,     replaceOutliers,  absDiff,
                                    thresholdBinary, inRange,       clamp01,        laneSums,         countAtOrAbove,
                                    firstNotBelow, shiftBigEndian16, toFloats};

}  // namespace lucidra::detail
