// The model's life: its first value, the start-up commands, the update order that applies in
// every state, the dispatch to the screens, and the transitions several screens share.
#include "tui/model.h"

#include <cstdio>

#include "api/records.h"
#include "core/events.h"
#include "core/text.h"
#include "scan/scan.h"
#include "termui/text.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

// Passed to the scan as its header limit; 1048576 is 1024 × 1024.
constexpr size_t kHeaderLimit = 1048576;

// The command captures its own copy of the config. It reports back as one scanCompleteMsg that
// holds either the grouped files or the scan's error, never both.
termui::Cmd scanFilesCmd(const Config& config) {
    return [config]() -> termui::Msg {
        auto groups = scanAndGroupFitsFilesWithConfig(config.Directory, kFramePattern, config.WorkerThreads,
                                                      kHeaderLimit);
        scanCompleteMsg msg;
        if (groups) msg.groups = *groups;
        else msg.err = groups.error();
        return msg;
    };
}

// Locations are fetched first, and a failure there returns before equipment is fetched. On either
// failure the message holds only the error, with both lists empty, so updateScanning can send the
// user to the summary without applying half the data.
termui::Cmd fetchAPIDataCmd(const Config& config) {
    return [config]() -> termui::Msg {
        apiDataMsg msg;
        auto locations = fetchLocations(config);
        if (!locations) {
            msg.err = locations.error();
            return msg;
        }
        auto equipment = fetchEquipment(config);
        if (!equipment) {
            msg.err = equipment.error();
            return msg;
        }
        msg.locations = *locations;
        msg.equipment = *equipment;
        // Both checks are needed: the load has to succeed and also return a value. A failed or
        // empty load leaves prefs unset and does not fail the message.
        if (auto prefs = loadSavedPreferences(); prefs && *prefs) msg.prefs = **prefs;
        return msg;
    };
}

}  // namespace

// When both parts failed, only the location error is reported.
std::string creationError(const createRecordsMsg& msg) {
    if (msg.locationErr) return "failed to create location: " + msg.locationErr->message();
    if (msg.equipmentErr) return "failed to create equipment: " + msg.equipmentErr->message();
    return "";
}

// The sidecar folder starts as the configured one, so a folder given on the command line is the
// one saved with the preferences unless the prompt replaces it.
tuiModel::tuiModel(Config c) : config(std::move(c)), spinner(termui::Spinner::Dot()) {
    spinner.SetStyle(colored(kColorAccent));
    rename.input.Prompt = "New name: ";
    rename.input.CharLimit = 200;
    sidecarPrompt.input.Prompt = "Metadata folder: ";
    sidecarPrompt.input.CharLimit = 500;
    sidecarPrompt.folder = config.MetadataDir;
    frameFilter = config.FrameTypes;
}

tuiModel initialTUIModel(const Config& config) { return tuiModel(config); }

// The scan and the server fetch start together and may finish in either order. The report listener
// is added only when runTUI has attached a collector before the program starts.
termui::Cmd tuiModel::Init() {
    std::vector<termui::Cmd> cmds{spinner.Tick(), scanFilesCmd(config), fetchAPIDataCmd(config), termui::WindowSize()};
    if (reports) cmds.push_back(ReportCollector::listen(reports));
    return termui::Batch(std::move(cmds));
}

// The answer updates the group it was made for, wherever that row is now. It takes the user
// back to the table only from the creation screen of that very group: an answer that arrives
// after the user moved on never changes the screen under them (or under an upload).
void tuiModel::applyCreatedRecords(const createRecordsMsg& msg) {
    // A message with no group is ignored entirely, and creatingRecords keeps no entry for it.
    if (!msg.group) return;
    // This is cleared before anything is applied, so a failed part can be retried from the
    // creation screen straight away.
    creatingRecords.erase(msg.group.get());
    FitsGroup& g = *msg.group;
    rowChoices& c = chosen.of(g);
    // Each part is applied on its own: a created location is kept even when the equipment creation
    // failed.
    if (!msg.locationErr && msg.location) {
        locations.push_back(*msg.location);
        c.locationID = msg.location->ID;
        c.locationName = msg.location->Name;
        c.locationNeedsCreate = false;
    }
    if (!msg.equipmentErr && msg.equipment) {
        equipment.push_back(*msg.equipment);
        c.equipmentID = msg.equipment->ID;
        c.equipmentName = Label(*msg.equipment);
        c.autoMatched = c.needsConfirm = c.equipmentNeedsCreate = false;
    }
    // This runs after both lists have grown, so the matching sees the new records.
    reapplyMatches();
    // Set even when the user has left the screen; empty when both parts succeeded.
    confirmCreateError = creationError(msg);
    // The shared_ptr is compared, not the row index, so a re-sort while the request was out still
    // finds the right group. Any other screen, or another row's creation screen, is left as it is.
    const bool waitingForIt =
        state == stateConfirmCreate && validRow(groupCursor) && groups[static_cast<size_t>(groupCursor)] == msg.group;
    if (!waitingForIt) return;
    state = stateGroupsTable;
    groupScroll = 0;
    clampGroupView();
}

void tuiModel::refreshPreMatch() {
    // Without sidecar indexes there is nothing to pre-match, so a stale result is dropped.
    if (!nina) {
        preMatch.reset();
        return;
    }
    // Excluded rows are collected by their current index, because preMatchMetadata takes row
    // positions and not groups.
    std::set<size_t> rows;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i)
        if (excluded(i)) rows.insert(static_cast<size_t>(i));
    preMatch = preMatchMetadata(groups, rows, *nina);
}

void tuiModel::openFallbackFollowUp() {
    // While any included row still lacks an equipment record, the run-wide equipment list opens
    // next. Otherwise the user goes straight to the confirm screen.
    if (anyRowLacksEquipmentRecord()) {
        buildEquipmentListFor(listTarget::wholeRun());
        return;
    }
    state = stateConfirm;
}

// The first checks below handle background answers in every state, because they can arrive after
// the user has moved to another screen. Only the messages left over reach the current screen's
// handler.
termui::Cmd tuiModel::Update(const termui::Msg& msg) {
    if (const auto* size = std::any_cast<termui::WindowSizeMsg>(&msg)) {
        width = size->Width;
        height = size->Height;
        // Both inputs get at least 20 columns: a width of 22 gives 18, which is raised to 20.
        sidecarPrompt.input.Width = rename.input.Width = std::max(20, width - 4);
        // An open list is resized at once. Other screens read width and height again when they
        // draw.
        if (state == stateSelectLocation) locationPick.list.SetSize(width - 4, height - 8);
        else if (state == stateSelectEquipment) equipmentPick.list.SetSize(width - 4, height - 8);
        else if (state == stateGroupsTable) clampGroupView();
        return {};
    }
    if (const auto* fallback = std::any_cast<fallbackRecordsMsg>(&msg)) {
        // Cleared first, so that a failed fallback can be started again from the list.
        fallbackCreating = false;
        assignFallback(fallback->location, fallback->locationErr, fallback->equipment, fallback->equipmentErr);
        // The next step of the run-wide choice, only while the user is still making it.
        const bool stillChoosing = fallbackActive && (state == stateSelectLocation || state == stateSelectEquipment);
        if (stillChoosing) openFallbackFollowUp();
        return {};
    }
    if (const auto* saved = std::any_cast<preferencesSavedMsg>(&msg)) {
        if (saved->err) uploadNotice = "Warning: " + saved->err->message();
        return {};
    }
    // Absorbed here so that no screen's handler receives it.
    if (std::any_cast<uploadPoolDoneMsg>(&msg)) return {};
    if (const auto* lines = std::any_cast<reportLinesMsg>(&msg)) {
        reportLines.insert(reportLines.end(), lines->lines.begin(), lines->lines.end());
        // The listener is armed again after each batch. Once the channel reports closed, or there
        // is no collector, no further listen is issued.
        return lines->closed || !reports ? termui::Cmd{} : ReportCollector::listen(reports);
    }
    if (const auto* created = std::any_cast<createRecordsMsg>(&msg)) {
        applyCreatedRecords(*created);
        return {};
    }
    const auto* key = std::any_cast<termui::KeyMsg>(&msg);
    // Checked before dispatch, so Ctrl+C quits from every screen, including during an upload.
    if (key && key->key == "ctrl+c") return termui::Quit();
    switch (state) {
        case stateScanning: return updateScanning(msg);
        case stateMetadataPrompt: return updateMetadataPrompt(msg);
        case stateGroupsTable: return updateGroupsTable(msg);
        case stateRename: return updateRename(msg);
        case stateSelectLocation: return updateSelectLocation(msg);
        case stateSelectEquipment: return updateSelectEquipment(msg);
        case stateConfirm: return updateConfirm(msg);
        case stateUploading: return updateUploading(msg);
        case stateSummary: return updateSummary(msg);
        case stateUseSavedPrefs: return updateUseSavedPrefs(msg);
        case stateGearDetail: return updateGearDetail(msg);
        case stateConfirmCreate: return updateConfirmCreate(msg);
        // Any key returns to the table; other messages are dropped.
        case stateKeyHelp:
        case stateMessages:
            if (key) state = stateGroupsTable;
            return {};
    }
    return {};
}

// The smallest terminal the screens are laid out for.
constexpr int kMinWidth = 60, kMinHeight = 18;

// Example: a box of 16 lines with otherLines 3 on a 22-line terminal gives 16 + 4 + 3 = 23 > 22,
// so the vertical padding is removed.
std::string tuiModel::panel(const std::string& box, int otherLines) const {
    termui::Style style = panelStyle();
    // Without its blank top and bottom padding when the screen is short.
    if (static_cast<int>(termui::splitLines(box).size()) + 4 + otherLines > height) style.Padding(0, 2);
    std::string drawn = style.Render(box);
    // If any drawn line is wider than the terminal, the box is drawn again at a fixed width of
    // width - 2 (at least 10), which wraps its lines.
    for (const auto& line : termui::splitLines(drawn))
        if (termui::displayWidth(line) > width) return style.Width(std::max(10, width - 2)).Render(box);
    return drawn;
}

std::string tuiModel::fallbackNotice() const {
    // Only notices that begin with "fallback " are shown here, so warnings about sidecars or
    // preferences stay on the table.
    if (!fallbackActive || !uploadNotice.starts_with("fallback ")) return "";
    return "\n  " + errorStyle().Render(uploadNotice);
}

std::string tuiModel::View() const {
    // The size check comes before any screen, so nothing is drawn into a terminal below 60×18; a
    // 59×30 terminal gets only this message.
    if (width < kMinWidth || height < kMinHeight)
        return "framehaul needs a terminal of at least " + std::to_string(kMinWidth) + "\u00d7" +
               std::to_string(kMinHeight) + " (this one is " + std::to_string(width) + "\u00d7" +
               std::to_string(height) + ")";
    switch (state) {
        case stateScanning: return viewScanning();
        case stateMetadataPrompt: return viewMetadataPrompt();
        case stateGroupsTable: return viewGroupsTable();
        case stateKeyHelp: return viewKeyHelp();
        case stateMessages: return viewMessages();
        case stateSelectLocation: return "\n" + locationPick.list.View() + fallbackNotice();
        case stateSelectEquipment: return "\n" + equipmentPick.list.View() + fallbackNotice();
        case stateRename: return viewRename();
        case stateConfirm: return viewConfirm();
        case stateUploading: return viewUploading();
        case stateSummary: return viewSummary();
        case stateUseSavedPrefs: return viewUseSavedPrefs();
        case stateGearDetail: return viewGearDetail();
        case stateConfirmCreate: return viewConfirmCreate();
    }
    return "";
}

termui::Cmd tuiModel::transitionAfterScan() {
    // updateScanning calls this only after both the scan and the server data have arrived. The
    // question is skipped when it has already been answered, or when the loaded indexes have
    // byFileName set.
    if (sidecarPrompt.answered || (nina && nina->byFileName)) return transitionToGroupsTable();
    state = stateMetadataPrompt;
    // A folder saved from an earlier session opens the prompt at its folder input, filled in and
    // focused. The Blink command starts the cursor.
    if (savedPrefs && !savedPrefs->MetadataDir.empty()) {
        sidecarPrompt.phase = 1;
        sidecarPrompt.input.SetValue(savedPrefs->MetadataDir);
        sidecarPrompt.input.Focus();
        return sidecarPrompt.input.Blink();
    }
    sidecarPrompt.phase = 0;
    return {};
}

termui::Cmd tuiModel::transitionToGroupsTable() {
    // The error explains an empty result. If the frame filter removed every frame it says so;
    // otherwise it reports an empty folder.
    if (groups.empty()) {
        std::string skipped = describeSkippedFrames(skippedFrames);
        if (!skipped.empty())
            uploadErr = Error("no " + frameFilter.describe() + " found in " + config.Directory +
                              " \u2014 the scan saw only " + skipped + ", which -frame-types excludes");
        else
            uploadErr = Error("no FITS file groups found in " + config.Directory);
        state = stateSummary;
        return {};
    }
    // Pre-matching runs before automatic matching, so the table opens with current sidecar counts.
    refreshPreMatch();
    // The saved location is used only if none has been chosen and its ID is among the fetched
    // locations. The saved equipment is applied either way.
    if (!selectedLoc && savedPrefs) {
        for (const auto& l : locations)
            if (l.ID == savedPrefs->LocationID) {
                selectedLoc = l;
                break;
            }
        selectedEquip = savedEquipment();
    }
    autoMatchLocations();
    autoMatchEquipment();
    clampGroupView();
    state = stateGroupsTable;
    return {};
}

termui::Cmd tuiModel::transitionToLocationSelection() {
    bool savedLocation = false;
    // The saved-preferences screen is offered only when the saved location still exists on the
    // server and savedEquipment finds a record.
    if (savedPrefs)
        for (const auto& l : locations) savedLocation = savedLocation || l.ID == savedPrefs->LocationID;
    if (savedLocation && savedEquipment()) {
        state = stateUseSavedPrefs;
        return {};
    }
    return buildLocationListFor(listTarget::wholeRun());
}

void tuiModel::Stop() {
    // Closing the cancel channel stops the upload from starting new frames. Closing the collector
    // ends the report listener.
    if (upload.cancel) upload.cancel->close();
    if (reports) reports->close();
}

namespace {

void printKeptMessages(const ReportCollector& reports) {
    // Nothing is printed when no reports were kept. Each line goes through terminalSafe before it
    // reaches the terminal.
    const auto lines = reports.all();
    if (lines.empty()) return;
    std::printf("Messages while the interactive mode ran:\n");
    for (const auto& line : lines) std::printf("  %s\n", terminalSafe(line).c_str());
}

}  // namespace

Status runTUI(const Config& config, bool& workLeftRunning) {
    // From here the layers below tell the interface, not the terminal: what is worth showing is
    // kept, shown by the interface, and printed once it has closed.
    auto reports = std::make_shared<ReportCollector>();
    // The sink is installed before the sidecar folder is read, so reports made during that load
    // are kept too.
    ScopedEventSink keep(*reports);
    std::shared_ptr<const NinaIndexes> sidecars;
    if (!config.MetadataDir.empty()) {
        auto loaded = readMetadataIndexes(config.MetadataDir);
        if (!loaded) {
            // Printed before the early return, because the interface never runs on this path.
            printKeptMessages(*reports);
            return failWrap("failed to load metadata: ", loaded.error());
        }
        sidecars = std::make_shared<const NinaIndexes>(std::move(*loaded));
    }
    tuiModel model = initialTUIModel(config);
    // Set after construction and before the program starts, so Init and transitionAfterScan
    // already see them.
    model.nina = sidecars;
    model.reports = reports;
    termui::Program program(model);
    std::string err = program.Run();
    // The value comes from the program, which tracks whether its commands ended after Run
    // returned.
    workLeftRunning = !program.CommandsEnded();
    printKeptMessages(*reports);
    if (!err.empty()) return fail(err);
    return {};
}

}  // namespace fh::tui
