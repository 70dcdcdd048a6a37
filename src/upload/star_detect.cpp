/*
 * Fills in a record's star figures while its upload is prepared. With a non-empty mode it measures
 * the frame's stars and writes the count, HFR, HFR spread, FWHM and eccentricity into the record,
 * keeping an existing HFR in "fallback" mode. Each outcome is counted in the shared counters.
 */
#include "upload/star_detect.h"

#include <cstdio>
#include <exception>

#include "core/events.h"
#include "lucidra/analysis.h"
#include "lucidra/simd.h"
#include "upload/pool.h"

namespace fh {

namespace {

std::string fourDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

Status useStarMeasurementLevel(const char* setting) {
    if (auto bad = lucidra::useSimdLevelNamed(setting ? setting : "")) return fail(*bad);
    return {};
}

void applyStarDetectRule(int worker, NinaUploadRequest& record, const std::string& path, const std::string& mode) {
    if (mode.empty()) return;
    ImageMetaDataRecord& image = record.imageMetaDataRecord;
    StarDetectCounters& counters = starDetectCounters();
    // Any non-empty mode other than "fallback" measures every frame.
    if (mode == "fallback" && image.HFR > 0) {
        ++counters.kept;
        return;
    }
    ++counters.analysed;
    const AcquisitionMetaDataRecord& acq = record.acquisitionMetaDataRecord;
    // Example: PixelSize 3.76 and FocalLength 550 give 3.76 × 206.265 / 550 ≈ 1.410; if either
    // value is missing, 0 is passed.
    const double scale = acq.PixelSize > 0 && acq.FocalLength > 0 ? acq.PixelSize * 206.265 / acq.FocalLength : 0;
    std::optional<lucidra::Error> error;
    lucidra::StarAnalysisResult r;
    try {
        r = lucidra::analyzeStars(path, scale, error);
    } catch (const std::exception& e) {
        // A frame too large for this machine's memory is reported; the upload goes on without it.
        error = lucidra::Error{std::string("analyzeStars: ") + e.what()};
    }
    if (error) {
        emit(events::StarDetectWarning{worker, error->message});
        return;
    }
    // A frame with no stars keeps the record as extracted and is not counted as detected.
    if (r.DetectedStars == 0) return;
    ++counters.detected;
    image.DetectedStars = r.DetectedStars;
    image.HFR = r.HFR;
    image.HFRStDev = r.HFRStDev;
    // Without a fitted star profile these fields are written as "NaN" instead of a measured
    // number.
    image.FWHM = r.PSFFitted > 0 ? fourDecimals(r.FWHM) : "NaN";
    image.Eccentricity = r.PSFFitted > 0 ? fourDecimals(r.Eccentricity) : "NaN";
}

}  // namespace fh
