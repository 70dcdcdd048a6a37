// The parts of a file path.
#pragma once

#include <string>
#include <string_view>

namespace fh {

// The last element: "/data/m31/M31_0001.fits" → "M31_0001.fits".
std::string baseName(std::string_view path);
// The same for a path another system wrote, with "\" as a separator too (NINA's sidecar files
// name frames by Windows paths).
std::string baseNameAnySeparator(std::string_view path);
// The folder part: "." for a bare name, "/" at the top, without trailing separators.
std::string folderOf(std::string_view path);

}  // namespace fh
