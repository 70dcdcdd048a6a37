// The program's start-up sequence: options, server, settings, then one of the listings, the
// batch run or the interactive mode. Returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace fh {

int runMain(const std::string& programPath, const std::vector<std::string>& args);

}  // namespace fh
