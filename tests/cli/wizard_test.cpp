// The parts of the setup wizard that need no server: the tutorial box and selection answers.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/wizard.h"
#include "config/settings.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

TEST(Wizard, TutorialBoxIsSixtyFourColumnsWide) {
    std::ostringstream out;
    printTutorial(out);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> box;
    // Only lines starting with + or | belong to the box, so the blank and usage lines around it
    // are skipped.
    while (std::getline(lines, line))
        if (!line.empty() && (line[0] == '+' || line[0] == '|')) box.push_back(line);
    ASSERT_EQ(box.size(), 4u);
    // Two corners around 62 dashes make 64 columns, and all four box lines must have that width,
    // so the title lines are padded to fit.
    EXPECT_EQ(box[0], "+" + std::string(62, '-') + "+");
    EXPECT_EQ(box[3], box[0]);
    for (const auto& l : box) EXPECT_EQ(l.size(), 64u) << l;
    EXPECT_NE(box[1].find("framehaul v1.1.0"), std::string::npos);
    EXPECT_NE(box[2].find("Corvane Batch FITS Upload Tool"), std::string::npos);
    // The output opens with a blank line before the box and ends with the two example commands.
    EXPECT_TRUE(out.str().starts_with("\n+---"));
    EXPECT_TRUE(out.str().ends_with("\n  framehaul -dir \"/data/2024-*\" -metadata-dir /data/nina/\n"
                                    "  framehaul -tui /path/to/fits\n"));
}

TEST(Wizard, SelectionAnswers) {
    struct Case { const char* answer; std::optional<size_t> want; };
    // With 3 choices, only whole numbers from 1 to 3 are accepted, with surrounding blanks and one
    // plus sign allowed. Zero, 4, a minus sign, a doubled plus, decimals, trailing letters and a
    // number too large for size_t all give nullopt.
    for (const auto& c : std::vector<Case>{{"1", 1}, {" 3\t", 3}, {"+2", 2}, {"0", std::nullopt}, {"4", std::nullopt},
                                           {"-1", std::nullopt}, {"two", std::nullopt}, {"", std::nullopt},
                                           {"1.5", std::nullopt}, {"2x", std::nullopt}, {"++2", std::nullopt},
                                           {"99999999999999999999999", std::nullopt}})
        EXPECT_EQ(parseSelection(c.answer, 3), c.want) << c.answer;
}

TEST(Wizard, MarkTutorialShownKeepsTheOtherFields) {
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path());
    // With no config file yet, the call creates one that holds only the flag, so the location ID
    // stays 0.
    markTutorialShown();
    auto fresh = loadBatchConfig();
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_TRUE((*fresh)->TutorialShown);
    EXPECT_EQ((*fresh)->LocationID, 0);

    BatchUploadConfig stored{3, "Home", 11, "Main", "/nina", false, "2024-01-01T00:00:00Z"};
    ASSERT_TRUE(saveBatchConfig(stored));
    // Over a saved config, the call must set the flag and keep location, metadata folder and
    // last-used time.
    markTutorialShown();
    auto kept = loadBatchConfig();
    stored.TutorialShown = true;
    EXPECT_EQ((*kept)->LocationName, "Home");
    EXPECT_EQ((*kept)->MetadataDir, "/nina");
    EXPECT_EQ((*kept)->LastUsed, "2024-01-01T00:00:00Z");
    // The flag is also checked in the raw file, in its two-space indented layout.
    EXPECT_EQ(test::readFile(home / ".framehaul/config.json").find("\"tutorialShown\": true") != std::string::npos,
              true);
}

}  // namespace
}  // namespace fh
