/*
 * Tests for recognising target names in folder and file names. asCatalogueDesignation is the
 * strict check, taking a designation alone or with a short common name after it, while
 * normalizeTargetName rewrites loosely and reports whether it changed anything. pathComponents
 * lists the folders nearest first, and guessTargetFromPath uses them with the word-list predicates
 * that skip processing, calibration, location, gear and filter names.
 */
#include <gtest/gtest.h>

#include "names/catalogue.h"
#include "names/target_guess.h"

namespace fh {
namespace {

TEST(AsCatalogueDesignation, StrictRecognition) {
    struct Case { const char* in; const char* want; };  // want nullptr: not found
    // Leading zeros are dropped (M031 → M31). Extra words such as "take 2", a year in brackets or
    // a processing suffix make the whole text fail, and so does a very long trailing text.
    for (auto c : {Case{"NGC7000", "NGC 7000"}, {"ngc 7000 north america", "NGC 7000"}, {"NGC7000_lpc_cbg", nullptr},
                   {"M31", "M31"}, {"m 31", "M31"}, {"M 31", nullptr}, {"Messier 31", "M31"}, {"Sh2-155", "Sh2-155"},
                   {"sh2 155", "Sh2-155"}, {"IC 1396A", "IC 1396A"}, {"PGC 12345", nullptr},
                   {"NGC 7000 take 2", nullptr}, {"NGC 7000 (2024)", nullptr},
                   {"NGC 7000 a description that is far too long to be one", nullptr}, {"M31_2", nullptr}, {"m31_2", nullptr},
                   {"mel15", "Mel 15"}, {"M031", "M31"}, {"NGC7000 Panel 2", "NGC 7000"}, {"NGC7000-session", nullptr},
                   {"", nullptr}, {" - ", nullptr}, {"Andromeda", nullptr}, {"b33", "Barnard 33"},
                   // Designations joined by an underscore are not panels; a designation's panel is.
                   {"NGC_7000", "NGC 7000"}, {"IC_1396", "IC 1396"}, {"Sh2_155", "Sh2-155"}, {"ngc7000_2", nullptr}}) {
        auto [d, found] = asCatalogueDesignation(c.in);
        EXPECT_EQ(found, c.want != nullptr) << c.in;
        if (c.want) {
            EXPECT_EQ(d, c.want) << c.in;
        }
    }
}

TEST(NormalizeTargetName, LenientRewrite) {
    struct Case { const char* in; const char* want; bool changed; };
    for (auto c : {Case{"m 42", "M42", true}, {"M42", "M42", false}, {"Barnard33", "Barnard 33", true},
                   {"b33", "Barnard 33", true}, {"mel15", "Mel 15", true}, {"Sh 255", "Sh2-55", true},
                   {"ngc7000", "NGC 7000", true}, {"NGC-7000", "NGC 7000", true}, {"NGC 7000", "NGC 7000", false},
                   {"sh 155", "Sh2-155", true}, {"NGC 7000 North America", "NGC 7000 North America", false},
                   {"Messier 31", "M31", true}, {"ic1396a", "IC 1396A", true}, {"PGC 123456", "PGC 123456", false},
                   {"Heart", "Heart", false}, {"", "", false}}) {
        auto [name, changed] = normalizeTargetName(c.in);
        EXPECT_EQ(name, c.want) << c.in;
        EXPECT_EQ(changed, c.changed) << c.in;
    }
    EXPECT_FALSE(splitDesignation("").ok);
    // Leading zeros are removed but one digit always stays, and one trailing letter is allowed but
    // two are not.
    EXPECT_EQ(splitDesignation("0007b").number, "7");
    EXPECT_EQ(splitDesignation("000").number, "0");
    EXPECT_FALSE(splitDesignation("12ab").ok);
}

TEST(BarePanelName, PanPaneOrPanelThenNumbers) {
    // The prefix is pan, pane, panel or panl in any case, with an optional separator and then
    // digits or a range. A trailing space, a second number or a letter fails.
    for (const char* yes : {"Panel 2", "pane_3", "PAN-12", "panl1", "Panel_1-2", "pan -"}) EXPECT_TRUE(isBarePanelName(yes)) << yes;
    for (const char* no : {"Panel", "Panel A", "Panel 2 ", "Pan 2 3", "Pane2x", "Mosaic_1", "apanel 1"})
        EXPECT_FALSE(isBarePanelName(no)) << no;
}

TEST(PathComponents, NearestFirstStoppingAtHomeFolders) {
    // The extension is dropped from the file name, and the folders above the target folder are not
    // returned.
    EXPECT_EQ(pathComponents("/Users/observer/Astro/M31/2024-10-01/Light/M31_0001.fits"),
              (std::vector<std::string>{"M31_0001", "Light", "2024-10-01", "M31"}));
    // Empty and "." parts are skipped, and ".." removes the folder before it.
    EXPECT_EQ(pathComponents("/data//x/./y/../frame"), (std::vector<std::string>{"frame", "x", "data"}));
    EXPECT_EQ(pathComponents("rel.fits"), (std::vector<std::string>{"rel"}));
    std::string deep = "/a";
    for (int i = 0; i < 12; ++i) deep += "/d" + std::to_string(i);
    auto parts = pathComponents(deep + "/f.fits");
    // Only the file and the ten nearest folders are kept, so d2 is the last entry.
    ASSERT_EQ(parts.size(), 11u);
    EXPECT_EQ(parts.back(), "d2");
}

TEST(GuessTargetFromPath, Examples) {
    struct Case { const char* path; const char* want; };
    // A catalogue designation beats nearby folder names. Filter, camera and home folders are
    // skipped, and a date-prefixed folder gives its remainder only in some cases, as the Horsehead
    // and Wizard pair shows.
    for (auto c : {Case{"/data/astro/NGC7000/Light/Light_2024-10-01_0001.fits", "NGC 7000"},
                   {"/Users/observer/Astro/2024-10-01 Horsehead/frame_001.fits", "Horsehead"},
                   {"/Users/observer/Astro/2024-10-01 Wizard/frame_001.fits", "Unknown"},
                   {"/Users/observer/Astro/Wizard/frame_001.fits", "Wizard"},
                   {"/Volumes/Data/Cygnus/Ha/frame_001.fits", "Unknown"},
                   {"/Volumes/My Book/Pelican Nebula/Ha/ASI2600/x_0001.fits", "Pelican Nebula"},
                   {"/x/Heart Nebula/Rosette_Ha.fits", "Rosette_Ha"},
                   {"/x/M42/Great Orion Nebula/f_0001.fits", "M42"},
                   {"/x/M 42/Great Orion Nebula/f_0001.fits", "Great Orion Nebula"},
                   {"/x/M31_2/f_0001.fits", "M31_2"},
                   {"/x/m31_2/f_0001.fits", "M31_2"},
                   {"/x/NGC_7000/f_0001.fits", "NGC 7000"},
                   {"/x/IC_1396/f_0001.fits", "IC 1396"},
                   {"/x/Sh2_155/f_0001.fits", "Sh2-155"},
                   {"/x/Leo/f_0001.fits", "Unknown"},
                   {"/x/Veil/f_0001.fits", "Veil"},
                   {"/x/Kraków/f_0001.fits", "Unknown"},
                   {"/x/WIEŚ/f_0001.fits", "Unknown"},
                   {"/x/Redcat51/f_0001.fits", "Unknown"},
                   {"/home/u/f_0001.fits", "Unknown"}})
        EXPECT_EQ(guessTargetFromPath(c.path), c.want) << c.path;
}

TEST(Predicates, WordListsAndMatchKinds) {
    EXPECT_TRUE(isProcessingFileName("Light_2024"));
    EXPECT_TRUE(isProcessingFileName("MasterDark"));
    EXPECT_FALSE(isProcessingFileName("M31_0001"));
    EXPECT_TRUE(isProcessingFolderName("m31 stacked"));
    EXPECT_FALSE(isProcessingFolderName("stackedm31"));
    EXPECT_TRUE(isCalibrationType("dark300s"));
    EXPECT_FALSE(isCalibrationType("3dark"));
    EXPECT_TRUE(isLocationName("my warszawa trip"));
    EXPECT_FALSE(isLocationName("my home"));
    // isGearName tests substrings, so gear words inside ordinary words also match.
    EXPECT_TRUE(isGearName("lazy days")) << "a substring test: 'az'";
    EXPECT_TRUE(isGearName("sxv"));
    EXPECT_TRUE(isFilterName("ha"));
    // Filter names must stand as separate words split by spaces, so a hyphen joining them stops
    // the match.
    EXPECT_TRUE(isFilterName("m31 oiii"));
    EXPECT_FALSE(isFilterName("m31-oiii"));
    EXPECT_TRUE(isDerivedImageName("2024-10-01_21-03-04_slot3"));
    EXPECT_TRUE(isDerivedImageName("target.0001"));
    EXPECT_FALSE(isDerivedImageName("target_01"));
    EXPECT_TRUE(isDeepSkyPhrase("Great Nebula"));
    EXPECT_FALSE(isDeepSkyPhrase("M1"));
    EXPECT_FALSE(isDeepSkyPhrase("1234"));
    EXPECT_TRUE(isKnownDeepSkyName("  The VEIL  "));
    // Only the designation part is normalised, and the panel suffix is kept. A bare "_2" is left
    // unchanged.
    EXPECT_EQ(normalisePanelName("ngc7000_1-2"), "NGC 7000_1-2");
    EXPECT_EQ(normalisePanelName("_2"), "_2");
}

}  // namespace
}  // namespace fh
