/*
 * Builds operating-system error messages in the program's wording from strerror text.
 */
#include "core/os_error.h"

#include <cstring>

namespace fh {

std::string errnoText(int err) {
    std::string text = std::strerror(err);
    // Lowers a leading capital only when the second letter is not also a capital: "No such file"
    // becomes "no such file", while a text starting with two capitals stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string pathErrorText(std::string_view op, std::string_view path, int err) {
    std::string out(op);
    out += ' ';
    out += path;
    out += ": ";
    out += errnoText(err);
    return out;
}

std::string pathErrorText(std::string_view op, std::string_view path, const std::error_code& ec) {
    // Uses only the numeric value of the code, read as an errno number whatever its category.
    return pathErrorText(op, path, ec.value());
}

}  // namespace fh
