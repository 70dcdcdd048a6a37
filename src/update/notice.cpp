/*
 * Prints server notices and asks the yes/no questions of the version check; showNotice reads and
 * updates LastNoticeID in the shared UpdateState, and promptYesNo is askYesNo reduced to a bool.
 */
#include "update/notice.h"

#include <ostream>

#include "core/line_input.h"
#include "core/text.h"

namespace fh {

namespace {

constexpr size_t kNoticeWidth = 76;

}  // namespace

void showNotice(const std::optional<Notice>& notice, UpdateState& state, bool forced, std::ostream& out) {
    if (!notice || notice->Text.empty() || notice->ID.empty()) return;
    // A forced check shows the notice again even when it was seen; the automatic check shows each
    // ID once.
    if (!forced && state.LastNoticeID == notice->ID) return;
    out << "\n  " << (equalFoldAscii(notice->Severity, "warning") ? "Important" : "Notice") << " from Corvane:\n";
    for (const auto& line : wrapText(notice->Text, kNoticeWidth)) out << "    " << terminalSafe(line) << "\n";
    if (!notice->URL.empty()) out << "    " << notice->URL << "\n";
    out << "\n";
    out.flush();
    // Saved only when the ID changes, so a repeated forced showing does not rewrite the state.
    if (state.LastNoticeID != notice->ID) {
        state.LastNoticeID = notice->ID;
        (void)saveUpdateState(&state);
    }
}

YesNo askYesNo(std::string_view question, std::istream& in, std::ostream& out) {
    out << question << " [y/N]: ";
    out.flush();
    InputLine answer = readInputLine(in);
    // Input that ends before a line break counts as no answer, and a line break is printed so that
    // later output starts on a fresh line.
    if (!answer.complete) {
        out << "\n";
        return YesNo::NoAnswer;
    }
    std::string word = toLowerAscii(trimSpace(answer.text));
    if (word == "y" || word == "yes") return YesNo::Yes;
    if (word == "n" || word == "no") return YesNo::No;
    return YesNo::NoAnswer;
}

bool promptYesNo(std::string_view question, std::istream& in, std::ostream& out) {
    return askYesNo(question, in, out) == YesNo::Yes;
}

}  // namespace fh
