/*
 * Tests for gear signatures read from frames. They cover the short and full text forms, the
 * identity key, the sameRig tolerance rule, and how gearVariants groups frames and picks a
 * representative. They also test splitGroupByGear, which splits a FitsGroup by rig after
 * recomputeGear has filled in its gear. The checks on splitting are that one rig leaves the group
 * as it is, and that no frame is lost or counted twice, including over random mixes.
 */
#include "match/gear.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

namespace fh {
namespace {

// Takes bin before width and height, unlike GearSignature's field order, so that most calls can
// leave the size out.
GearSignature gear(std::string scope, std::string cam, double focal, double pixel, int64_t bin = 1, int64_t w = 0,
                   int64_t h = 0) {
    return GearSignature{std::move(scope), std::move(cam), focal, pixel, w, h, bin};
}

// Only the gear, the time and the path are set. The path is what expectEveryFrameOnce counts
// frames by.
FitsFileInfo frameWith(const GearSignature& g, int64_t t = 0, std::string path = "") {
    FitsFileInfo f;
    f.Gear = g;
    f.DateTime.unixSeconds = t;
    f.FilePath = std::move(path);
    return f;
}

TEST(GearText, DescribeAndDescribeFull) {
    auto full = gear("Esprit 100", "ZWO ASI2600MM Pro", 550, 3.76, 2, 3124, 2088);
    // Describe keeps telescope, focal length and camera. DescribeFull also adds pixel size with
    // binning and frame size, joined by "·".
    EXPECT_EQ(Describe(full), "Esprit 100 550mm ZWO ASI2600MM Pro");
    EXPECT_EQ(DescribeFull(full),
              "Esprit 100 \u00b7 550 mm \u00b7 ZWO ASI2600MM Pro \u00b7 3.76 \u00b5m pixels (bin 2) \u00b7 3124\u00d72088");
    EXPECT_EQ(Describe(gear("", "", 0, 0)), "unknown gear");
    EXPECT_EQ(DescribeFull(gear("", "", 0, 0)), "no gear reported");
    // Placeholder names such as "Unknown", in any case, give different text than empty fields, but
    // both count as no gear reported in the full form.
    EXPECT_EQ(Describe(gear("Unknown", "unknown", 0, 0)), "unknown");
    EXPECT_EQ(DescribeFull(gear("Unknown", "UNKNOWN", 0, 0)), "no gear reported");
    EXPECT_FALSE(Known(gear("Unknown", "", 0, 0)));
    EXPECT_TRUE(Known(gear("", "", 0, 3.76)));
    // The identity lowercases names and drops spaces and hyphens. It prints focal length and pixel
    // size with two decimals and ends with the bin, and the fields are joined by the ASCII unit
    // separator.
    EXPECT_EQ(gearIdentity(gear("Esprit 100", "ASI-2600", 550, 3.76, 2)), "esprit100\x1f" "asi2600\x1f" "550.00\x1f" "3.76\x1f" "2");
}

TEST(SameRig, NamesAndTolerances) {
    struct Case { GearSignature a, b; bool want; };
    // Cases cover: a camera name contained in another, generic or empty names that never conflict,
    // two distinct cameras that do, focal lengths 550/560 agreeing but 550/600 not, zero values
    // counting as unknown, and pixel sizes compared after binning in both directions.
    for (const auto& c : std::vector<Case>{
             {gear("Esprit", "ZWO ASI2600MM Pro", 550, 3.76), gear("Esprit", "ASI2600MM", 550, 3.76), true},
             {gear("Esprit", "Camera 1", 550, 3.76), gear("Esprit", "ZWO ASI2600MM Pro", 550, 3.76), true},
             {gear("Esprit", "", 550, 3.76), gear("Esprit", "QHY268M", 550, 3.76), true},
             {gear("Telescope ASCOM", "x", 0, 0), gear("RedCat", "x", 0, 0), true},
             {gear("Esprit", "ASI2600MM", 550, 0), gear("Esprit", "QHY268M", 550, 0), false},
             {gear("", "", 550, 0), gear("", "", 560, 0), true},
             {gear("", "", 550, 0), gear("", "", 600, 0), false},
             {gear("", "", 0, 0), gear("", "", 600, 0), true},
             {gear("", "", 0, 3.76, 1), gear("", "", 0, 7.52, 2), true},
             {gear("", "", 0, 7.52, 2), gear("", "", 0, 3.76, 1), true},
             {gear("", "", 0, 3.76), gear("", "", 0, 4.63), false},
             {gear("", "", 0, 3.76), gear("", "", 0, 0), true},
         })
        EXPECT_EQ(sameRig(c.a, c.b), c.want) << Describe(c.a) << " / " << Describe(c.b) << " " << c.a.PixelSize;
    EXPECT_TRUE(isGenericDeviceName("ASI Camera"));
    EXPECT_TRUE(isGenericDeviceName("Simulator"));
    EXPECT_FALSE(isGenericDeviceName("ZWO ASI2600MM Pro"));
}

TEST(GearVariants, CountsRepresentativesAndOrder) {
    // The generic "Camera" frame has no focal length or pixel size, so it joins the RedCat
    // variant. That is the only way the RedCat variant reaches 2 frames.
    std::vector<FitsFileInfo> frames{frameWith(gear("RedCat", "ASI533", 250, 3.76), 5),
                                     frameWith(gear("Esprit", "ASI2600MM", 550, 0), 9),
                                     frameWith(gear("Esprit", "ZWO ASI2600MM Pro", 550, 3.76, 1, 6248), 3),
                                     frameWith(gear("", "Camera", 0, 0), 7)};
    auto v = gearVariants(FrameList(frames));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].Frames, 2);
    EXPECT_EQ(v[0].Gear.Telescope, "RedCat") << "ties keep the order of first appearance";
    EXPECT_EQ(v[1].Gear.Camera, "ZWO ASI2600MM Pro") << "the more detailed description represents";
    // First and Last are the earliest and latest times in the variant, whatever the frame order.
    EXPECT_EQ(v[1].First.unixSeconds, 3);
    EXPECT_EQ(v[1].Last.unixSeconds, 9);
    EXPECT_EQ(describeVariants(v), "2\u00d7 RedCat 250mm ASI533, 2\u00d7 Esprit 550mm ZWO ASI2600MM Pro");
}

TEST(SplitGroupByGear, OneRigStaysWhole) {
    auto g = std::make_shared<FitsGroup>();
    g->Location = "Home";
    g->Object = "M31";
    for (int i = 0; i < 3; ++i) g->AllFiles.push_back(frameWith(gear("", "", 0, 0), i));
    g->AllFiles[2].LocationLatitude = 48.2;
    g->AllFiles[2].LocationLongitude = 11.5;
    g->Files = g->AllFiles;
    // recomputeGear must run before splitting, because the split and the key use the group's Gear
    // and GearKey.
    recomputeGear(*g);
    auto out = splitGroupByGear(g);
    ASSERT_EQ(out.size(), 1u);
    // With one rig, the same shared group comes back. Its key is rebuilt, and it takes its
    // coordinates from the only frame that has them.
    EXPECT_EQ(out[0], g);
    EXPECT_EQ(g->Key, "Home|M31|" + g->GearKey);
    EXPECT_EQ(g->LocationLatitude, 48.2);
    EXPECT_EQ(Describe(g->Gear), "unknown gear");
}

// Checks that every frame lands in exactly one of the split groups.
void expectEveryFrameOnce(const std::vector<FitsFileInfo>& frames) {
    auto g = std::make_shared<FitsGroup>();
    g->Location = "L";
    g->Object = "O";
    g->AllFiles = FrameList(frames);
    g->Files = g->AllFiles;
    recomputeGear(*g);
    std::map<std::string, int> seen;
    for (auto& part : splitGroupByGear(g)) {
        // Files and AllFiles of each part must hold the same frames, or a split would hide frames
        // from later steps.
        EXPECT_EQ(part->Files.size(), part->AllFiles.size());
        for (auto& f : part->AllFiles) ++seen[f.FilePath];
    }
    // Paths are unique per frame, so the map size proves that no frame went missing.
    ASSERT_EQ(seen.size(), frames.size());
    for (auto& [path, n] : seen) EXPECT_EQ(n, 1) << path;
}

TEST(SplitGroupByGear, AFrameNoRepresentativeAcceptsStaysWithItsVariant) {
    // "a" (550 mm) founds a variant and "c" (540 mm, within 2 % of 550) is counted in it. Then
    // "b" (558 mm, more detailed) joins and becomes the representative, and 540 is not within
    // 2 % of 558: when frames are put into buckets, no representative accepts "c".
    std::vector<FitsFileInfo> frames{frameWith(gear("", "", 550, 0), 0, "a"),
                                     frameWith(gear("", "", 540, 0), 1, "c"),
                                     frameWith(gear("Esprit", "ASI2600", 558, 3.76), 2, "b"),
                                     frameWith(gear("RedCat", "ASI533", 250, 3.76), 3, "d")};
    // Shows the setup: "c" fits the first representative but not the later, more detailed one.
    EXPECT_TRUE(sameRig(frames[0].Gear, frames[1].Gear));
    EXPECT_FALSE(sameRig(frames[2].Gear, frames[1].Gear));
    expectEveryFrameOnce(frames);
}

TEST(SplitGroupByGear, RandomMixesLoseNoFrame) {
    // A fixed seed keeps the rounds repeatable. The values sit close to the 2 % focal tolerance
    // and include a doubled pixel size for bin 2.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> scope(0, 3), cam(0, 3), focal(0, 6), pix(0, 4), bin(1, 2), n(1, 40);
    const std::vector<std::string> scopes{"", "Esprit", "RedCat", "Telescope"};
    const std::vector<std::string> cams{"", "ASI2600MM", "ZWO ASI2600MM Pro", "QHY268M"};
    const std::vector<double> focals{0, 540, 550, 558, 565, 250, 255};
    const std::vector<double> pixels{0, 3.76, 7.52, 3.8, 2.9};
    for (int round = 0; round < 500; ++round) {
        std::vector<FitsFileInfo> frames;
        for (int i = n(rng); i > 0; --i)
            frames.push_back(frameWith(gear(scopes[scope(rng)], cams[cam(rng)], focals[focal(rng)], pixels[pix(rng)], bin(rng)),
                                       i, std::to_string(round) + "/" + std::to_string(i)));
        expectEveryFrameOnce(frames);
        // Stops at the first failing round, so that one bad mix does not flood the output.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace fh
