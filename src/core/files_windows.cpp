/*
 * Windows forms of the file helpers, turning UTF-8 paths into wide strings with toWide and Win32
 * failures into "<op> <path>: <reason>" with lastErrorText. Mode arguments are ignored and
 * makeOwnerOnly does nothing. Folders that are reparse points (junctions, links) are reported as
 * not folders when listing and in isFolderNoFollow, and errnoOf turns the Win32 codes callers
 * distinguish into errno values.
 */
#include "core/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/secret.h"
#include "core/windows_text.h"

namespace fh {

// Files are always opened in binary mode: the C library would otherwise turn "\r\n" into "\n"
// and stop at a ^Z byte.
Result<int> openRegularFile(const std::string& path) {
    // A folder cannot be opened as a file here; say what reading it says elsewhere.
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    // Checked before opening; when the attributes cannot be read the open below reports the
    // failure with its own errno.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return fail(pathErrorText("read", path, EISDIR));
    }
    // _O_NOINHERIT keeps the descriptor out of child processes.
    int fd = ::_wopen(toWide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return fail(pathErrorText("open", path, errno));
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0) {
        // _close may change errno, so it is saved and restored.
        int err = errno;
        ::_close(fd);
        errno = err;
        return fail(pathErrorText("stat", path, err));
    }
    // Anything but a regular file, such as a device or pipe, is refused.
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        errno = EINVAL;
        return fail("open " + path + ": not a regular file");
    }
    return fd;
}

// The new content goes to a temporary file beside the old one, is flushed, and replaces it in
// one MoveFileEx; the mode bits have no meaning here (the profile folder's access applies).
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t) {
    // The random suffix takes the place of mkstemp's pattern; CREATE_NEW below fails rather than
    // reuse a name that already exists.
    auto suffix = randomHex(6);
    if (!suffix) return fail("open " + path + ": " + suffix.error().message());
    const std::string tmp = folderOf(path) + "/." + baseName(path) + ".tmp-" + *suffix;
    const std::wstring wideTmp = toWide(tmp);
    // Share mode 0 keeps other processes from opening the temporary file while it is written.
    HANDLE h = CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(lastErrorText("open", path));
    auto abandon = [&](std::string_view op) {
        // The error text is taken first, as CloseHandle and DeleteFileW can change the last error.
        std::string why = lastErrorText(op, path);
        CloseHandle(h);
        DeleteFileW(wideTmp.c_str());
        return fail(why);
    };
    for (size_t off = 0; off < data.size();) {
        // WriteFile takes a DWORD count, so data goes in pieces of at most 1 GiB (1 << 30): 3 GiB
        // needs three calls; short writes resume at off.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, data.data() + off, chunk, &written, nullptr)) return abandon("write");
        off += written;
    }
    // Flushed before the move so the replaced name never holds unflushed data.
    if (!FlushFileBuffers(h)) return abandon("sync");
    CloseHandle(h);
    // REPLACE_EXISTING overwrites the old file in one step; WRITE_THROUGH returns only once the
    // move is on disk.
    if (!MoveFileExW(wideTmp.c_str(), toWide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::string why = lastErrorText("rename", path);
        // The old file is still intact here; only the temporary file is removed.
        DeleteFileW(wideTmp.c_str());
        return fail(why);
    }
    return {};
}

Status makeDirs(const std::string& path, mode_t) {
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find_first_of("/\\", pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        pos = next + 1;
        // "C:" alone is a drive, not a folder to create.
        if (partial.empty() || (partial.size() == 2 && partial[1] == ':')) continue;
        // Already-existing and access-denied parents, such as a drive root or a protected folder
        // above the profile, are passed over; the attribute check after the loop decides whether
        // the target is a folder.
        if (!CreateDirectoryW(toWide(partial).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return fail(lastErrorText("mkdir", partial));
    }
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(lastErrorText("stat", path));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(pathErrorText("mkdir", path, ENOTDIR));
    return {};
}

// Always false: access is left to the folder's own permissions.
bool makeOwnerOnly(const std::string&) { return false; }

namespace {

// errno for the failures a caller tells apart.
int errnoOf(DWORD error) {
    // An invalid name reads as missing (ENOENT); any code not listed becomes EIO.
    switch (error) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_DIRECTORY: return ENOTDIR;
        default: return EIO;
    }
}

}  // namespace

std::optional<std::vector<FolderEntry>> listFolder(const std::string& path) {
    const std::string pattern = (path.empty() ? std::string(".") : path) + "/*";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(toWide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // No match at all is an empty folder, not a failure: a drive root has no "." or "..".
        if (error == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};  // an empty drive's root
        errno = errnoOf(error);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        std::string name = fromWide(found.cFileName);
        if (name == "." || name == "..") continue;
        // Unlike the POSIX listing, isFolder is always known here, from the attributes the search
        // already returned.
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        entries.push_back({std::move(name), folder});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

std::optional<bool> isFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = errnoOf(GetLastError());
        return std::nullopt;
    }
    // Folders that are junctions or links also count here, since only the directory bit is tested.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<bool> isFolderNoFollow(const std::string& path) {
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = errnoOf(GetLastError());
        return std::nullopt;
    }
    // A junction or folder link is not walked into: it may lead back up the tree.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string resolveLink(const std::string& path) {
    // finalPath's answer when it has one, otherwise the path unchanged.
    auto resolved = finalPath(path);
    return resolved ? *resolved : path;
}

bool identifyFile(int fd, uint64_t& device, uint64_t& index) {
    // The C library descriptor is mapped to its Win32 handle; the volume serial number serves as
    // the device and the two index halves join into one 64-bit number.
    auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    device = info.dwVolumeSerialNumber;
    index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace fh
