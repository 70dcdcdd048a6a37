/*
 * Tests the FITS card matcher and the value typer. `matchCard` splits a card into keyword, value
 * and an optional comment. Each result is checked against hand-written expectations and, through
 * `expectAgreement`, against an RE2 regular expression of the same grammar, including 200000
 * random cards. `typeCardValue` is checked for the kind it picks and the converted value.
 */
#include "fits/card.h"

#include <random>

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace fh {
namespace {

// The card grammar as a regular expression; the hand-written matcher must agree with it.
const char* kCardPattern = R"(^([A-Z0-9_-]{1,8})\s*=\s*('(?:[^']|'')*'(?:[^'/][^/]*?)?|[^/]*?)(?:\s*/\s*(.*))?$)";

// Built once, on the first call, as a function-local static. Latin-1 encoding lets bytes such as
// 0xE9 and 0xFF count as single characters instead of invalid UTF-8.
const RE2& cardRegex() {
    static const RE2 re = [] {
        RE2::Options o;
        o.set_encoding(RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        return RE2(kCardPattern, o);
    }();
    return re;
}

// Strips blanks, tabs, newlines, vertical tabs, form feeds and carriage returns from both ends.
// The lazy value group can still carry blanks before a comment or at the end, so regex captures
// are trimmed before comparison with the matcher's fields.
std::string_view trimmed(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Compares the hand-written matcher with the regular expression on one card text.
void expectAgreement(const std::string& text) {
    re2::StringPiece k, v, c;
    bool reMatch = RE2::FullMatch(text, cardRegex(), &k, &v, &c);
    auto mine = matchCard(text);
    // `ASSERT` returns from this helper, so the field comparisons below never run when only one
    // side matched.
    ASSERT_EQ(reMatch, mine.has_value()) << "card: [" << text << "]";
    if (!reMatch) return;
    EXPECT_EQ(trimmed({k.data(), k.size()}), mine->keyword) << text;
    EXPECT_EQ(trimmed({v.data(), v.size()}), mine->value) << text;
    EXPECT_EQ(c.data() != nullptr, mine->hasComment) << text;
    if (c.data()) {
        EXPECT_EQ(trimmed({c.data(), c.size()}), mine->comment) << text;
    }
}

TEST(MatchCard, SplitsKeywordValueAndComment) {
    struct Case { const char* card; const char* key; const char* value; const char* comment; };
    // The first slash outside a closed quote ends the value, so "A=1/2/3" gives value "1" and
    // comment "2/3". Doubled quotes stay inside the string. An unclosed quote protects nothing:
    // "'Ha/OIII" splits into "'Ha" and "OIII". Text after a closing quote stays in the value up to
    // the slash, as in "'a' tail".
    for (auto c : {Case{"OBJECT  = 'M 31'           / target", "OBJECT", "'M 31'", "target"},
                   {"EXPTIME = 300.", "EXPTIME", "300.", nullptr},
                   {"DATE-OBS= '2024-03-05T21:14:07'", "DATE-OBS", "'2024-03-05T21:14:07'", nullptr},
                   {"A=1/2/3", "A", "1", "2/3"},
                   {"FILTER  = 'Ha/OIII'  / the filter", "FILTER", "'Ha/OIII'", "the filter"},
                   {"OBJECT  = 'M42/M43'", "OBJECT", "'M42/M43'", nullptr},
                   {"NOTE    = 'it''s / fine' / c", "NOTE", "'it''s / fine'", "c"},
                   {"BROKEN  = 'Ha/OIII", "BROKEN", "'Ha", "OIII"},
                   {"EMPTY   =", "EMPTY", "", nullptr},
                   {"EMPTY   = / only a comment", "EMPTY", "", "only a comment"},
                   {"K = 'a' tail / c", "K", "'a' tail", "c"}}) {
        auto m = matchCard(c.card);
        ASSERT_TRUE(m) << c.card;
        EXPECT_EQ(m->keyword, c.key);
        EXPECT_EQ(m->value, c.value) << c.card;
        EXPECT_EQ(m->hasComment, c.comment != nullptr) << c.card;
        if (c.comment) {
            EXPECT_EQ(m->comment, c.comment);
        }
        expectAgreement(c.card);
    }
}

// Rejected here are a blank card, keywords with no "=", lower case, more than eight characters or
// an embedded blank, a vertical tab before "=", a newline in the comment, and an empty keyword.
TEST(MatchCard, SkipsCardsOutsideTheGrammar) {
    for (const char* c : {"", "        ", "CONTINUE  'more'", "HIERARCH ESO DET = 1", "lower   = 1", "TOOLONGKEY= 1",
                          "NOEQUALS 1", "KEY\v= 1", "C = 1 / line\nfeed", "=5"}) {
        EXPECT_FALSE(matchCard(c)) << c;
        expectAgreement(c);
    }
}

// The fixed seed makes every run draw the same cards. Blanks, quotes and slashes appear twice in
// the alphabet so they are drawn more often, and the high bytes exercise Latin-1 handling.
TEST(MatchCard, AgreesWithTheRegularExpressionOnRandomCards) {
    std::mt19937 rng(42);
    const std::string alphabet = "AZ09_-=  ''//\t\n\f\r\v.T\xe9\xff";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), len(0, 30), coin(0, 3);
    const std::vector<std::string> starts{"KEY", "OBJECT  ", "A", "DATE-OBS", "X1_-", "ABCDEFGHI"};
    for (int i = 0; i < 200000; ++i) {
        // Three draws in four start with a prefix plus "=" or "= "; the rest start from nothing.
        std::string text = coin(rng) ? starts[coin(rng) % starts.size()] + (coin(rng) ? "= " : "=") : "";
        for (size_t n = len(rng); n > 0; --n) text += alphabet[pick(rng)];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        expectAgreement(text);
        // Stops at the first disagreement so one bad case does not flood the output.
        if (HasFailure()) break;
    }
}

// A real needs a decimal point, so "1E5" stays text. A "D" exponent, an overflowing real, and an
// integer one past `INT64_MAX` also fall back to text. Quoted strings lose their outer quotes and
// padding and collapse "''" to "'", while a lone unclosed quote such as "'Ha" is kept raw.
TEST(TypeCardValue, FirstRuleThatApplies) {
    using K = FitsKeyValue::Kind;
    struct Case { const char* raw; K kind; const char* text; int64_t i; double r; };
    for (auto c : {Case{"'M 31'", K::Text, "M 31", 0, 0},
                   {"'  padded  '", K::Text, "padded", 0, 0},
                   {"'it''s'", K::Text, "it's", 0, 0},
                   {"''''", K::Text, "'", 0, 0},
                   {"''", K::Text, "", 0, 0},
                   {"'", K::Text, "", 0, 0},
                   {"'a' b'", K::Text, "a' b", 0, 0},
                   {"'Ha", K::Text, "'Ha", 0, 0},
                   {"300.", K::Real, "", 0, 300},
                   {"1.5E3", K::Real, "", 0, 1500},
                   {"-0.25", K::Real, "", 0, -0.25},
                   {"1.5D3", K::Text, "1.5D3", 0, 0},
                   {"1.0e999", K::Text, "1.0e999", 0, 0},
                   {"T", K::Logical, "", 0, 0},
                   {"F", K::Logical, "", 0, 0},
                   {"800", K::Integer, "", 800, 0},
                   {"+5", K::Integer, "", 5, 0},
                   {"-9223372036854775808", K::Integer, "", INT64_MIN, 0},
                   {"9223372036854775808", K::Text, "9223372036854775808", 0, 0},
                   {"1E5", K::Text, "1E5", 0, 0},
                   {"", K::Text, "", 0, 0},
                   {"+45 30 00", K::Text, "+45 30 00", 0, 0}}) {
        FitsKeyValue v = typeCardValue(c.raw);
        EXPECT_EQ(v.kind, c.kind) << c.raw;
        if (c.kind == K::Text) {
            EXPECT_EQ(v.text, c.text) << c.raw;
        }
        if (c.kind == K::Integer) {
            EXPECT_EQ(v.integer, c.i) << c.raw;
        }
        if (c.kind == K::Real) {
            EXPECT_EQ(v.real, c.r) << c.raw;
        }
    }
    // The case table has no logical field, so the parsed truth value is checked separately.
    EXPECT_TRUE(typeCardValue("T").logical);
    EXPECT_FALSE(typeCardValue("F").logical);
}

}  // namespace
}  // namespace fh
