#include "upload/star_detect.h"

#include <cstdio>

#include "lucidra/analysis.h"
#include "upload/pool.h"

namespace fh {

namespace {

std::string fourDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

void applyStarDetectRule(int worker, NinaUploadRequest& record, const std::string& path, const std::string& mode) {
    if (mode.empty()) return;
    ImageMetaDataRecord& image = record.imageMetaDataRecord;
    StarDetectCounters& counters = starDetectCounters();
    if (mode == "fallback" && image.HFR > 0) {
        ++counters.kept;
        return;
    }
    ++counters.analysed;
    const AcquisitionMetaDataRecord& acq = record.acquisitionMetaDataRecord;
    const double scale = acq.PixelSize > 0 && acq.FocalLength > 0 ? acq.PixelSize * 206.265 / acq.FocalLength : 0;
    std::optional<lucidra::Error> error;
    lucidra::StarAnalysisResult r = lucidra::analyzeStars(path, scale, error);
    if (error) {
        std::printf("  [worker %d] star-detect warning: %s\n", worker, error->message.c_str());
        return;
    }
    if (r.DetectedStars == 0) return;
    ++counters.detected;
    image.DetectedStars = r.DetectedStars;
    image.HFR = r.HFR;
    image.HFRStDev = r.HFRStDev;
    image.FWHM = r.PSFFitted > 0 ? fourDecimals(r.FWHM) : "NaN";
    image.Eccentricity = r.PSFFitted > 0 ? fourDecimals(r.Eccentricity) : "NaN";
}

}  // namespace fh
