// Operating-system errors as the program words them: "open /x/config.json: permission denied".
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace fh {

// strerror's text with a lower-case first letter ("no such file or directory").
std::string errnoText(int err);
// "<op> <path>: <errnoText>".
std::string pathErrorText(std::string_view op, std::string_view path, int err);
std::string pathErrorText(std::string_view op, std::string_view path, const std::error_code& ec);

}  // namespace fh
