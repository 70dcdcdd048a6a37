// Random secrets and their comparison.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

// `bytes` random bytes from the operating system, as lower-case hex.
[[nodiscard]] Result<std::string> randomHex(size_t bytes);

// Compares two secrets in time that depends only on their lengths, so that a caller who can
// time the answers learns nothing about how much of a guess was right.
[[nodiscard]] bool sameSecret(std::string_view a, std::string_view b);

}  // namespace fh
