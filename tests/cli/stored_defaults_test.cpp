/*
 * Checks how stored batch settings and the stored frame-type filter fill a Config that the command
 * line left partly empty. kStored holds location 3/Home, equipment 7/RC8 and the metadata folder
 * /nina. Each case sets some options and states which stored values survive.
 */
#include "cli/stored_defaults.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fh {
namespace {

const BatchUploadConfig kStored{3, "Home", 7, "RC8", "/nina", true, ""};

TEST(ApplyStoredDefaults, AnOptionOfAKindSuppressesBothStoredValues) {
    struct Case {
        int64_t locID; const char* locName; int64_t eqID; const char* eqName; const char* metadata;
        int64_t wantLocID; const char* wantLocName; int64_t wantEqID; const char* wantEqName; const char* wantMeta;
    };
    // Within each kind, giving either the ID or the name blocks both stored values. ID 12 keeps an
    // empty name rather than Home, and the name Newt leaves the equipment ID at 0. A metadata
    // folder given on the command line wins over /nina.
    for (auto c : {Case{0, "", 0, "", "", 3, "Home", 7, "RC8", "/nina"},
                   {12, "", 0, "", "", 12, "", 7, "RC8", "/nina"},
                   {0, "home", 0, "", "/mine", 0, "home", 7, "RC8", "/mine"},
                   {0, "", 0, "Newt", "", 3, "Home", 0, "Newt", "/nina"},
                   {0, "", 9, "", "", 3, "Home", 9, "", "/nina"}}) {
        Config cfg;
        cfg.LocationID = c.locID;
        cfg.LocationName = c.locName;
        cfg.EquipmentID = c.eqID;
        cfg.EquipmentName = c.eqName;
        cfg.MetadataDir = c.metadata;
        applyStoredDefaults(cfg, kStored);
        EXPECT_EQ(cfg.LocationID, c.wantLocID);
        EXPECT_EQ(cfg.LocationName, c.wantLocName);
        EXPECT_EQ(cfg.EquipmentID, c.wantEqID);
        EXPECT_EQ(cfg.EquipmentName, c.wantEqName);
        EXPECT_EQ(cfg.MetadataDir, c.wantMeta);
    }
}

TEST(ApplyStoredFrameTypes, OnlyAParsableStoredFilterApplies) {
    // HOME points at a fresh folder, so the preferences file written below is the only one that
    // can be read.
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path());
    resetServerState();
    const std::string path = home / ".framehaul/preferences.json";
    struct Case { const char* file; const char* want; };
    for (auto c : {Case{nullptr, "light"}, {"{\"frameTypes\": \"light,flat\"}", "light,flat"},
                   {"{\"frameTypes\": \"ALL\"}", "all"}, {"{\"frameTypes\": \"\"}", "light"},
                   {"{\"frameTypes\": \"bogus\"}", "light"}, {"{\"frameTypes\": 5}", "light"}, {"{", "light"},
                   {"{\"locationId\": 1}", "light"}}) {
        // The cases share one file and run in order, and the nullptr case comes first, before the
        // file exists. Any malformed, wrongly typed, empty, unknown or missing value leaves the
        // default light filter, and ALL is stored as lowercase all.
        if (c.file) test::writeFile(path, c.file);
        Config cfg;
        applyStoredFrameTypes(cfg);
        EXPECT_EQ(cfg.FrameTypes.spec(), c.want) << (c.file ? c.file : "(no file)");
    }
}

}  // namespace
}  // namespace fh
