#include "fits/frame_facts.h"

#include <gtest/gtest.h>

#include "support/fits_builder.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::card;

FitsHeader header(const std::vector<std::string>& cards) {
    std::string bytes = test::fitsFile(cards);
    ByteReader r(bytes);
    FitsHeader h;
    EXPECT_TRUE(parseFitsHeader(r, h));
    return h;
}

FitsFileInfo facts(const std::vector<std::string>& cards, const std::string& path = "/data/M31/Light/f_001.fits") {
    return extractMetadataFromCustomHeader(header(cards), path);
}

TEST(FrameFacts, TargetName) {
    struct Case { std::string card; std::string want; };
    for (const auto& c : std::vector<Case>{{card("OBJECT", "'M 31'"), "M 31"},
                                           {card("OBJECT", "'unknown'"), "unknown"},
                                           {card("OBJECT", "'Unknown'"), "M31"},
                                           {card("OBJECT", "'Panel_3'"), "M31"},
                                           {card("OBJECT", "'PAN-12'"), "M31"},
                                           {card("OBJECT", "'Panel 2'"), "M31"},
                                           {card("OBJECT", "''"), "M31"},
                                           {card("OBJECT", "'M42/M43'"), "M42/M43"},
                                           {card("OBJECT", "'Panel A'"), "Panel A"},
                                           {card("OBJECT", "42"), "42"},
                                           {card("OTHER", "1"), "M31"}})
        EXPECT_EQ(facts({c.card}).Object, c.want) << c.card;
}

TEST(FrameFacts, SiteName) {
    struct Case { std::vector<std::string> cards; const char* want; };
    for (const auto& c : std::vector<Case>{{{card("OBSERVAT", "'Home'"), card("SITE", "'Other'")}, "Home"},
                                           {{card("OBSERVAT", "'  '"), card("SITE", "'Field'")}, "Field"},
                                           {{card("OBSERVER", "'Ada'")}, "Ada"},
                                           {{card("OBSERVAT", "''"), card("TELESCOP", "'RC8'")}, ""},
                                           {{card("TELESCOP", "'RC8'")}, "RC8"},
                                           {{card("TELESCOP", "''")}, ""},
                                           {{}, "Unknown"}})
        EXPECT_EQ(facts(c.cards).Location, c.want);
}

TEST(FrameFacts, GearForms) {
    struct Case { std::vector<std::string> cards; double focal; int64_t binning; };
    for (const auto& c : std::vector<Case>{{{card("FOCALLEN", "800"), card("XBINNING", "2")}, 800, 2},
                                           {{card("FOCALLEN", "800.")}, 800, 1},
                                           {{card("FOCALLEN", "'800'"), card("XBINNING", "2.0")}, 800, 2},
                                           {{card("FOCALLEN", "'long'"), card("XBINNING", "'x'")}, 0, 1}}) {
        auto f = facts(c.cards);
        EXPECT_EQ(f.Gear.FocalLength, c.focal);
        EXPECT_EQ(f.Gear.Binning, c.binning);
    }
    auto f = facts(test::lightCards("M31"));
    EXPECT_EQ(f.Gear.Telescope, "RedCat 51");
    EXPECT_EQ(f.Gear.Camera, "ZWO ASI2600MM Pro");
    EXPECT_EQ(f.Gear.PixelSize, 3.76);
    EXPECT_EQ(f.Gear.ImageWidth, 6248);
    EXPECT_EQ(f.Gear.ImageHeight, 4176);
    EXPECT_EQ(f.FrameType, "light");
    EXPECT_FALSE(f.Integrated);
}

TEST(FrameFacts, CoordinatesTakeTheFirstNonZero) {
    EXPECT_EQ(facts({card("SITELAT", "0.0"), card("LATITUDE", "48.2")}).LocationLatitude, 48.2);
    EXPECT_EQ(facts({card("SITELAT", "0")}).LocationLatitude, 0);
    EXPECT_EQ(facts({card("SITELAT", "'+45 30 00'"), card("OBSLAT", "'45.5'")}).LocationLatitude, 45.5);
    auto f = facts({card("SITELONG", "-0.5"), card("OBS-LON", "9"), card("SITEELEV", "0"), card("ALTITUDE", "312")});
    EXPECT_EQ(f.LocationLongitude, -0.5);
    EXPECT_EQ(f.LocationElevation, 312);
    EXPECT_EQ(facts({card("RA", "10.684"), card("DEC", "'41.27'")}).DEC, 41.27);
}

TEST(FrameFacts, ObservationTime) {
    auto f = facts({card("DATE-OBS", "'2024-03-05T21:14:07'")});
    EXPECT_EQ(f.DateTime.unixSeconds, 1709673247);
    EXPECT_EQ(f.DateTime.offsetSeconds, 0);
    Time before = now();
    for (const char* bad : {"'2024-03-05'", "'2024-03-05 21:14:07'", "''"}) {
        auto g = facts({card("DATE-OBS", bad)});
        EXPECT_GE(g.DateTime.unixSeconds, before.unixSeconds) << bad;
    }
}

TEST(FrameTypeOf, HeaderThenFileThenFolder) {
    struct Case { std::vector<std::string> cards; const char* path; const char* want; };
    for (const auto& c : std::vector<Case>{
             {{card("IMAGETYP", "'Light Frame'")}, "/d/Flats/M31_001.fits", "flat"},
             {{card("IMAGETYP", "'Dark Frame'")}, "/d/Flats/M31_001.fits", "dark"},
             {{}, "/d/x/Bias_001.fits", "bias"},
             {{}, "/d/M31/M31_001.fits", ""},
             {{card("FRAME", "'Object'")}, "/d/M31/M31_001.fits", "light"},
             {{card("IMAGETYP", "'Master Dark'")}, "/d/M31/a.fits", "dark"},
             {{card("IMAGETYP", "'LIGHT'")}, "/d/M31/dark-300s.fit", "dark"},
             {{card("IMAGETYP", "'Tricolor'"), card("OBSTYPE", "'FLAT'")}, "/d/a.fits", "flat"},
             {{}, "/d/Lights/_dark.fits", "light"},
         })
        EXPECT_EQ(frameTypeOf(header(c.cards), c.path), c.want) << c.path;
}

TEST(IntegratedProducts, HeaderAndPathRules) {
    struct Case { std::vector<std::string> cards; const char* path; bool want; };
    for (const auto& c : std::vector<Case>{
             {{card("BITPIX", "-32")}, "/d/a.fits", true},
             {{card("EXPTIME", "900")}, "/d/a.fits", true},
             {{card("EXPTIME", "600")}, "/d/a.fits", false},
             {{card("IMAGETYP", "'Stacked Light'")}, "/d/a.fits", true},
             {{card("IMAGETYP", "'INTEGRATION'")}, "/d/a.fits", true},
             {{}, "/d/master_darks/a.fits", true},
             {{}, "/d/M31-session_1.fits", true},
             {{}, "/d/M31/frame_st", true},
             {{}, "/d/M31/drizzle-ST.fits", true},
             {{}, "/d/M31/Light_001.fits", false},
         })
        {
            FitsHeader h = header(c.cards);
            EXPECT_EQ(isIntegratedFile(&h, c.path), c.want) << c.path;
        }
    EXPECT_TRUE(isIntegratedFile(nullptr, "/x/Stacked/a.fits"));
}

TEST(ExtractFitsFileInfo, ReadsFilesAndReportsFailures) {
    test::TempDir dir;
    test::writeFile(dir / "M31/good.fits", test::fitsFile(test::lightCards("M31"), 100000));
    test::writeFile(dir / "empty.fits", "");
    test::writeFile(dir / "short.fits", std::string(100, 'x'));
    std::string noEnd;
    while (noEnd.size() < 1100000) noEnd += card("K", "1");
    test::writeFile(dir / "noend.fits", noEnd);

    auto good = extractFitsFileInfoWithConfig(dir / "M31/good.fits", kHeaderByteLimit);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Object, "M31");
    EXPECT_EQ(good->Location, "Backyard");

    auto empty = extractFitsFileInfoWithConfig(dir / "empty.fits", kHeaderByteLimit);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "failed to parse FITS header: error reading FITS header: file is empty");

    for (const char* name : {"short.fits", "noend.fits"}) {
        auto r = extractFitsFileInfoWithConfig(dir / name, kHeaderByteLimit);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message(), "failed to parse FITS header: error reading FITS header: unexpected EOF");
    }
    auto missing = extractFitsFileInfoWithConfig(dir / "none.fits", kHeaderByteLimit);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "open " + (dir / "none.fits") + ": no such file or directory");
}

}  // namespace
}  // namespace fh
