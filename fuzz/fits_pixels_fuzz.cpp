// libFuzzer target: the star library's FITS reader (header, data layout, pixels) and the
// conversions that follow it must never crash on any bytes. Images are bounded by the input's
// own size (a header promising more data than the bytes hold fails before memory is reserved),
// so this exercises parsing, not allocation.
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
        int64_t pixels = static_cast<int64_t>(image.Width) * image.Height;
        if (image.Width <= 0 || image.Height <= 0 || pixels > (1 << 20)) continue;
        (void)lucidra::ToFloat32Mat(image.Pixels, image.Width, image.Height, image.BitDepth);
        (void)lucidra::DebayerToMat(image.Pixels, image.BitDepth, image.Width, image.Height);
    }
    return 0;
}
