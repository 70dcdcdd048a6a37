// The model's life: its first value, the start-up commands, the update order that applies in
// every state, the dispatch to the screens, and the transitions several screens share.
#include "tui/model.h"

#include "api/records.h"
#include "core/report.h"
#include "core/text.h"
#include "scan/scan.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

constexpr size_t kHeaderLimit = 1048576;

termui::Cmd scanFilesCmd(const Config& config) {
    return [config]() -> termui::Msg {
        auto groups = scanAndGroupFitsFilesWithConfig(config.Directory, kFramePattern, config.WorkerThreads,
                                                      kHeaderLimit, false);
        scanCompleteMsg msg;
        if (groups) msg.groups = *groups;
        else msg.err = groups.error();
        return msg;
    };
}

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
        if (auto prefs = loadSavedPreferences(); prefs && *prefs) msg.prefs = **prefs;
        return msg;
    };
}

}  // namespace

std::string creationError(const createRecordsMsg& msg) {
    if (msg.locationErr) return "failed to create location: " + msg.locationErr->message();
    if (msg.equipmentErr) return "failed to create equipment: " + msg.equipmentErr->message();
    return "";
}

tuiModel::tuiModel(Config c) : config(std::move(c)), spinner(termui::Spinner::Dot()) {
    spinner.SetStyle(colored(kColorAccent));
    renameInput.Prompt = "New name: ";
    renameInput.CharLimit = 200;
    metadataInput.Prompt = "Metadata folder: ";
    metadataInput.CharLimit = 500;
    metadataDir = config.MetadataDir;
    frameFilter = config.FrameTypes;
}

tuiModel initialTUIModel(const Config& config) { return tuiModel(config); }

termui::Cmd tuiModel::Init() {
    return termui::Batch({spinner.Tick(), scanFilesCmd(config), fetchAPIDataCmd(config), termui::WindowSize()});
}

void tuiModel::applyCreatedRecords(const createRecordsMsg& msg) {
    if (msg.groupIndex >= 0 && msg.groupIndex < static_cast<int>(groups.size())) {
        FitsGroup& g = *groups[static_cast<size_t>(msg.groupIndex)];
        if (!msg.locationErr && msg.location) {
            locations.push_back(*msg.location);
            g.AssignedLocationID = msg.location->ID;
            g.AssignedLocationName = msg.location->Name;
            g.LocationNeedsCreate = false;
        }
        if (!msg.equipmentErr && msg.equipment) {
            equipment.push_back(*msg.equipment);
            g.AssignedEquipmentID = msg.equipment->ID;
            g.AssignedEquipmentName = Label(*msg.equipment);
            g.AutoMatched = g.NeedsConfirm = g.EquipmentNeedsCreate = false;
        }
        reapplyMatches();
        confirmCreateError = creationError(msg);
    }
    state = stateGroupsTable;
    groupScroll = 0;
    clampGroupView();
}

void tuiModel::openFallbackFollowUp() {
    if (anyRowLacksEquipmentRecord()) {
        buildEquipmentListFor(-1);
        return;
    }
    state = stateConfirm;
}

termui::Cmd tuiModel::Update(const termui::Msg& msg) {
    if (const auto* size = std::any_cast<termui::WindowSizeMsg>(&msg)) {
        width = size->Width;
        height = size->Height;
        if (state == stateSelectLocation) locationList.SetSize(width - 4, height - 8);
        else if (state == stateSelectEquipment) equipmentList.SetSize(width - 4, height - 8);
        else if (state == stateGroupsTable) clampGroupView();
        return {};
    }
    if (const auto* fallback = std::any_cast<fallbackRecordsMsg>(&msg)) {
        assignFallback(fallback->location, fallback->locationErr, fallback->equipment, fallback->equipmentErr);
        openFallbackFollowUp();
        return {};
    }
    if (const auto* created = std::any_cast<createRecordsMsg>(&msg)) {
        applyCreatedRecords(*created);
        return {};
    }
    const auto* key = std::any_cast<termui::KeyMsg>(&msg);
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
        case stateKeyHelp:
            if (key) state = stateGroupsTable;
            return {};
    }
    return {};
}

std::string tuiModel::View() const {
    switch (state) {
        case stateScanning: return viewScanning();
        case stateMetadataPrompt: return viewMetadataPrompt();
        case stateGroupsTable: return viewGroupsTable();
        case stateKeyHelp: return viewKeyHelp();
        case stateSelectLocation: return "\n" + locationList.View();
        case stateSelectEquipment: return "\n" + equipmentList.View();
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
    if (metadataLoaded || ninaIndexes().byFileName) return transitionToGroupsTable();
    state = stateMetadataPrompt;
    if (savedPrefs && !savedPrefs->MetadataDir.empty()) {
        metadataPromptPhase = 1;
        metadataInput.SetValue(savedPrefs->MetadataDir);
        metadataInput.Focus();
        return metadataInput.Blink();
    }
    metadataPromptPhase = 0;
    return {};
}

termui::Cmd tuiModel::transitionToGroupsTable() {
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
    preMatch = preMatchMetadata(groups, excludedGroups);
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
    if (savedPrefs)
        for (const auto& l : locations) savedLocation = savedLocation || l.ID == savedPrefs->LocationID;
    if (savedLocation && savedEquipment()) {
        state = stateUseSavedPrefs;
        return {};
    }
    return buildLocationListFor(-1);
}

Status runTUI(const Config& config) {
    if (!config.MetadataDir.empty())
        if (auto ok = loadMetadataFromPath(config.MetadataDir, false); !ok)
            return failWrap("failed to load metadata: ", ok.error());
    // While the interface owns the screen the layers below report nothing to the terminal; what
    // the screens show comes to them as messages.
    ScopedReportSink quiet([](std::string_view) {});
    tuiModel model = initialTUIModel(config);
    termui::Program program(model);
    std::string err = program.Run();
    // Quitting does not wait for an upload, but no new frame is started after it.
    if (model.uploadCancelCh) model.uploadCancelCh->close();
    if (!err.empty()) return fail(err);
    return {};
}

}  // namespace fh::tui
