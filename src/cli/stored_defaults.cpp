/*
 * Fills the run configuration from stored settings only where the command line left it open:
 * location and equipment each as an ID and name pair, the NINA folder, and the frame-type filter
 * taken from preferences.json.
 */
#include "cli/stored_defaults.h"

namespace fh {

void applyStoredDefaults(Config& c, const BatchUploadConfig& stored) {
    if (c.LocationID == 0 && c.LocationName.empty()) {
        c.LocationID = stored.LocationID;
        c.LocationName = stored.LocationName;
    }
    if (c.EquipmentID == 0 && c.EquipmentName.empty()) {
        c.EquipmentID = stored.EquipmentID;
        c.EquipmentName = stored.EquipmentName;
    }
    if (c.MetadataDir.empty() && !stored.MetadataDir.empty()) c.MetadataDir = stored.MetadataDir;
}

void applyStoredFrameTypes(Config& c) {
    auto prefs = loadSavedPreferences();
    if (!prefs || !*prefs || (*prefs)->FrameTypes.empty()) return;
    if (auto filter = parseFrameTypes((*prefs)->FrameTypes)) c.FrameTypes = *filter;
}

}  // namespace fh
