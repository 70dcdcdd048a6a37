// Scoring the user's Equipment records against what the frames report, and the verdicts the
// batch run's equipment check acts on.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"

namespace fh {

enum matchQuality : int { matchNone = 0, matchConflict = 1, matchWeak = 2, matchStrong = 3 };
enum equipmentVerdict : int { verdictFits = 0, verdictUnconfirmed = 1, verdictConflict = 2 };

struct equipmentMatch {
    Equipment equipment;
    int Score = 0;
    matchQuality Quality = matchNone;
    std::vector<std::string> Reasons;
};

// 3 for equal names, 2 when one contains the other, 0 otherwise (and for generic names).
int nameScore(std::string_view frameName, std::string_view recordName);
equipmentMatch scoreEquipment(const GearSignature& gear, const Equipment& record);
std::vector<equipmentMatch> rankEquipment(const GearSignature& gear, const std::vector<Equipment>& records);
std::pair<std::optional<Equipment>, matchQuality> bestEquipmentMatch(const GearSignature& gear,
                                                                    const std::vector<Equipment>& records);
bool interchangeable(const Equipment& a, const Equipment& b);
equipmentVerdict verdictFor(const GearSignature& gear, const Equipment* record);
std::pair<equipmentVerdict, gearVariant> verdictForVariants(const std::vector<gearVariant>& variants,
                                                            const Equipment* record);
// "✓ 550 mm, 3.76 µm pixels, …", "✗ …", "~ …", or "" without reasons.
std::string Note(const equipmentMatch& m);
// A record to create from the headers.
Equipment equipmentFromGear(const GearSignature& gear);

}  // namespace fh
