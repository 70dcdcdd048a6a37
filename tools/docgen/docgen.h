// Texts generated from the program's option table: the shell completions and the manual page's
// option list. Built into a build-time tool only; the program itself never carries them.
#pragma once

#include <string>
#include <vector>

#include "cli/flags.h"

namespace fh::docgen {

std::string bashCompletion(const std::vector<FlagDescription>& flags);
std::string zshCompletion(const std::vector<FlagDescription>& flags);
std::string fishCompletion(const std::vector<FlagDescription>& flags);

// The ".TP" entries of the manual page's option section, one per option, with the help's words
// and its "(default …)".
std::string manOptions(const std::vector<FlagDescription>& flags);

// Text made safe for a roff text line: backslashes, hyphens, a leading dot or quote, and every
// character outside ASCII as a \[uXXXX] escape.
std::string roffText(const std::string& text);

}  // namespace fh::docgen
