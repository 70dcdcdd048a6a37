// The star-detect rule of the upload workers: measure the frame's stars ("overwrite", or
// "fallback" when the record has no HFR yet) and put the results into its record.
#pragma once

#include <string>

#include "core/error.h"
#include "core/nina.h"

namespace fh {

// Chooses the vector level star measurement runs at from the FRAMEHAUL_SIMD setting (null or
// empty: the best this processor offers); an unknown level or one this processor lacks is an
// error naming the levels it offers.
[[nodiscard]] Status useStarMeasurementLevel(const char* setting);

void applyStarDetectRule(int worker, NinaUploadRequest& record, const std::string& path, const std::string& mode);

}  // namespace fh
