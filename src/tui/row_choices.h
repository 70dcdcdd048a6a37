// What the user and the automatic matching chose for each row of the groups table, kept by the
// interface beside the scan's groups (found by their identity), never on the groups themselves.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <string>

#include "core/records.h"

namespace fh::tui {

struct rowChoices {
    int64_t locationID = 0;  // 0: none of its own (the run-wide choice applies)
    std::string locationName;
    bool locationNeedsCreate = false;  // its site has coordinates and no record matches
    int64_t equipmentID = 0;
    std::string equipmentName;
    bool autoMatched = false;           // the equipment was matched from the headers
    bool needsConfirm = false;          // ... and is only a suggestion
    bool forced = false;                // the user uploads it despite a contradiction
    bool equipmentNeedsCreate = false;  // its rig is complete and no record matches

    // A record of the row's is to be made from its headers.
    [[nodiscard]] bool needsCreate() const { return locationNeedsCreate || equipmentNeedsCreate; }
};

class rowChoiceBook {
public:
    rowChoices& of(const FitsGroup& g) { return byGroup_[&g]; }
    [[nodiscard]] const rowChoices& of(const FitsGroup& g) const {
        static const rowChoices none;
        auto it = byGroup_.find(&g);
        return it == byGroup_.end() ? none : it->second;
    }

private:
    std::unordered_map<const FitsGroup*, rowChoices> byGroup_;
};

}  // namespace fh::tui
