// The location and equipment lists (per row or run-wide, with offers to create a record from
// the headers) and the offer of the previous run's selection.
#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "api/records.h"
#include "core/text.h"
#include "core/time.h"
#include "match/gear.h"
#include "match/location.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace fh::tui {

namespace {

// Each list entry becomes a title, a description and a third text, according to which of the four
// kinds it is.
termui::ListItem itemFor(const listChoice& c) {
    switch (c.kind) {
        case listChoice::locationItem:
            return {c.location.Name,
                    c.location.Description.empty()
                        ? fmt::format("Lat: {:.4f}, Lon: {:.4f}", c.location.Latitude, c.location.Longitude)
                        : c.location.Description,
                    c.location.Name};
        case listChoice::equipmentItem: {
            std::string description = c.equipment.Telescope + " / " + c.equipment.Camera;
            if (c.equipment.FocalLength > 0) {
                char buf[64];
                // The focal length is rounded to whole millimetres; for example, 530.4 gives " ·
                // 530 mm" after "telescope / camera".
                std::snprintf(buf, sizeof buf, " \u00b7 %.0f mm", c.equipment.FocalLength);
                description += buf;
            }
            if (!c.note.empty()) description += "   " + c.note;
            return {Label(c.equipment), description, Label(c.equipment)};
        }
        case listChoice::createEquipmentItem:
            return {"\uff0b  Create new equipment from these frames", DescribeFull(c.gear), "create new equipment rig"};
        case listChoice::createLocationItem:
            return {"\uff0b  Create new location: " + c.location.Name,
                    fmt::format("Lat {:.4f}, Lon {:.4f}, Elev {:.0f} m", c.location.Latitude, c.location.Longitude,
                          c.location.Altitude),
                    "create new location " + c.location.Name};
    }
    return {};
}

// Builds the list items in the same order as the choices, so an item's position in the list is
// also its choice's index.
termui::List makeList(const std::vector<listChoice>& choices, const std::string& title, int width, int height) {
    std::vector<termui::ListItem> items;
    for (const auto& c : choices) {
        termui::ListItem item = itemFor(c);  // server and header texts, shown safely
        item.Title = terminalSafe(item.Title);
        item.Description = terminalSafe(item.Description);
        items.push_back(std::move(item));
    }
    // The list takes the window's size less 4 columns and 8 rows, and filtering is on, so typed
    // text narrows the visible items.
    termui::List list(items, width - 4, height - 8);
    list.Title = title;
    list.TitleStyle = titleStyle();
    list.ShowStatusBar = true;
    list.FilteringEnabled = true;
    return list;
}

// A create-equipment offer needs a known rig with a positive focal length and a positive pixel
// size, so the new record is never left without those values.
bool rigComplete(const GearSignature& g) { return Known(g) && g.FocalLength > 0 && g.PixelSize > 0; }

// The entry under the list's cursor among the visible items, or none.
const listChoice* highlighted(const termui::List& list, const std::vector<listChoice>& choices) {
    int index = list.GlobalIndex();
    // A negative index or one past the choices, such as an empty filtered list, gives no entry,
    // and callers then do nothing.
    if (index < 0 || index >= static_cast<int>(choices.size())) return nullptr;
    return &choices[static_cast<size_t>(index)];
}

}  // namespace

// Builds the location picker for one row, or for the whole run when the target has no group.
// Records are sorted by match rank and then by distance, after at most one create offer, and the
// status line says what the headers report. The screen then switches to the location list.
termui::Cmd tuiModel::buildLocationListFor(const listTarget& target) {
    const FitsGroup* g = target.group.get();
    std::string title = g ? "Location for " + g->Object : "Select Location";
    std::string status;
    // Latitude and longitude both 0 stand for no coordinates here; with no group they stay 0 and
    // the site stays empty.
    double lat = 0, lon = 0;
    std::string site;
    if (g) {
        lat = g->LocationLatitude, lon = g->LocationLongitude, site = g->Location;
        if (lat != 0 || lon != 0) status = "FITS site " + locationNameOrCoords(*g);
        else if (!trimSpace(g->Location).empty()) status = "FITS names " + g->Location + " (no coordinates)";
        else status = "these frames report no location";
    }
    double radius = effectiveRadiusKm(config.LocationRadiusKm);
    // A create offer needs header coordinates and no record ranking 2 or better (a lower rank
    // sorts first).
    bool offer = g && (lat != 0 || lon != 0) && locationBestRank(locations, site, lat, lon, radius) > 2;

    std::optional<Location> fallbackSite;
    if (fallbackActive) {
        auto info = noRecordSite();
        if (info.hasCoordinates) {
            Location l;
            l.Name = info.site;
            l.Description = "Fallback created from FITS headers";
            l.Latitude = info.latitude;
            l.Longitude = info.longitude;
            l.Altitude = info.elevation;
            fallbackSite = l;
        }
    }

    // A copy is sorted so the model's record order is left alone; stable_sort keeps that order
    // among records with equal rank and distance.
    std::vector<Location> sorted = locations;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Location& a, const Location& b) {
        int ra = locationRank(a, site, lat, lon, radius), rb = locationRank(b, site, lat, lon, radius);
        if (ra != rb) return ra < rb;
        return locationDistance(a, lat, lon) < locationDistance(b, lat, lon);
    });

    std::vector<listChoice> choices;
    const std::string suffix = " \u2014 no matching location, create it or pick one below";
    // The row's own create offer takes priority over the fallback site, so at most one create
    // entry is shown, always first.
    if (offer) {
        listChoice c{listChoice::createLocationItem, {}, {}, "", {}};
        c.location.Name = locationNameOrCoords(*g);
        c.location.Description = "Created from FITS headers during framehaul";
        c.location.Latitude = g->LocationLatitude;
        c.location.Longitude = g->LocationLongitude;
        c.location.Altitude = g->LocationElevation;
        choices.push_back(c);
        status += suffix;
    } else if (fallbackSite) {
        choices.push_back(listChoice{listChoice::createLocationItem, *fallbackSite, {}, "", {}});
        // With no group the status is still empty and gets its own text; otherwise the suffix is
        // added to the header description.
        status = status.empty() ? "these frames report no location, create it or pick one below" : status + suffix;
    }
    for (const auto& l : sorted) choices.push_back(listChoice{listChoice::locationItem, l, {}, "", {}});

    // makeList reads the choices before they are moved into the picker, so these steps must stay
    // in this order.
    locationPick.list = makeList(choices, title, width, height);
    if (!status.empty()) locationPick.list.SetStatusMessage(status);
    locationPick.choices = std::move(choices);
    locationPick.target = target;
    state = stateSelectLocation;
    return {};
}

// Builds the equipment picker. A row uses its own rig, and the whole run uses the rig with most
// frames. Create offers come first, then the records as rankEquipment orders them.
termui::Cmd tuiModel::buildEquipmentListFor(const listTarget& target) {
    const FitsGroup* g = target.group.get();
    GearSignature gear = g ? g->Gear : dominantGear();
    std::string title = g ? "Equipment for " + g->Object : "Select Equipment";

    std::vector<listChoice> choices;
    // A row gets a create offer only when its rig is complete and no record matches at all; in
    // fallback mode a second offer for the rig lacking a record can follow.
    if (g && rigComplete(gear) && bestEquipmentMatch(gear, equipment).second == matchNone)
        choices.push_back(listChoice{listChoice::createEquipmentItem, {}, {}, "", gear});
    if (fallbackActive) {
        GearSignature missing = noRecordGear();
        if (rigComplete(missing)) choices.push_back(listChoice{listChoice::createEquipmentItem, {}, {}, "", missing});
    }
    for (const auto& m : rankEquipment(gear, equipment))
        choices.push_back(listChoice{listChoice::equipmentItem, {}, m.equipment, Note(m), {}});

    std::string status;
    // Mixed rigs are described first, then a known rig, and then the fallback prompt; otherwise no
    // status line is set.
    if (g && g->GearMixed) status = "frames report " + describeVariants(g->Variants);
    else if (Known(gear)) status = "FITS headers report " + Describe(gear);
    else if (fallbackActive) status = "fallback: pick a rig or create the one these frames describe";

    equipmentPick.list = makeList(choices, title, width, height);
    if (!status.empty()) equipmentPick.list.SetStatusMessage(status);
    equipmentPick.choices = std::move(choices);
    equipmentPick.target = target;
    state = stateSelectEquipment;
    return {};
}

// Leaving returns the picker to whole-run mode and ends fallback mode before going back to the
// table.
termui::Cmd tuiModel::leaveLocationList() {
    locationPick.target = listTarget::wholeRun();
    fallbackActive = false;
    return transitionToGroupsTable();
}

termui::Cmd tuiModel::pickLocation() {
    const listChoice* choice = highlighted(locationPick.list, locationPick.choices);
    if (!choice) return {};
    // std::exchange keeps a copy of the target and resets the picker's own target to the whole
    // run, so a stale row target never survives a pick.
    const listTarget target = std::exchange(locationPick.target, listTarget::wholeRun());
    const int row = target.isWholeRun() ? -1 : rowOf(target.group.get());
    if (choice->kind == listChoice::createLocationItem) {
        // A whole-run create entry acts only in fallback mode. Otherwise the key does nothing and
        // the list stays open.
        if (target.isWholeRun()) return fallbackActive ? createFallbackLocationCmd(choice->location) : termui::Cmd{};
        // A row that can no longer be found sends the user back to the table instead of confirming
        // a create for it.
        if (row < 0) return transitionToGroupsTable();
        groupCursor = row;
        equipmentPick.target = listTarget::wholeRun();
        // A row's create offer goes to the create confirmation with the cursor on that row, after
        // clearing the equipment picker's target.
        state = stateConfirmCreate;
        return {};
    }
    Location picked = choice->location;
    // For the whole run, fallback mode gives the picked record to each row that needs a location
    // and then asks for equipment. Otherwise the pick goes to confirmation when everything is
    // ready, and to the equipment list when it is not.
    if (target.isWholeRun()) {
        selectedLoc = picked;
        if (fallbackActive) {
            assignPickedLocation(picked);
            return buildEquipmentListFor(listTarget::wholeRun());
        }
        if (readyToUpload()) {
            state = stateConfirm;
            return {};
        }
        return buildEquipmentListFor(listTarget::wholeRun());
    }
    FitsGroup& g = *target.group;
    rowChoices& c = chosen.of(g);
    c.locationID = picked.ID;
    c.locationName = picked.Name;
    c.locationNeedsCreate = false;
    // If the row still cannot be uploaded after getting a location, the equipment list opens for
    // that same row. An unknown row (row -1) skips this check.
    if (row >= 0 && uploadBlocker(row)) return buildEquipmentListFor(target);
    state = stateGroupsTable;
    return {};
}

termui::Cmd tuiModel::leaveEquipmentList() {
    // From the whole-run list, leaving goes back to the whole-run location list and ends fallback
    // mode; a row's list returns to the table.
    if (equipmentPick.target.isWholeRun()) {
        fallbackActive = false;
        return buildLocationListFor(listTarget::wholeRun());
    }
    equipmentPick.target = listTarget::wholeRun();
    state = stateGroupsTable;
    return {};
}

termui::Cmd tuiModel::pickEquipment() {
    const listChoice* choice = highlighted(equipmentPick.list, equipmentPick.choices);
    if (!choice) return {};
    // Same reset as in pickLocation; the whole-run create branch puts the target back because that
    // list stays open.
    const listTarget target = std::exchange(equipmentPick.target, listTarget::wholeRun());
    if (choice->kind == listChoice::createEquipmentItem) {
        if (target.isWholeRun()) {
            equipmentPick.target = target;  // still the run's list
            return fallbackActive ? createFallbackEquipmentCmd() : termui::Cmd{};
        }
        const int row = rowOf(target.group.get());
        if (row < 0) return transitionToGroupsTable();
        groupCursor = row;
        locationPick.target = listTarget::wholeRun();
        state = stateConfirmCreate;
        return {};
    }
    Equipment picked = choice->equipment;
    if (target.isWholeRun()) {
        selectedEquip = picked;
        // assignPickedEquipment also ends fallback mode, so confirmation follows in either case.
        if (fallbackActive) assignPickedEquipment(picked);
        state = stateConfirm;
        return {};
    }
    FitsGroup& g = *target.group;
    rowChoices& c = chosen.of(g);
    c.equipmentID = picked.ID;
    c.equipmentName = Label(picked);
    // A hand-picked record clears the automatic-match, confirm and create flags, so the row is
    // neither questioned nor offered a new record.
    c.autoMatched = c.needsConfirm = c.equipmentNeedsCreate = false;
    state = stateGroupsTable;
    return {};
}

// The key names are compared before the list sees them: "q" and esc leave the screen even while
// a filter is being typed, and enter picks among the visible (filtered) items.
const keyMap& locationListKeys() {
    static const keyMap keys{
        {.keys = {"enter"}, .action = [](tuiModel& m) { return m.pickLocation(); }},
        {.keys = {"esc", "q"}, .action = [](tuiModel& m) { return m.leaveLocationList(); }},
    };
    return keys;
}

const keyMap& equipmentListKeys() {
    static const keyMap keys{
        {.keys = {"enter"}, .action = [](tuiModel& m) { return m.pickEquipment(); }},
        {.keys = {"esc", "q"}, .action = [](tuiModel& m) { return m.leaveEquipmentList(); }},
    };
    return keys;
}

// Bound keys are checked first; any other message, such as filter text or arrow keys, goes to the
// list widget.
termui::Cmd tuiModel::updateSelectLocation(const termui::Msg& msg) {
    if (auto cmd = locationListKeys().handle(*this, msg)) return *cmd;
    return locationPick.list.Update(msg);
}

termui::Cmd tuiModel::updateSelectEquipment(const termui::Msg& msg) {
    if (auto cmd = equipmentListKeys().handle(*this, msg)) return *cmd;
    return equipmentPick.list.Update(msg);
}

namespace {

// The location is looked up by saved ID; with no match, selectedLoc keeps its value. The equipment
// is found by savedEquipment, and the screen goes straight to confirmation.
termui::Cmd useSavedSelection(tuiModel& m) {
    for (const auto& l : m.locations)
        if (m.savedPrefs && l.ID == m.savedPrefs->LocationID) {
            m.selectedLoc = l;
            break;
        }
    m.selectedEquip = m.savedEquipment();
    m.state = stateConfirm;
    return {};
}

}  // namespace

const keyMap& savedSelectionKeys() {
    static const keyMap keys{
        {.keys = {"y", "Y", "enter"}, .label = "y/enter", .hint = "use saved", .action = useSavedSelection},
        {.keys = {"n", "N"}, .label = "n", .hint = "choose new",
         .action = [](tuiModel& m) { return m.buildLocationListFor(listTarget::wholeRun()); }},
        {.keys = {"q", "esc"}, .label = "q", .hint = "quit", .action = [](tuiModel&) { return termui::Quit(); }},
    };
    return keys;
}

termui::Cmd tuiModel::updateUseSavedPrefs(const termui::Msg& msg) {
    // An unbound key gives an empty command and leaves the screen as it is.
    return savedSelectionKeys().handle(*this, msg).value_or(termui::Cmd{});
}

// An unknown location ID leaves the name empty; with duplicate IDs the last match is shown,
// because the loop does not stop.
std::string tuiModel::viewUseSavedPrefs() const {
    std::string location, label, telescope, camera;
    if (savedPrefs)
        for (const auto& l : locations)
            if (l.ID == savedPrefs->LocationID) location = l.Name;
    if (auto e = savedEquipment()) label = Label(*e), telescope = e->Telescope, camera = e->Camera;
    std::string stamp = "0001-01-01 00:00";  // the zero time, as an unreadable stamp shows
    if (savedPrefs)
        if (auto when = parseRFC3339(savedPrefs->LastUsed)) stamp = formatDateMinute(*when);
    std::string box = "  Location:  " + highlightStyle().Render(location) + "\n  Equipment: " +
                      highlightStyle().Render(label) + " (" + telescope + " / " + camera + ")\n  Last used: " + stamp;
    return "\n" + renderTitle("Previous Selection Found", config.Username) + "\n\n" + panel(box) +
           "\n\n  Use previous selection? " + highlightStyle().Render("(Y/n)") + "\n\n" +
           helpStyle().Render(savedSelectionKeys().hintLine(*this));
}

}  // namespace fh::tui
