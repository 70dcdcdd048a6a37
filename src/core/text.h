// Small text helpers shared by every layer. Each exists once; use these rather than
// re-deriving the rule in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fh {

// "1 frame", "2 frames", "0 frames".
std::string plural(int64_t count, std::string_view noun);

// "1023 B", "1.50 KB", "1.00 MB" … up to EB (powers of 1024).
std::string formatBytes(int64_t bytes);

// Lower-cases and keeps only a–z and 0–9: "ZWO ASI-2600MM Pro" → "zwoasi2600mmpro".
std::string normalizeName(std::string_view name);

// Double-quoted with escapes, the way a %q verb writes it: printable characters as they are,
// \" \\ \a \b \f \n \r \t \v, other control bytes and invalid UTF-8 as \xNN, other
// non-printable code points as \uNNNN or \UNNNNNNNN.
std::string quote(std::string_view text);

// Shortest decimal text that reads back as the same double, in exponent form when the
// decimal exponent is below -4 or at least 6 (1e+06, 1.23456789e+08, 1e-05, 123456.7).
std::string formatFloat(double value);

// Number of Unicode code points (an invalid byte counts as one).
size_t runeCount(std::string_view text);
// Pads with blanks on the right (padRight) or left (padLeft) to `width` code points.
std::string padRight(std::string_view text, size_t width);
std::string padLeft(std::string_view text, size_t width);

// Decodes the UTF-8 code point at text[pos] and advances pos. An invalid or truncated
// sequence yields U+FFFD and advances one byte (`valid` tells which happened).
char32_t decodeRune(std::string_view text, size_t& pos, bool* valid = nullptr);

// Outside text (file and folder names, header and sidecar values, server texts) made safe to
// show on a terminal: every control character (C0 but tab, DEL, C1), every bidirectional
// override or isolate, and every byte that is not valid UTF-8 becomes U+FFFD, so no escape
// sequence can reach the terminal. With `keepLineBreaks`, line feeds and carriage returns stay
// (for whole lines the program itself broke). What is stored or uploaded is never passed here.
std::string terminalSafe(std::string_view text, bool keepLineBreaks = false);
void appendRune(std::string& out, char32_t rune);

// The pieces between the separators: "a.b." gives "a", "b" and "" (always at least one piece).
std::vector<std::string_view> splitOn(std::string_view text, char separator);
// Splits at line breaks, then fills each line word by word up to `width` bytes. A line with no
// words stays one empty line; a word longer than the width stands alone, unbroken.
std::vector<std::string> wrapText(std::string_view text, size_t width);

// Lower-case hexadecimal digits of the bytes (a digest's usual text form).
std::string hexLower(const unsigned char* bytes, size_t count);

// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
std::string_view trimSpace(std::string_view text);
std::string toLowerAscii(std::string_view text);
// Lower case for every Unicode letter ("WIEŚ" → "wieś"); invalid bytes are kept.
std::string toLowerUnicode(std::string_view text);
// Simple Unicode case folding, for comparing names without regard to letter case.
std::string foldCase(std::string_view text);
bool equalFoldAscii(std::string_view a, std::string_view b);

}  // namespace fh
