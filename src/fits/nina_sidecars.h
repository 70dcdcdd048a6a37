// NINA's per-exposure sidecar files (ImageMetaData*.json, WeatherData*.json): loading them
// into three process-wide indexes before any upload, and finding a frame's entries.
#pragma once

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/nina.h"
#include "core/records.h"

namespace fh {

// Filled by the loading calls on one thread before any worker starts; read-only afterwards.
// An index that was never created (nullopt) means "nothing of that kind was loaded".
struct NinaIndexes {
    std::optional<std::unordered_map<std::string, NinaImageMetaDataEntry>> byFileName;
    std::optional<std::unordered_map<std::string, NinaImageMetaDataEntry>> byTimestamp;
    std::optional<std::unordered_map<std::string, WeatherRecord>> weather;
};
const NinaIndexes& ninaIndexes();

// Matched and not-matched counts of image metadata and weather, shared by all workers.
struct NinaMatchCounters {
    std::atomic<int64_t> imageMatched{0}, imageUnmatched{0}, weatherMatched{0}, weatherUnmatched{0};
};
NinaMatchCounters& ninaCounters();

// Back to nothing loaded and zero counts (tests).
void resetNinaMetadata();

// Load sidecar files into the process-wide indexes, telling what they found as events.
[[nodiscard]] Status loadMetadataFromPath(const std::string& path);
[[nodiscard]] Status loadMetadataFromDirectory(const std::string& folder);
[[nodiscard]] Status loadNinaImageMetadata(const std::string& file);
[[nodiscard]] Status loadNinaWeatherData(const std::string& file);
// The sidecar files of a folder (or one ImageMetaData file) read into indexes of their own; the
// process-wide indexes are untouched.
[[nodiscard]] Result<NinaIndexes> readMetadataIndexes(const std::string& path);
// Makes these the process-wide indexes; called before any worker starts.
void installNinaIndexes(NinaIndexes indexes);

// The entry for the frame's base name.
std::optional<NinaImageMetaDataEntry> findNinaMetadata(const std::string& framePath);
// Any accepted date-time as UTC whole seconds ("2024-03-05T20:14:07Z"); other text unchanged.
std::string normalizeTimestamp(const std::string& text);
std::optional<int64_t> getFocuserPositionFromNina(const NinaImageMetaDataEntry* entry);

struct preMatchResult {
    int64_t totalFiles = 0, filenameMatch = 0, timeMatch = 0, noMatch = 0, weatherMatch = 0, weatherTotal = 0;
};
// How many frames of the groups not excluded will find metadata; nothing when none was loaded.
std::optional<preMatchResult> preMatchMetadata(const GroupList& groups, const std::set<size_t>& excluded);
std::optional<preMatchResult> preMatchMetadata(const GroupList& groups, const std::set<size_t>& excluded,
                                               const NinaIndexes& indexes);

// Sidecar JSON decoding (members matched ignoring letter case).
[[nodiscard]] Status decodeImageEntry(const std::string& json, std::vector<NinaImageMetaDataEntry>& out);
[[nodiscard]] Status decodeWeatherEntries(const std::string& json, std::vector<NinaWeatherDataEntry>& out);

}  // namespace fh
