// Per-pixel and neighbourhood operations: the 3×3 median, differences, thresholds, dilation,
// clamping, bilinear sampling, counting and masked copies.
#include "lucidra/filter_streams.h"

#include "lucidra/simd_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lucidra {

// Forwards to the kernel table's medianRow3, which repeats the edge column for the first and last
// pixels.
void medianRow3(const float* a, const float* b, const float* c, int cols, float* o) {
    detail::kernels().medianRow3(a, b, c, cols, o);
}

// Indexing uses cols as the row step, so src and the output are treated as compact matrices.
void medianBlur(const Mat& src, Mat& dst, int k) {
    const int rows = src.rows, cols = src.cols;
    // Writing into the source while it is still being read would feed filtered values into later
    // windows, so an in-place call fills temp and copies it over at the end.
    const bool inPlace = dst.data == src.data;
    std::vector<float> temp;
    float* outBase = nullptr;
    if (inPlace) {
        temp.resize(src.Total());
        outBase = temp.data();
    } else {
        EnsureSameSize(src, dst);
        outBase = dst.DataFloat32();
    }
    const float* in = src.DataFloat32();
    auto at = [&](int y, int x) { return in[static_cast<size_t>(y) * cols + x]; };
    // Rows above the first and below the last are clamped to the edge rows; with a single row, all
    // three row pointers are the same.
    if (k == 3) {
        for (int y = 0; y < rows; ++y)
            medianRow3(in + static_cast<size_t>(std::max(y - 1, 0)) * cols, in + static_cast<size_t>(y) * cols,
                       in + static_cast<size_t>(std::min(y + 1, rows - 1)) * cols, cols,
                       outBase + static_cast<size_t>(y) * cols);
    } else {
        // For odd k the window holds (2r+1)² = k² values and the median is the sorted middle
        // element, e.g. k = 5 gives 25 values and index 12.
        const int r = k / 2;
        std::vector<float> window(static_cast<size_t>(k) * k);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                size_t n = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        window[n++] = at(std::clamp(y + dy, 0, rows - 1), std::clamp(x + dx, 0, cols - 1));
                std::sort(window.begin(), window.end());
                outBase[static_cast<size_t>(y) * cols + x] = window[window.size() / 2];
            }
    }
    if (inPlace) std::copy(temp.begin(), temp.end(), dst.DataFloat32());
}

// The kernel runs over a.Total() contiguous elements, so b must have a's size and both must be
// compact.
void absDiff(const Mat& a, const Mat& b, Mat& dst) {
    EnsureSameSize(a, dst);
    detail::kernels().absDiff(a.DataFloat32(), b.DataFloat32(), dst.DataFloat32(), a.Total());
}

void thresholdBinary(const Mat& src, Mat& dst, float threshold, float high) {
    EnsureSameSize(src, dst);
    detail::kernels().thresholdBinary(src.DataFloat32(), dst.DataFloat32(), src.Total(), threshold, high);
}

void inRangeScalar(const Mat& src, Mat& dst, float low, float high) {
    EnsureSameSize(src, dst);
    detail::kernels().inRange(src.DataFloat32(), dst.DataFloat32(), src.Total(), low, high);
}

void morphDilateEllipse(const Mat& src, Mat& dst, int size, int iterations) {
    if (iterations <= 0) {
        CopyMatTo(src, dst);
        return;
    }
    const int r = size / 2, rows = src.rows, cols = src.cols;
    std::vector<off> element;
    // Keeps offsets with (dr/r)² + (dc/r)² ≤ 1, e.g. size 5 (r = 2) keeps 13 of 25 offsets:
    // (±2,0), (0,±2) and the 3×3 block; r = 0 keeps only (0,0).
    for (int dr = -r; dr <= r; ++dr)
        for (int dc = -r; dc <= r; ++dc) {
            double a = r == 0 ? 0 : static_cast<double>(dr) / r, b = r == 0 ? 0 : static_cast<double>(dc) / r;
            if (a * a + b * b <= 1) element.push_back({dr, dc});
        }
    std::vector<float> cur(src.DataFloat32(), src.DataFloat32() + src.Total()), next(src.Total());
    // Each pass reads only cur and writes only next, so every maximum uses the previous pass's
    // values; offsets past the border are mapped back in by reflectIndex.
    for (int it = 0; it < iterations; ++it) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                float m = cur[static_cast<size_t>(y) * cols + x];
                for (const off& o : element)
                    m = std::max(m, cur[static_cast<size_t>(reflectIndex(y + o.dr, rows)) * cols + reflectIndex(x + o.dc, cols)]);
                next[static_cast<size_t>(y) * cols + x] = m;
            }
        std::swap(cur, next);
    }
    EnsureSameSize(src, dst);
    std::copy(cur.begin(), cur.end(), dst.DataFloat32());
}

void ClampInPlace(Mat& a) { detail::kernels().clamp01(a.DataFloat32(), a.Total()); }

// Computes a = clamp(a − b, 0, 1); the kernel reads a[i] before it writes out[i] at the same
// index, so aliasing a as output is sound.
void SubtractInPlace(Mat& a, const Mat& b) {
    detail::kernels().subtractClamped(a.DataFloat32(), b.DataFloat32(), a.DataFloat32(), a.Total());
}

// x1 and y1 stop at the last column and row; e.g. y = 2.25, x = 3.5 gives y0 = 2, x0 = 3, each row
// interpolated halfway, then a quarter of the way from top to bottom.
double BilinearSamplePixelValue(const Mat& m, double y, double x) {
    int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
    int y1 = std::min(y0 + 1, m.rows - 1), x1 = std::min(x0 + 1, m.cols - 1);
    double v00 = m.At(y0, x0), v01 = m.At(y0, x1), v10 = m.At(y1, x0), v11 = m.At(y1, x1);
    double top = v00 + (v01 - v00) * (x - x0);
    double bottom = v10 + (v11 - v10) * (x - x0);
    return top + (y - y0) * (bottom - top);
}

// NaN compares unequal to 0, so NaN elements are counted.
int64_t countNonZero(const Mat& m) {
    const float* p = m.DataFloat32();
    int64_t n = 0;
    for (size_t i = 0, t = m.Total(); i < t; ++i) n += p[i] != 0;
    return n;
}

// Only elements where the mask is nonzero are written; if EnsureSameSize allocates a new dst, the
// others are unspecified.
void matCopyToWithMask(const Mat& src, Mat& dst, const Mat& mask) {
    EnsureSameSize(src, dst);
    const float *s = src.DataFloat32(), *k = mask.DataFloat32();
    float* d = dst.DataFloat32();
    for (size_t i = 0, n = src.Total(); i < n; ++i)
        if (k[i] != 0) d[i] = s[i];
}

}  // namespace lucidra
