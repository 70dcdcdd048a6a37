/*
 * Tests for matching frame gear to stored equipment records and for choosing a saved location.
 * scoreEquipment compares one GearSignature with one record and returns a score, a quality and
 * reason strings, which Note shows behind a ✓, ✗ or ~ mark. bestEquipmentMatch, rankEquipment,
 * verdictFor and verdictForVariants build on those scores to pick a record or give a verdict.
 * equipmentFromGear turns a signature into a record that is not yet stored. The location helpers
 * rank saved places by name and by distance within a radius.
 */
#include "match/equipment.h"

#include <cmath>

#include <gtest/gtest.h>

#include "match/location.h"
#include "support/records.h"

namespace fh {
namespace {

// With 6248 pixels at 3.76 µm, the derived sensor width is 6248 × 3.76 / 1000 = 23.49248 mm, which
// the notes show as "23.5 mm sensor".
GearSignature esprit() { return GearSignature{"Esprit 100", "ZWO ASI2600MM Pro", 550, 3.76, 6248, 4176, 1}; }

using test::rig;

TEST(ScoreEquipment, EvidenceWeightsAndReasons) {
    auto full = scoreEquipment(esprit(), rig(1, "", "Esprit 100", "ZWO ASI2600MM Pro", 550, 3.76, 23.5));
    EXPECT_EQ(full.Score, 15);
    EXPECT_EQ(full.Quality, matchStrong);
    EXPECT_EQ(Note(full), "\u2713 550 mm, 3.76 \u00b5m pixels, 23.5 mm sensor, Esprit 100, ZWO ASI2600MM Pro");

    // A 480 mm record against frames at 550 mm is a conflict, even though every other field
    // agrees, and the mismatch is the first reason given.
    auto wrongFocal = scoreEquipment(esprit(), rig(1, "", "Esprit 100", "ZWO ASI2600MM Pro", 480, 3.76, 23.5));
    EXPECT_EQ(wrongFocal.Quality, matchConflict);
    EXPECT_EQ(wrongFocal.Reasons.front(), "480 mm, frames say 550 mm");
    EXPECT_TRUE(Note(wrongFocal).starts_with("\u2717 "));

    // With bin 2, the frames' 7.52 µm equals 3.76 × 2, so a 3.76 µm record agrees. 4.63 × 2 = 9.26
    // does not, and the reason names the binning.
    GearSignature binned{"", "", 0, 7.52, 0, 0, 2};
    auto bin = scoreEquipment(binned, rig(1, "", "", "", 0, 3.76));
    EXPECT_EQ(bin.Score, 3);
    EXPECT_EQ(bin.Reasons, std::vector<std::string>{"3.76 \u00b5m pixels (bin 2)"});
    auto badPixel = scoreEquipment(binned, rig(1, "", "", "", 0, 4.63));
    EXPECT_EQ(badPixel.Reasons, std::vector<std::string>{"4.63 \u00b5m pixels, frames say 7.52 \u00b5m (bin 2)"});

    // A 30 mm sensor on the record is checked against the 23.5 mm derived from the frames' width
    // and pixel size.
    auto sensor = scoreEquipment(esprit(), rig(1, "", "", "", 0, 0, 30));
    EXPECT_EQ(sensor.Reasons, std::vector<std::string>{"30.0 mm sensor, frames say 23.5 mm"});

    // A camera name that matches on its own, without the leading maker's word, earns only 2 points
    // and a weak match.
    auto camOnly = scoreEquipment(GearSignature{"", "ASI2600MM Pro", 0, 0, 0, 0, 1}, rig(1, "", "", "ZWO ASI2600MM Pro", 0, 0));
    EXPECT_EQ(camOnly.Score, 2);
    EXPECT_EQ(camOnly.Quality, matchWeak);
    EXPECT_EQ(Note(camOnly), "~ ZWO ASI2600MM Pro");
    auto names = scoreEquipment(GearSignature{"Esprit 100", "ZWO ASI2600MM Pro", 0, 0, 0, 0, 1},
                                rig(1, "", "Esprit 100", "ZWO ASI2600MM Pro", 0, 0));
    EXPECT_EQ(names.Quality, matchStrong);
    // Generic device names earn nothing even when they are identical.
    EXPECT_EQ(nameScore("Camera", "Camera"), 0);
}

TEST(BestEquipmentMatch, TiesUnknownGearAndConflicts) {
    std::vector<Equipment> twins{rig(1, "A", "Esprit 100", "ZWO ASI2600MM Pro", 550, 3.76),
                                 rig(2, "B", "Esprit 100", "ZWO ASI2600MM Pro", 550, 3.76)};
    // Both records carry the same gear, so the tie keeps the first one and the quality stays
    // strong.
    auto [twin, q1] = bestEquipmentMatch(esprit(), twins);
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->ID, 1);
    EXPECT_EQ(q1, matchStrong);

    // All three records score the same on 550 mm alone. The middle one is changed so that it
    // differs from the others, and that is what weakens the result.
    std::vector<Equipment> different{rig(1, "", "", "", 550, 0), rig(2, "", "", "", 550, 3.76), rig(3, "", "", "", 550, 0)};
    different[1].PixelSize = 0;
    different[1].Telescope = "Other";
    auto [tie, q2] = bestEquipmentMatch(GearSignature{"", "", 550, 0, 0, 0, 1}, different);
    EXPECT_EQ(tie->ID, 1);
    EXPECT_EQ(q2, matchWeak) << "two different records with equal scores";

    GearSignature generic{"Telescope", "Camera", 0, 0, 0, 0, 1};
    EXPECT_FALSE(bestEquipmentMatch(generic, twins).first);
    // verdictFor still calls it fitting, because generic names give no evidence either way.
    EXPECT_EQ(verdictFor(generic, &twins[0]), verdictFits);
    // No evidence for any record leaves the ranking in input order.
    EXPECT_EQ(rankEquipment(generic, {rig(5, "", "", "", 1, 1), rig(4, "", "", "", 2, 2)})[0].equipment.ID, 5);

    EXPECT_FALSE(bestEquipmentMatch(esprit(), {rig(1, "", "", "", 480, 3.76)}).first);
    EXPECT_EQ(verdictFor(esprit(), nullptr), verdictUnconfirmed);
    EXPECT_EQ(verdictFor(esprit(), &twins[0]), verdictFits);
    Equipment unrelated = rig(9, "", "", "", 0, 0);
    EXPECT_EQ(verdictFor(esprit(), &unrelated), verdictUnconfirmed);
}

// A conflicting variant outranks an unconfirmed one wherever it sits in the list, and the
// offending variant is returned with the verdict.
TEST(VerdictForVariants, ConflictFirstThenUnconfirmed) {
    Equipment chosen = rig(1, "", "Esprit 100", "", 550, 3.76);
    gearVariant fits{esprit(), 10, {}, {}}, other{GearSignature{"", "", 250, 0, 0, 0, 1}, 5, {}, {}},
        unknown{GearSignature{"X", "", 0, 0, 0, 0, 1}, 3, {}, {}};
    EXPECT_EQ(verdictForVariants({fits, unknown, other}, &chosen).first, verdictConflict);
    EXPECT_EQ(verdictForVariants({fits, unknown, other}, &chosen).second.Gear.FocalLength, 250);
    // The "X" telescope neither confirms nor contradicts "Esprit 100", which gives unconfirmed
    // rather than conflict.
    EXPECT_EQ(verdictForVariants({fits, unknown}, &chosen).first, verdictUnconfirmed);
    EXPECT_EQ(verdictForVariants({fits}, &chosen).first, verdictFits);
    // With no variants, a chosen record is taken as fitting, while no record at all stays
    // unconfirmed.
    EXPECT_EQ(verdictForVariants({}, &chosen).first, verdictFits);
    EXPECT_EQ(verdictForVariants({}, nullptr).first, verdictUnconfirmed);
}

TEST(EquipmentFromGear, RecordToCreate) {
    // The name keeps the untrimmed telescope text, hence the double space, but the Telescope field
    // is trimmed.
    auto e = equipmentFromGear(GearSignature{" Esprit 100 ", "ZWO ASI2600MM Pro", 550, 3.76, 6248, 4176, 1});
    EXPECT_EQ(e.ID, 0);
    EXPECT_EQ(e.Name, " Esprit 100  550mm ZWO ASI2600MM Pro");
    EXPECT_EQ(e.Telescope, "Esprit 100");
    EXPECT_NEAR(e.SensorWidth, 23.49248, 1e-9);
}

TEST(Locations, DistancesRanksAndProposals) {
    // Distances take latitude before longitude, while Location stores longitude before latitude.
    EXPECT_NEAR(earthDistanceKm(52.2297, 21.0122, 52.4064, 16.9252), 279, 1);
    Location poznan{1, "Poznan", "", 16.9252, 52.4064, 0, ""}, near{2, "Near", "", 21.0, 52.25, 0, ""};
    // Poznan lies about 279 km away, outside the default radius but inside a 300 km one. A
    // negative radius still admits a place a few km away.
    EXPECT_EQ(locationRank(poznan, "", 52.2297, 21.0122, effectiveRadiusKm(0)), 3);
    EXPECT_EQ(locationRank(near, "", 52.2297, 21.0122, effectiveRadiusKm(-5)), 0);
    EXPECT_EQ(locationRank(poznan, "", 52.2297, 21.0122, effectiveRadiusKm(300)), 0);
    Location a{1, "A", "", 21.05, 52.2297, 0, ""}, b{2, "B", "", 21.02, 52.2297, 0, ""};
    // Both places are within 50 km, and the list order decides, not the distance.
    EXPECT_EQ(matchLocation({a, b}, "", 52.2297, 21.0122, 50)->ID, 1) << "first in list order, not nearest";

    Location exact{1, "backyard-observatory", "", 0, 0, 0, ""}, partial{2, "Backyard", "", 0, 0, 0, ""},
        garden{3, "Garden", "", 0, 0, 0, ""};
    EXPECT_EQ(locationRank(exact, "Backyard Observatory", 0, 0, 50), 0);
    EXPECT_EQ(locationRank(partial, "Backyard Observatory", 0, 0, 50), 1);
    EXPECT_EQ(locationRank(garden, "Backyard Observatory", 0, 0, 50), 3);
    EXPECT_EQ(matchLocation({garden, partial}, "Backyard Observatory", 0, 0, 50)->ID, 2);
    EXPECT_FALSE(matchLocation({garden}, "Backyard Observatory", 0, 0, 50));
    Location sameNameFar{4, "Home", "", 0, 0, 0, ""};
    sameNameFar.Latitude = 53;
    sameNameFar.Longitude = 21;
    // An equal name does not help a place about 85 km away when the radius is 50 km.
    EXPECT_EQ(locationRank(sameNameFar, "Home", 52.2297, 21.0122, 50), 3);
    EXPECT_EQ(locationBestRank({}, "x", 0, 0, 50), 3);
    EXPECT_TRUE(std::isinf(locationDistance(garden, 52, 21)));

    FitsGroup g;
    g.Location = "Esprit 100";
    g.Gear.Telescope = "Esprit 100";
    g.LocationLatitude = -33.8688;
    g.LocationLongitude = 151.2093;
    // A location name equal to the telescope name is not trusted, so the coordinates are shown,
    // with two decimals and hemisphere letters.
    EXPECT_EQ(locationNameOrCoords(g), "Auto: 33.87\u00b0S, 151.21\u00b0E");
    g.Location = "Unknown";
    g.LocationLatitude = g.LocationLongitude = 0;
    EXPECT_EQ(locationNameOrCoords(g), "Imported location");
    g.Location = " Backyard ";
    auto p = proposedLocation(g);
    EXPECT_EQ(p.Name, "Backyard");
    EXPECT_EQ(p.Description, "Created from FITS headers during framehaul");
}

}  // namespace
}  // namespace fh
