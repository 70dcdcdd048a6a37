/*
 * Scans temporary folders of generated FITS files through scanAndGroupFitsFilesWithConfig and
 * checks grouping, ordering, skipped products and the warnings printed. The ScanTest fixture
 * writes frames into a fresh temporary directory, and its scan helper captures standard output so
 * tests can search the printed text. Other tests cover bad and special files and the frame-type
 * filter on hand-built groups.
 */
#include "scan/scan.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/events.h"
#include "fits/frame_facts.h"
#include "fits/upload_record.h"
#include "support/fits_builder.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::card;

class ScanTest : public ::testing::Test {
protected:
    test::TempDir dir;

    // Extra cards are appended after the typical light-frame cards, and each file gets 2880 data
    // bytes after its header.
    void frame(const std::string& rel, const std::string& object, const std::string& site = "Backyard",
               const std::string& date = "2024-03-05T21:14:07", std::vector<std::string> extra = {}) {
        auto cards = test::lightCards(object, site, date);
        cards.insert(cards.end(), extra.begin(), extra.end());
        test::writeFile(dir / rel, test::fitsFile(cards, 2880));
    }
    void frames(const std::string& folder, const std::string& object, int n, const std::string& site = "Backyard",
                const std::string& date = "2024-03-05T21:14:07") {
        // Names count up from 1001, so five frames of M31 are M31_1001.fits to M31_1005.fits.
        for (int i = 1; i <= n; ++i) frame(folder + "/" + object + "_" + std::to_string(1000 + i) + ".fits", object, site, date);
    }
    // A failed scan is reported through EXPECT_TRUE and still returns an empty list, so the test
    // goes on and reports its other checks.
    GroupList scan(const std::string& folders, int workers = 2, std::string* printed = nullptr) {
        testing::internal::CaptureStdout();
        auto r = scanAndGroupFitsFilesWithConfig(folders, kFramePattern, workers, kHeaderByteLimit);
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        EXPECT_TRUE(r);
        return r ? *r : GroupList{};
    }
    // Counts Files, the frames kept after filtering, not AllFiles.
    static size_t frameCount(const GroupList& groups) {
        size_t n = 0;
        for (auto& g : groups) n += g->Files.size();
        return n;
    }
};

TEST_F(ScanTest, FolderListEntriesAndPatterns) {
    frames("a", "M31", 5);
    frames("b", "M42", 5);
    test::writeFile(dir / "c.fits.txt", "");
    std::string out;
    // Blank and empty entries in the comma list are dropped, and the printed list keeps the order
    // the folders were given in.
    auto groups = scan(" ," + (dir / "a") + ", ,," + (dir / "b"), 2, &out);
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_NE(out.find("Directories to scan: [" + (dir / "a") + " " + (dir / "b") + "]\n"), std::string::npos) << out;

    // The glob also matches the file c.fits.txt, but only the folders a and b are printed and
    // scanned, giving 10 frames.
    auto viaPattern = scan(dir / "*", 2, &out);
    EXPECT_EQ(frameCount(viaPattern), 10u);
    EXPECT_NE(out.find("Directories to scan: [" + (dir / "a") + " " + (dir / "b") + "]\n"), std::string::npos) << out;

    // A missing folder and a bad pattern each get their own warning; the scan still succeeds with
    // an empty folder list.
    scan((dir / "missing") + "," + (dir / "[x"), 2, &out);
    EXPECT_NE(out.find("Warning: No directories found matching pattern: " + (dir / "missing") + "\n"), std::string::npos);
    EXPECT_NE(out.find("Warning: Invalid glob pattern '" + (dir / "[x") + "': syntax error in pattern\n"),
              std::string::npos);
    EXPECT_NE(out.find("Directories to scan: []\nWarning: No directories found to scan\n"), std::string::npos);
}

TEST_F(ScanTest, FileNamePatternIsCaseSensitive) {
    frames("M31", "M31", 5);
    // The upper-case .FITS name does not match the frame pattern, so this file is neither counted
    // nor printed as Found.
    frame("M31/M31_0002.FITS", "M31");
    test::writeFile(dir / "M31/notes.txt", "x");
    std::string out;
    auto groups = scan(dir.path(), 1, &out);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->Files.size(), 5u);
    EXPECT_EQ(out.find("M31_0002.FITS"), std::string::npos);
    EXPECT_NE(out.find("Found: " + (dir / "M31/M31_1001.fits") + "\n"), std::string::npos);
}

// M31 at two sites gives two groups, M33 with 4 frames is excluded for having fewer than 5, and
// the panel name M31_2 is kept with only 4 frames.
TEST_F(ScanTest, GroupsBySiteAndTargetSmallGroupsAndPanels) {
    frames("home", "M31", 5, "Home");
    frames("field", "M31", 5, "Field");
    frames("few", "M33", 4);
    frames("panel", "M31_2", 4);
    std::string out;
    auto groups = scan(dir.path(), 2, &out);
    ASSERT_EQ(groups.size(), 3u);
    std::set<std::string> keys;
    // Cuts each key at its second '|', so "Home|M31|" plus the gear key becomes "Home|M31".
    for (auto& g : groups) keys.insert(g->Key.substr(0, g->Key.find('|', g->Key.find('|') + 1)));
    EXPECT_EQ(keys, (std::set<std::string>{"Home|M31", "Field|M31", "Backyard|M31_2"}));
    for (auto& g : groups) EXPECT_EQ(g->Key, g->Location + "|" + g->Object + "|" + g->GearKey);
    EXPECT_NE(out.find("Excluded 1 group(s) with fewer than 5 frames:\n  - M33\n"), std::string::npos) << out;
}

TEST_F(ScanTest, ProductsAreSkippedAndCounted) {
    frames("M31", "M31", 5);
    // A long exposure is a product only when nothing says it is a raw frame.
    frame("M31/long.fits", "M31", "Backyard", "2024-03-05T21:14:07", {card("EXPTIME", "900"), card("IMAGETYP", "''")});
    // With IMAGETYP left as 'Light Frame' the same 900 s exposure stays a frame; with the 600 s
    // one this gives 5 + 2 = 7 kept, and the other three files are the counted products.
    frame("M31/narrowband.fits", "M31", "Backyard", "2024-03-05T21:14:07", {card("EXPTIME", "900")});
    frame("M31/exact.fits", "M31", "Backyard", "2024-03-05T21:14:07", {card("EXPTIME", "600")});
    // This frame in a master_darks folder and the session-named one below are, with long.fits, the
    // three skipped.
    frame("master_darks/d.fits", "M31");
    frame("M31/M31-session_1.fits", "M31");
    std::string out;
    auto groups = scan(dir.path(), 2, &out);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->Files.size(), 7u);
    EXPECT_NE(out.find("Skipped 3 integrated/processed FITS frame(s)\n"), std::string::npos);
}

TEST_F(ScanTest, TwoRigsInOneFolderBecomeTwoGroupsLargestFirst) {
    for (int i = 0; i < 7; ++i) frame("M31/a" + std::to_string(i) + ".fits", "M31");
    // The second rig's five frames differ in telescope, focal length and site coordinates, and are
    // dated a day earlier.
    for (int i = 0; i < 5; ++i)
        frame("M31/b" + std::to_string(i) + ".fits", "M31", "Backyard", "2024-03-04T20:00:00",
              {card("TELESCOP", "'Esprit 100ED'"), card("FOCALLEN", "550."), card("SITELAT", "48.1"),
               card("SITELONG", "11.5")});
    auto groups = scan(dir.path());
    ASSERT_EQ(groups.size(), 2u);
    // Groups come out largest first, 7 frames before 5; the latitude appears only on the group
    // whose frames carry SITELAT.
    EXPECT_EQ(groups[0]->Files.size(), 7u);
    EXPECT_EQ(groups[0]->Gear.Telescope, "RedCat 51");
    EXPECT_EQ(groups[1]->Gear.Telescope, "Esprit 100ED");
    EXPECT_NE(groups[0]->Key, groups[1]->Key);
    EXPECT_EQ(groups[0]->Timestamp, groups[1]->Timestamp) << "split groups share the folder group's time";
    EXPECT_EQ(groups[1]->LocationLatitude, 48.1);
    EXPECT_EQ(groups[0]->LocationLatitude, 0);
    EXPECT_FALSE(groups[0]->GearMixed);
}

TEST_F(ScanTest, StableOrderByNameThenTime) {
    frames("a", "M31", 5, "Home", "2024-03-06T00:00:00");
    frames("b", "m31", 5, "Home", "2024-03-05T00:00:00");
    frames("c", "NGC 7000", 5);
    frames("d", "m 31", 5);
    auto groups = scan(dir.path());
    std::vector<std::string> names;
    for (auto& g : groups) names.push_back(g->Object);
    // Byte order would put M31 and NGC 7000 first, so the sort is not plain byte comparison; m31
    // and M31 differ only in case, and the earlier night, m31, comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"m 31", "m31", "M31", "NGC 7000"}));
    // 1709596800 is the b folder's DATE-OBS at midnight read as UTC seconds, which shows the
    // second group is the m31 one.
    EXPECT_EQ(groups[1]->Timestamp.unixSeconds, 1709596800);
}

// A file that could not be read is told as its own event, whatever the number of readers
// (the interactive mode keeps such warnings and shows them), and the rest of the scan goes on.
TEST_F(ScanTest, AnUnreadableFileIsToldAndSequentialWithoutWorkers) {
    // Records only FileUnreadable events and ignores every other event kind.
    struct Recorder : EventSink {
        std::vector<events::FileUnreadable> unreadable;
        void on(const events::Event& e) override {
            if (const auto* u = std::get_if<events::FileUnreadable>(&e)) unreadable.push_back(*u);
        }
    };
    frames("M31", "M31", 5);
    frames("few", "M33", 2);
    // 100 bytes is shorter than one 2880-byte header block, so header parsing reaches end of file.
    test::writeFile(dir / "bad.fits", std::string(100, 'x'));
    // Zero and negative worker counts must still scan and must report the bad file exactly once,
    // just like 1 and 8; the 2-frame M33 group is excluded, which leaves 5 frames.
    for (int workers : {0, -3, 1, 8}) {
        Recorder recorder;
        ScopedEventSink recording(recorder);
        auto groups = scan(dir.path(), workers);
        ASSERT_EQ(recorder.unreadable.size(), 1u) << workers;
        EXPECT_EQ(recorder.unreadable[0].path, dir / "bad.fits");
        EXPECT_EQ(recorder.unreadable[0].error, "failed to parse FITS header: error reading FITS header: unexpected EOF");
        EXPECT_EQ(frameCount(groups), 5u) << workers;
    }
}

TEST_F(ScanTest, OverlappingFoldersReadEachFrameOnce) {
    frames("night/M31", "M31", 5);
    // The link leads to the same files by another path, so reading each frame once cannot depend
    // on paths alone.
    std::filesystem::create_directory_symlink(dir / "night", dir / "link");
    std::string out;
    // The same folder is given twice, plus a subfolder of it and the link, yet AllFiles and Files
    // must each hold the 5 frames exactly once.
    auto groups = scan((dir / "night") + "," + (dir / "night/M31") + "," + (dir / "night") + "," + (dir / "link"), 2, &out);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->AllFiles.size(), 5u);
    EXPECT_EQ(groups[0]->Files.size(), 5u);
    std::set<std::string> paths;
    for (auto& f : groups[0]->Files) paths.insert(f.FilePath);
    EXPECT_EQ(paths.size(), 5u);
}

TEST_F(ScanTest, BadInputIsReportedAndTheScanGoesOn) {
    frames("M31", "M31", 5);
    // Only the first 500 bytes of a header are kept, so the file ends before END.
    test::writeFile(dir / "M31/truncated.fits", test::fitsFile(test::lightCards("M31")).substr(0, 500));
    test::writeFile(dir / "M31/garbage.fits", std::string(1000, '\x9f'));
    // A folder named like a frame, a dangling link and a link looping back to its parent must not
    // stop the scan.
    std::filesystem::create_directories(dir / "M31/folder.fits");
    std::filesystem::create_symlink(dir / "nowhere.fits", dir / "M31/dangling.fits");
    std::filesystem::create_directory_symlink(dir / "M31", dir / "M31/loop");
    // Header strings that are not UTF-8 must pass through unchanged; these five files form one
    // group, so 5 + 5 = 10 frames are counted.
    std::string latin1 = test::fitsFile({card("OBJECT", "'Caf\xe9'"), card("OBSERVAT", "'K\xf6ln'")});
    for (int i = 0; i < 5; ++i) test::writeFile(dir / ("latin/f" + std::to_string(i) + ".fits"), latin1);

    std::string out;
    auto groups = scan(dir.path(), 2, &out);
    EXPECT_EQ(frameCount(groups), 10u);
    for (const char* name : {"truncated.fits", "garbage.fits", "dangling.fits"})
        EXPECT_NE(out.find("Warning: Failed to read " + (dir / "M31/") + name + ": "), std::string::npos) << name;
    EXPECT_NE(out.find("dangling.fits: open " + (dir / "M31/dangling.fits") + ": no such file or directory\n"),
              std::string::npos);
    EXPECT_EQ(out.find("loop/"), std::string::npos) << "links inside the tree are not followed";
    bool sawLatin = false;
    for (auto& g : groups) sawLatin = sawLatin || g->Object == "Caf\xe9";
    EXPECT_TRUE(sawLatin) << "header bytes are kept as they are";
}

// Special files named like frames: opening a FIFO without a writer would block for ever.
TEST_F(ScanTest, SpecialFilesAreWarnedAboutNotOpened) {
    frames("M31", "M31", 5);
    ASSERT_EQ(::mkfifo((dir / "M31/fifo.fits").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string socketPath = dir / "M31/socket.fits";
    // sun_path has a fixed size, and the path plus its terminating NUL must fit before it is
    // copied.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    std::string out;
    auto groups = scan(dir.path(), 2, &out);
    ::close(sock);
    EXPECT_EQ(frameCount(groups), 5u);
    EXPECT_NE(out.find("Warning: Failed to read " + (dir / "M31/fifo.fits") + ": open " + (dir / "M31/fifo.fits") +
                       ": not a regular file\n"),
              std::string::npos)
        << out;
    // A socket cannot be opened at all; the system's reason is reported.
    EXPECT_NE(out.find("Warning: Failed to read " + (dir / "M31/socket.fits") + ": open " + (dir / "M31/socket.fits") + ": "),
              std::string::npos)
        << out;

    // A character device reached directly is refused the same way, and so is the checksum read.
    HeaderScratch scratch;
    // /dev/zero is a character device, not a regular file, so it is refused by the same check
    // before any read.
    auto device = readFrameFacts("/dev/zero", kHeaderByteLimit, scratch, nullptr);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message(), "open /dev/zero: not a regular file");
    auto fifo = calculateFastChecksum(dir / "M31/fifo.fits", 51200);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(), "open " + (dir / "M31/fifo.fits") + ": not a regular file");
}

TEST_F(ScanTest, UnreadableFolderIsReported) {
    // Root ignores the permission bits, so the locked folder would be read and the expected
    // warning would never appear.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    frames("ok", "M31", 5);
    std::filesystem::create_directories(dir / "locked");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    std::string out;
    auto groups = scan(dir.path(), 2, &out);
    // The permissions are restored before the checks so the temporary folder can still be walked
    // and removed afterwards.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(frameCount(groups), 5u);
    EXPECT_NE(out.find("Warning: Error accessing " + (dir / "locked") + ": open "), std::string::npos);
}

TEST(FrameTypeFilterOnGroups, RebuildsFromAllFilesAndDropsEmptyGroups) {
    auto g = std::make_shared<FitsGroup>();
    auto flats = std::make_shared<FitsGroup>();
    for (int i = 0; i < 4; ++i) {
        FitsFileInfo f;
        // The four frames are light, blank type, dark and dark, with times 100, 99, 98 and 97.
        f.FrameType = i == 0 ? "light" : i == 1 ? "" : "dark";
        f.DateTime.unixSeconds = 100 - i;
        g->AllFiles.push_back(f);
    }
    for (int i = 0; i < 20; ++i) {
        FitsFileInfo f;
        f.FrameType = "flat";
        flats->AllFiles.push_back(f);
    }
    // Keeping only light keeps the light and the blank-type frame (2); their timestamp becomes 99,
    // the earlier of the two. The flats group is left empty and dropped, and the skipped counts
    // list the larger count first.
    auto [kept, skipped] = applyFrameTypeFilter({g, flats}, FrameTypeFilter::only({"light"}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(g->Files.size(), 2u);
    EXPECT_EQ(g->Timestamp.unixSeconds, 99);
    EXPECT_EQ(describeSkippedFrames(skipped), "20 flat, 2 dark");
    // The filter rebuilds Files from AllFiles, so frames dropped by the earlier call come back:
    // all 4 frames and both groups.
    auto [all, none] = applyFrameTypeFilter({g, flats}, FrameTypeFilter::allTypes());
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(g->Files.size(), 4u);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace fh
