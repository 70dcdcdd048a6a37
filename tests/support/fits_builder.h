// Builds FITS files for tests: cards padded to 80 bytes, END, blocks of 2880 bytes.
#pragma once

#include <string>
#include <vector>

namespace fh::test {

// One card: "KEY     = value" padded to 80 bytes (value written as given, quotes included).
std::string card(const std::string& keyword, const std::string& value, const std::string& comment = "");
// A raw card padded to 80 bytes.
std::string rawCard(const std::string& text);
// The given cards, END, padding to a 2880-byte block, then `dataBytes` bytes of data.
std::string fitsFile(const std::vector<std::string>& cards, size_t dataBytes = 0);
// A typical light frame header for the given target, site and time.
std::vector<std::string> lightCards(const std::string& object, const std::string& site = "Backyard",
                                    const std::string& dateObs = "2024-03-05T21:14:07");

}  // namespace fh::test
