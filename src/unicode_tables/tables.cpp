/*
 * Answers category, width and case queries by binary search over sorted run tables, and decodes or
 * encodes a single UTF-8 sequence. Each table is a list of runs, and a code point takes the value
 * of the last run that starts at or below it. The case tables hold deltas that are added to the
 * code point. Values outside 0..0x10FFFF skip the lookup and get a fixed default.
 */
#include "tables.h"

#include <algorithm>
#include <iterator>

namespace unicode_tables {

namespace {

// `value` holds from `first` up to the next run's `first`; the runs are sorted ascending by
// `first`.
struct Run {
    uint32_t first;
    int32_t value;
};

#include "unicode_tables.inc"

constexpr int32_t kLast = 0x10FFFF;

// The value of the run holding `codePoint`; the runs start at 0 and cover every code point.
template <size_t N>
int32_t lookup(const Run (&table)[N], int32_t codePoint) {
    // Given runs starting at 0, 0x41 and 0x5B, the query 0x42 lands upper_bound on 0x5B, so the
    // previous run, the one at 0x41, holds it.
    auto after = std::upper_bound(std::begin(table), std::end(table), static_cast<uint32_t>(codePoint),
                                  [](uint32_t cp, const Run& run) { return cp < run.first; });
    return std::prev(after)->value;
}

bool inRange(int32_t codePoint) { return codePoint >= 0 && codePoint <= kLast; }

bool continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

int category(int32_t codePoint) { return inRange(codePoint) ? lookup(kCategory, codePoint) : 0; }
int charWidth(int32_t codePoint) { return inRange(codePoint) ? lookup(kWidth, codePoint) : 1; }
// A run with delta 32 maps 0x41 to 0x61; a delta of 0 leaves the code point as it is.
int32_t toLower(int32_t codePoint) { return inRange(codePoint) ? codePoint + lookup(kLowerDelta, codePoint) : codePoint; }
int32_t toUpper(int32_t codePoint) { return inRange(codePoint) ? codePoint + lookup(kUpperDelta, codePoint) : codePoint; }
const char* sourceVersion() { return kUtf8procVersion; }

std::ptrdiff_t decodeUtf8(const uint8_t* text, std::ptrdiff_t length, int32_t* codePoint) {
    constexpr std::ptrdiff_t kInvalid = -3;
    *codePoint = -1;
    if (length <= 0) return 0;
    const uint8_t lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    // Leads 0x80–0xC1 give size 0: these are continuation bytes, and 0xC0/0xC1 could only begin
    // overlong two-byte forms.
    std::ptrdiff_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (size == 0 || lead > 0xF4 || length < size) return kInvalid;
    // The mask keeps the lead's payload bits: size 3 gives 0x0F, so E2 82 AC builds 0x02, then
    // 0x82, then 0x20AC.
    int32_t cp = lead & (0x7F >> size);
    for (std::ptrdiff_t i = 1; i < size; ++i) {
        if (!continuation(text[i])) return kInvalid;
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    // Overlong two-byte forms were already excluded by requiring a lead of at least 0xC2.
    const bool overlong = (size == 3 && cp < 0x800) || (size == 4 && cp < 0x10000);
    if (overlong || cp > kLast || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    *codePoint = cp;
    return size;
}

std::ptrdiff_t encodeUtf8(int32_t cp, uint8_t* out) {
    if (cp < 0) return 0;
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > kLast) return 0;
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace unicode_tables
