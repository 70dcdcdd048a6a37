#include <string>
#include <vector>

#include "api/http.h"
#include "cli/startup.h"

int main(int argc, char** argv) {
    fh::initHttp();
    std::vector<std::string> args(argv + 1, argv + argc);
    return fh::runMain(argc > 0 ? argv[0] : "framehaul", args);
}
