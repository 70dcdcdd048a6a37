/*
 * Turns a Blocker into words in two lengths: text gives the full reason and shortBlocker the form
 * for the narrow cell. A nonzero frames count is spliced into the two header-related kinds only.
 */
#include "tui/blocker.h"

namespace fh::tui {

std::string Blocker::text() const {
    // frames 3 reads "contradicts 3 of these frames"; zero leaves the count out.
    const std::string some = frames > 0 ? std::to_string(frames) + " of " : "";
    switch (kind) {
        case none: return "";
        case noMatchingLocation: return "no matching location";
        case noLocationChosen: return "no location chosen";
        case noEquipmentRecord: return "no equipment record matches";
        case noEquipmentChosen: return "no equipment chosen";
        case contradicts: return "contradicts " + some + "these frames";
        case nothingMatches: return "nothing matches " + some + "these frames";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "";
}

std::string shortBlocker(const Blocker& blocker) {
    // frames 3 gives "no match 3" or "contradicts 3".
    const std::string count = blocker.frames > 0 ? " " + std::to_string(blocker.frames) : "";
    switch (blocker.kind) {
        case Blocker::none: return "";
        case Blocker::noMatchingLocation:
        // Both location kinds share one short form, so the cell cannot tell them apart.
        case Blocker::noLocationChosen: return "no location";
        case Blocker::noEquipmentRecord: return "no record";
        case Blocker::noEquipmentChosen: return "no equipment";
        case Blocker::contradicts: return "contradicts" + count;
        case Blocker::nothingMatches: return "no match" + count;
    }
    return "";
}

}  // namespace fh::tui
