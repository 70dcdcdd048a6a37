// Windows' UTF-16 and error codes in the program's UTF-8 (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace fh {

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);
// The system's text for a Windows or Winsock error code, lower-case first and without the
// trailing period: "the system cannot find the file specified".
std::string windowsErrorText(unsigned long code);

}  // namespace fh
