// Image statistics: mean and deviation (whole, masked, in a value range), the kappa-sigma
// noise estimate, and the histogram median, MAD, mean and deviation.
#include "lucidra/imageutil.h"

#include "lucidra/simd_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace lucidra {

namespace {

constexpr float kTiny = 1.4e-45f;  // the smallest positive single-precision value

}  // namespace

std::string CvImageStatistics::String() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{Median=%f, MAD=%f, Mean=%f, StdDev=%f}", Median, MAD, Mean, StdDev);
    return buf;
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

// Mean and population deviation of the elements in [low, high], in one pass: the sums are
// taken of the differences from `shift` (a value near the mean), which keeps the deviation as
// exact as a second pass around the mean would while reading the image once. Eight lanes run
// on vector registers; the lanes are added in order at the end.
std::pair<double, double> rangeMeanStdDev(const float* p, size_t n, float low, float high, double shift) {
    const size_t n8 = n / 8 * 8;
    detail::LaneSums lanes;
    detail::kernels().laneSums(p, n8, low, high, shift, lanes);
    double s = 0, q = 0;
    long long total = 0;
    for (int l = 0; l < 8; ++l) {
        s += lanes.sum[l];
        q += lanes.squares[l];
        total += lanes.count[l];
    }
    for (size_t i = n8; i < n; ++i)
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

}  // namespace lucidra
