// Reading the primary image of a FITS file into 16-bit pixels, and turning them into
// normalised matrices (plain or RGGB-interpolated).
#pragma once

#include <cstdint>
#include <fstream>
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

// What the reader accepts of a header. A side of 131,072 pixels and 268 million pixels in all
// hold every sensor made (the largest are near 150 MP) with room to spare, keep every size and
// index of the image inside a 32-bit int, and bound what one frame can make a worker allocate.
// The header itself must end within its first MiB, as the scanner requires.
inline constexpr int64_t kMaxAxis = int64_t{1} << 17;
inline constexpr int64_t kMaxPixels = int64_t{1} << 28;
inline constexpr size_t kMaxHeaderBytes = size_t{1} << 20;

// The header values that decide how the data are read.
struct FitsDataLayout {
    double bzero = 0, bscale = 1;
    int64_t naxis = 0, naxis1 = 0, naxis2 = 0, bitpix = 0;
    // NAXIS1·NAXIS2; only meaningful once the layout has been checked (see checkFitsLayout).
    size_t Count() const { return static_cast<size_t>(naxis1) * static_cast<size_t>(naxis2); }
    size_t BytesPerValue() const { return static_cast<size_t>(bitpix < 0 ? -bitpix : bitpix) / 8; }
    // The usual unsigned 16-bit frame: raw + BZERO is an exact integer, so the clamp and the
    // truncation can be done in integers.
    bool IntegerShift16() const;
};

// Checks a header's image before anything is sized by it: more than one axis, both sides at
// least 1 and within kMaxAxis, at most kMaxPixels in all, a BITPIX the reader decodes.
std::optional<Error> checkFitsLayout(const FitsDataLayout& d);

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

// A frame whose header has been read and checked; its pixels are read next, so a caller can
// first see the frame's size (to reserve memory for it) before any of it is allocated.
class FitsFrameReader {
public:
    // Opens a regular file and reads its header.
    bool Open(const std::string& path, std::optional<Error>& error);
    // Reads the header from a stream the caller keeps alive while the reader is used.
    bool Open(std::istream& in, std::optional<Error>& error);
    // The header (Pixels stay empty) and the checked size.
    FitsImageData& Image() { return img_; }
    size_t PixelCount() const { return layout_.Count(); }
    // The pixels as a normalised matrix, as ReadFitsNormalised describes. Call once.
    Mat ReadNormalised(std::optional<Error>& error);

private:
    std::ifstream file_;
    std::vector<char> buffer_;
    std::istream* in_ = nullptr;
    FitsImageData img_;
    FitsDataLayout layout_;
};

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
