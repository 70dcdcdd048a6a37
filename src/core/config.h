// The run configuration: built once at start-up and copied by value into every consumer.
#pragma once

#include <cstdint>
#include <string>

#include "core/frame_types.h"

namespace fh {

struct Config {
    std::string BaseURL;         // server address, no trailing slash after login
    std::string Token;           // bearer token; empty sends no Authorization header
    int64_t LocationID = 0;      // 0: none chosen
    std::string LocationName;
    int64_t EquipmentID = 0;     // 0: none chosen
    std::string EquipmentName;
    std::string Directory;       // comma-separated folders or glob patterns
    int WorkerThreads = 1;       // parallel scan and upload workers
    bool InsecureSkipVerify = false;
    std::string MetadataDir;     // NINA sidecar folder; empty: none
    std::string Username;
    std::string StarDetectMode;  // "", "overwrite" or "fallback"
    FrameTypeFilter FrameTypes = FrameTypeFilter::only({"light"});
    bool NormalizeNames = true;
    bool AllowEquipmentMismatch = false;
    bool TUIMode = false;
    double LocationRadiusKm = 50;
};

}  // namespace fh
