// Guessing a frame's target from its folder and file names when the header names none.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fh {

// Never empty: "Unknown" when no component scores.
std::string guessTargetFromPath(std::string_view path);
// The file name without extension, then up to 10 parent folders, nearest first, stopping at
// system and home folders.
std::vector<std::string> pathComponents(std::string_view path);
std::pair<int, std::string> scoreTargetComponent(std::string_view component);

bool isProcessingFileName(std::string_view text);
bool isProcessingFolderName(std::string_view key);
bool isCalibrationType(std::string_view key);
bool isLocationName(std::string_view key);
bool isGearName(std::string_view key);
bool isFilterName(std::string_view key);
bool isDeepSkyPhrase(std::string_view text);
bool isDerivedImageName(std::string_view text);
bool isKnownDeepSkyName(std::string_view text);
// "m31_2" → "M31_2"; names without a designation before the last underscore stay.
std::string normalisePanelName(std::string_view name);

// Lexical clean-up of a path: repeated separators collapsed, "." and ".." resolved where possible.
std::string cleanPath(std::string_view path);

}  // namespace fh
