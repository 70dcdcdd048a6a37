/*
 * Splits a header card into keyword, raw value and comment by matching the grammar by hand, then
 * types a raw value as text, integer, real or logical. matchCard returns views into the card.
 * typeCardValue reads one trimmed value using unquoteCardText and the strict number readers.
 */
#include "fits/card.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text.h"

namespace fh {

namespace {

// The pattern's \s: blank, tab, line feed, form feed, carriage return (no vertical tab).
constexpr bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr bool isKeywordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The comment after the slash at `slash`: leading \s skipped, then no line feed may follow.
bool commentAfter(std::string_view card, size_t slash, CardParts& parts) {
    size_t c = slash + 1;
    while (c < card.size() && isRegexSpace(card[c])) ++c;
    std::string_view comment = card.substr(c);
    if (comment.find('\n') != std::string_view::npos) return false;
    parts.comment = trimSpace(comment);
    parts.hasComment = true;
    return true;
}

}  // namespace

std::optional<CardParts> matchCard(std::string_view card) {
    size_t k = 0;
    while (k < card.size() && isKeywordChar(card[k])) ++k;
    // The loop takes every keyword character, so a nine-character run such as "ABCDEFGHI" fails
    // instead of being cut to eight. A lower-case first letter leaves k at 0.
    if (k == 0 || k > 8) return std::nullopt;
    size_t i = k;
    while (i < card.size() && isRegexSpace(card[i])) ++i;
    if (i == card.size() || card[i] != '=') return std::nullopt;
    ++i;
    while (i < card.size() && isRegexSpace(card[i])) ++i;
    const size_t valueStart = i;

    CardParts parts;
    parts.keyword = card.substr(0, k);
    size_t searchFrom = valueStart;
    // In "'a/b' / c" the scan passes over "a/b", stepping over '' as one quote, and the slash
    // search starts after the closing quote. An unclosed quote leaves the search at the value
    // start.
    if (valueStart < card.size() && card[valueStart] == '\'') {
        size_t j = valueStart + 1;
        while (j < card.size()) {
            if (card[j] == '\'') {
                if (j + 1 < card.size() && card[j + 1] == '\'') {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        if (j < card.size()) searchFrom = j + 1;  // closed: the slash search starts after the quote
    }
    size_t slash = card.find('/', searchFrom);
    if (slash == std::string_view::npos) {
        parts.value = trimSpace(card.substr(valueStart));
        return parts;
    }
    if (!commentAfter(card, slash, parts)) return std::nullopt;
    parts.value = trimSpace(card.substr(valueStart, slash - valueStart));
    return parts;
}

bool parseFloat64(std::string_view text, double& out) {
    // strtod would skip leading blanks itself, so they are refused here; the copy gives it a
    // terminating null. Overflow to infinity fails, but an underflowed result is kept.
    if (text.empty() || isSpace(text.front())) return false;
    std::string s(text);
    if (s.find_first_of("()") != std::string::npos) return false;  // strtod's nan(...) form
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return false;
    if (errno == ERANGE && std::isinf(v)) return false;
    out = v;
    return true;
}

bool parseInt64(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    // Only an optional sign and decimal digits pass; from_chars then fails outside int64, so
    // "9223372036854775808" gives false.
    size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // from_chars takes a minus sign but no plus sign.
    std::string_view digits = text[0] == '+' ? text.substr(1) : text;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

std::string unquoteCardText(std::string_view raw) {
    bool wellFormed = raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'';
    if (wellFormed) {
        std::string inner;
        inner.reserve(raw.size());
        for (size_t j = 1; j + 1 < raw.size(); ++j) {
            if (raw[j] == '\'') {
                // j + 2 keeps the closing quote from pairing with the quote before it.
                // "'O''Brien'" reads O'Brien, while "'a'b'" has a lone quote and falls through to
                // stripping, giving a'b.
                if (j + 2 < raw.size() && raw[j + 1] == '\'') {
                    inner += '\'';
                    ++j;
                    continue;
                }
                wellFormed = false;
                break;
            }
            inner += raw[j];
        }
        if (wellFormed) return std::string(trimSpace(inner));
    }
    while (!raw.empty() && raw.front() == '\'') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '\'') raw.remove_suffix(1);
    return std::string(trimSpace(raw));
}

FitsKeyValue typeCardValue(std::string_view raw) {
    FitsKeyValue v;
    // A lone "'" counts as quoted, since its first and last byte are the same, and reads as empty
    // text.
    if (!raw.empty() && raw.front() == '\'' && raw.back() == '\'') {
        v.kind = FitsKeyValue::Kind::Text;
        v.text = unquoteCardText(raw);
        return v;
    }
    // Only values with a full stop are tried as reals: "1.5E3" is 1500.0. "1E5" has no full stop,
    // fails the integer reader and stays text, as does a dotted value strtod rejects, such as
    // "1.2.3".
    if (raw.find('.') != std::string_view::npos) {
        if (parseFloat64(raw, v.real)) {
            v.kind = FitsKeyValue::Kind::Real;
            return v;
        }
    } else if (raw == "T" || raw == "F") {
        v.kind = FitsKeyValue::Kind::Logical;
        v.logical = raw == "T";
        return v;
    } else if (parseInt64(raw, v.integer)) {
        v.kind = FitsKeyValue::Kind::Integer;
        return v;
    }
    v.kind = FitsKeyValue::Kind::Text;
    v.text = std::string(raw);
    return v;
}

}  // namespace fh
