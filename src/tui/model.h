// The interactive mode's model: its thirteen states, the messages of its background commands,
// and the operations the screens share. The framework's update loop is the only place the model
// (and the group records it refers to) is changed; commands work on copies and come back as
// exactly one message.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/config.h"
#include "core/error.h"
#include "core/records.h"
#include "fits/nina_sidecars.h"
#include "match/equipment.h"
#include "termui/program.h"
#include "termui/widgets.h"
#include "tui/blocker.h"
#include "tui/keymap.h"
#include "tui/row_choices.h"
#include "tui/messages.h"
#include "upload/pool.h"

namespace fh::tui {

enum tuiState : int {
    stateScanning = 0,
    stateMetadataPrompt = 1,
    stateGroupsTable = 2,
    stateRename = 3,
    stateSelectLocation = 4,
    stateSelectEquipment = 5,
    stateConfirm = 6,
    stateUploading = 7,
    stateSummary = 8,
    stateUseSavedPrefs = 9,
    stateGearDetail = 10,
    stateConfirmCreate = 11,
    stateKeyHelp = 12,
    stateMessages = 13,  // what the layers below reported while the interface ran
};

struct scanCompleteMsg {
    GroupList groups;
    std::optional<Error> err;
};
struct apiDataMsg {
    std::vector<Location> locations;
    std::vector<Equipment> equipment;
    std::optional<SavedPreferences> prefs;
    std::optional<Error> err;
};
// The sidecar indexes read by a command, for the model to keep; the workers get them when an
// upload starts.
struct metadataLoadedMsg {
    std::shared_ptr<const NinaIndexes> indexes;
    std::optional<Error> err;
};
// The records created for one group, found by the group's identity (rows move when the table
// is re-sorted while the answer is on its way).
struct createRecordsMsg {
    std::shared_ptr<FitsGroup> group;
    std::optional<Location> location;
    std::optional<Error> locationErr;
    std::optional<Equipment> equipment;
    std::optional<Error> equipmentErr;
};
struct fallbackRecordsMsg {
    std::optional<Location> location;
    std::optional<Error> locationErr;
    std::optional<Equipment> equipment;
    std::optional<Error> equipmentErr;
};
struct uploadProgressMsg {
    UploadResult result;
};
// The results channel closed: every result has been delivered. Carries the sidecar match
// counts the workers reached.
struct uploadCompleteMsg {
    int64_t imageMatched = 0, imageUnmatched = 0, weatherMatched = 0, weatherUnmatched = 0;
};
// The upload's pool has returned (every result was delivered before this).
struct uploadPoolDoneMsg {};
struct preferencesSavedMsg {
    std::optional<Error> err;
};

// What an entry of the location or equipment list stands for.
struct listChoice {
    enum Kind { locationItem, equipmentItem, createEquipmentItem, createLocationItem } kind = locationItem;
    Location location;
    Equipment equipment;
    std::string note;
    GearSignature gear;
};

// Whom a location or equipment list is for: one group, found by its identity so that a re-sort
// cannot hand the choice to another row, or the whole run (every row without a choice of its own).
struct listTarget {
    std::shared_ptr<FitsGroup> group;

    static listTarget wholeRun() { return {}; }
    static listTarget of(std::shared_ptr<FitsGroup> g) { return {std::move(g)}; }
    [[nodiscard]] bool isWholeRun() const { return !group; }
};

// The sidecar question: first whether there are sidecar files, then their folder.
struct sidecarScreen {
    termui::TextInput input;
    int phase = 0;           // 0: the yes/no question; 1: the folder input
    bool answered = false;   // loaded or skipped: the question is not asked again
    bool loading = false;    // a load is under way; its answer moves on
    std::string folder;      // the folder loaded, saved with the preferences
};

// Renaming one group's target.
struct renameScreen {
    std::shared_ptr<FitsGroup> target;
    termui::TextInput input;
};

// A location or equipment list: the widget, the entries behind its items (in item order) and
// whom the choice is for.
struct listScreen {
    termui::List list{{}, 80, 16};
    std::vector<listChoice> choices;
    listTarget target;
};

// The upload under way or last run, and the channels it talks through.
struct uploadScreen {
    termui::Progress bar{"#5A56E0", "#EE6FF8"};
    int total = 0, done = 0, succeeded = 0, failed = 0;
    int64_t bytes = 0;
    std::string currentFile;
    std::vector<std::string> errors;
    bool running = false, cancelled = false;
    uploadCompleteMsg sidecarMatches;  // as of the upload's end
    std::shared_ptr<Channel<UploadResult>> progress;
    std::shared_ptr<Channel<int>> cancel;
};

struct groupColumn {
    std::string title;
    int width = 0;
};

class tuiModel : public termui::Model {
public:
    explicit tuiModel(Config c);

    tuiState state = stateScanning;
    Config config;
    int width = 80, height = 24;
    termui::Spinner spinner;
    GroupList scanned;
    GroupList groups;
    FrameTypeFilter frameFilter;
    std::map<std::string, int64_t> skippedFrames;
    std::map<std::string, std::string> renamedTargets;
    int groupCursor = 0, groupScroll = 0;
    // What was chosen for each row, by group.
    rowChoiceBook chosen;
    // Rows left out of the upload, by group, so they stay out whatever the order or frame filter.
    std::set<const FitsGroup*> excludedGroups;
    bool equipMatched = false;
    std::vector<Location> locations;
    std::vector<Equipment> equipment;
    std::optional<SavedPreferences> savedPrefs;
    bool apiDataReady = false, scanComplete = false;
    std::optional<Location> selectedLoc;
    std::optional<Equipment> selectedEquip;
    // The state of the screens that have their own.
    sidecarScreen sidecarPrompt;
    renameScreen rename;
    listScreen locationPick, equipmentPick;
    uploadScreen upload;
    int confirmScroll = 0, summaryScroll = 0;
    // Shown on the table: a cancelled upload, a sidecar or preferences warning, a fallback failure.
    std::string uploadNotice;
    // The sidecar indexes this run uses (nothing when none were loaded).
    std::shared_ptr<const NinaIndexes> nina;
    // Record creations under way, so that a repeated key does not start one twice.
    std::set<const FitsGroup*> creatingRecords;
    bool fallbackCreating = false;
    // Reports of the layers below, as they come.
    std::shared_ptr<ReportCollector> reports;
    std::vector<std::string> reportLines;
    std::optional<preMatchResult> preMatch;
    bool fallbackActive = false;
    std::string confirmCreateError;
    std::optional<Error> uploadErr;

    // The framework's three entry points.
    termui::Cmd Init() override;
    termui::Cmd Update(const termui::Msg& msg) override;
    [[nodiscard]] std::string View() const override;
    // The program is ending: an upload under way starts no new frame.
    void Stop() override;

    // Transitions several screens share.
    termui::Cmd transitionAfterScan();
    termui::Cmd transitionToGroupsTable();
    termui::Cmd transitionToLocationSelection();

    // Scanning and the sidecar prompt.
    termui::Cmd updateScanning(const termui::Msg& msg);
    termui::Cmd updateMetadataPrompt(const termui::Msg& msg);
    [[nodiscard]] std::string viewScanning() const;
    [[nodiscard]] std::string viewMetadataPrompt() const;

    // The groups table.
    termui::Cmd updateGroupsTable(const termui::Msg& msg);
    [[nodiscard]] std::string viewGroupsTable() const;
    [[nodiscard]] std::string viewKeyHelp() const;
    [[nodiscard]] std::string viewMessages() const;
    // A failed fallback creation, shown under the list where the user made it.
    [[nodiscard]] std::string fallbackNotice() const;
    [[nodiscard]] std::string renderGroupsTable() const;
    [[nodiscard]] std::vector<groupColumn> groupColumns() const;
    [[nodiscard]] std::vector<std::string> groupRowCells(int row, const std::string& base) const;
    [[nodiscard]] std::string renderGroupRow(int row, const std::vector<groupColumn>& columns,
                                             const std::string& base) const;
    [[nodiscard]] std::string locationCell(int row) const;
    [[nodiscard]] std::string equipmentCell(int row) const;
    [[nodiscard]] std::string groupsBasePath() const;
    void clampGroupView();
    [[nodiscard]] int groupViewHeight() const;
    [[nodiscard]] int tableChromeLines() const;
    // A bordered box that fits the terminal's width (its lines wrap when they would not).
    // `otherLines`: the screen's lines besides the box; when they leave too little room the box
    // loses its blank padding lines.
    [[nodiscard]] std::string panel(const std::string& box, int otherLines = 0) const;
    [[nodiscard]] const Equipment* effectiveEquipment(int row) const;
    [[nodiscard]] bool explicitEquipment(int row) const;
    [[nodiscard]] Blocker locationBlocker(int row) const;
    [[nodiscard]] Blocker equipmentBlocker(int row) const;
    [[nodiscard]] Blocker uploadBlocker(int row) const;
    [[nodiscard]] bool excluded(int row) const { return excludedGroups.contains(groups[static_cast<size_t>(row)].get()); }
    [[nodiscard]] int excludedCount() const;
    // The row a group has in the table now; -1 when the frame filter hides it.
    [[nodiscard]] int rowOf(const FitsGroup* g) const;
    [[nodiscard]] listTarget targetAt(int row) const {
        return validRow(row) ? listTarget::of(groups[static_cast<size_t>(row)]) : listTarget::wholeRun();
    }
    [[nodiscard]] bool uploadable(int row) const;
    [[nodiscard]] bool readyToUpload() const;
    [[nodiscard]] bool runLocationReady() const;
    [[nodiscard]] bool hasNoRecordGroups() const;
    // True when an included row has no equipment record of its own (see lacksEquipmentRecord).
    [[nodiscard]] bool anyRowLacksEquipmentRecord() const;
    [[nodiscard]] int blockedGroupCount() const;
    [[nodiscard]] int autoMatchedCount() const;
    [[nodiscard]] matchQuality equipmentQuality(int row) const;
    [[nodiscard]] std::string blockedGroupsLine() const;
    [[nodiscard]] std::string frameFilterLine() const;
    void applyFrameFilter();
    void resortGroups();

    // Location and equipment choice.
    termui::Cmd buildLocationListFor(const listTarget& target);
    termui::Cmd buildEquipmentListFor(const listTarget& target);
    termui::Cmd updateSelectLocation(const termui::Msg& msg);
    termui::Cmd updateSelectEquipment(const termui::Msg& msg);
    // The entry under the list's cursor is chosen for the list's target.
    termui::Cmd pickLocation();
    termui::Cmd pickEquipment();
    termui::Cmd leaveLocationList();
    termui::Cmd leaveEquipmentList();
    termui::Cmd updateUseSavedPrefs(const termui::Msg& msg);
    [[nodiscard]] std::string viewUseSavedPrefs() const;

    // Gear detail and record creation.
    termui::Cmd fixGroup(int row);
    // The creation screen for a row that lacks a record (nothing otherwise).
    termui::Cmd openCreateRecords(int row);
    termui::Cmd updateGearDetail(const termui::Msg& msg);
    termui::Cmd updateConfirmCreate(const termui::Msg& msg);
    [[nodiscard]] std::string viewGearDetail() const;
    [[nodiscard]] std::string viewConfirmCreate() const;
    [[nodiscard]] std::vector<std::string> gearAdvice(int row) const;
    [[nodiscard]] std::string describeBestMatch(const GearSignature& gear) const;
    [[nodiscard]] std::vector<std::string> describeAssignment(int row) const;
    // The creation of a row's missing records; nothing while one for that row is under way.
    [[nodiscard]] termui::Cmd createRecordsForGroupCmd(int row);

    // Rename, confirm, upload and summary.
    termui::Cmd updateRename(const termui::Msg& msg);
    termui::Cmd updateConfirm(const termui::Msg& msg);
    termui::Cmd updateUploading(const termui::Msg& msg);
    termui::Cmd updateSummary(const termui::Msg& msg);
    [[nodiscard]] std::string viewRename() const;
    [[nodiscard]] std::string viewConfirm() const;
    [[nodiscard]] std::string viewUploading() const;
    [[nodiscard]] std::string viewSummary() const;
    [[nodiscard]] std::vector<std::string> locationBreakdown() const;
    [[nodiscard]] std::vector<std::string> equipmentBreakdown() const;
    // The upload's work items (rows that cannot be uploaded become excluded) without starting it.
    std::vector<UploadWorkItem> uploadWorkItems();
    termui::Cmd startUpload();
    [[nodiscard]] bool validRow(int row) const { return row >= 0 && row < static_cast<int>(groups.size()); }

    // Automatic matching and the fallback records.
    void autoMatchLocations();
    // Matches every row without a location record; an unmatched row with coordinates needs one
    // made. `recheck`: an unmatched row without coordinates loses that flag.
    void matchRowLocations(bool recheck);
    // Gives every included row that needs an equipment record this one, as the user's choice.
    void assignToRowsNeedingEquipment(const Equipment& record);
    void autoMatchEquipment();
    void reapplyMatches();
    [[nodiscard]] std::optional<Equipment> savedEquipment() const;
    [[nodiscard]] GearSignature dominantGear() const;
    [[nodiscard]] GearSignature noRecordGear() const;
    struct noRecordSiteInfo {
        std::string site;
        bool hasCoordinates = false;
        double latitude = 0, longitude = 0, elevation = 0;
    };
    [[nodiscard]] noRecordSiteInfo noRecordSite() const;
    void assignFallback(const std::optional<Location>& location, const std::optional<Error>& locationErr,
                        const std::optional<Equipment>& equipment, const std::optional<Error>& equipmentErr);
    void assignPickedLocation(const Location& location);
    void assignPickedEquipment(const Equipment& equipment);
    // The fallback creations; nothing while one is under way.
    [[nodiscard]] termui::Cmd createFallbackLocationCmd(const Location& location);
    [[nodiscard]] termui::Cmd createFallbackEquipmentCmd();
    // How many frames will find sidecar entries, from this run's indexes.
    void refreshPreMatch();

private:
    void applyCreatedRecords(const createRecordsMsg& msg);
    void openFallbackFollowUp();
    // Runs the groups through sorting and restores exclusions and the cursor by record.
    void restoreAfterReorder(const std::shared_ptr<FitsGroup>& cursorRecord);
};

tuiModel initialTUIModel(const Config& config);

// The keys of each screen that has its own.
const keyMap& groupsTableKeys();
const keyMap& gearDetailKeys();
const keyMap& confirmCreateKeys();
const keyMap& savedSelectionKeys();
const keyMap& summaryKeys();
const keyMap& renameKeys();
const keyMap& uploadingKeys();
const keyMap& confirmKeys();
const keyMap& sidecarFolderKeys();
const keyMap& locationListKeys();
const keyMap& equipmentListKeys();

// The text a failed record creation for a row leaves under the table; empty when both parts
// succeeded.
std::string creationError(const createRecordsMsg& msg);
// The row still has no equipment record of its own: nothing assigned, or only a suggestion.
bool lacksEquipmentRecord(const rowChoices& c);

// Cuts the text to `width` display columns ("…" marks a cut) and pads it to exactly that width.
std::string padCell(const std::string& text, int width);

// Loads the configured sidecar folder, then runs the interface on the terminal until it quits.
// `workLeftRunning` is set when background work (frames under way, a scan) had not ended a
// second after the interface closed: the caller should then end the process at once, without
// running static destructors under it.
[[nodiscard]] Status runTUI(const Config& config, bool& workLeftRunning);

}  // namespace fh::tui
