// Reads the escape sequences the runtime writes (cursor moves, erasing, colours and attributes,
// the cursor's visibility and the alternate screen) and hands them to a screen as calls. Consoles
// that cannot interpret the sequences themselves (Windows before virtual-terminal mode, wine's
// console) draw through this instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace termui {

// Colours as the 16 console colours: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright; -1 is the
// screen's default.
struct CellStyle {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

class VtScreen {
public:
    virtual ~VtScreen() = default;
    virtual void moveTo(int row, int column) = 0;  // 0-based, within the window
    virtual void text(std::string_view utf8, const CellStyle& style) = 0;
    virtual void eraseToLineEnd(const CellStyle& style) = 0;
    virtual void eraseScreen(const CellStyle& style) = 0;
    virtual void showCursor(bool visible) = 0;
    virtual void alternateScreen(bool on) = 0;
};

// The nearest of the 16 console colours to an RGB colour, and to one of the 256 indexed colours.
int nearestConsoleColor(int r, int g, int b);
int consoleColorOf256(int index);

// Keeps the state between writes: a sequence may be split over two of them.
class VtReader {
public:
    explicit VtReader(VtScreen& screen) : screen_(screen) {}
    void write(std::string_view bytes);

private:
    void flushText();
    void sequence(char final, std::string_view parameters, bool privateMode);
    void selectGraphicRendition(std::string_view parameters);

    VtScreen& screen_;
    CellStyle style_;
    std::string pending_;  // an unfinished escape sequence
    std::string text_;     // text not yet handed over
};

}  // namespace termui
