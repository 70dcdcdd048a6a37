// The interface's palette and the title line every screen starts with.
#pragma once

#include <string>

#include "match/equipment.h"
#include "termui/style.h"

namespace fh::tui {

inline constexpr const char* kColorAccent = "#7D56F4";
inline constexpr const char* kColorSuccess = "#04B575";
inline constexpr const char* kColorError = "#FF4672";
inline constexpr const char* kColorWarn = "#E0AF68";
inline constexpr const char* kColorDim = "#626262";

termui::Style titleStyle();
termui::Style highlightStyle();
termui::Style successStyle();
termui::Style errorStyle();
termui::Style dimStyle();
termui::Style helpStyle();
termui::Style headerStyle();
termui::Style panelStyle();
// Text in one colour.
termui::Style colored(const char* hex);

// The colour of an equipment grade: conflict red, weak amber, strong green, otherwise plain.
termui::Style qualityStyle(matchQuality grade);

// " title " in the title style, then two spaces and the user name (dim) when there is one.
std::string renderTitle(const std::string& title, const std::string& username);

}  // namespace fh::tui
