// What one row was shot with, rig by rig, and the creation of the records a row lacks.
#include <cstdio>

#include "api/records.h"
#include "core/text.h"
#include "match/gear.h"
#include "match/location.h"
#include "termui/text.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

// Pads the label to 12 columns plus a space, so values line up; an empty label just indents a
// continuation line.
std::string labelled(const std::string& label, const std::string& value) {
    return termui::padToWidth(label, 12) + " " + value;
}

// The first ten characters of formatDateMinute's output.
std::string dateOf(const Time& t) { return formatDateMinute(t).substr(0, 10); }

}  // namespace

// row must be valid, since it indexes groups unchecked. Nothing happens unless the row needs a
// record created; otherwise the confirm screen opens on that row with any earlier error cleared.
termui::Cmd tuiModel::openCreateRecords(int row) {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    if (!chosen.of(g).needsCreate()) return {};
    groupCursor = row;
    confirmCreateError.clear();
    state = stateConfirmCreate;
    return {};
}

// Tries the steps in a fixed order: create missing records, then pick a location, then pick
// equipment; with no blocker left, it opens the gear detail for the row.
termui::Cmd tuiModel::fixGroup(int row) {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    if (chosen.of(g).needsCreate()) return openCreateRecords(row);
    if (locationBlocker(row)) return buildLocationListFor(targetAt(row));
    if (equipmentBlocker(row)) return buildEquipmentListFor(targetAt(row));
    groupCursor = row;
    state = stateGearDetail;
    return {};
}

namespace {

// Offers "upload anyway" only when something blocks the upload yet some equipment is in effect.
bool forceable(const tuiModel& m, int row) { return m.uploadBlocker(row) && m.effectiveEquipment(row); }

// The row has something the user can fix here: a record to create or a blocker to look at.
bool fixable(const tuiModel& m) {
    // The row is checked first, because the next line indexes groups with it.
    if (!m.validRow(m.groupCursor)) return false;
    const FitsGroup& g = *m.groups[static_cast<size_t>(m.groupCursor)];
    return forceable(m, m.groupCursor) || m.chosen.of(g).needsCreate();
}

// Returns to the table without touching choices, errors or the cursor.
termui::Cmd back(tuiModel& m) {
    m.state = stateGroupsTable;
    return {};
}

}  // namespace

// Built once. Entries with keys and an action handle keys; the e entry with no keys only carries a
// hint shown when the row is not fixable, and the c entry has neither label nor hint.
const keyMap& gearDetailKeys() {
    using M = tuiModel;
    static const keyMap keys{
        {.keys = {"enter"}, .label = "enter", .hint = "fix this row",
         .action = [](M& m) { return m.validRow(m.groupCursor) ? m.fixGroup(m.groupCursor) : termui::Cmd{}; },
         .shown = fixable},
        {.keys = {"e"}, .label = "e", .hint = "set equipment",
         .action = [](M& m) {
             return m.validRow(m.groupCursor) ? m.buildEquipmentListFor(m.targetAt(m.groupCursor)) : termui::Cmd{};
         },
         .shown = fixable},
        {.label = "e", .hint = "set equipment for this group", .shown = [](const M& m) { return !fixable(m); }},
        {.keys = {"!"}, .label = "!", .hint = "upload anyway",
         .action = [](M& m) {
             // Marks the row's choices forced only when it is still forceable; otherwise the key
             // does nothing.
             if (m.validRow(m.groupCursor) && forceable(m, m.groupCursor))
                 m.chosen.of(*m.groups[static_cast<size_t>(m.groupCursor)]).forced = true;
             return termui::Cmd{};
         },
         .shown = [](const M& m) { return m.validRow(m.groupCursor) && forceable(m, m.groupCursor); }},
        {.keys = {"c"},
         .action = [](M& m) { return m.validRow(m.groupCursor) ? m.openCreateRecords(m.groupCursor) : termui::Cmd{}; }},
        {.keys = {"esc", "q", "d"}, .label = "esc", .hint = "back", .action = back},
    };
    return keys;
}

// y, Y and enter start creation for the cursor row; esc, n and q go back to the table.
const keyMap& confirmCreateKeys() {
    static const keyMap keys{
        {.keys = {"y", "Y", "enter"}, .label = "y/enter", .hint = "create these records",
         .action = [](tuiModel& m) { return m.createRecordsForGroupCmd(m.groupCursor); }},
        {.keys = {"esc", "n", "q"}, .label = "esc", .hint = "cancel", .action = back},
    };
    return keys;
}

termui::Cmd tuiModel::updateGearDetail(const termui::Msg& msg) {
    // A message no entry claims yields no command.
    return gearDetailKeys().handle(*this, msg).value_or(termui::Cmd{});
}

// Uses only the top-ranked record, and only with a score above 0; labels and notes go through
// terminalSafe before being styled.
std::string tuiModel::describeBestMatch(const GearSignature& gear) const {
    if (!Known(gear) || equipment.empty()) return dimStyle().Render("no equipment to match against");
    auto ranked = rankEquipment(gear, equipment);
    if (ranked.empty() || ranked.front().Score <= 0) return dimStyle().Render("no equipment record matches");
    const auto& best = ranked.front();
    return qualityStyle(best.Quality).Render("matches: " + terminalSafe(Label(best.equipment))) + "  " +
           dimStyle().Render(terminalSafe(Note(best)));
}

// Always two lines; the second is indented 17 spaces, the width of "Will upload as:  ", so it sits
// under the label. The status follows the first case that holds: a suggestion awaiting
// confirmation, an automatic match, a choice for this group, then the choice for the whole run.
std::vector<std::string> tuiModel::describeAssignment(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    const rowChoices& c = chosen.of(g);
    const Equipment* e = effectiveEquipment(row);
    if (!e)
        return {"Will upload as:  " + errorStyle().Render("nothing chosen yet"),
                dimStyle().Render("                 press e to pick the equipment for this group")};
    std::string first = "Will upload as:  " + qualityStyle(equipmentQuality(row)).Render(terminalSafe(Label(*e)));
    std::string status;
    if (c.needsConfirm)
        status = colored(kColorWarn).Render("? suggested from these headers") +
                 dimStyle().Render(" \u2014 press e to accept it or pick another");
    else if (c.autoMatched)
        status = colored(kColorSuccess).Render("\u2713 matched from these headers") +
                 dimStyle().Render(" \u2014 press e to change it");
    else if (c.equipmentID != 0)
        status = dimStyle().Render("chosen for this group");
    else
        status = dimStyle().Render("the choice made for the whole run \u2014 press e to set one for this group");
    return {first, std::string(17, ' ') + status};
}

// matched counts the rig variants with known gear whose best record scores above 0. The advice
// follows the first case that holds: a location to create with none chosen, several rigs, then a
// single known rig with no match.
std::vector<std::string> tuiModel::gearAdvice(int row) const {
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    int matched = 0;
    if (!equipment.empty())
        for (const auto& v : g.Variants) {
            if (!Known(v.Gear)) continue;
            auto ranked = rankEquipment(v.Gear, equipment);
            if (!ranked.empty() && ranked.front().Score > 0) ++matched;
        }
    if (chosen.of(g).locationNeedsCreate && chosen.of(g).locationID == 0 && !selectedLoc)
        return {"This was shot at a location that is not on your account. Press c to create it",
                "from the coordinates in the FITS headers."};
    if (g.Variants.size() > 1) {
        if (matched == 0)
            return {"None of these rigs has an equipment record, so there is nothing here to file them under.",
                    "Press c to create them from the headers, or e to pick a record that does not match."};
        return {"Frames from more than one rig were split into one group per rig. Set the equipment",
                "for each group below."};
    }
    if (g.Variants.size() == 1 && matched == 0 && Known(g.Gear))
        return {"No equipment record matches what these frames report. Press c to create it from the",
                "headers, or e to pick a record for this group."};
    return {};
}

// One block per rig: frame count and gear, the date range, then the best match; with several rigs
// each first line takes the warning colour. The assignment and advice follow, then the hint line.
std::string tuiModel::viewGearDetail() const {
    if (!validRow(groupCursor)) return "";
    int row = groupCursor;
    const FitsGroup& g = *groups[static_cast<size_t>(row)];
    std::string box;
    if (g.Variants.empty()) box = "This group has no frames.";
    for (size_t i = 0; i < g.Variants.size(); ++i) {
        const gearVariant& v = g.Variants[i];
        if (i) box += "\n\n";
        std::string first = labelled(plural(v.Frames, "frame"), terminalSafe(DescribeFull(v.Gear)));
        box += g.Variants.size() > 1 ? colored(kColorWarn).Render(first) : first;
        box += "\n" + labelled("", dimStyle().Render(dateOf(v.First) + " \u2192 " + dateOf(v.Last)));
        box += "\n" + labelled("", describeBestMatch(v.Gear));
    }
    auto assignment = describeAssignment(row);
    box += "\n\n" + assignment[0] + "\n" + assignment[1];

    std::string out = "\n" + renderTitle("Gear \u00b7 " + terminalSafe(g.Object), config.Username) + "\n\n" +
                      panel(box) + "\n\n";
    auto advice = gearAdvice(row);
    std::string joined;
    for (const auto& line : advice) joined += (joined.empty() ? "" : " ") + line;
    // Advice lines are joined and rewrapped to the terminal: width 80 wraps at 76, and no width
    // goes below 20. The check keeps empty advice from printing anything.
    for (const auto& line : wrapText(joined, static_cast<size_t>(std::max(20, width - 4))))
        if (!joined.empty()) out += "  " + dimStyle().Render(line) + "\n";
    if (!advice.empty()) out += "\n";
    return out + helpStyle().Render(gearDetailKeys().hintLine(*this));
}

termui::Cmd tuiModel::updateConfirmCreate(const termui::Msg& msg) {
    return confirmCreateKeys().handle(*this, msg).value_or(termui::Cmd{});
}

namespace {

// Bounds-checked, and matches groups by pointer, so only the very group object that was queued
// counts as in flight.
bool creating(const std::set<const FitsGroup*>& pending, const GroupList& groups, int row) {
    return row >= 0 && row < static_cast<int>(groups.size()) && pending.contains(groups[static_cast<size_t>(row)].get());
}

}  // namespace

// Shows the target, the frame count and any known gear, then each record that would be created;
// while creation runs, the hint line gives way to a progress line.
std::string tuiModel::viewConfirmCreate() const {
    if (!validRow(groupCursor)) return "";
    const FitsGroup& g = *groups[static_cast<size_t>(groupCursor)];
    const rowChoices& c = chosen.of(g);
    std::string box = labelled("Target:", highlightStyle().Render(g.Object)) + "\n" +
                      labelled("Frames:", std::to_string(g.Files.size()));
    if (Known(g.Gear)) box += "\n" + labelled("Gear:", DescribeFull(g.Gear));
    if (c.equipmentNeedsCreate) {
        Equipment e = equipmentFromGear(g.Gear);
        box += "\n\n" + colored(kColorWarn).Render("  Create equipment:") + "\n    " + Label(e) + "\n" +
               dimStyle().Render("    " + describeSpecs(e));
    }
    if (c.locationNeedsCreate) {
        // 160 bytes hold the formatted line for any coordinates the format can produce, with four
        // decimals for latitude and longitude.
        char buf[160];
        std::snprintf(buf, sizeof buf, "    Lat %.4f, Lon %.4f, Elev %.0f m", g.LocationLatitude, g.LocationLongitude,
                      g.LocationElevation);
        box += "\n\n" + colored(kColorWarn).Render("  Create location:") + "\n    " + locationNameOrCoords(g) + "\n" +
               dimStyle().Render(buf);
    }
    std::string out = "\n" + renderTitle("Create Missing Records", config.Username) + "\n\n" + panel(box) + "\n\n";
    if (!c.needsCreate())
        out += dimStyle().Render("  Nothing to create for this group.") + "\n";
    if (creating(creatingRecords, groups, groupCursor))
        return out + dimStyle().Render("  Creating these records...  \u2022  esc: back to the table");
    return out + helpStyle().Render(confirmCreateKeys().hintLine(*this));
}

termui::Cmd tuiModel::createRecordsForGroupCmd(int row) {
    // A second request for a group already in flight does nothing, so one keypress cannot create
    // duplicate records.
    if (!validRow(row) || creating(creatingRecords, groups, row)) return {};
    std::shared_ptr<FitsGroup> target = groups[static_cast<size_t>(row)];
    // Marked as in flight before the command runs, so the confirm screen shows the progress line
    // at once.
    creatingRecords.insert(target.get());
    // The closure copies the group, its choices and the config, so running it reads no model
    // state; target keeps the group alive and lets the answer name it.
    FitsGroup g = *target;  // the command works on copies; the answer names the group
    const rowChoices wanted = chosen.of(*target);
    Config c = config;
    return [target, g, wanted, c]() -> termui::Msg {
        createRecordsMsg msg;
        msg.group = target;
        // The location is created before the equipment, and each failure is stored separately, so
        // one failing does not stop the other.
        if (wanted.locationNeedsCreate) {
            auto created = createLocation(proposedLocation(g), c);
            if (created) msg.location = *created;
            else msg.locationErr = created.error();
        }
        if (wanted.equipmentNeedsCreate) {
            auto created = createEquipment(c, equipmentFromGear(g.Gear));
            if (created) msg.equipment = *created;
            else msg.equipmentErr = created.error();
        }
        return msg;
    };
}

}  // namespace fh::tui
