// The à trous B3-spline wavelet: its kernels, the residual after a number of layers, and the
// smoothed detail map detection binarizes.
#include "lucidra/filter_streams.h"
#include "lucidra/simd_kernels.h"

#include <functional>
#include <vector>

namespace lucidra {

void SmoothedWaveletDetail(const Mat& src, Mat& dst, int layers, int k) {
    // The à trous passes, the clamped difference and the smoothing run as one chain of streams:
    // each stage pulls the rows it needs from the one before, so the intermediate images only
    // ever exist as a few rows each and the image is read and written once.
    const Mat smoothing = detail::gaussianKernelChecked(k);
    const Mat source = src;  // holds the storage should dst be the same matrix
    const int rows = source.rows, cols = source.cols;
    const size_t width = static_cast<size_t>(cols);
    std::vector<Mat> kernels;
    size_t ringFloats = static_cast<size_t>(detail::ringRowsFor(smoothing, rows)) * width;
    for (int l = 0; l < layers; ++l) {
        kernels.push_back(GetB3SplineFilter(l));
        ringFloats += static_cast<size_t>(detail::ringRowsFor(kernels.back(), rows)) * width;
    }
    // Rings, then one row per layer's output and one for the clamped detail.
    float* buffer = detail::filterScratch(ringFloats + static_cast<size_t>(layers + 1) * width);
    float* rowOut = buffer + ringFloats;
    const float* in = source.DataFloat32();

    using Pull = std::function<const float*(int)>;
    std::vector<detail::SeparableStream<Pull>> layer;
    layer.reserve(static_cast<size_t>(layers));  // the pulls point at earlier elements
    float* ring = buffer;
    for (int l = 0; l < layers; ++l) {
        Pull pull = [in, width](int r) { return in + static_cast<size_t>(r) * width; };
        if (l > 0)
            pull = [&layer, l, out = rowOut + static_cast<size_t>(l - 1) * width](int r) {
                layer[static_cast<size_t>(l - 1)].Produce(r, out);
                return static_cast<const float*>(out);
            };
        layer.emplace_back(rows, cols, kernels[static_cast<size_t>(l)], kernels[static_cast<size_t>(l)], ring, pull);
        ring += static_cast<size_t>(detail::ringRowsFor(kernels[static_cast<size_t>(l)], rows)) * width;
    }
    float* residualRow = rowOut + static_cast<size_t>(std::max(layers - 1, 0)) * width;
    float* detailRow = rowOut + static_cast<size_t>(layers) * width;
    Pull detail = [&](int r) {
        const float* s = in + static_cast<size_t>(r) * width;
        const float* residual = s;  // no layers: the residual is the image itself
        if (layers > 0) {
            layer.back().Produce(r, residualRow);
            residual = residualRow;
        }
        detail::kernels().subtractClamped(s, residual, detailRow, width);
        return static_cast<const float*>(detailRow);
    };
    detail::SeparableStream<Pull> smooth(rows, cols, smoothing, smoothing, ring, detail);
    if (dst.data == source.data) dst = Mat{};
    EnsureSameSize(source, dst);
    for (int y = 0; y < rows; ++y) smooth.Produce(y, dst.Row(y));
}

Mat GetB3SplineFilter(int layer) {
    const int step = 1 << layer;
    const int n = (1 << (layer + 2)) + 1;
    Mat k = NewMatWithSize(n, 1);
    float* w = k.DataFloat32();
    w[0] = w[n - 1] = 1.0f / 16;
    w[step] = w[3 * step] = 1.0f / 4;
    w[2 * step] = 3.0f / 8;
    return k;
}

Mat ComputeResidualAtrousB3SplineDyadicWaveletLayer(const Mat& src, int layers) {
    if (layers == 0) return Clone(src);
    // Each pass reads its whole input in the row pass before writing, so after the first pass
    // one matrix is filtered in place.
    Mat current;
    for (int l = 0; l < layers; ++l) {
        Mat kernel = GetB3SplineFilter(l);
        sepFilter2DReflect(l == 0 ? src : current, current, kernel, kernel);
    }
    return current;
}

}  // namespace lucidra
