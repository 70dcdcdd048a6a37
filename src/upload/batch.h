// The non-interactive run: scan, name, check the equipment, upload, report.
#pragma once

#include <chrono>
#include <string>

#include "core/config.h"
#include "core/error.h"
#include "core/records.h"

namespace fh {

[[nodiscard]] Status runBatch(const Config& config, std::chrono::milliseconds pace = std::chrono::milliseconds(125));

// Compares each group's rigs with the run's equipment record; refuses contradicting groups
// unless allowed. May replace config.EquipmentID when the stored ID is gone but its name resolves.
[[nodiscard]] Status checkEquipmentAgainstFrames(Config& config, const GroupList& groups);
std::string describeOffendingGear(const FitsGroup& group, const gearVariant& variant);

// "1h2m3s", "2m5s", "45s", "0s" (rounded to the second).
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace fh
