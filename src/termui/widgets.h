// Widgets for the screens: spinner, text input, filterable list, progress bar.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "termui/program.h"
#include "termui/style.h"

namespace termui {

// ---- Spinner -------------------------------------------------------------------------------
struct SpinnerTickMsg {
    int id = 0;
};

class Spinner {
public:
    // The "dot" preset: eight braille frames, one every 100 ms.
    static Spinner Dot();
    Spinner(std::vector<std::string> frames, std::chrono::milliseconds interval);
    Spinner& SetStyle(Style s) { style_ = std::move(s); return *this; }
    [[nodiscard]] Cmd Tick() const;
    Cmd Update(const Msg& msg);
    [[nodiscard]] std::string View() const;
    [[nodiscard]] int Frame() const { return frame_; }

private:
    std::vector<std::string> frames_;
    std::chrono::milliseconds interval_;
    Style style_;
    int frame_ = 0;
    int id_;
};

// ---- Text input ----------------------------------------------------------------------------
struct BlinkMsg {
    int id = 0;
};

class TextInput {
public:
    TextInput();
    std::string Prompt;
    int CharLimit = 0;  // 0: no limit
    // The columns the prompt and the value may take (0: no limit): a longer value scrolls so
    // that the cursor stays in view, "…" marking a cut at the left.
    int Width = 0;

    void SetValue(const std::string& v);
    [[nodiscard]] std::string Value() const;
    void Focus() { focused_ = true, cursorOn_ = true; }
    void Blur() { focused_ = false; }
    [[nodiscard]] bool Focused() const { return focused_; }
    [[nodiscard]] int Position() const { return pos_; }
    [[nodiscard]] Cmd Blink() const;
    Cmd Update(const Msg& msg);
    [[nodiscard]] std::string View() const;

private:
    void insert(const std::u32string& runes);
    std::u32string value_;
    int pos_ = 0;
    bool focused_ = false;
    bool cursorOn_ = true;
    int id_;
};

// ---- List ----------------------------------------------------------------------------------
struct ListItem {
    std::string Title;
    std::string Description;
    std::string FilterValue;
};

// Fuzzy match of a pattern as a subsequence, ignoring case; higher scores for consecutive and
// word-start matches. A negative score: no match.
int fuzzyScore(const std::string& pattern, const std::string& text);

class List {
public:
    enum class FilterState { Unfiltered, Filtering, Applied };

    List(std::vector<ListItem> items, int width, int height);
    std::string Title;
    Style TitleStyle;
    bool ShowStatusBar = true;
    bool FilteringEnabled = true;

    void SetItems(std::vector<ListItem> items);
    void SetSize(int width, int height);
    void SetStatusMessage(std::string m) { status_ = std::move(m); }
    // The selected item's index among the visible (filtered) items; -1 when none are visible.
    [[nodiscard]] int Index() const { return visible_.empty() ? -1 : cursor_; }
    // The selected item's index in the full list; -1 when none.
    [[nodiscard]] int GlobalIndex() const { return visible_.empty() ? -1 : visible_[static_cast<size_t>(cursor_)]; }
    [[nodiscard]] std::vector<int> VisibleItems() const { return visible_; }
    [[nodiscard]] FilterState State() const { return state_; }
    [[nodiscard]] std::string FilterValue() const { return filter_.Value(); }
    [[nodiscard]] int PerPage() const;
    Cmd Update(const Msg& msg);
    [[nodiscard]] std::string View() const;

private:
    void refilter();
    void moveTo(int index);
    std::vector<ListItem> items_;
    std::vector<int> visible_;
    int cursor_ = 0;
    int width_, height_;
    FilterState state_ = FilterState::Unfiltered;
    TextInput filter_;
    std::string status_;
};

// ---- Progress bar --------------------------------------------------------------------------
struct ProgressFrameMsg {
    int id = 0;
};

class Progress {
public:
    Progress(std::string fromHex, std::string toHex, int width = 40);
    // Sets the target fraction (0..1); the command animates the shown fraction towards it.
    Cmd SetPercent(double p);
    Cmd Update(const Msg& msg);
    [[nodiscard]] double Shown() const { return shown_; }
    [[nodiscard]] double Target() const { return target_; }
    int Width;
    [[nodiscard]] std::string View() const;

private:
    [[nodiscard]] Cmd frame() const;
    std::string from_, to_;
    double target_ = 0, shown_ = 0;
    int id_;
};

}  // namespace termui
