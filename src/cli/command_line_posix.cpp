/*
 * Passes the arguments through unchanged and leaves the console as it is.
 */
#include "cli/command_line.h"

namespace fh {

std::vector<std::string> commandLine(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void useUtf8Console() {}

}  // namespace fh
