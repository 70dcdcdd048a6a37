// What installing a new build needs from the system: the program's own path, links resolved,
// and a new build that arrives beside the program and takes its place in one step once verified.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

// Where the running program's executable lies, as the operating system reports it.
[[nodiscard]] Result<std::string> runningExecutable();
// The file a path leads to, every link followed.
[[nodiscard]] Result<std::string> resolveLinks(const std::string& path);

// The new build while it arrives. Nothing of it remains when it is dropped before install().
class BuildInstaller {
public:
    // Checks that the program and its folder are trusted and opens the new build's file beside it.
    [[nodiscard]] static Result<std::unique_ptr<BuildInstaller>> prepare(const std::string& program);
    virtual ~BuildInstaller() = default;
    [[nodiscard]] virtual Status write(std::string_view data) = 0;
    // Puts the complete, verified build in the program's place.
    [[nodiscard]] virtual Status install() = 0;
};

}  // namespace fh
