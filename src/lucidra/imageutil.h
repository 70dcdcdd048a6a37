// Image filters and statistics on compact matrices (stride equal to cols). Every operation
// with a target allocates it when its size differs from the source's; source and target may
// be the same matrix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lucidra/mat.h"

namespace lucidra {

struct off {
    int dr = 0;
    int dc = 0;
};

struct CvImageStatistics {
    double Median = 0, MAD = 0, Mean = 0, StdDev = 0;
    std::string String() const;  // "{Median=%f, MAD=%f, Mean=%f, StdDev=%f}"
};

enum HistogramFlags : int { StatMedian = 1, StatMAD = 2, StatMean = 4, StatStdDev = 8 };

// Mirrors an index about the edge pixel without repeating it (-2,-1,5,6 → 2,1,3,2 for n = 5).
int reflectIndex(int p, int n);

void sepFilter2DReflect(const Mat& src, Mat& dst, const Mat& kx, const Mat& ky);
Mat getGaussianKernel1D(int n, double sigma);
// σ = k·0.159758; k must be odd and at least 3 (anything else ends the process).
void ConvolveGaussian(const Mat& src, Mat& dst, int k);
void medianBlur(const Mat& src, Mat& dst, int k);
// One output row of the 3×3 median from the rows above (a), at (b) and below (c), edges clamped.
void medianRow3(const float* a, const float* b, const float* c, int cols, float* o);
void absDiff(const Mat& a, const Mat& b, Mat& dst);
void thresholdBinary(const Mat& src, Mat& dst, float threshold, float high);
void inRangeScalar(const Mat& src, Mat& dst, float low, float high);
void morphDilateEllipse(const Mat& src, Mat& dst, int size, int iterations);
void SubtractInPlace(Mat& a, const Mat& b);
void ClampInPlace(Mat& a);
Mat GetB3SplineFilter(int layer);
Mat ComputeResidualAtrousB3SplineDyadicWaveletLayer(const Mat& src, int layers);
// dst = ConvolveGaussian(clamp(src − residual of `layers` à trous passes), k): the structure
// map of detection in one streamed pass, the same values as the three steps one after another.
void SmoothedWaveletDetail(const Mat& src, Mat& dst, int layers, int k);
double BilinearSamplePixelValue(const Mat& m, double y, double x);
std::pair<double, double> matMeanStdDev(const Mat& m);
std::pair<double, double> meanStdDevWithMask(const Mat& m, const Mat& mask);
// (passes, noise sigma, background mean)
struct KappaSigmaResult {
    int passes = 0;
    double sigma = 0;
    double mean = 0;
};
KappaSigmaResult KappaSigmaNoiseEstimate(const Mat& m, int passLimit, double kappa, double tolerance);
int computeBucketIndex(bool logScale, int buckets, double value, double logOffset, double logBucketWidth);
CvImageStatistics CalculateStatisticsHistogram(const Mat& m, bool logScale, std::optional<std::pair<double, double>> range,
                                               std::optional<Rect> rect, int flags);
int64_t countNonZero(const Mat& m);
void matCopyToWithMask(const Mat& src, Mat& dst, const Mat& mask);
// Frees the per-thread buffer the separable filter reuses between calls.
void releaseFilterScratch();

}  // namespace lucidra
