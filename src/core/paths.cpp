#include "core/paths.h"

#include <cstdlib>

namespace fh {

namespace {
constexpr const char* kSeparators = kBackslashSeparates ? "/\\" : "/";
}  // namespace

Result<std::string> homeFolder() {
    const char* variable = kBackslashSeparates ? "USERPROFILE" : "HOME";
    const char* home = std::getenv(variable);
    if (!home || !*home) return fail(std::string(kBackslashSeparates ? "%USERPROFILE%" : "$HOME") + " is not defined");
    return toForwardSlashes(home);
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
    size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string_view::npos) return ".";
    std::string_view dir = path.substr(0, slash);
    while (dir.size() > 1 && std::string_view(kSeparators).find(dir.back()) != std::string_view::npos) dir.remove_suffix(1);
    return dir.empty() ? "/" : std::string(dir);
}

}  // namespace fh
