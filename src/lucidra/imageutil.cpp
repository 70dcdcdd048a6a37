#include "lucidra/imageutil.h"

#include "lucidra/vector_clones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace lucidra {

namespace {

constexpr float kTiny = 1.4e-45f;  // the smallest positive single-precision value

// out[x] = Σ src[t][x]·w[t] over the taps t in order, for x in [0, n), in single precision;
// no taps gives 0. The sums of a block of columns are kept in registers across all the taps,
// so each tap costs one load per block instead of a load and a store of the running sums.
LUCIDRA_VECTOR_CLONES
void weightedSum(const float* const* src, const float* w, int taps, int n, float* out) {
    if (taps == 0) {
        std::fill_n(out, n, 0.0f);
        return;
    }
    // Two 16-lane sums per block of 32 columns: one register each on AVX-512, a pair of
    // registers on AVX2. Lanes are independent, so the width changes no result.
    using float16 = float __attribute__((vector_size(64)));
    constexpr int kBlock = 32;
    int x = 0;
    for (; x + kBlock <= n; x += kBlock) {
        float16 a0, a1, v0, v1;
        const float* r = src[0] + x;
        std::memcpy(&a0, r, sizeof a0);
        std::memcpy(&a1, r + 16, sizeof a1);
        const float16 w0 = w[0] - float16{};
        a0 *= w0;
        a1 *= w0;
        for (int t = 1; t < taps; ++t) {
            r = src[t] + x;
            std::memcpy(&v0, r, sizeof v0);
            std::memcpy(&v1, r + 16, sizeof v1);
            const float16 wt = w[t] - float16{};
            a0 += v0 * wt;
            a1 += v1 * wt;
        }
        std::memcpy(out + x, &a0, sizeof a0);
        std::memcpy(out + x + 16, &a1, sizeof a1);
    }
    for (; x < n; ++x) {
        float acc = src[0][x] * w[0];
        for (int t = 1; t < taps; ++t) acc += src[t][x] * w[t];
        out[x] = acc;
    }
}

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
void convolveLine(const float* in, int n, Taps& taps, float* out) {
    const int h = taps.Count() == 0 ? 0 : std::max(-taps.offset.front(), taps.offset.back());
    const int lo = std::min(h, n), hi = std::max(lo, n - h);  // [lo, hi) needs no mirroring
    for (int t = 0; t < taps.Count(); ++t) taps.rows[static_cast<size_t>(t)] = in + taps.offset[static_cast<size_t>(t)] + lo;
    weightedSum(taps.rows.data(), taps.weight.data(), taps.Count(), hi - lo, out + lo);
    auto edge = [&](int x) {
        float sum = 0.0f;
        for (int t = 0; t < taps.Count(); ++t)
            sum += in[reflectIndex(x + taps.offset[static_cast<size_t>(t)], n)] * taps.weight[static_cast<size_t>(t)];
        out[x] = sum;
    };
    for (int x = 0; x < lo; ++x) edge(x);
    for (int x = hi; x < n; ++x) edge(x);
}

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

// out = a − b clamped to 0..1, in one pass; NaN passes both comparisons untouched. `out` may
// be either operand.
LUCIDRA_VECTOR_CLONES
void subtractClamped(const float* a, const float* b, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float d = a[i] - b[i];
        out[i] = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    }
}

// The row rings of the separable filter and of the streamed structure map, kept per thread
// between the calls of one detection and released by releaseFilterScratch.
thread_local Mat scratch;

float* filterScratch(size_t n) {
    if (scratch.capacity < n) {
        Mat shape;
        shape.rows = 1;
        shape.cols = static_cast<int>(n);
        scratch = Mat{};
        EnsureSameSize(shape, scratch);
    }
    return scratch.data.get();
}

}  // namespace

void releaseFilterScratch() { scratch = Mat{}; }

std::string CvImageStatistics::String() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{Median=%f, MAD=%f, Mean=%f, StdDev=%f}", Median, MAD, Mean, StdDev);
    return buf;
}

int reflectIndex(int p, int n) {
    if (n == 1) return 0;
    while (p < 0 || p >= n) {
        if (p < 0) p = -p;
        if (p >= n) p = 2 * n - p - 2;
    }
    return p;
}

namespace {

// The column pass of one output row: the sum over the column taps of the ring rows they fall
// on (mirrored at the image's ends), in tap order.
void columnPass(const float* ring, int ringRows, int cols, int rows, Taps& taps, int y, float* out) {
    for (int t = 0; t < taps.Count(); ++t)
        taps.rows[static_cast<size_t>(t)] =
            ring + static_cast<size_t>(reflectIndex(y + taps.offset[static_cast<size_t>(t)], rows) % ringRows) * cols;
    weightedSum(taps.rows.data(), taps.weight.data(), taps.Count(), cols, out);
}

int ringRowsFor(const Mat& ky, int rows) { return std::min(static_cast<int>(ky.Total()), rows); }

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

}  // namespace

void sepFilter2DReflect(const Mat& src, Mat& dst, const Mat& kx, const Mat& ky) {
    const int rows = src.rows, cols = src.cols;
    // In place is safe: output row y is written after every input row up to y has been pulled.
    float* ring = filterScratch(static_cast<size_t>(ringRowsFor(ky, rows)) * cols);
    const float* in = src.DataFloat32();
    EnsureSameSize(src, dst);
    float* out = dst.DataFloat32();
    auto pull = [&](int r) { return in + static_cast<size_t>(r) * cols; };
    SeparableStream<decltype(pull)> stream(rows, cols, kx, ky, ring, pull);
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

namespace {

Mat gaussianKernelChecked(int k) {
    if (k < 3 || k % 2 == 0) {
        std::fprintf(stderr, "kernelSize must be a positive odd number >= 3\n");
        std::abort();
    }
    return getGaussianKernel1D(k, k * 0.159758);
}

}  // namespace

void ConvolveGaussian(const Mat& src, Mat& dst, int k) {
    Mat kernel = gaussianKernelChecked(k);
    sepFilter2DReflect(src, dst, kernel, kernel);
}

void SmoothedWaveletDetail(const Mat& src, Mat& dst, int layers, int k) {
    // The à trous passes, the clamped difference and the smoothing run as one chain of streams:
    // each stage pulls the rows it needs from the one before, so the intermediate images only
    // ever exist as a few rows each and the image is read and written once.
    const Mat smoothing = gaussianKernelChecked(k);
    const Mat source = src;  // holds the storage should dst be the same matrix
    const int rows = source.rows, cols = source.cols;
    const size_t width = static_cast<size_t>(cols);
    std::vector<Mat> kernels;
    size_t ringFloats = static_cast<size_t>(ringRowsFor(smoothing, rows)) * width;
    for (int l = 0; l < layers; ++l) {
        kernels.push_back(GetB3SplineFilter(l));
        ringFloats += static_cast<size_t>(ringRowsFor(kernels.back(), rows)) * width;
    }
    // Rings, then one row per layer's output and one for the clamped detail.
    float* buffer = filterScratch(ringFloats + static_cast<size_t>(layers + 1) * width);
    float* rowOut = buffer + ringFloats;
    const float* in = source.DataFloat32();

    using Pull = std::function<const float*(int)>;
    std::vector<SeparableStream<Pull>> layer;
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
        ring += static_cast<size_t>(ringRowsFor(kernels[static_cast<size_t>(l)], rows)) * width;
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
        subtractClamped(s, residual, detailRow, width);
        return static_cast<const float*>(detailRow);
    };
    SeparableStream<Pull> smooth(rows, cols, smoothing, smoothing, ring, detail);
    if (dst.data == source.data) dst = Mat{};
    EnsureSameSize(source, dst);
    for (int y = 0; y < rows; ++y) smooth.Produce(y, dst.Row(y));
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

void SubtractInPlace(Mat& a, const Mat& b) { subtractClamped(a.DataFloat32(), b.DataFloat32(), a.DataFloat32(), a.Total()); }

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

double BilinearSamplePixelValue(const Mat& m, double y, double x) {
    int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
    int y1 = std::min(y0 + 1, m.rows - 1), x1 = std::min(x0 + 1, m.cols - 1);
    double v00 = m.At(y0, x0), v01 = m.At(y0, x1), v10 = m.At(y1, x0), v11 = m.At(y1, x1);
    double top = v00 + (v01 - v00) * (x - x0);
    double bottom = v10 + (v11 - v10) * (x - x0);
    return top + (y - y0) * (bottom - top);
}

std::pair<double, double> matMeanStdDev(const Mat& m) {
    const float* p = m.DataFloat32();
    const size_t n = m.Total();
    if (n == 0) return {0, 0};
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    double mean = sum / static_cast<double>(n), var = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = p[i] - mean;
        var += d * d;
    }
    return {mean, std::sqrt(var / static_cast<double>(n))};
}

std::pair<double, double> meanStdDevWithMask(const Mat& m, const Mat& mask) {
    const float *p = m.DataFloat32(), *k = mask.DataFloat32();
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0, n = m.Total(); i < n; ++i)
        if (k[i] != 0) {
            sum += p[i];
            ++count;
        }
    if (count == 0) return {0, 0};
    double mean = sum / static_cast<double>(count), var = 0;
    for (size_t i = 0, n = m.Total(); i < n; ++i)
        if (k[i] != 0) {
            double d = p[i] - mean;
            var += d * d;
        }
    return {mean, std::sqrt(var / static_cast<double>(count))};
}

namespace {

using float4 = float __attribute__((vector_size(16)));
using double4 = double __attribute__((vector_size(32)));
using mask4 = long long __attribute__((vector_size(32)));

// Mean and population deviation of the elements in [low, high], in one pass: the sums are
// taken of the differences from `shift` (a value near the mean), which keeps the deviation as
// exact as a second pass around the mean would while reading the image once. Two sets of four
// lanes run on vector registers; the lanes are added at the end.
LUCIDRA_VECTOR_CLONES
std::pair<double, double> rangeMeanStdDev(const float* p, size_t n, float low, float high, double shift) {
    const double4 lo = {low, low, low, low}, hi = {high, high, high, high}, c = {shift, shift, shift, shift};
    double4 sum[2] = {}, squares[2] = {};
    mask4 count[2] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int h = 0; h < 2; ++h) {
            float4 f;
            std::memcpy(&f, p + i + 4 * h, sizeof f);
            const double4 x = __builtin_convertvector(f, double4);
            const mask4 in = (x >= lo) & (x <= hi);
            const double4 d = reinterpret_cast<double4>(reinterpret_cast<mask4>(x - c) & in);
            sum[h] += d;
            squares[h] += d * d;
            count[h] -= in;  // true lanes are all ones, that is −1
        }
    double s = 0, q = 0;
    long long total = 0;
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l) {
            s += sum[h][l];
            q += squares[h][l];
            total += count[h][l];
        }
    for (; i < n; ++i)
        if (low <= p[i] && p[i] <= high) {
            const double d = static_cast<double>(p[i]) - shift;
            s += d;
            q += d * d;
            ++total;
        }
    if (total == 0) return {0, 0};
    const double offset = s / static_cast<double>(total);
    return {shift + offset, std::sqrt(std::max(0.0, q / static_cast<double>(total) - offset * offset))};
}

// A value near the mean of all elements: the mean of up to 4096 evenly spaced ones.
double sampleMean(const float* p, size_t n) {
    if (n == 0) return 0;
    const size_t step = std::max<size_t>(1, n / 4096);
    double sum = 0;
    size_t k = 0;
    for (size_t i = 0; i < n; i += step, ++k) sum += p[i];
    const double mean = sum / static_cast<double>(k);
    return std::isfinite(mean) ? mean : 0;
}

}  // namespace

KappaSigmaResult KappaSigmaNoiseEstimate(const Mat& m, int passLimit, double kappa, double tolerance) {
    const float* p = m.DataFloat32();
    const size_t n = m.Total();
    const float inf = std::numeric_limits<float>::infinity();
    auto [mean, sigma] = rangeMeanStdDev(p, n, -inf, inf, sampleMean(p, n));
    int passes = 1;
    while (passes < passLimit) {
        const float clip = static_cast<float>(mean + kappa * sigma);
        auto [newMean, newSigma] = rangeMeanStdDev(p, n, kTiny, clip - kTiny, mean);
        ++passes;
        const double prevMean = mean;
        const bool converged = std::fabs(newSigma - sigma) <= tolerance;
        mean = newMean;
        sigma = newSigma;
        if (converged) return {passes, sigma, prevMean};
    }
    return {passes, sigma, mean};
}

namespace {

// The linear bucket of every value, floor(v·65536) clamped to 0..65535. Scaling a float by a
// power of two is exact, so the index is computed in single precision without a call to floor:
// negative values and NaN go to bucket 0, values from 65535 on to the last bucket, and in
// between the truncation of a non-negative value equals its floor.
// Neighbouring pixels mostly fall into the same few buckets, so consecutive values are
// counted into four separate tables (`counts` holds 4·65536) that are added up afterwards:
// each increment then waits for the one four values back instead of the one just before.
// The selects compile to min/max instructions: the values around zero that a detail map is
// full of would otherwise make every other branch a misprediction. NaN fails `t > 0`.
inline int linearBucket(float v) {
    const float t = v * 65536.0f;
    const float low = t > 0.0f ? t : 0.0f;
    return static_cast<int>(low < 65535.0f ? low : 65535.0f);
}

LUCIDRA_VECTOR_CLONES
void countLinearBuckets(const float* v, size_t n, uint32_t* counts) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[linearBucket(v[i])];
        ++counts[65536 + linearBucket(v[i + 1])];
        ++counts[2 * 65536 + linearBucket(v[i + 2])];
        ++counts[3 * 65536 + linearBucket(v[i + 3])];
    }
    for (; i < n; ++i) ++counts[linearBucket(v[i])];
}

}  // namespace

int computeBucketIndex(bool logScale, int buckets, double v, double logOffset, double logBucketWidth) {
    double idx = logScale ? std::ceil((std::log(v) - logOffset) / logBucketWidth) : std::floor(v * buckets);
    if (std::isnan(idx) || idx < 0) return 0;
    if (idx > buckets - 1) return buckets - 1;
    return static_cast<int>(idx);
}

CvImageStatistics CalculateStatisticsHistogram(const Mat& m, bool logScale, std::optional<std::pair<double, double>> range,
                                               std::optional<Rect> rect, int flags) {
    constexpr int kBuckets = 65536;
    const double b = std::log(std::pow(2.0, -17)), w = -b / kBuckets;
    std::vector<uint32_t> counts(kBuckets, 0);
    Rect area = rect.value_or(Rect{0, 0, m.cols, m.rows});
    uint64_t total = 0;
    if (!logScale && !range) {
        std::vector<uint32_t> tables(4 * kBuckets, 0);
        for (int y = area.MinY; y < area.MaxY; ++y)
            countLinearBuckets(m.Row(y) + area.MinX, static_cast<size_t>(std::max(area.Dx(), 0)), tables.data());
        for (size_t i = 0; i < kBuckets; ++i)
            counts[i] = tables[i] + tables[kBuckets + i] + tables[2 * kBuckets + i] + tables[3 * kBuckets + i];
        total = static_cast<uint64_t>(std::max(area.Dx(), 0)) * static_cast<uint64_t>(std::max(area.Dy(), 0));
    }
    for (int y = area.MinY; y < area.MaxY && (logScale || range); ++y) {
        const float* row = m.Row(y);
        for (int x = area.MinX; x < area.MaxX; ++x) {
            double v = row[x];
            if (range && !(range->first <= v && v < range->second)) continue;
            ++counts[static_cast<size_t>(computeBucketIndex(logScale, kBuckets, v, b, w))];
            ++total;
        }
    }
    auto rep = [&](int i) -> double {
        if (i >= kBuckets) return 1.0;
        if (logScale) return i == 0 ? 0.0 : std::exp(b + (i - 1) * w);
        return static_cast<double>(i) / kBuckets;
    };
    CvImageStatistics s;
    const double half = static_cast<double>(total) / 2;
    if (flags & (StatMedian | StatMAD)) {
        uint64_t running = 0;
        int j = -1;
        for (int i = 0; i < kBuckets; ++i) {
            running += counts[static_cast<size_t>(i)];
            if (static_cast<double>(running) >= half && counts[static_cast<size_t>(i)] > 0) {
                j = i;
                break;
            }
        }
        if (j >= 0)
            s.Median = rep(j) + ((static_cast<double>(running) - half) / counts[static_cast<size_t>(j)]) * (rep(j + 1) - rep(j));
        if ((flags & StatMAD) && j >= 0) {
            int up = j, down = j - 1;
            uint64_t added = 0;
            int last = j;
            while (static_cast<double>(added) < half) {
                double du = up < kBuckets ? std::fabs(rep(up) - s.Median) : std::numeric_limits<double>::infinity();
                double dd = down >= 0 ? std::fabs(rep(down) - s.Median) : std::numeric_limits<double>::infinity();
                if (std::isinf(du) && std::isinf(dd)) break;
                if (du <= dd) {
                    added += counts[static_cast<size_t>(up)];
                    last = up++;
                } else {
                    added += counts[static_cast<size_t>(down)];
                    last = down--;
                }
            }
            s.MAD = std::fabs(rep(last) - s.Median);
        }
    }
    if ((flags & (StatMean | StatStdDev)) && total > 0) {
        double sum = 0;
        for (int i = 0; i < kBuckets; ++i) sum += counts[static_cast<size_t>(i)] * rep(i);
        s.Mean = sum / static_cast<double>(total);
        if ((flags & StatStdDev) && total > 1) {
            double var = 0;
            for (int i = 0; i < kBuckets; ++i) {
                double d = rep(i) - s.Mean;
                var += counts[static_cast<size_t>(i)] * d * d;
            }
            s.StdDev = std::sqrt(var / static_cast<double>(total - 1));
        }
    }
    return s;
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
