#include "tui/keymap.h"

#include <algorithm>

namespace fh::tui {

bool keyMap::dispatch(tuiModel& m, const std::string& key, termui::Cmd& cmd) const {
    for (const auto& b : bindings_) {
        if (!b.action || std::find(b.keys.begin(), b.keys.end(), key) == b.keys.end()) continue;
        cmd = b.action(m);
        return true;
    }
    return false;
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
        if (section >= 0 && b.section != section) entries.emplace_back("", "");
        section = b.section;
        entries.emplace_back(b.label, b.help);
    }
    return entries;
}

}  // namespace fh::tui
