/*
 * Checks how an upload request is built from a FITS frame: header values and their defaults, the
 * checksum over a file prefix, RA/DEC text, NINA JSON sidecars matched by file name or exposure
 * time, and pre-matching over file groups. Loaded sidecar entries and the match counters are
 * process-wide state, so the fixture clears them before and after every test. Each test writes
 * synthetic frames into a temporary directory with frame() and turns them into requests with
 * build().
 */
#include "fits/upload_record.h"

#include <limits>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "fits/nina_sidecars.h"
#include "support/fits_builder.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::card;

// Fixture shared by the tests that need a temporary directory and a clean NINA metadata state.
class UploadRecordTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Reset on both sides so entries loaded by one test, and the counters they drive, never reach
    // the next.
    void SetUp() override { resetNinaMetadata(); }
    void TearDown() override { resetNinaMetadata(); }

    // Writes a FITS file built from the given header cards into the temp directory and returns its
    // path; data is passed to fitsFile to size the frame, and the checksum test uses 5000 and
    // 200000 to fall below and above the 51200-byte prefix.
    std::string frame(const std::string& name, const std::vector<std::string>& cards, size_t data = 60000) {
        std::string path = dir / name;
        test::writeFile(path, test::fitsFile(cards, data));
        return path;
    }
    // An empty override leaves the header's OBJECT as the target name. On failure the error text
    // is reported and an empty request returned, so the test's later expectations fail instead of
    // dereferencing nothing.
    NinaUploadRequest build(const std::string& path, const std::string& override = "") {
        auto r = extractFitsDataWithObjectOverride(path, true, kChecksumPrefix, 1048576, override);
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : NinaUploadRequest{};
    }
};

// Reference SHA-256 of a string as lowercase hex, two digits per digest byte; buf holds two digits
// plus the terminator.
std::string sha256Hex(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        out += buf;
    }
    return out;
}

// With no sidecars loaded, every field not in the header takes a fixed default: gain 100, offset
// 50, camera temperature -10, the text "NaN" for missing optical measurements, and so on.
TEST_F(UploadRecordTest, DefaultsWithoutSidecars) {
    auto r = build(frame("M31_001.fits", {card("XBINNING", "2"), card("OBJECT", "'M31'"),
                                          card("DATE-OBS", "'2024-03-05T21:14:07+01:00'")}));
    const auto& im = r.imageMetaDataRecord;
    // XBINNING 2 with no YBINNING gives "2x1".
    EXPECT_EQ(im.Binning, "2x1");
    EXPECT_EQ(im.Gain, 100);
    EXPECT_EQ(im.Offset, 50);
    EXPECT_EQ(im.CameraTemp, -10);
    EXPECT_EQ(im.Duration, 1);
    EXPECT_EQ(im.FWHM, "NaN");
    EXPECT_EQ(im.Eccentricity, "NaN");
    EXPECT_EQ(im.RotatorPosition, "NaN");
    EXPECT_FALSE(im.FocuserPosition);
    // The local start keeps the header's wall time cut to minutes, while the UTC form below
    // applies the +01:00 offset (21:14:07 becomes 20:14:07) and writes six fraction digits.
    EXPECT_EQ(im.ExposureStart, "2024-03-05 21:14");
    EXPECT_EQ(im.ExposureStartUTC, "2024-03-05T20:14:07.000000Z");
    EXPECT_EQ(r.weatherRecord.Temperature, 15);
    EXPECT_EQ(r.weatherRecord.Pressure, 1013.25);
    EXPECT_EQ(r.weatherRecord.SkyQuality, "NaN");
    EXPECT_EQ(r.acquisitionMetaDataRecord.TargetName, "M31");
    EXPECT_EQ(r.acquisitionMetaDataRecord.TelescopeName, "Unknown");
    EXPECT_EQ(r.acquisitionMetaDataRecord.BitDepth, 16);
    EXPECT_EQ(ninaCounters().imageUnmatched, 0) << "not counted when nothing was loaded";
}

// Header numbers are used where present and the override replaces the header's OBJECT ("Andromeda"
// becomes "M31").
TEST_F(UploadRecordTest, HeaderValuesAndOverride) {
    auto r = build(frame("a.fits", {card("FOCUSPOS", "12345.7"), card("OBJCTROT", "12.5"), card("RA", "359.9999"),
                                    card("DEC", "-0.5"), card("OBJECT", "'Andromeda'"), card("DATE-OBS", "'garbage'")}),
                   "M31");
    // 12345.7 is truncated, not rounded.
    EXPECT_EQ(r.imageMetaDataRecord.FocuserPosition, 12345);
    EXPECT_EQ(r.imageMetaDataRecord.ObjectRot, "12.5");
    // 359.9999° / 15 = 23.999993 h, i.e. 23 h, 59.9996 m, 59.98 s, each part truncated.
    EXPECT_EQ(r.acquisitionMetaDataRecord.RACoordinates, "23h 59m 59s");
    EXPECT_EQ(r.acquisitionMetaDataRecord.DECCoordinates, "-00\u00b0 30' 00\"");
    EXPECT_EQ(r.acquisitionMetaDataRecord.TargetName, "M31");
    // A DATE-OBS that does not parse is passed through unchanged to both start fields.
    EXPECT_EQ(r.imageMetaDataRecord.ExposureStart, "garbage");
    EXPECT_EQ(r.imageMetaDataRecord.ExposureStartUTC, "garbage");
    // A quoted FOCUSPOS is a string card and is not read as a number.
    auto text = build(frame("b.fits", {card("FOCUSPOS", "'12345'")}));
    EXPECT_FALSE(text.imageMetaDataRecord.FocuserPosition);
}

// The checksum hashes the whole file when it is shorter than the prefix and only the first 51200
// bytes otherwise.
TEST_F(UploadRecordTest, ChecksumCoversTheFirst50KiB) {
    std::string small = frame("small.fits", {card("A", "1")}, 5000);
    std::string big = frame("big.fits", {card("A", "1")}, 200000);
    EXPECT_EQ(build(small).Checksum, sha256Hex(test::readFile(small)));
    EXPECT_EQ(build(big).Checksum, sha256Hex(test::readFile(big).substr(0, 51200)));
    EXPECT_EQ(*calculateFastChecksum(big, 51200), sha256Hex(test::readFile(big).substr(0, 51200)));
    // With the flag false the full file is hashed, whatever the prefix size.
    auto whole = extractFitsDataWithFullConfig(big, false, 51200, 1048576);
    EXPECT_EQ(whole->Checksum, sha256Hex(test::readFile(big)));
    auto missing = extractFitsDataWithFullConfig(dir / "none.fits", true, 51200, 1048576);
    // The error text carries the open call's cause.
    EXPECT_EQ(missing.error().message(), "failed to open file: open " + (dir / "none.fits") + ": no such file or directory");
    // substr(0, 0) empties the returned path, so the argument is just dir / "short.fits": a header
    // with no data still parses.
    auto broken = extractFitsDataWithFullConfig(frame("short.fits", {}, 0).substr(0, 0) + (dir / "short.fits"), true, 51200, 1048576);
    EXPECT_TRUE(broken);
    // 100 bytes of 'x' do not hold a full header block, which is reported as unexpected EOF.
    test::writeFile(dir / "trunc.fits", std::string(100, 'x'));
    EXPECT_EQ(extractFitsDataWithFullConfig(dir / "trunc.fits", true, 51200, 1048576).error().message(),
              "failed to parse FITS header: error reading FITS header: unexpected EOF");
}

TEST(FormatCoordinates, TruncatedParts) {
    // 10.6847 / 15 = 0.71231 h: 0 h, 42.74 m, 44.3 s. For DEC, 0.2689° is 16.13', leaving 8.04".
    EXPECT_EQ(formatRA(10.6847), "00h 42m 44s");
    EXPECT_EQ(formatDEC(41.2689), "41\u00b0 16' 08\"");
    // 0.3911° is 23' 27.96", and every part is truncated.
    EXPECT_EQ(formatDEC(-5.3911), "-05\u00b0 23' 27\"");
}

// Values outside 0..360 for RA or -90..90 for DEC, and any non-finite value, give the all-zero
// text; both range ends are inclusive.
TEST(FormatCoordinates, OutOfRangeAndNonFiniteCountAsMissing) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double ra : {1.0e12, -1.0e12, -0.5, 360.5, inf, -inf, nan})
        EXPECT_EQ(formatRA(ra), "00h 00m 00s") << ra;
    // 360 exactly is kept and printed as 24h rather than wrapping to 00h.
    EXPECT_EQ(formatRA(360), "24h 00m 00s");
    for (double dec : {-3.0e10, 3.0e10, 90.5, -90.5, inf, nan}) EXPECT_EQ(formatDEC(dec), "00\u00b0 00' 00\"") << dec;
    EXPECT_EQ(formatDEC(-90), "-90\u00b0 00' 00\"");
}

// Loads two image sidecars and one weather sidecar, then builds three frames that match by file
// name, by time only, and not at all.
TEST_F(UploadRecordTest, SidecarsByNameTimeAndWeather) {
    // The second entry uses lowercase keys and is still read, as the entry count and the time
    // match below show.
    test::writeFile(dir / "nina/ImageMetaData.json", R"([
      {"FilePath": "C:\\Astro\\M31\\M31_0001.fits", "ExposureStart": "2024-03-05T21:00:00.5", "HFR": 2.5,
       "DetectedStars": 900, "FWHM": 3.1, "Eccentricity": "NaN", "FocuserPosition": "10234", "FocuserTemp": 0,
       "Airmass": 1.2, "PierSide": "East", "RotatorPosition": "NaN"},
      {"filepath": "renamed_before.fits", "exposurestart": "2024-03-05T22:00:00", "hfr": 3}
    ])");
    // A numbered ImageMetaData_2.json is found alongside ImageMetaData.json, giving 2 files and 3
    // entries.
    test::writeFile(dir / "nina/ImageMetaData_2.json", R"([{"FilePath": "/x/M31_0003.fits", "HFR": 2}])");
    test::writeFile(dir / "nina/WeatherData.json", R"([
      {"ExposureStart": "2024-03-05T21:00:00.5", "Temperature": 3.5, "SkyQuality": 21.3, "ExposureStartUTC": null},
      {"ExposureStart": "2024-03-05T22:00:00.50", "Temperature": 9}
    ])");
    // The loader reports what it found on stdout; capture it to check the summary lines.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loadMetadataFromPath(dir / "nina"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Found 2 ImageMetaData file(s)\n"), std::string::npos);
    EXPECT_NE(out.find("Loaded 3 metadata entries from NINA ImageMetadata.json\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Total loaded: 3 image metadata entries, 2 weather entries\n"), std::string::npos);

    // Matches the first entry by base name: the Windows path C:\Astro\M31\M31_0001.fits ends in
    // this file's name.
    auto byName = build(frame("M31_0001.fits", {card("DATE-OBS", "'2024-03-05T21:00:00'"), card("FOCTEMP", "4")}));
    EXPECT_EQ(byName.imageMetaDataRecord.HFR, 2.5);
    // Sidecar numbers are formatted with four decimals, and the text "NaN" stays "NaN".
    EXPECT_EQ(byName.imageMetaDataRecord.FWHM, "3.1000");
    EXPECT_EQ(byName.imageMetaDataRecord.Eccentricity, "NaN");
    // The sidecar gives FocuserPosition as text, which is still read as a number.
    EXPECT_EQ(byName.imageMetaDataRecord.FocuserPosition, 10234);
    EXPECT_EQ(byName.imageMetaDataRecord.FocuserTemp, 4) << "NINA's 0 falls back to the header";
    EXPECT_EQ(byName.imageMetaDataRecord.PierSide, "East");
    EXPECT_EQ(byName.imageMetaDataRecord.Airmass, 1.2);
    // The weather entry is found through the matched image entry's ExposureStart text
    // "2024-03-05T21:00:00.5", which differs from this frame's DATE-OBS.
    EXPECT_EQ(byName.weatherRecord.Temperature, 3.5);
    EXPECT_EQ(byName.weatherRecord.SkyQuality, "21.3000");
    // A JSON null gives an empty string.
    EXPECT_EQ(byName.weatherRecord.ExposureStartUTC, "");

    // No name matches, but 22:00:00.9 matches the entry timed 22:00:00 to the second; that entry's
    // "22:00:00" differs from the weather key "22:00:00.50".
    auto byTime = build(frame("other_name.fits", {card("DATE-OBS", "'2024-03-05T22:00:00.9'")}));
    EXPECT_EQ(byTime.imageMetaDataRecord.HFR, 3) << "matched by time, fraction ignored";
    EXPECT_EQ(byTime.weatherRecord.Temperature, 15) << "weather keys differ in their fraction digits";

    auto none = build(frame("nomatch.fits", {card("DATE-OBS", "'2024-03-06T01:00:00'")}));
    EXPECT_EQ(none.imageMetaDataRecord.HFR, 0);
    // Three frames: two image matches and one miss; weather was tried only for the two image
    // matches, one hit and one miss.
    auto& c = ninaCounters();
    EXPECT_EQ(c.imageMatched, 2);
    EXPECT_EQ(c.imageUnmatched, 1);
    EXPECT_EQ(c.weatherMatched, 1);
    EXPECT_EQ(c.weatherUnmatched, 1);
}

// Covers a sidecar that fails to parse, paths that cannot be stat'ed, timestamp normalisation and
// how a focuser position is read from either JSON form.
TEST_F(UploadRecordTest, SidecarErrors) {
    // HFR given as the text "NaN" fails to parse, unlike the FWHM "NaN" accepted further down.
    test::writeFile(dir / "bad/ImageMetaData.json", R"([{"HFR": "NaN"}])");
    testing::internal::CaptureStdout();
    // A bad file inside a directory is only a warning; the directory load still succeeds.
    EXPECT_TRUE(loadMetadataFromDirectory(dir / "bad"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  Warning: failed to load ImageMetaData.json: failed to parse metadata JSON: "), std::string::npos) << out;
    EXPECT_EQ(loadMetadataFromPath(dir / "missing").error().message(),
              "metadata path not found: stat " + (dir / "missing") + ": no such file or directory");
    // The real cause, not always "no such file": a path through a file.
    test::writeFile(dir / "plain.txt", "x");
    EXPECT_EQ(loadMetadataFromPath(dir / "plain.txt/x").error().message(),
              "metadata path not found: stat " + (dir / "plain.txt/x") + ": not a directory");
    EXPECT_EQ(loadNinaImageMetadata(dir / "plain.txt/x").error().message(),
              "metadata file not found: stat " + (dir / "plain.txt/x") + ": not a directory");
    test::writeFile(dir / "ok.json", R"([{"FWHM": "NaN", "FocuserPosition": 10234.9}])");
    EXPECT_TRUE(loadNinaImageMetadata(dir / "ok.json"));
    // Converted to UTC and the fraction dropped; text that does not parse comes back unchanged.
    EXPECT_EQ(normalizeTimestamp("2024-03-05T21:14:07.9+01:00"), "2024-03-05T20:14:07Z");
    EXPECT_EQ(normalizeTimestamp("nope"), "nope");
    // Numbers are truncated, digit text is parsed, and the text "NaN" or an empty value gives no
    // position.
    for (auto [v, want] : std::vector<std::pair<NumberOrText, std::optional<int64_t>>>{
             {{NumberOrText::Kind::Number, 10234, ""}, 10234},
             {{NumberOrText::Kind::Number, 10234.9, ""}, 10234},
             {{NumberOrText::Kind::Text, 0, "10234"}, 10234},
             {{NumberOrText::Kind::Text, 0, "NaN"}, std::nullopt},
             {{}, std::nullopt}}) {
        NinaImageMetaDataEntry e;
        e.FocuserPosition = v;
        EXPECT_EQ(getFocuserPositionFromNina(&e), want);
    }
}

// An empty group list gives no result. With one entry loaded, a.fits matches by name, b.fits by
// its time equal to the entry's ExposureStart, and c.fits not at all.
TEST_F(UploadRecordTest, PreMatch) {
    EXPECT_FALSE(preMatchMetadata({}, {}));
    test::writeFile(dir / "ImageMetaData.json", R"([{"FilePath": "a.fits", "ExposureStart": "2024-01-01T00:00:00"}])");
    ASSERT_TRUE(loadNinaImageMetadata(dir / "ImageMetaData.json"));
    auto g = std::make_shared<FitsGroup>();
    FitsFileInfo a, b, c;
    a.FilePath = "/x/a.fits";
    b.FilePath = "/x/b.fits";
    b.DateTime = *parseDateTime("2024-01-01T00:00:00Z");
    c.FilePath = "/x/c.fits";
    g->Files = {a, b, c};
    auto r = preMatchMetadata({g}, {});
    EXPECT_EQ(r->totalFiles, 3);
    EXPECT_EQ(r->filenameMatch, 1);
    EXPECT_EQ(r->timeMatch, 1);
    EXPECT_EQ(r->noMatch, 1);
    // With a second argument of {0}, no files are counted.
    EXPECT_EQ(preMatchMetadata({g}, {0})->totalFiles, 0);
}

}  // namespace
}  // namespace fh
