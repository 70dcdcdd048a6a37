#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/http.h"
#include "cli/startup.h"

int main(int argc, char** argv) {
    fh::initHttp();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = fh::runMain(argc > 0 ? argv[0] : "framehaul", args);
    if (fh::mustEndAtOnce()) {
        // Frames still under way finish or die with the process; nothing below may be torn down
        // under them. What was sent stays sent, and the next run skips it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
