// Terminal styling: bold, colours (24-bit, 256-colour fallback, none under NO_COLOR, where a
// background becomes reverse video), padding,
// the rounded border, fixed and maximal widths, single-line rendering.
#pragma once

#include <optional>
#include <string>

namespace termui {

enum class ColorProfile { None, ANSI256, TrueColor };
// From the environment: NO_COLOR → None; COLORTERM truecolor/24bit → TrueColor; else ANSI256.
ColorProfile detectColorProfile();
// The profile used by Render (tests set it).
void setColorProfile(ColorProfile p);
ColorProfile colorProfile();

// "#RRGGBB" as an SGR parameter list for the foreground (38;…) or background (48;…).
std::string colorSGR(const std::string& hex, bool background);

class Style {
public:
    Style& Bold(bool on = true) { bold_ = on; return *this; }
    Style& Foreground(std::string hex) { fg_ = std::move(hex); return *this; }
    Style& Background(std::string hex) { bg_ = std::move(hex); return *this; }
    Style& Padding(int vertical, int horizontal) { return Padding(vertical, horizontal, vertical, horizontal); }
    Style& Padding(int top, int right, int bottom, int left) {
        padTop_ = top, padRight_ = right, padBottom_ = bottom, padLeft_ = left;
        return *this;
    }
    Style& RoundedBorder(bool on = true) { border_ = on; return *this; }
    Style& BorderForeground(std::string hex) { borderFg_ = std::move(hex); return *this; }
    Style& Width(int w) { width_ = w; return *this; }
    Style& MaxWidth(int w) { maxWidth_ = w; return *this; }
    Style& Inline(bool on = true) { inline_ = on; return *this; }

    // The text with this style, every line padded to the widest (or the fixed width).
    [[nodiscard]] std::string Render(const std::string& text) const;

private:
    bool bold_ = false;
    std::string fg_, bg_, borderFg_;
    int padTop_ = 0, padRight_ = 0, padBottom_ = 0, padLeft_ = 0;
    bool border_ = false;
    int width_ = 0, maxWidth_ = 0;
    bool inline_ = false;
};

}  // namespace termui
