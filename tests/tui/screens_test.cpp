// The screens a user works through from the table: choice lists, gear detail and record
// creation, rename, confirm, the upload's work items and the summary.
#include <gtest/gtest.h>

#include "support/devserver.h"
#include "support/temp_dir.h"
#include "termui/text.h"
#include "tui/fixtures.h"
#include "tui/model.h"

namespace fh::tui {
namespace {

using namespace fixtures;

// Frames in /data/<object>, with an optional site name.
std::shared_ptr<FitsGroup> group(const std::string& object, int n, const GearSignature& gear = esprit(),
                                 double lat = 0, double lon = 0, const std::string& site = "") {
    // Every frame is a light frame stored under /data/<object>, inside the Directory set in the
    // fixture's config.
    return framesIn(object, "/data/" + object, n, gear, lat, lon, "light", site);
}

// Home sits at 48.14, 11.58, the coordinates most tests give an uploadable group; Dark Site at
// 47.5, 12.1.
const std::vector<Location> kLocations{loc(3, "Home", 48.14, 11.58, "Backyard pier"), loc(4, "Dark Site", 47.5, 12.1)};
// Main's telescope and camera equal the esprit signature; Travel shares neither name with any
// fixture signature.
const std::vector<Equipment> kEquipment{rig(11, "Main", "Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76),
                                        rig(12, "Travel", "RedCat 51", "ZWO ASI585MC Pro", 250, 2.9)};

class Screens : public ::testing::Test {
protected:
    // Declared before m, so it is initialised first and m is constructed from a finished config.
    Config config = [] {
        Config c;
        c.Directory = "/data";
        c.WorkerThreads = 2;
        return c;
    }();
    tuiModel m{config};

    // Runs in the constructor, so before every test of this fixture.
    Screens() { resetNinaMetadata(); }
    // Sends server data, the finished scan and then n, in that order; an ASSERT inside this helper
    // only returns from the helper, so the calling test continues after a failure.
    void toTable(GroupList groups, std::optional<SavedPreferences> prefs = std::nullopt) {
        m.Update(apiDataMsg{kLocations, kEquipment, prefs, std::nullopt});
        m.Update(scanCompleteMsg{std::move(groups), std::nullopt});
        m.Update(key("n"));
        ASSERT_EQ(m.state, stateGroupsTable);
    }
    std::vector<std::string> titles(const termui::List& list) {
        std::vector<std::string> out;
        std::string view = plain(list.View());
        for (const auto& line : termui::splitLines(view))
            if (line.starts_with("\u2502 ") || (line.starts_with("  ") && !line.starts_with("   "))) out.push_back(line);
        return out;
    }
};

TEST_F(Screens, LocationListOrderOffersAndStatus) {
    auto near = group("M31", 5, esprit(), 47.51, 12.1);  // by Dark Site
    auto far = group("M42", 5, esprit(), 10, 10);
    // No coordinates, only a site name that differs from the record's name in case and
    // punctuation.
    auto named = group("M45", 5, esprit(), 0, 0, "dark-site");
    auto nothing = group("M57", 5);
    toTable({near, far, named, nothing});

    m.buildLocationListFor(m.targetAt(0));
    EXPECT_EQ(m.locationPick.list.Title, "Location for M31");
    ASSERT_EQ(m.locationPick.choices.size(), 2u) << "no create item when a record is near";
    EXPECT_EQ(m.locationPick.choices[0].location.Name, "Dark Site");
    // The header shows the FITS coordinates with two decimals and hemisphere letters.
    EXPECT_NE(plain(m.View()).find("FITS site Auto: 47.51\u00b0N, 12.10\u00b0E"), std::string::npos) << plain(m.View());

    m.buildLocationListFor(m.targetAt(1));
    // Far from both records: the two locations plus a create item, which comes first.
    ASSERT_EQ(m.locationPick.choices.size(), 3u);
    EXPECT_EQ(m.locationPick.choices[0].kind, listChoice::createLocationItem);
    std::string view = plain(m.View());
    EXPECT_NE(view.find("\uff0b  Create new location: Auto: 10.00\u00b0N, 10.00\u00b0E"), std::string::npos) << view;
    EXPECT_NE(view.find("Lat 10.0000, Lon 10.0000, Elev 0 m"), std::string::npos);
    EXPECT_NE(view.find("\u2014 no matching location, create it or pick one below"), std::string::npos);

    m.buildLocationListFor(m.targetAt(2));
    EXPECT_EQ(m.locationPick.choices[0].location.Name, "Dark Site") << "a matching name sorts first";
    EXPECT_NE(plain(m.View()).find("FITS names dark-site (no coordinates)"), std::string::npos);

    m.buildLocationListFor(m.targetAt(3));
    EXPECT_NE(plain(m.View()).find("these frames report no location"), std::string::npos);

    m.buildLocationListFor(listTarget::wholeRun());
    EXPECT_EQ(m.locationPick.list.Title, "Select Location");
    EXPECT_EQ(m.locationPick.choices[0].location.Name, "Home") << "run-wide keeps the server's order";
    EXPECT_NE(plain(m.View()).find("Lat: 47.5000, Lon: 12.1000"), std::string::npos);
}

TEST_F(Screens, ListKeys) {
    auto g = group("M31", 5, mystery());
    toTable({g});
    // l opens the location list for the row under the cursor.
    m.Update(key("l"));
    ASSERT_EQ(m.state, stateSelectLocation);
    m.Update(key("/"));
    m.Update(key("D"));
    m.Update(key("q"));
    EXPECT_EQ(m.state, stateGroupsTable) << "q leaves even while filtering";

    m.Update(key("l"));
    for (const char* k : {"/", "d", "a", "r", "k"}) m.Update(key(k));
    m.Update(key("enter"));  // ends the filter in the widget or picks: either way Dark Site is highlighted
    // A second enter is needed only when the first one just closed the filter.
    if (m.state == stateSelectLocation) m.Update(key("enter"));
    EXPECT_EQ(m.chosen.of(*g).locationID, 4) << "enter picks among the visible items";
    EXPECT_EQ(m.state, stateSelectEquipment) << "the row is still blocked on its equipment";
    // mystery gear matches no record, so the create item leads the equipment list.
    EXPECT_EQ(m.equipmentPick.choices[0].kind, listChoice::createEquipmentItem);
    EXPECT_NE(plain(m.View()).find("FITS headers report "), std::string::npos);
    m.Update(key("down"));
    m.Update(key("enter"));
    // Which rig sits below the create item depends on the list's order, so either one is accepted.
    EXPECT_TRUE(m.chosen.of(*g).equipmentID == 11 || m.chosen.of(*g).equipmentID == 12) << m.chosen.of(*g).equipmentID;
    EXPECT_FALSE(m.chosen.of(*g).equipmentNeedsCreate);
    EXPECT_EQ(m.state, stateGroupsTable);
    // mystery's gear agrees with neither rig, so even the picked record stays flagged.
    EXPECT_EQ(m.equipmentBlocker(0).text(), "contradicts these frames") << "an explicit pick still cannot contradict";

    m.Update(key("e"));
    m.Update(key("esc"));
    EXPECT_EQ(m.state, stateGroupsTable);
}

TEST_F(Screens, FixGroupOutcomes) {
    // The four groups set up distinct outcomes for fixGroup: neither record exists, no location
    // with empty gear, fully matched, and a contradicted pick.
    auto needsRecords = group("A1", 5, mystery(), 10, 10);
    auto noLocation = group("A2", 5, GearSignature{});
    auto ok = group("A3", 5, esprit(), 48.14, 11.58);
    auto contradicted = group("A4", 5, esprit(), 48.14, 11.58);
    toTable({needsRecords, noLocation, ok, contradicted});
    // Replacing the matched Main with Travel and clearing autoMatched makes this an explicit pick
    // the frames contradict.
    m.chosen.of(*contradicted).equipmentID = 12;
    m.chosen.of(*contradicted).autoMatched = false;

    // A leftover error must be cleared on entering the create confirmation.
    m.confirmCreateError = "old";
    // Both records are missing, so fixGroup goes straight to the combined create confirmation
    // instead of a list.
    m.fixGroup(0);
    EXPECT_EQ(m.state, stateConfirmCreate);
    EXPECT_EQ(m.confirmCreateError, "");
    std::string create = plain(m.View());
    EXPECT_NE(create.find("Create equipment:"), std::string::npos) << create;
    EXPECT_NE(create.find("Create location:"), std::string::npos);
    EXPECT_NE(create.find("Lat 10.0000, Lon 10.0000, Elev 0 m"), std::string::npos);
    m.Update(key("esc"));

    // Without coordinates fixGroup asks for a location first, aimed at that group's own row.
    m.fixGroup(1);
    EXPECT_EQ(m.state, stateSelectLocation);
    EXPECT_EQ(m.locationPick.target.group, m.groups[1]);
    m.fixGroup(3);
    EXPECT_EQ(m.state, stateSelectEquipment);
    // A fully matched row has nothing to fix, so fixGroup opens its gear detail instead.
    m.fixGroup(2);
    EXPECT_EQ(m.state, stateGearDetail);
    std::string detail = plain(m.View());
    EXPECT_NE(detail.find("5 frames     "), std::string::npos) << detail;
    EXPECT_NE(detail.find("matches: Main"), std::string::npos);
    EXPECT_NE(detail.find("Will upload as:  Main"), std::string::npos);
    EXPECT_NE(detail.find("\u2713 matched from these headers \u2014 press e to change it"), std::string::npos) << detail;
    EXPECT_TRUE(detail.ends_with("  e: set equipment for this group  \u2022  esc: back"));

    // "!" forces an effective but contradicted record; without any record it does nothing.
    m.groupCursor = 3;
    m.Update(key("!"));
    EXPECT_TRUE(m.chosen.of(*contradicted).forced);
    // Forcing the contradicted record leaves row 3 with no blocker at all.
    EXPECT_EQ(m.uploadBlocker(3).text(), "");
    m.groupCursor = 1;
    m.Update(key("!"));
    EXPECT_FALSE(m.chosen.of(*noLocation).forced) << "no equipment at all: nothing to force";
    m.groupCursor = 2;
    // Clearing both the ID and the name removes the location choice, so only the location blocks
    // this row.
    m.chosen.of(*ok).locationID = 0;
    m.chosen.of(*ok).locationName.clear();
    m.Update(key("!"));
    EXPECT_TRUE(m.chosen.of(*ok).forced) << "the flag is set even when only the location blocks";
    EXPECT_EQ(m.uploadBlocker(2).text(), "no location chosen");
    m.Update(key("d"));
    EXPECT_EQ(m.state, stateGroupsTable);
}

TEST_F(Screens, GearAdvice) {
    auto twoRigs = group("M31", 4, mystery());
    auto oneKnown = group("M42", 4, mystery());
    auto blank = group("M45", 4, GearSignature{});
    auto site = group("M57", 4, esprit(), 10, 10);
    toTable({twoRigs, oneKnown, blank, site});
    // A second unknown variant: the mixed group now holds two rigs, neither with a record.
    twoRigs->Variants.push_back(gearVariant{{"Other", "Cam Y", 300, 5.0, 0, 0, 1}, 3, {}, {}});
    twoRigs->GearMixed = true;
    EXPECT_EQ(m.gearAdvice(0)[0], "None of these rigs has an equipment record, so there is nothing here to file them under.");
    // Once one variant matches Main, the advice turns to explaining the split into one group per
    // rig.
    twoRigs->Variants.push_back(gearVariant{esprit(), 2, {}, {}});
    EXPECT_EQ(m.gearAdvice(0)[0], "Frames from more than one rig were split into one group per rig. Set the equipment");
    EXPECT_EQ(m.gearAdvice(1)[1], "headers, or e to pick a record for this group.");
    // Empty gear gets no advice lines at all.
    EXPECT_TRUE(m.gearAdvice(2).empty());
    EXPECT_EQ(plain(m.describeBestMatch(GearSignature{})), "no equipment to match against");
    EXPECT_EQ(m.gearAdvice(3)[1], "from the coordinates in the FITS headers.");
}

TEST_F(Screens, ConfirmLayoutAndScrolling) {
    // Names run T100, T101 and so on, padded with x up to length characters.
    auto named = [](int n, size_t length) {
        GroupList out;
        for (int i = 0; i < n; ++i) {
            std::string name = "T" + std::to_string(100 + i);
            name += std::string(length > name.size() ? length - name.size() : 0, 'x');
            out.push_back(group(name, 5, esprit(), 48.14, 11.58));
        }
        return out;
    };
    struct Case { int projects; size_t nameLength; int width; size_t firstLineWidth; };
    // 25 short names at 140 columns expect three 14-column cells on the first line and 15 names
    // expect two; 25 thirty-character names at 80 columns expect a single cell of indent, name and
    // a five-column count, 2 + 30 + 5.
    for (const auto& c : std::vector<Case>{{25, 4, 140, 3 * 14}, {15, 4, 140, 2 * 14}, {25, 30, 80, 2 + 30 + 5}}) {
        tuiModel model{config};
        model.Update(termui::WindowSizeMsg{c.width, 60});
        model.Update(apiDataMsg{kLocations, kEquipment, std::nullopt, std::nullopt});
        model.Update(scanCompleteMsg{named(c.projects, c.nameLength), std::nullopt});
        model.Update(key("n"));
        model.Update(key("u"));
        ASSERT_EQ(model.state, stateConfirm);
        auto lines = termui::splitLines(plain(model.View()));
        auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("T100") != std::string::npos; });
        ASSERT_NE(first, lines.end());
        // From two columns before the first name up to the box's right border, with trailing
        // spaces dropped.
        std::string row = first->substr(first->find("T100") - 2);
        row = row.substr(0, row.rfind("\u2502"));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        // Together the two checks accept a row from six columns below the expected width up to the
        // expected width itself.
        EXPECT_GE(row.size() + 2, c.firstLineWidth - 4) << c.projects << ": " << *first;
        EXPECT_LE(row.size(), c.firstLineWidth) << c.projects << ": " << *first;
    }

    tuiModel longName{config};
    longName.Update(apiDataMsg{kLocations, kEquipment, std::nullopt, std::nullopt});
    longName.Update(scanCompleteMsg{{group(std::string(35, 'N'), 5, esprit(), 48.14, 11.58)}, std::nullopt});
    longName.Update(key("n"));
    longName.Update(key("u"));
    // A 35-character name is cut to 27 characters plus three dots, 30 columns, before its count.
    EXPECT_NE(plain(longName.View()).find("  " + std::string(27, 'N') + "...    5"), std::string::npos) << plain(longName.View());

    tuiModel tall{config};
    tall.Update(termui::WindowSizeMsg{80, 26});
    tall.Update(apiDataMsg{kLocations, kEquipment, std::nullopt, std::nullopt});
    tall.Update(scanCompleteMsg{named(30, 30), std::nullopt});
    tall.Update(key("n"));
    tall.Update(key("u"));
    EXPECT_NE(plain(tall.View()).find("[6/30 rows - use arrows to scroll]"), std::string::npos) << plain(tall.View());
    EXPECT_LE(termui::splitLines(plain(tall.View())).size(), 26u) << "the key line stays on screen";
    // Forty downs overshoot the thirty rows; the indicator stops at 30.
    for (int i = 0; i < 40; ++i) tall.Update(key("down"));
    EXPECT_NE(plain(tall.View()).find("[30/30 rows - use arrows to scroll]"), std::string::npos);
    for (int i = 0; i < 16; ++i) tall.Update(key("up"));
    EXPECT_NE(plain(tall.View()).find("[30/30 rows"), std::string::npos) << "still beyond the end";
    tall.Update(key("up"));
    EXPECT_NE(plain(tall.View()).find("[29/30 rows"), std::string::npos);
}

TEST_F(Screens, WorkItemsAndExclusions) {
    auto uploadable = group("M31", 3, esprit(), 48.14, 11.58);
    auto blocked = group("M42", 2);
    auto excluded = group("M45", 4, esprit(), 48.14, 11.58);
    toTable({uploadable, blocked, excluded});
    m.Update(key("G"));
    m.Update(key("x"));
    // Three items, one per file of M31; the blocked M42 and the excluded M45 contribute none.
    auto items = m.uploadWorkItems();
    ASSERT_EQ(items.size(), 3u);
    // GroupIndex counts from 1 among the uploaded groups, and TotalGroups counts only those.
    EXPECT_EQ(items[0].GroupIndex, 1);
    EXPECT_EQ(items[0].TotalGroups, 1);
    EXPECT_EQ(items[0].LocationID, 3);
    EXPECT_EQ(items[0].EquipmentID, 11);
    EXPECT_EQ(items[0].RenamedObject, "M31");
    // GroupName is the group Key, site and object joined by |, here with an empty site.
    EXPECT_EQ(items[0].GroupName, "|M31");
    EXPECT_EQ(items[2].FilePath, "/data/M31/M31_2.fits");
    EXPECT_TRUE(m.excluded(1)) << "a blocked row comes back excluded";
    EXPECT_TRUE(m.excluded(2));
}

TEST_F(Screens, RenameResortsAndKeepsTheCursor) {
    auto m31 = group("M31", 5, esprit(), 48.14, 11.58);
    toTable({m31, group("M42", 5, esprit(), 48.14, 11.58)});
    // x excludes the first row, M31, and r then opens rename on it.
    m.Update(key("x"));
    m.Update(key("r"));
    ASSERT_EQ(m.state, stateRename);
    EXPECT_EQ(m.rename.input.Value(), "M31");
    EXPECT_NE(plain(m.View()).find("  Group 1: M31 (5 files)\n\n  New name: M31"), std::string::npos) << plain(m.View());
    // The spaces are trimmed and Z99 sorts after M42, so the group moves to row 1 and the cursor
    // and exclusion follow it.
    m.rename.input.SetValue("  Z99  ");
    m.Update(key("enter"));
    EXPECT_EQ(m.state, stateGroupsTable);
    EXPECT_EQ(m.groups[1]->Object, "Z99");
    EXPECT_EQ(m.groupCursor, 1);
    EXPECT_TRUE(m.excluded(1) && !m.excluded(0)) << "the exclusion follows the group, not the row number";
    EXPECT_NE(plain(m.View()).find("(1 excluded)"), std::string::npos);
    m.Update(key("r"));
    // A name of only spaces trims to nothing and leaves the object unchanged.
    m.rename.input.SetValue("   ");
    m.Update(key("enter"));
    EXPECT_EQ(m.groups[1]->Object, "Z99");
}

TEST_F(Screens, SummaryAndUploadProgress) {
    toTable({group("M31", 2, esprit(), 48.14, 11.58)});
    m.state = stateUploading;
    m.upload.total = 2;
    UploadResult ok;
    ok.WorkItem.FilePath = "/data/M31/f0.fits";
    ok.Success = true;
    ok.BytesSent = 2048;
    UploadResult bad;
    bad.WorkItem.FilePath = "/data/M31/f1.fits";
    bad.Err = Error("upload failed: server returned 502");
    // The channel is sized for the two results fed below.
    m.upload.progress = std::make_shared<Channel<UploadResult>>(2);
    m.Update(uploadProgressMsg{ok});
    m.Update(uploadProgressMsg{bad});
    std::string uploading = plain(m.View());
    EXPECT_NE(uploading.find("  Progress: 2 / 2 files"), std::string::npos) << uploading;
    EXPECT_NE(uploading.find("  Current: f1.fits\n"), std::string::npos);
    // 2048 bytes show as 2.00 KB.
    EXPECT_NE(uploading.find("  OK: 1  Failed: 1  Sent: 2.00 KB\n\n  Last error: f1.fits: upload failed: server returned 502"),
              std::string::npos);
    m.Update(uploadCompleteMsg{});
    ASSERT_EQ(m.state, stateSummary);
    std::string summary = plain(m.View());
    // The average divides by the one successful file, so it is 2.00 KB rather than half of that
    // over both files.
    EXPECT_NE(summary.find("Avg per file: 2.00 KB"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Metadata matches"), std::string::npos) << "no sidecar data, no metadata lines";
    EXPECT_NE(summary.find("  Failed uploads:\n    \u2022 f1.fits: upload failed: server returned 502\n"), std::string::npos);

    // Failures beyond the screen scroll, the help line stays.
    for (int i = 0; i < 40; ++i) m.upload.errors.push_back("F" + std::to_string(i) + ".fits: upload failed");
    m.Update(termui::WindowSizeMsg{80, 24});
    auto lines = termui::splitLines(plain(m.View()));
    EXPECT_LE(lines.size(), 24u);
    EXPECT_EQ(lines.back(), "  b: back to the groups table  \u2022  q or Enter: exit");
    EXPECT_NE(plain(m.View()).find("Failed uploads:  [1-"), std::string::npos) << plain(m.View());
    // A hundred j presses scroll past the end; the list stops with the last failure, F39, in view.
    for (int i = 0; i < 100; ++i) m.Update(key("j"));
    EXPECT_NE(plain(m.View()).find("    \u2022 F39.fits: upload failed\n"), std::string::npos) << plain(m.View());
    // Back to the single real failure before testing cancel.
    m.upload.errors.resize(1);

    // A cancel with everything reported says 0 not tried and returns to the table.
    m.state = stateUploading;
    // A cancel channel with room for one value; after q the model no longer holds it.
    m.upload.cancel = std::make_shared<Channel<int>>(1);
    m.Update(key("q"));
    EXPECT_TRUE(m.upload.cancelled);
    EXPECT_FALSE(m.upload.cancel);
    EXPECT_NE(plain(m.View()).find("Cancelling\u2026"), std::string::npos);
    m.Update(uploadCompleteMsg{});
    EXPECT_EQ(m.state, stateGroupsTable);
    // The one success counts as uploaded, and nothing is left untried because both files were
    // already reported.
    EXPECT_EQ(m.uploadNotice, "Upload cancelled \u2014 1 uploaded, 0 not tried. Press s to resume (frames the server "
                              "already has are skipped).");
}

TEST_F(Screens, SavedSelectionOffer) {
    // Saved location 4 and equipment 12 both exist among the fixture records.
    SavedPreferences prefs{4, "Dark Site", 12, "Travel", "", "", "2024-05-01T21:30:00+02:00"};
    toTable({group("M31", 5, mystery())}, prefs);
    // The filter admits bias frames only, and these groups hold light frames alone.
    m.frameFilter = FrameTypeFilter::only({"bias"});
    m.applyFrameFilter();
    m.selectedLoc.reset();
    m.Update(key("enter"));
    ASSERT_EQ(m.state, stateUseSavedPrefs);
    std::string view = plain(m.View());
    EXPECT_NE(view.find("  Location:  Dark Site"), std::string::npos) << view;
    EXPECT_NE(view.find("  Equipment: Travel (RedCat 51 / ZWO ASI585MC Pro)"), std::string::npos);
    EXPECT_NE(view.find("  Last used: 2024-05-01 21:30"), std::string::npos);
    m.Update(key("n"));
    EXPECT_EQ(m.state, stateSelectLocation);

    tuiModel gone{config};
    // Equipment 99 is not among the records, so the saved offer cannot be made.
    gone.Update(apiDataMsg{kLocations, kEquipment, SavedPreferences{4, "Dark Site", 99, "", "", "", ""}, std::nullopt});
    gone.Update(scanCompleteMsg{{group("M31", 5)}, std::nullopt});
    gone.Update(key("n"));
    gone.frameFilter = FrameTypeFilter::only({"bias"});
    gone.applyFrameFilter();
    gone.selectedLoc.reset();
    gone.Update(key("enter"));
    EXPECT_EQ(gone.state, stateSelectLocation) << "the saved equipment no longer exists";
}

// Record creation against the test server: both parts attempted, results applied to the row.
TEST_F(Screens, CreatingARowsRecords) {
    test::TempDir dir;
    // The fault option makes the server answer the location request for Auto with status 500 while
    // other requests succeed.
    test::DevServer server({"--seed", test::writeSeed(dir.path()), "--fault", "locations@Auto=status:500"});
    config.BaseURL = server.url();
    config.Token = test::kSeedToken;
    tuiModel model{config};
    auto g = group("M42", 5, mystery(), 10, 10);
    model.Update(apiDataMsg{kLocations, kEquipment, std::nullopt, std::nullopt});
    model.Update(scanCompleteMsg{{g}, std::nullopt});
    model.Update(key("n"));
    // Mystery gear at 10, 10 matches neither record, so enter on the row opens the combined create
    // confirmation.
    model.Update(key("enter"));
    ASSERT_EQ(model.state, stateConfirmCreate);
    // y returns the command that makes both requests; running it and passing its message back to
    // Update applies the results.
    auto cmd = model.Update(key("y"));
    ASSERT_TRUE(cmd);
    model.Update(cmd());
    EXPECT_EQ(model.state, stateGroupsTable);
    EXPECT_TRUE(model.chosen.of(*g).locationNeedsCreate) << "the failed part changes nothing";
    EXPECT_GT(model.chosen.of(*g).equipmentID, 13) << "the equipment was still created";
    EXPECT_FALSE(model.chosen.of(*g).equipmentNeedsCreate);
    EXPECT_TRUE(model.confirmCreateError.starts_with("failed to create location: ")) << model.confirmCreateError;
}

}  // namespace
}  // namespace fh::tui
