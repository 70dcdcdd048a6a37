// The first-run dialogue on plain standard input and output: a tutorial (until the user opts
// out for good), a fresh browser login, and the default location and equipment picked by
// number, stored in config.json.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

// Runs the whole dialogue against `address` (one trailing "/" is dropped). config.json is
// written once, at the end; on failure nothing but a "skip" answer's flag and the new login
// have been stored.
[[nodiscard]] Status runWizard(const std::string& address, bool insecureSkipVerify, std::istream& in,
                               std::ostream& out);

void printTutorial(std::ostream& out);

// Sets TutorialShown in config.json, keeping every other field (an empty record when the file
// is missing or unreadable); errors are ignored.
void markTutorialShown();

// The trimmed answer as a decimal number from 1 to `count`; nothing otherwise.
std::optional<size_t> parseSelection(std::string_view answer, size_t count);

}  // namespace fh
