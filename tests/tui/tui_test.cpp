// The interactive mode's model as plain functions: messages in, screens out (styles stripped).
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "match/gear.h"
#include "support/temp_dir.h"
#include "termui/text.h"
#include "tui/fixtures.h"
#include "tui/model.h"

namespace fh::tui {
namespace {

using namespace fixtures;

// True only when the command exists and the message it returns is a QuitMsg; running the command
// is the only way to learn what it yields.
bool quits(const termui::Cmd& cmd) {
    if (!cmd) return false;
    termui::Msg m = cmd();
    return std::any_cast<termui::QuitMsg>(&m) != nullptr;
}

// Wraps framesIn with default gear, coordinates 0,0 and light frames, so most tests name only
// object, folder and count.
std::shared_ptr<FitsGroup> group(const std::string& object, const std::string& folder, int n,
                                 const GearSignature& gear = esprit(), double lat = 0, double lon = 0,
                                 const std::string& type = "light") {
    return framesIn(object, folder, n, gear, lat, lon, type);
}

class Model : public ::testing::Test {
protected:
    // Every model in this fixture scans /data as user ada; these strings appear in the expected
    // screens.
    Config config = [] {
        Config c;
        c.Directory = "/data";
        c.Username = "ada";
        return c;
    }();
    tuiModel m{config};

    // Clears the sidecar metadata left by an earlier test, since a sidecar load fills shared
    // tables.
    Model() { resetNinaMetadata(); }

    // Scan and server data in, the sidecar question answered with "n": the groups table.
    void toTable(GroupList groups, std::vector<Location> locations = {},
                 std::vector<Equipment> equipment = {}) {
        // Server data comes first here, but the StartupResultsInEitherOrder test shows either
        // order reaches the sidecar prompt.
        m.Update(apiDataMsg{std::move(locations), std::move(equipment), std::nullopt, std::nullopt});
        m.Update(scanCompleteMsg{std::move(groups), std::nullopt});
        // ASSERT inside a helper returns only from the helper, so callers go on even if it failed;
        // gtest still marks the test failed.
        ASSERT_EQ(m.state, stateMetadataPrompt);
        m.Update(key("n"));
        ASSERT_EQ(m.state, stateGroupsTable);
    }
    // Builds n light groups T00, T01 … with 5 frames each, in separate folders under /data.
    GroupList many(int n) {
        GroupList out;
        for (int i = 0; i < n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "T%02d", i);
            out.push_back(group(name, "/data/" + std::string(name), 5));
        }
        return out;
    }
};

TEST_F(Model, StartupResultsInEitherOrder) {
    auto api = apiDataMsg{{loc(3, "Home", 48.1, 11.6)}, {}, std::nullopt, std::nullopt};
    auto scan = scanCompleteMsg{{group("M31", "/data/m31", 5)}, std::nullopt};

    // With only the server data in, the model stays on the scanning screen and reports the API
    // part done.
    m.Update(api);
    EXPECT_EQ(m.state, stateScanning);
    EXPECT_EQ(plain(m.View()), "\n  Corvane Uploader    ada\n\n\u28fe  Scanning directory: /data\n\n"
                               "  API data loaded\n\n  Press Ctrl+C to quit");
    m.Update(scan);
    EXPECT_EQ(m.state, stateMetadataPrompt);

    // The reverse order: the scan's group count shows while the server fetch still spins, and the
    // server answer then moves on.
    tuiModel other{config};
    other.Update(scan);
    EXPECT_EQ(plain(other.View()), "\n  Corvane Uploader    ada\n\n\u28fe  Scanning directory: /data\n\n"
                                   "  Found 1 groups\n\u28fe  Fetching locations and equipment...\n  Press Ctrl+C to quit");
    other.Update(api);
    EXPECT_EQ(other.state, stateMetadataPrompt);
}

// A failed scan goes straight to the summary, and a later server answer does not pull the model
// away from it.
TEST_F(Model, AFailedStartupShowsTheSummaryAndStaysThere) {
    m.Update(scanCompleteMsg{{}, Error("open /data: permission denied")});
    EXPECT_EQ(m.state, stateSummary);
    m.Update(apiDataMsg{{loc(3, "Home", 0, 0)}, {}, std::nullopt, std::nullopt});
    EXPECT_EQ(m.state, stateSummary);
    EXPECT_EQ(m.uploadErr->message(), "open /data: permission denied");

    // Empty scan and server data: the enter key ends on the summary with a "no groups" error
    // naming the directory.
    tuiModel empty{config};
    empty.Update(apiDataMsg{});
    empty.Update(scanCompleteMsg{});
    empty.Update(key("enter"));
    EXPECT_EQ(empty.state, stateSummary);
    EXPECT_EQ(empty.uploadErr->message(), "no FITS file groups found in /data");

    // A scan with only flats and the default light filter leaves nothing to upload; the message
    // counts what the filter removed.
    tuiModel flats{config};
    flats.Update(apiDataMsg{});
    flats.Update(scanCompleteMsg{{group("M31", "/d", 5, esprit(), 0, 0, "flat")}, std::nullopt});
    flats.Update(key("n"));
    EXPECT_EQ(flats.uploadErr->message(),
              "no light found in /data \u2014 the scan saw only 5 flat, which -frame-types excludes");
}

TEST_F(Model, SidecarPrompt) {
    m.Update(apiDataMsg{});
    m.Update(scanCompleteMsg{{group("M31", "/data/m31", 5)}, std::nullopt});
    EXPECT_EQ(plain(m.View()), "\n  NINA Session Metadata    ada\n\n  Do you have NINA session metadata files?\n"
                               "  (ImageMetaData*.json / WeatherData*.json)\n\n"
                               "  y = yes, enter folder path    n/enter = skip\n");
    // Keys other than y, n and enter leave the question in phase 0.
    m.Update(key("x"));
    EXPECT_EQ(m.sidecarPrompt.phase, 0);
    // "Y" is taken like "y" and returns a command, which moves the prompt to phase 1, the folder
    // entry.
    EXPECT_TRUE(m.Update(key("Y")));
    EXPECT_EQ(m.sidecarPrompt.phase, 1);
    // Typed with surrounding blanks; the stored folder below has them trimmed.
    for (char c : std::string("  /no/such  ")) m.Update(key(std::string(1, c)));
    auto load = m.Update(key("enter"));
    ASSERT_TRUE(load);
    EXPECT_EQ(m.sidecarPrompt.folder, "/no/such");
    EXPECT_EQ(m.state, stateMetadataPrompt);
    // Loading from a folder that does not exist still reaches the table, with an empty folder and
    // a warning notice rather than an error screen.
    m.Update(load());  // the folder does not exist
    EXPECT_EQ(m.state, stateGroupsTable);
    EXPECT_TRUE(m.sidecarPrompt.answered);
    EXPECT_EQ(m.sidecarPrompt.folder, "");
    EXPECT_TRUE(m.uploadNotice.starts_with("Warning: ")) << m.uploadNotice;

    // Blanks only: no sidecar data, straight on.
    tuiModel blank{config};
    // The fifth field of the saved preferences holds the last sidecar folder; a non-empty one
    // skips phase 0 and pre-fills the entry.
    blank.Update(apiDataMsg{{}, {}, SavedPreferences{0, "", 0, "", "/nina/last", "", ""}, std::nullopt});
    blank.Update(scanCompleteMsg{{group("M31", "/data/m31", 5)}, std::nullopt});
    EXPECT_EQ(blank.sidecarPrompt.phase, 1) << "a saved folder opens the entry directly";
    EXPECT_EQ(blank.sidecarPrompt.input.Value(), "/nina/last");
    EXPECT_NE(plain(blank.View()).find("  (pre-filled from last session)\n\n  Metadata folder: /nina/last"),
              std::string::npos)
        << plain(blank.View());
    // Esc from the pre-filled entry skips the sidecar data and shows the table.
    blank.Update(key("esc"));
    EXPECT_EQ(blank.state, stateGroupsTable);
}

TEST_F(Model, CtrlCQuitsFromEveryScreen) {
    // Ctrl+C quits even before any data has arrived.
    EXPECT_TRUE(quits(m.Update(key("ctrl+c"))));
    m.Update(apiDataMsg{});
    m.Update(scanCompleteMsg{{group("M31", "/data/m31", 5)}, std::nullopt});
    m.Update(key("y"));
    m.Update(key("a"));
    // Ctrl+C is not taken as text while the folder entry has focus.
    EXPECT_TRUE(quits(m.Update(key("ctrl+c")))) << "while typing";
    m.Update(key("esc"));
    EXPECT_TRUE(quits(m.Update(key("ctrl+c"))));
    m.Update(key("?"));
    EXPECT_EQ(m.state, stateKeyHelp);
    EXPECT_TRUE(quits(m.Update(key("ctrl+c"))));
    // Any key closes the help, and that key does not also act on the table: "j" yields no quit and
    // no move is checked.
    EXPECT_FALSE(quits(m.Update(key("j"))));
    EXPECT_EQ(m.state, stateGroupsTable) << "any key leaves the help";
    // On the table both "q" and esc quit, unlike on the sub-screens where esc goes back.
    EXPECT_TRUE(quits(m.Update(key("q"))));
    EXPECT_TRUE(quits(m.Update(key("esc"))));
}

TEST_F(Model, ScrollingThirtyRowsOnTwentyFourLines) {
    // At the model's starting size twelve table rows fit.
    toTable(many(30));
    auto table = plain(m.renderGroupsTable());
    EXPECT_NE(table.find("  showing 1-12 of 30"), std::string::npos) << table;
    // Twelve "j" presses put the cursor on index 12, one past the window, so the window scrolls by
    // one.
    for (int i = 0; i < 12; ++i) m.Update(key("j"));
    EXPECT_EQ(m.groupCursor, 12);
    EXPECT_EQ(m.groupScroll, 1);
    EXPECT_NE(plain(m.renderGroupsTable()).find("  showing 2-13 of 30"), std::string::npos);
    // "G" moves to the last row, 29, and the scroll becomes 29 − 12 + 1 = 18 so that row is the
    // last visible one.
    m.Update(key("G"));
    EXPECT_EQ(m.groupCursor, 29);
    EXPECT_EQ(m.groupScroll, 18);
    // Page up moves by the twelve visible rows: 29 − 12 = 17.
    m.Update(key("pgup"));
    EXPECT_EQ(m.groupCursor, 17);
    m.Update(key("home"));
    EXPECT_EQ(m.groupScroll, 0);
    // Space pages down by twelve from row 0.
    m.Update(key(" "));
    EXPECT_EQ(m.groupCursor, 12);
    m.Update(key("k"));
    EXPECT_EQ(m.groupCursor, 11);

    // On 15 lines only 3 rows fit; cursor 11 is kept visible with a scroll of 11 − 3 + 1 = 9.
    m.Update(termui::WindowSizeMsg{100, 15});
    EXPECT_EQ(m.groupViewHeight(), 3);
    EXPECT_EQ(m.groupScroll, 9) << "the cursor stays visible";
    // Three rows is a floor: a 5-line terminal does not shrink the view below it.
    m.Update(termui::WindowSizeMsg{80, 5});
    EXPECT_EQ(m.groupViewHeight(), 3);
}

TEST_F(Model, ColumnsAndCells) {
    toTable({group("An object name of thirty chars", "/data/a", 5), group("M31", "/data/b", 6)});
    // Returns the seven column widths (#, Object, Files, Dates, Location, Equipment, Folder) after
    // a resize to w columns.
    auto widths = [&](int w) {
        m.Update(termui::WindowSizeMsg{w, 24});
        std::vector<int> out;
        for (const auto& c : m.groupColumns()) out.push_back(c.width);
        return out;
    };
    // Wide: the standard widths, Folder taking the rest; Dates gets 13 once that fits too.
    EXPECT_EQ(widths(99), (std::vector<int>{4, 22, 5, 11, 16, 22, 10}));
    EXPECT_EQ(widths(100), (std::vector<int>{4, 22, 5, 11, 16, 22, 11}));
    EXPECT_EQ(widths(120), (std::vector<int>{4, 22, 5, 13, 16, 22, 29}));
    EXPECT_EQ(widths(140), (std::vector<int>{4, 22, 5, 13, 16, 22, 44}));
    // Narrow: Object and Equipment shrink first, every line width − 3 columns.
    EXPECT_EQ(widths(80), (std::vector<int>{4, 11, 5, 13, 16, 12, 10}));
    // Starts at −1 because seven columns have only six gaps between them.
    for (int w : {60, 70, 80, 90, 98}) {
        int line = -1;
        for (int c : widths(w)) line += c + 1;
        EXPECT_EQ(line, w - 3) << w;
    }
    m.Update(termui::WindowSizeMsg{120, 24});

    // Cells hold plain text before padding: the long name is still whole, the Location cell is a
    // dash, and Folder is shown relative to the base path.
    auto cells = m.groupRowCells(0, m.groupsBasePath());
    EXPECT_EQ(cells, (std::vector<std::string>{"1", "An object name of thirty chars", "5", "03-05 - 03-05",
                                               "\u2014", "! no equipment", "a"}));
    // The 30-character name is cut to 21 characters plus an ellipsis to fill the 22-column Object
    // cell.
    EXPECT_TRUE(plain(m.renderGroupRow(0, m.groupColumns(), "/data/")).starts_with("1    An object name of thi\u2026 5     03-05 - 03-05 "));
    m.Update(key("x"));
    // "x" marks the excluded row in its Object cell with a "[-] " prefix.
    EXPECT_EQ(m.groupRowCells(0, "")[1], "[-] An object name of thirty chars");
    m.Update(key("t"));
    m.Update(key("t"));
    // Two "t" presses change the frame filter twice; the check is that the exclusion is tied to
    // the group, not to its row index.
    EXPECT_TRUE(m.excluded(0)) << "exclusion stays with the group through filter changes";
}

TEST(PadCell, CutsAndPadsByDisplayColumns) {
    struct Case { std::string text; int width; std::string want; };
    // Widths count display columns: "abcdef" in 4 keeps 3 letters and the ellipsis, and a width of
    // zero or less gives an empty cell.
    for (const auto& c : std::vector<Case>{{"M31", 5, "M31  "},
                                           {"abcdef", 4, "abc\u2026"},
                                           {"abc", 1, "\u2026"},
                                           {"abc", 0, ""},
                                           {"abc", -2, ""},
                                           {"\u00b5m", 3, "\u00b5m "},
                                           {"\uff0b\uff0b\uff0b", 5, "\uff0b\uff0b "},
                                           {"", 2, "  "}})
        EXPECT_EQ(padCell(c.text, c.width), c.want) << c.text << " " << c.width;
}

TEST_F(Model, BasePathOfTheRows) {
    struct Case { std::vector<std::string> folders; std::string want; };
    // The base is the common directory with a trailing slash. One folder gives the folder itself,
    // unrelated roots give "/", bare relative names give "./", and no groups give "".
    for (const auto& c : std::vector<Case>{{{"/data/night/m31", "/data/night/ngc"}, "/data/night/"},
                                           {{"/data/m31"}, "/data/m31/"},
                                           {{"/a/x", "/b/y"}, "/"},
                                           {{"m31", "ngc"}, "./"},
                                           {{}, ""}}) {
        // A fresh model per case, with groups pushed directly, so no scan or matching runs.
        tuiModel model{config};
        for (size_t i = 0; i < c.folders.size(); ++i)
            model.groups.push_back(group("T" + std::to_string(i), c.folders[i], 5));
        EXPECT_EQ(model.groupsBasePath(), c.want);
    }
}

TEST(Blockers, ReasonAndShortForm) {
    struct Case { Blocker blocker; const char* text; const char* brief; };
    // A count, when given, is written into both the long text and the short form.
    for (const auto& c : std::vector<Case>{{{Blocker::contradicts}, "contradicts these frames", "contradicts"},
                                           {{Blocker::contradicts, 4}, "contradicts 4 of these frames", "contradicts 4"},
                                           {{Blocker::nothingMatches}, "nothing matches these frames", "no match"},
                                           {{Blocker::nothingMatches, 7}, "nothing matches 7 of these frames", "no match 7"},
                                           {{Blocker::noEquipmentRecord}, "no equipment record matches", "no record"},
                                           {{Blocker::noEquipmentChosen}, "no equipment chosen", "no equipment"},
                                           {{Blocker::noMatchingLocation}, "no matching location", "no location"},
                                           {{Blocker::noLocationChosen}, "no location chosen", "no location"},
                                           {{}, "", ""}}) {
        EXPECT_EQ(c.blocker.text(), c.text);
        EXPECT_EQ(shortBlocker(c.blocker), c.brief) << c.text;
        // A blocker is true exactly when it has text; the default-made one is empty and false.
        EXPECT_EQ(static_cast<bool>(c.blocker), *c.text != 0);
    }
}

TEST_F(Model, MatchingBlockersAndGrades) {
    auto strong = group("M31", "/data/m31", 5, esprit(), 48.14, 11.58);
    // Gear fields in order appear to be telescope, camera, focal length and pixel size; this one
    // names gear no rig record has, with a site at 10,10 that no location matches.
    auto unknownRig = group("M42", "/data/m42", 5, {"Mystery", "Cam X", 400, 4.5, 0, 0, 1}, 10, 10);
    // Only a focal length and no coordinates: nothing can be matched or created.
    auto focalOnly = group("M45", "/data/m45", 5, {"", "", 300, 0, 0, 0, 1});
    toTable({strong, unknownRig, focalOnly}, {loc(3, "Home", 48.14, 11.58)},
            {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76),
             rig(12, "Travel", "RedCat 51", "ZWO ASI585MC Pro", 250, 2.9)});

    // Same coordinates as Home and the same gear as rig 11, so both are chosen automatically and
    // need no confirmation.
    EXPECT_EQ(m.chosen.of(*strong).locationID, 3);
    EXPECT_EQ(m.chosen.of(*strong).equipmentID, 11);
    EXPECT_TRUE(m.chosen.of(*strong).autoMatched);
    EXPECT_FALSE(m.chosen.of(*strong).needsConfirm);
    EXPECT_EQ(m.equipmentCell(0), "\u2713 Main");
    EXPECT_EQ(m.uploadBlocker(0).text(), "");
    EXPECT_EQ(m.equipmentQuality(0), matchStrong);

    // Unknown gear and site both get a "create" proposal; the location cell shows the automatic
    // name built from the coordinates.
    EXPECT_TRUE(m.chosen.of(*unknownRig).locationNeedsCreate);
    EXPECT_TRUE(m.chosen.of(*unknownRig).equipmentNeedsCreate);
    EXPECT_EQ(m.locationCell(1), "! create Auto: 10.00\u00b0N, 10.00\u00b0E");
    EXPECT_EQ(m.uploadBlocker(1).text(), "no matching location");
    EXPECT_EQ(m.equipmentBlocker(1).text(), "no equipment record matches");
    // Gear that names records the server does not have grades as a conflict rather than a missing
    // match.
    EXPECT_EQ(m.equipmentQuality(1), matchConflict);

    EXPECT_FALSE(m.chosen.of(*focalOnly).equipmentNeedsCreate) << "a focal length alone is not enough to create a record";
    EXPECT_FALSE(m.chosen.of(*focalOnly).locationNeedsCreate);
    EXPECT_EQ(m.uploadBlocker(2).text(), "no location chosen");
    EXPECT_EQ(m.equipmentBlocker(2).text(), "no equipment chosen");

    // Two rows are blocked, yet readyToUpload still holds, while the run-wide location is not
    // ready.
    EXPECT_TRUE(m.hasNoRecordGroups());
    EXPECT_EQ(m.blockedGroupCount(), 2);
    EXPECT_TRUE(m.readyToUpload());
    EXPECT_FALSE(m.runLocationReady());
    auto view = plain(m.View());
    EXPECT_NE(view.find("  Frames:    light\n\n  enter: fix this row"), std::string::npos) << view;

    // An explicit choice that contradicts the frames blocks; excluding rows updates the counts.
    m.chosen.of(*strong).equipmentID = 12;
    m.chosen.of(*strong).autoMatched = false;
    EXPECT_EQ(m.equipmentBlocker(0).text(), "contradicts these frames");
    EXPECT_EQ(m.equipmentCell(0), "! contradicts");
    // forced accepts the contradicting choice and clears the blocker.
    m.chosen.of(*strong).forced = true;
    EXPECT_EQ(m.equipmentBlocker(0).text(), "");
    // Rows are sorted by object (M31, M42, M45), so these presses exclude rows 1 and 2, the two
    // blocked groups.
    m.Update(key("j"));
    m.Update(key("x"));
    m.Update(key("j"));
    m.Update(key("x"));
    EXPECT_TRUE(m.runLocationReady());
    EXPECT_FALSE(m.hasNoRecordGroups());
    view = plain(m.View());
    // The file count leaves out the excluded groups: only M31's 5 frames remain, and 2 groups are
    // marked excluded.
    EXPECT_NE(view.find("  Location & equipment chosen per group    Files: 5 (2 excluded)\n"
                        "  Frames:    light\n\n"),
              std::string::npos)
        << view;
}

TEST_F(Model, FrameFilterCyclesAndRematches) {
    auto lights = group("M31", "/data/m31", 5);
    auto flats = group("M31", "/data/flats", 5, esprit(), 0, 0, "flat");
    // A distinct key keeps the flats a separate group from the lights of the same object.
    flats->Key = "|M31 flats";
    toTable({lights, flats}, {}, {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76)});
    // The starting light filter hides the flats group and counts its 5 frames as skipped.
    EXPECT_EQ(m.groups.size(), 1u);
    EXPECT_EQ(m.skippedFrames.at("flat"), 5);
    EXPECT_NE(plain(m.frameFilterLine()).find("skipping 5 flat"), std::string::npos);
    std::vector<std::string> seen;
    // Each "t" moves to the next preset and rebuilds the rows; the flats reappear under "light +
    // flat" and "all frames".
    for (int i = 0; i < 3; ++i) {
        m.Update(key("t"));
        seen.push_back(m.frameFilter.describe() + "/" + std::to_string(m.groups.size()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"light + flat/2", "all frames/2", "light/1"}));
    // Back on "light + flat" so the flats row exists and can be excluded by identity.
    m.Update(key("t"));
    m.groupCursor = m.rowOf(flats.get());
    m.Update(key("x"));  // the flats row, then hidden and shown again
    // Three presses go through "all frames" and "light", where the flats row is hidden, and back
    // to "light + flat".
    m.Update(key("t"));
    m.Update(key("t"));
    m.Update(key("t"));
    ASSERT_EQ(m.groups.size(), 2u);
    EXPECT_TRUE(m.excluded(m.rowOf(flats.get())) && !m.excluded(m.rowOf(lights.get())))
        << "an excluded row stays excluded while the frame filter hides it";
    // The filter change rebuilt the rows and ran matching again, so the lights row is auto-matched
    // anew.
    EXPECT_TRUE(m.chosen.of(*lights).autoMatched) << "matched again after the change";

    // A filter that leaves no rows keeps the table with its header.
    m.frameFilter = FrameTypeFilter::only({"bias"});
    m.applyFrameFilter();
    EXPECT_TRUE(m.groups.empty());
    EXPECT_EQ(m.state, stateGroupsTable);
    EXPECT_NE(plain(m.renderGroupsTable()).find("Folder"), std::string::npos);
    m.Update(key("t"));
    // The next "t" cannot find "bias only" among the presets and restarts at the first one.
    EXPECT_EQ(m.frameFilter.describe(), "light") << "an unlisted filter goes back to the first preset";
}

TEST_F(Model, CreatedRecordsAndFallbacks) {
    auto far = group("M42", "/data/m42", 5, {"Mystery", "Cam X", 400, 4.5, 0, 0, 1}, 10, 10);
    toTable({far}, {loc(3, "Home", 48.1, 11.6)}, {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76)});
    // The group field is null, so the created location is not added to the model's list.
    m.Update(createRecordsMsg{nullptr, loc(9, "X", 0, 0), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(m.locations.size(), 1u) << "an answer that names no group changes no record";

    // The user waits on the creation screen: the answer updates the row and returns to the table.
    m.Update(key("enter"));
    ASSERT_EQ(m.state, stateConfirmCreate);
    m.groupScroll = 5;
    // The location was created but the equipment was not. The location is applied to the row, the
    // error is kept for display, and the table returns scrolled to the top.
    m.Update(createRecordsMsg{far, loc(9, "Field", 10, 10), std::nullopt, std::nullopt, Error("HTTP 500")});
    EXPECT_EQ(m.state, stateGroupsTable);
    EXPECT_EQ(m.groupScroll, 0);
    EXPECT_EQ(m.chosen.of(*far).locationID, 9);
    EXPECT_FALSE(m.chosen.of(*far).locationNeedsCreate);
    EXPECT_EQ(m.confirmCreateError, "failed to create equipment: HTTP 500");

    // The run-wide fallback: its answers lead on while the user is still choosing.
    m.fallbackActive = true;
    m.buildEquipmentListFor(listTarget::wholeRun());
    ASSERT_EQ(m.state, stateSelectEquipment);
    // The fields seem to run location, location error, equipment, equipment error; only the
    // equipment failure becomes the notice here.
    m.Update(fallbackRecordsMsg{std::nullopt, Error("no"), std::nullopt, Error("refused")});
    EXPECT_EQ(m.uploadNotice, "fallback equipment not created: refused");
    EXPECT_EQ(m.state, stateSelectEquipment) << "the row still lacks equipment";
    EXPECT_NE(plain(m.View()).find("\n  fallback equipment not created: refused"), std::string::npos)
        << "the failure is shown where the user is";
    // The gear proposed for creation comes from the frames: the 400 mm focal length of the only
    // group.
    EXPECT_EQ(m.noRecordGear().FocalLength, 400);

    Equipment made = rig(20, "", "Mystery", "Cam X", 400, 4.5);
    // The created equipment is applied to the group that lacked it, and with nothing left to
    // choose the model moves to the confirm screen.
    m.Update(fallbackRecordsMsg{std::nullopt, std::nullopt, made, std::nullopt});
    EXPECT_EQ(m.chosen.of(*far).equipmentID, 20);
    EXPECT_FALSE(m.chosen.of(*far).equipmentNeedsCreate);
    EXPECT_EQ(m.state, stateConfirm);
}

// Every size: the table and its boxes fit the terminal, the key hint stays on the last line
// whatever status lines are shown, and a terminal too small says the size it needs.
TEST_F(Model, ScreensFitTheTerminal) {
    GroupList rows = many(30);
    // The long name and the unknown gear add a create marker and an over-long cell to the 30
    // ordinary rows.
    rows.push_back(group("A target name far longer than any column could ever hold", "/data/long", 5, mystery(), 10, 10));
    toTable(rows, {loc(3, "Home", 48.1, 11.6)});
    m.selectedLoc = loc(3, "Home", 48.1, 11.6);
    m.uploadNotice = "Upload cancelled \u2014 3 uploaded, 12 not tried. Press s to resume.";
    m.confirmCreateError = "failed to create location: HTTP 500";
    for (auto [w, h] : {std::pair{80, 24}, {100, 30}, {160, 48}}) {
        m.Update(termui::WindowSizeMsg{w, h});
        // Forty moves from the current row reach the last of the 31 rows on every size, since the
        // cursor stops at the end.
        for (int move = 0; move < 40; ++move) m.Update(key("j"));
        const auto lines = termui::splitLines(plain(m.View()));
        EXPECT_LE(static_cast<int>(lines.size()), h) << w << "x" << h;
        // The key hint is the last line even with a notice and a creation error shown above it.
        EXPECT_TRUE(lines.back().starts_with("  enter: fix this row")) << w << "x" << h << ": " << lines.back();
        for (const auto& line : lines) EXPECT_LE(termui::displayWidth(line), w) << line;
        EXPECT_NE(plain(m.View()).find("failed to create location: HTTP 500"), std::string::npos);

        // The gear detail is checked only for width; its height is not bounded here.
        m.Update(key("d"));
        ASSERT_EQ(m.state, stateGearDetail);
        for (const auto& line : termui::splitLines(plain(m.View()))) EXPECT_LE(termui::displayWidth(line), w) << line;
        m.Update(key("esc"));
        // The key help must fit both ways and end on its own hint line.
        m.Update(key("?"));
        const auto help = termui::splitLines(plain(m.View()));
        EXPECT_LE(static_cast<int>(help.size()), h) << w << "x" << h;
        EXPECT_EQ(help.back(), "  any key: back");
        for (const auto& line : help) EXPECT_LE(termui::displayWidth(line), w) << line;
        m.Update(key("q"));
    }
    // Below the 60×18 minimum the whole view is a single line naming both sizes.
    m.Update(termui::WindowSizeMsg{50, 12});
    EXPECT_EQ(plain(m.View()), "framehaul needs a terminal of at least 60\u00d718 (this one is 50\u00d712)");
}

// Reports of the layers below are kept and shown: a count on the table, the list under "w".
// The interface keeps what the user should see and leaves out the progress its screens show.
TEST(Messages, WarningsAndNotableFactsBecomeLines) {
    struct Case { events::Event event; std::optional<std::string> line; };
    // Warnings and notable events become lines; pure progress events (files found, upload
    // progress, sidecar totals, a non-empty folder list) give none. An empty folder list is the
    // one FoldersToScan case that warns.
    for (const auto& c : std::vector<Case>{
             {events::FileUnreadable{"/d/bad.fits", "unexpected EOF"}, "Warning: Failed to read /d/bad.fits: unexpected EOF"},
             {events::PathUnreadable{"/d/x", "open /d/x: permission denied"}, "Warning: Error accessing /d/x: open /d/x: permission denied"},
             {events::NoFolderMatches{"/d/nope*"}, "Warning: No directories found matching pattern: /d/nope*"},
             {events::FoldersToScan{{}}, "Warning: No directories found to scan"},
             {events::SidecarFileFailed{"/nina/WeatherData.json", "failed to parse weather JSON: x"},
              "Warning: failed to load WeatherData.json: failed to parse weather JSON: x"},
             {events::StarDetectWarning{3, "ReadFits: image too large"}, "[worker 3] star-detect warning: ReadFits: image too large"},
             {events::PreferencesSaved{"/h/p.json"}, "Preferences saved to: /h/p.json"},
             {events::GroupRenamed{"Andromeda", "M31"}, "Renamed: 'Andromeda' -> 'M31'"},
             {events::FoldersToScan{{"/d"}}, std::nullopt},
             {events::FileFound{"/d/a.fits"}, std::nullopt},
             {events::UploadProgress{3, 10}, std::nullopt},
             {events::SidecarTotals{5, 2}, std::nullopt},
         })
        EXPECT_EQ(messageFor(c.event), c.line) << (c.line ? *c.line : "(none)");
}

TEST_F(Model, ReportsBecomeMessagesOnTheTable) {
    // Shared between the model and the listen command, so events reported before listening are not
    // lost.
    auto reports = std::make_shared<ReportCollector>();
    m.reports = reports;
    toTable({group("M42", "/data/m42", 5, mystery(), 10, 10)});
    // Gives no line, so only the unreadable file counts below.
    reports->on(events::FileFound{"/data/m42/M42_0.fits"});  // progress: the table shows it already
    reports->on(events::FileUnreadable{"/data/bad.fits", "failed to parse FITS header: unexpected EOF"});
    // The first listen returns what was reported so far; its answer returns the next listen
    // command.
    auto listen = ReportCollector::listen(reports);
    termui::Cmd next = m.Update(listen());
    EXPECT_TRUE(next) << "it listens on";
    EXPECT_EQ(m.reportLines,
              (std::vector<std::string>{"Warning: Failed to read /data/bad.fits: failed to parse FITS header: unexpected EOF"}));
    reports->on(events::StarDetectWarning{1, "ReadFits: image too large"});
    // Running the returned command picks up the event reported after the first delivery.
    m.Update(next());
    EXPECT_EQ(m.reportLines.size(), 2u);
    // The table shows the count with the key that opens the list.
    EXPECT_NE(plain(m.View()).find("  Frames:    light    2 messages (w: show)"), std::string::npos) << plain(m.View());
    m.Update(key("w"));
    ASSERT_EQ(m.state, stateMessages);
    EXPECT_NE(plain(m.View()).find("\n  [worker 1] star-detect warning: ReadFits: image too large\n"), std::string::npos)
        << plain(m.View());
    // Any key other than the scrolling ones leaves the message list; "x" here does not exclude a
    // row.
    m.Update(key("x"));
    EXPECT_EQ(m.state, stateGroupsTable);
    // Stop closes the collector, so the next listen reports closed and the model asks for nothing
    // more.
    m.Stop();
    reports->on(events::PreferencesSaved{"/home/ada/.framehaul/preferences.json"});
    reportLinesMsg last = std::any_cast<reportLinesMsg>(ReportCollector::listen(reports)());
    EXPECT_TRUE(last.closed);
    EXPECT_FALSE(m.Update(last)) << "nothing more to listen for";
    // all() keeps every line, including events after the close, so they can be printed once the
    // interface ends.
    EXPECT_EQ(reports->all().back(), "Preferences saved to: /home/ada/.framehaul/preferences.json")
        << "what comes after the close is still printed at the end";

    // "c", as the gear screen's advice says, opens the creation screen.
    m.Update(key("d"));
    ASSERT_EQ(m.state, stateGearDetail);
    EXPECT_NE(plain(m.View()).find("Press c to create"), std::string::npos);
    m.Update(key("c"));
    EXPECT_EQ(m.state, stateConfirmCreate);
}

// Names from files and servers are drawn harmlessly in the table.
TEST_F(Model, HostileNamesInTheTable) {
    // The names carry terminal escape and control bytes; nothing of them may reach the drawn row.
    toTable({group("M31\x1b]0;owned\x07", "/data/\x1b[2Jm31", 5)}, {}, {});
    const std::string row = m.renderGroupRow(0, m.groupColumns(), "/data/");
    EXPECT_EQ(row.find("\x1b]"), std::string::npos) << row;
    EXPECT_EQ(row.find("\x1b[2J"), std::string::npos) << row;
    EXPECT_EQ(row.find('\x07'), std::string::npos) << row;
    // The escape byte is drawn as U+FFFD and the readable rest follows, cut by the column width.
    EXPECT_NE(row.find("M31\uFFFD]0;own"), std::string::npos) << row;
    EXPECT_EQ(m.groups[0]->Object, "M31\x1b]0;owned\x07") << "the record keeps the value";
}

// A repeated key while the work it started is under way starts nothing more: the creation of a
// row's records, the run-wide fallback records, the sidecar load, the upload.
TEST_F(Model, RepeatedKeysStartWorkOnce) {
    auto far = group("M42", "/data/m42", 5, mystery(), 10, 10);
    toTable({far});
    m.Update(key("enter"));
    ASSERT_EQ(m.state, stateConfirmCreate);
    // The first "y" returns the creation command and marks the group as being created; both the
    // repeat and enter return nothing until the answer arrives.
    EXPECT_TRUE(m.Update(key("y")));
    EXPECT_FALSE(m.Update(key("y"))) << "a second y would create the records twice";
    EXPECT_FALSE(m.Update(key("enter")));
    EXPECT_NE(plain(m.View()).find("Creating these records..."), std::string::npos) << plain(m.View());
    // The answer clears the in-flight mark and returns to the table.
    m.Update(createRecordsMsg{far, loc(9, "Field", 10, 10), std::nullopt, rig(20, "", "Mystery", "Cam X", 400, 4.5),
                              std::nullopt});
    EXPECT_EQ(m.state, stateGroupsTable);
    EXPECT_TRUE(m.creatingRecords.empty());

    // One fallback creation of either kind at a time: while equipment is in flight a location
    // request is refused too.
    EXPECT_TRUE(m.createFallbackEquipmentCmd());
    EXPECT_FALSE(m.createFallbackEquipmentCmd()) << "one fallback creation at a time";
    EXPECT_FALSE(m.createFallbackLocationCmd(loc(0, "Field", 10, 10)));
    // A failed answer also ends the in-flight state, so a new creation may start.
    m.Update(fallbackRecordsMsg{std::nullopt, std::nullopt, std::nullopt, Error("refused")});
    EXPECT_TRUE(m.createFallbackLocationCmd(loc(0, "Field", 10, 10)));

    tuiModel prompt{config};
    prompt.Update(apiDataMsg{});
    prompt.Update(scanCompleteMsg{{group("M31", "/data/m31", 5)}, std::nullopt});
    prompt.Update(key("y"));
    for (char c : std::string("/nina")) prompt.Update(key(std::string(1, c)));
    auto load = prompt.Update(key("enter"));
    EXPECT_TRUE(load);
    // The pending load blocks a second enter; esc does not leave the prompt either while loading.
    EXPECT_FALSE(prompt.Update(key("enter"))) << "two loads would fill the sidecar tables at once";
    prompt.Update(key("esc"));
    EXPECT_EQ(prompt.state, stateMetadataPrompt) << "the load's answer moves on";
    EXPECT_NE(plain(prompt.View()).find("Loading sidecar files..."), std::string::npos);
    prompt.Update(load());
    EXPECT_EQ(prompt.state, stateGroupsTable);
}

// An answer that arrives after the user moved on updates the group it was made for, found by
// identity after a re-sort, and never changes the screen under an upload.
TEST_F(Model, LateAnswersFindTheirGroupAndLeaveTheScreenAlone) {
    auto zeta = group("Zeta", "/data/zeta", 5, mystery(), 10, 10);
    auto alpha = group("Alpha", "/data/alpha", 5, mystery(), 20, 20);
    toTable({zeta, alpha});
    // The starting order is not assumed, so Zeta's row index is found by comparing pointers.
    const int zetaRow = m.groups[0] == zeta ? 0 : 1;
    m.groupCursor = zetaRow;
    m.Update(key("enter"));
    ASSERT_EQ(m.state, stateConfirmCreate);
    ASSERT_TRUE(m.Update(key("y")));
    // Esc leaves the creation screen while the creation command is still outstanding.
    m.Update(key("esc"));
    // Renaming Zeta to Aaa moves it to the other row before the answer comes.
    m.Update(key("r"));
    ASSERT_EQ(m.state, stateRename);
    // Ten backspaces surely empty "Zeta"; extra ones on an empty field are harmless.
    for (int i = 0; i < 10; ++i) m.Update(key("backspace"));
    for (char c : std::string("Aaa")) m.Update(key(std::string(1, c)));
    m.Update(key("enter"));
    ASSERT_EQ(m.groups[0], zeta);
    ASSERT_NE(zetaRow, 0) << "the rename must have moved the row";

    // Set directly so an upload appears to be running without any thread.
    m.state = stateUploading;
    m.upload.running = true;
    m.Update(createRecordsMsg{zeta, loc(9, "Field", 10, 10), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(m.state, stateUploading) << "an answer never switches away from the upload";
    EXPECT_EQ(m.chosen.of(*zeta).locationID, 9);
    // Alpha now sits at Zeta's old row index; the answer was applied by group identity, not by
    // row.
    EXPECT_EQ(m.chosen.of(*alpha).locationID, 0) << "the row now at the old index is not touched";
    // Even a run-wide fallback answer does not move the screen during an upload.
    m.Update(fallbackRecordsMsg{loc(10, "Other", 20, 20), std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(m.state, stateUploading);
    // With upload.running set, startUpload returns no command.
    EXPECT_FALSE(m.startUpload()) << "no second upload beside the first";
}

// Starting an upload is work for commands: the update writes no file and starts no thread.
TEST_F(Model, StartingAnUploadLeavesTheWorkToCommands) {
    test::TempDir home;
    const std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Points HOME at a temporary directory so the preferences file is written there, not in the
    // real home.
    setenv("HOME", home.path().c_str(), 1);
    // The destructor puts HOME back on every exit, including an ASSERT that leaves the test early.
    struct RestoreHome {
        std::string value;
        ~RestoreHome() { setenv("HOME", value.c_str(), 1); }
    } restore{before};
    toTable({group("M31", "/data/m31", 5, esprit(), 48.1, 11.6)}, {loc(3, "Home", 48.1, 11.6)},
            {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76)});
    m.selectedLoc = loc(3, "Home", 48.1, 11.6);
    m.selectedEquip = rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76);
    termui::Cmd start = m.startUpload();
    // The state changes at once, but the preferences file only appears once a command runs.
    ASSERT_TRUE(start);
    EXPECT_EQ(m.state, stateUploading);
    EXPECT_FALSE(std::filesystem::exists(home / ".framehaul/preferences.json")) << "no file written by the update";
    termui::Msg batch = start();
    const auto* cmds = std::any_cast<termui::BatchMsg>(&batch);
    ASSERT_TRUE(cmds);
    // Index 2 is the preferences save; the pool and the listener at 0 and 1 are never run.
    EXPECT_EQ(cmds->cmds.size(), 3u) << "the pool, the listener, the preferences";
    termui::Msg saved = cmds->cmds[2]();
    ASSERT_TRUE(std::any_cast<preferencesSavedMsg>(&saved));
    EXPECT_FALSE(std::any_cast<preferencesSavedMsg>(&saved)->err);
    EXPECT_TRUE(std::filesystem::exists(home / ".framehaul/preferences.json"));
    // Closes the cancel channel the update created, since no pool took ownership of it.
    m.upload.cancel->close();  // the pool command never ran; nothing to stop
}

// The whole table screen at 80x24, and the colours that carry meaning.
TEST_F(Model, TableScreenAndColours) {
    auto far = group("M42", "/data/night/m42", 5, {"Mystery", "Cam X", 400, 4.5, 0, 0, 1}, 10, 10);
    auto home = group("M31", "/data/night/m31", 6, esprit(), 48.14, 11.58);
    toTable({far, home}, {loc(3, "Home", 48.14, 11.58)},
            {rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76)});
    // 77 columns of rule match the 80-column line width minus 3.
    std::string rule;
    for (int i = 0; i < 77; ++i) rule += "\u2500";
    // At the starting size rows sort by object, so M31 is row 1. The M42 location cell is cut to
    // fit its 16 columns, and the folders are shown relative to /data/night/.
    EXPECT_EQ(plain(m.View()),
              "\n  FITS File Groups    ada\n\n"
              "#    Object      Files Dates         Location         Equipment    Folder    \n" +
                  rule + "\n"
                  "1    M31         6     03-05 - 03-05 Home             \u2713 Main       m31       \n"
                  "2    M42         5     03-05 - 03-05 ! create Auto: \u2026 ! no record  m42       \n"
                  "\n"
                  "  Frames:    light\n"
                  "\n"
                  "  enter: fix this row  \u2022  x: exclude  \u2022  u: upload all  \u2022  ?: more keys");

    // Colour output is on only for these three renders; the profile is set back to None before the
    // checks.
    termui::setColorProfile(termui::ColorProfile::TrueColor);
    std::string cursorRow = m.renderGroupRow(0, m.groupColumns(), "/data/night/");
    std::string blockedRow = m.renderGroupRow(1, m.groupColumns(), "/data/night/");
    m.Update(key("x"));
    std::string excludedCursor = m.renderGroupRow(0, m.groupColumns(), "/data/night/");
    termui::setColorProfile(termui::ColorProfile::None);
    // A 48;2 sequence sets a true-colour background and 38;2 a foreground; the cursor row has
    // both.
    EXPECT_NE(cursorRow.find("48;2;125;86;244"), std::string::npos) << "the cursor row's background";
    EXPECT_NE(cursorRow.find("38;2;250;250;250"), std::string::npos);
    EXPECT_NE(blockedRow.find("38;2;255;70;114"), std::string::npos) << "a site without a record is red";
    // A blocked row that is not under the cursor has a red foreground but no background.
    EXPECT_EQ(blockedRow.find("48;2;"), std::string::npos);
    // Excluding the cursor row changes its foreground while the cursor stays on it.
    EXPECT_NE(excludedCursor.find("38;2;201;201;201"), std::string::npos);
    // NO_COLOR: the cursor row is still marked, in reverse video.
    EXPECT_NE(m.renderGroupRow(0, m.groupColumns(), "/data/night/").find("\x1b[7m"), std::string::npos);
    // Only the cursor row is reversed; row 2 is not.
    EXPECT_EQ(m.renderGroupRow(1, m.groupColumns(), "/data/night/").find("\x1b[7m"), std::string::npos);
}

}  // namespace
}  // namespace fh::tui
