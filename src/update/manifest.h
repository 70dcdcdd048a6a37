// The release manifest the server publishes for this program: the latest version, the builds
// per platform with their checksums, and an optional notice for every user.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/error.h"

namespace fh {

struct Artifact {
    std::string URL;
    std::string SHA256;  // hexadecimal, compared without regard to letter case
};

struct Notice {
    std::string ID;
    std::string Severity;  // "warning" in any letter case marks an important notice
    std::string Text;      // may hold line breaks
    std::string URL;
};

struct ReleaseInfo {
    std::string Latest;  // dotted numbers without a leading "v"
    std::string Minimum;
    std::string ReleaseNotesURL;
    std::string UpdateVia;
    std::map<std::string, Artifact> Artifacts;  // by platform key ("linux-amd64")
    std::optional<fh::Notice> Notice;           // absent or null: none
};

// Decodes the manifest's JSON; members the record does not have are ignored.
[[nodiscard]] Result<ReleaseInfo> decodeReleaseInfo(std::string_view body);

// GET <server>/api/public/client-versions/framehaul with the client headers and the token,
// ten seconds at most. Transport errors come back unchanged.
[[nodiscard]] Result<ReleaseInfo> fetchReleaseInfo(const Config& config);

}  // namespace fh
