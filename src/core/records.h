// The records one frame travels through on its way from a folder to a group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time.h"

namespace fh {

// What a header says about the rig.
struct GearSignature {
    std::string Telescope;
    std::string Camera;
    double FocalLength = 0;  // mm
    double PixelSize = 0;    // µm as written
    int64_t ImageWidth = 0;
    int64_t ImageHeight = 0;
    int64_t Binning = 1;

    friend bool operator==(const GearSignature&, const GearSignature&) = default;
};

// One rig among a group's frames.
struct gearVariant {
    GearSignature Gear;
    int64_t Frames = 0;
    Time First;
    Time Last;
};

// The facts of one frame, read from its header and path.
struct FitsFileInfo {
    std::string FilePath;
    std::string Object;
    std::string Location;  // site name as the header gives it (a grouping key)
    double RA = 0;
    double DEC = 0;
    Time DateTime;
    GearSignature Gear;
    std::string FrameType;
    bool Integrated = false;
    double LocationLatitude = 0;
    double LocationLongitude = 0;
    double LocationElevation = 0;
};

// The frames of one site, target and rig, with their assignments to server records.
struct FitsGroup {
    std::string Key;
    std::string Location;
    std::string Object;
    std::vector<FitsFileInfo> AllFiles;
    std::vector<FitsFileInfo> Files;
    Time Timestamp;
    int64_t AssignedLocationID = 0;
    std::string AssignedLocationName;
    int64_t AssignedEquipmentID = 0;
    std::string AssignedEquipmentName;
    double LocationLatitude = 0;
    double LocationLongitude = 0;
    double LocationElevation = 0;
    GearSignature Gear;
    std::vector<gearVariant> Variants;
    bool GearMixed = false;
    std::string GearKey;
    bool AutoMatched = false;
    bool NeedsConfirm = false;
    bool ForcedEquipment = false;
    bool EquipmentNeedsCreate = false;
    bool LocationNeedsCreate = false;
};

// One observing site of the user, as the server stores it.
struct Location {
    int64_t ID = 0;
    std::string Name;
    std::string Description;
    double Longitude = 0;  // degrees, east positive
    double Latitude = 0;   // degrees, north positive
    double Altitude = 0;   // metres
    std::string Timezone;
};

// One rig of the user, as the server stores it.
struct Equipment {
    int64_t ID = 0;
    std::string Name;
    std::string Telescope;
    std::string Camera;
    std::string Focuser;
    std::string FilterWheel;
    std::string Mount;
    std::string CaptureSoftware;
    std::string Hash;  // read, never sent
    double FocalLength = 0;   // mm
    double SensorWidth = 0;   // mm
    double SensorHeight = 0;  // mm
    double PixelSize = 0;     // µm
};

// Groups are shared by reference between the scan, the filters and the screens.
using GroupList = std::vector<std::shared_ptr<FitsGroup>>;

}  // namespace fh
