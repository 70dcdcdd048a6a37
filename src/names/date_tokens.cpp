/*
 * Recognises dates written as the first word of folder and file names, and panel suffixes after an
 * underscore. isDateToken turns "/" and "_" into "-" and checks for three all-digit parts.
 * leadingDateToken, isDateFolderName and stripLeadingDate each test only the first blank-separated
 * word. isPanelFolder looks only at the text after the last underscore.
 */
#include "names/date_tokens.h"

#include <array>

#include "core/text.h"

namespace fh {

namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool isDateToken(std::string_view text) {
    std::string t(text);
    for (char& c : t)
        if (c == '/' || c == '_') c = '-';
    std::string_view s = trimSpace(t);
    std::array<std::string_view, 3> parts;
    size_t count = 0, start = 0;
    while (true) {
        size_t dash = s.find('-', start);
        // A fourth part returns false before it is stored, so the three-slot array never
        // overflows.
        if (count == parts.size()) return false;
        parts[count++] = s.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (count != 3) return false;
    int four = 0, short_ = 0;
    for (auto p : parts) {
        if (!allDigits(p)) return false;
        if (p.size() == 4) ++four;
        else if (p.size() <= 2) ++short_;
        else return false;
    }
    // "2024-03-05" has one four-digit part and two short parts; "24_3_5" has three short parts;
    // "2024-2024-05" has two four-digit parts and is refused.
    return (four == 1 && short_ == 2) || short_ == 3;
}

std::string leadingDateToken(std::string_view text) {
    std::string_view s = trimSpace(text);
    // The text up to the first blank, or the whole trimmed text when it has no blank.
    std::string_view head = s.substr(0, s.find(' '));
    return isDateToken(head) ? std::string(head) : std::string();
}

bool isDateFolderName(std::string_view text) {
    return !trimSpace(text).empty() && !leadingDateToken(text).empty();
}

std::pair<std::string, bool> stripLeadingDate(std::string_view text) {
    std::string_view s = trimSpace(text);
    size_t blank = s.find(' ');
    std::string_view head = s.substr(0, blank);
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : s.substr(blank + 1);
    if (isDateToken(head)) {
        // Punctuation after the date is dropped, so "2024-03-05 - M31" leaves "M31".
        while (!rest.empty() && std::string_view(" -_/.,").find(rest.front()) != std::string_view::npos)
            rest.remove_prefix(1);
        rest = trimSpace(rest);
        // A date with nothing after it returns the original text and false.
        if (!rest.empty()) return {std::string(rest), true};
    }
    return {std::string(text), false};
}

bool isPanelFolder(std::string_view name) {
    size_t us = name.rfind('_');
    // The last underscore must be neither the first nor the last character.
    if (us == std::string_view::npos || us == 0 || us + 1 == name.size()) return false;
    std::string_view tail = name.substr(us + 1);
    size_t dash = tail.find('-');
    if (dash == std::string_view::npos) return allDigits(tail);
    return allDigits(tail.substr(0, dash)) && allDigits(tail.substr(dash + 1));
}

}  // namespace fh
