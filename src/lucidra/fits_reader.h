// Reading the primary image of a FITS file into 16-bit pixels, and turning them into
// normalised matrices (plain or RGGB-interpolated).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lucidra/mat.h"
#include "lucidra/storage.h"

namespace lucidra {

// An error text with the wrapped cause's text appended after the prefix.
struct Error {
    std::string message;
};

struct FitsMetadata {
    std::map<std::string, std::string> Headers;  // upper-case keyword → parsed value text
    // The value as a number; nothing when absent or not a number.
    std::optional<double> GetDouble(const std::string& keyword) const;
    std::string GetString(const std::string& keyword) const;
};

struct FitsImageData {
    PixelBuffer Pixels;  // Width·Height values, file order
    int Width = 0;
    int Height = 0;
    int BitDepth = 16;  // 8 for BITPIX 8, else 16
    std::shared_ptr<FitsMetadata> Metadata;
};

// Reads header and pixels. On failure `error` is set and the image is empty.
FitsImageData ReadFits(const std::string& path, std::optional<Error>& error);
FitsImageData readFitsFromReader(std::istream& in, bool headerOnly, std::optional<Error>& error);
std::string parseFitsValue(const std::string& text);

// Reads a frame the way frame analysis uses it: the header into `img` (whose Pixels stay
// empty) and the pixels as a normalised matrix, DebayerToMat's when the header names a Bayer
// pattern (BAYERPAT), else ToFloat32Mat's. The values are those of ReadFits followed by that
// conversion; the usual 16-bit frame is read without a separate copy of its pixels.
Mat ReadFitsNormalised(const std::string& path, FitsImageData& img, std::optional<Error>& error);

// pixel / 2^bitDepth in single precision.
Mat ToFloat32Mat(const PixelBuffer& pixels, int width, int height, int bitDepth);
// Grey values of an RGGB mosaic: the mean of the three interpolated colours at every pixel.
std::vector<double> DebayerRGGB(const std::vector<double>& values, int width, int height);
// pixel / (2^bitDepth − 1), interpolated as RGGB, stored as floats.
Mat DebayerToMat(const PixelBuffer& pixels, int bitDepth, int width, int height);

}  // namespace lucidra
