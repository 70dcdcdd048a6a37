// The star-detect rule of the upload workers: measure the frame's stars ("overwrite", or
// "fallback" when the record has no HFR yet) and put the results into its record.
#pragma once

#include <string>

#include "core/nina.h"

namespace fh {

void applyStarDetectRule(int worker, NinaUploadRequest& record, const std::string& path, const std::string& mode);

}  // namespace fh
