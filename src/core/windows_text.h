// Windows' UTF-16, error codes and final paths in the program's UTF-8 (Windows builds only).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);
// The system's text for a Windows or Winsock error code, lower-case first and without the
// trailing period: "the system cannot find the file specified". `module` names a library whose
// own codes come first (WinHTTP's live in "winhttp.dll").
std::string windowsErrorText(unsigned long code, const wchar_t* module = nullptr);
// "<op> <path>: <the text of the last error>".
std::string lastErrorText(std::string_view op, std::string_view path);
// The path every link and junction of `path` leads to, "/"-separated ("C:/…", a network path in
// its long form); errors read "lstat <path>: <reason>".
[[nodiscard]] Result<std::string> finalPath(const std::string& path);

}  // namespace fh
