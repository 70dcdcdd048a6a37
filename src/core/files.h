// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"

namespace fh {

// The file's bytes; nothing (and no error) when it does not exist. Errors read
// "open <path>: <reason>" or "read <path>: <reason>".
[[nodiscard]] Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// Writes `data` to a temporary file beside `path` with exactly `mode`, flushes it to disk and
// renames it over `path`, so readers see the old or the new content, never a part of it.
// On failure the temporary file is removed and the old file is untouched.
[[nodiscard]] Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Creates the folder and its missing parents with mode 0755 (less the umask).
[[nodiscard]] Status makeDirs(const std::string& path);

}  // namespace fh
