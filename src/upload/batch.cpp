#include "upload/batch.h"

#include <cstdio>

#include "api/records.h"
#include "core/report.h"
#include "core/text.h"
#include "fits/frame_facts.h"
#include "fits/nina_sidecars.h"
#include "match/equipment.h"
#include "match/gear.h"
#include "scan/rename.h"
#include "scan/scan.h"
#include "upload/pool.h"

namespace fh {

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void printBanner(const Config& c) {
    reportf("=== Corvane Framehaul ===\n");
    reportf("Directory:  %s\n", c.Directory.c_str());
    reportf("Location:   %s (ID: %lld)\n", c.LocationName.c_str(), static_cast<long long>(c.LocationID));
    reportf("Equipment:  %s (ID: %lld)\n", c.EquipmentName.c_str(), static_cast<long long>(c.EquipmentID));
    reportf("Threads:    %d\n", c.WorkerThreads);
    reportf("Frames:     %s\n", c.FrameTypes.describe().c_str());
    if (!c.NormalizeNames) reportf("Names:      as captured\n");
    if (!c.MetadataDir.empty()) reportf("Metadata:   %s\n", c.MetadataDir.c_str());
    if (!c.StarDetectMode.empty()) reportf("Star detect: %s\n", c.StarDetectMode.c_str());
    reportf("\n");
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
    auto total = std::chrono::round<std::chrono::seconds>(d).count();
    if (total <= 0) return "0s";
    long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
    if (m > 0) return std::to_string(m) + "m" + std::to_string(s) + "s";
    return std::to_string(s) + "s";
}

std::string describeOffendingGear(const FitsGroup& group, const gearVariant& variant) {
    std::string text = Describe(variant.Gear);
    if (!group.GearMixed) return text;
    return text + " (" + std::to_string(variant.Frames) + " of " + std::to_string(group.Files.size()) + " frames)";
}

Status checkEquipmentAgainstFrames(Config& config, const GroupList& groups) {
    auto list = fetchEquipment(config);
    if (!list) {
        reportf("Warning: could not check the equipment against the frames: %s\n", list.error().message().c_str());
        return {};
    }
    const Equipment* record = nullptr;
    for (const auto& e : *list)
        if (e.ID == config.EquipmentID) record = &e;
    Equipment resolved;
    if (!record) {
        const std::string id = std::to_string(config.EquipmentID);
        if (config.EquipmentName.empty()) return fail("equipment " + id + " is not one of yours");
        auto byName = resolveEquipment(*list, config.EquipmentName);
        if (!byName) return fail("equipment " + id + " is not one of yours, and " + byName.error().message());
        resolved = *byName;
        reportf("Equipment %s is gone; %s now resolves to #%lld %s.\n", id.c_str(), quote(config.EquipmentName).c_str(),
                    static_cast<long long>(resolved.ID), Label(resolved).c_str());
        config.EquipmentID = resolved.ID;
        record = &resolved;
    }

    std::vector<std::string> notes, mismatches;
    for (const auto& g : groups) {
        auto [verdict, variant] = verdictForVariants(g->Variants, record);
        if (verdict == verdictFits) continue;
        std::string line = padRight(g->Object, 28) + " " + describeOffendingGear(*g, variant);
        (verdict == verdictConflict ? mismatches : notes).push_back(line);
    }
    for (const auto& n : notes) reportf("Note: nothing links these frames to %s: %s\n", Label(*record).c_str(), n.c_str());
    if (mismatches.empty()) return {};
    reportf("\n%s says it is %s, but these frames were shot on something else:\n", Label(*record).c_str(),
                describeSpecs(*record).c_str());
    for (const auto& m : mismatches) reportf("  %s\n", m.c_str());
    if (!config.AllowEquipmentMismatch)
        return fail("refusing to upload " + std::to_string(mismatches.size()) +
                    " group(s) under equipment they were not shot on.\n  \u2192 use -tui to assign equipment per target, "
                    "pick another with -equipment-id,\n    or pass -allow-equipment-mismatch to upload them as they are");
    reportf("\nUploading anyway (-allow-equipment-mismatch).\n");
    return {};
}

Status runBatch(const Config& original, std::chrono::milliseconds pace) {
    const auto start = std::chrono::steady_clock::now();
    Config config = original;
    printBanner(config);
    if (config.LocationID == 0) return fail("no location configured. Run 'framehaul -reset' or specify -location-id");
    if (config.EquipmentID == 0) return fail("no equipment configured. Run 'framehaul -reset' or specify -equipment-id");

    if (!config.MetadataDir.empty()) {
        reportf("Loading NINA metadata from %s...\n", config.MetadataDir.c_str());
        if (auto ok = loadMetadataFromPath(config.MetadataDir, true); !ok)
            reportf("Warning: Failed to load metadata: %s\n", ok.error().message().c_str());
    }

    reportf("Scanning for FITS files...\n");
    std::fflush(stdout);
    auto scanned = scanAndGroupFitsFilesWithConfig(config.Directory, kFramePattern, config.WorkerThreads, kHeaderByteLimit, true);
    if (!scanned) return failWrap("scan failed: ", scanned.error());
    GroupList groups = std::move(*scanned);
    if (groups.empty()) {
        reportf("No FITS files found.\n");
        return {};
    }
    if (config.NormalizeNames) {
        auto [renamed, renames] = normalizeGroupNames(groups);
        groups = std::move(renamed);
        if (auto text = describeRenames(renames); !text.empty()) reportf("Normalized names: %s\n", text.c_str());
    }
    auto [kept, skipped] = applyFrameTypeFilter(groups, config.FrameTypes);
    groups = std::move(kept);
    if (auto text = describeSkippedFrames(skipped); !text.empty())
        reportf("Skipped %s (use -frame-types to include them)\n", text.c_str());
    if (groups.empty()) {
        reportf("No %s found.\n", config.FrameTypes.describe().c_str());
        return {};
    }
    if (auto ok = checkEquipmentAgainstFrames(config, groups); !ok) return ok;

    reportf("\nFound %zu groups:\n", groups.size());
    size_t total = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        const FitsGroup& g = *groups[i];
        std::string folder = g.Files.empty() ? "" : folderOf(g.Files.front().FilePath);
        reportf("  %zu. %s %s files  %s\n", i + 1, padRight(g.Object, 30).c_str(),
                    padLeft(std::to_string(g.Files.size()), 4).c_str(), folder.c_str());
        total += g.Files.size();
    }
    reportf("\nTotal: %zu files across %zu groups\n\n", total, groups.size());
    reportf("Uploading...\n");
    std::fflush(stdout);

    std::vector<UploadWorkItem> items;
    items.reserve(total);
    for (size_t i = 0; i < groups.size(); ++i) {
        const FitsGroup& g = *groups[i];
        for (const auto& f : g.Files)
            items.push_back(UploadWorkItem{f.FilePath, static_cast<int>(i + 1), static_cast<int>(groups.size()), g.Key,
                                           config.LocationID, config.EquipmentID, config, g.Object});
    }
    groups.clear();
    auto result = batchUploadWithProgress(items, config, pace);
    reportf("\nCompleted in %s\n", formatDuration(std::chrono::steady_clock::now() - start).c_str());
    return result;
}

}  // namespace fh
