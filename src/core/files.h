// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "core/error.h"

namespace fh {

// Closes a file descriptor when it goes out of scope.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int descriptor) : fd(descriptor) {}
    ~ScopedFd();
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
};

// The file's bytes; nothing (and no error) when it does not exist. Errors read
// "open <path>: <reason>" or "read <path>: <reason>".
[[nodiscard]] Result<std::optional<std::string>> readFileIfExists(const std::string& path);

// Opens a file for reading only when it is a regular file, without ever blocking: a FIFO, a
// socket or a device named like a frame would otherwise hang the open or the reads. Fails with
// "open <path>: <reason>" (the reason "not a regular file" for those; a folder gives "read <path>:
// is a directory", as reading it would); errno is kept for the
// caller. The descriptor is blocking again once the file is known to be regular.
[[nodiscard]] Result<int> openRegularFile(const std::string& path);

// Writes `data` to a temporary file beside `path` with exactly `mode`, flushes it to disk and
// renames it over `path`, so readers see the old or the new content, never a part of it.
// On failure the temporary file is removed and the old file is untouched.
[[nodiscard]] Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// Creates the folder and its missing parents with this mode (less the umask).
[[nodiscard]] Status makeDirs(const std::string& path, mode_t mode = 0755);

// Takes group and other users' access away from a file that has any, and says whether it did.
// (On Windows the file keeps the access its folder in the user's profile gives it.)
bool makeOwnerOnly(const std::string& path);

// One entry of a folder: its name and, where the system says so without a further look, whether
// it is a folder (a link is not).
struct FolderEntry {
    std::string name;
    std::optional<bool> isFolder;
};

// The entries of a folder but "." and "..", in the system's order; none, with errno set, when it
// cannot be read. Names are UTF-8 on every system.
[[nodiscard]] std::optional<std::vector<FolderEntry>> listFolder(const std::string& path);

// Whether the path names a folder, following links; none, with errno set, when it cannot be
// examined.
[[nodiscard]] std::optional<bool> isFolder(const std::string& path);

// Whether the path names a folder, not following a final symbolic link; errno is set when the
// path cannot be examined.
[[nodiscard]] std::optional<bool> isFolderNoFollow(const std::string& path);

// The folder a symbolic link leads to, or the path itself when it is no link.
std::string resolveLink(const std::string& path);

// Identifies the open file across names and links: its device (volume) and its number there.
// False when the system cannot tell.
bool identifyFile(int fd, uint64_t& device, uint64_t& index);

}  // namespace fh
