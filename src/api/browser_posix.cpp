#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "api/auth.h"
#include "core/os_error.h"
#include "core/text.h"

extern char** environ;

namespace fh {

namespace {
#if defined(__APPLE__)
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif
}  // namespace

Status openBrowser(const std::string& url) {
    const char* argv[] = {kOpener, url.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, kOpener, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) return fail("exec: " + quote(kOpener) + ": " + errnoText(rc));
    // Reap the opener in the background so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace fh
