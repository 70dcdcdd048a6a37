// One frame's upload record: header facts, NINA enrichment and the frame checksum.
#pragma once

#include <string>

#include "core/error.h"
#include "core/nina.h"

namespace fh {

inline constexpr size_t kChecksumPrefix = 51200;

// Builds the record of one frame. With `fastChecksum` the checksum covers the first
// `prefixLength` bytes; without it, the whole file.
[[nodiscard]] Result<NinaUploadRequest> extractFitsDataWithFullConfig(const std::string& path, bool fastChecksum,
                                                                     size_t prefixLength, size_t headerLimit);
// The same, with "TargetName" replaced by `overrideName` when it is not empty.
[[nodiscard]] Result<NinaUploadRequest> extractFitsDataWithObjectOverride(const std::string& path, bool fastChecksum,
                                                                         size_t prefixLength, size_t headerLimit,
                                                                         const std::string& overrideName);

// SHA-256 of the first n bytes (the whole file when shorter), as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> calculateFastChecksum(const std::string& path, size_t n);

// "2024-03-05 21:14" in the time's own offset; now (local) when empty; unparsable text unchanged.
std::string formatExposureTime(const std::string& text);
// "2024-03-05T20:14:07.123456Z"; now (UTC) when empty; unparsable text unchanged.
std::string formatExposureTimeUTC(const std::string& text);
// "00h 42m 44s" from degrees. A value that is not a number, or lies outside 0 to 360, counts as
// missing (0): "00h 00m 00s".
std::string formatRA(double degrees);
// "41° 16' 08\"" or "-05° 23' 28\"". A value that is not a number, or lies outside -90 to 90,
// counts as missing (0): "00° 00' 00\"".
std::string formatDEC(double degrees);

}  // namespace fh
