/*
 * Measures and cuts UTF-8 text by terminal columns, stepping over escape sequences. escapeLength
 * recognises a sequence at a byte position, next decodes one code point with utf8proc, and
 * runeWidth turns it into columns. displayWidth, stripAnsi and truncateWidth all walk the text
 * with these the same way.
 */
#include "termui/text.h"

#include <algorithm>

#include <utf8proc.h>

namespace termui {

namespace {

// Length of the escape sequence starting at text[i] (0 when there is none).
size_t escapeLength(std::string_view text, size_t i) {
    // A lone ESC as the last byte is not a sequence and is then read as a zero-width control. A
    // CSI runs to the first byte in 0x40–0x7e, or to the end of the text when unterminated; any
    // other ESC pair is two bytes.
    if (text[i] != '\x1b' || i + 1 >= text.size()) return 0;
    if (text[i + 1] == '[') {
        size_t j = i + 2;
        while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
        return j < text.size() ? j - i + 1 : text.size() - i;
    }
    return 2;
}

char32_t next(std::string_view text, size_t& i) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // An invalid byte is consumed alone and read as U+FFFD, so the walk always advances.
    if (n <= 0) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    return static_cast<char32_t>(cp);
}

int runeWidth(char32_t r) {
    // Control characters take no columns, and so does anything utf8proc reports with a negative
    // width.
    if (r < 0x20) return 0;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
    return w < 0 ? 0 : w;
}

}  // namespace

int displayWidth(std::string_view text) {
    int w = 0;
    for (size_t i = 0; i < text.size();) {
        if (size_t e = escapeLength(text, i)) {
            i += e;
            continue;
        }
        // Example: "\x1b[1m世a\x1b[0m" is 2 + 1 = 3 columns.
        w += runeWidth(next(text, i));
    }
    return w;
}

std::string stripAnsi(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (size_t e = escapeLength(text, i)) {
            i += e;
            continue;
        }
        // Copies bytes one by one, so multi-byte characters pass through unchanged.
        out += text[i++];
    }
    return out;
}

std::string truncateWidth(std::string_view text, int width) {
    std::string out;
    int w = 0;
    bool styled = false;
    for (size_t i = 0; i < text.size();) {
        if (size_t e = escapeLength(text, i)) {
            out.append(text.substr(i, e));
            styled = true;
            i += e;
            continue;
        }
        size_t start = i;
        int rw = runeWidth(next(text, i));
        // A wide character that would cross the limit is dropped whole, so width 3 of "ab世c" gives
        // "ab". Zero-width runes still fit after the columns are full.
        if (w + rw > width) {
            // The reset is added only when the cut comes after at least one copied sequence.
            if (styled) out += "\x1b[0m";
            return out;
        }
        w += rw;
        out.append(text.substr(start, i - start));
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        // A trailing line break yields a final empty line, and empty text yields one empty line.
        lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::u32string toRunes(std::string_view text) {
    std::u32string out;
    // Invalid bytes become U+FFFD, so toRunes followed by fromRunes need not give back the same
    // bytes.
    for (size_t i = 0; i < text.size();) out += next(text, i);
    return out;
}

std::string fromRunes(std::u32string_view runes) {
    std::string out;
    for (char32_t r : runes) {
        utf8proc_uint8_t buf[4];
        auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

std::string padToWidth(std::string_view text, int width) {
    // Text already at or past `width` comes back unchanged.
    return std::string(text) + std::string(static_cast<size_t>(std::max(0, width - displayWidth(text))), ' ');
}

}  // namespace termui
