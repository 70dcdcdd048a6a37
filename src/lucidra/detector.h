// Star detection: hot-pixel removal, smoothing, a wavelet structure map binarized at
// median + k·noise, then candidate regions grown from the map, rejected by ordered rules, and
// measured (centroid, flux, half-flux radius).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lucidra/fits_reader.h"
#include "lucidra/mat.h"

namespace lucidra {

struct Area {
    double X = 0, Y = 0, Width = 1, Height = 1;
};

struct StarDetectorParams {
    bool HotpixelFiltering = true;
    bool HotpixelThresholding = true;
    double HotpixelThreshold = 0.001;
    bool NoiseReductionOnSource = true;
    int NoiseReductionRadius = 3;
    double NoiseClippingMultiplier = 4.0;
    double StarClippingMultiplier = 2.0;
    int HotpixelFilterRadius = 1;
    int StructureLayers = 4;
    int StructureDilationSize = 3;
    int StructureDilationCount = 0;
    double MinSensitivity = 10.0;
    double FlatnessLimit = 0.75;
    double MinFillRatio = 0.5;
    double CenterTolerance = 0.3;
    int BackgroundRingWidth = 3;
    int MinBoxSize = 5;
    double MinHFR = 1.5;
    Area DetectionArea;
    std::shared_ptr<Area> ExcludedArea;
    float HFRSampleStep = 1.0f;
    bool SaveStructureMap = false;
    std::string DebugDir;
    double SaturationLevel = 0.99;
    double MinRSquared = 0.9;
    int PSFSamplesPerSide = 10;
    double PixelScale = 1;
};
StarDetectorParams NewStarDetectorParams(double pixelScale);

struct Point2d {
    double X = 0, Y = 0;
};

struct PSFModel;  // the fitted profile, set by the caller after a successful fit

struct Star {
    Point2d Center;
    Rect StarBoundingBox;
    double Background = 0;
    double MeanBrightness = 0;
    double PeakBrightness = 0;
    double Flux = 0;
    double HFR = 0;
    std::shared_ptr<PSFModel> PSF;
};

struct StarDetectorMetrics {
    int StructureCandidates = 0;
    int TotalDetected = 0;
    int TooSmall = 0;
    int OnBorder = 0;
    std::vector<Rect> TooDistortedBounds, DegenerateBounds, SaturatedBounds, LowSensitivityBounds, NotCenteredBounds,
        TooFlatBounds;
    int TooLowHFR = 0;
    int HFRAnalysisFailed = 0;
    int PSFFitFailed = 0;
    int OutsideROI = 0;
    int64_t SaturatedPixelCount = 0;
    int64_t HotpixelCount = 0;
    void AddROIOffset(int dx, int dy);
};
std::shared_ptr<StarDetectorMetrics> NewStarDetectorMetrics();

struct DebugData {
    std::vector<uint8_t> StructureMap;
    Rect DetectionROI;
    std::vector<std::pair<std::string, double>> StageSeconds;  // wall time of each pipeline stage
};

struct StarDetectorResult {
    std::vector<std::shared_ptr<Star>> DetectedStars;
    std::shared_ptr<StarDetectorMetrics> Metrics;
    std::shared_ptr<DebugData> Debug;
};

// A cancellation signal polled once per seed row.
using CancelSignal = std::atomic<bool>;

// Detects the stars of a normalised image. With the whole image as detection area the
// caller's pixels are filtered in place.
StarDetectorResult Detect(Mat image, const StarDetectorParams& params, std::optional<Error>& error);
StarDetectorResult detectImpl(Mat image, const StarDetectorParams& params, bool alreadyFiltered,
                              const CancelSignal& cancel, std::optional<Error>& error);

int64_t applyHotpixelFilter(Mat& image, const StarDetectorParams& params);
int64_t hotpixelFilterWithThresholding(Mat& image, double threshold);
// hotpixelFilterWithThresholding followed by ConvolveGaussian(image, image, k), streamed as
// one pass; the same values and count. The image must not be empty.
int64_t hotpixelFilterAndSmooth(Mat& image, double threshold, int k);

// The candidate scan: grows regions from the binarized map (erasing them), evaluates each.
std::vector<std::shared_ptr<Star>> scanStars(const Mat& source, const StarDetectorParams& params, double noise,
                                             Mat& binarized, StarDetectorMetrics& metrics, const CancelSignal& cancel);

struct CandidateRegion {
    Rect box;
    std::vector<std::pair<int, int>> pixels;  // (column, row)
};

struct starCandidate {
    Point2d Center;
    double CenterBrightness = 0;
    double Background = 0;
    double NormalizedBrightness = 0;
    double TotalFlux = 0;
    double Peak = 0;
    int PixelCount = 0;
    Rect StarBoundingBox;
    double StarMedian = 0;
};

std::shared_ptr<Star> evaluateStarCandidate(const Mat& source, const StarDetectorParams& params, double noise,
                                            const CandidateRegion& region, StarDetectorMetrics& metrics);
std::optional<starCandidate> computeStarParameters(const Mat& source, const StarDetectorParams& params, double noise,
                                                   const CandidateRegion& region);
bool isStarCentered(const starCandidate& c, const StarDetectorParams& params);
bool measureStar(const Mat& source, Star& star, double noise, const StarDetectorParams& params);
Star AddOffset(const Star& star, int dx, int dy);

void maybeSaveText(const std::string& dir, const std::string& name, const std::string& text);
void maybeSaveImage(const std::string& dir, const std::string& name);

}  // namespace lucidra
