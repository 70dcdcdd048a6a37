// Per-pixel and neighbourhood operations: the 3×3 median, differences, thresholds, dilation,
// clamping, bilinear sampling, counting and masked copies.
#include "lucidra/filter_streams.h"

#include "lucidra/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lucidra {

namespace {

// The nine values' median by a compare-exchange network.
inline float median9(float p0, float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8) {
    auto s = [](float& a, float& b) {
        float lo = std::min(a, b), hi = std::max(a, b);
        a = lo;
        b = hi;
    };
    s(p1, p2); s(p4, p5); s(p7, p8); s(p0, p1); s(p3, p4); s(p6, p7);
    s(p1, p2); s(p4, p5); s(p7, p8); s(p0, p3); s(p5, p8); s(p4, p7);
    s(p3, p6); s(p1, p4); s(p2, p5); s(p4, p7); s(p4, p2); s(p6, p4);
    s(p4, p2);
    return p4;
}

}  // namespace

// out = a − b clamped to 0..1, in one pass; NaN passes both comparisons untouched. `out` may
// be either operand.
LUCIDRA_VECTOR_CLONES
void detail::subtractClamped(const float* a, const float* b, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        out[i] = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    }
}

LUCIDRA_VECTOR_CLONES
void medianRow3(const float* a, const float* b, const float* c, int cols, float* o) {
    auto px = [&](int x) {
        int l = std::max(x - 1, 0), r = std::min(x + 1, cols - 1);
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

void medianBlur(const Mat& src, Mat& dst, int k) {
    const int rows = src.rows, cols = src.cols;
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
    if (k == 3) {
        for (int y = 0; y < rows; ++y)
            medianRow3(in + static_cast<size_t>(std::max(y - 1, 0)) * cols, in + static_cast<size_t>(y) * cols,
                       in + static_cast<size_t>(std::min(y + 1, rows - 1)) * cols, cols,
                       outBase + static_cast<size_t>(y) * cols);
    } else {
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

LUCIDRA_VECTOR_CLONES
void absDiff(const Mat& a, const Mat& b, Mat& dst) {
    EnsureSameSize(a, dst);
    const float *pa = a.DataFloat32(), *pb = b.DataFloat32();
    float* o = dst.DataFloat32();
    for (size_t i = 0, n = a.Total(); i < n; ++i) o[i] = std::fabs(pa[i] - pb[i]);
}

LUCIDRA_VECTOR_CLONES
void thresholdBinary(const Mat& src, Mat& dst, float threshold, float high) {
    EnsureSameSize(src, dst);
    const float* in = src.DataFloat32();
    float* o = dst.DataFloat32();
    for (size_t i = 0, n = src.Total(); i < n; ++i) o[i] = in[i] > threshold ? high : 0.0f;
}

LUCIDRA_VECTOR_CLONES
void inRangeScalar(const Mat& src, Mat& dst, float low, float high) {
    EnsureSameSize(src, dst);
    const float* in = src.DataFloat32();
    float* o = dst.DataFloat32();
    for (size_t i = 0, n = src.Total(); i < n; ++i) o[i] = (low <= in[i] && in[i] <= high) ? 1.0f : 0.0f;
}

void morphDilateEllipse(const Mat& src, Mat& dst, int size, int iterations) {
    if (iterations <= 0) {
        CopyMatTo(src, dst);
        return;
    }
    const int r = size / 2, rows = src.rows, cols = src.cols;
    std::vector<off> element;
    for (int dr = -r; dr <= r; ++dr)
        for (int dc = -r; dc <= r; ++dc) {
            double a = r == 0 ? 0 : static_cast<double>(dr) / r, b = r == 0 ? 0 : static_cast<double>(dc) / r;
            if (a * a + b * b <= 1) element.push_back({dr, dc});
        }
    std::vector<float> cur(src.DataFloat32(), src.DataFloat32() + src.Total()), next(src.Total());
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

LUCIDRA_VECTOR_CLONES
void ClampInPlace(Mat& a) {
    float* p = a.DataFloat32();
    for (size_t i = 0, n = a.Total(); i < n; ++i) {
        if (p[i] < 0.0f) p[i] = 0.0f;
        else if (p[i] > 1.0f) p[i] = 1.0f;
    }
}

void SubtractInPlace(Mat& a, const Mat& b) { detail::subtractClamped(a.DataFloat32(), b.DataFloat32(), a.DataFloat32(), a.Total()); }

double BilinearSamplePixelValue(const Mat& m, double y, double x) {
    int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
    int y1 = std::min(y0 + 1, m.rows - 1), x1 = std::min(x0 + 1, m.cols - 1);
    double v00 = m.At(y0, x0), v01 = m.At(y0, x1), v10 = m.At(y1, x0), v11 = m.At(y1, x1);
    double top = v00 + (v01 - v00) * (x - x0);
    double bottom = v10 + (v11 - v10) * (x - x0);
    return top + (y - y0) * (bottom - top);
}

int64_t countNonZero(const Mat& m) {
    const float* p = m.DataFloat32();
    int64_t n = 0;
    for (size_t i = 0, t = m.Total(); i < t; ++i) n += p[i] != 0;
    return n;
}

void matCopyToWithMask(const Mat& src, Mat& dst, const Mat& mask) {
    EnsureSameSize(src, dst);
    const float *s = src.DataFloat32(), *k = mask.DataFloat32();
    float* d = dst.DataFloat32();
    for (size_t i = 0, n = src.Total(); i < n; ++i)
        if (k[i] != 0) d[i] = s[i];
}

}  // namespace lucidra
