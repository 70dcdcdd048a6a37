// Frame-level star metrics: read a FITS frame, detect its stars, fit a PSF to each and reduce
// the per-star values to medians.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lucidra/fits_reader.h"

namespace lucidra {

struct StarAnalysisResult {
    double HFR = 0;
    double HFRStDev = 0;
    double FWHM = 0;  // arc-seconds (pixels without a pixel scale)
    double Eccentricity = 0;
    int DetectedStars = 0;
    int PSFFitted = 0;
};

// `pixelScale` ≤ 0: from the header's FOCALLEN and XPIXSZ, else 1.
StarAnalysisResult analyzeStars(const std::string& path, double pixelScale, std::optional<Error>& error);
// The median of a copy; 0 for an empty list.
double median(const std::vector<double>& values);

}  // namespace lucidra
