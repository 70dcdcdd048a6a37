// Batch uploads against the local test server: what arrives, what fails, what is refused.
#include <cmath>
#include <map>
#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/devserver.h"
#include "support/fits_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::card;
// Path of the program under test, given by the FRAMEHAUL_BIN definition; run puts it in front of
// each argument list.
const std::string kBin = FRAMEHAUL_BIN;

// Frames shot with the seeded rig #12 (RedCat 51, ZWO ASI585MC Pro, 250 mm, 2.9 µm).
std::vector<std::string> redcatCards(const std::string& object, const std::string& type = "'Light Frame'",
                                     double focal = 250) {
    // Cards matching equipment #12 in the seed (focal length 250 mm, 2.9 µm pixels) so frames
    // agree with -equipment-id 12; passing another focal length is how a group is made to
    // contradict that equipment.
    return {card("SIMPLE", "T"),          card("BITPIX", "16"),
            card("NAXIS1", "3840"),        card("NAXIS2", "2160"),
            card("OBJECT", "'" + object + "'"), card("OBSERVAT", "'Home'"),
            card("IMAGETYP", type),        card("EXPTIME", "120."),
            card("DATE-OBS", "'2024-03-05T21:14:07'"),
            card("TELESCOP", "'RedCat 51'"), card("INSTRUME", "'ZWO ASI585MC Pro'"),
            card("FOCALLEN", std::to_string(focal)), card("XPIXSZ", "2.9")};
}

// Each test gets a fresh temporary home, so stored login, settings and server records of one test
// cannot reach another; frames are written under home/data.
class Batch : public ::testing::Test {
protected:
    test::TempDir home;
    std::string data = home / "data";

    // Writes n frames named object_000i.fits; the FRAMENO card makes the bytes, and so the
    // checksum, of each file distinct.
    void frames(const std::string& folder, const std::string& object, int n, const std::string& type = "'Light Frame'",
                double focal = 250) {
        for (int i = 1; i <= n; ++i) {
            auto cards = redcatCards(object, type, focal);
            cards.push_back(card("FRAMENO", std::to_string(i)));  // every frame its own checksum
            test::writeFile(data + "/" + folder + "/" + object + "_000" + std::to_string(i) + ".fits",
                            test::fitsFile(cards, 3000));
        }
    }
    // A stored login and defaults for this server are written before every run, and HOME points at
    // the temporary home so the program reads only those files, with CORVANE_SERVER set to the
    // server's URL.
    test::ProcessResult run(const test::DevServer& server, std::vector<std::string> args) {
        test::writeStoredLogin(home.path(), server.url());
        test::ensureStoredDefaults(home.path(), server.url());
        args.insert(args.begin(), kBin);
        return test::runProcess(args, {{"HOME", home.path()}, {"CORVANE_SERVER", server.url()}});
    }
    // Parses the JSON record the dev server writes of the uploads it accepted.
    nlohmann::json received(const std::string& record) { return nlohmann::json::parse(test::readFile(record)); }
};

TEST_F(Batch, EveryFrameArrivesOnceWithItsRecordAndNormalisedName) {
    // Two light targets spelled two ways plus one folder of flats, which are skipped by default,
    // so 11 of the 16 frames form groups.
    frames("m31", "m31", 6);
    frames("ngc", "NGC7000", 5);
    frames("flats", "M31", 5, "'Flat Field'");
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    auto r = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Normalized names: NGC7000 \u2192 NGC 7000, m31 \u2192 M31\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Skipped 5 flat (use -frame-types to include them)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nFound 2 groups:\n  1. M31                               6 files  " + data + "/m31\n"
                         "  2. NGC 7000                          5 files  " + data + "/ngc\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Total:      11 files\nSuccessful: 11\nFailed:     0\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nCompleted in "), std::string::npos);

    // Every upload carries the chosen location and equipment, source, user agent and a
    // 64-character checksum; 11 distinct checksums and 11 uploads show no frame was sent twice.
    auto uploads = received(record)["uploads"];
    ASSERT_EQ(uploads.size(), 11u);
    std::set<std::string> checksums, targets;
    for (const auto& u : uploads) {
        EXPECT_EQ(u["location"], 3);
        EXPECT_EQ(u["equipment"], 12);
        EXPECT_EQ(u["source"], "Framehaul");
        EXPECT_EQ(u["userAgent"], test::onThisPlatform("framehaul/1.1.0 (linux/amd64)"));
        checksums.insert(u["body"]["Checksum"].get<std::string>());
        targets.insert(u["body"]["acquisitionMetaDataRecord"]["TargetName"].get<std::string>());
        EXPECT_EQ(u["body"]["Checksum"].get<std::string>().size(), 64u);
    }
    EXPECT_EQ(checksums.size(), 11u);
    EXPECT_EQ(targets, (std::set<std::string>{"M31", "NGC 7000"}));

    // A second run sends everything again; the server keeps one copy per frame.
    auto again = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(received(record)["uploads"].size(), 11u);
}

TEST_F(Batch, ServerFaultsFailOnlyThoseFrames) {
    frames("m31", "M31", 9);
    std::string record = home / "received.json";
    // Each fault hits one file: a 502 status, a dropped connection, a 426 reply with a JSON body,
    // and a reply that is not JSON.
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record,
                            "--fault", "upload@M31_0002.fits=status:502",
                            "--fault", "upload@M31_0003.fits=drop",
                            "--fault", "upload@M31_0004.fits=body:426:{\"success\":false,\"message\":\"Upgrade required\"}",
                            "--fault", "upload@M31_0005.fits=garbage"});
    auto r = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    // Per-frame upload failures are reported in the summary but do not change the exit status.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Successful: 5\nFailed:     4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  - M31_0002.fits: upload failed: server returned 502: {\"success\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  - M31_0003.fits: upload failed: failed to send request: Post \""), std::string::npos);
    // A 426 reply is reported as the program being too old, with a hint to run -update.
    EXPECT_NE(r.out.find("  - M31_0004.fits: upload failed: this version of framehaul is too old for the server: "
                         "Upgrade required\n  \u2192 run 'framehaul -update' to update"),
              std::string::npos);
    EXPECT_NE(r.out.find("  - M31_0005.fits: upload failed: failed to decode JSON response (Content-Type: text/html, Body: "
                         "<html>"),
              std::string::npos);
    // Only the five frames without a fault are recorded by the server.
    EXPECT_EQ(received(record)["uploads"].size(), 5u);
}

TEST_F(Batch, NothingToUploadEndsNormally) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    // An existing but empty folder ends with "No FITS files found." and status 0.
    std::filesystem::create_directories(data);
    auto empty = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.out.find("Scanning for FITS files...\n"), std::string::npos);
    EXPECT_TRUE(empty.out.ends_with("No FITS files found.\n")) << empty.out;

    // A folder of only flats leaves no light group once the default frame-type filter has run.
    frames("flats", "M31", 6, "'Flat Field'");
    auto flats = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    EXPECT_EQ(flats.status, 0);
    EXPECT_TRUE(flats.out.ends_with("Skipped 6 flat (use -frame-types to include them)\nNo light found.\n")) << flats.out;

    // Missing location or equipment is a configuration error: status 1 with the hint on stderr.
    auto noLocation = run(server, {"-equipment-id", "12", data});
    EXPECT_EQ(noLocation.status, 1);
    EXPECT_TRUE(noLocation.err.ends_with(" Upload failed: no location configured. Run 'framehaul -reset' or specify -location-id\n"));
    // The summary line "as captured" for -normalize-names=false is printed before the missing
    // equipment stops the run.
    auto noEquipment = run(server, {"-location-id", "3", "-normalize-names=false", data});
    EXPECT_NE(noEquipment.out.find("Names:      as captured\n"), std::string::npos);
    EXPECT_TRUE(noEquipment.err.ends_with(" Upload failed: no equipment configured. Run 'framehaul -reset' or specify -equipment-id\n"));
}

TEST_F(Batch, ContradictingFramesAreRefusedUnlessAllowed) {
    frames("m31", "M31", 5);
    // Focal length 400 instead of the equipment's 250 makes M42 contradict equipment 12 while M31
    // still matches.
    frames("m42", "M42", 5, "'Light Frame'", 400);
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    auto refused = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("\nMain says it is 250 mm, 2.90 \u00b5m pixels, but these frames were shot on something else:\n"
                               "  M42                          RedCat 51 400mm ZWO ASI585MC Pro\n"),
              std::string::npos)
        << refused.out;
    EXPECT_TRUE(refused.err.ends_with(" Upload failed: refusing to upload 1 group(s) under equipment they were not shot on.\n"
                                      "  \u2192 use -tui to assign equipment per target, pick another with -equipment-id,\n"
                                      "    or pass -allow-equipment-mismatch to upload them as they are\n"))
        << refused.err;
    // A refused run uploads nothing, so the server never creates its record file.
    EXPECT_FALSE(std::filesystem::exists(record));

    // With the flag both groups go through, ten frames in all.
    auto allowed = run(server, {"-location-id", "3", "-equipment-id", "12", "-allow-equipment-mismatch", data});
    EXPECT_EQ(allowed.status, 0);
    EXPECT_NE(allowed.out.find("\nUploading anyway (-allow-equipment-mismatch).\n"), std::string::npos);
    EXPECT_EQ(received(record)["uploads"].size(), 10u);
}

TEST_F(Batch, VanishedEquipmentIsFoundByName) {
    frames("m31", "M31", 5);
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    // The stored config names equipment 99, which the seed does not hold; the program looks the
    // stored name up and finds #13.
    test::writeFile(test::settingsFolder(home.path(), server.url()) + "/config.json",
                    "{\"locationId\": 3, \"locationName\": \"Home\", \"equipmentId\": 99, \"equipmentName\": \"Alpha / Beta\"}");
    auto r = run(server, {data});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Equipment 99 is gone; \"Alpha / Beta\" now resolves to #13 Alpha / Beta.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Note: nothing links these frames to Alpha / Beta: M31"), std::string::npos);
    // The upload uses the id found by name, not the stored one.
    EXPECT_EQ(received(record)["uploads"][0]["equipment"], 13);

    // An explicit id the server does not list for this user ends the run with that message on
    // stderr.
    auto foreign = run(server, {"-location-id", "3", "-equipment-id", "77", data});
    EXPECT_TRUE(foreign.err.ends_with(" Upload failed: equipment 77 is not one of yours\n")) << foreign.err;
}

// A 16-bit frame with four Gaussian stars on a noisy sky, under the seeded rig #12.
std::string starFrame(const std::string& object, int index) {
    // A 160x120 image: header cards, then row-major pixels of Gaussian sky noise (mean 3000, sigma
    // 60) plus four stars of peak 25000 and sigma 1.8 pixels.
    std::vector<std::string> cards{card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "2"), card("NAXIS1", "160"),
                                   card("NAXIS2", "120"), card("BZERO", "32768"), card("OBJECT", "'" + object + "'"),
                                   card("IMAGETYP", "'Light Frame'"), card("FRAMENO", std::to_string(index)),
                                   card("DATE-OBS", "'2024-03-05T21:1" + std::to_string(index) + ":07'"),
                                   card("TELESCOP", "'RedCat 51'"), card("INSTRUME", "'ZWO ASI585MC Pro'"),
                                   card("FOCALLEN", "250."), card("XPIXSZ", "2.9")};
    std::string bytes = test::fitsFile(cards);
    // Seeding by index gives each frame different but repeatable noise.
    std::mt19937 rng(static_cast<unsigned>(index));
    std::normal_distribution<double> sky(3000, 60);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            double v = sky(rng);
            for (auto [cx, cy] : {std::pair{40.0, 40.0}, {100.0, 30.0}, {70.0, 80.0}, {130.0, 90.0}})
                v += 25000 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.8 * 1.8));
            // Values are clipped at 65535 and shifted by BZERO 32768 into the signed 16-bit range:
            // a sky pixel of 3000 is stored as -29768.
            int stored = static_cast<int>(std::min(v, 65535.0)) - 32768;
            // Big-endian order: the high byte is written first.
            bytes += static_cast<char>((stored >> 8) & 0xff);
            bytes += static_cast<char>(stored & 0xff);
        }
    // Rounds the length up to the next multiple of 2880, the FITS record size, padding with zero
    // bytes.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    return bytes;
}

TEST_F(Batch, StarDetectOverwriteAndFallback) {
    for (int i = 1; i <= 5; ++i) test::writeFile(data + "/m31/M31_000" + std::to_string(i) + ".fits", starFrame("M31", i));
    // Frame 1 gets full star figures from the metadata file, frame 2 only an HFR of 0, and frames
    // 3 to 5 none.
    test::writeFile(home / "nina/ImageMetaData.json",
                    R"([{"FilePath": "M31_0001.fits", "HFR": 2.1, "DetectedStars": 77, "FWHM": 3.3, "Eccentricity": 0.5},
                        {"FilePath": "M31_0002.fits", "HFR": 0}])");
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});

    // Fallback measures only frames without usable metadata: frame 1 keeps its values, and frame
    // 2's zero HFR does not count, so 4 of 5 are analysed.
    auto fallback = run(server, {"-location-id", "3", "-equipment-id", "12", "-star-detect", "fallback",
                                 "-metadata-dir", home / "nina", data});
    ASSERT_EQ(fallback.status, 0) << fallback.out << fallback.err;
    EXPECT_NE(fallback.out.find("Star detect: fallback\n"), std::string::npos);
    EXPECT_NE(fallback.out.find("\n=== Star Detection (mode: fallback) ===\nAnalyzed: 4, Detected: 4, Failed: 0\n"
                                "Skipped (had metadata): 1\n"),
              std::string::npos)
        << fallback.out;
    const auto first = received(record);
    for (const auto& u : first["uploads"]) {
        const auto& im = u["body"]["imageMetaDataRecord"];
        if (im["FilePath"].get<std::string>().ends_with("M31_0001.fits")) {
            EXPECT_EQ(im["HFR"], 2.1) << "kept from NINA";
            EXPECT_EQ(im["DetectedStars"], 77);
        } else {
            // Each measured frame finds the four synthetic stars; the HFR check only requires more
            // than 1.5 pixels.
            EXPECT_EQ(im["DetectedStars"], 4);
            EXPECT_GT(im["HFR"].get<double>(), 1.5);
            EXPECT_NE(im["FWHM"], "NaN");
        }
    }

    std::string record2 = home / "received2.json";
    // A second server with its own record keeps this run's uploads apart from the first run's.
    test::DevServer server2({"--seed", test::writeSeed(home.path()), "--record", record2});
    // Overwrite measures all five frames and replaces the metadata-file values, so frame 1 also
    // reports 4 stars.
    auto overwrite = run(server2, {"-location-id", "3", "-equipment-id", "12", "-star-detect", "overwrite",
                                   "-metadata-dir", home / "nina", data});
    EXPECT_NE(overwrite.out.find("Analyzed: 5, Detected: 5, Failed: 0\n"), std::string::npos) << overwrite.out;
    const auto second = received(record2);
    for (const auto& u : second["uploads"]) EXPECT_EQ(u["body"]["imageMetaDataRecord"]["DetectedStars"], 4);
}

// Frames whose headers declare sizes no sensor has (a width that wraps a 32-bit int, a product
// past 2^32), stored as sparse files as large as the headers claim: each
// fails its measurement with an error naming what is wrong, is uploaded with its header facts,
// and the good frames beside them are measured as usual.
TEST_F(Batch, CraftedFrameSizesFailTheirMeasurementAndStillUpload) {
    for (int i = 1; i <= 5; ++i) test::writeFile(data + "/good/M31_000" + std::to_string(i) + ".fits", starFrame("M31", i));
    struct Crafted {
        std::string target, naxis1, naxis2;
        uint64_t dataBytes;
    };
    // Wrap's width is 2^32 + 1000, Tall's height is 2^32 + 1, and Huge has 65536 x 65537 pixels;
    // dataBytes is two bytes per pixel, e.g. Tall needs (2^32 + 1) * 2 = 2^33 + 2.
    const std::vector<Crafted> crafted{{"Wrap", "4294968296", "1", (uint64_t{1} << 33) + 2000},
                                       {"Tall", "1", "4294967297", (uint64_t{1} << 33) + 2},
                                       {"Huge", "65536", "65537", uint64_t{65536} * 65537 * 2}};
    for (const auto& c : crafted)
        for (int i = 1; i <= 5; ++i) {
            std::vector<std::string> cards{card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "2"),
                                           card("NAXIS1", c.naxis1), card("NAXIS2", c.naxis2), card("BZERO", "32768"),
                                           card("OBJECT", "'" + c.target + "'"), card("IMAGETYP", "'Light Frame'"),
                                           card("FRAMENO", std::to_string(i)),
                                           card("DATE-OBS", "'2024-03-05T21:1" + std::to_string(i) + ":07'"),
                                           card("TELESCOP", "'RedCat 51'"), card("INSTRUME", "'ZWO ASI585MC Pro'")};
            const std::string bytes = test::fitsFile(cards);
            const std::string path = data + "/" + c.target + "/" + c.target + "_000" + std::to_string(i) + ".fits";
            test::writeFile(path, bytes);
            // Growing the file to header plus claimed data makes its length agree with the header,
            // so only the size limit can make the read fail.
            std::filesystem::resize_file(path, bytes.size() + c.dataBytes);
        }
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    auto r = run(server, {"-location-id", "3", "-equipment-id", "12", "-star-detect", "overwrite", data});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Total:      20 files\nSuccessful: 20\nFailed:     0\n"), std::string::npos) << r.out;
    // The 15 crafted frames fail measurement and the 5 good ones detect stars, yet all 20 upload.
    EXPECT_NE(r.out.find("Analyzed: 20, Detected: 5, Failed: 15\n"), std::string::npos) << r.out;
    // Every crafted shape breaks one limit: Wrap and Tall exceed 131072 on one side, Huge exceeds
    // 268435456 pixels in total.
    const std::string limits = " (at most 131072 pixels a side and 268435456 in all)\n";
    for (const std::string& why : {"ReadFits: image too large: NAXIS1=4294968296, NAXIS2=1" + limits,
                                   "ReadFits: image too large: NAXIS1=65536, NAXIS2=65537" + limits,
                                   "ReadFits: image too large: NAXIS1=1, NAXIS2=4294967297" + limits}) {
        size_t count = 0;
        // Counts occurrences by searching again from one past each hit; five frames per crafted
        // target means five matches.
        for (size_t at = r.out.find(why); at != std::string::npos; at = r.out.find(why, at + 1)) ++count;
        EXPECT_EQ(count, 5u) << why << r.out;
    }
    std::map<std::string, int> byTarget;
    const auto got = received(record);
    for (const auto& u : got["uploads"]) {
        const auto& body = u["body"];
        const std::string target = body["acquisitionMetaDataRecord"]["TargetName"];
        ++byTarget[target];
        // Frames whose measurement failed are uploaded with DetectedStars 0.
        if (target != "M31") {
            EXPECT_EQ(body["imageMetaDataRecord"]["DetectedStars"], 0) << target;
        }
    }
    EXPECT_EQ(byTarget, (std::map<std::string, int>{{"Huge", 5}, {"M31", 5}, {"Tall", 5}, {"Wrap", 5}}));
}

// Frames as real capture programs write them: a 900 s light from an INDI client (FRAME, PIXSIZE1,
// BINNING '2*2') and lights with only EXPOSURE are uploaded with their real exposure; a smart
// telescope's stack and a live-stack cube are left out as products.
TEST_F(Batch, RealCaptureProgramsHeaders) {
    // Writes five frames per folder from shared cards plus the folder's extra cards; bitpix sets
    // the sample type.
    auto write = [&](const std::string& folder, const std::string& object, std::vector<std::string> extra, int bitpix = 16) {
        for (int i = 1; i <= 5; ++i) {
            std::vector<std::string> cards{card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)), card("NAXIS", "2"),
                                           card("NAXIS1", "3840"), card("NAXIS2", "2160"), card("OBJECT", "'" + object + "'"),
                                           card("OBSERVAT", "'Home'"), card("TELESCOP", "'RedCat 51'"),
                                           card("INSTRUME", "'ZWO ASI585MC Pro'"), card("FOCALLEN", "250."),
                                           card("DATE-OBS", "'2024-03-05T21:1" + std::to_string(i) + ":07'"),
                                           card("FRAMENO", std::to_string(i))};
            cards.insert(cards.end(), extra.begin(), extra.end());
            test::writeFile(data + "/" + folder + "/" + object + "_000" + std::to_string(i) + ".fits", test::fitsFile(cards, 3000));
        }
    };
    // FRAME in place of IMAGETYP, exposure in E notation, PIXSIZE1 in place of XPIXSZ, and binning
    // written as '2*2', which is uploaded as 2x2.
    write("indi", "IC 1396", {card("FRAME", "'Light'"), card("EXPTIME", "9.000000E+02"), card("PIXSIZE1", "2.9"),
                              card("BINNING", "'2*2'")});
    // Only EXPOSURE gives the exposure time here, and the target "M 31" uploads as M31.
    write("exposure", "M 31", {card("IMAGETYP", "'LIGHT'"), card("EXPOSURE", "60.0"), card("XPIXSZ", "2.9")});
    // This stack and the three-plane 32-bit cube below are the two kinds left out; together they
    // make the 10 skipped frames.
    write("seestar", "M 42", {card("IMAGETYP", "'Light'"), card("EXPTIME", "10.0"), card("STACKCNT", "187"),
                              card("TOTALEXP", "1870.0")});
    write("livestack", "M 45", {card("NAXIS", "3"), card("NAXIS3", "3"), card("EXPTIME", "280"), card("SUBEXP", "8")}, 32);
    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    auto r = run(server, {"-location-id", "3", "-equipment-id", "12", "-allow-equipment-mismatch", data});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Skipped 10 integrated/processed FITS frame(s)\n"), std::string::npos) << r.out;
    const auto got = received(record);
    ASSERT_EQ(got["uploads"].size(), 10u) << r.out;
    for (const auto& u : got["uploads"]) {
        const auto& image = u["body"]["imageMetaDataRecord"];
        const auto& acquisition = u["body"]["acquisitionMetaDataRecord"];
        if (acquisition["TargetName"] == "IC 1396") {
            EXPECT_EQ(image["Duration"], 900.0);
            EXPECT_EQ(image["Binning"], "2x2");
            EXPECT_EQ(acquisition["PixelSize"], 2.9);
        } else {
            EXPECT_EQ(acquisition["TargetName"], "M31");
            EXPECT_EQ(image["Duration"], 60.0);
            EXPECT_EQ(image["Binning"], "1x1");
        }
    }
}

// Text from files and servers can hold escape sequences (a retitled terminal, a cleared screen,
// a set clipboard): none reaches standard output, in the batch lines or in a listing, while the
// uploaded records keep the values as read.
TEST_F(Batch, HostileTextNeverReachesTheTerminal) {
    // A title-setting sequence ended by BEL, then a clear-screen sequence; it is placed in folder
    // names below.
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    for (int i = 1; i <= 5; ++i) {
        auto cards = redcatCards("M31\x1b[8m");
        cards.push_back(card("FRAMENO", std::to_string(i)));
        test::writeFile(data + "/" + hostile + "night/M31_000" + std::to_string(i) + ".fits", test::fitsFile(cards, 3000));
    }
    // A broken file whose own name holds an escape, so the warning for it must replace those bytes
    // too.
    test::writeFile(data + "/" + hostile + "night/broken\x1b[31m.fits", "SIMPLE  =");
    std::string seed = test::readFile(test::writeSeed(home.path()));
    seed.replace(seed.find("Dark Site"), 9, "Dark\\u001b]52;c;ZXZpbA==\\u0007 Site\\u202e");
    test::writeFile(home / "hostile-seed.json", seed);
    std::string record = home / "received.json";
    test::DevServer server({"--seed", home / "hostile-seed.json", "--record", record});

    auto batch = run(server, {"-location-id", "3", "-equipment-id", "12", data});
    ASSERT_EQ(batch.status, 0) << batch.out << batch.err;
    auto listing = run(server, {"-list-locations"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Neither the batch output nor the listing may hold ESC, BEL or the override character
    // anywhere.
    for (const auto* out : {&batch.out, &listing.out}) {
        EXPECT_EQ(out->find('\x1b'), std::string::npos) << *out;
        EXPECT_EQ(out->find('\x07'), std::string::npos) << *out;
        EXPECT_EQ(out->find("\u202e"), std::string::npos) << *out;
    }
    // In the warning each ESC and BEL becomes U+FFFD while the visible bytes after them remain.
    EXPECT_NE(batch.out.find("Warning: Failed to read " + data + "/\uFFFD]0;owned\uFFFD\uFFFD[2Jnight/broken\uFFFD[31m.fits"),
              std::string::npos)
        << batch.out;
    EXPECT_NE(listing.out.find("Dark\uFFFD]52;c;ZXZpbA==\uFFFD Site\uFFFD"), std::string::npos) << listing.out;
    const auto got = received(record);
    ASSERT_EQ(got["uploads"].size(), 5u);
    EXPECT_EQ(got["uploads"][0]["body"]["acquisitionMetaDataRecord"]["TargetName"], "M31\x1b[8m")
        << "what is uploaded keeps the value as read";
}

// A folder a user's disk can really hold, next to good frames: the run ends, uploads every good
// frame exactly once, and names every bad file in a warning.
TEST_F(Batch, AHostileFolderNeitherHangsNorLosesFrames) {
    frames("good", "M31", 6);
    std::string bad = data + "/bad";
    std::filesystem::create_directories(bad);
    // A FIFO with no writer can block a plain read indefinitely; the run must still finish.
    ASSERT_EQ(::mkfifo((bad + "/fifo.fits").c_str(), 0644), 0);
    // A dangling link, a link back to its own folder and a directory named like a FITS file are
    // added next to it.
    std::filesystem::create_symlink(bad + "/nowhere.fits", bad + "/dangling.fits");
    std::filesystem::create_directory_symlink(bad, bad + "/loop");
    std::filesystem::create_directories(bad + "/x.fits");
    // A good frame whose name is not valid UTF-8.
    auto odd = redcatCards("M31");
    odd.push_back(card("FRAMENO", "99"));
    // Bytes 0xef and 0xff make the name invalid UTF-8; the frame itself is good and is the seventh
    // upload.
    test::writeFile(bad + "/na\xefve\xff.fits", test::fitsFile(odd, 100));
    test::writeFile(bad + "/empty.fits", "");
    test::writeFile(bad + "/tiny.fits", std::string(100, 'A'));
    // Keeps the first 440 bytes, five 80-byte cards and half a sixth, so the header ends mid-card.
    test::writeFile(bad + "/cut.fits", test::fitsFile(redcatCards("M31")).substr(0, 80 * 5 + 40));
    test::writeFile(bad + "/error.fits", "<html><body><h1>502 Bad Gateway</h1></body></html>");
    // The good frames again through a second path (a link to their folder, listed separately).
    std::filesystem::create_directory_symlink(data + "/good", home / "again");

    std::string record = home / "received.json";
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    // The folder link lists the six good frames a second time; seven uploads show each frame is
    // sent once whichever path reached it.
    auto r = run(server, {"-location-id", "3", "-equipment-id", "12", data, home / "again"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each unreadable file gets a warning with its full path; the looping link and the x.fits
    // folder are not among the names checked.
    for (const char* name : {"fifo.fits", "dangling.fits", "empty.fits", "tiny.fits", "cut.fits", "error.fits"})
        EXPECT_NE(r.out.find("Warning: Failed to read " + bad + "/" + name + ": "), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find(bad + "/empty.fits: failed to parse FITS header: error reading FITS header: file is empty\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Successful: 7\nFailed:     0\n"), std::string::npos) << r.out;
    auto uploads = received(record)["uploads"];
    EXPECT_EQ(uploads.size(), 7u) << "each good frame once, whichever path reached it";
}

}  // namespace
}  // namespace fh
