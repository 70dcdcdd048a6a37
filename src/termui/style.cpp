/*
 * Turns a Style's settings into escaped text. Render first splits the input into lines, or joins
 * it into one, and hard-wraps the lines to a fixed width with wrapWidth. It then pads every line
 * to a common width, wraps each line in one SGR parameter list built from bold and the colours,
 * and can box and truncate the result. Colours go through colorSGR, which reads the profile on
 * each call: a value set by setColorProfile wins, otherwise the environment is read again every
 * time. In the 256-colour profile, to256 maps a hex colour to the nearer of its cube entry and its
 * grey ramp entry.
 */
#include "termui/style.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "termui/text.h"

namespace termui {

namespace {

// A function-local static shared by all callers; it starts empty, and empty means the profile is
// detected from the environment.
std::optional<ColorProfile>& profileOverride() {
    static std::optional<ColorProfile> p;
    return p;
}

// Accepts only '#' followed by six characters that strtol consumes entirely in base 16, so
// "#FF8000" gives r 255, g 128, b 0. On failure r, g and b are left as they were.
bool parseHex(const std::string& hex, int& r, int& g, int& b) {
    if (hex.size() != 7 || hex[0] != '#') return false;
    char* end = nullptr;
    long v = std::strtol(hex.c_str() + 1, &end, 16);
    if (*end) return false;
    r = static_cast<int>((v >> 16) & 0xff), g = static_cast<int>((v >> 8) & 0xff), b = static_cast<int>(v & 0xff);
    return true;
}

// The nearest entry of the 6×6×6 colour cube or the grey ramp of the 256-colour palette.
int to256(int r, int g, int b) {
    // Maps a channel to its cube level: below 48 is 0, below 115 is 1, then one level per 40, so
    // 115 gives 2 and 235 or more gives 5.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    static constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
    int lr = level(r), lg = level(g), lb = level(b);
    int cube = 16 + 36 * lr + 6 * lg + lb;
    // The grey ramp covers 8 to 238 in steps of 10 (indexes 232–255); gv is the grey that the
    // chosen index actually shows.
    int grey = std::clamp((r + g + b) / 3, 8, 238);
    int greyIndex = 232 + (grey - 8) / 10;
    int gv = 8 + (greyIndex - 232) * 10;
    auto dist = [](int r1, int g1, int b1, int r2, int g2, int b2) {
        return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
    };
    // Ties go to the cube. Example: (128,128,128) has cube level 2, entry 102, at distance 147,
    // while its grey is index 244 showing 128 at distance 0, so 244 wins.
    return dist(r, g, b, steps[lr], steps[lg], steps[lb]) <= dist(r, g, b, gv, gv, gv) ? cube : greyIndex;
}

std::string wrap(const std::string& line, const std::string& sgr) {
    // With no attributes the line stays bare, with no reset added.
    if (sgr.empty()) return line;
    return "\x1b[" + sgr + "m" + line + "\x1b[0m";
}

// Hard-wraps a line at `width` columns. Escape sequences (ESC [ … letter) take no columns and
// are never split.
std::vector<std::string> wrapWidth(const std::string& line, int width) {
    std::vector<std::string> out;
    std::u32string runes = toRunes(line);
    std::string current;
    int w = 0;
    for (size_t i = 0; i < runes.size(); ++i) {
        // An unterminated sequence takes the rest of the line; i is set to its last rune so that
        // the loop step moves past it.
        if (runes[i] == U'\x1b' && i + 1 < runes.size() && runes[i + 1] == U'[') {
            size_t end = i + 2;
            while (end < runes.size() && !((runes[end] >= U'A' && runes[end] <= U'Z') || (runes[end] >= U'a' && runes[end] <= U'z')))
                ++end;
            current += fromRunes(std::u32string_view(runes).substr(i, std::min(end + 1, runes.size()) - i));
            i = end;
            continue;
        }
        std::string ch = fromRunes(std::u32string(1, runes[i]));
        int cw = displayWidth(ch);
        // The break happens only when the line already holds something, so a rune wider than
        // `width` still gets a line of its own. Example: width 3 and "abcde" give "abc" and "de".
        if (w + cw > width && !current.empty()) {
            out.push_back(current);
            current.clear();
            w = 0;
        }
        current += ch;
        w += cw;
    }
    // The last piece is always kept, so an empty line yields one empty line.
    out.push_back(current);
    return out;
}

}  // namespace

ColorProfile detectColorProfile() {
    if (const char* no = std::getenv("NO_COLOR"); no && *no) return ColorProfile::None;
    if (const char* ct = std::getenv("COLORTERM"); ct && (!std::strcmp(ct, "truecolor") || !std::strcmp(ct, "24bit")))
        return ColorProfile::TrueColor;
    return ColorProfile::ANSI256;
}

void setColorProfile(ColorProfile p) { profileOverride() = p; }
// Without an override, the environment is read on every call.
ColorProfile colorProfile() { return profileOverride().value_or(detectColorProfile()); }

std::string colorSGR(const std::string& hex, bool background) {
    int r = 0, g = 0, b = 0;
    ColorProfile p = colorProfile();
    // An unparsable colour yields an empty list, which the add step in Render skips.
    if (p == ColorProfile::None || !parseHex(hex, r, g, b)) return "";
    std::string base = background ? "48" : "38";
    if (p == ColorProfile::TrueColor)
        return base + ";2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
    return base + ";5;" + std::to_string(to256(r, g, b));
}

std::string Style::Render(const std::string& text) const {
    std::vector<std::string> lines;
    // Inline replaces every line break with a space, giving exactly one line; no padding rows or
    // columns are added afterwards.
    if (inline_) {
        std::string joined;
        for (char c : text) joined += c == '\n' ? ' ' : c;
        lines.push_back(joined);
    } else {
        lines = splitLines(text);
    }
    if (width_ > 0) {
        // The padding comes out of the fixed width, leaving at least one column for text. Example:
        // Width(10) with horizontal padding 1 wraps at 8 columns, and each line then becomes 1 + 8
        // + 1 = 10 columns.
        const int inner = std::max(1, width_ - padLeft_ - padRight_);
        std::vector<std::string> wrapped;
        for (const auto& l : lines)
            for (auto& part : wrapWidth(l, inner)) wrapped.push_back(part);
        lines = wrapped;
    }
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, displayWidth(l));
    // A fixed width also widens short lines, so every line fills the inner width.
    if (width_ > 0) widest = std::max(widest, width_ - padLeft_ - padRight_);
    if (!inline_) {
        std::vector<std::string> padded;
        for (int i = 0; i < padTop_; ++i) padded.push_back("");
        for (auto& l : lines) padded.push_back(l);
        for (int i = 0; i < padBottom_; ++i) padded.push_back("");
        lines = padded;
    }
    std::string sgr;
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        sgr += (sgr.empty() ? "" : ";") + part;
    };
    if (bold_) add("1");
    if (!fg_.empty()) add(colorSGR(fg_, false));
    // Without colour a background becomes reverse video, so what it marks (a title bar, the
    // cursor row) stays visible.
    if (!bg_.empty()) add(colorProfile() == ColorProfile::None ? "7" : colorSGR(bg_, true));

    std::vector<std::string> styled;
    for (auto& l : lines) {
        // The attributes cover the whole padded body, so a background also covers the padding and
        // the fill. The top and bottom padding rows start empty and are filled to the widest line.
        int fill = widest - displayWidth(l);
        std::string body = std::string(static_cast<size_t>(inline_ ? 0 : padLeft_), ' ') + l +
                           std::string(static_cast<size_t>(std::max(0, inline_ ? 0 : fill)), ' ') +
                           std::string(static_cast<size_t>(inline_ ? 0 : padRight_), ' ');
        styled.push_back(wrap(body, sgr));
    }
    if (border_) {
        // Each border piece is wrapped on its own, so the border colour ends before a styled line
        // starts, and that line's reset cannot strip it.
        const int inner = widest + (inline_ ? 0 : padLeft_ + padRight_);
        const std::string bsgr = borderFg_.empty() ? "" : colorSGR(borderFg_, false);
        std::string horizontal;
        for (int i = 0; i < inner; ++i) horizontal += "\u2500";
        std::vector<std::string> boxed{wrap("\u256d" + horizontal + "\u256e", bsgr)};
        for (auto& l : styled) boxed.push_back(wrap("\u2502", bsgr) + l + wrap("\u2502", bsgr));
        boxed.push_back(wrap("\u2570" + horizontal + "\u256f", bsgr));
        styled = boxed;
    }
    // MaxWidth cuts after the border is added, so a narrow limit can remove the right edge.
    if (maxWidth_ > 0)
        for (auto& l : styled)
            if (displayWidth(l) > maxWidth_) l = truncateWidth(l, maxWidth_);
    std::string out;
    for (size_t i = 0; i < styled.size(); ++i) out += (i ? "\n" : "") + styled[i];
    return out;
}

}  // namespace termui
