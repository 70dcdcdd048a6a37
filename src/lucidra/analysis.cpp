/*
 * Measures the stars of one FITS frame and reduces them to frame-level figures. The reader opens
 * the frame, a share of the frame pixel budget is reserved for its size, and the normalised image
 * is read. The pixel scale comes from the caller, else from the header, else is 1. Detect finds
 * the stars, FitStar fits a PSF to each, and the image is closed before the per-star HFR, FWHM and
 * eccentricity values are reduced to medians. Any read or detection error is written to `error`
 * and an all-zero result is returned.
 */
#include "lucidra/analysis.h"

#include <algorithm>
#include <cmath>

#include "lucidra/detector.h"
#include "lucidra/pixel_budget.h"
#include "lucidra/psf.h"

namespace lucidra {

double median(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // An odd count takes the middle value; an even count averages the two middle ones, so {1, 3,
    // 5, 7} gives (3 + 5) / 2 = 4.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

StarAnalysisResult analyzeStars(const std::string& path, double scale, std::optional<Error>& error) {
    std::optional<Error> readError;
    FitsFrameReader reader;
    // The hold is released only when `held` is destroyed at function exit, so the reservation
    // covers detection and PSF fitting as well as reading.
    std::optional<PixelBudget::Hold> held;
    Mat image;
    if (reader.Open(path, readError)) {
        // The frame's size is known and checked: wait for its turn before its images exist.
        held.emplace(framePixelBudget().reserve(reader.PixelCount()));
        image = reader.ReadNormalised(readError);
    }
    if (readError) {
        error = Error{"ReadFits: " + readError->message};
        return {};
    }
    const FitsImageData& img = reader.Image();
    // The negated comparison also treats NaN as missing, not only zero or negative values.
    if (!(scale > 0)) {
        auto focal = img.Metadata->GetDouble("FOCALLEN");
        auto pixel = img.Metadata->GetDouble("XPIXSZ");
        if (!pixel) pixel = img.Metadata->GetDouble("PIXSIZE1");  // INDI clients
        // Arc-seconds per pixel from a pixel size in microns and a focal length in millimetres:
        // 3.76 × 206.265 / 500 ≈ 1.551.
        if (focal && pixel && *focal > 0 && *pixel > 0) scale = *pixel * 206.265 / *focal;
    }
    if (!(scale > 0)) scale = 1;
    const StarDetectorParams params = NewStarDetectorParams(scale);
    std::optional<Error> detectError;
    StarDetectorResult found = Detect(image, params, detectError);
    if (detectError) {
        Close(image);
        error = Error{"Detect: " + detectError->message};
        return {};
    }
    for (auto& star : found.DetectedStars)
        star->PSF = FitStar(*star, image, scale, params.MinRSquared, params.PSFSamplesPerSide);
    Close(image);

    StarAnalysisResult r;
    if (found.DetectedStars.empty()) return r;
    std::vector<double> hfr, fwhm, ecc;
    for (const auto& s : found.DetectedStars) {
        if (s->HFR > 0) hfr.push_back(s->HFR);
        // Only fits with a positive R² count, so PSFFitted can be smaller than DetectedStars. FWHM
        // also skips non-positive widths.
        if (s->PSF && s->PSF->RSquared > 0) {
            if (s->PSF->FWHMArcsecs > 0) fwhm.push_back(s->PSF->FWHMArcsecs);
            ecc.push_back(s->PSF->Eccentricity);
        }
    }
    r.DetectedStars = static_cast<int>(found.DetectedStars.size());
    r.PSFFitted = static_cast<int>(ecc.size());
    if (!hfr.empty()) {
        r.HFR = median(hfr);
        if (hfr.size() >= 2) {
            double mean = 0;
            for (double h : hfr) mean += h;
            mean /= static_cast<double>(hfr.size());
            double ss = 0;
            for (double h : hfr) ss += (h - mean) * (h - mean);
            // Sample standard deviation (divides by n − 1), which is why at least two HFR values
            // are required.
            r.HFRStDev = std::sqrt(ss / static_cast<double>(hfr.size() - 1));
        }
    }
    r.FWHM = median(fwhm);
    r.Eccentricity = median(ecc);
    return r;
}

}  // namespace lucidra
