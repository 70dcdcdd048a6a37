/*
 * POSIX forms of the file helpers: non-blocking open of regular files, atomic replacement through
 * a temporary file and rename, folder creation and listing, and stat-based checks. Errors read
 * "<op> <path>: <reason>" via pathErrorText, and the optional-returning checks leave errno from
 * the failing call.
 */
#include "core/files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os_error.h"

namespace fh {

Result<int> openRegularFile(const std::string& path) {
    // O_NONBLOCK stops the open of a FIFO without a writer from waiting; O_CLOEXEC keeps the
    // descriptor out of child processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(pathErrorText("open", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may change errno, so it is saved and put back for the caller.
        int err = errno;
        ::close(fd);
        errno = err;
        return fail(pathErrorText("stat", path, err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return fail(pathErrorText("read", path, EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return fail("open " + path + ": not a regular file");
    }
    // Regular files read normally once blocking again; if F_GETFL fails the flag simply stays.
    if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
    size_t slash = path.rfind('/');
    // dir keeps its slash, so "/home/u/.framehaul/auth.json" gives the temporary
    // "/home/u/.framehaul/.auth.json.tmp-XXXXXX", in the same folder and thus on the same volume
    // for rename.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "." + base + ".tmp-XXXXXX";

    // mkstemp fills in the XXXXXX inside tmp and creates the file exclusively, so tmp then holds
    // the real name used by unlink and rename.
    ScopedFd f{::mkstemp(tmp.data())};
    if (f.fd < 0) return fail(pathErrorText("open", path, errno));
    auto abandon = [&](std::string_view op, int err) {
        ::unlink(tmp.c_str());
        return fail(pathErrorText(op, path, err));
    };
    // fchmod sets exactly mode, unaffected by the umask, before any data is written, so content
    // never sits in the file with wider access.
    if (::fchmod(f.fd, mode) != 0) return abandon("chmod", errno);
    // write may take fewer bytes than asked; the loop resumes from off.
    for (size_t off = 0; off < data.size();) {
        ssize_t n = ::write(f.fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write", errno);
        }
        off += static_cast<size_t>(n);
    }
    // Flushed before the rename so the final name never points at data still unwritten after a
    // crash.
    if (::fsync(f.fd) != 0) return abandon("sync", errno);
    // The descriptor is taken from ScopedFd so it is not closed twice; a close error still
    // abandons, as it can report a late write failure.
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return abandon("close", errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon("rename", errno);
    return {};
}

Status makeDirs(const std::string& path, mode_t mode) {
    std::string partial;
    size_t pos = 0;
    // Running to pos == size handles the last component: "/home/u/x" tries "/home", "/home/u",
    // then "/home/u/x", skipping the empty piece before the first slash.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        pos = next + 1;
        if (partial.empty()) continue;
        // EEXIST is accepted for parents that already exist; whether the final path is really a
        // folder is checked after the loop.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return fail(pathErrorText("mkdir", partial, errno));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(pathErrorText("stat", path, errno));
    if (!S_ISDIR(st.st_mode)) return fail(pathErrorText("mkdir", path, ENOTDIR));
    return {};
}

std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) {
    DIR* d = ::opendir(path.empty() ? "." : path.c_str());
    if (!d) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::optional<bool> folder;
#ifdef _DIRENT_HAVE_D_TYPE
        // d_type is trusted only when the file system fills it in; a link reports DT_LNK and so
        // counts as not a folder, and DT_UNKNOWN leaves the answer to the caller.
        if (e->d_type != DT_UNKNOWN) folder = e->d_type == DT_DIR;
#endif
        entries.push_back({std::string(name), folder});
    }
    ::closedir(d);
    return entries;
}

std::optional<bool> isFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

std::optional<bool> isFolderNoFollow(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

std::string resolveLink(const std::string& path) {
    struct stat st {};
    // Anything that is not a link, or cannot be examined, comes back unchanged; realpath failing
    // (a dangling link) does too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

bool identifyFile(int fd, uint64_t& device, uint64_t& index) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool makeOwnerOnly(const std::string& path) {
    struct stat st {};
    // True only when group or other bits (077) were set and chmod succeeded: 0644 becomes 0600 and
    // gives true, 0600 gives false.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) == 0;
}

}  // namespace fh
