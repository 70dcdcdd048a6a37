/*
 * Recognises catalogue designations such as NGC 7000 or Sh2-155 inside free-form names and
 * rewrites them into one canonical spelling. Both entry points strip separators, lowercase the
 * text and walk kCatalogues in order, comparing each row's prefix with the start of the key.
 * asCatalogueDesignation is strict: it refuses panel names, junk tails and rejected descriptions
 * (through allowsDesignationTail), and when one row fails it goes on to the next.
 * normalizeTargetName is lenient: it accepts the first row whose remainder is digits plus at most
 * one letter, and returns straight away.
 */
#include "names/catalogue.h"

#include <array>

#include "core/text.h"
#include "names/date_tokens.h"

namespace fh {

namespace {

// One catalogue: prefix is the lowercase form compared with the separator-free key, and canonical
// + separator + number builds the output, e.g. "sh" with "155" gives "Sh2-155".
struct CatalogueRow {
    std::string_view prefix;
    std::string_view canonical;
    std::string_view separator;
};

// Tried in order: longer prefixes come before their own beginnings.
constexpr std::array<CatalogueRow, 34> kCatalogues{{
    {"messier", "M", ""},       {"collinder", "Cr", " "}, {"cederblad", "Ced", " "}, {"trumpler", "Tr", " "},
    {"berkeley", "Berkeley", " "}, {"melotte", "Mel", " "}, {"palomar", "Pal", " "},  {"hickson", "HCG", " "},
    {"barnard", "Barnard", " "}, {"sharpless", "Sh2", "-"}, {"abell", "Abell", " "},  {"stock", "Stock", " "},
    {"king", "King", " "},      {"sh2", "Sh2", "-"},      {"hcg", "HCG", " "},       {"ldn", "LDN", " "},
    {"lbn", "LBN", " "},        {"pgc", "PGC", " "},      {"ugc", "UGC", " "},       {"rcw", "RCW", " "},
    {"eso", "ESO", " "},        {"ced", "Ced", " "},      {"gum", "Gum", " "},       {"ngc", "NGC", " "},
    {"vdb", "VdB", " "},        {"arp", "Arp", " "},      {"mel", "Mel", " "},       {"pal", "Pal", " "},
    {"sh", "Sh2", "-"},         {"cr", "Cr", " "},        {"tr", "Tr", " "},         {"ic", "IC", " "},
    {"m", "M", ""},             {"b", "Barnard", " "},
}};

// A tail after the catalogue number that is exactly one of these words, ignoring case, rules that
// row out in asCatalogueDesignation.
constexpr auto kJunkTails = std::to_array<std::string_view>({"cbg", "csc", "lpc", "mod", "st", "wcs", "session", "master",
                                                      "aligned", "norm", "reg", "register", "combined", "combine",
                                                      "drizzle"});

// If any word of the text after a designation is one of these, allowsDesignationTail refuses the
// designation.
constexpr auto kRejectedDescriptionWords = std::to_array<std::string_view>({
    "st", "mod", "reg", "wcs", "cbg", "csc", "lpc", "flat", "norm", "pane", "bias", "dark", "light", "master",
    "aligned", "combine", "session", "combined", "register"});

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Linear exact comparison, case-sensitive, so callers lowercase the word first.
template <size_t N>
bool oneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    for (auto w : list)
        if (w == word) return true;
    return false;
}

// Counts ASCII digits from the start; 0 for empty text or a leading non-digit.
size_t leadingDigits(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    return n;
}

// Always keeps the last character, so "007" gives "7" and "000" gives "0".
std::string withoutLeadingZeros(std::string_view digits) {
    size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    return std::string(digits.substr(i));
}

// The same set stripSeparators removes, so keys and designations are compared without tabs,
// blanks, hyphens, full stops or underscores.
bool isSeparatorChar(char c) { return c == '\t' || c == ' ' || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::string stripSeparators(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!isSeparatorChar(c)) out += c;
    return out;
}

// An empty tail is never junk; the comparison ignores ASCII case.
bool isJunkDesignationTail(std::string_view tail) {
    return !tail.empty() && oneOf(toLowerAscii(tail), kJunkTails);
}

// Accepts "pan", then an optional "e", then an optional "l", so "pan", "pane" and "panel" all
// start a panel name.
bool isBarePanelName(std::string_view s) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (s.size() < 3 || lower(s[0]) != 'p' || lower(s[1]) != 'a' || lower(s[2]) != 'n') return false;
    size_t i = 3;
    if (i < s.size() && lower(s[i]) == 'e') ++i;
    if (i < s.size() && lower(s[i]) == 'l') ++i;
    // [\s_-]*[\d_-]+ to the end: separators first, then at least one digit, underscore or
    // hyphen, and no blank after the first digit.
    bool seenDigit = false;
    // Counts digits, underscores and hyphens seen since the last blank that came before any digit.
    // The name is accepted only when this count ends above 0.
    size_t tail = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (isDigit(c)) {
            seenDigit = true;
            ++tail;
        } else if (c == '_' || c == '-') {
            ++tail;
        } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') && !seenDigit) {
            // A blank before the first digit restarts the count, e.g. "Panel 2" gives tail 1 and
            // is accepted, "Panel" alone gives tail 0 and is refused; a blank after a digit falls
            // to the final branch and refuses "Panel 2 3".
            tail = 0;
        } else {
            return false;
        }
    }
    return tail > 0;
}

// True means the designation may stand. Examples: ("NGC 7000 North America", "NGC 7000") passes,
// because the words are neither rejected nor numeric. ("M31 2", "M31") fails, because "2" is all
// digits. ("M31 Panel 2", "M31") passes as a bare panel name.
bool allowsDesignationTail(std::string_view name, std::string_view designation) {
    // When the name does not begin with the designation, once separators are ignored, there is no
    // tail to judge and the designation is allowed.
    if (!stripSeparators(name).starts_with(stripSeparators(designation)) || name.size() < designation.size())
        return true;
    std::string_view rest = trimSpace(name.substr(designation.size()));
    if (rest.empty()) return true;
    while (!rest.empty() && std::string_view(" -_/.,").find(rest.front()) != std::string_view::npos) rest.remove_prefix(1);
    std::string_view description = trimSpace(rest);
    if (description.empty() || isBarePanelName(description)) return true;
    std::string words(description);
    for (char& c : words)
        if (c == '_' || c == '-' || c == '/') c = ' ';
    words = toLowerAscii(words);
    size_t pos = 0;
    while (pos < words.size()) {
        while (pos < words.size() && isSpace(words[pos])) ++pos;
        size_t end = pos;
        while (end < words.size() && !isSpace(words[end])) ++end;
        std::string_view word = std::string_view(words).substr(pos, end - pos);
        // A single rejected word, or a word made only of digits, refuses the whole description.
        if (!word.empty() && (oneOf(word, kRejectedDescriptionWords) || leadingDigits(word) == word.size()))
            return false;
        pos = end;
    }
    // Descriptions longer than 32 characters are refused, and so are descriptions without an ASCII
    // letter.
    if (description.size() > 32) return false;
    for (char c : description)
        if (isLetter(c)) return true;
    return false;
}

namespace {

// The name of a catalogue alone, without a number ("NGC", "sh2", "Messier").
bool isCatalogueName(std::string_view text) {
    // Whole-key comparison against every row prefix, so "ngc" counts as a catalogue name and
    // "ngc1" does not.
    std::string key = toLowerAscii(stripSeparators(trimSpace(text)));
    for (const auto& row : kCatalogues)
        if (key == row.prefix) return true;
    return false;
}

}  // namespace

std::pair<std::string, bool> asCatalogueDesignation(std::string_view name) {
    std::string_view trimmed = trimSpace(name);
    std::string stripped = stripSeparators(trimmed);
    if (trimmed.empty() || stripped.empty()) return {"", false};
    // A panel name (m31_2) is a designation only before its underscore; read whole, its panel
    // number would run into the catalogue number (M312). That holds only when the text before
    // the underscore is a designation itself: NGC_7000 is a designation joined by an underscore,
    // and so is Sh2_155, whose "Sh2" is the catalogue's own name (though it would also read as
    // Sh2-2).
    if (isPanelFolder(trimmed)) {
        // The text before the last underscore. isPanelFolder has already ensured that the
        // underscore is neither first nor last.
        std::string_view before = trimmed.substr(0, trimmed.rfind('_'));
        // Example "m31_2": "m31" is a designation but not a catalogue name, so the function gives
        // up. "NGC_7000" continues, because "NGC" is a bare catalogue name.
        if (!isCatalogueName(before) && asCatalogueDesignation(before).second) return {"", false};
    }
    std::string key = toLowerAscii(stripped);
    for (const auto& row : kCatalogues) {
        // Row order matters here: for "sh2155" the "sh2" row reads 155 and gives "Sh2-155" first.
        // The later "sh" row would otherwise read 2155.
        if (!key.starts_with(row.prefix)) continue;
        std::string_view after = std::string_view(stripped).substr(row.prefix.size());
        size_t digits = leadingDigits(after);
        // Only 1 to 4 digits count as a catalogue number; "ngc12345" skips this row.
        if (digits == 0 || digits > 4) continue;
        std::string_view tail = after.substr(digits);
        // A single letter after the number becomes an uppercase suffix ("ngc7000a" gives "NGC
        // 7000A"). Any other tail is refused only when it is a junk word; other tails are left for
        // allowsDesignationTail.
        bool oneLetter = tail.size() == 1 && isLetter(tail[0]);
        if (!tail.empty() && !oneLetter && isJunkDesignationTail(tail)) continue;
        std::string designation = std::string(row.canonical) + std::string(row.separator) +
                                  withoutLeadingZeros(after.substr(0, digits));
        if (oneLetter) designation += upper(tail[0]);
        // The first row whose designation passes the tail check wins; a refused row lets later,
        // shorter prefixes try.
        if (allowsDesignationTail(trimmed, designation)) return {designation, true};
    }
    return {"", false};
}

// Returns ok=false (the default) when there are no leading digits, or when more than one
// character, or a non-letter, follows them. Example "007b" gives number "7" and letter "B".
SplitDesignation splitDesignation(std::string_view text) {
    size_t digits = leadingDigits(text);
    if (digits == 0) return {};
    SplitDesignation out{withoutLeadingZeros(text.substr(0, digits)), "", true};
    std::string_view rest = text.substr(digits);
    if (rest.empty()) return out;
    if (rest.size() == 1 && isLetter(rest[0])) {
        out.letter = std::string(1, upper(rest[0]));
        return out;
    }
    return {};
}

// Unlike asCatalogueDesignation, the first row whose remainder splits cleanly returns at once, and
// any other tail makes the row skip. That is why "NGC 7000 North America" finds no row and stays
// unchanged.
std::pair<std::string, bool> normalizeTargetName(std::string_view name) {
    std::string stripped = stripSeparators(trimSpace(name));
    if (stripped.empty()) return {std::string(name), false};
    std::string key = toLowerAscii(stripped);
    for (const auto& row : kCatalogues) {
        if (!key.starts_with(row.prefix)) continue;
        auto split = splitDesignation(std::string_view(stripped).substr(row.prefix.size()));
        if (!split.ok) continue;
        std::string candidate = std::string(row.canonical) + std::string(row.separator) + split.number + split.letter;
        // When the canonical form equals the input exactly, the name is reported as unchanged.
        // Example "m 42": key "m42" first matches the "m" row and gives ("M42", true).
        if (candidate == name) return {std::string(name), false};
        return {candidate, true};
    }
    return {std::string(name), false};
}

}  // namespace fh
