/*
 * Checks how group names are made uniform: groups at one site whose names differ only in spelling
 * are renamed to one form and merged into the first of them, while others keep their names and
 * order. The group helper builds each group as a scan leaves it, so keys and gear are real values.
 * A second test renames a single group in place without any merging.
 */
#include "scan/rename.h"

#include <gtest/gtest.h>

#include "match/gear.h"

namespace fh {
namespace {

// Frame i is dated t + i seconds and every frame has the same 550 mm focal length, so all of a
// group's frames share their gear.
std::shared_ptr<FitsGroup> group(const std::string& site, const std::string& object, int frames, int64_t t,
                                 double lat = 0) {
    auto g = std::make_shared<FitsGroup>();
    g->Location = site;
    g->Object = object;
    g->Timestamp.unixSeconds = t;
    for (int i = 0; i < frames; ++i) {
        FitsFileInfo f;
        f.FilePath = object + "/" + std::to_string(i);
        f.Object = object;
        f.Location = site;
        f.DateTime.unixSeconds = t + i;
        f.Gear.FocalLength = 550;
        f.LocationLatitude = lat;
        g->AllFiles.push_back(f);
    }
    // Files starts as a full copy of AllFiles, then recomputeGear and splitGroupByGear run in the
    // order a scan would.
    g->Files = g->AllFiles;
    recomputeGear(*g);
    splitGroupByGear(g);
    return g;
}

TEST(NormalizeGroupNames, RenamesMergesAndSorts) {
    auto a = group("Home", "M 31", 5, 200);
    auto b = group("Home", "m31", 6, 100, 48.2);
    auto c = group("Home", "ngc7000", 5, 50);
    auto panel = group("Home", "m31_2", 5, 10);
    auto other = group("Field", "M31", 5, 300);
    // a (5 frames, time 200) and b (6 frames, time 100, latitude 48.2) merge into a, giving 11
    // frames, time 100 and b's latitude; other stays apart because its site differs.
    auto [kept, renames] = normalizeGroupNames({a, b, c, panel, other});
    EXPECT_EQ(describeRenames(renames), "M 31 \u2192 M31, m31 \u2192 M31, ngc7000 \u2192 NGC 7000");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], a) << "merged group keeps the first group object";
    EXPECT_EQ(a->Object, "M31");
    EXPECT_EQ(a->Files.size(), 11u);
    EXPECT_EQ(a->Timestamp.unixSeconds, 100);
    EXPECT_EQ(a->LocationLatitude, 48.2);
    for (auto& f : a->AllFiles) EXPECT_EQ(f.Object, "M31");
    EXPECT_EQ(a->Key, "Home|M31|" + a->GearKey);
    EXPECT_EQ(kept[1], other);
    EXPECT_EQ(kept[2], panel);
    EXPECT_EQ(panel->Object, "m31_2") << "panels keep their names";
    EXPECT_EQ(kept[3], c);
    EXPECT_EQ(describeRenames({}), "");
}

TEST(UpdateGroupName, RenamesWithoutMerging) {
    auto a = group("Home", "M31", 5, 1);
    auto b = group("Home", "Andromeda", 5, 1);
    testing::internal::CaptureStdout();
    // The printed line is read from captured stdout; afterwards b's key equals a's, yet the two
    // groups stay separate objects.
    updateGroupName(*b, "M31");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Renamed: 'Andromeda' -> 'M31'\n");
    EXPECT_EQ(a->Key, b->Key);
    EXPECT_EQ(b->AllFiles[0].Object, "M31");
}

}  // namespace
}  // namespace fh
