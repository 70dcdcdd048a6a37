#include "update/notice.h"

#include <ostream>

#include "core/line_input.h"
#include "core/text.h"

namespace fh {

namespace {

constexpr size_t kNoticeWidth = 76;

bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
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
        bool space = valid && isUnicodeSpace(r);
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
    for (std::string_view line : splitOn(text, '\n')) wrapLine(line, width, out);
    return out;
}

void showNotice(const std::optional<Notice>& notice, UpdateState& state, bool forced, std::ostream& out) {
    if (!notice || notice->Text.empty() || notice->ID.empty()) return;
    if (!forced && state.LastNoticeID == notice->ID) return;
    out << "\n  " << (equalFoldAscii(notice->Severity, "warning") ? "Important" : "Notice") << " from Corvane:\n";
    for (const auto& line : wrapText(notice->Text, kNoticeWidth)) out << "    " << line << "\n";
    if (!notice->URL.empty()) out << "    " << notice->URL << "\n";
    out << "\n";
    out.flush();
    if (state.LastNoticeID != notice->ID) {
        state.LastNoticeID = notice->ID;
        (void)saveUpdateState(&state);
    }
}

bool promptYesNo(std::string_view question, std::istream& in, std::ostream& out) {
    out << question << " [y/N]: ";
    out.flush();
    InputLine answer = readInputLine(in);
    if (!answer.complete) {
        out << "\n";
        return false;
    }
    std::string word = toLowerAscii(trimSpace(answer.text));
    return word == "y" || word == "yes";
}

}  // namespace fh
