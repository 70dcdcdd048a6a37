/*
 * Holds the shared text helpers. Most of them walk text one code point at a time through
 * decodeRune, which uses utf8proc and turns each bad byte into U+FFFD while advancing one byte, so
 * malformed input never stops a walk. appendRune writes code points back through utf8proc's
 * encoder. terminalSafe, quote and mapRunes each treat an invalid byte differently: they replace
 * it, escape it as \xNN or copy it through, respectively.
 */
#include "core/text.h"
#include "core/nina.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <utf8proc.h>

namespace fh {

std::string plural(int64_t count, std::string_view noun) {
    std::string out = std::to_string(count);
    out += ' ';
    out += noun;
    // Only exactly 1 is singular, so 0 and negative counts take the s.
    if (count != 1) out += 's';
    return out;
}

std::string formatBytes(int64_t bytes) {
    constexpr int64_t unit = 1024;
    // Anything below 1024, negatives included, prints as whole bytes.
    if (bytes < unit) return std::to_string(bytes) + " B";
    int64_t div = unit;
    int exp = 0;
    // n counts how many more whole units fit, and each step raises div by one power and the letter
    // index by one, capped at 5. For 1536, n=1 stops at once with div 1024 and exp 0, giving "1.50
    // KB". For 3·1024², n=3072 gives div 1048576 and exp 1, so "3.00 MB".
    for (int64_t n = bytes / unit; n >= unit && exp < 5; n /= unit) {
        div *= unit;
        ++exp;
    }
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%.2f %cB", static_cast<double>(bytes) / static_cast<double>(div),
                  "KMGTPE"[exp]);
    return buf.data();
}

std::string normalizeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

char32_t decodeRune(std::string_view text, size_t& pos, bool* valid) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    // A bad or truncated sequence gives a non-positive count. Skipping only one byte lets the next
    // byte start a fresh decode.
    if (n <= 0 || cp < 0) {
        ++pos;
        if (valid) *valid = false;
        return U'\uFFFD';
    }
    pos += static_cast<size_t>(n);
    if (valid) *valid = true;
    return static_cast<char32_t>(cp);
}

std::string terminalSafe(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        // Only printable ASCII bypasses decoding; tab and line breaks go through decodeRune like
        // any other code point.
        if (byte >= 0x20 && byte < 0x7F) {  // printable ASCII, the common case
            out += static_cast<char>(byte);
            ++pos;
            continue;
        }
        bool valid = true;
        const char32_t r = decodeRune(text, pos, &valid);
        const bool lineBreak = r == U'\n' || r == U'\r';
        // Tab always passes, and CR and LF pass only with keepLineBreaks. The ranges are C0, DEL,
        // C1, the bidirectional embeddings and overrides U+202A–U+202E, and the isolates
        // U+2066–U+2069.
        const bool control = (r < 0x20 && r != U'\t' && !(keepLineBreaks && lineBreak)) || r == 0x7F ||
                             (r >= 0x80 && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
        appendRune(out, !valid || control ? U'\uFFFD' : r);
    }
    return out;
}

void appendRune(std::string& out, char32_t rune) {
    std::array<utf8proc_uint8_t, 4> buf{};
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buf.data());
    // utf8proc_encode_char writes one to four bytes and returns how many.
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
}

namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII blank print as themselves.
bool isPrintable(char32_t r) {
    // The blank is the only separator let through. Other space categories and all control and
    // format categories fall to default, and quote escapes them.
    if (r == U' ') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO: case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO:
            return true;
        default:
            return false;
    }
}

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
    std::array<char, 16> buf{};
    // The width comes from digits: value 7 with digits 2 and prefix "\x" gives "\x07".
    std::snprintf(buf.data(), buf.size(), "%s%0*x", prefix, digits, value);
    out += buf.data();
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        bool valid = true;
        char32_t r = decodeRune(text, pos, &valid);
        if (!valid) {
            // decodeRune moved pos by one byte, so each bad byte is escaped on its own from its
            // original value.
            appendHex(out, "\\x", static_cast<unsigned char>(text[start]), 2);
            continue;
        }
        switch (r) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\a': out += "\\a"; continue;
            case U'\b': out += "\\b"; continue;
            case U'\f': out += "\\f"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\v': out += "\\v"; continue;
            default: break;
        }
        // Printable code points are copied as their source bytes from start to pos, not
        // re-encoded.
        if (isPrintable(r)) out.append(text.substr(start, pos - start));
        else if (r < U' ' || r == 0x7f) appendHex(out, "\\x", r, 2);
        else if (r < 0x10000) appendHex(out, "\\u", r, 4);
        else appendHex(out, "\\U", r, 8);
    }
    out += '"';
    return out;
}

std::string formatFloat(double value) {
    // NaN is the only value unequal to itself.
    if (value != value) return "NaN";
    if (value == __builtin_inf()) return "+Inf";
    if (value == -__builtin_inf()) return "-Inf";
    // Shortest round-trip digits in scientific form, e.g. "1.2345e+02".
    std::array<char, 64> sci{};
    // With no precision, scientific to_chars gives the shortest digits that read back exactly:
    // 123456.7 gives "1.234567e+05".
    auto res = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
    std::string_view s(sci.data(), static_cast<size_t>(res.ptr - sci.data()));
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    size_t e = s.find('e');
    std::string digits;
    // digits holds the mantissa without its point and exp the decimal exponent: "1.234567e+05"
    // gives "1234567" and 5.
    for (char c : s.substr(0, e)) if (c != '.') digits += c;
    int exp = 0;
    // from_chars accepts a leading minus but not a plus, so a plus is skipped first.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);

    std::string out = negative ? "-" : "";
    // The exponent always has at least two digits: 1e-05 stays "1e-05", and 123456789 becomes
    // "1.23456789e+08".
    if (exp < -4 || exp >= 6) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exp < 0 ? "e-" : "e+";
        int a = exp < 0 ? -exp : exp;
        if (a < 10) out += '0';
        out += std::to_string(a);
        return out;
    }
    // For exp -3 and digits "12": "0.", then two zeros, then "12", giving "0.0012".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
        return out;
    }
    // intLen digits go before the point. For 123456.7, exp 5 gives intLen 6, so "123456.7". For
    // 1200, digits "12" with exp 3 are padded with zeros to "1200".
    auto intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
    } else {
        out.append(digits, 0, intLen);
        out += '.';
        out.append(digits, intLen);
    }
    return out;
}

size_t runeCount(std::string_view text) {
    size_t n = 0;
    // decodeRune advances pos by at least one byte each call, so the loop ends and an invalid byte
    // counts as one.
    for (size_t pos = 0; pos < text.size(); ++n) decodeRune(text, pos);
    return n;
}

std::string padRight(std::string_view text, size_t width) {
    std::string out(text);
    size_t n = runeCount(text);
    // Width is in code points; text already at or past the width comes back unchanged.
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string padLeft(std::string_view text, size_t width) {
    size_t n = runeCount(text);
    std::string out = n < width ? std::string(width - n, ' ') : std::string();
    out += text;
    return out;
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

template <typename Map>
std::string mapRunes(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        bool valid = true;
        char32_t r = decodeRune(text, pos, &valid);
        // Undecodable bytes are copied through as they are rather than replaced.
        if (!valid) out += text[start];
        else appendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r))));
    }
    return out;
}

}  // namespace

std::string toLowerUnicode(std::string_view text) { return mapRunes(text, utf8proc_tolower); }

std::string foldCase(std::string_view text) {
    // Lower-casing the upper-case form makes letters with different lower cases but one upper case
    // equal: final sigma ς and σ both become σ.
    return mapRunes(text, [](utf8proc_int32_t r) { return utf8proc_tolower(utf8proc_toupper(r)); });
}

std::string formatAnyAsString(const NumberOrText& v) {
    switch (v.kind) {
        // Null prints as NaN, and numbers print with exactly four decimals: 2.5 becomes "2.5000".
        case NumberOrText::Kind::Null: return "NaN";
        case NumberOrText::Kind::Text: return v.text;
        case NumberOrText::Kind::Number: {
            std::array<char, 64> buf{};
            std::snprintf(buf.data(), buf.size(), "%.4f", v.number);
            return buf.data();
        }
    }
    // Reached only when kind holds a value outside the enumeration.
    return "NaN";
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        // Each separator ends a piece, so n separators give n+1 pieces, and empty text gives one
        // empty piece.
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string hexLower(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high nibble comes first: byte 0xA5 becomes "a5".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

namespace {

bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        // Besides the listed code points, U+2000 through U+200A count as space.
        default: return r >= 0x2000 && r <= 0x200A;
    }
}

// The words of a line: runs of text between runs of (Unicode) white space.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t pos = 0, start = 0;
    bool inWord = false;
    while (pos < line.size()) {
        size_t at = pos;
        bool valid = true;
        char32_t r = decodeRune(line, pos, &valid);
        // An invalid byte is never space, so it joins whatever word it sits in.
        bool space = valid && isUnicodeSpace(r);
        // A word ends at the offset where the space rune began, so a multi-byte space never leaks
        // into the word.
        if (space && inWord) out.push_back(line.substr(start, at - start));
        if (!space && !inWord) start = at;
        inWord = !space;
    }
    if (inWord) out.push_back(line.substr(start));
    return out;
}

void wrapLine(std::string_view line, size_t width, std::vector<std::string>& out) {
    auto list = words(line);
    if (list.empty()) {
        out.emplace_back();
        return;
    }
    // Widths are in bytes: words join with one blank while the line, plus the blank, plus the next
    // word fits. At width 10, "alpha beta gamma" gives "alpha beta" (exactly 10) and "gamma".
    std::string current(list.front());
    for (size_t i = 1; i < list.size(); ++i) {
        if (current.size() + 1 + list[i].size() > width) {
            out.push_back(std::move(current));
            current = std::string(list[i]);
        } else {
            current += ' ';
            current += list[i];
        }
    }
    out.push_back(std::move(current));
}

}  // namespace

std::vector<std::string> wrapText(std::string_view text, size_t width) {
    std::vector<std::string> out;
    // A trailing newline adds a final empty line, because splitOn yields an empty last piece.
    for (std::string_view line : splitOn(text, '\n')) wrapLine(line, width, out);
    return out;
}

}  // namespace fh
