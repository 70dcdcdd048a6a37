// The interactive mode of the real program inside tmux, against the local test server: start-up
// through the sidecar question to the groups table, scrolling, exclusion and the frame filter,
// the key help, and the terminal as it was after ctrl+c.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/devserver.h"
#include "support/fits_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

const std::string kBin = FRAMEHAUL_BIN;

class TuiTmux : public ::testing::Test {
protected:
    test::TempDir dir;
    static inline int count = 0;
    std::string socket = "fhtui" + std::to_string(::getpid()) + "_" + std::to_string(++count);

    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket, "-f", "/dev/null"});
        return test::runProcess(args, {}).out;
    }
    std::string screen() { return tmux({"capture-pane", "-p"}); }
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void TearDown() override { tmux({"kill-server"}); }

    // `targets` groups of five light frames (and five flats for the first), each in its folder.
    void frames(int targets) {
        for (int t = 0; t < targets; ++t) {
            std::string name = "T" + std::string(t < 10 ? "0" : "") + std::to_string(t);
            for (int i = 0; i < 5; ++i) {
                auto cards = test::lightCards(name);
                cards.push_back(test::card("FRAMENO", std::to_string(i)));
                test::writeFile(dir / ("data/" + name + "/" + name + "_" + std::to_string(i) + ".fits"),
                                test::fitsFile(cards));
                if (t == 0) {
                    auto flat = test::lightCards(name);
                    flat[7] = test::card("IMAGETYP", "'Flat Field'");
                    flat.push_back(test::card("FRAMENO", std::to_string(100 + i)));
                    test::writeFile(dir / ("data/" + name + "/flat_" + std::to_string(i) + ".fits"),
                                    test::fitsFile(flat));
                }
            }
        }
    }
    // The shell command that runs the interactive mode on the test data against this server, its
    // login and defaults stored in the test HOME first; `env` adds variables ("NO_COLOR=1 ").
    std::string programLine(const test::DevServer& server, const std::string& env = "") {
        test::writeStoredLogin(dir.path(), server.url());
        test::ensureStoredDefaults(dir.path(), server.url());
        return "HOME=" + dir.path() + " CORVANE_SERVER=" + server.url() + " LANG=C.UTF-8 " + env + test::commandFor(kBin) +
               " -tui " + (dir / "data");
    }
    void start(const test::DevServer& server, int rows) {
        std::string script = dir / "run.sh";
        test::writeFile(script, "stty -g > " + (dir / "before") + "\n" + programLine(server) + "\necho EXIT=$?\nstty -g > " +
                                    (dir / "after") + "\ncmp -s " + (dir / "before") + " " + (dir / "after") +
                                    " && echo RESTORED\nsleep 30\n");
        tmux({"new-session", "-d", "-x", "120", "-y", std::to_string(rows), "sh " + script});
    }
    // From the sidecar question through the fallback site and rig (both made from the headers) to
    // the confirmation screen.
    void reachConfirmWithFallbackRecords() {
        ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
        tmux({"send-keys", "n"});
        ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
        tmux({"send-keys", "u"});
        ASSERT_TRUE(waitFor("Select Location")) << screen();
        tmux({"send-keys", "Enter"});  // the fallback site from the headers, created on the server
        ASSERT_TRUE(waitFor("Create new equipment from these frames")) << screen();
        tmux({"send-keys", "Enter"});  // and the rig
        ASSERT_TRUE(waitFor("Confirm Upload")) << screen();
    }
    // How many frame records the server received, from its --record file.
    static size_t uploadsIn(const std::string& record) {
        auto received = test::readFile(record);
        size_t uploads = 0;
        for (size_t at = received.find("\"Checksum\""); at != std::string::npos; at = received.find("\"Checksum\"", at + 1))
            ++uploads;
        return uploads;
    }
};

TEST_F(TuiTmux, FromStartUpToTheTableAndBack) {
    frames(30);
    test::DevServer server({"--seed", test::writeSeed(dir.path())});
    start(server, 24);
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "n"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    EXPECT_TRUE(waitFor("  showing 1-12 of 30")) << screen();
    EXPECT_NE(screen().find("Frames:    light    skipping 5 flat"), std::string::npos) << screen();

    for (int i = 0; i < 12; ++i) tmux({"send-keys", "j"});
    EXPECT_TRUE(waitFor("  showing 2-13 of 30")) << screen();
    tmux({"send-keys", "x"});
    EXPECT_TRUE(waitFor("[-] T12")) << screen();
    tmux({"send-keys", "t"});
    EXPECT_TRUE(waitFor("Frames:    light + flat")) << screen();
    EXPECT_NE(screen().find("[-] T12"), std::string::npos) << "the exclusion stays with the group";
    tmux({"send-keys", "?"});
    ASSERT_TRUE(waitFor("any key: back")) << screen();
    tmux({"send-keys", "z"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "C-c"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
}

// A night from folders to uploaded records without the batch mode: the rows' location and rig are
// created from the headers, then everything is uploaded.
TEST_F(TuiTmux, UploadsANight) {
    frames(3);
    std::string record = dir / "received.json";
    test::DevServer server({"--seed", test::writeSeed(dir.path()), "--record", record});
    start(server, 30);
    ASSERT_NO_FATAL_FAILURE(reachConfirmWithFallbackRecords());
    EXPECT_NE(screen().find("Total files: 15"), std::string::npos) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Upload Summary")) << screen();
    EXPECT_TRUE(waitFor("Successful:   15")) << screen();
    tmux({"send-keys", "q"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
    EXPECT_EQ(uploadsIn(record), 15u);
}

// A slowed upload cancelled half way, then resumed with "s": every frame arrives once; a frame
// the server refuses is shown as the last error and listed in the summary.
TEST_F(TuiTmux, CancelResumeAndAFailedFrame) {
    frames(4);
    std::string record = dir / "received.json";
    // The first fault that matches a request applies: the refusal before the general delay.
    test::DevServer server({"--seed", test::writeSeed(dir.path()), "--record", record, "--fault",
                            "upload@T02_3.fits=status:502", "--fault", "upload=delay:150"});
    start(server, 30);
    ASSERT_NO_FATAL_FAILURE(reachConfirmWithFallbackRecords());
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Progress: ")) << screen();
    tmux({"send-keys", "Escape"});
    ASSERT_TRUE(waitFor("Upload cancelled \u2014 ")) << screen();
    EXPECT_NE(screen().find("not tried. Press s to resume"), std::string::npos) << screen();
    tmux({"send-keys", "s"});
    ASSERT_TRUE(waitFor("Confirm Upload")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Upload Summary")) << screen();
    EXPECT_NE(screen().find("Total files:  20"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Failed:       1"), std::string::npos) << screen();
    EXPECT_NE(screen().find("\u2022 T02_3.fits: upload failed: server returned 502"), std::string::npos) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();

    EXPECT_EQ(uploadsIn(record), 19u) << "every accepted frame once, the refused one not at all";
    EXPECT_TRUE(std::filesystem::exists(test::settingsFolder(dir.path(), server.url()) + "/preferences.json"))
        << "the run-wide choice is saved";
}

// Quitting in the middle of an upload: the program starts no new frame, ends at once with the
// terminal as it was, and the next run uploads the rest without sending a frame twice.
TEST_F(TuiTmux, QuittingMidUploadEndsAtOnceAndTheNextRunFinishes) {
    frames(4);
    std::string record = dir / "received.json";
    test::DevServer server({"--seed", test::writeSeed(dir.path()), "--record", record, "--fault", "upload=delay:300"});
    const std::string run = programLine(server);
    const std::string exits = dir / "exits";
    test::writeFile(dir / "run.sh", "stty -g > " + (dir / "before") + "\n" + run + "\necho EXIT=$? >> " + exits +
                                        "\nstty -g > " + (dir / "after") + "\ncmp -s " + (dir / "before") + " " +
                                        (dir / "after") + " && echo RESTORED >> " + exits + "\nwhile [ ! -f " +
                                        (dir / "again") + " ]; do sleep 0.05; done\n" + run + "\necho EXIT=$? >> " +
                                        exits + "\nsleep 30\n");
    tmux({"new-session", "-d", "-x", "120", "-y", "30", "sh " + (dir / "run.sh")});
    ASSERT_NO_FATAL_FAILURE(reachConfirmWithFallbackRecords());
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Progress: ")) << screen();
    tmux({"send-keys", "C-c"});
    bool ended = false;
    for (int i = 0; i < 150 && !ended; ++i) {
        ended = test::readFile(exits).find("EXIT=0\nRESTORED\n") != std::string::npos;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ended) << test::readFile(exits) << screen();
    test::writeFile(dir / "again", "");

    // The second run: the rows find the records the first made; upload the rest.
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "n"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "u"});
    for (int i = 0; i < 250 && screen().find("Confirm Upload") == std::string::npos; ++i) {
        if (screen().find("Use previous selection?") != std::string::npos) tmux({"send-keys", "y"});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waitFor("Confirm Upload")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Upload Summary")) << screen();
    tmux({"send-keys", "Enter"});
    for (int i = 0; i < 250 && test::readFile(exits).find("EXIT=0\nRESTORED\nEXIT=0\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::readFile(exits), "EXIT=0\nRESTORED\nEXIT=0\n");
    EXPECT_EQ(uploadsIn(record), 20u) << "every frame once: none lost, none sent twice";
}

// The real program on a plain 80x24 terminal without colour: the whole table fits with its key
// hint, the cursor row is marked in reverse video, a broken file's warning is kept as a message
// (shown under "w", printed after the end), and without a terminal on standard input it stops.
TEST_F(TuiTmux, SmallTerminalNoColourAndMessages) {
    frames(12);
    test::writeFile(dir / "data/T00/broken.fits", "SIMPLE  =                    T");
    test::DevServer server({"--seed", test::writeSeed(dir.path())});
    const std::string run = programLine(server, "NO_COLOR=1 ");
    test::writeFile(dir / "run.sh", run + "\necho EXIT=$?\n" + run + " < /dev/null\necho EXIT=$?\nsleep 30\n");
    tmux({"new-session", "-d", "-x", "80", "-y", "24", "sh " + (dir / "run.sh")});
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "n"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    ASSERT_TRUE(waitFor("1 message (w: show)")) << screen();
    const std::string table = screen();
    EXPECT_NE(table.find("Folder"), std::string::npos) << table;
    EXPECT_NE(table.find("  enter: fix this row"), std::string::npos) << table;
    const std::string coloured = tmux({"capture-pane", "-p", "-e"});
    EXPECT_EQ(coloured.find("38;2;"), std::string::npos) << "no colour under NO_COLOR";
    EXPECT_NE(coloured.find("\x1b[7mT00"), std::string::npos) << "the cursor row in reverse video\n" << coloured;
    tmux({"send-keys", "w"});
    ASSERT_TRUE(waitFor("Warning: Failed to read " + (dir / "data/T00/broken.fits"))) << screen();
    tmux({"send-keys", "q"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "C-c"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("Messages while the interactive mode ran:")) << screen();
    EXPECT_TRUE(waitFor("needs a terminal")) << screen();
    EXPECT_TRUE(waitFor("EXIT=1")) << screen();
}

// ctrl+z hands the terminal back to the shell; fg brings the screen back, drawn whole.
TEST_F(TuiTmux, SuspendAndResume) {
    frames(2);
    test::DevServer server({"--seed", test::writeSeed(dir.path())});
    tmux({"new-session", "-d", "-x", "100", "-y", "30", "env PS1='$ ' bash --norc --noprofile -i"});
    ASSERT_TRUE(waitFor("$")) << screen();
    tmux({"send-keys", programLine(server), "Enter"});
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "n"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "C-z"});
    ASSERT_TRUE(waitFor("Stopped")) << screen();
    EXPECT_EQ(screen().find("FITS File Groups"), std::string::npos) << "the shell has its screen back";
    tmux({"send-keys", "fg", "Enter"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    EXPECT_TRUE(waitFor("  enter: fix this row")) << screen();
    EXPECT_NE(screen().find("T01"), std::string::npos) << screen();
    tmux({"send-keys", "C-c"});
    for (int i = 0; i < 250 && screen().find("FITS File Groups") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tmux({"send-keys", "echo EXIT=$?", "Enter"});
    EXPECT_TRUE(waitFor("EXIT=0")) << screen();
}

// An impatient user: "y" pressed twice on the creation screen creates the records once, and the
// slow answer, arriving after the user moved on to the gear screen, leaves that screen alone.
TEST_F(TuiTmux, ImpatientKeysAndALateAnswer) {
    for (int i = 0; i < 5; ++i) {  // far from every seeded site, so its location must be created
        auto cards = test::lightCards("T00", "Field");
        cards.push_back(test::card("SITELAT", "10.5"));
        cards.push_back(test::card("SITELONG", "10.5"));
        cards.push_back(test::card("FRAMENO", std::to_string(i)));
        test::writeFile(dir / ("data/T00/T00_" + std::to_string(i) + ".fits"), test::fitsFile(cards));
    }
    std::string record = dir / "received.json";
    test::DevServer server({"--seed", test::writeSeed(dir.path()), "--record", record, "--fault",
                            "locations@latitude=delay:1200"});
    start(server, 30);
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "n"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(waitFor("Create Missing Records")) << screen();
    tmux({"send-keys", "y", "y", "Enter"});
    ASSERT_TRUE(waitFor("Creating these records...")) << screen();
    tmux({"send-keys", "Escape"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a lone Esc, not alt+d
    tmux({"send-keys", "d"});
    ASSERT_TRUE(waitFor("Gear \u00b7 T00")) << screen();
    auto created = [&](const char* kind) {
        auto doc = test::readFile(record);
        if (doc.empty()) return 0;
        return static_cast<int>(nlohmann::json::parse(doc)[kind].size()) - (std::string(kind) == "locations" ? 2 : 3);
    };
    for (int i = 0; i < 250 && created("locations") < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the answer reaches the interface
    EXPECT_NE(screen().find("Gear \u00b7 T00"), std::string::npos) << "the late answer changed the screen\n" << screen();
    tmux({"send-keys", "Escape"});
    ASSERT_TRUE(waitFor("FITS File Groups")) << screen();
    tmux({"send-keys", "C-c"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_EQ(created("locations"), 1) << "one location for two presses";
    EXPECT_EQ(created("equipments"), 1);
}

TEST_F(TuiTmux, CtrlCWhileTypingAFolder) {
    frames(1);
    test::DevServer server({"--seed", test::writeSeed(dir.path())});
    start(server, 30);
    ASSERT_TRUE(waitFor("Do you have NINA session metadata files?")) << screen();
    tmux({"send-keys", "y", "/some/where"});
    ASSERT_TRUE(waitFor("Metadata folder: /some/where")) << screen();
    tmux({"send-keys", "C-c"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
}

}  // namespace
}  // namespace fh
