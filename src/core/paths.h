// The parts of a file path.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

// Windows separates folders with "\" as well as "/"; there "\" escapes nothing in a pattern.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif

// The path with the system's other separator turned into "/" (unchanged where "/" is the only
// one): "C:\frames\m31" → "C:/frames/m31".
std::string toForwardSlashes(std::string_view path);

// The user's home folder: $HOME, or %USERPROFILE% on Windows.
[[nodiscard]] Result<std::string> homeFolder();

// The last element: "/data/m31/M31_0001.fits" → "M31_0001.fits" ("\\" separates too on Windows).
std::string baseName(std::string_view path);
// The same for a path another system wrote, with "\" as a separator too (NINA's sidecar files
// name frames by Windows paths).
std::string baseNameAnySeparator(std::string_view path);
// The folder part: "." for a bare name, "/" at the top, without trailing separators.
std::string folderOf(std::string_view path);

}  // namespace fh
