/*
 * Tests how a parsed FITS header plus the file's path become a `FitsFileInfo` record: target,
 * site, gear, coordinates, observation time, frame type and whether the file is an integrated
 * product. `header()` builds header bytes with the test builder and parses them. `facts()` runs
 * `extractMetadataFromCustomHeader` on the result. `frameTypeOf` and `isIntegratedFile` are also
 * tested alone, and a file-level test checks the error messages of
 * `extractFitsFileInfoWithConfig`. A final table of realistic headers checks exposure, pixel size,
 * binning and product detection together.
 */
#include "fits/frame_facts.h"

#include <gtest/gtest.h>

#include "support/fits_builder.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::card;

// `EXPECT` rather than `ASSERT` so the helper can return a value. On a parse failure the test is
// marked failed and whatever the parser left in `h` is returned.
FitsHeader header(const std::vector<std::string>& cards) {
    std::string bytes = test::fitsFile(cards);
    ByteReader r(bytes);
    FitsHeader h;
    EXPECT_TRUE(parseFitsHeader(r, h));
    return h;
}

// The default path puts the frame in an M31 folder, which is the name the target tests expect
// whenever the header gives no usable object.
FitsFileInfo facts(const std::vector<std::string>& cards, const std::string& path = "/data/M31/Light/f_001.fits") {
    return extractMetadataFromCustomHeader(header(cards), path);
}

TEST(FrameFacts, TargetName) {
    struct Case { std::string card; std::string want; };
    // Only exactly "unknown" is matched case-sensitively: "Unknown" falls back but "unknown" is
    // kept. Panel names followed by a number fall back, while "Panel A" is kept. An integer OBJECT
    // is turned into its text.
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
    // OBSERVAT wins over SITE, and an empty OBSERVAT passes on to SITE. TELESCOP is used only when
    // no site keyword exists: a present but empty one gives an empty string. "Unknown" appears
    // only when nothing is given at all.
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
    // Focal length and binning accept integers, reals and numeric text such as "'800'" or "2.0".
    // Non-numeric text gives a focal length of 0 and a binning of 1.
    for (const auto& c : std::vector<Case>{{{card("FOCALLEN", "800"), card("XBINNING", "2")}, 800, 2},
                                           {{card("FOCALLEN", "800.")}, 800, 1},
                                           {{card("FOCALLEN", "'800'"), card("XBINNING", "2.0")}, 800, 2},
                                           {{card("FOCALLEN", "'long'"), card("XBINNING", "'x'")}, 0, 1}}) {
        auto f = facts(c.cards);
        EXPECT_EQ(f.Gear.FocalLength, c.focal);
        EXPECT_EQ(f.Gear.Binning, c.binning);
    }
    // The full light-frame fixture checks the string and pixel fields that the small cases above
    // leave at their defaults.
    auto f = facts(test::lightCards("M31"));
    EXPECT_EQ(f.Gear.Telescope, "RedCat 51");
    EXPECT_EQ(f.Gear.Camera, "ZWO ASI2600MM Pro");
    EXPECT_EQ(f.Gear.PixelSize, 3.76);
    EXPECT_EQ(f.Gear.ImageWidth, 6248);
    EXPECT_EQ(f.Gear.ImageHeight, 4176);
    EXPECT_EQ(f.FrameType, "light");
    EXPECT_FALSE(f.Integrated);
}

// Each coordinate takes the first candidate keyword whose value parses to a non-zero number. A
// zero SITELAT passes on to LATITUDE, but a lone zero stays 0. Unparsable sexagesimal text also
// passes on, here to the numeric text "'45.5'".
TEST(FrameFacts, CoordinatesTakeTheFirstNonZero) {
    EXPECT_EQ(facts({card("SITELAT", "0.0"), card("LATITUDE", "48.2")}).LocationLatitude, 48.2);
    EXPECT_EQ(facts({card("SITELAT", "0")}).LocationLatitude, 0);
    EXPECT_EQ(facts({card("SITELAT", "'+45 30 00'"), card("OBSLAT", "'45.5'")}).LocationLatitude, 45.5);
    // -0.5 is non-zero, so SITELONG wins over OBS-LON. The zero SITEELEV yields to ALTITUDE.
    auto f = facts({card("SITELONG", "-0.5"), card("OBS-LON", "9"), card("SITEELEV", "0"), card("ALTITUDE", "312")});
    EXPECT_EQ(f.LocationLongitude, -0.5);
    EXPECT_EQ(f.LocationElevation, 312);
    EXPECT_EQ(facts({card("RA", "10.684"), card("DEC", "'41.27'")}).DEC, 41.27);
}

// A full date-and-time value is read as UTC with a zero offset.
TEST(FrameFacts, ObservationTime) {
    auto f = facts({card("DATE-OBS", "'2024-03-05T21:14:07'")});
    EXPECT_EQ(f.DateTime.unixSeconds, 1709673247);
    EXPECT_EQ(f.DateTime.offsetSeconds, 0);
    // A value with no time part, a blank separator instead of "T", or an empty value falls back to
    // the current time. This is checked by requiring a result no earlier than a clock reading
    // taken before the calls.
    Time before = now();
    for (const char* bad : {"'2024-03-05'", "'2024-03-05 21:14:07'", "''"}) {
        auto g = facts({card("DATE-OBS", bad)});
        EXPECT_GE(g.DateTime.unixSeconds, before.unixSeconds) << bad;
    }
}

TEST(FrameTypeOf, HeaderThenFileThenFolder) {
    struct Case { std::vector<std::string> cards; const char* path; const char* want; };
    // A header that says light yields to a path naming another type, whether a Flats folder or
    // "dark" in the file name. A dark header holds against a Flats folder. A Lights folder gives
    // light even when the file name contains "dark". An unrecognised IMAGETYP passes on to
    // OBSTYPE, FRAME "'Object'" counts as light, and with no clue at all the result is empty.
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
    // A file counts as a product for any of these: floating-point `BITPIX`, an `EXPTIME` of 900
    // (600 is not enough), an `IMAGETYP` that names stacking or integration, or a path containing
    // "master", "session" or a trailing "_st"/"-ST" marker in either case.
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
    // With a null header only the path is consulted, here a Stacked folder.
    EXPECT_TRUE(isIntegratedFile(nullptr, "/x/Stacked/a.fits"));
}

TEST(ExtractFitsFileInfo, ReadsFilesAndReportsFailures) {
    test::TempDir dir;
    // The 100000 argument adds data after the header, so a successful parse is shown to stop at
    // the header rather than read the whole file.
    test::writeFile(dir / "M31/good.fits", test::fitsFile(test::lightCards("M31"), 100000));
    test::writeFile(dir / "empty.fits", "");
    test::writeFile(dir / "short.fits", std::string(100, 'x'));
    // Over a megabyte of cards with no END card.
    std::string noEnd;
    while (noEnd.size() < 1100000) noEnd += card("K", "1");
    test::writeFile(dir / "noend.fits", noEnd);

    // Header parse errors come back wrapped in "failed to parse FITS header: ". A file that cannot
    // be opened reports "open <path>: no such file or directory" instead.
    auto good = extractFitsFileInfoWithConfig(dir / "M31/good.fits", kHeaderByteLimit);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Object, "M31");
    EXPECT_EQ(good->Location, "Backyard");

    auto empty = extractFitsFileInfoWithConfig(dir / "empty.fits", kHeaderByteLimit);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "failed to parse FITS header: error reading FITS header: file is empty");

    // Both a file too short for one card and a long file with no END card give the same
    // unexpected-EOF message.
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

namespace fh {
namespace {

// Headers in the shapes real capture, smart-telescope and stacking programs write (written from
// what those programs are known to put in their headers): the frame type, the exposure, the pixel
// size, the binning and whether the file is a product rather than a raw frame.
TEST(RealHeaders, ExposurePixelSizeBinningAndProducts) {
    using test::rawCard;
    // Prepends the structural cards every case needs, with `BITPIX` 16 unless a case overrides it.
    // `OBJECT` is set so the target never comes from the path.
    const auto base = [](std::vector<std::string> cards, int bitpix = 16) {
        cards.insert(cards.begin(), {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)), card("NAXIS", "2"),
                                     card("NAXIS1", "4144"), card("NAXIS2", "2822"), card("OBJECT", "'M 31'")});
        return cards;
    };
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        std::string type;
        std::optional<double> exposure;
        double pixel;
        std::pair<int64_t, int64_t> binning;
        bool product;
    };
    // Exposure comes from `EXPOSURE`, `EXPTIME` or `EXP`, and a stack reports its per-frame
    // `EXPTIME` (10) rather than `TOTALEXP`. Pixel size comes from `XPIXSZ` or `PIXSIZE1`, and the
    // text "'2*2'" in `BINNING` gives 2 by 2. A file is marked as a product by a `STACKCNT` above
    // 1, a third colour axis, a master `IMAGETYP`, floating-point data, a "Stacked" history line,
    // or a long exposure alone. A 601-second light frame still counts as raw.
    const std::vector<Case> cases{
        {"capture suite writing both", base({card("IMAGETYP", "'LIGHT'"), card("EXPOSURE", "120."), card("EXPTIME", "120."),
                                             card("XPIXSZ", "3.76"), card("XBINNING", "1"), card("YBINNING", "1")}),
         "light", 120, 3.76, {1, 1}, false},
        {"EXPOSURE only", base({card("IMAGETYP", "'Light Frame'"), card("EXPOSURE", "60.0"), card("XPIXSZ", "2.9")}),
         "light", 60, 2.9, {1, 1}, false},
        {"EXP only", base({card("IMAGETYP", "'LIGHT'"), card("EXP", "30")}), "light", 30, 0, {1, 1}, false},
        {"INDI CCD, 900 s narrowband", base({card("FRAME", "'Light'"), card("EXPTIME", "9.000000E+02"),
                                             card("PIXSIZE1", "9.0"), card("PIXSIZE2", "9.0"), card("XBINNING", "1"),
                                             card("YBINNING", "1"), card("FILTER", "'Ha'")}),
         "light", 900, 9.0, {1, 1}, false},
        {"older CCD software, BINNING text", base({card("IMAGETYP", "'Light Frame'"), card("EXPOSURE", "1800.0"),
                                                    card("BINNING", "'2*2'"), card("XPIXSZ", "6.8")}),
         "light", 1800, 6.8, {2, 2}, false},
        {"raw light just over 600 s", base({card("IMAGETYP", "'Light Frame'"), card("EXPTIME", "601")}), "light", 601, 0,
         {1, 1}, false},
        {"stack count of one is one frame", base({card("IMAGETYP", "'Light'"), card("EXPTIME", "10"), card("STACKCNT", "1")}),
         "light", 10, 0, {1, 1}, false},
        {"smart telescope stack", base({card("IMAGETYP", "'Light'"), card("EXPTIME", "10.0"), card("STACKCNT", "187"),
                                        card("TOTALEXP", "1870.0"), card("XPIXSZ", "2.9")}),
         "light", 10, 2.9, {1, 1}, true},
        {"live stack, RGB cube of 32-bit integers",
         base({card("NAXIS", "3"), card("NAXIS3", "3"), card("EXPTIME", "280"), card("SUBEXP", "8")}, 32), "", 280, 0,
         {1, 1}, true},
        {"processing suite master light", base({card("IMAGETYP", "'Master Light'"), card("EXPTIME", "300"),
                                                card("NCOMBINE", "40"), rawCard("HISTORY ImageIntegration.numberOfImages: 40")},
                                               -32),
         "", 300, 0, {1, 1}, true},
        {"stacked, said only in its history", base({card("EXPTIME", "120"), rawCard("HISTORY Stacked 30 frames")}), "",
         120, 0, {1, 1}, true},
        {"debayered colour export of one frame",
         base({card("NAXIS", "3"), card("NAXIS3", "3"), card("IMAGETYP", "'Light'"), card("EXPTIME", "60")}), "light", 60,
         0, {1, 1}, true},
        {"a long product that says nothing about itself", base({card("EXPTIME", "1200")}), "", 1200, 0, {1, 1}, true},
        {"nothing about the exposure", base({card("IMAGETYP", "'Dark Frame'")}), "dark", std::nullopt, 0, {1, 1}, false},
    };
    for (const Case& c : cases) {
        const FitsHeader h = header(c.cards);
        const FitsFileInfo f = extractMetadataFromCustomHeader(h, "/data/M31/night/f_001.fits");
        // An empty expected type means the frame type is not checked for that case.
        if (!c.type.empty()) {
            EXPECT_EQ(f.FrameType, c.type) << c.name;
        }
        EXPECT_EQ(exposureSeconds(h), c.exposure) << c.name;
        EXPECT_DOUBLE_EQ(f.Gear.PixelSize, c.pixel) << c.name;
        // `binningOf` returns the X and Y factors, and the record's single binning field must
        // equal the X factor.
        EXPECT_EQ(binningOf(h), c.binning) << c.name;
        EXPECT_EQ(f.Gear.Binning, c.binning.first) << c.name;
        EXPECT_EQ(f.Integrated, c.product) << c.name;
    }
}

}  // namespace
}  // namespace fh
