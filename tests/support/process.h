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

// Under emulation (FRAMEHAUL_TEST_EMULATOR names the emulator, such as "qemu-aarch64-static"),
// the first argument that is a program built for ARM64 is run through it, also after a
// wrapper such as timeout; otherwise the arguments are returned as they are.
std::vector<std::string> throughEmulator(std::vector<std::string> argv);
// The same for a shell command line that starts `program`: the program, or the emulator and it.
std::string commandFor(const std::string& program);

}  // namespace fh::test
