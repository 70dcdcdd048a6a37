// What the version check says to the user: server notices, wrapped text and the yes/no prompt.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "update/manifest.h"

namespace fh {


// Prints the notice (wrapped to 76 columns, its link below) unless it has no ID or no text, or
// the automatic check has already shown this ID. Remembers the ID it showed in the state.
void showNotice(const std::optional<Notice>& notice, UpdateState& state, bool forced, std::ostream& out);

// "<question> [y/N]: ", then one line: "y" or "yes" (any case, blanks around) is yes; anything
// else, and input that ends before a line break, is no.
bool promptYesNo(std::string_view question, std::istream& in, std::ostream& out);
// The same question, telling a clear "n" or "no" (any case) from no answer at all: an empty
// line, another word, or input that ends.
enum class YesNo { Yes, No, NoAnswer };
YesNo askYesNo(std::string_view question, std::istream& in, std::ostream& out);

}  // namespace fh
