// Installs a newer build over the program: downloaded beside the executable into a hidden
// owner-only file, hashed while it arrives, verified against the manifest's checksum, made
// executable and renamed over the executable in one step. Nothing is left behind on failure.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/error.h"
#include "update/manifest.h"

namespace fh {

// The path of the running program's executable, as the operating system reports it.
[[nodiscard]] Result<std::string> runningExecutable();

// Downloads `url` into the executable (the running program's when `executable` is empty; links
// are resolved, so the file a link points at is replaced and the link stays). The manifest
// only supplies the version for the progress line.
[[nodiscard]] Status selfUpdate(const ReleaseInfo& manifest, const std::string& url, const std::string& expectedSHA256,
                                const Config& config, std::ostream& out, const std::string& executable = "");

// GETs `url` with nothing but the User-Agent (no token), following redirects, and hands the
// body to `destination` while hashing it. Gives the body's SHA-256 in lower-case hexadecimal.
[[nodiscard]] Result<std::string> download(const std::string& url,
                                           const std::function<Status(std::string_view)>& destination,
                                           const Config& config);

// Renames the temporary file over the executable in one step.
[[nodiscard]] Status replaceExecutable(const std::string& executable, const std::string& temporary);

}  // namespace fh
