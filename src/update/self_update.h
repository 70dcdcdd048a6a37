// Installs a newer build over the program: downloaded beside the executable into a file with
// no name (or a hidden owner-only one), hashed while it arrives, verified against the manifest's
// checksum, given the program's permission bits and renamed over the executable in one step,
// all through handles on the file and its folder. Nothing is left behind on failure.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/error.h"
#include "update/build_installer.h"
#include "update/manifest.h"

namespace fh {


// Downloads `url` into the executable (the running program's when `executable` is empty; links
// are resolved, so the file a link points at is replaced and the link stays). The manifest
// only supplies the version for the progress line.
[[nodiscard]] Status selfUpdate(const ReleaseInfo& manifest, const std::string& url, const std::string& expectedSHA256,
                                const Config& config, std::ostream& out, const std::string& executable = "");

// GETs `url` with nothing but the User-Agent (no token), following redirects to https only, and
// hands the body to `destination` while hashing it; more than kMaxBuildBytes stops it. Gives the body's SHA-256 in lower-case hexadecimal.
[[nodiscard]] Result<std::string> download(const std::string& url,
                                           const std::function<Status(std::string_view)>& destination,
                                           const Config& config);

// The most a build download may send.
inline constexpr size_t kMaxBuildBytes = size_t{256} << 20;

// Whether a build from `url` can be trusted once its checksum matches: only when the manifest
// and the build come over verified https (or from this computer), so that the checksum cannot
// have been swapped together with the build. The error says why not.
[[nodiscard]] Status installableFrom(const std::string& url, const Config& config);

}  // namespace fh
