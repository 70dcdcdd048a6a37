// The manual page's option list.
#include <cstdint>
#include <cstdio>

#include "docgen.h"

namespace fh::docgen {

namespace {

// The code point of the UTF-8 sequence at `i`, advancing `i` past it.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
    auto byte = static_cast<unsigned char>(text[i++]);
    if (byte < 0x80) return byte;
    // The lead byte sets how many continuation bytes follow: 0xF0 and up takes three, 0xE0 and up
    // two, anything else one. For é (0xC3 0xA9): extra is 1, cp = 0xC3 & 0x1F = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    uint32_t cp = byte & (0x3F >> extra);
    // A sequence cut short by the end of the text stops early and returns the bits gathered so
    // far.
    for (int k = 0; k < extra && i < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    return cp;
}

}  // namespace

std::string roffText(const std::string& text) {
    std::string out;
    // In roff a line starting with a dot or quote is a request; the zero-width \& keeps it as
    // text.
    if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out += "\\&";
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = nextCodePoint(text, i);
        // \e prints a backslash and \- a real minus, so copied option names still work.
        if (cp == '\\') out += "\\e";
        else if (cp == '-') out += "\\-";
        else if (cp < 0x80) out += static_cast<char>(cp);
        else {
            char escape[16];
            // é becomes \[u00E9]; %04X pads to four hex digits, and larger code points simply
            // print more.
            std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(cp));
            out += escape;
        }
    }
    return out;
}

std::string manOptions(const std::vector<FlagDescription>& flags) {
    std::string out;
    for (const auto& f : flags) {
        // Under .TP the bold option and its italic value word form the tag, and the help on the
        // next line is the indented body.
        out += ".TP\n\\fB\\-" + roffText(f.name) + "\\fR";
        if (!f.valueWord.empty()) out += " \\fI" + f.valueWord + "\\fR";
        out += "\n" + roffText(f.help);
        if (!f.defaultText.empty()) out += " (default " + roffText(f.defaultText) + ")";
        out += "\n";
    }
    return out;
}

}  // namespace fh::docgen
