// libFuzzer target: the star library's FITS reader (header, data layout, pixels) and the
// conversions that follow it must never crash on any bytes. The header's dimensions are checked
// against the reader's limits and a header promising more data than the bytes hold fails before
// memory is reserved, so an image is never larger than the input: no cap is needed here, and
// crafted dimensions (wrapping widths, huge products) reach the real checks.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "lucidra/fits_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool headerOnly : {true, false}) {
        std::istringstream in(bytes);
        std::optional<lucidra::Error> error;
        auto image = lucidra::readFitsFromReader(in, headerOnly, error);
        if (error || headerOnly) continue;
        (void)lucidra::ToFloat32Mat(image.Pixels, image.Width, image.Height, image.BitDepth);
        (void)lucidra::DebayerToMat(image.Pixels, image.BitDepth, image.Width, image.Height);
    }
    // The frame reader analysis uses: its in-place 16-bit path and its streamed debayer.
    std::istringstream in(bytes);
    std::optional<lucidra::Error> error;
    lucidra::FitsFrameReader reader;
    if (reader.Open(in, error)) (void)reader.ReadNormalised(error);
    return 0;
}
