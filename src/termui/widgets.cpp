/*
 * Widgets driven by messages: each one takes a unique id from nextID, its timer commands (Tick,
 * Blink, frame) build messages carrying that id, and its Update ignores messages with another id.
 * A matching message usually returns the next timer command, so a single call starts a chain that
 * runs until Update stops returning one. List holds a TextInput as its filter and keeps visible_,
 * indices into items_ that refilter rebuilds whenever the pattern or filter state changes; cursor_
 * indexes visible_, not items_. Progress eases its shown fraction towards a target on 16 ms
 * frames.
 */
#include "termui/widgets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "termui/text.h"

namespace termui {

namespace {

// Ids start at 1 and the counter is atomic, so widgets made on different threads still get
// distinct ids, and a message left at its default id 0 matches none of the early widgets.
int nextID() {
    static std::atomic<int> id{1};
    return id++;
}

// Folds ASCII A–Z only; any other letter must match exactly, so fuzzy matching ignores case just
// for ASCII.
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// ASCII letters, digits and every code point above 127 count as word characters; spaces,
// punctuation and underscore separate words, both for ctrl+w and for fuzzyScore's word-start
// bonus.
bool isWordChar(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c > 127; }

// Blends two "#rrggbb" colours channel by channel, truncating each result: from "#000000" to
// "#ff0000" at t 0.5 red is 127.5, giving "#7f0000". Both strings need at least seven characters,
// and std::stoi throws on a channel with no hex digits.
std::string hexAt(const std::string& a, const std::string& b, double t) {
    auto channel = [](const std::string& h, int i) { return std::stoi(h.substr(1 + 2 * i, 2), nullptr, 16); };
    // Eight bytes hold '#', six hex digits and the terminator while every channel stays within
    // 0..255, which holds for t in 0..1.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(channel(a, 0) + (channel(b, 0) - channel(a, 0)) * t),
                  static_cast<int>(channel(a, 1) + (channel(b, 1) - channel(a, 1)) * t),
                  static_cast<int>(channel(a, 2) + (channel(b, 2) - channel(a, 2)) * t));
    return buf;
}

}  // namespace

// ---- Spinner -------------------------------------------------------------------------------

Spinner Spinner::Dot() {
    return Spinner({"\u28fe ", "\u28fd ", "\u28fb ", "\u28bf ", "\u287f ", "\u28df ", "\u28ef ", "\u28f7 "},
                   std::chrono::milliseconds(100));
}

// frames must not be empty: Update takes the frame modulo its size and View indexes into it.
Spinner::Spinner(std::vector<std::string> frames, std::chrono::milliseconds interval)
    : frames_(std::move(frames)), interval_(interval), id_(nextID()) {}

// The closure captures the id by value rather than this, so the message it builds never refers
// back to the spinner object.
Cmd Spinner::Tick() const {
    int id = id_;
    return termui::Tick(interval_, [id](auto) -> Msg { return SpinnerTickMsg{id}; });
}

// Every matching tick returns another Tick, so each call to Tick starts its own chain; two chains
// would advance the frame twice per interval.
Cmd Spinner::Update(const Msg& msg) {
    auto* t = std::any_cast<SpinnerTickMsg>(&msg);
    if (!t || t->id != id_) return {};
    // Wraps around: with eight frames, frame 7 is followed by frame 0.
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    return Tick();
}

std::string Spinner::View() const { return style_.Render(frames_[static_cast<size_t>(frame_)]); }

// ---- Text input ----------------------------------------------------------------------------

TextInput::TextInput() : id_(nextID()) {}

// Truncates to CharLimit code points, not display columns, and leaves the cursor at the end:
// CharLimit 3 and "hello" give "hel" with the cursor at 3. Control characters are kept here,
// unlike in insert.
void TextInput::SetValue(const std::string& v) {
    value_ = toRunes(v);
    if (CharLimit > 0 && static_cast<int>(value_.size()) > CharLimit) value_.resize(static_cast<size_t>(CharLimit));
    pos_ = static_cast<int>(value_.size());
}

std::string TextInput::Value() const { return fromRunes(value_); }

// The blink period is 530 ms; like Spinner::Tick, the closure captures only the id.
Cmd TextInput::Blink() const {
    int id = id_;
    return Tick(std::chrono::milliseconds(530), [id](auto) -> Msg { return BlinkMsg{id}; });
}

// Keeps code points from 0x20 upwards except DEL, then clips to the room left: with CharLimit 5, a
// three-rune value and "abcd" pasted, only "ab" goes in and the cursor moves by 2. With no room
// left nothing is inserted.
void TextInput::insert(const std::u32string& runes) {
    std::u32string add;
    for (char32_t r : runes)
        if (r >= 0x20 && r != 0x7f) add += r == U'\n' || r == U'\r' ? U' ' : r;
    if (CharLimit > 0) {
        int room = CharLimit - static_cast<int>(value_.size());
        if (room <= 0) return;
        if (static_cast<int>(add.size()) > room) add.resize(static_cast<size_t>(room));
    }
    value_.insert(static_cast<size_t>(pos_), add);
    pos_ += static_cast<int>(add.size());
}

// A blink toggles the cursor only while focused; unfocused, it returns no command and the chain
// ends, so after Focus the owner must call Blink again. Any key makes the cursor visible at once.
// n is taken before any edit, and every key path returns no command.
Cmd TextInput::Update(const Msg& msg) {
    if (auto* b = std::any_cast<BlinkMsg>(&msg)) {
        if (b->id != id_ || !focused_) return {};
        cursorOn_ = !cursorOn_;
        return Blink();
    }
    auto* k = std::any_cast<KeyMsg>(&msg);
    if (!k || !focused_) return {};
    cursorOn_ = true;
    const std::string& key = k->key;
    const int n = static_cast<int>(value_.size());
    // Typed or pasted text arrives with runes set and goes through insert; every other key is
    // matched by name.
    if (k->runes) insert(toRunes(key));
    else if (key == "backspace" || key == "ctrl+h") {
        // Moves the cursor back first, then erases the code point now under it, which is the one
        // that was before the cursor.
        if (pos_ > 0) value_.erase(static_cast<size_t>(--pos_), 1);
    } else if (key == "delete" || key == "ctrl+d") {
        if (pos_ < n) value_.erase(static_cast<size_t>(pos_), 1);
    } else if (key == "left" || key == "ctrl+b") pos_ = std::max(0, pos_ - 1);
    else if (key == "right" || key == "ctrl+f") pos_ = std::min(n, pos_ + 1);
    else if (key == "home" || key == "ctrl+a") pos_ = 0;
    else if (key == "end" || key == "ctrl+e") pos_ = n;
    else if (key == "ctrl+u") {
        // ctrl+u drops everything before the cursor; ctrl+k below drops everything from the cursor
        // on, leaving pos_ in place.
        value_.erase(0, static_cast<size_t>(pos_));
        pos_ = 0;
    } else if (key == "ctrl+k") value_.erase(static_cast<size_t>(pos_));
    else if (key == "ctrl+w" || key == "alt+backspace") {
        // Skips the separators left of the cursor, then the word before them: in "foo bar  " with
        // the cursor at 9, p stops at 7 and then at 4, leaving "foo " with the cursor at 4.
        int p = pos_;
        while (p > 0 && !isWordChar(value_[static_cast<size_t>(p - 1)])) --p;
        while (p > 0 && isWordChar(value_[static_cast<size_t>(p - 1)])) --p;
        value_.erase(static_cast<size_t>(p), static_cast<size_t>(pos_ - p));
        pos_ = p;
    }
    return {};
}

std::string TextInput::View() const {
    // The part of the value before the cursor that fits, scrolled so the cursor cell is shown.
    size_t start = 0;
    // room is the columns left for the value after the prompt and the cursor cell; the test below
    // is true exactly when the value is wider than room.
    const int room = Width > 0 ? Width - displayWidth(Prompt) - 1 : 0;
    if (Width > 0 && displayWidth(fromRunes(value_)) + 1 > room + 1) {
        // Walks left from the cursor while the code points fit beside the "…": Width 20, a
        // two-column prompt and 30 ASCII runes with the cursor at the end give room 17, start 14,
        // and a line of 2 + 1 + 16 + 1 = 20 columns. If start reaches 0, no "…" is drawn.
        int used = 1;  // the "…" of the cut
        start = static_cast<size_t>(pos_);
        while (start > 0) {
            const int w = displayWidth(fromRunes(value_.substr(start - 1, 1)));
            if (used + w > room) break;
            used += w;
            --start;
        }
    }
    std::string out = Prompt + (start > 0 ? "\u2026" : "") +
                      fromRunes(value_.substr(start, static_cast<size_t>(pos_) - start));
    // The cell under the cursor is its code point, or a space at the end of the value; while
    // focused and blinking on, it is wrapped in SGR 7 (reverse) and SGR 0 (reset).
    std::string at = pos_ < static_cast<int>(value_.size()) ? fromRunes(value_.substr(static_cast<size_t>(pos_), 1)) : " ";
    if (focused_ && cursorOn_) out += "\x1b[7m" + at + "\x1b[0m";
    else out += at;
    // Text after the cursor is appended whole; truncateWidth with Width then cuts the line.
    if (pos_ + 1 < static_cast<int>(value_.size())) out += fromRunes(value_.substr(static_cast<size_t>(pos_) + 1));
    return Width > 0 ? truncateWidth(out, Width) : out;
}

// ---- List ----------------------------------------------------------------------------------

int fuzzyScore(const std::string& pattern, const std::string& text) {
    // Greedy and left to right: each pattern rune takes the first matching text rune after the
    // previous one. "fb" against "foo bar": "f" scores 1+2+3 = 6, "b" after a space scores 6 more,
    // giving 12. An empty pattern scores 0 and so matches anything.
    std::u32string p = toRunes(pattern), t = toRunes(text);
    if (p.empty()) return 0;
    int score = 0, run = 0;
    size_t j = 0;
    for (size_t i = 0; i < t.size() && j < p.size(); ++i) {
        if (lower(t[i]) == lower(p[j])) {
            ++run;
            // run counts unbroken matches, so the third in a row adds 1+6 = 7.
            score += 1 + run * 2;  // consecutive matches weigh more
            if (i == 0 || !isWordChar(t[i - 1])) score += 3;  // word starts too
            ++j;
        } else {
            run = 0;
        }
    }
    // -1 when some pattern rune was never found.
    return j == p.size() ? score : -1;
}

List::List(std::vector<ListItem> items, int width, int height) : width_(width), height_(height) {
    filter_.Prompt = "Filter: ";
    // state_ is still Unfiltered here, so refilter makes every item visible in its original order.
    SetItems(std::move(items));
}

// New items are filtered with the current pattern and state, and the cursor is clamped into the
// new visible range.
void List::SetItems(std::vector<ListItem> items) {
    items_ = std::move(items);
    refilter();
}

// Neither refilters nor moves the cursor; PerPage and View read the new size when next called.
void List::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

int List::PerPage() const {
    // Each item takes its two lines plus a blank one, the last item no blank: height 20 with a
    // title and a status bar gives chrome 6 and (20-6+1)/3 = 5 items, 14 lines. At least one item
    // fits, however small the height.
    int chrome = (Title.empty() ? 0 : 2) + (ShowStatusBar ? 2 : 0) + 2;  // title, status, help/pager lines
    return std::max(1, (height_ - chrome + 1) / 3);  // two lines per item and a blank line between
}

void List::refilter() {
    visible_.clear();
    const std::string pattern = filter_.Value();
    // Unfiltered, or an empty pattern in any state, shows all items in list order; otherwise only
    // matches, best score first, and the stable sort keeps equal scores in list order.
    if (state_ == FilterState::Unfiltered || pattern.empty()) {
        visible_.resize(items_.size());
        std::iota(visible_.begin(), visible_.end(), 0);
    } else {
        std::vector<std::pair<int, int>> scored;  // (score, index)
        for (size_t i = 0; i < items_.size(); ++i) {
            int s = fuzzyScore(pattern, items_[i].FilterValue);
            if (s >= 0) scored.emplace_back(s, static_cast<int>(i));
        }
        std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (auto& [s, i] : scored) visible_.push_back(i);
    }
    // With nothing visible the cursor is 0, which Index and GlobalIndex report as -1.
    cursor_ = std::clamp(cursor_, 0, std::max(0, static_cast<int>(visible_.size()) - 1));
}

// Clamps instead of wrapping, so pgdown near the end lands on the last item.
void List::moveTo(int index) { cursor_ = std::clamp(index, 0, std::max(0, static_cast<int>(visible_.size()) - 1)); }

Cmd List::Update(const Msg& msg) {
    // While filtering, keys go to the filter input: esc drops the pattern, enter and tab accept
    // it, any other key edits it and refilters on each keystroke, moving the cursor back to the
    // best match.
    if (state_ == FilterState::Filtering) {
        if (auto* k = std::any_cast<KeyMsg>(&msg)) {
            if (k->key == "esc") {
                filter_.SetValue("");
                filter_.Blur();
                state_ = FilterState::Unfiltered;
                refilter();
                return {};
            }
            if (k->key == "enter" || k->key == "tab" || k->key == "up" || k->key == "down") {
                filter_.Blur();
                state_ = filter_.Value().empty() ? FilterState::Unfiltered : FilterState::Applied;
                refilter();
                // up and down, after accepting, fall through and also move the cursor in the new
                // visible list in the same keypress.
                if (k->key == "enter" || k->key == "tab") return {};
            } else {
                Cmd c = filter_.Update(msg);
                cursor_ = 0;
                refilter();
                return c;
            }
        } else {
            // Non-key messages such as the filter's blink go to the input so its cursor keeps
            // blinking.
            return filter_.Update(msg);
        }
    }
    auto* k = std::any_cast<KeyMsg>(&msg);
    if (!k) return {};
    const std::string& key = k->key;
    const int per = PerPage();
    // h and l, like left and right, page by PerPage items rather than moving one item.
    if (key == "up" || key == "k") moveTo(cursor_ - 1);
    else if (key == "down" || key == "j") moveTo(cursor_ + 1);
    else if (key == "pgup" || key == "left" || key == "h") moveTo(cursor_ - per);
    else if (key == "pgdown" || key == "right" || key == "l") moveTo(cursor_ + per);
    else if (key == "home" || key == "g") moveTo(0);
    else if (key == "end" || key == "G") moveTo(static_cast<int>(visible_.size()) - 1);
    else if (key == "/" && FilteringEnabled) {
        // Starts with an empty pattern and returns Blink, since the input's blink chain had ended
        // when it was last unfocused.
        state_ = FilterState::Filtering;
        filter_.SetValue("");
        filter_.Focus();
        cursor_ = 0;
        refilter();
        return filter_.Blink();
    } else if (key == "esc" && state_ == FilterState::Applied) {
        // esc with an applied filter drops it and shows all items again.
        filter_.SetValue("");
        state_ = FilterState::Unfiltered;
        refilter();
    }
    return {};
}

std::string List::View() const {
    std::vector<std::string> lines;
    // The header line is the filter input while filtering, otherwise the title; a blank line
    // follows either way.
    if (state_ == FilterState::Filtering) lines.push_back(filter_.View());
    else if (!Title.empty()) lines.push_back(TitleStyle.Render(Title));
    lines.push_back("");
    if (ShowStatusBar) {
        std::string bar = status_;
        if (bar.empty()) {
            // A message set through SetStatusMessage replaces the count; the pattern is shown only
            // while a filter is typed or applied.
            bar = std::to_string(visible_.size()) + (visible_.size() == 1 ? " item" : " items");
            if (state_ != FilterState::Unfiltered && !filter_.Value().empty()) bar += " \u2022 \u201c" + filter_.Value() + "\u201d";
        }
        lines.push_back("  " + bar);
        lines.push_back("");
    }
    const int per = PerPage();
    // The page is the one holding the cursor: per 5 and cursor 7 give page 1, items 5 to 9; with
    // 12 visible items, the pager below reads "2/3".
    const int page = visible_.empty() ? 0 : cursor_ / per;
    const int first = page * per;
    const int last = std::min(static_cast<int>(visible_.size()), first + per);
    if (visible_.empty()) lines.push_back("  No items.");
    for (int i = first; i < last; ++i) {
        const ListItem& item = items_[static_cast<size_t>(visible_[static_cast<size_t>(i)])];
        // The selected item has a bar before both its lines and the others two spaces, so columns
        // match; each line is cut to width_.
        const bool selected = i == cursor_;
        const std::string bar = selected ? "\u2502 " : "  ";
        lines.push_back(truncateWidth(bar + item.Title, width_));
        lines.push_back(truncateWidth(bar + item.Description, width_));
        if (i + 1 < last) lines.push_back("");
    }
    // Ceiling division, counting an empty list as one page so no pager is drawn.
    const int pages = visible_.empty() ? 1 : (static_cast<int>(visible_.size()) + per - 1) / per;
    if (pages > 1) {
        lines.push_back("");
        lines.push_back("  " + std::to_string(page + 1) + "/" + std::to_string(pages));
    }
    std::string out;
    // Joined with newlines and no trailing newline.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// ---- Progress bar --------------------------------------------------------------------------

Progress::Progress(std::string fromHex, std::string toHex, int width)
    : Width(width), from_(std::move(fromHex)), to_(std::move(toHex)), id_(nextID()) {}

// 16 ms gives about 60 frames a second.
Cmd Progress::frame() const {
    int id = id_;
    return Tick(std::chrono::milliseconds(16), [id](auto) -> Msg { return ProgressFrameMsg{id}; });
}

Cmd Progress::SetPercent(double p) {
    // Out-of-range values are clamped, so 1.4 becomes 1.0.
    target_ = std::clamp(p, 0.0, 1.0);
    return frame();
}

Cmd Progress::Update(const Msg& msg) {
    auto* f = std::any_cast<ProgressFrameMsg>(&msg);
    if (!f || f->id != id_) return {};
    // Each frame covers a quarter of the remaining gap, so from 0 to 1 the gap is 0.75^k after k
    // frames; it falls below 0.001 after 25 of them, and the next frame snaps and ends the chain,
    // about 0.4 s in all.
    const double gap = target_ - shown_;
    if (std::fabs(gap) < 0.001) {
        shown_ = target_;
        return {};
    }
    shown_ += gap * 0.25;  // ease towards the target
    return frame();
}

std::string Progress::View() const {
    // Filled cells are shown_ * Width rounded: Width 40 and 0.5 fill 20. Each filled cell is
    // coloured by its column, so the gradient spans the full width and is uncovered as the bar
    // fills; an empty colorSGR result draws a plain block.
    const int filled = static_cast<int>(std::lround(shown_ * Width));
    std::string out;
    for (int i = 0; i < Width; ++i) {
        if (i < filled) {
            // A bar one cell wide uses t = 0, which avoids dividing by zero.
            std::string sgr = colorSGR(hexAt(from_, to_, Width > 1 ? static_cast<double>(i) / (Width - 1) : 0), false);
            out += sgr.empty() ? "\u2588" : "\x1b[" + sgr + "m\u2588\x1b[0m";
        } else {
            out += "\u2591";
        }
    }
    char pct[16];
    // The percentage comes from the eased value: 0.5 prints " 50%".
    std::snprintf(pct, sizeof pct, " %3.0f%%", shown_ * 100);
    return out + pct;
}

}  // namespace termui
