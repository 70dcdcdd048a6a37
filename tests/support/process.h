// Runs a program with extra environment variables and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fh::test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `env` entries replace or add variables; an entry whose value is "\x01unset" removes one.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input = "");

inline const std::string kUnset = "\x01unset";

}  // namespace fh::test
