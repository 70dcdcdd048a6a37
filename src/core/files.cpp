/*
 * Reads a whole file into memory through openRegularFile, so a FIFO or device is refused rather
 * than read, and a missing file yields nothing instead of an error.
 */
#include "core/files.h"

#include <cerrno>
#include <unistd.h>

#include "core/os_error.h"

namespace fh {

ScopedFd::~ScopedFd() {
    if (fd >= 0) ::close(fd);
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    auto opened = openRegularFile(path);
    if (!opened) {
        // openRegularFile leaves errno from its failing call, so only ENOENT counts as absent; any
        // other failure is passed up.
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(opened.error());
    }
    ScopedFd f{*opened};
    std::string data;
    char buf[16384];
    while (true) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read; retry.
            if (errno == EINTR) continue;
            return fail(pathErrorText("read", path, errno));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return std::optional<std::string>(std::move(data));
}

}  // namespace fh
