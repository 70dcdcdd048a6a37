// The version check of start-up: the forced form (-update) and the automatic form (at most
// once an hour, production server only; start-up decides when it runs).
#pragma once

#include <iosfwd>
#include <string>

#include "core/config.h"

namespace fh {

// What the check talks through, and what it would replace.
struct UpdateSession {
    std::istream& in;
    std::ostream& out;
    std::string executable;  // empty: the running program
    // Someone can answer (standard input is a terminal): otherwise the automatic check only
    // says that a newer version exists.
    bool interactive = true;
};

enum class UpdateOutcome {
    Continue,   // nothing installed; start-up goes on
    Installed,  // a new build replaced the executable; the process should end with status 0
};

// Fetches the manifest (when a check is due or forced), shows a new notice, tells about a newer
// version and installs it: at once when forced, after a yes otherwise. A declined version is
// not offered again by the automatic check. Failures are printed (forced) or silent (automatic).
UpdateOutcome checkForUpdate(bool forced, const Config& config, UpdateSession& session);

}  // namespace fh
