// The keys of one screen: what each key does, how the screen's hint line names it and what the
// key help says about it, in one table, so the keys and their descriptions cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "termui/program.h"

namespace fh::tui {

class tuiModel;

struct keyBinding {
    std::vector<std::string> keys{};  // as the terminal reports them
    std::string label{};  // how the hint line and the key help name them
    std::string hint{};  // the hint line's words; empty: not on the hint line
    std::string help{};  // the key help's words; empty: not in the key help
    // Null: an entry that only describes (a second wording for another entry's key).
    termui::Cmd (*action)(tuiModel&) = nullptr;
    // Null: always described. Keys work whatever this says; their actions check what applies.
    bool (*shown)(const tuiModel&) = nullptr;
    // Entries of the key help are set apart by a blank line where the section changes.
    int section = 0;
};

class keyMap {
public:
    keyMap(std::initializer_list<keyBinding> bindings) : bindings_(bindings) {}

    // For a key bound here: runs its first entry and gives the command. Nothing for any other
    // message, which the screen may hand to a widget.
    std::optional<termui::Cmd> handle(tuiModel& m, const termui::Msg& msg) const;
    // "  enter: fix this row  •  x: exclude", from the entries with a hint shown now.
    [[nodiscard]] std::string hintLine(const tuiModel& m) const;
    // The key help's entries: label and words, "" and "" between sections.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> helpEntries() const;
    [[nodiscard]] const std::vector<keyBinding>& bindings() const { return bindings_; }

private:
    std::vector<keyBinding> bindings_;
};

}  // namespace fh::tui
