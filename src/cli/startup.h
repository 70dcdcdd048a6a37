// The program's start-up sequence: options, server, settings, then one of the listings, the
// batch run or the interactive mode. Returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace fh {

int runMain(const std::string& programPath, const std::vector<std::string>& args);
// After runMain: background work of the interactive mode was still running when it closed, so
// the process must end without static destructors running under it.
bool mustEndAtOnce();

}  // namespace fh
