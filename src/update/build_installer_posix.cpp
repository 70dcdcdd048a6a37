#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "core/os_error.h"
#include "core/paths.h"
#include "core/secret.h"
#include "update/build_installer.h"

namespace fh {

namespace {

// The program's folder, opened once: from here on every step acts through this handle and the
// new build's own handle, so a name swapped under the update cannot redirect a step elsewhere.
class ProgramFolder {
public:
    static Result<std::unique_ptr<ProgramFolder>> open(const std::string& program) {
        const std::string folder = folderOf(program);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail("cannot write to " + folder + ": " + pathErrorText("open", folder, errno));
        return std::unique_ptr<ProgramFolder>(new ProgramFolder(folder, baseName(program), fd));
    }
    ~ProgramFolder() { ::close(fd_); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return folder_; }
    [[nodiscard]] const std::string& programName() const { return name_; }
    [[nodiscard]] std::string programPath() const { return folder_ + "/" + name_; }

    // Whoever may change the folder or the program could swap the new build for their own
    // between the check of its checksum and its first run: both must belong to this user or
    // root and be writable by nobody else (a sticky folder only lets others add their own files).
    Result<struct stat> checkTrusted() const {
        struct stat folder {}, program {};
        if (::fstat(fd_, &folder) != 0) return fail(pathErrorText("stat", folder_, errno));
        if (::fstatat(fd_, name_.c_str(), &program, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(pathErrorText("stat", programPath(), errno));
        if (!S_ISREG(program.st_mode)) return fail(programPath() + " is not a regular file");
        if (auto why = untrusted(folder, true); !why.empty()) return fail("refusing to install into " + folder_ + ": " + why);
        if (auto why = untrusted(program, false); !why.empty()) return fail("refusing to replace " + programPath() + ": " + why);
        return program;
    }

private:
    ProgramFolder(std::string folder, std::string name, int fd) : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}

    static std::string untrusted(const struct stat& st, bool isFolder) {
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(isFolder && (st.st_mode & S_ISVTX) != 0)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return std::string("other users can write to it (mode ") + mode + ")";
        }
        return "";
    }

    std::string folder_, name_;
    int fd_;
};

// The new build while it arrives: a file without a name in the program's folder where the
// system offers that (a killed update then leaves nothing behind), otherwise a hidden owner-only
// file removed again on every way out. It gets its name only once it is complete and verified.
class UpdateFile {
public:
    static Result<std::unique_ptr<UpdateFile>> createIn(const ProgramFolder& folder) {
        auto suffix = randomHex(8);
        if (!suffix) return fail(suffix.error());
        std::string name = ".framehaul-update-" + *suffix;
        int fd = ::openat(folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        bool named = false;
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
            fd = ::openat(folder.fd(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
            named = fd >= 0;
        }
        if (fd < 0) {
            int err = errno;
            return fail("cannot write to " + folder.path() + ": " +
                        pathErrorText("open", folder.path() + "/.framehaul-update-*", err));
        }
        return std::unique_ptr<UpdateFile>(new UpdateFile(folder, std::move(name), fd, named));
    }
    ~UpdateFile() {
        ::close(fd_);
        if (named_ && !installed_) ::unlinkat(folder_.fd(), name_.c_str(), 0);
    }
    UpdateFile(const UpdateFile&) = delete;
    UpdateFile& operator=(const UpdateFile&) = delete;

    Status write(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(pathErrorText("write", shownPath(), errno));
            data.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }

    // Gives the verified build the program's permission bits (set-id bits aside), flushes it to
    // disk so a crash after the rename never leaves an empty program, and moves it over the
    // program in one step, checking on the way that the names still lead to this very file.
    Status install(const struct stat& program) {
        if (::fchmod(fd_, program.st_mode & 0777) != 0)
            return failWrap("cannot make the new binary executable: ", Error(pathErrorText("chmod", shownPath(), errno)));
        if (::fsync(fd_) != 0) return fail("download interrupted: " + pathErrorText("sync", shownPath(), errno));
        if (!named_) {
            const std::string handle = "/proc/self/fd/" + std::to_string(fd_);
            if (::linkat(AT_FDCWD, handle.c_str(), folder_.fd(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return fail("cannot write to " + folder_.path() + ": " + pathErrorText("link", shownPath(), errno));
            named_ = true;
        }
        if (!namesThisFile(name_)) return fail("refusing to install: " + shownPath() + " was replaced during the update");
        if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), folder_.programName().c_str()) != 0)
            return fail("cannot replace " + folder_.programPath() + ": rename " + shownPath() + " " +
                        folder_.programPath() + ": " + errnoText(errno));
        installed_ = true;
        ::fsync(folder_.fd());
        if (!namesThisFile(folder_.programName()))
            return fail(folder_.programPath() + " was replaced by something else while the update installed it");
        return {};
    }

private:
    UpdateFile(const ProgramFolder& folder, std::string name, int fd, bool named)
        : folder_(folder), name_(std::move(name)), fd_(fd), named_(named) {}

    [[nodiscard]] std::string shownPath() const { return folder_.path() + "/" + name_; }

    [[nodiscard]] bool namesThisFile(const std::string& name) const {
        struct stat mine {}, there {};
        return ::fstat(fd_, &mine) == 0 && ::fstatat(folder_.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
    }

    const ProgramFolder& folder_;
    std::string name_;
    int fd_;
    bool named_;
    bool installed_ = false;
};

// The build, its folder and the program's facts, together for the portable part.
class PosixInstaller final : public BuildInstaller {
public:
    PosixInstaller(std::unique_ptr<ProgramFolder> folder, struct stat program, std::unique_ptr<UpdateFile> file)
        : folder_(std::move(folder)), program_(program), file_(std::move(file)) {}
    Status write(std::string_view data) override { return file_->write(data); }
    Status install() override { return file_->install(program_); }

private:
    std::unique_ptr<ProgramFolder> folder_;
    struct stat program_;
    std::unique_ptr<UpdateFile> file_;  // declared last: gone before the folder it lives in
};

}  // namespace

Result<std::string> resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return fail(pathErrorText("lstat", path, errno));
    return std::string(resolved);
}


Result<std::unique_ptr<BuildInstaller>> BuildInstaller::prepare(const std::string& program) {
    auto folder = ProgramFolder::open(program);
    if (!folder) return fail(folder.error());
    auto checked = (*folder)->checkTrusted();
    if (!checked) return fail(checked.error());
    auto file = UpdateFile::createIn(**folder);
    if (!file) return fail(file.error());
    return std::unique_ptr<BuildInstaller>(new PosixInstaller(std::move(*folder), *checked, std::move(*file)));
}

Result<std::string> runningExecutable() {
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return fail("_NSGetExecutablePath failed");
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
#else
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return fail(pathErrorText("readlink", "/proc/self/exe", errno));
    path.resize(static_cast<size_t>(n));
    return path;
#endif
}

}  // namespace fh
