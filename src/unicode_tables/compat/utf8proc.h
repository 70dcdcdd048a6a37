// The part of utf8proc's interface this program uses, over the generated tables, for builds
// where utf8proc itself is not available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tables.h"

using utf8proc_int32_t = int32_t;
using utf8proc_uint32_t = uint32_t;
using utf8proc_uint8_t = uint8_t;
using utf8proc_ssize_t = std::ptrdiff_t;

// Maps the utf8proc calls the program makes onto the unicode_tables functions, so that code
// written against utf8proc builds without changes. Each inline wrapper passes its arguments
// through unchanged and returns the result as it is. utf8proc_category casts the table's number
// directly into this enum, so the order of the enumerators, starting from CN = 0, must match the
// numbers the tables hold.
enum utf8proc_category_t {
    UTF8PROC_CATEGORY_CN = 0, UTF8PROC_CATEGORY_LU, UTF8PROC_CATEGORY_LL, UTF8PROC_CATEGORY_LT,
    UTF8PROC_CATEGORY_LM, UTF8PROC_CATEGORY_LO, UTF8PROC_CATEGORY_MN, UTF8PROC_CATEGORY_MC,
    UTF8PROC_CATEGORY_ME, UTF8PROC_CATEGORY_ND, UTF8PROC_CATEGORY_NL, UTF8PROC_CATEGORY_NO,
    UTF8PROC_CATEGORY_PC, UTF8PROC_CATEGORY_PD, UTF8PROC_CATEGORY_PS, UTF8PROC_CATEGORY_PE,
    UTF8PROC_CATEGORY_PI, UTF8PROC_CATEGORY_PF, UTF8PROC_CATEGORY_PO, UTF8PROC_CATEGORY_SM,
    UTF8PROC_CATEGORY_SC, UTF8PROC_CATEGORY_SK, UTF8PROC_CATEGORY_SO, UTF8PROC_CATEGORY_ZS,
    UTF8PROC_CATEGORY_ZL, UTF8PROC_CATEGORY_ZP, UTF8PROC_CATEGORY_CC, UTF8PROC_CATEGORY_CF,
    UTF8PROC_CATEGORY_CS, UTF8PROC_CATEGORY_CO,
};

// Returns the number of bytes taken, 0 for an empty text or -3 for malformed bytes, and leaves
// *codePoint at -1 unless the bytes are well formed.
inline utf8proc_ssize_t utf8proc_iterate(const utf8proc_uint8_t* text, utf8proc_ssize_t length,
                                         utf8proc_int32_t* codePoint) {
    return unicode_tables::decodeUtf8(text, length, codePoint);
}
// `out` needs room for four bytes; nothing is written and 0 is returned for negative values or
// values past U+10FFFF.
inline utf8proc_ssize_t utf8proc_encode_char(utf8proc_int32_t codePoint, utf8proc_uint8_t* out) {
    return unicode_tables::encodeUtf8(codePoint, out);
}
inline utf8proc_category_t utf8proc_category(utf8proc_int32_t codePoint) {
    return static_cast<utf8proc_category_t>(unicode_tables::category(codePoint));
}
// Code points outside 0..0x10FFFF get width 1, and the case mappings return them unchanged.
inline int utf8proc_charwidth(utf8proc_int32_t codePoint) { return unicode_tables::charWidth(codePoint); }
inline utf8proc_int32_t utf8proc_tolower(utf8proc_int32_t codePoint) { return unicode_tables::toLower(codePoint); }
inline utf8proc_int32_t utf8proc_toupper(utf8proc_int32_t codePoint) { return unicode_tables::toUpper(codePoint); }
