#include <windows.h>

#include <vector>

#include "core/paths.h"
#include "core/secret.h"
#include "core/windows_text.h"
#include "update/build_installer.h"

namespace fh {

namespace {

constexpr const char* kOldPrefix = ".framehaul-old-";


// Builds replaced earlier stay beside the program while they run (Windows cannot delete a
// running program); the next update removes those no longer running.
void removeOldBuilds(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(toWide(folder + "/" + kOldPrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do DeleteFileW(toWide(folder + "/" + fromWide(found.cFileName)).c_str());
    while (FindNextFileW(search, &found));
    FindClose(search);
}

// The new build arrives into a hidden file beside the program, removed again on every way out
// but a completed install. A running .exe cannot be overwritten, but it can be renamed: the
// program moves aside, the new build takes its name, and the old one goes when it can.
class WindowsInstaller final : public BuildInstaller {
public:
    static Result<std::unique_ptr<BuildInstaller>> create(const std::string& program) {
        const std::string folder = folderOf(program);
        removeOldBuilds(folder);
        auto suffix = randomHex(8);
        if (!suffix) return fail(suffix.error());
        const std::string path = folder + "/.framehaul-update-" + *suffix;
        HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return fail("cannot write to " + folder + ": " + lastErrorText("open", folder + "/.framehaul-update-*"));
        return std::unique_ptr<BuildInstaller>(new WindowsInstaller(program, path, *suffix, h));
    }

    ~WindowsInstaller() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (!installed_) DeleteFileW(toWide(path_).c_str());
    }

    Status write(std::string_view data) override {
        while (!data.empty()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
            if (!WriteFile(file_, data.data(), chunk, &written, nullptr)) return fail(lastErrorText("write", path_));
            data.remove_prefix(written);
        }
        return {};
    }

    Status install() override {
        if (!FlushFileBuffers(file_)) return fail("download interrupted: " + lastErrorText("sync", path_));
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        SetFileAttributesW(toWide(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
        const std::wstring program = toWide(program_);
        const std::string old = folderOf(program_) + "/" + kOldPrefix + suffix_ + ".exe";
        if (!MoveFileExW(program.c_str(), toWide(old).c_str(), MOVEFILE_WRITE_THROUGH))
            return fail("cannot replace " + program_ + ": " + lastErrorText("rename", program_));
        if (!MoveFileExW(toWide(path_).c_str(), program.c_str(), MOVEFILE_WRITE_THROUGH)) {
            std::string why = "cannot replace " + program_ + ": " + lastErrorText("rename", path_);
            MoveFileExW(toWide(old).c_str(), program.c_str(), MOVEFILE_WRITE_THROUGH);  // the old program back
            return fail(why);
        }
        installed_ = true;
        DeleteFileW(toWide(old).c_str());  // fails while it runs; the next update removes it
        return {};
    }

private:
    WindowsInstaller(std::string program, std::string path, std::string suffix, HANDLE file)
        : program_(std::move(program)), path_(std::move(path)), suffix_(std::move(suffix)), file_(file) {}

    std::string program_, path_, suffix_;
    HANDLE file_;
    bool installed_ = false;
};

}  // namespace

Result<std::string> runningExecutable() {
    std::vector<wchar_t> path(MAX_PATH);
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return fail("GetModuleFileName: " + windowsErrorText(GetLastError()));
        if (n < path.size()) return toForwardSlashes(fromWide(std::wstring_view(path.data(), n)));
        path.resize(path.size() * 2);
    }
}

Result<std::string> resolveLinks(const std::string& path) { return finalPath(path); }

Result<std::unique_ptr<BuildInstaller>> BuildInstaller::prepare(const std::string& program) {
    return WindowsInstaller::create(program);
}

}  // namespace fh
