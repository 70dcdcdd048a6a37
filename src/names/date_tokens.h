// Dates written into folder and file names (2024-03-05, 05/03/2024, 24_3_5).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fh {

// Three all-digit parts separated by "-", "/" or "_": one of four digits and two of one or two,
// or all three of one or two digits.
bool isDateToken(std::string_view text);
// The first blank-separated word when it is a date token, else "".
std::string leadingDateToken(std::string_view text);
bool isDateFolderName(std::string_view text);
// "2024-03-05 - M31" → ("M31", true); anything else → (input, false).
std::pair<std::string, bool> stripLeadingDate(std::string_view text);

// A panel name: text, an underscore, then digits optionally followed by "-digits" (M31_2,
// NGC 7000_1-3).
bool isPanelFolder(std::string_view name);

}  // namespace fh
