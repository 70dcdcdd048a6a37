#include "update/self_update.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <openssl/evp.h>

#include "api/http.h"
#include "core/build_info.h"
#include "core/os_error.h"
#include "core/text.h"

namespace fh {

namespace {

constexpr std::chrono::seconds kDownloadTimeout{900};

// The hidden temporary file beside the executable; removed when it goes out of scope unless
// it has been renamed into place.
class TemporaryFile {
public:
    static Result<std::unique_ptr<TemporaryFile>> createIn(const std::string& folder) {
        std::string path = folder + "/.framehaul-update-XXXXXX";
        int fd = mkstemp(path.data());  // mode 0600
        if (fd < 0) {
            int err = errno;
            return fail("cannot write to " + folder + ": " +
                        pathErrorText("open", folder + "/.framehaul-update-*", err));
        }
        return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(path), fd));
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!installed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    Status write(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(pathErrorText("write", path_, errno));
            data.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }

    // Flushes the bytes to disk and closes the file, so a crash right after the rename can
    // never leave an empty executable.
    Status finish() {
        int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0) {
            int err = errno;
            ::close(fd);
            return fail(pathErrorText("sync", path_, err));
        }
        if (::close(fd) != 0) return fail(pathErrorText("close", path_, errno));
        return {};
    }

    void markInstalled() { installed_ = true; }

private:
    TemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
    bool installed_ = false;
};

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    [[nodiscard]] bool ready() const { return ok_; }
    Status update(std::string_view data) {
        if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) return fail("sha256: digest update failed");
        return {};
    }
    Result<std::string> hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return fail("sha256: digest final failed");
        return hexLower(digest, length);
    }

private:
    EVP_MD_CTX* ctx_;
    bool ok_ = false;
};

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::string> resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return fail(pathErrorText("lstat", path, errno));
    return std::string(resolved);
}

}  // namespace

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

Result<std::string> download(const std::string& url, const std::function<Status(std::string_view)>& destination,
                             const Config& config) {
    Sha256 digest;
    if (!digest.ready()) return fail("download failed: sha256: digest unavailable");
    HttpRequest request{"GET", url, {{"User-Agent", userAgent()}}, ""};
    HttpClient client{kDownloadTimeout, config.InsecureSkipVerify, true};
    auto answer = streamRequest(request, client, [&](std::string_view piece) -> Status {
        if (auto ok = destination(piece); !ok) return ok;
        return digest.update(piece);
    });
    if (answer.status == 0) return failWrap("download failed: ", answer.error.value_or(Error("no answer")));
    if (answer.status != 200)
        return fail("download failed (HTTP " + std::to_string(answer.status) + ") for " + url);
    if (answer.error) return failWrap("download interrupted: ", *answer.error);
    auto hex = digest.hex();
    if (!hex) return failWrap("download interrupted: ", hex.error());
    return hex;
}

Status replaceExecutable(const std::string& executable, const std::string& temporary) {
    if (::rename(temporary.c_str(), executable.c_str()) != 0)
        return fail("cannot replace " + executable + ": rename " + temporary + " " + executable + ": " +
                    errnoText(errno));
    return {};
}

Status selfUpdate(const ReleaseInfo& manifest, const std::string& url, const std::string& expectedSHA256,
                  const Config& config, std::ostream& out, const std::string& executable) {
    std::string located = executable;
    if (located.empty()) {
        auto running = runningExecutable();
        if (!running) return failWrap("cannot locate the running binary: ", running.error());
        located = *running;
    }
    auto target = resolveLinks(located);
    if (!target) return failWrap("cannot resolve the running binary: ", target.error());

    auto temporary = TemporaryFile::createIn(folderOf(*target));
    if (!temporary) return fail(temporary.error());
    TemporaryFile& file = **temporary;

    out << "  Downloading v" << manifest.Latest << " for " << build::platformKey << "...\n";
    out.flush();
    auto received = download(url, [&file](std::string_view piece) { return file.write(piece); }, config);
    if (!received) return fail(received.error());
    if (auto ok = file.finish(); !ok) return failWrap("download interrupted: ", ok.error());

    if (expectedSHA256.empty() || !equalFoldAscii(*received, expectedSHA256))
        return fail("checksum mismatch \u2014 refusing to install (expected " + expectedSHA256 + ", got " +
                    *received + ")");
    if (::chmod(file.path().c_str(), 0755) != 0)
        return failWrap("cannot make the new binary executable: ", Error(pathErrorText("chmod", file.path(), errno)));
    if (auto ok = replaceExecutable(*target, file.path()); !ok) return ok;
    file.markInstalled();
    return {};
}

}  // namespace fh
