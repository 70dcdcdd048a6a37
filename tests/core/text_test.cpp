/*
 * Unit tests fix the exact text produced by the core string helpers: counted nouns, byte sizes in
 * 1024-based units, name normalisation, quoting with escapes, shortest float text, code-point
 * padding, ASCII trimming and case folding, and the replacement of terminal control text. Each
 * test feeds fixed inputs and compares whole output strings, so any change in rounding, escaping
 * or unit choice shows up as a literal mismatch. One float test also draws random bit patterns and
 * requires strtod to read the printed text back to the identical double.
 */
#include "core/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace fh {
namespace {

// Only a count of exactly 1 takes the bare noun; zero and negative counts get the "s" suffix, as
// the -1 case shows.
TEST(Plural, SingularOnlyForOne) {
    EXPECT_EQ(plural(1, "frame"), "1 frame");
    EXPECT_EQ(plural(0, "frame"), "0 frames");
    EXPECT_EQ(plural(2, "group"), "2 groups");
    EXPECT_EQ(plural(-1, "frame"), "-1 frames");
}

TEST(FormatBytes, UnitsOfPowersOf1024) {
    struct Case { int64_t in; const char* want; };
    // 1048575 shows the unit is picked before rounding: it is one byte under 1024*1024, so it
    // stays in KB as 1023.999..., which rounds to two places as 1024.00. INT64_MAX is just under
    // 2^63, so it prints as 8.00 EB, and a negative size stays in plain bytes.
    for (auto c : {Case{0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 KB"}, {1536, "1.50 KB"},
                   {1048576, "1.00 MB"}, {1048575, "1024.00 KB"}, {int64_t{5} << 30, "5.00 GB"},
                   {int64_t{1} << 50, "1.00 PB"}, {int64_t{1} << 60, "1.00 EB"},
                   {std::numeric_limits<int64_t>::max(), "8.00 EB"}, {-5, "-5 B"}})
        EXPECT_EQ(formatBytes(c.in), c.want) << c.in;
}

// Non-ASCII letters are dropped rather than folded: the ö in the third case vanishes instead of
// becoming o, and input of only spaces and dots yields an empty string.
TEST(NormalizeName, KeepsOnlyLowerAsciiLettersAndDigits) {
    EXPECT_EQ(normalizeName("ZWO ASI2600MM Pro"), "zwoasi2600mmpro");
    EXPECT_EQ(normalizeName("Flat_Field-01"), "flatfield01");
    EXPECT_EQ(normalizeName("Sternwarte Köln"), "sternwartekln");
    EXPECT_EQ(normalizeName("  ...  "), "");
}

TEST(Quote, EscapesLikeGoQuoting) {
    struct Case { std::string in; const char* want; };
    for (const auto& c : std::vector<Case>{
             {"", R"("")"},
             {"plain", R"("plain")"},
             {"say \"hi\"", R"("say \"hi\"")"},
             {"back\\slash", R"("back\\slash")"},
             {"a\nb\tc\r", R"("a\nb\tc\r")"},
             {"\a\b\f\v", R"("\a\b\f\v")"},
             {std::string("nul\0x", 5), R"("nul\x00x")"},
             {"\x1b[0m", R"("\x1b[0m")"},
             {"\x7f", R"("\x7f")"},
             {"M31 → Andromeda µ", "\"M31 → Andromeda µ\""},
             {"bad\xff byte", R"("bad\xff byte")"},
             {"nbsp\u00a0", R"("nbsp\u00a0")"},
             {"zw\u200bsp", R"("zw\u200bsp")"},
             {"emoji 🔭", "\"emoji 🔭\""},
         })
        EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(FormatFloat, ShortestTextWithGoExponentRule) {
    struct Case { double in; const char* want; };
    // Positive exponents switch to e-notation from 1e6 (999999 stays plain), negative ones below
    // 1e-4 (0.0001 stays plain, 0.00001 prints as 1e-05), and the exponent always shows a sign and
    // at least two digits.
    for (auto c : {Case{0, "0"}, {1, "1"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {800, "800"}, {123456.7, "123456.7"},
                   {999999, "999999"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"}, {123456789, "1.23456789e+08"},
                   {0.0001, "0.0001"}, {0.00001, "1e-05"}, {0.000123, "0.000123"}, {1.5e300, "1.5e+300"},
                   {-1e-7, "-1e-07"}, {3.14159, "3.14159"}, {48.2, "48.2"}, {5e-324, "5e-324"}})
        EXPECT_EQ(formatFloat(c.in), c.want) << c.in;
    // Non-finite values have fixed spellings, and negative zero keeps its sign.
    EXPECT_EQ(formatFloat(std::nan("")), "NaN");
    EXPECT_EQ(formatFloat(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(formatFloat(-0.0), "-0");
}

TEST(FormatFloat, ReadsBackToTheSameValue) {
    // The fixed seed 7 yields the same 20000 patterns on every run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        uint64_t b = bits(rng);
        double d;
        // Copying raw random bits into a double reaches subnormals and extreme exponents that a
        // distribution over values would rarely hit.
        std::memcpy(&d, &b, sizeof d);
        // NaN and infinities are skipped: NaN never compares equal to itself, and both have their
        // own spellings checked above.
        if (!std::isfinite(d)) continue;
        std::string s = formatFloat(d);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), d) << s;
    }
}

// Widths count code points: "µm" is 3 bytes but 2 code points, so padding to 4 adds two spaces; an
// invalid byte such as 0xff counts as one, and text already wider than the width comes back
// unchanged.
TEST(Padding, CountsCodePointsNotBytes) {
    EXPECT_EQ(runeCount("µ×→"), 3u);
    EXPECT_EQ(runeCount("a\xff"), 2u);
    EXPECT_EQ(padRight("µm", 4), "µm  ");
    EXPECT_EQ(padLeft("→", 3), "  →");
    EXPECT_EQ(padRight("toolong", 3), "toolong");
    EXPECT_EQ(padLeft("", 2), "  ");
}

// Trimming removes ASCII space, tab, CR and LF at both ends but keeps the inner space; case
// folding touches only A-Z, so Ä stays upper case.
TEST(Trim, OnlyAsciiWhiteSpace) {
    EXPECT_EQ(trimSpace(" \t x y \r\n"), "x y");
    EXPECT_EQ(trimSpace(""), "");
    EXPECT_TRUE(equalFoldAscii("BeTa", "beta"));
    EXPECT_FALSE(equalFoldAscii("beta", "betas"));
    EXPECT_EQ(toLowerAscii("ÄBC"), "Äbc");
}

}  // namespace
}  // namespace fh

namespace fh {
namespace {

// Outside text shown on a terminal: no byte of it can start an escape sequence, reorder the
// line or leave invalid UTF-8 for the terminal to guess at.
TEST(TerminalSafe, HostileText) {
    // Each rejected byte or code point becomes one U+FFFD while the bytes after it remain, so
    // "\x1b[2J" turns into the replacement followed by "[2J".
    const std::string r = "\uFFFD";
    struct Case {
        std::string in, out;
    };
    // ESC, BEL, NUL, LF, CR, DEL, C1 controls in both UTF-8 and raw-byte form, and the bidi
    // override and isolate controls are each replaced; an overlong two-byte form and a cut
    // three-byte sequence each give two replacements, one per leftover byte, while tab and
    // printable non-ASCII pass through.
    const std::vector<Case> cases{
        {"M31 \u2014 \u00e9t\u00e9 \uff0b", "M31 \u2014 \u00e9t\u00e9 \uff0b"},     // printable stays
        {"a\tb", "a\tb"},                                                           // tab stays
        {"\x1b]0;owned\x07title", r + "]0;owned" + r + "title"},                    // OSC title, BEL
        {"\x1b[2J\x1b[H", r + "[2J" + r + "[H"},                                    // clear screen
        {"\x1b]52;c;ZXZpbA==\x07", r + "]52;c;ZXZpbA==" + r},                       // clipboard
        {std::string("nul\0byte", 8), "nul" + r + "byte"},
        {"line\nfake prompt$ ", "line" + r + "fake prompt$ "},
        {"cr\rover", "cr" + r + "over"},
        {"del\x7f", "del" + r},
        {"c1 \xc2\x9b" "31m", "c1 " + r + "31m"},                                   // C1 CSI as UTF-8
        {"lone \x9b byte", "lone " + r + " byte"},                                  // a raw C1 byte
        {"bidi \u202eevil\u202c \u2066x\u2069", "bidi " + r + "evil" + r + " " + r + "x" + r},
        {"overlong \xc0\xaf", "overlong " + r + r},
        {"cut \xe2\x82", "cut " + r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.out) << c.in;
    // With the second argument true, LF and CR are kept for the program's own line breaks, but ESC
    // is still replaced, as the next check shows.
    EXPECT_EQ(terminalSafe("one\ntwo\r\n", true), "one\ntwo\r\n") << "the program's own line breaks";
    EXPECT_EQ(terminalSafe("\x1b[31mred\n", true), r + "[31mred\n");
}

}  // namespace
}  // namespace fh
