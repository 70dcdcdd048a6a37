// One key press on the groups table of a large night: the update and the whole screen drawn
// after it, for 5,000 groups (the interface must stay under one 16 ms frame).
//
//   tui_bench [GROUPS] [PRESSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tui/model.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds one synthetic group of 20 frames, 16 lights then 4 flats, one minute apart and starting
// index hours after a fixed epoch. Indexes divisible by 3 (0, 3, 6, ...) get the RedCat at 250 mm
// and the rest the Esprit at 550 mm, so the table holds two kinds of gear.
std::shared_ptr<fh::FitsGroup> group(int index) {
    auto g = std::make_shared<fh::FitsGroup>();
    char name[32];
    std::snprintf(name, sizeof name, "Target %05d", index);
    g->Object = name;
    g->Key = std::string("|") + name;
    fh::GearSignature gear{index % 3 ? "Esprit 100ED" : "RedCat 51", "ZWO ASI2600MM Pro", index % 3 ? 550.0 : 250.0,
                           3.76, 6248, 4176, 1};
    // Latitude cycles through 7 values half a degree apart: index 9 gives 48.14 + 2 × 0.5 = 49.14.
    g->LocationLatitude = 48.14 + (index % 7) * 0.5;
    g->LocationLongitude = 11.58;
    for (int i = 0; i < 20; ++i) {
        fh::FitsFileInfo f;
        // Groups are spread over 40 night folders: index 41 lands in night1.
        f.FilePath = "/data/2024/night" + std::to_string(index % 40) + "/" + name + "/" + std::to_string(i) + ".fits";
        f.Object = name;
        f.FrameType = i < 16 ? "light" : "flat";
        f.Gear = gear;
        f.DateTime = fh::Time{1709672400 + index * 3600 + i * 60, 0, 0};
        g->AllFiles.push_back(f);
    }
    // Files starts as a full copy of AllFiles, and the group's timestamp is its first frame's
    // time.
    g->Files = g->AllFiles;
    g->Timestamp = g->Files.front().DateTime;
    g->Gear = gear;
    // Files[19] is the last frame only because the loop above pushes exactly 20; the single
    // variant spans the first to the last frame.
    g->Variants = {fh::gearVariant{gear, 20, g->Timestamp, g->Files[19].DateTime}};
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    int groups = argc > 1 ? std::atoi(argv[1]) : 5000;
    int presses = argc > 2 ? std::atoi(argv[2]) : 200;
    fh::Config config;
    config.Directory = "/data";
    config.Username = "bench";
    fh::tui::tuiModel model(config);

    fh::GroupList scanned;
    for (int i = 0; i < groups; ++i) scanned.push_back(group(i));
    fh::Location home;
    home.ID = 3;
    home.Name = "Home";
    home.Latitude = 48.14;
    home.Longitude = 11.58;
    fh::Equipment esprit;
    esprit.ID = 11;
    esprit.Name = "Main";
    esprit.Telescope = "Esprit 100ED";
    esprit.Camera = "ZWO ASI2600MM Pro";
    esprit.FocalLength = 550;
    esprit.PixelSize = 3.76;

    auto setupStart = Clock::now();
    // Locations and equipment arrive before the scan result, then the key press and the window
    // size. The state check below confirms this sequence ends on the groups table.
    model.Update(fh::tui::apiDataMsg{{home}, {esprit}, std::nullopt, std::nullopt});
    model.Update(fh::tui::scanCompleteMsg{scanned, std::nullopt});
    model.Update(termui::KeyMsg{"n", false, true});
    // The 140x40 size set here is the screen every View call below draws.
    model.Update(termui::WindowSizeMsg{140, 40});
    double setupMs = std::chrono::duration<double, std::milli>(Clock::now() - setupStart).count();
    // Without this check the timed presses would measure whatever screen the model is on instead
    // of the table.
    if (model.state != fh::tui::stateGroupsTable) {
        std::fprintf(stderr, "the model did not reach the table\n");
        return 1;
    }

    // Down the table and back, a key press and a full drawing each.
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < presses; ++i) {
        // The key switches every 50 presses: presses 0 to 49 send "j", 50 to 99 send "k", 100 to
        // 149 "j" again. The default 200 presses therefore make two round trips.
        const char* key = (i / 50) % 2 ? "k" : "j";
        auto start = Clock::now();
        model.Update(termui::KeyMsg{key, false, true});
        // The drawn size is summed and printed, so each View result is used.
        bytes += model.View().size();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Sorted for the percentiles printed below: with 200 presses the median is times[100], p95 is
    // times[190] and the max is the last element.
    std::sort(times.begin(), times.end());
    auto filterStart = Clock::now();
    // The "t" press is timed on its own after the sort, so it stays out of the percentile figures.
    model.Update(termui::KeyMsg{"t", false, true});
    bytes += model.View().size();
    double filterMs = std::chrono::duration<double, std::milli>(Clock::now() - filterStart).count();

    std::printf("groups %d, presses %d (screen 140x40, %zu bytes drawn)\n", groups, presses, bytes);
    std::printf("start-up to the table: %.1f ms\n", setupMs);
    std::printf("key press + view: median %.2f ms, p95 %.2f ms, max %.2f ms (target < 16 ms)\n",
                times[times.size() / 2], times[times.size() * 95 / 100], times.back());
    std::printf("frame-filter change (t) + view: %.1f ms\n", filterMs);
    return 0;
}
