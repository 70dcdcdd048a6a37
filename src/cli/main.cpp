#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/http.h"
#include "cli/command_line.h"
#include "cli/startup.h"

int main(int argc, char** argv) {
    fh::initHttp();
    fh::useUtf8Console();
    std::vector<std::string> line = fh::commandLine(argc, argv);
    const std::string name = line.empty() ? "framehaul" : line.front();
    std::vector<std::string> args(line.begin() + (line.empty() ? 0 : 1), line.end());
    const int status = fh::runMain(name, args);
    if (fh::mustEndAtOnce()) {
        // Frames still under way finish or die with the process; nothing below may be torn down
        // under them. What was sent stays sent, and the next run skips it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
