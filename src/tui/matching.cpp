// Automatic matching of rows to the user's records, and the run-wide fallback records that the
// upload key creates (or has the user pick) for rows that have none.
#include <map>

#include "api/records.h"
#include "match/gear.h"
#include "match/location.h"
#include "tui/model.h"

namespace fh::tui {

namespace {

// Only the ID and label are set; each caller decides which match flags to clear.
void assignEquipment(rowChoices& c, const Equipment& e) {
    c.equipmentID = e.ID;
    c.equipmentName = Label(e);
}

void assignLocation(rowChoices& c, const Location& l) {
    c.locationID = l.ID;
    c.locationName = l.Name;
    c.locationNeedsCreate = false;
}

// A site at exactly 0, 0 counts as having no coordinates.
bool hasCoordinates(const FitsGroup& g) { return g.LocationLatitude != 0 || g.LocationLongitude != 0; }

// A matched record, assigned as a suggestion unless the match is strong and the row has one rig.
void assignMatched(rowChoices& c, const FitsGroup& g, const Equipment& e, matchQuality grade) {
    assignEquipment(c, e);
    c.autoMatched = true;
    c.equipmentNeedsCreate = false;
    // For example, a strong match on a single-rig row needs no confirmation, while a weaker grade
    // or a mixed row does.
    c.needsConfirm = !(grade == matchStrong && !g.GearMixed);
}

// The strict comparison keeps the first of equal totals; empty totals give a default
// GearSignature.
GearSignature mostFrames(const std::vector<std::pair<GearSignature, int64_t>>& totals) {
    GearSignature best;
    int64_t bestCount = -1;
    for (const auto& [gear, count] : totals)
        if (count > bestCount) best = gear, bestCount = count;
    return best;
}

// Equal rigs add up their file counts; for example, groups of 10 and 5 files with the same rig
// give one total of 15.
void addFrames(std::vector<std::pair<GearSignature, int64_t>>& totals, const FitsGroup& g) {
    for (auto& [gear, count] : totals)
        if (gear == g.Gear) {
            count += static_cast<int64_t>(g.Files.size());
            return;
        }
    totals.emplace_back(g.Gear, static_cast<int64_t>(g.Files.size()));
}

}  // namespace

// Rows that already have a location are skipped. A match is assigned, and an unmatched row with
// coordinates is flagged for creation. On a recheck, a row without coordinates also loses its
// flag.
void tuiModel::matchRowLocations(bool recheck) {
    double radius = effectiveRadiusKm(config.LocationRadiusKm);
    for (auto& g : groups) {
        rowChoices& c = chosen.of(*g);
        if (c.locationID != 0) continue;
        if (auto found = matchLocation(locations, g->Location, g->LocationLatitude, g->LocationLongitude, radius))
            assignLocation(c, *found);
        else if (hasCoordinates(*g))
            c.locationNeedsCreate = true;
        else if (recheck)
            c.locationNeedsCreate = false;
    }
}

void tuiModel::autoMatchLocations() { matchRowLocations(false); }

void tuiModel::autoMatchEquipment() {
    // Runs at most once, and not while the records are empty, so a later call after records arrive
    // can still match. Unmatched rigs with focal length and pixel size are flagged for creation.
    if (equipMatched || equipment.empty()) return;
    equipMatched = true;
    for (auto& g : groups) {
        rowChoices& c = chosen.of(*g);
        if (c.equipmentID != 0) continue;
        auto [record, grade] = bestEquipmentMatch(g->Gear, equipment);
        if (record) assignMatched(c, *g, *record, grade);
        else if (g->Gear.FocalLength > 0 && g->Gear.PixelSize > 0) c.equipmentNeedsCreate = true;
    }
}

// Only rows still flagged for creation and without a record are matched again, so records added
// since, such as fallback records, can now be used.
void tuiModel::reapplyMatches() {
    matchRowLocations(true);
    for (auto& g : groups) {
        rowChoices& c = chosen.of(*g);
        if (c.equipmentID != 0 || !c.equipmentNeedsCreate) continue;
        auto [record, grade] = bestEquipmentMatch(g->Gear, equipment);
        if (record) assignMatched(c, *g, *record, grade);
    }
}

// The saved ID wins; the saved name is tried only when no record has that ID and the name is not
// empty.
std::optional<Equipment> tuiModel::savedEquipment() const {
    if (!savedPrefs) return std::nullopt;
    for (const auto& e : equipment)
        if (e.ID == savedPrefs->EquipmentID) return e;
    if (savedPrefs->EquipmentName.empty()) return std::nullopt;
    auto resolved = resolveEquipment(equipment, savedPrefs->EquipmentName);
    if (!resolved) return std::nullopt;
    return *resolved;
}

GearSignature tuiModel::dominantGear() const {
    std::vector<std::pair<GearSignature, int64_t>> totals;
    for (size_t i = 0; i < groups.size(); ++i) {
        const FitsGroup& g = *groups[i];
        // Excluded rows, mixed rows and unknown rigs do not count toward the rig with most frames.
        if (excluded(static_cast<int>(i)) || g.GearMixed || !Known(g.Gear)) continue;
        addFrames(totals, g);
    }
    return mostFrames(totals);
}

// A row lacks a record when it is flagged for creation and either has no record or only an
// automatic one.
bool lacksEquipmentRecord(const rowChoices& c) { return c.equipmentNeedsCreate && (c.equipmentID == 0 || c.autoMatched); }

bool tuiModel::anyRowLacksEquipmentRecord() const {
    for (size_t i = 0; i < groups.size(); ++i)
        if (!excluded(static_cast<int>(i)) && lacksEquipmentRecord(chosen.of(*groups[i]))) return true;
    return false;
}

GearSignature tuiModel::noRecordGear() const {
    std::vector<std::pair<GearSignature, int64_t>> totals;
    for (size_t i = 0; i < groups.size(); ++i) {
        const FitsGroup& g = *groups[i];
        if (excluded(static_cast<int>(i)) || !lacksEquipmentRecord(chosen.of(g)) || !Known(g.Gear)) continue;
        addFrames(totals, g);
    }
    return mostFrames(totals);
}

tuiModel::noRecordSiteInfo tuiModel::noRecordSite() const {
    for (size_t i = 0; i < groups.size(); ++i) {
        const FitsGroup& g = *groups[i];
        // Uses the first non-excluded row that needs a location; with none, an empty info is
        // returned, which offers no fallback site.
        if (excluded(static_cast<int>(i)) || !chosen.of(g).locationNeedsCreate) continue;
        return {locationNameOrCoords(g), hasCoordinates(g), g.LocationLatitude, g.LocationLongitude,
                g.LocationElevation};
    }
    return {};
}

void tuiModel::assignPickedLocation(const Location& location) {
    selectedLoc = location;
    for (size_t i = 0; i < groups.size(); ++i)
        if (!excluded(static_cast<int>(i)) && chosen.of(*groups[i]).locationNeedsCreate)
            assignLocation(chosen.of(*groups[i]), location);
    // The rematch lets the other rows use the newly assigned location and any pending equipment
    // matches.
    reapplyMatches();
}

void tuiModel::assignToRowsNeedingEquipment(const Equipment& record) {
    for (size_t i = 0; i < groups.size(); ++i) {
        rowChoices& c = chosen.of(*groups[i]);
        if (excluded(static_cast<int>(i)) || !c.equipmentNeedsCreate) continue;
        assignEquipment(c, record);
        c.autoMatched = c.needsConfirm = c.equipmentNeedsCreate = false;
    }
}

void tuiModel::assignPickedEquipment(const Equipment& picked) {
    selectedEquip = picked;
    assignToRowsNeedingEquipment(picked);
    fallbackActive = false;
    reapplyMatches();
}

// Each result is handled on its own: an error sets the notice (an equipment error replaces a
// location one), and a created record joins the records before it is assigned to the flagged rows.
void tuiModel::assignFallback(const std::optional<Location>& location, const std::optional<Error>& locationErr,
                              const std::optional<Equipment>& created, const std::optional<Error>& equipmentErr) {
    if (locationErr) {
        uploadNotice = "fallback location not created: " + locationErr->message();
    } else if (location) {
        locations.push_back(*location);
        selectedLoc = *location;
        for (size_t i = 0; i < groups.size(); ++i)
            if (!excluded(static_cast<int>(i)) && chosen.of(*groups[i]).locationNeedsCreate)
                assignLocation(chosen.of(*groups[i]), *location);
    }
    if (equipmentErr) {
        uploadNotice = "fallback equipment not created: " + equipmentErr->message();
    } else if (created) {
        equipment.push_back(*created);
        selectedEquip = *created;
        assignToRowsNeedingEquipment(*created);
    }
    reapplyMatches();
}

termui::Cmd tuiModel::createFallbackLocationCmd(const Location& location) {
    // While a creation is pending, further calls give an empty command; the command captures
    // copies of the config and the record, not the model.
    if (fallbackCreating) return {};
    fallbackCreating = true;
    Config c = config;
    return [c, location]() -> termui::Msg {
        fallbackRecordsMsg msg;
        auto created = createLocation(location, c);
        if (created) msg.location = *created;
        else msg.locationErr = created.error();
        return msg;
    };
}

termui::Cmd tuiModel::createFallbackEquipmentCmd() {
    if (fallbackCreating) return {};
    fallbackCreating = true;
    Config c = config;
    // The record is built now from the current rows lacking equipment, not when the command runs.
    Equipment record = equipmentFromGear(noRecordGear());
    return [c, record]() -> termui::Msg {
        fallbackRecordsMsg msg;
        auto created = createEquipment(c, record);
        if (created) msg.equipment = *created;
        else msg.equipmentErr = created.error();
        return msg;
    };
}

}  // namespace fh::tui
