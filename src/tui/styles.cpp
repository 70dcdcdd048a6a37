/*
 * Builds the interface's text styles from a fresh termui style on each call. One-colour styles go
 * through colored, and qualityStyle maps an equipment grade onto the shared palette. renderTitle
 * combines the title style and the dim style into the line each screen opens with.
 */
#include "tui/styles.h"

namespace fh::tui {

termui::Style colored(const char* hex) { return termui::Style().Foreground(hex); }

termui::Style titleStyle() { return termui::Style().Bold().Foreground("#FAFAFA").Background(kColorAccent).Padding(0, 1); }
termui::Style highlightStyle() { return termui::Style().Bold().Foreground(kColorAccent); }
termui::Style successStyle() { return colored(kColorSuccess); }
termui::Style errorStyle() { return colored(kColorError); }
termui::Style dimStyle() { return colored(kColorDim); }
termui::Style helpStyle() { return colored(kColorDim); }
termui::Style headerStyle() { return termui::Style().Bold().Foreground("#B9A5F0"); }
termui::Style panelStyle() { return termui::Style().RoundedBorder().BorderForeground("#874BFD").Padding(1, 2); }

// Only the three named grades get a colour. Any other grade, such as matchNone, renders in the
// terminal's default colour.
termui::Style qualityStyle(matchQuality grade) {
    switch (grade) {
        case matchConflict: return colored(kColorError);
        case matchWeak: return colored(kColorWarn);
        case matchStrong: return colored(kColorSuccess);
        default: return termui::Style();
    }
}

std::string renderTitle(const std::string& title, const std::string& username) {
    std::string out = titleStyle().Render(" " + title + " ");
    // With an empty user name nothing is appended, so the line ends right after the padded title.
    if (!username.empty()) out += "  " + dimStyle().Render(username);
    return out;
}

}  // namespace fh::tui
