// The user's Location and Equipment records on the server: listing, creating, finding by
// name, and the two listings of -list-locations and -list-equipment.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records.h"

namespace fh {

// The name when it is not blank, else "telescope / camera", either one, or "equipment #ID".
std::string Label(const Equipment& e);
// "550 mm, 3.76 µm pixels, 23.5 mm sensor" or "unspecified".
std::string describeSpecs(const Equipment& e);

[[nodiscard]] Result<std::vector<Location>> fetchLocations(const Config& config);
[[nodiscard]] Result<std::vector<Equipment>> fetchEquipment(const Config& config);
[[nodiscard]] Result<Location> createLocation(const Location& location, const Config& config);
[[nodiscard]] Result<Equipment> createEquipment(const Config& config, const Equipment& equipment);

// The first location whose name equals `name` ignoring letter case.
[[nodiscard]] Result<int64_t> resolveLocationID(const std::string& name, const Config& config);
[[nodiscard]] Result<int64_t> resolveEquipmentID(const std::string& name, const Config& config);
// By name, then label, then telescope or camera; ambiguity is an error that lists the choices.
[[nodiscard]] Result<Equipment> resolveEquipment(const std::vector<Equipment>& list, const std::string& name);
std::string describeEquipmentChoices(const std::vector<Equipment>& list);

[[nodiscard]] Status listAvailableLocations(const Config& config);
[[nodiscard]] Status listAvailableEquipment(const Config& config);

// Record encodings shared with the test server.
[[nodiscard]] Status decodeLocation(const Json& doc, Location& out);
[[nodiscard]] Status decodeEquipment(const Json& doc, Equipment& out);
Json encodeLocation(const Location& l);
Json encodeEquipment(const Equipment& e);

}  // namespace fh
