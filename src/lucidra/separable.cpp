// The separable filter: rows convolved into a ring, columns summed out of it, streamed so no
// image-sized buffer is needed; the Gaussian smoothing built on it.
#include "lucidra/filter_streams.h"

#include "lucidra/simd_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lucidra {

namespace {

// The row rings of the separable filter and of the streamed structure map, kept per thread
// between the calls of one detection and released by releaseFilterScratch.
thread_local Mat scratch;

}  // namespace

float* detail::filterScratch(size_t n) {
    if (scratch.capacity < n) {
        Mat shape;
        shape.rows = 1;
        shape.cols = static_cast<int>(n);
        scratch = Mat{};
        EnsureSameSize(shape, scratch);
    }
    return scratch.data.get();
}

// Convolves one line of n samples into out, mirrored at both ends; each output sums its taps
// in tap order in single precision.
void detail::convolveLine(const float* in, int n, Taps& taps, float* out) {
    const int h = taps.Count() == 0 ? 0 : std::max(-taps.offset.front(), taps.offset.back());
    const int lo = std::min(h, n), hi = std::max(lo, n - h);  // [lo, hi) needs no mirroring
    for (int t = 0; t < taps.Count(); ++t) taps.rows[static_cast<size_t>(t)] = in + taps.offset[static_cast<size_t>(t)] + lo;
    kernels().weightedSum(taps.rows.data(), taps.weight.data(), taps.Count(), hi - lo, out + lo);
    auto edge = [&](int x) {
        float sum = 0.0f;
        for (int t = 0; t < taps.Count(); ++t)
            sum += in[reflectIndex(x + taps.offset[static_cast<size_t>(t)], n)] * taps.weight[static_cast<size_t>(t)];
        out[x] = sum;
    };
    for (int x = 0; x < lo; ++x) edge(x);
    for (int x = hi; x < n; ++x) edge(x);
}

// The column pass of one output row: the sum over the column taps of the ring rows they fall
// on (mirrored at the image's ends), in tap order.
void detail::columnPass(const float* ring, int ringRows, int cols, int rows, Taps& taps, int y, float* out) {
    for (int t = 0; t < taps.Count(); ++t)
        taps.rows[static_cast<size_t>(t)] =
            ring + static_cast<size_t>(reflectIndex(y + taps.offset[static_cast<size_t>(t)], rows) % ringRows) * cols;
    kernels().weightedSum(taps.rows.data(), taps.weight.data(), taps.Count(), cols, out);
}

void releaseFilterScratch() { scratch = Mat{}; }

int reflectIndex(int p, int n) {
    if (n == 1) return 0;
    while (p < 0 || p >= n) {
        if (p < 0) p = -p;
        if (p >= n) p = 2 * n - p - 2;
    }
    return p;
}

void sepFilter2DReflect(const Mat& src, Mat& dst, const Mat& kx, const Mat& ky) {
    const int rows = src.rows, cols = src.cols;
    // In place is safe: output row y is written after every input row up to y has been pulled.
    float* ring = detail::filterScratch(static_cast<size_t>(detail::ringRowsFor(ky, rows)) * cols);
    const float* in = src.DataFloat32();
    EnsureSameSize(src, dst);
    float* out = dst.DataFloat32();
    auto pull = [&](int r) { return in + static_cast<size_t>(r) * cols; };
    detail::SeparableStream<decltype(pull)> stream(rows, cols, kx, ky, ring, pull);
    for (int y = 0; y < rows; ++y) stream.Produce(y, out + static_cast<size_t>(y) * cols);
}

Mat getGaussianKernel1D(int n, double sigma) {
    Mat k = NewMatWithSize(n, 1);
    float* w = k.DataFloat32();
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        double d = i - n / 2;
        double v = std::exp(-(d * d) / (2 * sigma * sigma));
        w[i] = static_cast<float>(v);
        sum += v;
    }
    for (int i = 0; i < n; ++i) w[i] = static_cast<float>(static_cast<double>(w[i]) / sum);
    return k;
}

Mat detail::gaussianKernelChecked(int k) {
    if (k < 3 || k % 2 == 0) {
        std::fprintf(stderr, "kernelSize must be a positive odd number >= 3\n");
        std::abort();
    }
    return getGaussianKernel1D(k, k * 0.159758);
}

void ConvolveGaussian(const Mat& src, Mat& dst, int k) {
    Mat kernel = detail::gaussianKernelChecked(k);
    sepFilter2DReflect(src, dst, kernel, kernel);
}

}  // namespace lucidra
