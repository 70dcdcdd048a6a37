// File-name patterns: "*", "?", character classes ("[a-z]", "[^0-9]" or "[!0-9]") and "\"
// escapes, one path segment at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace fh {

// Whether `name` matches `pattern` as a whole. A malformed pattern (an unclosed class, a
// trailing "\", an empty class) fails with "syntax error in pattern", whatever the name.
[[nodiscard]] Result<bool> matchPattern(std::string_view pattern, std::string_view name);

// Paths matching a pattern, in lexical order per folder. A pattern without special characters
// yields itself when something exists at that path.
[[nodiscard]] Result<std::vector<std::string>> expandPattern(const std::string& pattern);

}  // namespace fh
