#include "lucidra/fits_reader.h"

#include "lucidra/simd_kernels.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>

namespace lucidra {

namespace {

std::string trimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

std::string rtrimBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Reads exactly n bytes; "EOF" when nothing came, "unexpected EOF" when some did.
bool readFull(std::istream& in, char* dst, size_t n, std::string& why) {
    in.read(dst, static_cast<std::streamsize>(n));
    auto got = static_cast<size_t>(in.gcount());
    if (got == n) return true;
    why = got == 0 ? "EOF" : "unexpected EOF";
    return false;
}

double parseDouble(const std::string& text) {
    std::string t = trimBlanks(text);
    if (t.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() ? v : 0;
}

int64_t parseInt(const std::string& text) {
    std::string t = trimBlanks(text);
    if (t.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    return end == t.c_str() + t.size() && errno == 0 ? v : 0;
}

uint16_t toPixel(double v) {
    if (std::isnan(v)) return 0;
    v = std::clamp(v, 0.0, 65535.0);
    return static_cast<uint16_t>(v);
}

// Reads n big-endian values straight into the pixel storage (when they fit) and converts them
// in place: raw·scale + zero, clamped to 0..65535, truncated.
template <typename Raw, typename Decode>
bool readPixels(std::istream& in, size_t n, double scale, double zero, PixelBuffer& out, Decode decode,
                const char* what, std::optional<Error>& error) {
    const size_t bytes = n * sizeof(Raw);
    std::vector<unsigned char, FrameAllocator<unsigned char>> wide;
    unsigned char* raw = nullptr;
    out.resize(n);
    if (sizeof(Raw) <= sizeof(uint16_t)) {
        raw = reinterpret_cast<unsigned char*>(out.data()) + (sizeof(uint16_t) - sizeof(Raw)) * n;
    } else {
        wide.resize(bytes);
        raw = wide.data();
    }
    std::string why;
    if (!readFull(in, reinterpret_cast<char*>(raw), bytes, why)) {
        error = Error{std::string(what) + why};
        out.clear();
        return false;
    }
    // 8-bit data sit in the upper half of the storage, so converting front to back never
    // overwrites a value before it is read.
    for (size_t i = 0; i < n; ++i) out[i] = toPixel(static_cast<double>(decode(raw + i * sizeof(Raw))) * scale + zero);
    return true;
}

// The start of the error text for failed data reads; null for an unsupported BITPIX.
const char* dataReadPrefix(int64_t bitpix) {
    switch (bitpix) {
        case 8: return "reading 8-bit pixel data: ";
        case 16: return "reading 16-bit pixel data: ";
        case 32: return "reading 32-bit pixel data: ";
        case -32: return "reading -32 float pixel data: ";
        default: return nullptr;
    }
}

// Big-endian signed 16-bit values shifted by an integer BZERO, clamped to 0..65535, in place.
void shiftBigEndian16(uint16_t* p, size_t n, int zero) { detail::kernels().shiftBigEndian16(p, n, zero); }

bool readPixels16Integer(std::istream& in, size_t n, int zero, PixelBuffer& out, std::optional<Error>& error) {
    out.resize(n);
    std::string why;
    if (!readFull(in, reinterpret_cast<char*>(out.data()), n * 2, why)) {
        error = Error{dataReadPrefix(16) + why};
        out.clear();
        return false;
    }
    shiftBigEndian16(out.data(), n, zero);
    return true;
}

// pixel / divisor in single precision.
void toFloats(const uint16_t* pixels, size_t n, float divisor, float* out) {
    detail::kernels().toFloats(pixels, n, divisor, out);
}

float floatDivisor(int bitDepth) { return bitDepth >= 32 ? 0.0f : static_cast<float>(uint64_t{1} << bitDepth); }

Mat uninitialisedMat(int rows, int cols) {
    Mat shape;
    shape.rows = rows;
    shape.cols = cols;
    Mat m;
    EnsureSameSize(shape, m);
    return m;
}

uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::optional<double> FitsMetadata::GetDouble(const std::string& keyword) const {
    auto it = Headers.find(upper(keyword));
    if (it == Headers.end()) return std::nullopt;
    std::string t = trimBlanks(it->second);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
    return v;
}

std::string FitsMetadata::GetString(const std::string& keyword) const {
    auto it = Headers.find(upper(keyword));
    return it == Headers.end() ? "" : it->second;
}

std::string parseFitsValue(const std::string& text) {
    if (text.empty()) return "";
    if (text == "T") return "True";
    if (text == "F") return "False";
    if (text[0] != '\'') return text;
    size_t last = text.rfind('\'');
    if (last == 0) {
        std::string t = rtrimBlanks(text);
        size_t i = 0;
        while (i < t.size() && t[i] == '\'') ++i;
        return t.substr(i);
    }
    return rtrimBlanks(text.substr(1, last - 1));
}

bool FitsDataLayout::IntegerShift16() const {
    return bitpix == 16 && std::endian::native == std::endian::little && bscale == 1 && bzero == std::floor(bzero) &&
           std::fabs(bzero) <= 65536;
}

namespace {

std::string invalidAxes(const FitsDataLayout& d) {
    return "invalid FITS: NAXIS=" + std::to_string(d.naxis) + ", NAXIS1=" + std::to_string(d.naxis1) +
           ", NAXIS2=" + std::to_string(d.naxis2);
}

}  // namespace

std::optional<Error> checkFitsLayout(const FitsDataLayout& d) {
    if (d.naxis <= 1 || d.naxis1 <= 0 || d.naxis2 <= 0) return Error{invalidAxes(d)};
    if (!dataReadPrefix(d.bitpix)) return Error{"unsupported BITPIX: " + std::to_string(d.bitpix)};
    // Each side is checked before the product, which then cannot overflow.
    if (d.naxis1 > kMaxAxis || d.naxis2 > kMaxAxis || d.naxis1 * d.naxis2 > kMaxPixels)
        return Error{"image too large: NAXIS1=" + std::to_string(d.naxis1) + ", NAXIS2=" + std::to_string(d.naxis2) +
                     " (at most " + std::to_string(kMaxAxis) + " pixels a side and " + std::to_string(kMaxPixels) +
                     " in all)"};
    return std::nullopt;
}

namespace {

// Reads the header records up to END and the rest of their block, within the first
// kMaxHeaderBytes; fills the metadata of `img` and the layout, then checks the layout before
// the image's size is set from it.
bool readHeader(std::istream& in, FitsImageData& img, FitsDataLayout& d, std::optional<Error>& error) {
    img.Metadata = std::make_shared<FitsMetadata>();
    char record[80];
    for (size_t index = 0;; ++index) {
        if ((index + 1) * 80 > kMaxHeaderBytes) {
            error = Error{"reading FITS header record: no END record in the first " + std::to_string(kMaxHeaderBytes) +
                          " bytes"};
            return false;
        }
        std::string why;
        if (!readFull(in, record, 80, why)) {
            error = Error{"reading FITS header record: " + why};
            return false;
        }
        std::string rec(record, 80);
        std::string keyword = trimBlanks(rec.substr(0, 8));
        if (keyword == "END") {
            const size_t i = index % 36;
            if (i < 35) in.ignore(static_cast<std::streamsize>((35 - i) * 80));
            in.clear();
            break;
        }
        if (rec[8] != '=' || rec[9] != ' ') continue;
        std::string raw = rec.substr(10);
        if (size_t slash = raw.find('/'); slash != std::string::npos) raw.resize(slash);
        raw = trimBlanks(raw);
        std::string value = parseFitsValue(raw);
        if (!keyword.empty() && !value.empty()) img.Metadata->Headers[upper(keyword)] = value;
        if (keyword == "BZERO") d.bzero = parseDouble(raw);
        else if (keyword == "BSCALE") d.bscale = parseDouble(raw);
        else if (keyword == "NAXIS") d.naxis = parseInt(raw);
        else if (keyword == "NAXIS1") d.naxis1 = parseInt(raw);
        else if (keyword == "NAXIS2") d.naxis2 = parseInt(raw);
        else if (keyword == "BITPIX") d.bitpix = parseInt(raw);
    }
    if (auto bad = checkFitsLayout(d)) {
        error = std::move(bad);
        return false;
    }
    img.Width = static_cast<int>(d.naxis1);
    img.Height = static_cast<int>(d.naxis2);
    img.BitDepth = d.bitpix == 8 ? 8 : 16;
    return true;
}

// Reads the data of a checked layout.
bool readData(std::istream& in, const FitsDataLayout& d, PixelBuffer& out, std::optional<Error>& error) {
    const size_t n = d.Count();
    switch (d.bitpix) {
        case 8:
            return readPixels<uint8_t>(in, n, d.bscale, d.bzero, out, [](const unsigned char* p) { return p[0]; },
                                       dataReadPrefix(8), error);
        case 16:
            if (d.IntegerShift16()) return readPixels16Integer(in, n, static_cast<int>(d.bzero), out, error);
            return readPixels<int16_t>(in, n, d.bscale, d.bzero, out,
                                       [](const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); },
                                       dataReadPrefix(16), error);
        case 32:
            return readPixels<int32_t>(in, n, d.bscale, d.bzero, out,
                                       [](const unsigned char* p) { return static_cast<int32_t>(be32(p)); },
                                       dataReadPrefix(32), error);
        case -32:
            return readPixels<float>(in, n, d.bscale, d.bzero, out,
                                     [](const unsigned char* p) {
                                         uint32_t bits = be32(p);
                                         float f;
                                         std::memcpy(&f, &bits, sizeof f);
                                         return f;
                                     },
                                     dataReadPrefix(-32), error);
        default:  // refused with the header
            error = Error{"unsupported BITPIX: " + std::to_string(d.bitpix)};
            return false;
    }
}

// A header that promises more data than the stream holds is reported as the read would report
// it, without first reserving memory for a frame that is not there. A stream that cannot tell
// its size (a pipe) is left to the read.
bool dataPresent(std::istream& in, const FitsDataLayout& d, std::optional<Error>& error) {
    const std::streamoff start = in.tellg();
    if (start < 0) {
        in.clear();
        return true;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    in.seekg(start);
    if (end < 0) return true;
    const auto available = static_cast<uint64_t>(std::max<std::streamoff>(end - start, 0));
    if (available >= d.Count() * d.BytesPerValue()) return true;
    error = Error{std::string(dataReadPrefix(d.bitpix)) + (available == 0 ? "EOF" : "unexpected EOF")};
    return false;
}

}  // namespace

FitsImageData readFitsFromReader(std::istream& in, bool headerOnly, std::optional<Error>& error) {
    FitsImageData img;
    FitsDataLayout layout;
    if (!readHeader(in, img, layout, error)) return {};
    if (headerOnly) return img;
    if (!dataPresent(in, layout, error) || !readData(in, layout, img.Pixels, error)) return {};
    return img;
}

namespace {

bool openFits(const std::string& path, std::ifstream& in, std::vector<char>& buffer, std::optional<Error>& error) {
    // Paths are UTF-8; as a filesystem path they open by the system's own name for them (UTF-16
    // on Windows, whatever its code page).
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    // Only regular files: opening a FIFO or a device named like a frame could block for ever.
    std::error_code ec;
    if (const auto st = std::filesystem::status(name, ec); !ec && st.type() != std::filesystem::file_type::regular) {
        error = Error{"opening FITS file: open " + path + ": not a regular file"};
        return false;
    }
    in.open(name, std::ios::binary);
    if (!in) {
        std::string why = std::strerror(errno);
        if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        error = Error{"opening FITS file: open " + path + ": " + why};
        return false;
    }
    buffer.resize(1 << 20);
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return true;
}

}  // namespace

FitsImageData ReadFits(const std::string& path, std::optional<Error>& error) {
    std::ifstream in;
    std::vector<char> buffer;
    if (!openFits(path, in, buffer, error)) return {};
    return readFitsFromReader(in, false, error);
}

Mat ToFloat32Mat(const PixelBuffer& pixels, int width, int height, int bitDepth) {
    Mat m = uninitialisedMat(height, width);
    toFloats(pixels.data(), m.Total(), floatDivisor(bitDepth), m.DataFloat32());
    return m;
}

namespace {

// One output row of the RGGB interpolation: rows up, mid and down around row y (edges
// repeated), each output the mean of the pixel's three interpolated colours.
template <typename Out>
void debayerRow(const double* up, const double* mid, const double* down, int width, int y, Out* out) {
    const bool evenRow = y % 2 == 0;
    for (int x = 0; x < width; ++x) {
        const int left = std::max(x - 1, 0), right = std::min(x + 1, width - 1);
        const double p = mid[x];
        const double cross = (mid[left] + mid[right] + up[x] + down[x]) / 4;
        const double diag = (up[left] + up[right] + down[left] + down[right]) / 4;
        const double horiz = (mid[left] + mid[right]) / 2;
        const double vert = (up[x] + down[x]) / 2;
        double r, g, b;
        const bool evenCol = x % 2 == 0;
        if (evenRow && evenCol) r = p, g = cross, b = diag;
        else if (evenRow) r = horiz, g = p, b = vert;
        else if (evenCol) r = vert, g = p, b = horiz;
        else r = diag, g = cross, b = p;
        out[x] = static_cast<Out>((r + g + b) / 3);
    }
}

}  // namespace

std::vector<double> DebayerRGGB(const std::vector<double>& v, int width, int height) {
    std::vector<double> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto row = [&](int y) { return v.data() + static_cast<size_t>(y) * static_cast<size_t>(width); };
    for (int y = 0; y < height; ++y)
        debayerRow(row(std::max(y - 1, 0)), row(y), row(std::min(y + 1, height - 1)), width, y,
                   out.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
    return out;
}

namespace {

// The RGGB interpolation of a frame streamed over a ring of three normalised rows, so no
// image-sized array of doubles is needed; fill(y, values) writes row y's normalised values.
// Row y + 1 is always filled before output row y is written.
// pixel / (2^bitDepth − 1) in double precision, the values the interpolation works on.
void normaliseForDebayer(const uint16_t* pixels, int width, int bitDepth, double* values) {
    const double divisor = static_cast<double>((uint64_t{1} << bitDepth) - 1);
    for (int x = 0; x < width; ++x) values[x] = static_cast<double>(pixels[x]) / divisor;
}

template <typename Fill>
void debayerStreamed(int width, int height, Mat& m, Fill fill) {
    const size_t w = static_cast<size_t>(width);
    std::vector<double> ring(3 * w);
    auto ringRow = [&](int y) { return ring.data() + static_cast<size_t>(y % 3) * w; };
    if (height > 0) fill(0, ringRow(0));
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height) fill(y + 1, ringRow(y + 1));
        debayerRow(ringRow(std::max(y - 1, 0)), ringRow(y), ringRow(std::min(y + 1, height - 1)), width, y, m.Row(y));
    }
}

}  // namespace

Mat DebayerToMat(const PixelBuffer& pixels, int bitDepth, int width, int height) {
    Mat m = uninitialisedMat(height, width);
    debayerStreamed(width, height, m, [&](int y, double* values) {
        normaliseForDebayer(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width, bitDepth, values);
    });
    return m;
}

namespace {

// The usual 16-bit frame is read into the upper half of the matrix's own storage and
// converted front to back: output element i ends at byte 4i + 4, and the 16-bit value i starts
// at byte 2n + 2i, so no value is overwritten before it has been read.
Mat readShifted16InPlace(std::istream& in, const FitsDataLayout& d, const FitsImageData& img, bool bayer,
                         std::optional<Error>& error) {
    const size_t n = d.Count();
    Mat m = uninitialisedMat(img.Height, img.Width);
    char* raw = reinterpret_cast<char*>(m.DataFloat32()) + 2 * n;
    // The file's bytes land in the upper half; fresh pages of the lower half are backed by a
    // helper meanwhile.
    Prefault lowerHalf(m.DataFloat32(), 2 * n);
    std::string why;
    if (!readFull(in, raw, 2 * n, why)) {
        error = Error{dataReadPrefix(16) + why};
        return {};
    }
    lowerHalf.wait();
    const int zero = static_cast<int>(d.bzero);
    auto pixels = [&](size_t first, size_t count, uint16_t* out) {
        std::memcpy(out, raw + 2 * first, 2 * count);
        shiftBigEndian16(out, count, zero);
    };
    if (bayer) {
        std::vector<uint16_t> row(static_cast<size_t>(img.Width));
        debayerStreamed(img.Width, img.Height, m, [&](int y, double* values) {
            pixels(static_cast<size_t>(y) * row.size(), row.size(), row.data());
            normaliseForDebayer(row.data(), img.Width, img.BitDepth, values);
        });
        return m;
    }
    constexpr size_t kChunk = 4096;
    uint16_t chunk[kChunk];
    const float divisor = floatDivisor(img.BitDepth);
    for (size_t i = 0; i < n; i += kChunk) {
        const size_t count = std::min(kChunk, n - i);
        pixels(i, count, chunk);
        toFloats(chunk, count, divisor, m.DataFloat32() + i);
    }
    return m;
}

}  // namespace

bool FitsFrameReader::Open(const std::string& path, std::optional<Error>& error) {
    return openFits(path, file_, buffer_, error) && Open(file_, error);
}

bool FitsFrameReader::Open(std::istream& in, std::optional<Error>& error) {
    in_ = &in;
    img_ = FitsImageData{};
    layout_ = FitsDataLayout{};
    if (readHeader(in, img_, layout_, error)) return true;
    img_ = FitsImageData{};
    layout_ = FitsDataLayout{};
    return false;
}

Mat FitsFrameReader::ReadNormalised(std::optional<Error>& error) {
    Mat m;
    if (in_ && dataPresent(*in_, layout_, error)) {
        const bool bayer = !img_.Metadata->GetString("BAYERPAT").empty();
        if (layout_.IntegerShift16()) {
            m = readShifted16InPlace(*in_, layout_, img_, bayer, error);
        } else if (readData(*in_, layout_, img_.Pixels, error)) {
            m = bayer ? DebayerToMat(img_.Pixels, img_.BitDepth, img_.Width, img_.Height)
                      : ToFloat32Mat(img_.Pixels, img_.Width, img_.Height, img_.BitDepth);
            img_.Pixels = {};
        }
    }
    in_ = nullptr;
    if (error) {
        img_ = FitsImageData{};
        return {};
    }
    return m;
}

Mat ReadFitsNormalised(const std::string& path, FitsImageData& img, std::optional<Error>& error) {
    FitsFrameReader reader;
    Mat m;
    if (reader.Open(path, error)) m = reader.ReadNormalised(error);
    img = error ? FitsImageData{} : std::move(reader.Image());
    return m;
}

}  // namespace lucidra
