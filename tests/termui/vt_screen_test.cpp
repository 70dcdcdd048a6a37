// Drawing through VtReader must put every character where a terminal would, in the colours the
// sequences ask for, also when a sequence is split between two writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "termui/program.h"
#include "termui/text.h"
#include "termui/vt_screen.h"

namespace termui {
namespace {

// A grid of characters and styles standing in for a console.
class GridScreen final : public VtScreen {
public:
    GridScreen(int width, int height)
        : width_(width), rows_(static_cast<size_t>(height), std::u32string(static_cast<size_t>(width), U'.')),
          styles_(static_cast<size_t>(height), std::vector<CellStyle>(static_cast<size_t>(width))) {}

    void moveTo(int row, int column) override { row_ = row, column_ = column; }
    void text(std::string_view utf8, const CellStyle& style) override {
        for (char32_t c : toRunes(std::string(utf8))) {
            if (c == U'\n') {
                ++row_, column_ = 0;
                continue;
            }
            put(c, style);
        }
    }
    void eraseToLineEnd(const CellStyle& style) override {
        for (int c = column_; c < width_; ++c) cell(row_, c, U' ', style);
    }
    void eraseScreen(const CellStyle& style) override {
        for (size_t r = 0; r < rows_.size(); ++r)
            for (int c = 0; c < width_; ++c) cell(static_cast<int>(r), c, U' ', style);
    }
    void showCursor(bool visible) override { cursorVisible = visible; }
    void alternateScreen(bool on) override { alternate = on; }

    std::string row(int r) const { return fromRunes(rows_[static_cast<size_t>(r)]); }
    const CellStyle& style(int r, int c) const { return styles_[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
    bool cursorVisible = true, alternate = false;

private:
    void put(char32_t c, const CellStyle& style) {
        cell(row_, column_, c, style);
        ++column_;
    }
    void cell(int r, int c, char32_t ch, const CellStyle& style) {
        if (r < 0 || c < 0 || r >= static_cast<int>(rows_.size()) || c >= width_) return;
        rows_[static_cast<size_t>(r)][static_cast<size_t>(c)] = ch;
        styles_[static_cast<size_t>(r)][static_cast<size_t>(c)] = style;
    }
    int width_, row_ = 0, column_ = 0;
    std::vector<std::u32string> rows_;
    std::vector<std::vector<CellStyle>> styles_;
};

TEST(VtReader, DrawsWhatTheRendererWritesFrameAfterFrame) {
    GridScreen screen(12, 4);
    VtReader reader(screen);
    Renderer renderer;
    reader.write("\x1b[?1049h\x1b[?25l\x1b[2J\x1b[H");
    EXPECT_TRUE(screen.alternate);
    EXPECT_FALSE(screen.cursorVisible);
    reader.write(renderer.frame("Groups \u2192\nM31   8\nNGC 7000 6", 12, 4));
    EXPECT_EQ(screen.row(0), "Groups \u2192    ");
    EXPECT_EQ(screen.row(1), "M31   8     ");
    EXPECT_EQ(screen.row(2), "NGC 7000 6  ");
    // Only the changed line is redrawn; what it leaves behind is erased.
    reader.write(renderer.frame("Groups \u2192\nM31 9\nNGC 7000 6", 12, 4));
    EXPECT_EQ(screen.row(1), "M31 9       ");
    EXPECT_EQ(screen.row(2), "NGC 7000 6  ");
    reader.write("\x1b[0m\x1b[?25h\x1b[?1049l");
    EXPECT_FALSE(screen.alternate);
    EXPECT_TRUE(screen.cursorVisible);
}

TEST(VtReader, ColoursAndAttributesBecomeConsoleColours) {
    struct Case {
        const char* sgr;
        CellStyle want;
    };
    const Case cases[] = {
        {"31", {4, -1}},                 // red is the console's 4
        {"94", {9, -1}},                 // bright blue
        {"1;32", {2, -1, true}},
        {"7", {-1, -1, false, true}},
        {"38;5;196", {12, -1}},          // 256-colour bright red
        {"48;5;21", {-1, 9}},            // 256-colour blue background
        {"38;2;255;255;0", {14, -1}},    // true-colour yellow
        {"38;2;10;10;10;48;2;0;128;0", {0, 2}},
        {"1;31;0", {}},                  // a reset in the same sequence
    };
    for (const auto& c : cases) {
        GridScreen screen(4, 1);
        VtReader reader(screen);
        reader.write(std::string("\x1b[") + c.sgr + "mX");
        EXPECT_EQ(screen.style(0, 0), c.want) << c.sgr;
    }
}

TEST(VtReader, ASequenceSplitBetweenWritesStillApplies) {
    GridScreen screen(6, 3);
    VtReader reader(screen);
    const std::string bytes = "\x1b[2;3H\x1b[31mab\x1b[0m\x1b[K";
    for (char c : bytes) reader.write(std::string(1, c));
    EXPECT_EQ(screen.row(1), "..ab  ");
    EXPECT_EQ(screen.style(1, 2).foreground, 4);
    EXPECT_EQ(screen.style(1, 4).foreground, -1);
    // Sequences this screen has no use for are skipped, not printed.
    reader.write("\x1b[?2004h\x1b[5n\x1b" "7\x1b[3;1Hok");
    EXPECT_EQ(screen.row(2), "ok....");
}

}  // namespace
}  // namespace termui
