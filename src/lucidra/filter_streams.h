// The loops and streams the image filters share: the weighted sum of rows, a kernel's taps,
// one mirrored line convolution, and the separable filter as a stream of rows. Internal to
// the library.
#pragma once

#include <cstddef>
#include <vector>

#include "lucidra/imageutil.h"

namespace lucidra::detail {

// The non-zero taps of a kernel, gathered once per filter: zero taps (the holes of the
// à trous kernels) add exactly nothing to finite sums, so they are skipped; the first product
// starts each sum, as 0 + p would. `rows` holds the line each tap reads, refilled per output.
struct Taps {
    std::vector<int> offset;  // position in the kernel, minus the half width
    std::vector<float> weight;
    std::vector<const float*> rows;
    explicit Taps(const Mat& kernel) {
        const float* k = kernel.DataFloat32();
        const int n = static_cast<int>(kernel.Total());
        for (int i = 0; i < n; ++i)
            if (k[i] != 0.0f) {
                offset.push_back(i - n / 2);
                weight.push_back(k[i]);
            }
        rows.resize(weight.size());
    }
    int Count() const { return static_cast<int>(weight.size()); }
};

// Convolves one line of n samples into out, mirrored at both ends; each output sums its taps
// in tap order in single precision.
void convolveLine(const float* in, int n, Taps& taps, float* out);

// The column pass of one output row: the sum over the column taps of the ring rows they fall
// on (mirrored at the image's ends), in tap order.
void columnPass(const float* ring, int ringRows, int cols, int rows, Taps& taps, int y, float* out);

inline int ringRowsFor(const Mat& ky, int rows) { return std::min(static_cast<int>(ky.Total()), rows); }

// One separable filter as a stream: output rows are made in order 0, 1, 2, ..., each from
// input rows pulled in order, each input row pulled once. The row pass runs just ahead of the
// column pass into a ring of ny rows, so no image-sized buffer is needed, and a row leaves the
// ring only when no later output row reads it.
template <typename Pull>
class SeparableStream {
public:
    SeparableStream(int rows, int cols, const Mat& kx, const Mat& ky, float* ring, Pull pull)
        : rows_(rows), cols_(cols), ny_(static_cast<int>(ky.Total())), ringRows_(ringRowsFor(ky, rows)), rowTaps_(kx),
          columnTaps_(ky), ring_(ring), pull_(pull) {}

    void Produce(int y, float* out) {
        const int h = ny_ / 2;
        const int last = std::min(rows_ - 1, std::max(y + ny_ - 1 - h, std::min(h, rows_ - 1)));
        for (; next_ <= last; ++next_)
            convolveLine(pull_(next_), cols_, rowTaps_, ring_ + static_cast<size_t>(next_ % ringRows_) * cols_);
        columnPass(ring_, ringRows_, cols_, rows_, columnTaps_, y, out);
    }

private:
    int rows_, cols_;
    int ny_;
    int ringRows_;
    Taps rowTaps_, columnTaps_;
    float* ring_;
    Pull pull_;
    int next_ = 0;
};

// A buffer of at least n floats, kept per thread between the filters of one detection and
// released by releaseFilterScratch.
float* filterScratch(size_t n);

// The Gaussian kernel of size k (odd, at least 3; anything else ends the process).
Mat gaussianKernelChecked(int k);

}  // namespace lucidra::detail
