/*
 * Runs programs for tests: runProcess forks, wires stdin, stdout and stderr through pipes, passes
 * the test's environment with overrides applied, and returns both outputs and the exit status.
 * throughEmulator puts the program named by FRAMEHAUL_TEST_EMULATOR in front of an ARM64 binary,
 * and runProcess and commandFor both go through it.
 */
#include "support/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fh::test {

namespace {

// An override replaces any inherited variable of the same name, and a value equal to kUnset
// removes the variable, e.g. {"HOME", "/tmp/h"} drops the inherited HOME and adds HOME=/tmp/h.
std::vector<std::string> buildEnv(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!overrides.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        if (value != kUnset) out.push_back(name + "=" + value);
    return out;
}

// An ELF file for ARM64 (e_machine 183).
bool arm64Program(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[20] = {};
    // Bytes 18 and 19 hold e_machine in little-endian order; a file shorter than 20 bytes is not
    // counted as ARM64.
    const bool read = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    return read && std::memcmp(head, "\x7f" "ELF", 4) == 0 && head[18] == 183 && head[19] == 0;
}

}  // namespace

std::vector<std::string> throughEmulator(std::vector<std::string> argv) {
    const char* emulator = std::getenv("FRAMEHAUL_TEST_EMULATOR");
    // When the variable is unset or empty, the arguments are returned unchanged.
    if (!emulator || !*emulator) return argv;
    for (size_t i = 0; i < argv.size(); ++i)
        if (arm64Program(argv[i])) {
            argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(i), emulator);
            break;
        }
    return argv;
}

std::string commandFor(const std::string& program) {
    std::vector<std::string> words = throughEmulator({program});
    // A single word means no emulator was added.
    return words.size() == 1 ? program : words[0] + " " + program;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input) {
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return {};
    std::vector<std::string> envStrings = buildEnv(env);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = throughEmulator(argv);
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) close(fd);
        // A bare program name is looked up in the test's own PATH.
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    if (!input.empty()) {
        // All input is written, then the write end is closed so the child sees end of file on
        // stdin.
        ssize_t ignored = write(inPipe[1], input.data(), input.size());
        (void)ignored;
    }
    close(inPipe[1]);

    ProcessResult result;
    // Both pipes are polled together so neither fills up while the other is being read, which
    // could stall the child.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // A read of 0 or an error closes that pipe; the loop ends once both are closed.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is mapped the way shells do it, so SIGTERM (15) gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace fh::test
