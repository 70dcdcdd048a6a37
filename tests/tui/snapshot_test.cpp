// Whole screens at the sizes users run the interface at, compared line for line with the drawings
// kept in tests/tui/screens. FRAMEHAUL_WRITE_SCREENS=1 writes the drawings afresh (read the diff
// before committing it).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tui/fixtures.h"
#include "tui/model.h"

namespace fh::tui {
namespace {

using namespace fixtures;

// Builds one model already on the groups table. It holds fourteen NGC groups with 5 to 18 frames,
// one group with a long name and unknown gear far from any site, and M42 at 0,0. The server data
// holds one site and one rig, and the "n" key skips the sidecar question.
tuiModel sampleRun() {
    Config c;
    c.Directory = "/data";
    c.Username = "ada";
    c.WorkerThreads = 4;
    tuiModel m(c);
    GroupList groups;
    for (int i = 0; i < 14; ++i) {
        char name[16];
        // Gives NGC 7000, NGC 7010 … NGC 7130; 16 bytes hold the longest name with room to spare.
        std::snprintf(name, sizeof name, "NGC %d", 7000 + 10 * i);
        groups.push_back(framesIn(name, "/data/2024-03/" + std::string(name), 5 + i, esprit(), 48.14, 11.58));
    }
    groups.push_back(framesIn("Sh2-155 Cave Nebula in Cepheus, widefield mosaic panel 3", "/data/2024-03/cave", 12,
                              mystery(), 10, 10));
    groups.push_back(framesIn("M42", "/data/2024-03/m42", 9, esprit(), 0, 0));
    m.Update(apiDataMsg{{loc(3, "Home", 48.14, 11.58)},
                        {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76)},
                        std::nullopt,
                        std::nullopt});
    m.Update(scanCompleteMsg{std::move(groups), std::nullopt});
    m.Update(key("n"));
    return m;
}

// Each screen is drawn after the keys before it, so the order of steps matters: every screen
// starts from the state the previous ones left.
std::string drawAll(int width, int height) {
    tuiModel m = sampleRun();
    m.Update(termui::WindowSizeMsg{width, height});
    std::string out;
    auto screen = [&](const std::string& name) { out += "=== " + name + " ===\n" + plain(m.View()) + "\n"; };
    screen("table");
    // Fourteen "j" presses move the cursor fourteen rows down from the top, so the smaller sizes
    // must scroll; "x" then excludes the row under the cursor.
    for (int i = 0; i < 14; ++i) m.Update(key("j"));
    m.Update(key("x"));
    screen("table, scrolled, a row excluded");
    m.Update(key("?"));
    screen("key help");
    // Any key leaves the key help, so "q" here only closes it, and "d" then opens the gear detail
    // from the table.
    m.Update(key("q"));
    m.Update(key("d"));
    screen("gear detail");
    m.Update(key("esc"));
    m.Update(key("G"));
    m.Update(key("c"));
    screen("create records");
    m.Update(key("esc"));
    m.Update(key("g"));
    m.Update(key("enter"));
    screen("location list");
    m.Update(key("esc"));
    // The confirm and summary screens are reached by setting fields directly, so no upload or
    // network command is ever started.
    m.selectedLoc = loc(3, "Home", 48.14, 11.58);
    m.state = stateConfirm;
    screen("confirm");
    m.state = stateSummary;
    // The counts agree with each other: 37 succeeded plus 3 failed make the 40 done of 40, and
    // three error lines follow below.
    m.upload.total = 40, m.upload.done = 40, m.upload.succeeded = 37, m.upload.failed = 3, m.upload.bytes = 123456;
    for (int i = 0; i < 3; ++i)
        m.upload.errors.push_back("NGC_7000_" + std::to_string(i) + ".fits: server answered 503 Service Unavailable");
    screen("summary");
    return out;
}

// The parameter is the terminal's width and height, in that order.
class WholeScreens : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(WholeScreens, MatchTheirDrawings) {
    const auto [w, h] = GetParam();
    // For 80x24 the file is <FRAMEHAUL_SCREENS_DIR>/80x24.txt, the same text as the instance name
    // below.
    const std::string file = std::string(FRAMEHAUL_SCREENS_DIR) + "/" + std::to_string(w) + "x" + std::to_string(h) + ".txt";
    const std::string drawn = drawAll(w, h);
    // In write mode the fresh drawing replaces the kept one and the test is skipped rather than
    // passed, so a rewrite never counts as a match.
    if (std::getenv("FRAMEHAUL_WRITE_SCREENS")) {
        std::ofstream(file, std::ios::binary) << drawn;
        GTEST_SKIP() << "wrote " << file;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::stringstream kept;
    kept << in.rdbuf();
    const auto want = termui::splitLines(kept.str()), got = termui::splitLines(drawn);
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string a = i < want.size() ? want[i] : "<none>", b = i < got.size() ? got[i] : "<none>";
        ASSERT_EQ(b, a) << file << " line " << i + 1;
    }
    // Checked separately from the kept drawing, so an over-wide line fails even if the drawing was
    // written with it.
    for (const auto& line : got) EXPECT_LE(termui::displayWidth(line), w) << line;
}

// The generated names 80x24, 100x30 and 160x48 match the file names built in the test body.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeScreens,
                         ::testing::Values(std::pair{80, 24}, std::pair{100, 30}, std::pair{160, 48}),
                         [](const auto& size) {
                             return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
                         });

}  // namespace
}  // namespace fh::tui
