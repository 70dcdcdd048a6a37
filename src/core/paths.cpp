/*
 * Splits file paths into folder and name, treats backslash as a separator only on Windows, and
 * reads the home folder from the environment.
 */
#include "core/paths.h"

#include <cstdlib>

#ifdef _WIN32
#include "core/windows_text.h"
#endif

namespace fh {

namespace {
// Separators used by baseName and folderOf: both slashes on Windows, only "/" elsewhere.
constexpr const char* kSeparators = kBackslashSeparates ? "/\\" : "/";
}  // namespace

Result<std::string> homeFolder() {
#ifdef _WIN32
    // Read as UTF-16: a user name beyond ASCII must survive whatever the code page.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    // A variable that is set but empty counts as undefined.
    if (!home || !*home) return fail("%USERPROFILE% is not defined");
    return toForwardSlashes(fromWide(home));
#else
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("$HOME is not defined");
    return std::string(home);
#endif
}

std::string toForwardSlashes(std::string_view path) {
    std::string out(path);
    if (kBackslashSeparates)
        for (char& c : out)
            if (c == '\\') c = '/';
    return out;
}

std::string baseName(std::string_view path) {
    size_t slash = path.find_last_of(kSeparators);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string baseNameAnySeparator(std::string_view path) {
    // Always splits on both slashes, so "C:\NINA\M31_0001.fits" gives "M31_0001.fits" on every
    // system.
    size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string_view::npos) return ".";
    std::string_view dir = path.substr(0, slash);
    while (dir.size() > 1 && std::string_view(kSeparators).find(dir.back()) != std::string_view::npos) dir.remove_suffix(1);
    // Trailing separators are trimmed, but a lone "/" is kept: "/data//x" gives "/data", and "/x"
    // leaves dir empty and gives "/".
    return dir.empty() ? "/" : std::string(dir);
}

}  // namespace fh
