// Rigs as headers describe them: tolerant sameness, the rig variants among a group's frames,
// the per-rig split of a group, and the texts that describe gear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace fh {

bool Known(const GearSignature& g);
// "Esprit 100 550mm ZWO ASI2600MM Pro", or "unknown gear".
std::string Describe(const GearSignature& g);
// "Esprit 100 · 550 mm · ZWO ASI2600MM Pro · 3.76 µm pixels (bin 2) · 3124×2088", or "no gear reported".
std::string DescribeFull(const GearSignature& g);

// Driver placeholders such as "Camera 1", "ASI Camera", "Telescope ASCOM", "Simulator".
bool isGenericDeviceName(std::string_view name);
// Absent, "unknown" or generic names never tell two rigs apart; otherwise equal or contained.
bool sameName(std::string_view a, std::string_view b);
// Names alike, focal length within 2 % of b's, pixel size within 1 % (binned or not).
bool sameRig(const GearSignature& a, const GearSignature& b);

int gearDetail(const GearSignature& g);
bool betterRepresentative(const GearSignature& candidate, const GearSignature& current);

// Distinct rigs among the frames, largest first. When `countedIn` is given it receives, per
// frame, the index (in the returned order) of the variant the frame was counted in.
std::vector<gearVariant> gearVariants(const FrameList& frames, std::vector<size_t>* countedIn = nullptr);
// "120× Esprit 100 550mm ZWO ASI2600MM Pro, 14× RedCat 51 250mm ASI533MC"
std::string describeVariants(const std::vector<gearVariant>& variants);
// Normalised telescope and camera, focal length, pixel size and binning joined by U+001F.
std::string gearIdentity(const GearSignature& g);

// Variants, GearMixed and Gear from the group's Files.
void recomputeGear(FitsGroup& group);
// Coordinates of the first frame (in AllFiles) that has any.
void deriveLocationFromFiles(FitsGroup& group);
// One group per rig, each frame in exactly one of them.
GroupList splitGroupByGear(const std::shared_ptr<FitsGroup>& group);

}  // namespace fh
