/*
 * Turns every batch-mode event into the text the program prints, and writes it to standard output.
 * Each event type has its own overload of text in the anonymous namespace; batchText picks it with
 * std::visit over the event variant, so an event type without an overload here fails to compile.
 * BatchPrinter::on passes the text through terminalSafe, then writes it under a mutex, so events
 * from several workers reach the terminal whole. Texts carry their own line breaks; the progress
 * text instead begins with a carriage return so each update overwrites the last.
 */
#include "cli/batch_printer.h"

#include <cstdio>

#include <fmt/format.h>

#include "api/records.h"
#include "core/paths.h"
#include "core/text.h"
#include "upload/batch.h"

namespace fh {

namespace {

using namespace events;

std::string text(const ScanStarted& e) {
    return "Scanning directory pattern: " + e.folders + "\nUsing file pattern: " + e.filePattern + "\n";
}
std::string text(const FoldersToScan& e) {
    std::string out = "Directories to scan: [";
    // Folders are joined by single spaces inside brackets: ["a", "b"] prints "[a b]", and an empty
    // list prints "[]" followed by a warning line.
    for (size_t i = 0; i < e.folders.size(); ++i) out += (i ? " " : "") + e.folders[i];
    out += "]\n";
    if (e.folders.empty()) out += "Warning: No directories found to scan\n";
    return out;
}
std::string text(const FolderPatternInvalid& e) { return "Warning: Invalid glob pattern '" + e.pattern + "': " + e.error + "\n"; }
std::string text(const NoFolderMatches& e) { return "Warning: No directories found matching pattern: " + e.pattern + "\n"; }
std::string text(const ScanningFolder& e) { return "Scanning directory: " + e.folder + "\n"; }
std::string text(const PathUnreadable& e) { return "Warning: Error accessing " + e.path + ": " + e.error + "\n"; }
std::string text(const FilePatternInvalid& e) { return "Warning: Invalid pattern " + e.pattern + ": " + e.error + "\n"; }
std::string text(const FileFound& e) { return "Found: " + e.path + "\n"; }
std::string text(const FileUnreadable& e) { return "Warning: Failed to read " + e.path + ": " + e.error + "\n"; }
std::string text(const IntegratedFramesSkipped& e) {
    return fmt::format("Skipped {} integrated/processed FITS frame(s)\n", e.count);
}
std::string text(const SmallGroupsExcluded& e) {
    // The count is the number of names listed; the minimum is the group size they fell short of.
    std::string out = fmt::format("Excluded {} group(s) with fewer than {} frames:\n", e.names.size(), e.minimum);
    for (const auto& name : e.names) out += "  - " + name + "\n";
    return out;
}
std::string text(const GroupRenamed& e) { return "  Renamed: '" + e.from + "' -> '" + e.to + "'\n"; }

std::string text(const SidecarFolderLoading& e) {
    return "\n=== Loading NINA metadata from directory ===\nDirectory: " + e.folder + "\n";
}
std::string text(const SidecarFilesFound& e) {
    // One event type serves both sidecar kinds; the weather flag picks the word.
    return fmt::format("Found {} {} file(s)\n", e.count, e.weather ? "WeatherData" : "ImageMetaData");
}
std::string text(const SidecarImageFileLoading& e) {
    return "\n=== Loading NINA ImageMetadata ===\nMetadata file: " + e.file + "\n";
}
std::string text(const SidecarImagesLoaded& e) {
    std::string out = fmt::format("Loaded {} metadata entries from NINA ImageMetadata.json\n", e.entries);
    // The averages line only appears when some entry had a valid HFR, so a run with none prints no
    // zero averages.
    if (e.withHFR > 0)
        out += fmt::format("  Average HFR: {:.2f}, Average Stars: {:.0f} (from {} entries with valid HFR)\n", e.averageHFR,
                           e.averageStars, e.withHFR);
    out += "  Sample entries:\n";
    for (const auto& s : e.samples)
        out += fmt::format("    - {}: HFR={:.2f}, Stars={}, Filter={}\n", s.name, s.hfr, s.stars, s.filter);
    // Subtracts a fixed 3 whatever the size of samples: 10 entries print "... and 7 more entries",
    // 3 or fewer print nothing.
    if (e.entries > 3) out += fmt::format("    ... and {} more entries\n", e.entries - 3);
    return out;
}
// Weather files show their base name only, while the ImageMetadata file above is printed with its
// full path.
std::string text(const SidecarWeatherFileLoading& e) { return "  Loading weather file: " + baseName(e.file) + "\n"; }
std::string text(const SidecarWeatherLoaded& e) { return fmt::format("    Loaded {} weather entries\n", e.entries); }
std::string text(const SidecarFileFailed& e) {
    return "  Warning: failed to load " + baseName(e.file) + ": " + e.error + "\n";
}
std::string text(const SidecarTotals& e) {
    return fmt::format("Total loaded: {} image metadata entries, {} weather entries\n", e.images, e.weather);
}

std::string text(const BrowserLoginStarted& e) {
    return "Opening browser for authentication...\nIf the browser doesn't open, visit this URL manually:\n  " + e.loginURL +
           "\n\n";
}
std::string text(const BrowserOpenFailed& e) { return "Warning: Could not open browser automatically: " + e.error + "\n"; }
std::string text(const WaitingForLogin&) { return "Waiting for authentication...\n"; }
std::string text(const ExchangingToken&) { return "Exchanging token...\n"; }
std::string text(const LoginSaveFailed& e) {
    return "Warning: Could not save auth token: " + e.error + "\nYou can still use the token for this session.\n";
}
std::string text(const LoginSaved& e) { return "Auth token saved to: " + e.path + "\n"; }
std::string text(const Authenticated& e) { return "Authenticated as: " + e.username + "\n"; }
std::string text(const LoginFileTightened& e) {
    return "Made " + e.path + " readable by you only: others could read your login token\n";
}
std::string text(const PreferencesSaved& e) { return "\nPreferences saved to: " + e.path + "\n"; }

std::string text(const LocationListing& e) {
    // The header uses the same padRight widths as the rows (ID 5, Name 20) so the columns line up,
    // under a 60-dash rule.
    std::string out = "Available locations:\n" + padRight("ID", 5) + " " + padRight("Name", 20) + " Description\n" +
                      std::string(60, '-') + "\n";
    for (const auto& l : e.locations)
        out += padRight(std::to_string(l.ID), 5) + " " + padRight(l.Name, 20) + " " + l.Description + "\n";
    return out;
}
std::string text(const EquipmentListing& e) {
    std::string out = "Available equipment:\n" + padRight("ID", 5) + " " + padRight("Name", 20) + " " +
                      padRight("Telescope", 15) + " Camera\n" + std::string(70, '-') + "\n";
    for (const auto& r : e.equipment)
        out += padRight(std::to_string(r.ID), 5) + " " + padRight(Label(r), 20) + " " + padRight(r.Telescope, 15) + " " +
               r.Camera + "\n";
    return out;
}

std::string text(const BatchStarted& e) {
    // The optional lines below appear only when set: names kept as captured, a metadata folder and
    // a star-detect mode.
    std::string out = "=== Corvane Framehaul ===\nDirectory:  " + e.directory + "\n" +
                      fmt::format("Location:   {} (ID: {})\nEquipment:  {} (ID: {})\nThreads:    {}\n", e.locationName,
                                  e.locationID, e.equipmentName, e.equipmentID, e.workers) +
                      "Frames:     " + e.frames + "\n";
    if (e.namesAsCaptured) out += "Names:      as captured\n";
    if (!e.metadataDir.empty()) out += "Metadata:   " + e.metadataDir + "\n";
    if (!e.starDetectMode.empty()) out += "Star detect: " + e.starDetectMode + "\n";
    return out + "\n";
}
std::string text(const EquipmentCheckUnavailable& e) {
    return "Warning: could not check the equipment against the frames: " + e.error + "\n";
}
std::string text(const EquipmentResolvedAgain& e) {
    return fmt::format("Equipment {} is gone; {} now resolves to #{} {}.\n", e.oldID, quote(e.name), e.newID, e.label);
}
std::string text(const EquipmentNotLinked& e) { return "Note: nothing links these frames to " + e.label + ": " + e.group + "\n"; }
std::string text(const EquipmentContradicted& e) {
    std::string out = "\n" + e.label + " says it is " + e.specs + ", but these frames were shot on something else:\n";
    for (const auto& g : e.groups) out += "  " + g + "\n";
    return out;
}
std::string text(const UploadingDespiteMismatch&) { return "\nUploading anyway (-allow-equipment-mismatch).\n"; }
std::string text(const SidecarsLoading& e) { return "Loading NINA metadata from " + e.path + "...\n"; }
std::string text(const SidecarsFailed& e) { return "Warning: Failed to load metadata: " + e.error + "\n"; }
std::string text(const ScanningForFrames&) { return "Scanning for FITS files...\n"; }
std::string text(const NoFramesFound&) { return "No FITS files found.\n"; }
std::string text(const NamesNormalized& e) {
    std::string list;
    // Renames are joined by ", " with an arrow: the pairs ("M 31", "M31") and ("ngc7000", "NGC
    // 7000") give "M 31 → M31, ngc7000 → NGC 7000".
    for (const auto& [from, to] : e.renames) list += (list.empty() ? "" : ", ") + from + " \u2192 " + to;
    return "Normalized names: " + list + "\n";
}
std::string text(const FrameTypesSkipped& e) {
    const std::string skipped = describeSkippedFrames(e.frames);
    // When nothing was skipped the description is empty and so is the text, which on() writes as
    // nothing.
    return skipped.empty() ? "" : "Skipped " + skipped + " (use -frame-types to include them)\n";
}
std::string text(const NoFramesOfTheseTypes& e) { return "No " + e.types + " found.\n"; }
std::string text(const GroupsFound& e) {
    std::string out = fmt::format("\nFound {} groups:\n", e.groups.size());
    // Groups are numbered from 1; the object name is padded to 30 columns and the file count
    // right-aligned in 4.
    for (size_t i = 0; i < e.groups.size(); ++i)
        out += fmt::format("  {}. ", i + 1) + padRight(e.groups[i].object, 30) + " " +
               padLeft(std::to_string(e.groups[i].files), 4) + " files  " + e.groups[i].folder + "\n";
    return out;
}
std::string text(const UploadStarting& e) {
    return fmt::format("\nTotal: {} files across {} groups\n\nUploading...\n", e.files, e.groups);
}
std::string text(const BatchFinished& e) { return "\nCompleted in " + formatDuration(e.took) + "\n"; }

std::string text(const StarDetectWarning& e) { return fmt::format("  [worker {}] star-detect warning: {}\n", e.worker, e.error); }
std::string text(const UploadProgress& e) {
    // A total of zero shows 100% instead of dividing by zero; otherwise the integer percentage
    // rounds down, so 7 of 9 done shows 77%.
    const size_t percent = e.total ? e.done * 100 / e.total : 100;
    // No line break at the end: the leading carriage return lets the next update overwrite this
    // one, and UploadProgressEnded supplies the line break that closes it.
    return fmt::format("\r  Progress: {}% ({}/{} files)", percent, e.done, e.total);
}
std::string text(const UploadProgressEnded&) { return "\n"; }
std::string text(const UploadSummary& e) {
    std::string out = fmt::format("\n=== Upload Summary ===\nTotal:      {} files\nSuccessful: {}\nFailed:     {}\n", e.total,
                                  e.succeeded, e.failed) +
                      "Data sent:  " + formatBytes(e.bytes) + "\n";
    // Only printed when something succeeded, which keeps the average from dividing by zero.
    if (e.succeeded > 0) out += "Avg/file:   " + formatBytes(e.bytes / e.succeeded) + "\n";
    if (const auto& s = e.starDetect) {
        // The failed count is derived as analysed minus detected, not counted on its own.
        out += fmt::format("\n=== Star Detection (mode: {}) ===\nAnalyzed: {}, Detected: {}, Failed: {}\n", s->mode,
                           s->analysed, s->detected, s->analysed - s->detected);
        // The count of frames kept for having metadata is shown only in fallback mode, and only
        // when non-zero.
        if (s->mode == "fallback" && s->kept > 0) out += fmt::format("Skipped (had metadata): {}\n", s->kept);
    }
    for (const auto& m : e.sidecars) {
        out += fmt::format("\n=== {} ===\nMatched: {}, Unmatched: {}\n", m.weather ? "Weather Matching" : "Metadata Matching",
                           m.matched, m.unmatched);
        // Guarded against zero attempts; 45 matched and 5 unmatched show "Match rate: 90.0%".
        if (m.matched + m.unmatched > 0)
            out += fmt::format("Match rate: {:.1f}%\n", static_cast<double>(m.matched) / static_cast<double>(m.matched + m.unmatched) * 100);
    }
    if (!e.failures.empty()) {
        out += "\n=== Failed Uploads ===\n";
        for (const auto& f : e.failures) out += "  - " + f + "\n";
    }
    return out;
}

}  // namespace

std::string batchText(const events::Event& event) {
    // The generic lambda is instantiated for each alternative of the variant, so overload
    // resolution picks the matching text at compile time.
    return std::visit([](const auto& e) { return text(e); }, event);
}

void BatchPrinter::on(const events::Event& event) {
    // The texts carry outside text (file names, header values, server texts): nothing in them may
    // drive the terminal.
    const std::string safe = terminalSafe(batchText(event), true);
    // The text is built and sanitised before the lock is taken, so only the write itself is
    // serialised between workers.
    std::lock_guard lock(mu_);
    std::fwrite(safe.data(), 1, safe.size(), stdout);
    // FileFound events skip the flush because a scan can emit many of them; they appear when the
    // buffer fills or with the next flushed event.
    if (!std::holds_alternative<events::FileFound>(event)) std::fflush(stdout);
}

}  // namespace fh
