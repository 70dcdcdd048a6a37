// The generated tables stand in for utf8proc where it is not available (Windows): they must
// agree with it on every code point and on how UTF-8 is read and written.
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstring>
#include <random>

#include "tables.h"

namespace {

TEST(UnicodeTables, AgreeWithUtf8procOnEveryCodePoint) {
    EXPECT_STREQ(unicode_tables::sourceVersion(), utf8proc_version());
    int differences = 0;
    for (int32_t cp = -1; cp <= 0x110000 && differences < 10; ++cp) {
        const bool same = unicode_tables::category(cp) == static_cast<int>(utf8proc_category(cp)) &&
                          unicode_tables::charWidth(cp) == utf8proc_charwidth(cp) &&
                          unicode_tables::toLower(cp) == utf8proc_tolower(cp) &&
                          unicode_tables::toUpper(cp) == utf8proc_toupper(cp);
        if (!same) {
            ++differences;
            ADD_FAILURE() << "code point U+" << std::hex << cp;
        }
    }
}

TEST(UnicodeTables, EncodeEveryCodePointAsUtf8procDoes) {
    int differences = 0;
    for (int32_t cp = 0; cp <= 0x10FFFF && differences < 10; ++cp) {
        if (cp == 0xFFFF) continue;  // utf8proc writes its own grapheme marker byte for this one
        uint8_t ours[4] = {}, theirs[4] = {};
        const auto n = unicode_tables::encodeUtf8(cp, ours);
        const auto m = utf8proc_encode_char(cp, theirs);
        if (n != m || std::memcmp(ours, theirs, static_cast<size_t>(n)) != 0) {
            ++differences;
            ADD_FAILURE() << "code point U+" << std::hex << cp;
        }
    }
}

// Every one-, two- and three-byte sequence and a million random four-byte ones: well-formed
// ones decode to the same code point and length, malformed ones are refused by both.
TEST(UnicodeTables, DecodeEveryShortSequenceAsUtf8procDoes) {
    auto same = [](const uint8_t* bytes, std::ptrdiff_t length) {
        int32_t ours = -1, theirs = -1;
        const auto n = unicode_tables::decodeUtf8(bytes, length, &ours);
        const auto m = utf8proc_iterate(bytes, length, &theirs);
        return (n < 0 && m < 0) || (n == m && ours == theirs);
    };
    int differences = 0;
    uint8_t b[4] = {};
    for (uint32_t v = 0; v < (1u << 24) && differences < 10; ++v) {
        b[0] = static_cast<uint8_t>(v >> 16), b[1] = static_cast<uint8_t>(v >> 8), b[2] = static_cast<uint8_t>(v);
        for (std::ptrdiff_t length = 1; length <= 3; ++length) {
            if (length < 3 && (v & ((1u << (8 * (3 - length))) - 1)) != 0) continue;
            if (!same(b, length)) {
                ++differences;
                ADD_FAILURE() << std::hex << "bytes " << v << " length " << length;
            }
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 1'000'000 && differences < 10; ++i) {
        const uint32_t v = random();
        for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(v >> (8 * (3 - k)));
        b[0] = static_cast<uint8_t>(0xF0 | (b[0] & 0x0F));  // a four-byte lead (or past one)
        if (!same(b, 4)) {
            ++differences;
            ADD_FAILURE() << std::hex << "bytes " << v;
        }
    }
}

}  // namespace
