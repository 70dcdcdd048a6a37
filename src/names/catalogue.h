// Catalogue designations: recognising them in names (strictly, for the path guess) and
// rewriting them into one canonical form (leniently, for renaming groups).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fh {

// Removes every tab, blank, hyphen, full stop and underscore.
std::string stripSeparators(std::string_view text);

// "NGC7000" → ("NGC 7000", true); "m 31" → ("M31", true); "M 31", "NGC7000_lpc_cbg" and panel
// names such as "m31_2" → not found.
std::pair<std::string, bool> asCatalogueDesignation(std::string_view name);
bool isJunkDesignationTail(std::string_view tail);
bool allowsDesignationTail(std::string_view name, std::string_view designation);

struct SplitDesignation {
    std::string number;
    std::string letter;
    bool ok = false;
};
// Leading digits (leading zeros dropped) and at most one trailing letter.
SplitDesignation splitDesignation(std::string_view text);

// "m 42" → ("M42", true); "M42" → ("M42", false); "NGC 7000 North America" → unchanged.
std::pair<std::string, bool> normalizeTargetName(std::string_view name);

// A bare mosaic panel name ("Panel 2", "pane_3", "PAN-12"), ignoring letter case.
bool isBarePanelName(std::string_view name);

}  // namespace fh
