/*
 * Finds stars in a float image. The image is optionally cropped to the detection area, then
 * hot-pixel filtered and Gaussian smoothed, either in one fused stream or step by step. A
 * kappa-sigma noise estimate and a smoothed wavelet detail image follow; the detail image is
 * thresholded at its median plus a multiple of the noise and binarized. The binary map is scanned
 * for connected regions, and each region passes through an ordered chain of rejection tests before
 * its HFR is measured. Metrics count or record every rejection, and debug data keeps stage timings
 * and the optional structure map.
 */
#include "lucidra/detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "lucidra/filter_streams.h"
#include "lucidra/imageutil.h"
#include "lucidra/simd_kernels.h"

namespace lucidra {

namespace {

// The binarized map holds 0 or 1, and regions are cleared to 0 once scanned, so any small positive
// cut-off separates the two.
constexpr float kSet = 0.001f;  // a binarized map pixel counts as set from this value on

// Output longer than 511 characters is cut off by snprintf.
std::string format(const char* f, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// Orders the corners so that Min ≤ Max on both axes, whatever order the corners arrive in.
Rect normalised(int x0, int y0, int x1, int y1) {
    return Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Area fields are fractions of the image: with 1000 columns, X = 0.25 and Width = 0.5 give columns
// 250 to 750.
Rect areaRect(const Area& a, int rows, int cols) {
    int x0 = static_cast<int>(std::floor(cols * a.X)), y0 = static_cast<int>(std::floor(rows * a.Y));
    int x1 = x0 + static_cast<int>(cols * a.Width), y1 = y0 + static_cast<int>(rows * a.Height);
    return normalised(x0, y0, x1, y1);
}

void moveRects(std::vector<Rect>& rects, int dx, int dy) {
    for (Rect& r : rects) r = Rect{r.MinX + dx, r.MinY + dy, r.MaxX + dx, r.MaxY + dy};
}

// Grows one region from the seed (x, y), row by row (see the candidate scan rules).
void growRegion(const Mat& map, int x, int y, CandidateRegion& region) {
    // Each row is scanned from column x. If x is set, the run extends left; then set pixels to the
    // right are taken. Until the first set pixel is found, unset columns are skipped up to the
    // previous right edge, so a run starting right of x is still joined. The box is half-open: a
    // seed at (5, 10) whose run covers 5..7, followed by an empty row 11, gives {5, 10, 8, 11}.
    const int rows = map.rows, cols = map.cols;
    auto set = [&](int c, int r) { return map.At(r, c) >= kSet; };
    region.pixels.clear();
    int left = x, right = x + 1, bottom = y;
    for (int r = y;; ++r) {
        int counted = 0;
        int leftmost = x;
        if (set(x, r)) {
            region.pixels.emplace_back(x, r);
            ++counted;
            int c = x;
            while (c > 0 && set(c - 1, r)) {
                --c;
                region.pixels.emplace_back(c, r);
                ++counted;
            }
            leftmost = c;
        }
        int k = x;
        while (k < cols - 1) {
            if (set(k + 1, r)) {
                region.pixels.emplace_back(k + 1, r);
                ++counted;
                ++k;
            } else if (counted > 0 || k >= right) {
                break;
            } else {
                ++k;
            }
        }
        // A row without pixels ends the region and adds nothing to its box.
        if (counted == 0) {
            bottom = r;
            break;
        }
        if (leftmost < left) {
            right += left - leftmost;
            left = leftmost;
        }
        if (k >= right) right = k + 1;
        // The last image row closes the box at `rows`, because no empty row below it can end the
        // region.
        if (r == rows - 1) {
            bottom = rows;
            break;
        }
    }
    region.box = Rect{left, y, right, bottom};
}

}  // namespace

// Only the pixel scale is set; every other field keeps the struct's defaults.
StarDetectorParams NewStarDetectorParams(double pixelScale) {
    StarDetectorParams p;
    p.PixelScale = pixelScale;
    return p;
}

// Moves every rejected-bounds list by the same offset, so boxes found in a cropped detection area
// land in full-frame coordinates.
void StarDetectorMetrics::AddROIOffset(int dx, int dy) {
    for (auto* list : {&TooDistortedBounds, &DegenerateBounds, &SaturatedBounds, &LowSensitivityBounds,
                       &NotCenteredBounds, &TooFlatBounds})
        moveRects(*list, dx, dy);
}

std::shared_ptr<StarDetectorMetrics> NewStarDetectorMetrics() { return std::make_shared<StarDetectorMetrics>(); }

// Returns a shifted copy; the input star is left unchanged.
Star AddOffset(const Star& star, int dx, int dy) {
    Star s = star;
    s.Center.X += dx;
    s.Center.Y += dy;
    s.StarBoundingBox = Rect{star.StarBoundingBox.MinX + dx, star.StarBoundingBox.MinY + dy,
                             star.StarBoundingBox.MaxX + dx, star.StarBoundingBox.MaxY + dy};
    return s;
}

// Returns early for an empty directory or one that stat reports as absent. Any other stat failure
// still attempts the write, and the file's mode is then set to 0644.
void maybeSaveText(const std::string& dir, const std::string& name, const std::string& text) {
    if (dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) return;
    std::ofstream out(dir + "/" + name, std::ios::trunc);
    out << text;
    ::chmod((dir + "/" + name).c_str(), 0644);
}

// Runs the same directory checks as maybeSaveText but writes nothing, so each dump point costs
// only these checks.
void maybeSaveImage(const std::string& dir, const std::string& name) {
    if (dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) return;
    std::string path = dir + "/" + name;  // image dumps are not written
    (void)path;
}

namespace {

}  // namespace

int64_t hotpixelFilterWithThresholding(Mat& image, double threshold) {
    // Row by row: the 3×3 median of the original image replaces pixels that differ from it by
    // more than the threshold. The original of the row above is kept aside, since that row has
    // already been changed, so no image-sized median is needed.
    const int rows = image.rows, cols = image.cols;
    std::vector<float> above(static_cast<size_t>(cols)), current(static_cast<size_t>(cols)), median(static_cast<size_t>(cols));
    const float t = static_cast<float>(threshold);
    int64_t count = 0;
    // Row 0 serves as its own upper neighbour, which replicates the top border into the 3×3
    // median.
    if (rows > 0) std::copy_n(image.Row(0), cols, above.begin());
    for (int y = 0; y < rows; ++y) {
        float* row = image.Row(y);
        std::copy_n(row, cols, current.begin());
        // The last row uses its own saved original as the lower neighbour. Other rows read the
        // next row, which is still unmodified.
        const float* below = y + 1 < rows ? image.Row(y + 1) : current.data();
        medianRow3(above.data(), current.data(), below, cols, median.data());
        // Corrections are read from the saved original and written into the image row. The return
        // value adds this row's replaced pixels to the count.
        count += detail::kernels().replaceOutliers(current.data(), median.data(), t, cols, row);
        // The saved original becomes the next row's "above", and its old buffer is reused for the
        // next copy.
        std::swap(above, current);
    }
    return count;
}

// The thresholded hot-pixel filter and the Gaussian smoothing in one stream: the smoothing
// pulls each row through the filter into a row of its own, so the image is read once and the
// filtered image never exists whole. The image's rows stay original until the smoothing writes
// its output over them, which happens only to rows the filter no longer reads (output y is
// written after rows up to y + k/2 are pulled, and pulling row r reads rows r − 1 to r + 1).
// The same values and count as hotpixelFilterWithThresholding followed by ConvolveGaussian.
int64_t hotpixelFilterAndSmooth(Mat& image, double threshold, int k) {
    const int rows = image.rows, cols = image.cols;
    // k is the full kernel width; a noise-reduction radius of 2 gives k = 5.
    const Mat kernel = detail::gaussianKernelChecked(k);
    std::vector<float> filtered(static_cast<size_t>(cols)), median(static_cast<size_t>(cols));
    const float t = static_cast<float>(threshold);
    int64_t count = 0;
    // Each pulled row is the hot-pixel-filtered version of image row r, using original neighbours,
    // with border rows repeated. Pulling a row also adds its replacements to `count`.
    auto pull = [&](int r) -> const float* {
        const float* row = image.Row(r);
        const float* above = r > 0 ? image.Row(r - 1) : row;
        const float* below = r + 1 < rows ? image.Row(r + 1) : row;
        medianRow3(above, row, below, cols, median.data());
        count += detail::kernels().replaceOutliers(row, median.data(), t, cols, filtered.data());
        return filtered.data();
    };
    // The ring holds only as many filtered rows as the kernel needs, taken from shared scratch
    // that detectImpl frees with releaseFilterScratch.
    float* ring = detail::filterScratch(static_cast<size_t>(detail::ringRowsFor(kernel, rows)) * static_cast<size_t>(cols));
    detail::SeparableStream<decltype(pull)> stream(rows, cols, kernel, kernel, ring, pull);
    // Output row y goes back into image row y, in place.
    for (int y = 0; y < rows; ++y) stream.Produce(y, image.Row(y));
    return count;
}

// The thresholded variant replaces only outliers and counts them. The plain variant median-blurs
// every pixel and reports 0.
int64_t applyHotpixelFilter(Mat& image, const StarDetectorParams& params) {
    if (params.HotpixelThresholding) return hotpixelFilterWithThresholding(image, params.HotpixelThreshold);
    medianBlur(image, image, 3);
    return 0;
}

// Uses a cancel signal that is never set and says the image is not yet filtered.
StarDetectorResult Detect(Mat image, const StarDetectorParams& params, std::optional<Error>& error) {
    static const CancelSignal never{false};
    return detectImpl(image, params, false, never, error);
}

StarDetectorResult detectImpl(Mat image, const StarDetectorParams& params, bool alreadyFiltered,
                              const CancelSignal& cancel, std::optional<Error>& error) {
    StarDetectorResult result;
    result.Metrics = NewStarDetectorMetrics();
    result.Debug = std::make_shared<DebugData>();
    StarDetectorMetrics& metrics = *result.Metrics;
    // Filtering is accepted only with radius 1. The result returned still carries metrics and
    // debug data but no stars.
    if (params.HotpixelFiltering && params.HotpixelFilterRadius != 1) {
        error = Error{"only hotpixel filter radius of 1 currently supported"};
        return result;
    }
    const std::string& dbg = params.DebugDir;
    auto lap = std::chrono::steady_clock::now();
    // Each call records the seconds since the previous call, or since the start for the first
    // stage.
    auto stage = [&](const char* name) {
        auto t = std::chrono::steady_clock::now();
        result.Debug->StageSeconds.emplace_back(name, std::chrono::duration<double>(t - lap).count());
        lap = t;
    };
    maybeSaveText(dbg, "00-params.txt",
                  format("Params: NoiseReductionRadius=%d, NoiseClippingMultiplier=%f, StructureLayers=%d",
                         params.NoiseReductionRadius, params.NoiseClippingMultiplier, params.StructureLayers));

    Mat source = image;
    Rect roi{0, 0, image.cols, image.rows};
    // Either fraction below 1 crops, e.g. Width 0.5 with Height 1.
    const bool subArea = params.DetectionArea.Height < 1 || params.DetectionArea.Width < 1;
    if (subArea) {
        roi = areaRect(params.DetectionArea, image.rows, image.cols);
        source = Clone(Region(image, roi));
    }
    result.Debug->DetectionROI = roi;
    maybeSaveImage(dbg, "01-source.tif");
    // One byte per detection-area pixel, all 0. markMap sets 1 for pixels above threshold before
    // dilation and 2 for those that only pass after it.
    if (params.SaveStructureMap) result.Debug->StructureMap.assign(static_cast<size_t>(roi.Dx()) * roi.Dy(), 0);

    // The structure map's storage, taken now: when it is freshly mapped, a helper has the
    // system back it while the filters and the noise estimate below run.
    Mat work;
    EnsureSameSize(source, work);
    Prefault workPages(work);

    bool filtered = alreadyFiltered, smoothed = false;
    const bool smoothSource = params.NoiseReductionRadius > 0 && params.NoiseReductionOnSource;
    if (params.HotpixelFiltering || smoothSource) {
        // The fused stream is taken only when source smoothing and thresholded hot-pixel filtering
        // are both wanted, the input is not already filtered, and the image is not empty.
        if (!alreadyFiltered && smoothSource && params.HotpixelThresholding && source.rows > 0 && source.cols > 0) {
            metrics.HotpixelCount =
                hotpixelFilterAndSmooth(source, params.HotpixelThreshold, 2 * params.NoiseReductionRadius + 1);
            smoothed = true;
        } else {
            if (!alreadyFiltered) metrics.HotpixelCount = applyHotpixelFilter(source, params);
            if (smoothSource) {
                ConvolveGaussian(source, source, 2 * params.NoiseReductionRadius + 1);
                smoothed = true;
            }
        }
        filtered = true;
    }
    maybeSaveImage(dbg, "02-src-image-preparation.tif");
    stage("hot pixels and smoothing");

    // The structure image is the prepared source unless it still needs its own filtering; it
    // is only read from here on, so it needs no copy of its own. The work image is made from
    // it in one streamed pass below.
    Mat structure = source;
    // A separate structure copy is made only when source was left untouched, or when noise
    // reduction is wanted but was not applied to source. Example: radius 2 with
    // NoiseReductionOnSource off keeps source unsmoothed and smooths the copy with a 5-wide
    // kernel.
    if (!(filtered || smoothed) || (params.NoiseReductionRadius > 0 && !smoothed)) {
        structure = Mat{};
        CopyMatTo(source, structure);
        if (!filtered && !smoothed) metrics.HotpixelCount = applyHotpixelFilter(structure, params);
        if (params.NoiseReductionRadius > 0 && !smoothed)
            ConvolveGaussian(structure, structure, 2 * params.NoiseReductionRadius + 1);
    }

    // The sigma found here sets both the binarization threshold and, in scanStars, the star
    // clipping level.
    KappaSigmaResult noise = KappaSigmaNoiseEstimate(structure, 5, params.NoiseClippingMultiplier, 1e-5);
    maybeSaveText(dbg, "02-ksigma-estimate-noise-reduced.txt",
                  format("K-Sigma Noise Estimate: %f, Background Mean: %f, NumIterations=%d", noise.sigma, noise.mean,
                         noise.passes));
    maybeSaveImage(dbg, "03-structure-map-start.tif");
    stage("structure and noise");

    // The residual, the clamped detail and its smoothing in one streamed pass into the work
    // image; the residual and the unsmoothed detail are never whole images, so their dump
    // points (which write nothing) come together.
    workPages.wait();
    // The detail kernel width follows the layer count: 4 layers give 9.
    SmoothedWaveletDetail(structure, work, params.StructureLayers, 2 * params.StructureLayers + 1);
    // Only a separate structure copy is closed; when it shares source's data, source is still
    // needed for the scan.
    if (structure.data != source.data) Close(structure);
    maybeSaveImage(dbg, "04-structure-wavelet-residual.tif");
    maybeSaveImage(dbg, "04-structure-wavelet-subtracted.tif");
    maybeSaveImage(dbg, "05-structure-wavelet-blurred.tif");
    stage("wavelet structure");

    CvImageStatistics stats = CalculateStatisticsHistogram(work, false, std::nullopt, std::nullopt, StatMedian);
    // With a median of 0.01, a multiplier of 5 and a sigma of 0.002, the threshold is 0.02.
    const double threshold = stats.Median + params.NoiseClippingMultiplier * noise.sigma;
    maybeSaveText(dbg, "05-structure-map-statistics.txt",
                  stats.String() + format("\nBinarization - Median: %f, Threshold: %f, Clipping: %f, Noise Sigma: %f",
                                          stats.Median, threshold, params.NoiseClippingMultiplier, noise.sigma));

    // Indexes `work` as one flat array matching the map's size, and never overwrites an earlier
    // mark, so the first label a pixel gets wins.
    auto markMap = [&](uint8_t value) {
        if (!params.SaveStructureMap) return;
        const float* w = work.DataFloat32();
        auto& map = result.Debug->StructureMap;
        for (size_t i = 0; i < map.size(); ++i)
            if (w[i] >= threshold && map[i] == 0) map[i] = value;
    };
    markMap(1);
    if (params.StructureDilationCount > 0) {
        morphDilateEllipse(work, work, params.StructureDilationSize, params.StructureDilationCount);
        maybeSaveImage(dbg, "06-structure-map-dilated.tif");
    }
    markMap(2);
    thresholdBinary(work, work, static_cast<float>(threshold), 1.0f);
    // The excluded area is measured against the detection area, not the full frame, and zeroing it
    // leaves no seeds there.
    if (params.ExcludedArea) {
        Mat excluded = Region(work, areaRect(*params.ExcludedArea, source.rows, source.cols));
        SetToZero(excluded);
    }
    maybeSaveImage(dbg, "07-structure-binarized.tif");
    stage("threshold and binarization");

    // Star positions and boxes come back in detection-area coordinates.
    auto stars = scanStars(source, params, noise.sigma, work, metrics, cancel);
    if (subArea) {
        // Each star is replaced by a shifted copy in a new shared pointer.
        for (auto& s : stars) s = std::make_shared<Star>(AddOffset(*s, roi.MinX, roi.MinY));
        metrics.AddROIOffset(roi.MinX, roi.MinY);
        Close(source);
    }
    Close(work);
    releaseFilterScratch();
    stage("candidates and measurement");
    result.DetectedStars = std::move(stars);
    return result;
}

std::vector<std::shared_ptr<Star>> scanStars(const Mat& source, const StarDetectorParams& params, double noise,
                                             Mat& binarized, StarDetectorMetrics& metrics, const CancelSignal& cancel) {
    std::vector<std::shared_ptr<Star>> stars;
    const float saturation = static_cast<float>(params.SaturationLevel);
    metrics.SaturatedPixelCount += detail::kernels().countAtOrAbove(source.DataFloat32(), source.Total(), saturation);

    CandidateRegion region;
    region.pixels.reserve(1024);
    const int rows = binarized.rows, cols = binarized.cols;
    // Seeds are sought only up to the second-to-last row and column, so the last row and column
    // never start a region.
    for (int y = 0; y < rows - 1; ++y) {
        // Cancellation is checked once per row; the stars found so far are returned.
        if (cancel.load(std::memory_order_relaxed)) break;
        const float* row = binarized.Row(y);
        for (int x = 0; x < cols - 1; ++x) {
            x = detail::kernels().firstNotBelow(row, x, cols - 1, kSet);
            // A return of cols − 1 means no seed remains in this row.
            if (x == cols - 1) break;
            growRegion(binarized, x, y, region);
            ++metrics.StructureCandidates;
            if (auto star = evaluateStarCandidate(source, params, noise, region, metrics)) {
                ++metrics.TotalDetected;
                stars.push_back(std::move(star));
            }
            const Rect& b = region.box;
            // The whole box is cleared, not just the region's pixels, so the region is never
            // seeded again. Any other structure's pixels inside the box are dropped too.
            for (int r = std::max(b.MinY, 0); r < std::min(b.MaxY, rows); ++r)
                std::fill(binarized.Row(r) + std::max(b.MinX, 0), binarized.Row(r) + std::min(b.MaxX, cols), 0.0f);
        }
    }
    return stars;
}

std::optional<starCandidate> computeStarParameters(const Mat& source, const StarDetectorParams& params, double noise,
                                                   const CandidateRegion& region) {
    const Rect& box = region.box;
    // The background ring extends w pixels beyond the box on every side, clipped at the image
    // edges.
    const int w = params.BackgroundRingWidth;
    const int rx0 = std::max(box.MinX - w, 0), ry0 = std::max(box.MinY - w, 0);
    const int rx1 = std::min(box.MaxX + w, source.cols), ry1 = std::min(box.MaxY + w, source.rows);
    std::vector<float> ring;
    ring.reserve(static_cast<size_t>(rx1 - rx0) * (ry1 - ry0));
    for (int y = ry0; y < box.MinY; ++y)
        for (int x = rx0; x < rx1; ++x) ring.push_back(source.At(y, x));
    for (int y = box.MinY; y < box.MaxY; ++y) {
        for (int x = rx0; x < box.MinX; ++x) ring.push_back(source.At(y, x));
        for (int x = box.MaxX; x < rx1; ++x) ring.push_back(source.At(y, x));
    }
    for (int y = box.MaxY; y < ry1; ++y)
        for (int x = rx0; x < rx1; ++x) ring.push_back(source.At(y, x));
    if (ring.empty()) return std::nullopt;
    std::sort(ring.begin(), ring.end());
    // Upper median of the ring: 7 values give index 3, and 8 values give index 4.
    const double b = ring[ring.size() / 2];
    const double starThreshold = b + params.StarClippingMultiplier * noise;

    int bright = 0;
    float minE = 1.0f, maxE = 0.0f;
    const float bf = static_cast<float>(b);
    for (auto [x, y] : region.pixels) {
        float v = source.At(y, x);
        // The negated test also skips NaN pixels.
        if (!(v > starThreshold)) continue;
        float e = v - bf;
        minE = std::min(minE, e);
        maxE = std::max(maxE, e);
        ++bright;
    }
    // Needs at least two pixels above the threshold and minE below maxE. Two pixels both 0.3 above
    // background give minE = maxE = 0.3 and are rejected.
    if (bright < 2 || !(minE < maxE)) return std::nullopt;

    starCandidate c;
    c.Background = b;
    c.PixelCount = static_cast<int>(region.pixels.size());
    c.StarBoundingBox = box;
    double sx = 0, sy = 0;
    std::vector<double> excess;
    excess.reserve(static_cast<size_t>(bright));
    for (auto [x, y] : region.pixels) {
        double v = source.At(y, x);
        if (!(v > starThreshold)) continue;
        double e = v - b;
        c.TotalFlux += e;
        c.Peak = std::max(c.Peak, e);
        sx += x * e;
        sy += y * e;
        excess.push_back(e);
    }
    // Centroid weighted by each bright pixel's excess over background.
    c.Center = Point2d{sx / c.TotalFlux, sy / c.TotalFlux};
    std::sort(excess.begin(), excess.end());
    size_t n = excess.size();
    c.StarMedian = n % 2 ? excess[n / 2] : (excess[n / 2 - 1] + excess[n / 2]) / 2;
    // PixelCount counts every region pixel, not only the bright ones. Peak 0.5, flux 2, 20 pixels
    // and FlatnessLimit 0.25 give 0.5 − 0.75 × 0.1 = 0.425.
    c.NormalizedBrightness = c.Peak - (1 - params.FlatnessLimit) * c.TotalFlux / c.PixelCount;
    // The sampler takes row then column, hence the (Y, X) order.
    c.CenterBrightness = BilinearSamplePixelValue(source, c.Center.Y, c.Center.X) - b;
    return c;
}

bool isStarCentered(const starCandidate& c, const StarDetectorParams& params) {
    const double t = params.CenterTolerance;
    const Rect& box = c.StarBoundingBox;
    const double w = box.Dx(), h = box.Dy();
    // The accepted window is the central fraction t of the box: a box from 10 to 30 with t = 0.5
    // gives x from 15 to 25.
    const double x0 = box.MinX + (w - t * w) / 2, y0 = box.MinY + (h - t * h) / 2;
    return x0 <= c.Center.X && c.Center.X <= x0 + t * w && y0 <= c.Center.Y && c.Center.Y <= y0 + t * h;
}

bool measureStar(const Mat& source, Star& star, double noise, const StarDetectorParams& params) {
    const double s = params.HFRSampleStep;
    const Rect& box = star.StarBoundingBox;
    const double cx = star.Center.X, cy = star.Center.Y;
    // Aligns the sample grid so that it passes through the centre and starts at or after MinX: cx
    // 12.3, MinX 10 and step 0.5 give 10.3.
    const double x0 = cx - std::floor((cx - box.MinX) / s) * s;
    const double y0 = cy - std::floor((cy - box.MinY) / s) * s;
    const double floorLevel = star.Background + params.StarClippingMultiplier * noise;
    double flux = 0, weighted = 0;
    for (double y = y0; y <= box.MaxY; y += s)
        for (double x = x0; x <= box.MaxX; x += s) {
            // Only brightness above background plus clipping counts; HFR is then the flux-weighted
            // mean distance of these samples from the centre.
            double v = BilinearSamplePixelValue(source, y, x) - floorLevel;
            if (v <= 0) continue;
            flux += v;
            weighted += std::hypot(x - cx, y - cy) * v;
        }
    if (!(flux > 0)) return false;
    star.HFR = weighted / flux;
    return true;
}

std::shared_ptr<Star> evaluateStarCandidate(const Mat& source, const StarDetectorParams& params, double noise,
                                            const CandidateRegion& region, StarDetectorMetrics& metrics) {
    const Rect& box = region.box;
    // The tests run from cheapest to costliest. The first that fails decides the reason, and each
    // rejection is either counted or has its box recorded.
    if (box.Dx() < params.MinBoxSize || box.Dy() < params.MinBoxSize) {
        ++metrics.TooSmall;
        return nullptr;
    }
    // Boxes touching any edge of the searched image are rejected.
    if (box.MinX == 0 || box.MinY == 0 || box.MaxX >= source.cols || box.MaxY >= source.rows) {
        ++metrics.OnBorder;
        return nullptr;
    }
    const double side = std::max(box.Dx(), box.Dy());
    // A box of 5 × 4 holding 12 pixels has side 5 and a fill of 12 / 25 = 0.48.
    if (static_cast<double>(region.pixels.size()) / (side * side) < params.MinFillRatio) {
        metrics.TooDistortedBounds.push_back(box);
        return nullptr;
    }
    auto c = computeStarParameters(source, params, noise, region);
    if (!c) {
        metrics.DegenerateBounds.push_back(box);
        return nullptr;
    }
    // Background plus peak excess is the brightest raw value.
    if (c->Background + c->Peak >= params.SaturationLevel) {
        metrics.SaturatedBounds.push_back(box);
        return nullptr;
    }
    if (c->NormalizedBrightness / noise <= params.MinSensitivity) {
        metrics.LowSensitivityBounds.push_back(box);
        return nullptr;
    }
    if (!isStarCentered(*c, params)) {
        metrics.NotCenteredBounds.push_back(box);
        return nullptr;
    }
    // Rejects a star when its median excess reaches FlatnessLimit times its peak.
    if (c->StarMedian >= params.FlatnessLimit * c->Peak) {
        metrics.TooFlatBounds.push_back(box);
        return nullptr;
    }
    auto star = std::make_shared<Star>();
    star->Center = c->Center;
    star->Background = c->Background;
    star->PeakBrightness = c->Peak;
    star->Flux = c->TotalFlux;
    // The mean is taken over every region pixel, including those below the star threshold.
    star->MeanBrightness = c->TotalFlux / c->PixelCount;
    star->StarBoundingBox = box;
    if (!measureStar(source, *star, noise, params)) {
        ++metrics.HFRAnalysisFailed;
        return nullptr;
    }
    if (star->HFR <= params.MinHFR) {
        ++metrics.TooLowHFR;
        return nullptr;
    }
    return star;
}

}  // namespace lucidra
