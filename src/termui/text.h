// termui: a small model/update/view terminal framework. This header: display widths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termui {

// Display columns of the text (wide characters count 2, combining marks 0); escape sequences
// (ESC [ … letter) count nothing.
int displayWidth(std::string_view text);
// The text without escape sequences.
std::string stripAnsi(std::string_view text);
// Cuts the text to at most `width` columns (escape sequences kept, a reset appended when any
// were cut through).
std::string truncateWidth(std::string_view text, int width);
// The text followed by spaces up to `width` display columns (never cut).
std::string padToWidth(std::string_view text, int width);
// Splits at line breaks.
std::vector<std::string> splitLines(std::string_view text);
// The code points of a UTF-8 text and back.
std::u32string toRunes(std::string_view text);
std::string fromRunes(std::u32string_view runes);

}  // namespace termui
