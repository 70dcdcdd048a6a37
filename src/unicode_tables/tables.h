// The few Unicode facts this program needs, from tables generated at build time from utf8proc:
// where utf8proc is not available (Windows) they stand in for it, and elsewhere a test checks
// them against it on every code point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unicode_tables {

// utf8proc's general category number (0 = unassigned, 1 = Lu, …).
int category(int32_t codePoint);
// Columns in a terminal (0 for marks and controls, 2 for wide characters).
int charWidth(int32_t codePoint);
int32_t toLower(int32_t codePoint);
int32_t toUpper(int32_t codePoint);

// The code point at the start of `text` in `*codePoint` and the bytes it takes, or -3 when the
// bytes are not well-formed UTF-8 (overlong, a surrogate, past U+10FFFF or cut short), 0 for an
// empty text.
std::ptrdiff_t decodeUtf8(const uint8_t* text, std::ptrdiff_t length, int32_t* codePoint);
// Writes the UTF-8 of `codePoint` and returns its length (0 when it is no code point).
std::ptrdiff_t encodeUtf8(int32_t codePoint, uint8_t* out);

// The utf8proc version the tables were generated from.
const char* sourceVersion();

}  // namespace unicode_tables
