// Renaming a row's target, the upload confirmation, the upload with its progress and cancel,
// and the summary that closes a run (or shows a fatal error).
#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "api/records.h"
#include "core/paths.h"
#include "core/text.h"
#include "scan/rename.h"
#include "termui/text.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

termui::Cmd listenFor(std::shared_ptr<Channel<UploadResult>> results) {
    // Each run takes one result. The progress handler then issues a new listener, so results
    // arrive one message at a time. When receive yields nothing, the message carries the final
    // sidecar match counters instead.
    return [results]() -> termui::Msg {
        if (auto r = results->receive()) return uploadProgressMsg{std::move(*r)};
        // The pool closes the results after its last worker: the counts are final.
        const NinaMatchCounters& c = ninaCounters();
        return uploadCompleteMsg{c.imageMatched.load(), c.imageUnmatched.load(), c.weatherMatched.load(),
                                 c.weatherUnmatched.load()};
    };
}

// Runs the pool to its end on the command's own thread, with this run's sidecar indexes given
// to the workers first.
termui::Cmd runPoolCmd(std::vector<UploadWorkItem> items, std::shared_ptr<const NinaIndexes> sidecars,
                       std::shared_ptr<Channel<UploadResult>> results, std::shared_ptr<Channel<int>> cancel,
                       Config config) {
    return [items = std::move(items), sidecars, results, cancel, config]() -> termui::Msg {
        // Without sidecars, empty indexes are installed rather than skipping the call.
        installNinaIndexes(sidecars ? *sidecars : NinaIndexes{});
        // This blocks on the command's thread until every item is done or the cancel channel
        // closes.
        uploadWorkItemsWithProgress(items, config.WorkerThreads, *results, *cancel, config);
        return uploadPoolDoneMsg{};
    };
}

termui::Cmd savePreferencesCmd(Location location, Equipment equipment, std::string metadataDir, std::string frameTypes) {
    // The location, equipment and strings are captured by value, so the save does not depend on
    // the model. A failed save comes back in msg.err instead of being dropped.
    return [=]() -> termui::Msg {
        preferencesSavedMsg msg;
        if (auto ok = savePreferences(location.ID, location.Name, equipment.ID, Label(equipment), metadataDir, frameTypes);
            !ok)
            msg.err = ok.error();
        return msg;
    };
}

// One line of the confirmation's location or equipment breakdown. Only the equipment breakdown
// uses conflicts and unconfirmed.
struct bucket {
    std::string name;
    int groups = 0;
    int64_t files = 0;
    int conflicts = 0, unconfirmed = 0;
};

// Buckets keep the order in which names first appear. The returned reference is used before the
// next call, since push_back can move the buckets.
bucket& bucketFor(std::vector<bucket>& buckets, const std::string& name) {
    for (auto& b : buckets)
        if (b.name == name) return b;
    buckets.push_back(bucket{name});
    return buckets.back();
}

std::string bucketLine(const bucket& b, size_t width) {
    // Names are padded to the widest name so the counts line up, for example "  Home    2 groups,
    // 40 files".
    return "  " + termui::padToWidth(b.name, static_cast<int>(width)) + "  " + plural(b.groups, "group") + ", " + std::to_string(b.files) + " files";
}

size_t widest(const std::vector<bucket>& buckets) {
    size_t w = 0;
    for (const auto& b : buckets) w = std::max(w, static_cast<size_t>(termui::displayWidth(b.name)));
    return w;
}

}  // namespace

// ---- rename ----------------------------------------------------------------------------------

namespace {

termui::Cmd backToTable(tuiModel& m) {
    m.state = stateGroupsTable;
    return {};
}

termui::Cmd applyRename(tuiModel& m) {
    // Surrounding spaces are trimmed. An empty name, an unchanged name, or a target that is no
    // longer a row returns to the table without renaming.
    std::string name(trimSpace(m.rename.input.Value()));
    const int row = m.rowOf(m.rename.target.get());
    if (row < 0 || name.empty() || name == m.rename.target->Object) return backToTable(m);
    updateGroupName(*m.rename.target, name);
    // The cursor is put on the renamed row first, so resortGroups carries it to the row's new
    // place.
    m.groupCursor = row;
    m.resortGroups();
    return m.transitionToGroupsTable();
}

termui::Cmd cancelUpload(tuiModel& m) {
    // The cancel channel is closed once and the handle dropped, so a second press only sets the
    // flag again. The flag makes the completion return to the table with a notice.
    if (m.upload.cancel) {
        m.upload.cancel->close();
        m.upload.cancel.reset();
    }
    m.upload.cancelled = true;
    return {};
}

termui::Cmd scrollConfirm(tuiModel& m, int by) {
    // Only the lower bound is enforced here. viewConfirm clamps the top against the number of
    // rows.
    m.confirmScroll = std::max(0, m.confirmScroll + by);
    return {};
}

}  // namespace

// Every other key goes to the text input.
const keyMap& renameKeys() {
    // Text keys are not listed, so updateRename passes them on to the input.
    static const keyMap keys{
        {.keys = {"enter"}, .label = "enter", .hint = "confirm", .action = applyRename},
        {.keys = {"esc"}, .label = "esc", .hint = "cancel", .action = backToTable},
    };
    return keys;
}

const keyMap& uploadingKeys() {
    // The ctrl+c entry has no keys and only adds its hint to the key line.
    static const keyMap keys{
        {.keys = {"esc", "q"}, .label = "esc/q", .hint = "cancel and return to the run (resume later)",
         .action = cancelUpload},
        {.label = "ctrl+c", .hint = "quit"},  // the model quits on ctrl+c from every screen
    };
    return keys;
}

// The screen says in words which keys it takes.
const keyMap& confirmKeys() {
    static const keyMap keys{
        {.keys = {"y", "Y", "enter"}, .action = [](tuiModel& m) { return m.startUpload(); }},
        {.keys = {"n", "esc"}, .action = [](tuiModel& m) { return m.buildLocationListFor(listTarget::wholeRun()); }},
        {.keys = {"q"}, .action = [](tuiModel&) { return termui::Quit(); }},
        {.keys = {"j", "down"}, .action = [](tuiModel& m) { return scrollConfirm(m, 1); }},
        {.keys = {"k", "up"}, .action = [](tuiModel& m) { return scrollConfirm(m, -1); }},
    };
    return keys;
}

termui::Cmd tuiModel::updateRename(const termui::Msg& msg) {
    if (auto cmd = renameKeys().handle(*this, msg)) return *cmd;
    // Every message no key claims, typing included, goes to the text input.
    return rename.input.Update(msg);
}

std::string tuiModel::viewRename() const {
    std::string out = "\n" + renderTitle("Rename Object", config.Username) + "\n\n";
    // The group line is shown only while the target is still among the rows.
    if (const int row = rowOf(rename.target.get()); row >= 0) {
        const FitsGroup& g = *rename.target;
        out += "  Group " + std::to_string(row + 1) + ": " + highlightStyle().Render(g.Object) + " (" +
               std::to_string(g.Files.size()) + " files)\n\n";
    }
    return out + "  " + rename.input.View() + "\n\n" + helpStyle().Render(renameKeys().hintLine(*this));
}

// ---- confirm ---------------------------------------------------------------------------------

termui::Cmd tuiModel::updateConfirm(const termui::Msg& msg) {
    return confirmKeys().handle(*this, msg).value_or(termui::Cmd{});
}

std::vector<std::string> tuiModel::locationBreakdown() const {
    std::vector<bucket> buckets;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        // Only rows that would upload are counted. A row's own location comes before the run-wide
        // one.
        if (!uploadable(i)) continue;
        const FitsGroup& g = *groups[static_cast<size_t>(i)];
        std::string name = chosen.of(g).locationID != 0 ? chosen.of(g).locationName
                           : selectedLoc             ? selectedLoc->Name
                                                     : "(none selected)";
        bucket& b = bucketFor(buckets, name);
        ++b.groups;
        b.files += static_cast<int64_t>(g.Files.size());
    }
    std::vector<std::string> lines;
    for (const auto& b : buckets) lines.push_back(bucketLine(b, widest(buckets)));
    return lines;
}

std::vector<std::string> tuiModel::equipmentBreakdown() const {
    std::vector<bucket> buckets;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        if (!uploadable(i)) continue;
        const FitsGroup& g = *groups[static_cast<size_t>(i)];
        const Equipment* e = effectiveEquipment(i);
        bucket& b = bucketFor(buckets, e ? Label(*e) : "(none selected)");
        ++b.groups;
        b.files += static_cast<int64_t>(g.Files.size());
        // Uploadable rows have no blocker, so a conflict counted here comes from mixed gear or
        // from the score given by scoreEquipment.
        if (equipmentQuality(i) == matchConflict) ++b.conflicts;
        if (chosen.of(g).needsConfirm) ++b.unconfirmed;
    }
    std::vector<std::string> lines;
    for (const auto& b : buckets) {
        std::string line = bucketLine(b, widest(buckets));
        if (b.conflicts > 0)
            line += errorStyle().Render("   ! " + plural(b.conflicts, "group") + " disagree with the FITS headers");
        if (b.unconfirmed > 0)
            line += colored(kColorWarn).Render("   ? " + plural(b.unconfirmed, "group") + " suggested, not confirmed");
        lines.push_back(line);
    }
    return lines;
}

std::string tuiModel::viewConfirm() const {
    struct groupEntry {
        std::string name;
        int64_t files;
    };
    std::vector<groupEntry> entries;
    int64_t total = 0;
    int skipped = 0;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        if (!uploadable(i)) {
            ++skipped;
            continue;
        }
        const FitsGroup& g = *groups[static_cast<size_t>(i)];
        entries.push_back({g.Object, static_cast<int64_t>(g.Files.size())});
        total += static_cast<int64_t>(g.Files.size());
    }
    // Names are sorted byte by byte, unlike the table's case-folded order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    size_t nameWidth = 0;
    for (const auto& e : entries) nameWidth = std::max(nameWidth, static_cast<size_t>(termui::displayWidth(e.name)));
    nameWidth = std::min<size_t>(nameWidth, 30);
    std::vector<std::string> cells;
    for (const auto& e : entries) {
        std::string name = e.name;
        // Names wider than 30 columns become 27 columns plus "...", so no name exceeds the capped
        // column width.
        if (termui::displayWidth(e.name) > 30) name = termui::truncateWidth(e.name, 27) + "...";
        char count[32];
        // The count is right-aligned in four places after a space.
        std::snprintf(count, sizeof count, " %4lld", static_cast<long long>(e.files));
        cells.push_back("  " + termui::padToWidth(name, static_cast<int>(nameWidth)) + count);
    }
    size_t n = cells.size();
    int columns = 1;
    // Each cell is padded to nameWidth + 10 columns. Three columns need more than 20 projects and
    // two need more than 10. For example, with nameWidth 20, three columns need a width above 92.
    if (width > static_cast<int>(3 * nameWidth + 32) && n > 20) columns = 3;
    else if (width > static_cast<int>(2 * nameWidth + 24) && n > 10) columns = 2;
    std::vector<std::string> lines;
    if (columns == 1) {
        lines = cells;
    } else {
        // The layout is column-major. For example, 25 cells in 3 columns give 9 rows: row 0 holds
        // cells 0, 9 and 18, and the last column holds 7.
        size_t rows = (n + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
        for (size_t r = 0; r < rows; ++r) {
            std::string line;
            for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
                size_t idx = r + c * rows;
                if (idx < n) line += termui::padToWidth(cells[idx], static_cast<int>(nameWidth) + 10);
            }
            lines.push_back(line);
        }
    }
    std::string shown, hint;
    // The projects get what the rest of the screen leaves (at most height − 12 lines), so the
    // breakdowns and the key line stay on screen.
    const auto locationRows = locationBreakdown(), equipmentRows = equipmentBreakdown();
    const int metadataRows = !preMatch ? 0 : (nina && nina->weather ? 3 : 2);
    // These are the lines of the screen besides the project rows, counted from the title block,
    // panel borders and padding, headings, breakdown rows, totals, metadata, the skipped line and
    // the key prompt.
    const int others = 3 + 4 + 1 + 1 + 1 + static_cast<int>(locationRows.size()) + 1 +
                       static_cast<int>(equipmentRows.size()) + 1 + 3 + metadataRows + (skipped ? 1 : 0) + 2 + 1;
    // For example, height 40 with 30 other lines leaves max(3, min(28, 10)) = 10 project rows.
    int v = std::max(3, std::min(height - 12, height - others));
    if (v > 0 && static_cast<int>(lines.size()) > v) {
        // Clamping the start here keeps the last page full however far confirmScroll has gone.
        int start = std::min(confirmScroll, static_cast<int>(lines.size()) - v);
        for (int i = start; i < start + v; ++i) shown += (i > start ? "\n" : "") + lines[static_cast<size_t>(i)];
        hint = dimStyle().Render("  [" + std::to_string(start + v) + "/" + std::to_string(lines.size()) +
                                 " rows - use arrows to scroll]");
    } else {
        for (size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i];
    }

    std::string metadata;
    if (preMatch) {
        // The matched count adds name matches and timestamp matches. The split is shown only when
        // at least one match came from a timestamp.
        metadata = "\n\nMetadata:    " + std::to_string(preMatch->filenameMatch + preMatch->timeMatch) + "/" +
                   std::to_string(preMatch->totalFiles) + " matched";
        if (preMatch->timeMatch >= 1)
            metadata += " (" + std::to_string(preMatch->filenameMatch) + " by name, " +
                        std::to_string(preMatch->timeMatch) + " by timestamp)";
        if (preMatch->noMatch > 0) metadata += ", " + std::to_string(preMatch->noMatch) + " unmatched";
        if (nina && nina->weather)
            metadata += "\nWeather:     " + std::to_string(preMatch->weatherMatch) + "/" +
                        std::to_string(preMatch->weatherTotal) + " matched";
    }
    std::string skippedText =
        skipped ? "\nSkipped:     " + std::to_string(skipped) + " groups without a location or equipment" : "";

    std::string locationLines, equipmentLines;
    for (const auto& l : locationRows) locationLines += (locationLines.empty() ? "" : "\n") + l;
    for (const auto& l : equipmentRows) equipmentLines += (equipmentLines.empty() ? "" : "\n") + l;
    std::string box = "Projects (" + std::to_string(entries.size()) + "):\n" + shown + "\n" + hint + "\nLocation:\n" +
                      locationLines + "\nEquipment:\n" + equipmentLines + "\n\nFrames:      " + frameFilter.describe() +
                      "\nTotal files: " + std::to_string(total) + "\nThreads:     " +
                      std::to_string(config.WorkerThreads) + metadata + skippedText;
    return "\n" + renderTitle("Confirm Upload", config.Username) + "\n\n" + panel(box) + "\n\n  Press " +
           highlightStyle().Render("Enter") + " to upload, " + highlightStyle().Render("Esc") + " to go back";
}

// ---- upload ----------------------------------------------------------------------------------

std::vector<UploadWorkItem> tuiModel::uploadWorkItems() {
    std::vector<GroupUpload> uploads;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        if (!uploadable(i)) {
            // Besides building the items, this changes the model. Rows that cannot upload are
            // added to the exclusions, so the table later shows them as excluded.
            excludedGroups.insert(groups[static_cast<size_t>(i)].get());
            continue;
        }
        const FitsGroup& g = *groups[static_cast<size_t>(i)];
        rowChoices& c = chosen.of(g);
        // Run-wide defaults are written into each row's choices, so after the upload the table
        // shows them as the row's own.
        if (c.locationID == 0 && selectedLoc) {
            c.locationID = selectedLoc->ID;
            c.locationName = selectedLoc->Name;
        }
        if (c.equipmentID == 0 && selectedEquip) {
            c.equipmentID = selectedEquip->ID;
            c.equipmentName = Label(*selectedEquip);
        }
        uploads.push_back({&g, c.locationID, c.equipmentID});
    }
    return workItemsFor(uploads, config);
}

termui::Cmd tuiModel::startUpload() {
    // Only one upload runs at a time.
    if (upload.running) return {};  // one upload at a time
    std::vector<UploadWorkItem> items = uploadWorkItems();
    upload.total = static_cast<int>(items.size());
    upload.done = upload.succeeded = upload.failed = 0;
    upload.bytes = 0;
    upload.currentFile.clear();
    upload.errors.clear();
    // The progress channel is sized to the item count, and at least 1 when there are no items.
    upload.progress = std::make_shared<Channel<UploadResult>>(std::max<size_t>(1, items.size()));
    upload.cancel = std::make_shared<Channel<int>>(1);
    upload.cancelled = false;
    uploadNotice.clear();
    state = stateUploading;
    upload.running = true;
    // The preferences file and the pool are the commands' work, not the update's.
    std::vector<termui::Cmd> cmds{runPoolCmd(std::move(items), nina, upload.progress, upload.cancel, config),
                                  listenFor(upload.progress)};
    // Preferences are saved only when both a run-wide location and run-wide equipment exist.
    if (selectedLoc && selectedEquip)
        cmds.push_back(savePreferencesCmd(*selectedLoc, *selectedEquip, sidecarPrompt.folder, frameFilter.spec()));
    return termui::Batch(std::move(cmds));
}

termui::Cmd tuiModel::updateUploading(const termui::Msg& msg) {
    // Animation frames of the progress bar go straight to the bar.
    if (std::any_cast<termui::ProgressFrameMsg>(&msg)) return upload.bar.Update(msg);
    if (const auto* progress = std::any_cast<uploadProgressMsg>(&msg)) {
        ++upload.done;
        const UploadResult& r = progress->result;
        if (r.Success) {
            ++upload.succeeded;
            upload.bytes += r.BytesSent;
        } else {
            ++upload.failed;
            // A failure without an error object is recorded as "failed".
            upload.errors.push_back(baseName(r.WorkItem.FilePath) + ": " + (r.Err ? r.Err->message() : "failed"));
        }
        upload.currentFile = baseName(r.WorkItem.FilePath);
        // The total check keeps an empty upload from dividing by zero. In both branches the
        // listener is issued again; without it, later results would never be read.
        if (upload.total >= 1)
            return termui::Batch({upload.bar.SetPercent(static_cast<double>(upload.done) / upload.total), listenFor(upload.progress)});
        return listenFor(upload.progress);
    }
    if (const auto* complete = std::any_cast<uploadCompleteMsg>(&msg)) {
        upload.running = false;
        upload.sidecarMatches = *complete;
        if (upload.cancelled) {
            // For example, with 100 items of which 40 were done and 38 succeeded, the notice reads
            // "38 uploaded, 60 not tried".
            uploadNotice = "Upload cancelled \u2014 " + std::to_string(upload.succeeded) + " uploaded, " +
                           std::to_string(std::max(0, upload.total - upload.done)) +
                           " not tried. Press s to resume (frames the server already has are skipped).";
            state = stateGroupsTable;
            clampGroupView();
        } else {
            state = stateSummary;
        }
        return {};
    }
    // Any other message is treated as a key.
    return uploadingKeys().handle(*this, msg).value_or(termui::Cmd{});
}

std::string tuiModel::viewUploading() const {
    std::string out = "\n" + renderTitle("Uploading", config.Username) + "\n\n";
    out += "  Progress: " + std::to_string(upload.done) + " / " + std::to_string(upload.total) + " files\n\n";
    out += "  " + upload.bar.View() + "\n\n";
    if (!upload.currentFile.empty()) out += "  Current: " + upload.currentFile + "\n";
    out += "\n  " + successStyle().Render("OK: " + std::to_string(upload.succeeded)) + "  " +
           errorStyle().Render("Failed: " + std::to_string(upload.failed)) + "  " +
           dimStyle().Render("Sent: " + formatBytes(upload.bytes)) + "\n";
    if (!upload.errors.empty()) out += "\n  " + errorStyle().Render("Last error: " + upload.errors.back()) + "\n";
    out += "\n";
    // The notice stays until the completion message arrives, because uploads already in flight
    // still finish.
    if (upload.cancelled) out += colored(kColorWarn).Render("  Cancelling\u2026  finishing in-flight uploads") + "\n";
    return out + helpStyle().Render(uploadingKeys().hintLine(*this));
}

// ---- summary ---------------------------------------------------------------------------------

const keyMap& summaryKeys() {
    using M = tuiModel;
    // Two entries describe exiting. The one with the keys is listed only after a fatal error, and
    // the keyless "q or Enter" label is listed otherwise.
    static const auto failed = [](const M& m) { return m.uploadErr.has_value(); };
    static const keyMap keys{
        {.keys = {"q", "esc", "enter"}, .label = "q", .hint = "exit", .action = [](M&) { return termui::Quit(); },
         .shown = failed},
        {.keys = {"b"}, .label = "b", .hint = "back to the groups table",
         .action = [](M& m) { return m.transitionToGroupsTable(); }},
        {.label = "q or Enter", .hint = "exit", .shown = [](const M& m) { return !m.uploadErr; }},
        {.keys = {"j", "down"}, .action = [](M& m) {
             // There is no upper bound here; viewSummary clamps the scroll to the list.
             ++m.summaryScroll;
             return termui::Cmd{};
         }},
        {.keys = {"k", "up"}, .action = [](M& m) {
             m.summaryScroll = std::max(0, m.summaryScroll - 1);
             return termui::Cmd{};
         }},
    };
    return keys;
}

termui::Cmd tuiModel::updateSummary(const termui::Msg& msg) {
    return summaryKeys().handle(*this, msg).value_or(termui::Cmd{});
}

std::string tuiModel::viewSummary() const {
    std::string out = "\n" + renderTitle("Upload Summary", config.Username) + "\n\n";
    // A fatal error replaces the whole summary with the message and the key line.
    if (uploadErr)
        return out + panel(errorStyle().Render("Error: " + terminalSafe(uploadErr->message()))) + "\n\n" +
               helpStyle().Render(summaryKeys().hintLine(*this));
    std::string box = "Total files:  " + std::to_string(upload.total) + "\nSuccessful:   " +
                      successStyle().Render(std::to_string(upload.succeeded)) + "\nFailed:       " +
                      errorStyle().Render(std::to_string(upload.failed)) + "\n\nProtocol:     REST (JSON)\nData sent:    " +
                      formatBytes(upload.bytes);
    // The average counts successful files only and uses integer division. The check against zero
    // avoids dividing by nothing.
    if (upload.succeeded > 0) box += "\nAvg per file: " + formatBytes(upload.bytes / upload.succeeded);
    if (nina && nina->byFileName) {
        int64_t hit = upload.sidecarMatches.imageMatched, miss = upload.sidecarMatches.imageUnmatched;
        box += "\n\nMetadata matches:    " + std::to_string(hit) + "\nMetadata no match:   " + std::to_string(miss);
        // The rate has one decimal, so for example 45 hits and 15 misses give 75.0%.
        if (hit + miss > 0) box += "\nMatch rate:          " + fmt::format("{:.1f}%", 100.0 * hit / (hit + miss));
    }
    if (nina && nina->weather) {
        int64_t hit = upload.sidecarMatches.weatherMatched, miss = upload.sidecarMatches.weatherUnmatched;
        box += "\n\nWeather matches:     " + std::to_string(hit) + "\nWeather no match:    " + std::to_string(miss);
        if (hit + miss > 0) box += "\nWeather match rate:  " + fmt::format("{:.1f}%", 100.0 * hit / (hit + miss));
    }
    out += panel(box) + "\n";
    if (!upload.errors.empty()) {
        // The failed files scroll when they are more than the screen holds below the box.
        const int used = static_cast<int>(termui::splitLines(out).size()) + 4;
        const int room = std::max(1, height - used);
        const int total = static_cast<int>(upload.errors.size());
        // For example, with room 10, 25 errors and a scroll of 99, start is clamped to 15 and the
        // heading reads "[16-25 of 25 — j/k to scroll]".
        const int start = std::clamp(summaryScroll, 0, std::max(0, total - room));
        const int end = std::min(total, start + room);
        out += "\n" + errorStyle().Render("  Failed uploads:") +
               (end - start < total ? dimStyle().Render("  [" + std::to_string(start + 1) + "-" + std::to_string(end) +
                                                        " of " + std::to_string(total) + " \u2014 j/k to scroll]")
                                    : "") +
               "\n";
        for (int i = start; i < end; ++i)
            out += errorStyle().Render("    \u2022 " + terminalSafe(upload.errors[static_cast<size_t>(i)])) + "\n";
    }
    return out + "\n" + helpStyle().Render(summaryKeys().hintLine(*this));
}

}  // namespace fh::tui
