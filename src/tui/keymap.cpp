/*
 * Answers one screen's keys from its binding table and builds that screen's hint line and key help
 * from the same entries, always in table order.
 */
#include "tui/keymap.h"

#include <algorithm>

namespace fh::tui {

std::optional<termui::Cmd> keyMap::handle(tuiModel& m, const termui::Msg& msg) const {
    const auto* key = std::any_cast<termui::KeyMsg>(&msg);
    if (!key) return std::nullopt;
    for (const auto& b : bindings_)
        if (b.action && std::find(b.keys.begin(), b.keys.end(), key->key) != b.keys.end()) return b.action(m);
    return std::nullopt;
}

std::string keyMap::hintLine(const tuiModel& m) const {
    std::string line;
    for (const auto& b : bindings_) {
        if (b.hint.empty() || (b.shown && !b.shown(m))) continue;
        line += (line.empty() ? "  " : "  \u2022  ") + b.label + ": " + b.hint;
    }
    return line;
}

std::vector<std::pair<std::string, std::string>> keyMap::helpEntries() const {
    std::vector<std::pair<std::string, std::string>> entries;
    int section = -1;
    for (const auto& b : bindings_) {
        if (b.help.empty()) continue;
        // No blank pair goes before the first kept entry; sections 0, 0, 1 give one blank pair,
        // before the third entry.
        if (section >= 0 && b.section != section) entries.emplace_back("", "");
        section = b.section;
        entries.emplace_back(b.label, b.help);
    }
    return entries;
}

}  // namespace fh::tui
