// Small builders for the interface's tests: keys, records and groups of frames.
#pragma once

#include <memory>
#include <string>

#include "core/records.h"
#include "support/records.h"
#include "termui/keys.h"
#include "termui/text.h"

namespace fh::tui::fixtures {

// The last flag is true only for one-byte keys; a multi-byte character such as µ gets false from
// this helper, and named keys such as enter do too.
inline termui::KeyMsg key(const std::string& k) { return termui::KeyMsg{k, false, k.size() == 1}; }
inline std::string plain(const std::string& s) { return termui::stripAnsi(s); }

using test::loc;
using test::rig;

// esprit uses the same telescope and camera names as the Main rig in the screen tests; mystery's
// names appear in no record there.
inline GearSignature esprit() { return {"Esprit 100ED", "ZWO ASI2600MM Pro", 550, 3.76, 6248, 4176, 1}; }
inline GearSignature mystery() { return {"Mystery", "Cam X", 400, 4.5, 0, 0, 1}; }

// A group of `n` frames of one type in `folder`, one a minute from 2024-03-05 21:00 UTC.
inline std::shared_ptr<FitsGroup> framesIn(const std::string& object, const std::string& folder, int n,
                                           const GearSignature& gear = esprit(), double lat = 0, double lon = 0,
                                           const std::string& type = "light", const std::string& site = "") {
    auto g = std::make_shared<FitsGroup>();
    g->Object = object;
    g->Location = site;
    // Site and object joined by |, so a group without a site gets a key such as |M31.
    g->Key = site + "|" + object;
    g->LocationLatitude = lat;
    g->LocationLongitude = lon;
    for (int i = 0; i < n; ++i) {
        FitsFileInfo f;
        f.FilePath = folder + "/" + object + "_" + std::to_string(i) + ".fits";
        f.Object = object;
        f.FrameType = type;
        f.Gear = gear;
        // Frame i is stamped 60·i seconds after the first, so n frames span n−1 minutes.
        f.DateTime = Time{1709672400 + 60 * i, 0, 0};
        f.LocationLatitude = lat;
        f.LocationLongitude = lon;
        g->AllFiles.push_back(f);
    }
    // Files starts as a copy of AllFiles, every frame of the group.
    g->Files = g->AllFiles;
    // Requires n of at least one: front() here and Files[size − 1] below both assume a non-empty
    // list.
    g->Timestamp = g->Files.front().DateTime;
    g->Gear = gear;
    // One variant holding all n frames, spanning from the first timestamp to the last.
    g->Variants = {gearVariant{gear, n, g->Timestamp, g->Files[g->Files.size() - 1].DateTime}};
    return g;
}

}  // namespace fh::tui::fixtures
