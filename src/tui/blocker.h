// What keeps a row of the groups table from being uploaded, as a value: the table's narrow cell
// and the longer reason are both drawn from it, so neither is ever parsed back from the other.
#pragma once

#include <cstdint>
#include <string>

namespace fh::tui {

struct Blocker {
    enum Kind {
        none,
        noMatchingLocation,  // the frames' site has no location record
        noLocationChosen,
        noEquipmentRecord,  // the frames' rig has no equipment record
        noEquipmentChosen,
        contradicts,     // the chosen equipment contradicts the frames' headers
        nothingMatches,  // nothing in the headers confirms the suggested equipment
    };
    Kind kind = none;
    // For a row shot with several rigs: the frames of the rig concerned. Zero: all of them.
    int64_t frames = 0;

    explicit operator bool() const { return kind != none; }
    bool operator==(const Blocker&) const = default;
    // The reason in full, empty when nothing blocks.
    [[nodiscard]] std::string text() const;
};

// The short form for the narrow equipment cell.
std::string shortBlocker(const Blocker& blocker);

}  // namespace fh::tui
