/*
 * Runs one non-interactive upload from a copy of the Config. It reports the settings, refuses a
 * missing location or equipment ID, loads sidecar metadata, scans and groups the frames,
 * optionally normalizes target names, filters by frame type, checks the equipment against the
 * frames, then turns the groups into work items for the paced pool. checkEquipmentAgainstFrames
 * may rewrite the copy's EquipmentID, and the work items are built from that copy, so a
 * re-resolved ID reaches every upload. formatDuration and describeOffendingGear build text for the
 * emitted events.
 */
#include "upload/batch.h"

#include <cstdio>

#include "api/records.h"
#include "core/events.h"
#include "core/paths.h"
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

// Fields follow the order of events::BatchStarted; the last one is the inverse of NormalizeNames,
// so the event carries true when names are kept as captured.
events::BatchStarted settingsOf(const Config& c) {
    return {c.Directory,      c.LocationName, c.EquipmentName,   c.FrameTypes.describe(), c.MetadataDir,
            c.StarDetectMode, c.LocationID,   c.EquipmentID,     c.WorkerThreads,         !c.NormalizeNames};
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
    // Rounds to the nearest second before splitting: 3725.4 s becomes 3725, shown as 1h2m5s, and
    // 3600 s gives "1h0m0s" because lower units are always shown once a higher one is. Anything
    // that rounds to zero or below gives "0s".
    auto total = std::chrono::round<std::chrono::seconds>(d).count();
    if (total <= 0) return "0s";
    long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
    if (m > 0) return std::to_string(m) + "m" + std::to_string(s) + "s";
    return std::to_string(s) + "s";
}

std::string describeOffendingGear(const FitsGroup& group, const gearVariant& variant) {
    std::string text = Describe(variant.Gear);
    // The "N of M frames" tail is added only for groups marked GearMixed, e.g. "(3 of 10 frames)";
    // otherwise the rig's description stands alone.
    if (!group.GearMixed) return text;
    return text + " (" + std::to_string(variant.Frames) + " of " + std::to_string(group.Files.size()) + " frames)";
}

Status checkEquipmentAgainstFrames(Config& config, const GroupList& groups) {
    auto list = fetchEquipment(config);
    if (!list) {
        // If the equipment list cannot be fetched, the check is skipped with an event and the run
        // goes on.
        emit(events::EquipmentCheckUnavailable{list.error().message()});
        return {};
    }
    const Equipment* record = nullptr;
    // There is no break, so if the list holds the ID twice the last entry is used.
    for (const auto& e : *list)
        if (e.ID == config.EquipmentID) record = &e;
    // Holds a record found by name; record points at it, so it must live until the function
    // returns.
    Equipment resolved;
    if (!record) {
        const std::string id = std::to_string(config.EquipmentID);
        // A stale ID with no name to fall back on is fatal; with a name, it is resolved in the
        // same list and its ID replaces the configured one for the rest of the run.
        if (config.EquipmentName.empty()) return fail("equipment " + id + " is not one of yours");
        auto byName = resolveEquipment(*list, config.EquipmentName);
        if (!byName) return fail("equipment " + id + " is not one of yours, and " + byName.error().message());
        resolved = *byName;
        emit(events::EquipmentResolvedAgain{config.EquipmentID, resolved.ID, config.EquipmentName, Label(resolved)});
        config.EquipmentID = resolved.ID;
        record = &resolved;
    }

    std::vector<std::string> notes, mismatches;
    for (const auto& g : groups) {
        // Verdicts other than fits and conflict are only reported as notes; conflicts alone can
        // stop the upload.
        auto [verdict, variant] = verdictForVariants(g->Variants, record);
        if (verdict == verdictFits) continue;
        // Padding the target name to 28 columns lines up the gear descriptions in the emitted
        // lists.
        std::string line = padRight(g->Object, 28) + " " + describeOffendingGear(*g, variant);
        (verdict == verdictConflict ? mismatches : notes).push_back(line);
    }
    for (const auto& n : notes) emit(events::EquipmentNotLinked{Label(*record), n});
    if (mismatches.empty()) return {};
    emit(events::EquipmentContradicted{Label(*record), describeSpecs(*record), mismatches});
    // Mismatches are always reported; AllowEquipmentMismatch only decides whether they fail the
    // run or let it go on with an UploadingDespiteMismatch event.
    if (!config.AllowEquipmentMismatch)
        return fail("refusing to upload " + std::to_string(mismatches.size()) +
                    " group(s) under equipment they were not shot on.\n  \u2192 use -tui to assign equipment per target, "
                    "pick another with -equipment-id,\n    or pass -allow-equipment-mismatch to upload them as they are");
    emit(events::UploadingDespiteMismatch{});
    return {};
}

Status runBatch(const Config& original, std::chrono::milliseconds pace) {
    const auto start = std::chrono::steady_clock::now();
    // The equipment check can change this copy, which leaves the caller's Config as it was.
    Config config = original;
    emit(settingsOf(config));
    // These checks come after the settings event, so even a refused run shows what it was given.
    if (config.LocationID == 0) return fail("no location configured. Run 'framehaul -reset' or specify -location-id");
    if (config.EquipmentID == 0) return fail("no equipment configured. Run 'framehaul -reset' or specify -equipment-id");

    if (!config.MetadataDir.empty()) {
        emit(events::SidecarsLoading{config.MetadataDir});
        // A sidecar load failure is only a warning; the uploads go on without sidecar data.
        if (auto ok = loadMetadataFromPath(config.MetadataDir); !ok) emit(events::SidecarsFailed{ok.error().message()});
    }

    emit(events::ScanningForFrames{});
    auto scanned = scanAndGroupFitsFilesWithConfig(config.Directory, kFramePattern, config.WorkerThreads, kHeaderByteLimit);
    if (!scanned) return failWrap("scan failed: ", scanned.error());
    GroupList groups = std::move(*scanned);
    // An empty scan counts as success with nothing to upload, as does a filter that leaves no
    // groups.
    if (groups.empty()) {
        emit(events::NoFramesFound{});
        return {};
    }
    // Names are normalized before the frame-type filter and the equipment check, so both see and
    // report the normalized target names.
    if (config.NormalizeNames) {
        auto [renamed, renames] = normalizeGroupNames(groups);
        groups = std::move(renamed);
        if (!renames.empty()) emit(events::NamesNormalized{{renames.begin(), renames.end()}});
    }
    auto [kept, skipped] = applyFrameTypeFilter(groups, config.FrameTypes);
    groups = std::move(kept);
    if (!skipped.empty()) emit(events::FrameTypesSkipped{skipped});
    if (groups.empty()) {
        emit(events::NoFramesOfTheseTypes{config.FrameTypes.describe()});
        return {};
    }
    if (auto ok = checkEquipmentAgainstFrames(config, groups); !ok) return ok;

    events::GroupsFound found;
    size_t total = 0;
    for (const auto& g : groups) {
        // A group with no files is listed with an empty folder rather than reading the front of an
        // empty list.
        found.groups.push_back({g->Object, g->Files.empty() ? "" : folderOf(g->Files.front().FilePath), g->Files.size()});
        total += g->Files.size();
    }
    emit(found);
    emit(events::UploadStarting{total, groups.size()});

    std::vector<GroupUpload> uploads;
    for (const auto& g : groups) uploads.push_back({g.get(), config.LocationID, config.EquipmentID});
    std::vector<UploadWorkItem> items = workItemsFor(uploads, config);
    // uploads holds pointers into groups, so it is cleared first. The work items carry their own
    // copies of path, key and target name, so the groups can then be freed before the long upload.
    uploads.clear();
    groups.clear();
    auto result = batchUploadWithProgress(items, config, pace);
    // The reported time covers the whole run, scan included.
    emit(events::BatchFinished{std::chrono::steady_clock::now() - start});
    return result;
}

}  // namespace fh
