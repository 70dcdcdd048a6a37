/*
 * Tests the lucidra FITS reader, the shared pixel budget and per-thread frame storage, pixel
 * conversions, filters, statistics and the star detector. Many tests compare a fast streaming or
 * fused operation with a plain form written here (referenceSepFilter, kappaSigmaByMasks,
 * referenceDetect), and most of those comparisons demand bit-identical floats, so the fast forms
 * must keep the plain forms' order of arithmetic. FITS input is built in memory by fits16 and read
 * through read() or from a temporary file.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lucidra/detector.h"
#include "lucidra/fits_reader.h"
#include "lucidra/imageutil.h"
#include "lucidra/pixel_budget.h"

namespace lucidra {
namespace {

// One 80-character header record: shorter text is padded with spaces, longer text cut.
std::string rec(const std::string& text) {
    std::string r = text;
    r.resize(80, ' ');
    return r;
}

// A FITS stream from header records and big-endian 16-bit values.
std::string fits16(std::vector<std::string> cards, const std::vector<int16_t>& values) {
    // Records, then END, then space padding up to the next multiple of 2880; a header of exactly
    // 36 records (2880 bytes) gets no padding.
    std::string s;
    for (auto& c : cards) s += rec(c);
    s += rec("END");
    s.resize((s.size() + 2879) / 2880 * 2880, ' ');
    // The cast to uint16_t keeps the two's-complement bits, so -32768 is written as 0x80 0x00.
    for (int16_t v : values) {
        s += static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xff);
        s += static_cast<char>(static_cast<uint16_t>(v) & 0xff);
    }
    return s;
}

// Reads a FITS stream from memory; failures are reported through err.
FitsImageData read(const std::string& bytes, std::optional<Error>& err) {
    std::istringstream in(bytes);
    return readFitsFromReader(in, false, err);
}

// BZERO 32768 maps the signed range onto 0..65535, header lookups ignore case, and a T logical
// reads as "True".
TEST(FitsReader, ScalingHeaderAndErrors) {
    std::optional<Error> err;
    auto img = read(fits16({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3", "NAXIS2  = 1",
                            "BZERO   = 32768", "OBJECT  = 'A/B'", "FLAG    = T"},
                           {-32768, 0, 32767}),
                    err);
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(img.Pixels, (PixelBuffer{0, 32768, 65535}));
    EXPECT_EQ(img.Metadata->GetString("object"), "A");
    EXPECT_EQ(img.Metadata->GetString("FLAG"), "True");
    EXPECT_EQ(img.Metadata->GetDouble("BZERO"), 32768);

    // Without BZERO a negative raw value clamps to 0.
    auto noZero = read(fits16({"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 1"}, {-5, 7}), err);
    EXPECT_EQ(noZero.Pixels, (PixelBuffer{0, 7}));
    // Physical values are raw·BSCALE + BZERO clamped into 0..65535: 30000·2.5 + 0.75 = 75000.75
    // gives 65535, and -1·2.5 + 0.75 = -1.75 gives 0.
    auto scaled = read(fits16({"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3", "NAXIS2  = 1", "BSCALE  = 2.5",
                               "BZERO   = 0.75"},
                              {3, 30000, -1}),
                       err);
    EXPECT_EQ(scaled.Pixels, (PixelBuffer{8, 65535, 0})) << "3·2.5 + 0.75 = 8.25 truncates to 8";

    // END as the 36th record: the data start right after the block.
    std::vector<std::string> cards{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 1", "NAXIS2  = 1"};
    while (cards.size() < 35) cards.push_back("COMMENT filler");
    auto full = read(fits16(cards, {1234}), err);
    ASSERT_FALSE(err);
    EXPECT_EQ(full.Pixels, PixelBuffer{1234});

    // 64-bit integer and 64-bit float data are refused by BITPIX alone.
    for (auto [bitpix, text] : std::vector<std::pair<std::string, std::string>>{{"64", "unsupported BITPIX: 64"},
                                                                                 {"-64", "unsupported BITPIX: -64"}}) {
        err.reset();
        read(fits16({"BITPIX  = " + bitpix, "NAXIS   = 2", "NAXIS1  = 1", "NAXIS2  = 1"}, {}), err);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, text);
    }
    err.reset();
    // A zero axis is invalid, whatever the other axis.
    read(fits16({"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 0", "NAXIS2  = 5"}, {}), err);
    EXPECT_EQ(err->message, "invalid FITS: NAXIS=2, NAXIS1=0, NAXIS2=5");
    err.reset();
    // Four pixels declared, two supplied.
    read(fits16({"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 4", "NAXIS2  = 1"}, {1, 2}), err);
    EXPECT_EQ(err->message, "reading 16-bit pixel data: unexpected EOF");
    err.reset();
    // The first 80 spaces form a record, but the next record has only 20 bytes.
    read(std::string(100, ' '), err);
    EXPECT_EQ(err->message, "reading FITS header record: unexpected EOF");
    err.reset();
    ReadFits("/nonexistent.fits", err);
    EXPECT_EQ(err->message, "opening FITS file: open /nonexistent.fits: no such file or directory");
    // An unterminated quote yields the rest of the text; a doubled quote is left as two quotes,
    // and trailing spaces are trimmed.
    EXPECT_EQ(parseFitsValue("'open"), "open");
    EXPECT_EQ(parseFitsValue("'it''s '"), "it''s");
}

// The direct frame read gives exactly the values of ReadFits followed by the conversion
// frame analysis applies, on the fast 16-bit path and on the general one, and fails alike.
TEST(FitsReader, NormalisedReadMatchesReadThenConvert) {
    const std::string path = testing::TempDir() + "/lucidra_normalised.fits";
    std::vector<int16_t> values;
    // i·7919 mod 65536 spreads the 35 values over the whole int16 range.
    for (int i = 0; i < 7 * 5; ++i) values.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    const std::vector<std::string> axes{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 7", "NAXIS2  = 5"};
    // The axis cards with extra cards appended.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> cards = axes;
        cards.insert(cards.end(), extra.begin(), extra.end());
        return cards;
    };
    struct Case {
        const char* name;
        std::vector<std::string> cards;
    };
    // Unsigned, signed, scaled, and two Bayer patterns: the Bayer cases take the debayering
    // conversion.
    for (const Case& c : {Case{"unsigned", with({"BZERO   = 32768"})}, Case{"signed", with({})},
                          Case{"scaled", with({"BSCALE  = 0.5", "BZERO   = 100"})},
                          Case{"bayer", with({"BZERO   = 32768", "BAYERPAT= 'RGGB'"})},
                          Case{"bayer scaled", with({"BSCALE  = 2", "BAYERPAT= 'GBRG'"})}}) {
        std::ofstream(path, std::ios::binary) << fits16(c.cards, values);
        std::optional<Error> err;
        FitsImageData want = ReadFits(path, err);
        ASSERT_FALSE(err) << c.name;
        // The expected frame follows the choice frame analysis makes: greyscale conversion without
        // BAYERPAT, debayering with it.
        Mat expected = want.Metadata->GetString("BAYERPAT").empty()
                           ? ToFloat32Mat(want.Pixels, want.Width, want.Height, want.BitDepth)
                           : DebayerToMat(want.Pixels, want.BitDepth, want.Width, want.Height);
        FitsImageData got;
        Mat m = ReadFitsNormalised(path, got, err);
        ASSERT_FALSE(err) << c.name;
        EXPECT_EQ(got.Width, 7);
        EXPECT_EQ(got.Height, 5);
        EXPECT_EQ(got.Metadata->Headers, want.Metadata->Headers);
        // The direct read fills no raw pixel buffer; only the returned Mat holds the image.
        EXPECT_TRUE(got.Pixels.empty());
        for (size_t i = 0; i < m.Total(); ++i)
            ASSERT_EQ(m.DataFloat32()[i], expected.DataFloat32()[i]) << c.name << " at " << i;
    }

    // A truncated frame: the same errors as ReadFits, nothing returned.
    for (auto [kept, text] : {std::pair{0, "reading 16-bit pixel data: EOF"}, {40, "reading 16-bit pixel data: unexpected EOF"}}) {
        std::string bytes = fits16(with({"BZERO   = 32768"}), values);
        bytes.resize(2880 + static_cast<size_t>(kept));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::optional<Error> err;
        ReadFits(path, err);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, text);
        err.reset();
        FitsImageData got;
        Mat m = ReadFitsNormalised(path, got, err);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, text);
        EXPECT_TRUE(m.Empty());
        // On failure no metadata is handed back either.
        EXPECT_FALSE(got.Metadata);
    }
    // A header promising far more than the file holds fails without reserving the memory.
    for (auto [bitpix, text] : {std::pair{"64", "unsupported BITPIX: 64"}, {"8", "reading 8-bit pixel data: EOF"},
                                {"-32", "reading -32 float pixel data: EOF"}}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << fits16({std::string("BITPIX  = ") + bitpix, "NAXIS   = 2", "NAXIS1  = 16000", "NAXIS2  = 16000"}, {});
        std::optional<Error> err;
        FitsImageData got;
        ReadFitsNormalised(path, got, err);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, text);
    }
}

// Headers crafted to make the reader size memory by numbers it cannot hold: every one is
// refused from the header alone, by the stream reader and by the frame reader over a sparse
// file as large as the header claims (so a size check against the file proves nothing).
TEST(FitsReader, CraftedGeometryIsRefusedBeforeAnythingIsSized) {
    // The shared tail of every size refusal, naming both limits.
    const std::string tooLarge = " (at most 131072 pixels a side and 268435456 in all)";
    struct Case {
        const char* name;
        std::vector<std::string> cards;
        uint64_t claimedDataBytes;
        std::string error;
    };
    // 4294968296 is 2^32 + 1000 and would wrap to 1000 in 32 bits; 65536 × 65537 is 65536 past
    // 2^32 pixels; 131073 is one past the side limit. A width past int64 reads as 0 and is
    // reported as invalid, and BITPIX is refused before the size of a huge frame is looked at.
    const std::vector<Case> cases{
        {"width wraps a 32-bit int", {"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 4294968296", "NAXIS2  = 1"},
         (uint64_t{1} << 33) + 2000, "image too large: NAXIS1=4294968296, NAXIS2=1" + tooLarge},
        {"product past 2^32", {"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 65536", "NAXIS2  = 65537"},
         uint64_t{65536} * 65537 * 2, "image too large: NAXIS1=65536, NAXIS2=65537" + tooLarge},
        {"16 TB", {"BITPIX  = -32", "NAXIS   = 2", "NAXIS1  = 2000000", "NAXIS2  = 2000000"}, 0,
         "image too large: NAXIS1=2000000, NAXIS2=2000000" + tooLarge},
        {"one side past the limit", {"BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 131073", "NAXIS2  = 1"}, 131073,
         "image too large: NAXIS1=131073, NAXIS2=1" + tooLarge},
        {"negative width", {"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = -4", "NAXIS2  = -2"}, 16,
         "invalid FITS: NAXIS=2, NAXIS1=-4, NAXIS2=-2"},
        {"negative height", {"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 4", "NAXIS2  = -2147483648"}, 16,
         "invalid FITS: NAXIS=2, NAXIS1=4, NAXIS2=-2147483648"},
        {"width past int64", {"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 99999999999999999999", "NAXIS2  = 1"}, 16,
         "invalid FITS: NAXIS=2, NAXIS1=0, NAXIS2=1"},
        {"one axis", {"BITPIX  = 16", "NAXIS   = 1", "NAXIS1  = 4", "NAXIS2  = 4"}, 32,
         "invalid FITS: NAXIS=1, NAXIS1=4, NAXIS2=4"},
        {"unsupported BITPIX on a huge frame", {"BITPIX  = 64", "NAXIS   = 2", "NAXIS1  = 9000000", "NAXIS2  = 9000000"},
         0, "unsupported BITPIX: 64"},
        {"odd BITPIX", {"BITPIX  = 12", "NAXIS   = 2", "NAXIS1  = 4", "NAXIS2  = 4"}, 32, "unsupported BITPIX: 12"},
    };
    const std::string path = testing::TempDir() + "/lucidra_crafted.fits";
    for (const Case& c : cases) {
        std::optional<Error> err;
        read(fits16(c.cards, {}), err);
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->message, c.error) << c.name;

        // The file is extended sparsely so its length matches what the header claims; the refusal
        // must still come from the header.
        const std::string header = fits16(c.cards, {});
        std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
        std::filesystem::resize_file(path, header.size() + c.claimedDataBytes);
        err.reset();
        FitsImageData img;
        Mat m = ReadFitsNormalised(path, img, err);
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->message, c.error) << c.name;
        EXPECT_TRUE(m.Empty());
    }
    std::filesystem::remove(path);

    // The limits themselves are inclusive.
    auto layout = [](int64_t w, int64_t h) {
        FitsDataLayout d;
        d.naxis = 2, d.naxis1 = w, d.naxis2 = h, d.bitpix = 16;
        return d;
    };
    // kMaxPixels / kMaxAxis = 268435456 / 131072 = 2048, so 131072 × 2048 is exactly at both
    // limits and accepted, while 2049 rows or a 131073-pixel side are refused.
    EXPECT_FALSE(checkFitsLayout(layout(kMaxAxis, kMaxPixels / kMaxAxis)));
    EXPECT_FALSE(checkFitsLayout(layout(1, kMaxAxis)));
    EXPECT_TRUE(checkFitsLayout(layout(kMaxAxis, kMaxPixels / kMaxAxis + 1)));
    EXPECT_TRUE(checkFitsLayout(layout(kMaxAxis + 1, 1)));
}

// The header must end within its first MiB, as the scanner requires; a cube is read as its
// first plane, however many planes it declares.
TEST(FitsReader, HeaderWithoutEndAndCubes) {
    // Over 3 MiB of records and no END.
    std::string endless;
    for (const char* c : {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 1"}) endless += rec(c);
    while (endless.size() < (size_t{3} << 20)) endless += rec("COMMENT no end in sight");
    std::optional<Error> err;
    read(endless, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "reading FITS header record: no END record in the first 1048576 bytes");

    // END as the last record that fits in the first MiB is still found.
    std::string justInside = endless.substr(0, kMaxHeaderBytes - kMaxHeaderBytes % 80 - 80) + rec("END");
    justInside.resize((justInside.size() + 2879) / 2880 * 2880, ' ');
    justInside += std::string("\x00\x05\x00\x06", 4);
    err.reset();
    auto inside = read(justInside, err);
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(inside.Pixels, (PixelBuffer{5, 6}));

    err.reset();
    // NAXIS3 of a billion is accepted because only the 2 × 2 first plane is read.
    auto cube = read(fits16({"BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 2", "NAXIS2  = 2", "NAXIS3  = 1000000000"},
                            {1, 2, 3, 4}),
                     err);
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(cube.Pixels, (PixelBuffer{1, 2, 3, 4}));
}

// Frames in flight are bounded together: a reservation waits until it fits, and one larger
// than the whole budget goes alone.
TEST(PixelBudget, WaitsForRoomAndLetsAnOversizedFrameGoAlone) {
    // A 60-pixel hold is taken first; the thread's second 60 must wait for it to be released.
    PixelBudget budget(100);
    std::optional<PixelBudget::Hold> a(budget.reserve(60));
    std::atomic<bool> gotB{false};
    std::thread t([&] {
        auto b = budget.reserve(60);
        gotB = true;
    });
    // Gives the thread time to block before the budget is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(gotB) << "60 + 60 exceeds 100";
    EXPECT_EQ(budget.inFlight(), 60u);
    a.reset();
    t.join();
    EXPECT_TRUE(gotB);
    EXPECT_EQ(budget.inFlight(), 0u);
    { auto huge = budget.reserve(1000); EXPECT_EQ(budget.inFlight(), 1000u); }
    EXPECT_EQ(budget.inFlight(), 0u);
    // The shared budget holds at least one frame at the pixel limit.
    EXPECT_GE(framePixelBudget().capacity(), static_cast<size_t>(kMaxPixels));
}

TEST(FrameStorage, LargeBlocksAreReusedByTheThreadThatFreedThem) {
    // 5 MiB rounds up to 6 MiB, and so does 5 MiB + 1000.
    const size_t big = size_t{5} << 20;
    void* a = allocateFrameBytes(big);
    freeFrameBytes(a, big);
    void* b = allocateFrameBytes(big + 1000);  // the same 2 MiB-rounded size
    EXPECT_EQ(b, a);
    std::thread([&] {
        freeFrameBytes(b, big + 1000);  // kept by this thread, freed when it ends
        void* c = allocateFrameBytes(big);
        EXPECT_EQ(c, b);
        freeFrameBytes(c, big);
    }).join();
    // The block last freed went to the other thread, so no equality is expected for d.
    void* d = allocateFrameBytes(big);
    freeFrameBytes(d, big);
    releaseFrameStorage();
}

TEST(Conversions, DivisorsAndDebayer) {
    // 8-bit greyscale divides by 256 while the 8-bit debayer path gives 255 as 1.0.
    EXPECT_FLOAT_EQ(ToFloat32Mat({255}, 1, 1, 8).At(0, 0), 255.0f / 256);
    EXPECT_FLOAT_EQ(DebayerToMat({255}, 8, 1, 1).At(0, 0), 1.0f);
    EXPECT_EQ(DebayerRGGB({0.6}, 1, 1), std::vector<double>{0.6 * 3 / 3});
    // 2×2 RGGB: R=1 G=0.5 G=0.5 B=0 → each pixel averages its three estimates.
    auto g = DebayerRGGB({1, 0.5, 0.5, 0}, 2, 2);
    // Red site: red 1, green (1 + 0.5 + 1 + 0.5) / 4 with the clamped neighbours, blue 0.5.
    EXPECT_DOUBLE_EQ(g[0], (1 + 0.75 + 0.5) / 3.0);
    // Blue site: red 0.5, green 0.25, blue 0.
    EXPECT_DOUBLE_EQ(g[3], (0.5 + 0.25 + 0) / 3.0);

    // The streamed frame interpolation equals the whole-array one, edges and odd sizes included.
    for (auto [w, h] : {std::pair{7, 5}, {1, 4}, {6, 1}, {2, 3}}) {
        PixelBuffer raw;
        std::vector<double> values;
        for (int i = 0; i < w * h; ++i) {
            raw.push_back(static_cast<uint16_t>((i * 7919 + 13) % 65536));
            values.push_back(raw.back() / 65535.0);
        }
        auto grey = DebayerRGGB(values, w, h);
        Mat m = DebayerToMat(raw, 16, w, h);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(m.DataFloat32()[i], static_cast<float>(grey[static_cast<size_t>(i)])) << w << "x" << h << " at " << i;
    }
}

TEST(Filters, MirroredBordersAndKernels) {
    // Mirroring does not repeat the edge pixel: with 5 pixels, -1 maps to 1 and 5 maps to 3.
    EXPECT_EQ(reflectIndex(-2, 5), 2);
    EXPECT_EQ(reflectIndex(-1, 5), 1);
    EXPECT_EQ(reflectIndex(5, 5), 3);
    EXPECT_EQ(reflectIndex(6, 5), 2);
    Mat k = getGaussianKernel1D(7, 7 * 0.159758);
    float sum = 0;
    for (int i = 0; i < 7; ++i) sum += k.DataFloat32()[i];
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(k.DataFloat32()[0], k.DataFloat32()[6]);
    EXPECT_GT(k.DataFloat32()[3], k.DataFloat32()[2]);

    // An impulse at column 1 and distinct taps show where each tap lands: tap i reads offset i -
    // 2, unflipped, with mirrored borders. At x = 0 the offsets -2..2 read columns 2, 1, 0, 1, 2,
    // so taps 1 and 3 hit the impulse.
    Mat row = NewMatWithSize(1, 8);
    row.At(0, 1) = 1;
    Mat kx = NewMatWithSize(5, 1), one = NewMatWithSize(1, 1);
    for (int i = 0; i < 5; ++i) kx.DataFloat32()[i] = static_cast<float>(i + 1);  // distinguishable taps
    one.DataFloat32()[0] = 1;
    Mat out;
    sepFilter2DReflect(row, out, kx, one);
    const float* kk = kx.DataFloat32();
    EXPECT_FLOAT_EQ(out.At(0, 0), kk[1] + kk[3]);
    EXPECT_FLOAT_EQ(out.At(0, 1), kk[0] + kk[2]);
    EXPECT_FLOAT_EQ(out.At(0, 2), kk[1]);
    EXPECT_FLOAT_EQ(out.At(0, 3), kk[0]);

    Mat flat = NewMatWithSize(9, 11);
    for (size_t i = 0; i < flat.Total(); ++i) flat.DataFloat32()[i] = 0.25f;
    Mat smooth;
    // A constant image stays constant because the kernel sums to 1 and the borders mirror the same
    // value.
    ConvolveGaussian(flat, smooth, 9);
    for (size_t i = 0; i < smooth.Total(); ++i) EXPECT_NEAR(smooth.DataFloat32()[i], 0.25f, 1e-6);
    EXPECT_DEATH(ConvolveGaussian(flat, smooth, 4), "kernelSize must be a positive odd number >= 3");

    // One bright pixel is replaced by its neighbourhood median at both window sizes.
    flat.At(4, 5) = 1;
    Mat med;
    medianBlur(flat, med, 3);
    EXPECT_FLOAT_EQ(med.At(4, 5), 0.25f);
    medianBlur(flat, med, 5);
    EXPECT_FLOAT_EQ(med.At(4, 5), 0.25f);

    // Level 1 spreads the five B3 taps two apart with zeros between, giving 9 taps: centre 3/8,
    // index 2 1/4, index 1 0.
    auto b3 = GetB3SplineFilter(1);
    EXPECT_EQ(b3.rows, 9);
    EXPECT_FLOAT_EQ(b3.DataFloat32()[4], 3.0f / 8);
    EXPECT_FLOAT_EQ(b3.DataFloat32()[2], 1.0f / 4);
    EXPECT_FLOAT_EQ(b3.DataFloat32()[1], 0.0f);
}

// Straightforward forms of the separable filter and the thresholded hot-pixel filter, with
// image-sized buffers, to check the streaming forms against.
Mat referenceSepFilter(const Mat& src, const Mat& kx, const Mat& ky) {
    const int rows = src.rows, cols = src.cols, nx = kx.rows, ny = ky.rows;
    Mat tmp = NewMatWithSize(rows, cols), out = NewMatWithSize(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            float sum = 0;
            for (int i = 0; i < nx; ++i)
                if (kx.DataFloat32()[i] != 0) sum += src.At(y, reflectIndex(x + i - nx / 2, cols)) * kx.DataFloat32()[i];
            tmp.At(y, x) = sum;
        }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            float sum = 0;
            for (int j = 0; j < ny; ++j)
                if (ky.DataFloat32()[j] != 0) sum += tmp.At(reflectIndex(y + j - ny / 2, rows), x) * ky.DataFloat32()[j];
            out.At(y, x) = sum;
        }
    return out;
}

TEST(Filters, StreamingFormsMatchTheStraightforwardOnes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    // Sizes include a single pixel and images shorter than the kernels.
    for (auto [rows, cols] : std::vector<std::pair<int, int>>{{1, 1}, {2, 9}, {5, 3}, {8, 40}, {37, 29}, {64, 70}}) {
        Mat img = NewMatWithSize(rows, cols);
        for (size_t i = 0; i < img.Total(); ++i) img.DataFloat32()[i] = u(rng);
        std::vector<Mat> kernels{getGaussianKernel1D(7, 7 * 0.159758), getGaussianKernel1D(9, 9 * 0.159758)};
        for (int l = 0; l < 4; ++l) kernels.push_back(GetB3SplineFilter(l));
        for (const Mat& k : kernels) {
            // Exact equality is required, in a separate output and in place.
            Mat want = referenceSepFilter(img, k, k);
            Mat got;
            sepFilter2DReflect(img, got, k, k);
            Mat inPlace = Clone(img);
            sepFilter2DReflect(inPlace, inPlace, k, k);
            for (size_t i = 0; i < want.Total(); ++i) {
                ASSERT_EQ(got.DataFloat32()[i], want.DataFloat32()[i]) << rows << "x" << cols << " k" << k.rows << " @" << i;
                ASSERT_EQ(inPlace.DataFloat32()[i], want.DataFloat32()[i]) << "in place";
            }
        }
        // The streamed structure map equals residual, clamped difference and smoothing done
        // one after another, for ring sizes above and below the image height.
        for (auto [layers, k] : std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 5}, {4, 9}, {5, 11}}) {
            Mat work = Clone(img);
            Mat residual = ComputeResidualAtrousB3SplineDyadicWaveletLayer(work, layers);
            SubtractInPlace(work, residual);
            ConvolveGaussian(work, work, k);
            Mat got;
            SmoothedWaveletDetail(img, got, layers, k);
            Mat inPlace = Clone(img);
            SmoothedWaveletDetail(inPlace, inPlace, layers, k);
            for (size_t i = 0; i < work.Total(); ++i) {
                ASSERT_EQ(got.DataFloat32()[i], work.DataFloat32()[i]) << rows << "x" << cols << " layers " << layers << " @" << i;
                ASSERT_EQ(inPlace.DataFloat32()[i], work.DataFloat32()[i]) << "in place";
            }
        }
        // Hot pixels: the median of the original image replaces outliers.
        Mat hot = Clone(img), med;
        medianBlur(img, med, 3);
        int64_t n = hotpixelFilterWithThresholding(hot, 0.3);
        int64_t want = 0;
        for (size_t i = 0; i < img.Total(); ++i) {
            bool replace = std::fabs(img.DataFloat32()[i] - med.DataFloat32()[i]) > 0.3f;
            want += replace;
            ASSERT_EQ(hot.DataFloat32()[i], replace ? med.DataFloat32()[i] : img.DataFloat32()[i]) << i;
        }
        EXPECT_EQ(n, want);
        // The filter streamed into the smoothing equals the two steps one after the other,
        // for smoothing sizes whose rings are above and below the image height.
        for (int k : {3, 7, 11}) {
            Mat steps = Clone(img);
            const int64_t stepCount = hotpixelFilterWithThresholding(steps, 0.3);
            ConvolveGaussian(steps, steps, k);
            Mat fused = Clone(img);
            EXPECT_EQ(hotpixelFilterAndSmooth(fused, 0.3, k), stepCount) << rows << "x" << cols << " k" << k;
            for (size_t i = 0; i < steps.Total(); ++i)
                ASSERT_EQ(fused.DataFloat32()[i], steps.DataFloat32()[i]) << rows << "x" << cols << " k" << k << " @" << i;
        }
    }
}

TEST(Statistics, HistogramAndKappaSigma) {
    // A constant 0.5 lands in one 1/65536-wide bucket whose midpoint is reported as the median;
    // fields not requested stay 0.
    Mat half = NewMatWithSize(4, 4);
    for (size_t i = 0; i < half.Total(); ++i) half.DataFloat32()[i] = 0.5f;
    auto s = CalculateStatisticsHistogram(half, false, std::nullopt, std::nullopt, StatMedian);
    EXPECT_DOUBLE_EQ(s.Median, 0.5 + 0.5 / 65536);
    EXPECT_EQ(s.String(), "{Median=0.500008, MAD=0.000000, Mean=0.000000, StdDev=0.000000}");
    // A constant image converges on the second pass with zero sigma, and an all-black image gives
    // zero mean and sigma.
    auto ks = KappaSigmaNoiseEstimate(half, 5, 4.0, 1e-5);
    EXPECT_EQ(ks.passes, 2);
    EXPECT_EQ(ks.sigma, 0);
    Mat black = NewMatWithSize(4, 4);
    auto kb = KappaSigmaNoiseEstimate(black, 5, 4.0, 1e-5);
    EXPECT_EQ(kb.sigma, 0);
    EXPECT_EQ(kb.mean, 0);
    Mat mask;
    // Both bounds are inclusive, so all 16 pixels count.
    inRangeScalar(half, mask, 0.5f, 0.5f);
    EXPECT_EQ(countNonZero(mask), 16);
    Mat a = NewMatWithSize(1, 3), b = NewMatWithSize(1, 3);
    a.DataFloat32()[0] = 0.2f;
    a.DataFloat32()[1] = NAN;
    a.DataFloat32()[2] = 2.0f;
    b.DataFloat32()[0] = 0.5f;
    // The difference is clamped to 0..1: 0.2 - 0.5 gives 0 and 2.0 - 0 gives 1; NaN stays NaN.
    SubtractInPlace(a, b);
    EXPECT_EQ(a.DataFloat32()[0], 0.0f);
    EXPECT_TRUE(std::isnan(a.DataFloat32()[1]));
    EXPECT_EQ(a.DataFloat32()[2], 1.0f);
}

// The whole-image linear histogram takes a faster route than the ranged one; both must put
// every value, bucket edges included, in the same bucket.
TEST(Statistics, LinearBucketsAtTheirEdges) {
    // Negatives, negative zero, a subnormal, values just below and at bucket edges, 1, and values
    // far above 1.
    std::vector<float> values{-0.5f, -0.0f, 0.0f, 1e-40f, std::nextafter(1.0f / 65536, 0.0f), 1.0f / 65536,
                              0.5f, std::nextafter(0.5f, 0.0f), 65534.0f / 65536, std::nextafter(65535.0f / 65536, 0.0f),
                              65535.0f / 65536, std::nextafter(1.0f, 0.0f), 1.0f, 2.0f, 1e30f};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) values.push_back(unit(rng));
    Mat m = NewMatWithSize(1, static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), m.DataFloat32());
    const int all = StatMedian | StatMAD | StatMean | StatStdDev;
    auto whole = CalculateStatisticsHistogram(m, false, std::nullopt, std::nullopt, all);
    auto ranged = CalculateStatisticsHistogram(m, false, std::pair{-1e38, 1e38}, std::nullopt, all);
    EXPECT_EQ(whole.Median, ranged.Median);
    EXPECT_EQ(whole.MAD, ranged.MAD);
    EXPECT_EQ(whole.Mean, ranged.Mean);
    EXPECT_EQ(whole.StdDev, ranged.StdDev);
    // The mean of a single value is its bucket index over 65536, so this checks the bucket chosen
    // for every edge value.
    for (float v : values) {
        Mat one = NewMatWithSize(1, 1);
        one.At(0, 0) = v;
        EXPECT_EQ(CalculateStatisticsHistogram(one, false, std::nullopt, std::nullopt, StatMean).Mean,
                  computeBucketIndex(false, 65536, v, 0, 0) / 65536.0)
            << v;
    }
}

// The estimate as its definition reads: whole-image mean and deviation, then masks of the
// positive elements up to the clip level with a second pass around each mean.
KappaSigmaResult kappaSigmaByMasks(const Mat& m, int passLimit, double kappa, double tolerance) {
    // Pass 1 is the whole image; each later pass masks values from the smallest positive float up
    // to the clip.
    auto [mean, sigma] = matMeanStdDev(m);
    int passes = 1;
    while (passes < passLimit) {
        const float clip = static_cast<float>(mean + kappa * sigma);
        Mat mask;
        inRangeScalar(m, mask, 1.4e-45f, clip - 1.4e-45f);
        auto [newMean, newSigma] = meanStdDevWithMask(m, mask);
        ++passes;
        const double prev = mean;
        const bool converged = std::fabs(newSigma - sigma) <= tolerance;
        mean = newMean;
        sigma = newSigma;
        // On convergence the returned mean is the one before this pass, while sigma is the new
        // one.
        if (converged) return {passes, sigma, prev};
    }
    return {passes, sigma, mean};
}

TEST(Statistics, KappaSigmaMatchesItsDefinition) {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.004f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float background : {0.05f, 0.6f, 0.002f}) {
        // Three backgrounds near black, mid-grey and almost zero, with 1% bright outliers clamped
        // to 1.
        Mat m = NewMatWithSize(211, 307);  // not a multiple of the lane count
        for (size_t i = 0; i < m.Total(); ++i) {
            float v = background + noise(rng);
            if (unit(rng) < 0.01f) v += unit(rng);  // stars and hot pixels
            m.DataFloat32()[i] = std::clamp(v, 0.0f, 1.0f);
        }
        for (int limit : {1, 2, 5}) {
            // Limit 1 stops after the whole-image pass; 2 and 5 exercise the clipped passes.
            auto got = KappaSigmaNoiseEstimate(m, limit, 4.0, 1e-5);
            auto want = kappaSigmaByMasks(m, limit, 4.0, 1e-5);
            EXPECT_EQ(got.passes, want.passes) << background << " " << limit;
            EXPECT_NEAR(got.sigma, want.sigma, 1e-12 * want.sigma) << background << " " << limit;
            EXPECT_NEAR(got.mean, want.mean, 1e-12 * want.mean) << background << " " << limit;
        }
    }
}

TEST(MatViews, RegionSharesStorage) {
    Mat m = NewMatWithSize(4, 4);
    // Rect holds two corners with the end exclusive, so {1, 1, 3, 3} is a 2 × 2 view into m.
    Mat v = Region(m, Rect{1, 1, 3, 3});
    SetToZero(v);
    v.At(0, 0) = 7;
    EXPECT_EQ(m.At(1, 1), 7);
    // A clone is compact (stride 2) and no longer shares m's storage.
    Mat c = Clone(v);
    EXPECT_EQ(c.stride, 2);
    c.At(0, 0) = 1;
    EXPECT_EQ(m.At(1, 1), 7);
    // Closing the view empties it but leaves the parent's data.
    Close(v);
    EXPECT_EQ(v.rows, 0);
    EXPECT_TRUE(m.data);
}

// Draws a Gaussian star of given sigma and peak at (cx, cy).
void star(Mat& m, double cx, double cy, double sigma, double peak) {
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            m.At(y, x) += static_cast<float>(peak * std::exp(-d2 / (2 * sigma * sigma)));
        }
}

Mat noisyFrame(int rows, int cols, unsigned seed) {
    Mat m = NewMatWithSize(rows, cols);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.05f, 0.002f);
    for (size_t i = 0; i < m.Total(); ++i) m.DataFloat32()[i] = noise(rng);
    return m;
}

TEST(Detect, FindsGaussianStarsWithConsistentHFR) {
    // Four equal stars of sigma 2, one bright star clipped at 1.0 to saturate, and a hot pixel.
    Mat frame = noisyFrame(200, 240, 3);
    const double sigma = 2.0;
    std::vector<std::pair<double, double>> where{{40.3, 50.6}, {120.7, 60.2}, {190.1, 150.4}, {70.5, 160.8}};
    for (auto [x, y] : where) star(frame, x, y, sigma, 0.4);
    star(frame, 150, 100, 3.0, 1.5);  // saturated: clipped at full scale below
    for (size_t i = 0; i < frame.Total(); ++i) frame.DataFloat32()[i] = std::min(frame.DataFloat32()[i], 1.0f);
    frame.At(20, 20) = 0.9f;            // hot pixel
    std::optional<Error> err;
    auto result = Detect(frame, NewStarDetectorParams(1.0), err);
    ASSERT_FALSE(err);
    ASSERT_EQ(result.DetectedStars.size(), where.size()) << "saturated " << result.Metrics->SaturatedBounds.size();
    EXPECT_EQ(result.Metrics->SaturatedBounds.size(), 1u);
    EXPECT_GT(result.Metrics->HotpixelCount, 0);
    // The hot pixel, filtered in place, falls back near the 0.05 background.
    EXPECT_NEAR(frame.At(20, 20), 0.05f, 0.01f) << "the caller's image is filtered in place";
    for (const auto& s : result.DetectedStars) {
        bool near = false;
        for (auto [x, y] : where) near = near || std::hypot(s->Center.X - x, s->Center.Y - y) < 0.5;
        EXPECT_TRUE(near) << s->Center.X << "," << s->Center.Y;
        // A Gaussian's half-flux radius is σ·sqrt(2 ln 2) ≈ 1.18σ; smoothing and the clipped
        // wings move it somewhat.
        EXPECT_GT(s->HFR, 1.5);
        EXPECT_LT(s->HFR, 4.0);
    }
    double first = result.DetectedStars.front()->HFR;
    for (const auto& s : result.DetectedStars) EXPECT_NEAR(s->HFR, first, 0.3) << "equal stars, equal HFR";
}

TEST(Detect, SubAreaLeavesTheImageAloneAndBlackFindsNothing) {
    Mat frame = noisyFrame(100, 100, 5);
    star(frame, 60, 60, 2.0, 0.4);
    frame.At(10, 10) = 0.9f;
    auto p = NewStarDetectorParams(1.0);
    // Only the lower right quarter is searched; the hot pixel at (10, 10) lies outside it and is
    // left untouched.
    p.DetectionArea = Area{0.5, 0.5, 0.5, 0.5};
    std::optional<Error> err;
    auto r = Detect(frame, p, err);
    EXPECT_EQ(frame.At(10, 10), 0.9f);
    ASSERT_EQ(r.DetectedStars.size(), 1u);
    EXPECT_NEAR(r.DetectedStars[0]->Center.X, 60, 0.5);
    // Fractions 0.5, 0.5, 0.5, 0.5 of a 100 × 100 frame give corners (50, 50) and (100, 100).
    EXPECT_EQ(r.Debug->DetectionROI, (Rect{50, 50, 100, 100}));

    Mat black = NewMatWithSize(50, 50);
    auto none = Detect(black, NewStarDetectorParams(1.0), err);
    EXPECT_TRUE(none.DetectedStars.empty());
    EXPECT_EQ(none.Metrics->StructureCandidates, 0);

    // A hot-pixel radius other than 1 is an error.
    p = NewStarDetectorParams(1.0);
    p.HotpixelFilterRadius = 2;
    Detect(black, p, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "only hotpixel filter radius of 1 currently supported");
}

// The pipeline as its steps read, from the public operations with a copy for every image:
// the reference for the fused, in-place form Detect takes.
std::vector<std::shared_ptr<Star>> referenceDetect(Mat image, const StarDetectorParams& p, StarDetectorMetrics& metrics) {
    // Without thresholding every pixel takes its 3 × 3 median and nothing is counted; with it,
    // only pixels whose difference from the median exceeds the threshold are replaced and counted.
    auto hotPixels = [&](Mat& m) -> int64_t {
        if (!p.HotpixelThresholding) {
            Mat med;
            medianBlur(m, med, 3);
            CopyMatTo(med, m);
            return 0;
        }
        Mat med, diff, mask;
        medianBlur(m, med, 3);
        absDiff(m, med, diff);
        thresholdBinary(diff, mask, static_cast<float>(p.HotpixelThreshold), 1.0f);
        matCopyToWithMask(med, m, mask);
        return countNonZero(mask);
    };
    const int smoothing = 2 * p.NoiseReductionRadius + 1;
    bool filtered = false, smoothed = false;
    const bool smoothSource = p.NoiseReductionRadius > 0 && p.NoiseReductionOnSource;
    // Hot pixels come out of the source when filtering is on or the source is to be smoothed;
    // otherwise they are removed from the structure copy alone.
    if (p.HotpixelFiltering || smoothSource) {
        metrics.HotpixelCount = hotPixels(image);
        filtered = true;
        if (smoothSource) {
            ConvolveGaussian(image, image, smoothing);
            smoothed = true;
        }
    }
    Mat structure;
    CopyMatTo(image, structure);
    if (!filtered && !smoothed) metrics.HotpixelCount = hotPixels(structure);
    // The structure copy is smoothed only if the source was not.
    if (p.NoiseReductionRadius > 0 && !smoothed) ConvolveGaussian(structure, structure, smoothing);
    Mat work;
    CopyMatTo(structure, work);
    // Noise is estimated on the structure image before the wavelet residual is taken away.
    auto noise = KappaSigmaNoiseEstimate(structure, 5, p.NoiseClippingMultiplier, 1e-5);
    Mat residual = ComputeResidualAtrousB3SplineDyadicWaveletLayer(work, p.StructureLayers);
    SubtractInPlace(work, residual);
    // The detail above the residual is smoothed over 2·layers + 1 and made binary at median +
    // multiplier·sigma, giving the map the star scan grows regions from.
    ConvolveGaussian(work, work, 2 * p.StructureLayers + 1);
    auto stats = CalculateStatisticsHistogram(work, false, std::nullopt, std::nullopt, StatMedian);
    thresholdBinary(work, work, static_cast<float>(stats.Median + p.NoiseClippingMultiplier * noise.sigma), 1.0f);
    std::atomic<bool> never{false};
    return scanStars(image, p, noise.sigma, work, metrics, never);
}

TEST(Detect, MatchesTheStepByStepPipeline) {
    Mat frame = noisyFrame(180, 230, 11);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(8, 170), peak(0.05, 0.9), width(1.0, 2.5);
    // Every other star shifts 50 columns right to spread 25 random stars over the frame.
    for (int i = 0; i < 25; ++i) star(frame, at(rng) + 50 * (i % 2), at(rng), width(rng), peak(rng));
    for (size_t i = 0; i < frame.Total(); ++i) frame.DataFloat32()[i] = std::min(frame.DataFloat32()[i], 1.0f);
    frame.At(30, 40) = 0.95f;

    auto plain = NewStarDetectorParams(1.0);
    auto structureOnly = plain;  // the source left alone; the structure image filtered itself
    structureOnly.HotpixelFiltering = false;
    structureOnly.NoiseReductionOnSource = false;
    auto roughSource = plain;  // hot pixels removed from the source, smoothing only for the structure
    roughSource.NoiseReductionOnSource = false;
    auto median = plain;
    median.HotpixelThresholding = false;
    // Each parameter set must give identical stars, metrics and filtered caller image, field by
    // field.
    for (const auto& [name, p] : {std::pair{"defaults", plain}, {"structure only", structureOnly},
                                  {"rough source", roughSource}, {"median", median}}) {
        Mat mine = Clone(frame), theirs = Clone(frame);
        std::optional<Error> err;
        auto got = Detect(mine, p, err);
        ASSERT_FALSE(err);
        StarDetectorMetrics want;
        auto stars = referenceDetect(theirs, p, want);
        ASSERT_GT(stars.size(), 5u) << name;
        ASSERT_EQ(got.DetectedStars.size(), stars.size()) << name;
        for (size_t i = 0; i < stars.size(); ++i) {
            const Star &a = *got.DetectedStars[i], &b = *stars[i];
            EXPECT_EQ(a.Center.X, b.Center.X) << name << " star " << i;
            EXPECT_EQ(a.Center.Y, b.Center.Y) << name << " star " << i;
            EXPECT_EQ(a.StarBoundingBox, b.StarBoundingBox) << name << " star " << i;
            EXPECT_EQ(a.Background, b.Background) << name << " star " << i;
            EXPECT_EQ(a.Flux, b.Flux) << name << " star " << i;
            EXPECT_EQ(a.PeakBrightness, b.PeakBrightness) << name << " star " << i;
            EXPECT_EQ(a.HFR, b.HFR) << name << " star " << i;
        }
        const StarDetectorMetrics& m = *got.Metrics;
        EXPECT_EQ(m.StructureCandidates, want.StructureCandidates) << name;
        EXPECT_EQ(m.HotpixelCount, want.HotpixelCount) << name;
        EXPECT_EQ(m.SaturatedPixelCount, want.SaturatedPixelCount) << name;
        EXPECT_EQ(m.TooSmall, want.TooSmall) << name;
        EXPECT_EQ(m.LowSensitivityBounds, want.LowSensitivityBounds) << name;
        for (size_t i = 0; i < frame.Total(); ++i)
            ASSERT_EQ(mine.DataFloat32()[i], theirs.DataFloat32()[i]) << name << ": the caller's image at " << i;
    }
}

TEST(Candidates, GrowthQuirksAndRejections) {
    auto p = NewStarDetectorParams(1.0);
    std::atomic<bool> never{false};
    // Runs the candidate scan on a map and a source, returning only the metrics.
    auto scan = [&](const Mat& map, const Mat& src) {
        StarDetectorMetrics m;
        Mat work = Clone(map);  // the scan erases what it grows
        scanStars(src, p, 0.01, work, m, never);
        return m;
    };
    Mat src = NewMatWithSize(30, 30);
    // A diagonal line down and to the right: one region, 10 of 100 box pixels.
    Mat right = NewMatWithSize(30, 30);
    // Growth links a pixel to the one down and to the right: one region whose 10 × 10 box holds 10
    // pixels.
    for (int i = 0; i < 10; ++i) right.At(5 + i, 5 + i) = 1;
    auto mr = scan(right, src);
    EXPECT_EQ(mr.StructureCandidates, 1);
    ASSERT_EQ(mr.TooDistortedBounds.size(), 1u);
    EXPECT_EQ(mr.TooDistortedBounds[0], (Rect{5, 5, 15, 15}));
    // Down and to the left: every pixel its own 1×1 region.
    Mat left = NewMatWithSize(30, 30);
    // Down and to the left is not linked, so each pixel stays a 1 × 1 region.
    for (int i = 0; i < 10; ++i) left.At(5 + i, 20 - i) = 1;
    auto ml = scan(left, src);
    EXPECT_EQ(ml.StructureCandidates, 10);
    EXPECT_EQ(ml.TooSmall, 10);
    // Touching the border; never seeded from the last row or column.
    Mat border = NewMatWithSize(30, 30);
    // The 6 × 6 block at the corner touches the border; the pixels on the last row and last column
    // are never taken as seeds, so only one candidate is counted.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) border.At(y, x) = 1;
    border.At(29, 15) = 1;
    border.At(15, 29) = 1;
    auto mb = scan(border, src);
    EXPECT_EQ(mb.OnBorder, 1);
    EXPECT_EQ(mb.StructureCandidates, 1);
    // A flat 5×5 block: degenerate; a bright one: saturated.
    Mat block = NewMatWithSize(30, 30), flatSrc = NewMatWithSize(30, 30);
    for (int y = 10; y < 15; ++y)
        for (int x = 10; x < 15; ++x) {
            block.At(y, x) = 1;
            flatSrc.At(y, x) = 0.5f;
        }
    EXPECT_EQ(scan(block, flatSrc).DegenerateBounds.size(), 1u);
    Mat brightSrc = noisyFrame(30, 30, 9);
    star(brightSrc, 12, 12, 1.0, 0.99);
    EXPECT_EQ(scan(block, brightSrc).SaturatedBounds.size(), 1u);
}

TEST(Candidates, HalfFluxRadiusOfTheSampleGrid) {
    // Four equal samples two pixels from the centroid: the flux-weighted distance is exactly 2.
    auto p = NewStarDetectorParams(1.0);
    Mat src = NewMatWithSize(20, 20);
    Star s;
    s.Center = {10, 10};
    s.StarBoundingBox = Rect{8, 8, 12, 12};
    for (auto [y, x] : std::vector<std::pair<int, int>>{{10, 8}, {10, 12}, {8, 10}, {12, 10}}) src.At(y, x) = 0.5f;
    // All four samples lie exactly 2 from the centre, so the flux-weighted distance is 2.
    ASSERT_TRUE(measureStar(src, s, 0, p));
    EXPECT_DOUBLE_EQ(s.HFR, 2.0);
    // Nothing above background and clipping: the measurement fails.
    Star dark = s;
    // A background of 1 lies above every sample.
    dark.Background = 1;
    EXPECT_FALSE(measureStar(src, dark, 0, p));
}

}  // namespace
}  // namespace lucidra
