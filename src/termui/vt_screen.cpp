/*
 * Interprets a stream of terminal output and replays it on screen_ as text runs, cursor moves,
 * erases and mode changes, keeping the current cell style in style_. write splits the bytes into
 * plain text and escape sequences. Text is buffered in text_ and flushed before each control.
 * Sequences are collected in pending_ across calls and passed to sequence once their final byte
 * arrives. Colours given as ANSI numbers, 256-colour indexes or 24-bit values are reduced to the
 * 16 console colours, whose numbering puts blue in bit 0 and red in bit 2.
 */
#include "termui/vt_screen.h"

#include <array>
#include <vector>

namespace termui {

namespace {

// The console's 16 colours in RGB, by console number (bit 0 blue, bit 1 green, bit 2 red).
constexpr std::array<std::array<int, 3>, 16> kConsoleRGB = {{
    {0, 0, 0}, {0, 0, 128}, {0, 128, 0}, {0, 128, 128}, {128, 0, 0}, {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
    {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
}};

// ANSI colour n (30 + n: red is 1) as a console colour (red is 4).
int consoleOfAnsi(int n) { return ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2); }

// Splits on ';' or ':' and ignores any other byte; an empty field reads as 0, and each value is
// capped at 100000. At least one number always comes back, which lets sequence read n[0]
// unchecked: "" gives {0}, and "1;;5" gives {1, 0, 5}.
std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> out;
    int value = 0;
    bool any = false;
    for (char c : parameters) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 100000) value = 100000;
            any = true;
        } else if (c == ';' || c == ':') {
            out.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    out.push_back(any ? value : 0);
    return out;
}

}  // namespace

int nearestConsoleColor(int r, int g, int b) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = r - kConsoleRGB[i][0], dg = g - kConsoleRGB[i][1], db = b - kConsoleRGB[i][2];
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie.
        if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

int consoleColorOf256(int index) {
    // Indexes 0–15 follow ANSI order, with bit 3 marking the bright half; consoleOfAnsi swaps bits
    // 0 and 2, so ANSI 3 (yellow) becomes console 6. Indexes 16–231 form the cube, split as red
    // i/36, green (i/6)%6 and blue i%6; the rest are greys 8 + 10k. Example: 196 is cube (5,0,0),
    // RGB (255,0,0), console 12.
    if (index < 8) return consoleOfAnsi(index);
    if (index < 16) return consoleOfAnsi(index - 8) | 8;
    if (index < 232) {
        static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return nearestConsoleColor(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return nearestConsoleColor(grey, grey, grey);
}

void VtReader::flushText() {
    // Hands the buffered run to the screen with the style that was current when it was written.
    if (text_.empty()) return;
    screen_.text(text_, style_);
    text_.clear();
}

void VtReader::write(std::string_view bytes) {
    for (char c : bytes) {
        // Outside a sequence, a carriage return is dropped after flushing, and a line feed goes to
        // the screen as a run of its own.
        if (pending_.empty()) {
            if (c == '\x1b') {
                flushText();
                pending_ = c;
            } else if (c == '\r') {
                flushText();
            } else if (c == '\n') {
                flushText();
                text_ += c;
                flushText();
            } else {
                text_ += c;
            }
            continue;
        }
        pending_ += c;
        // Only CSI sequences are kept; any other ESC pair is discarded.
        if (pending_.size() == 2 && c != '[') {  // ESC and one character: nothing this screen needs
            pending_.clear();
            continue;
        }
        // The size check keeps the '[' itself, which lies in the final-byte range, from ending the
        // sequence.
        if (pending_.size() > 2 && c >= 0x40 && c <= 0x7e) {
            std::string_view body(pending_);
            body.remove_prefix(2);
            body.remove_suffix(1);
            const bool privateMode = !body.empty() && body[0] == '?';
            if (privateMode) body.remove_prefix(1);
            sequence(c, body, privateMode);
            pending_.clear();
        } else if (pending_.size() > 64) {
            pending_.clear();  // no sequence of ours is this long
        }
    }
    // Text is flushed at the end of every call, while an unfinished sequence stays in pending_ for
    // the next call.
    flushText();
}

void VtReader::sequence(char final, std::string_view parameters, bool privateMode) {
    const std::vector<int> n = numbers(parameters);
    if (privateMode) {
        // Only set and reset are handled, and every listed mode is applied, so "?25;1049l" hides
        // the cursor and leaves the alternate screen.
        if (final != 'h' && final != 'l') return;
        for (int mode : n) {
            if (mode == 25) screen_.showCursor(final == 'h');
            if (mode == 1049) screen_.alternateScreen(final == 'h');
        }
        return;
    }
    switch (final) {
        case 'H':
        case 'f':
            // Rows and columns are 1-based, with 0 or a missing value meaning 1: "5;10H" moves to
            // (4, 9), and a bare "H" moves to (0, 0).
            screen_.moveTo(std::max(n[0], 1) - 1, (n.size() > 1 ? std::max(n[1], 1) : 1) - 1);
            break;
        case 'K':
            // Only erase-to-end-of-line and whole-screen erase are honoured; other modes are
            // ignored.
            if (n[0] == 0) screen_.eraseToLineEnd(style_);
            break;
        case 'J':
            if (n[0] == 2) screen_.eraseScreen(style_);
            break;
        case 'm':
            // Passes the raw parameters, because selectGraphicRendition parses them again itself.
            selectGraphicRendition(parameters);
            break;
        default:
            break;
    }
}

void VtReader::selectGraphicRendition(std::string_view parameters) {
    const std::vector<int> n = numbers(parameters);
    for (size_t i = 0; i < n.size(); ++i) {
        const int p = n[i];
        // Parameters apply from left to right, so "0;1" resets the style and then sets bold.
        if (p == 0) style_ = CellStyle{};
        else if (p == 1) style_.bold = true;
        else if (p == 22) style_.bold = false;
        else if (p == 4) style_.underline = true;
        else if (p == 24) style_.underline = false;
        else if (p == 7) style_.reverse = true;
        else if (p == 27) style_.reverse = false;
        else if (p >= 30 && p <= 37) style_.foreground = consoleOfAnsi(p - 30);
        else if (p >= 90 && p <= 97) style_.foreground = consoleOfAnsi(p - 90) | 8;
        else if (p == 39) style_.foreground = -1;
        else if (p >= 40 && p <= 47) style_.background = consoleOfAnsi(p - 40);
        else if (p >= 100 && p <= 107) style_.background = consoleOfAnsi(p - 100) | 8;
        else if (p == 49) style_.background = -1;
        else if ((p == 38 || p == 48) && i + 1 < n.size()) {
            // -1 is the default colour, the same value 39 and 49 set. Example: "38;2;255;0;0" maps
            // to console 12 and skips the four numbers it used. When neither a 5 nor a 2 followed
            // by enough numbers comes next, the colour resets to the default, and the next number
            // is read as a parameter of its own.
            int color = -1;
            if (n[i + 1] == 5 && i + 2 < n.size()) {
                color = consoleColorOf256(n[i + 2]);
                i += 2;
            } else if (n[i + 1] == 2 && i + 4 < n.size()) {
                color = nearestConsoleColor(n[i + 2], n[i + 3], n[i + 4]);
                i += 4;
            }
            (p == 38 ? style_.foreground : style_.background) = color;
        }
    }
}

}  // namespace termui
