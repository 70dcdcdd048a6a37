// The groups table: per-row blockers and grades, cells and geometry, drawing, its keys, the
// key-help screen, and the frame-type filter with the re-sorting of rows.
#include <algorithm>

#include "api/records.h"
#include "core/paths.h"
#include "core/text.h"
#include "match/gear.h"
#include "match/location.h"
#include "scan/scan.h"
#include "termui/text.h"
#include "tui/styles.h"
#include "tui/model.h"

namespace fh::tui {

namespace {

// These are the first ten characters of the minute-precision date text, which is the calendar date
// the Dates cell shows for a single-day row.
std::string dateText(const Time& t) { return formatDateMinute(t).substr(0, 10); }
// Characters 5 to 9 of the same text are the MM-DD part that a Dates range "MM-DD - MM-DD" is
// built from.
std::string monthDay(const Time& t) { return formatDateMinute(t).substr(5, 5); }

// The presets "t" cycles through.
std::vector<FrameTypeFilter> filterPresets() {
    // The order matters. nextFrameFilter steps to the entry after the current one and wraps from
    // all types back to light only.
    return {FrameTypeFilter::only({"light"}), FrameTypeFilter::only({"light", "flat"}), FrameTypeFilter::allTypes()};
}

bool samePreset(const FrameTypeFilter& current, const FrameTypeFilter& preset) {
    // An all-types filter equals only another all-types filter, whatever list it holds. Any other
    // pair of filters is compared with ==.
    if (current.isAll() || preset.isAll()) return current.isAll() && preset.isAll();
    return current == preset;
}

}  // namespace

// Fits a cell into exactly width display columns. Text longer than width runes is cut to width − 1
// runes plus an ellipsis, then cut by display width and padded with spaces. For example, width 5
// turns "Andromeda" into "Andr…" and "M31" into "M31  ". A width of zero or less gives an empty
// cell.
std::string padCell(const std::string& raw, int width) {
    if (width <= 0) return "";
    const std::string text = terminalSafe(raw);  // cells hold names from files and servers
    std::u32string runes = termui::toRunes(text);
    std::string cut = text;
    if (runes.size() > static_cast<size_t>(width))
        cut = termui::fromRunes(std::u32string_view(runes).substr(0, static_cast<size_t>(width - 1))) + "\u2026";
    // Rune count and display width differ for wide characters, so this second cut handles text
    // that still overflows after the rune cut.
    cut = termui::truncateWidth(cut, width);
    // The std::max keeps the pad from going negative when the cut text already fills the width.
    return cut + std::string(static_cast<size_t>(std::max(0, width - termui::displayWidth(cut))), ' ');
}

// ---- assignments and blockers ----------------------------------------------------------------

const Equipment* tuiModel::effectiveEquipment(int row) const {
    // The row's own equipment ID wins when that ID is in the loaded equipment list. If the row has
    // no ID, or its ID is not found there, the run-wide equipment is used, or null when there is
    // none.
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    if (chosen.of(g).equipmentID != 0)
        for (const auto& e : equipment)
            if (e.ID == chosen.of(g).equipmentID) return &e;
    return selectedEquip ? &*selectedEquip : nullptr;
}

bool tuiModel::explicitEquipment(int row) const {
    const rowChoices& c = chosen.of(*groups[static_cast<size_t>(row)]);
    // Only a choice the user made for this row counts. An ID that auto-matching filled in does
    // not.
    return c.equipmentID != 0 && !c.autoMatched;
}

Blocker tuiModel::locationBlocker(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    // A location that must still be created is checked first, so the row reports it even when a
    // run-wide location exists. The empty Blocker returned at the end tests false.
    if (chosen.of(g).locationNeedsCreate) return {Blocker::noMatchingLocation};
    if (chosen.of(g).locationID == 0 && !selectedLoc) return {Blocker::noLocationChosen};
    return {};
}

Blocker tuiModel::equipmentBlocker(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    const rowChoices& c = chosen.of(g);
    // A forced row is never blocked on equipment.
    if (c.forced) return {};
    const bool picked = explicitEquipment(row);
    // A missing equipment record blocks unless the user picked equipment for the row explicitly.
    if (c.equipmentNeedsCreate && !picked) return {Blocker::noEquipmentRecord};
    const Equipment* e = effectiveEquipment(row);
    if (!e) return {Blocker::noEquipmentChosen};
    auto [verdict, variant] = verdictForVariants(g.Variants, e);
    // The matching variant's frame count is carried only for rows with mixed gear. Otherwise it is
    // 0.
    const int64_t frames = g.GearMixed ? variant.Frames : 0;
    if (verdict == verdictConflict) return {Blocker::contradicts, frames};
    // A conflict always blocks. An unconfirmed verdict blocks only equipment that came from
    // auto-matching or from the run-wide default.
    if (verdict == verdictUnconfirmed && !picked) return {Blocker::nothingMatches, frames};
    return {};
}

Blocker tuiModel::uploadBlocker(int row) const {
    Blocker location = locationBlocker(row);
    // Location problems take precedence, so the equipment is checked only once the row's location
    // is settled.
    return location ? location : equipmentBlocker(row);
}

bool tuiModel::uploadable(int row) const { return !excluded(row) && !uploadBlocker(row); }

bool tuiModel::readyToUpload() const {
    // One uploadable row is enough to open the confirmation. Blocked rows are then counted there
    // as skipped.
    for (int i = 0; i < static_cast<int>(groups.size()); ++i)
        if (uploadable(i)) return true;
    return false;
}

int tuiModel::blockedGroupCount() const {
    int n = 0;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i)
        if (!excluded(i) && uploadBlocker(i)) ++n;
    return n;
}

// A true result makes "u" open the run-wide location list instead of the confirmation. That
// happens when any included row needs a new location record, or when anyRowLacksEquipmentRecord
// reports a row without an equipment record.
bool tuiModel::hasNoRecordGroups() const {
    for (int i = 0; i < static_cast<int>(groups.size()); ++i)
        if (!excluded(i) && chosen.of(*groups[static_cast<size_t>(i)]).locationNeedsCreate) return true;
    return anyRowLacksEquipmentRecord();
}

bool tuiModel::runLocationReady() const {
    // A run-wide location covers every row. Without one, each included row needs its own location.
    // With no rows, or with every row excluded, the result is false.
    if (selectedLoc) return true;
    bool any = false;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        if (excluded(i)) continue;
        if (chosen.of(*groups[static_cast<size_t>(i)]).locationID == 0) return false;
        any = true;
    }
    return any;
}

int tuiModel::autoMatchedCount() const {
    int n = 0;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i)
        if (!excluded(i) && chosen.of(*groups[static_cast<size_t>(i)]).autoMatched) ++n;
    return n;
}

matchQuality tuiModel::equipmentQuality(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    // Mixed gear or any upload blocker, including a location blocker, grades the row as a
    // conflict, so the Equipment cell turns red.
    if (g.GearMixed || uploadBlocker(row)) return matchConflict;
    const Equipment* e = effectiveEquipment(row);
    if (!e) return matchNone;
    matchQuality q = scoreEquipment(g.Gear, *e).Quality;
    // A strong score that still needs confirmation is shown as weak (amber).
    return q == matchStrong && chosen.of(g).needsConfirm ? matchWeak : q;
}

// ---- geometry --------------------------------------------------------------------------------

// The lines of the table screen besides the rows and the "showing" line: title block, header and
// rule, the blank after the table, the notice, the status lines, an error line, the key hint.
int tuiModel::tableChromeLines() const {
    int lines = 3 + 2 + 1 + 2;
    // The notice line plus the blank line after it.
    if (!uploadNotice.empty()) lines += 2;
    // With a location ready, this counts the summary line and the frames line, plus the blocked
    // line when any row is blocked. Otherwise only the frames line is counted.
    lines += runLocationReady() ? 2 + (blockedGroupCount() > 0 ? 1 : 0) : 1;
    if (!confirmCreateError.empty()) lines += 1;
    return lines;
}

// At most height − 12 rows, fewer when the status lines need the room, so the key hint always
// stays on screen.
int tuiModel::groupViewHeight() const {
    const int fit = height - tableChromeLines();
    const int rows = static_cast<int>(groups.size());
    // When the rows don't all fit, one line goes to "showing". For example, with height 40 and 14
    // chrome lines, fit is 26: 50 rows give min(28, 25) = 25, and 20 rows give 26. The result can
    // exceed the row count, so callers take the smaller of the two.
    return std::max(3, std::min(height - 12, rows <= fit ? fit : fit - 1));
}

// Clamps the cursor to 0 … rows − 1 (0 with no rows). The window then moves just enough to show
// the cursor and never extends past the last row. For example, with 50 rows, 20 visible, cursor 30
// and scroll 5, the scroll becomes 30 − 20 + 1 = 11.
void tuiModel::clampGroupView() {
    int rows = static_cast<int>(groups.size());
    int visible = std::min(groupViewHeight(), rows);
    if (groupCursor >= rows) groupCursor = rows - 1;
    if (groupCursor < 0) groupCursor = 0;
    if (groupCursor < groupScroll) groupScroll = groupCursor;
    if (groupCursor >= groupScroll + visible) groupScroll = groupCursor - visible + 1;
    groupScroll = std::max(0, std::min(groupScroll, rows - visible));
}

// ---- cells -----------------------------------------------------------------------------------

// The standard widths while the terminal has room for them (a line is width − 3 columns; Folder
// takes the rest, 10 to 44), with Dates widened to the 13 columns a range "MM-DD - MM-DD" needs
// once that fits too. On a narrower terminal the widest of Object, Folder and Equipment give up
// a column at a time, then Location and Dates, down to their minimums.
std::vector<groupColumn> tuiModel::groupColumns() const {
    std::vector<groupColumn> c{{"#", 4},        {"Object", 22},   {"Files", 5},        {"Dates", 11},
                               {"Location", 16}, {"Equipment", 22}, {"Folder", 10}};
    enum { object = 1, dates = 3, location = 4, equipmentColumn = 5, folder = 6 };
    // From 101 columns, the fixed columns with Dates at 13 plus six separators take 88 of width −
    // 3, and Folder gets the rest.
    if (width >= 101) {
        c[dates].width = 13;
        c[folder].width = std::clamp(width - 91, 10, 44);
        return c;
    }
    // At 99 and 100 columns Dates stays at 11, leaving Folder 10 or 11 columns.
    if (width >= 99) {
        c[folder].width = std::clamp(width - 89, 10, 44);
        return c;
    }
    c[dates].width = 13;
    // On narrower terminals the five adjustable columns share what is left. For example, at width
    // 80 the budget is 62 against a starting sum of 83. Object and Equipment then lose columns in
    // turn, ending at Object 11, Dates 13, Location 16, Equipment 12, Folder 10.
    const int budget = width - 3 - (4 + 5 + 6);  // besides #, Files and the six separators
    auto sum = [&] { return c[object].width + c[dates].width + c[location].width + c[equipmentColumn].width + c[folder].width; };
    // The widest of Object, Equipment and Folder shrinks first, with ties going to the earlier
    // column. Location, and then Dates, shrink only once those three reach 8, 10 and 6.
    const std::pair<int, int> first[] = {{object, 8}, {equipmentColumn, 10}, {folder, 6}};
    const std::pair<int, int> then[] = {{location, 8}, {dates, 10}};
    while (sum() > budget) {
        int pick = -1;
        for (auto [col, min] : first)
            if (c[col].width > min && (pick < 0 || c[col].width > c[pick].width)) pick = col;
        for (auto [col, min] : then)
            if (pick < 0 && c[col].width > min) pick = col;
        // When every column sits at its minimum, which happens below a width of 60, the loop ends.
        if (pick < 0) break;
        --c[pick].width;
    }
    return c;
}

// Finds the deepest folder that holds the first file of every row. For each row, the current base
// is walked up one parent at a time until that row's folder starts with it. Rows without files are
// ignored. For example, folders /data/m31/L and /data/m42 give /data/.
std::string tuiModel::groupsBasePath() const {
    std::string base;
    bool first = true;
    for (const auto& g : groups) {
        if (g->Files.empty()) continue;
        std::string folder = folderOf(g->Files.front().FilePath);
        if (first) {
            base = folder;
            first = false;
            continue;
        }
        while (!folder.starts_with(base)) {
            std::string parent = folderOf(base);
            // The walk ends when the parent stops changing, which also covers folders that share
            // nothing.
            if (parent == base) break;
            base = parent;
        }
    }
    // The trailing slash lets groupRowCells strip the base from the Folder cell cleanly. It is not
    // added to an empty base or to the root.
    if (!base.empty() && base != "/") base += "/";
    return base;
}

std::string tuiModel::locationCell(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    const rowChoices& c = chosen.of(g);
    // The order of checks is: the row's own location, then a create marker with the name or
    // coordinates from the headers, then the run-wide default, and otherwise a dash.
    if (c.locationID != 0) return c.locationName;
    if (c.locationNeedsCreate) return "! create " + locationNameOrCoords(g);
    if (selectedLoc) return "run-wide";
    return "\u2014";
}

std::string tuiModel::equipmentCell(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    // Mixed gear is reported before any blocker, and the cell points to the d key, which shows the
    // rigs. An example cell is "! 2 rigs — d".
    if (g.GearMixed) return "! " + plural(static_cast<int64_t>(g.Variants.size()), "rig") + " \u2014 d";
    if (Blocker blocker = equipmentBlocker(row)) return "! " + shortBlocker(blocker);
    if (const Equipment* e = effectiveEquipment(row)) {
        // "?" marks equipment that still needs confirming and "✓" marks auto-matched equipment.
        // With no equipment at all, the cell shows a dash and the gear the headers describe.
        if (chosen.of(g).needsConfirm) return "? " + Label(*e);
        if (chosen.of(g).autoMatched) return "\u2713 " + Label(*e);
        return Label(*e);
    }
    return "\u2014 " + Describe(g.Gear);
}

std::vector<std::string> tuiModel::groupRowCells(int row, const std::string& base) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    std::string dates = dateText(g.Timestamp);
    if (!g.Files.empty()) {
        const Time& last = g.Files[g.Files.size() - 1].DateTime;
        // The single date stays unless the last file's time differs from the group's timestamp. In
        // that case the cell becomes a range such as "03-14 - 03-16".
        if (!(last == g.Timestamp)) dates = monthDay(g.Timestamp) + " - " + monthDay(last);
    }
    std::string folder;
    if (!g.Files.empty()) {
        folder = folderOf(g.Files.front().FilePath);
        if (!base.empty() && folder.starts_with(base)) folder = folder.substr(base.size());
    }
    // The cell order must match groupColumns, because renderGroupRow colours cells 4 and 5 as
    // Location and Equipment.
    return {std::to_string(row + 1),
            (excluded(row) ? "[-] " : "") + g.Object,
            std::to_string(g.Files.size()),
            dates,
            locationCell(row),
            equipmentCell(row),
            folder};
}

std::string tuiModel::renderGroupRow(int row, const std::vector<groupColumn>& columns, const std::string& base) const {
    auto cells = groupRowCells(row, base);
    bool cursor = row == groupCursor, out = excluded(row);
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    std::string line;
    for (size_t c = 0; c < columns.size(); ++c) {
        termui::Style style;
        // Excluded rows are grey, lighter under the cursor. Next comes the white cursor row, then
        // a red location cell for a location to be created, then an amber cell for a row with no
        // location of its own, then the equipment grade colour.
        if (out) style = colored(cursor ? "#C9C9C9" : "#6C6C6C");
        else if (cursor) style = colored("#FAFAFA");
        else if (c == 4 && chosen.of(g).locationNeedsCreate) style = colored(kColorError);
        else if (c == 4 && chosen.of(g).locationID == 0) style = colored(kColorWarn);
        else if (c == 5) style = qualityStyle(equipmentQuality(row));
        if (cursor) style.Background(kColorAccent);
        // The separating space is added outside the styled text, so the cursor bar has unstyled
        // gaps between cells.
        if (c) line += ' ';
        line += style.Render(padCell(cells[c], columns[c].width));
    }
    return line;
}

std::string tuiModel::renderGroupsTable() const {
    auto columns = groupColumns();
    std::string header;
    // The rule starts at −1 so that it spans the widths plus one separator fewer than the columns.
    // With the standard widths that is 90 + 6 = 96.
    int ruleWidth = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
        header += (c ? " " : "") + padCell(columns[c].title, columns[c].width);
        ruleWidth += columns[c].width + 1;
    }
    std::string rule;
    for (int i = 0; i < ruleWidth; ++i) rule += "\u2500";
    std::vector<std::string> lines{headerStyle().Render(header), headerStyle().Render(rule)};

    int rows = static_cast<int>(groups.size());
    int visible = std::min(groupViewHeight(), rows);
    // The scroll is clamped again here, so the window never runs past the last row even before
    // clampGroupView has run.
    int start = std::max(0, std::min(groupScroll, rows - visible));
    int end = std::min(start + visible, rows);
    std::string base = groupsBasePath();
    for (int r = start; r < end; ++r) lines.push_back(renderGroupRow(r, columns, base));
    // The "showing" line appears exactly when groupViewHeight reserved a line for it.
    if (visible < rows)
        lines.push_back(dimStyle().Render("  showing " + std::to_string(start + 1) + "-" + std::to_string(end) +
                                          " of " + std::to_string(rows)));
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// ---- status lines ----------------------------------------------------------------------------

std::string tuiModel::frameFilterLine() const {
    // Each extra part is appended only when it has something to say. The message count points to
    // the w key.
    std::string line = "  Frames:    " + highlightStyle().Render(frameFilter.describe());
    if (std::string skipped = describeSkippedFrames(skippedFrames); !skipped.empty())
        line += dimStyle().Render("    skipping " + skipped);
    if (!renamedTargets.empty())
        line += dimStyle().Render("    " + plural(static_cast<int64_t>(renamedTargets.size()), "name") + " normalized");
    if (!reportLines.empty())
        line += "    " + colored(kColorWarn).Render(plural(static_cast<int64_t>(reportLines.size()), "message")) +
                dimStyle().Render(" (w: show)");
    return line + "\n";
}

std::string tuiModel::blockedGroupsLine() const {
    int blocked = blockedGroupCount();
    // With no blocked rows the line is empty, which is why tableChromeLines counts it only when
    // blockedGroupCount is above zero.
    if (blocked == 0) return "";
    const std::string what = plural(blocked, "group") + " will be skipped (no location or equipment)";
    const std::string hint = "  \u2014 enter: fix it, x: leave it out";
    // The hint goes first when the line would not fit.
    const bool fits = termui::displayWidth("  " + what + hint) <= width;
    return "  " + colored(kColorError).Render(what) + (fits ? dimStyle().Render(hint) : "") + "\n";
}

std::string tuiModel::viewGroupsTable() const {
    // Every line printed here is counted in tableChromeLines. Adding or removing one without
    // changing that count lets the key hint slip off screen.
    std::string out = "\n" + renderTitle("FITS File Groups", config.Username) + "\n\n";
    out += renderGroupsTable() + "\n\n";
    if (!uploadNotice.empty()) out += "  " + colored(kColorWarn).Render(terminalSafe(uploadNotice)) + "\n\n";
    if (runLocationReady()) {
        int64_t files = 0;
        // The file count includes only rows that are not excluded.
        for (int i = 0; i < static_cast<int>(groups.size()); ++i)
            if (!excluded(i)) files += static_cast<int64_t>(groups[static_cast<size_t>(i)]->Files.size());
        std::string count = std::to_string(files);
        if (int n = excludedCount(); n > 0) count += " (" + std::to_string(n) + " excluded)";
        // With a run-wide choice in place, the line names the defaults that rows without their own
        // choice will use. Otherwise it says everything is chosen per group.
        if (selectedLoc || selectedEquip) {
            std::string loc = highlightStyle().Render(selectedLoc ? selectedLoc->Name : "per group");
            std::string equip;
            if (selectedEquip) {
                equip = highlightStyle().Render(Label(*selectedEquip));
                if (int n = autoMatchedCount(); n >= 1)
                    equip += dimStyle().Render(" (+" + std::to_string(n) + " from FITS)");
            } else {
                equip = dimStyle().Render("per group");
            }
            out += "  For unmatched rows:  " + loc + "  \u00b7  " + equip + "    Files: " +
                   highlightStyle().Render(count) + "\n";
        } else {
            out += "  Location & equipment chosen per group    Files: " + highlightStyle().Render(count) + "\n";
        }
        out += frameFilterLine() + blockedGroupsLine();
    } else {
        out += frameFilterLine();
    }
    if (!confirmCreateError.empty()) out += "  " + errorStyle().Render(terminalSafe(confirmCreateError)) + "\n";
    out += "\n" + helpStyle().Render(groupsTableKeys().hintLine(*this));
    return out;
}

std::string tuiModel::viewMessages() const {
    std::string out = "\n" + renderTitle("Messages", config.Username) + "\n\n";
    // The six lines are the title block (3), the "last N of" line, and the blank plus the key
    // line. For example, 50 messages at height 30 show the last 24.
    const int room = std::max(1, height - 6);
    const size_t shown = std::min(reportLines.size(), static_cast<size_t>(room));
    if (shown < reportLines.size())
        out += dimStyle().Render("  (the last " + std::to_string(shown) + " of " + std::to_string(reportLines.size()) + ")") +
               "\n";
    for (size_t i = reportLines.size() - shown; i < reportLines.size(); ++i) out += "  " + terminalSafe(reportLines[i]) + "\n";
    if (reportLines.empty()) out += dimStyle().Render("  Nothing was reported.") + "\n";
    return out + "\n" + helpStyle().Render("  any key: back");
}

std::string tuiModel::viewKeyHelp() const {
    std::string box;
    bool first = true;
    // The newline is added before the empty-label check, so an entry without a label leaves a
    // blank line in the panel.
    for (const auto& [label, text] : groupsTableKeys().helpEntries()) {
        if (!first) box += "\n";
        first = false;
        if (label.empty()) continue;
        box += "  " + highlightStyle().Render(termui::padToWidth(label, 11)) + " " + dimStyle().Render(text);
    }
    return "\n" + renderTitle("Keys", config.Username) + "\n\n" + panel(box, 5) + "\n\n" +
           helpStyle().Render("  any key: back");
}

// ---- keys ------------------------------------------------------------------------------------

namespace {

bool onARow(const tuiModel& m) { return m.validRow(m.groupCursor); }

// Targets outside the table are fine: clampGroupView pulls them back, so j on the last row or G
// with no rows leaves the cursor in range.
termui::Cmd moveTo(tuiModel& m, int row) {
    m.groupCursor = row;
    m.clampGroupView();
    return {};
}

// One screenful is the visible rows, never more than the row count.
int page(const tuiModel& m) { return std::min(m.groupViewHeight(), static_cast<int>(m.groups.size())); }

termui::Cmd fixRowOrChooseForTheRun(tuiModel& m) {
    if (onARow(m)) return m.fixGroup(m.groupCursor);
    // With no row under the cursor, enter chooses for the whole run: equipment when a run-wide
    // location exists, otherwise the location first.
    return m.selectedLoc ? m.buildEquipmentListFor(listTarget::wholeRun()) : m.transitionToLocationSelection();
}

termui::Cmd uploadAll(tuiModel& m) {
    // Missing records take precedence. They send the user to the run-wide location list with
    // fallbackActive set, and the confirmation opens only when at least one row can go.
    if (m.hasNoRecordGroups()) {
        m.fallbackActive = true;
        return m.buildLocationListFor(listTarget::wholeRun());
    }
    if (m.readyToUpload()) m.state = stateConfirm;
    return {};
}

termui::Cmd toggleExcluded(tuiModel& m) {
    if (!onARow(m)) return {};
    const FitsGroup* g = m.groups[static_cast<size_t>(m.groupCursor)].get();
    // erase returns 0 when the group was not excluded, which turns it into an insert. The set is
    // keyed by group, so exclusions follow rows through re-sorting.
    if (!m.excludedGroups.erase(g)) m.excludedGroups.insert(g);
    return {};
}

termui::Cmd startRename(tuiModel& m) {
    if (!onARow(m)) return {};
    // The target is held by the group itself rather than its row number, so applyRename can find
    // it after the table has changed.
    m.rename.target = m.groups[static_cast<size_t>(m.groupCursor)];
    m.rename.input.SetValue(m.rename.target->Object);
    m.rename.input.Focus();
    m.state = stateRename;
    return m.rename.input.Blink();
}

termui::Cmd nextFrameFilter(tuiModel& m) {
    auto presets = filterPresets();
    size_t next = 0;
    // A filter that matches none of the presets leaves next at 0, so it moves to light only.
    for (size_t i = 0; i < presets.size(); ++i)
        if (samePreset(m.frameFilter, presets[i])) {
            next = (i + 1) % presets.size();
            break;
        }
    m.frameFilter = presets[next];
    m.applyFrameFilter();
    return {};
}

termui::Cmd show(tuiModel& m, tuiState screen) {
    m.state = screen;
    return {};
}

}  // namespace

const keyMap& groupsTableKeys() {
    using M = tuiModel;
    // The map is built once, on first use. The k, b and G entries have no label or help text,
    // since the j, f and g entries already describe those keys.
    static const keyMap keys{
        {.keys = {"enter"}, .label = "enter", .hint = "fix this row",
         .help = "fix this row \u2014 create or pick whatever it is blocked on", .action = fixRowOrChooseForTheRun},
        {.keys = {"x"}, .label = "x", .hint = "exclude", .help = "exclude this row from the upload",
         .action = toggleExcluded},
        // "s" is what the cancel notice names for resuming; it does what "u" does.
        {.keys = {"u", "s"}, .label = "u", .hint = "upload all", .help = "upload everything not excluded",
         .action = uploadAll},
        {.keys = {"e"}, .label = "e", .help = "pick the equipment for this row",
         .action = [](M& m) { return onARow(m) ? m.buildEquipmentListFor(m.targetAt(m.groupCursor)) : termui::Cmd{}; },
         .section = 1},
        {.keys = {"l"}, .label = "l", .help = "pick the location for this row",
         .action = [](M& m) { return m.buildLocationListFor(m.targetAt(m.groupCursor)); }, .section = 1},
        {.keys = {"d"}, .label = "d", .help = "what this row was shot with, rig by rig",
         .action = [](M& m) { return onARow(m) ? show(m, stateGearDetail) : termui::Cmd{}; }, .section = 1},
        {.keys = {"t"}, .label = "t", .help = "cycle which frame types are included", .action = nextFrameFilter,
         .section = 1},
        {.keys = {"c"}, .label = "c", .help = "create the records this row lacks from its headers",
         .action = [](M& m) { return onARow(m) ? m.openCreateRecords(m.groupCursor) : termui::Cmd{}; },
         .section = 1},
        {.keys = {"r"}, .label = "r", .help = "rename this row's target", .action = startRename, .section = 1},
        {.keys = {"w"}, .label = "w", .help = "show the messages of the scan and the upload",
         .action = [](M& m) { return show(m, stateMessages); }, .section = 1},
        {.keys = {"j", "down"}, .label = "\u2191 \u2193 / j k", .help = "move between rows",
         .action = [](M& m) { return moveTo(m, m.groupCursor + 1); }, .section = 2},
        {.keys = {"k", "up"}, .action = [](M& m) { return moveTo(m, m.groupCursor - 1); }},
        {.keys = {"f", " ", "pgdown"}, .label = "pgup pgdn", .help = "move a screen at a time",
         .action = [](M& m) { return moveTo(m, m.groupCursor + page(m)); }, .section = 2},
        {.keys = {"b", "pgup"}, .action = [](M& m) { return moveTo(m, m.groupCursor - page(m)); }},
        {.keys = {"g", "home"}, .label = "g / G", .help = "first row / last row",
         .action = [](M& m) { return moveTo(m, 0); }, .section = 2},
        {.keys = {"G", "end"}, .action = [](M& m) { return moveTo(m, static_cast<int>(m.groups.size()) - 1); }},
        {.keys = {"q", "esc"}, .label = "q", .help = "quit", .action = [](M&) { return termui::Quit(); }, .section = 2},
        {.keys = {"?"}, .label = "?", .hint = "more keys", .action = [](M& m) { return show(m, stateKeyHelp); }},
    };
    return keys;
}

termui::Cmd tuiModel::updateGroupsTable(const termui::Msg& msg) {
    // Messages that no key handles produce no command.
    return groupsTableKeys().handle(*this, msg).value_or(termui::Cmd{});
}

// ---- frame filter and order ------------------------------------------------------------------

void tuiModel::restoreAfterReorder(const std::shared_ptr<FitsGroup>& cursorRecord) {
    // Rows are sorted by case-folded object name, then by timestamp. The sort is stable, so fully
    // equal rows keep their previous order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        std::string la = toLowerUnicode(a->Object), lb = toLowerUnicode(b->Object);
        if (la != lb) return la < lb;
        return a->Timestamp < b->Timestamp;
    });
    // The cursor follows the same group. If it is gone or null, rowOf gives −1 and the cursor goes
    // to row 0.
    groupCursor = std::max(0, rowOf(cursorRecord.get()));
    clampGroupView();
}

int tuiModel::rowOf(const FitsGroup* g) const {
    // Rows are matched by group identity, not by name, so two rows with the same object stay
    // distinct.
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == g) return static_cast<int>(i);
    return -1;
}

int tuiModel::excludedCount() const {
    int n = 0;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) n += excluded(i) ? 1 : 0;
    return n;
}

void tuiModel::applyFrameFilter() {
    // The cursor's group is captured before the rows are replaced, so the cursor can follow it
    // after filtering.
    std::shared_ptr<FitsGroup> cursor = validRow(groupCursor) ? groups[static_cast<size_t>(groupCursor)] : nullptr;
    auto [kept, skipped] = applyFrameTypeFilter(scanned, frameFilter);
    groups = std::move(kept);
    skippedFrames = std::move(skipped);
    restoreAfterReorder(cursor);
    refreshPreMatch();
    // Auto-matched equipment is cleared on every scanned group, including groups the new filter
    // hides. Choices the user made are kept.
    for (auto& g : scanned)
        if (rowChoices& c = chosen.of(*g); c.autoMatched) {
            c.equipmentID = 0;
            c.equipmentName.clear();
            c.autoMatched = c.needsConfirm = false;
        }
    // equipMatched is reset before autoMatchEquipment runs again over the filtered rows.
    equipMatched = false;
    autoMatchEquipment();
}

void tuiModel::resortGroups() {
    // After a rename this moves the renamed row to its sorted place, and the cursor follows it.
    restoreAfterReorder(validRow(groupCursor) ? groups[static_cast<size_t>(groupCursor)] : nullptr);
}

}  // namespace fh::tui
