/*
 * Checks star PSF fitting, its bounded optimizer and linear solver, the median helper, and
 * whole-frame star analysis of FITS files written on the spot. Synthetic Gaussians from frame()
 * have known sigmas, angle, peak and background; they go to FitStar with a Star built by starAt,
 * and the fitted values are compared with the known ones. Later tests call levenbergMarquardt and
 * solveLinear directly. The last test writes 16-bit FITS files with BZERO to a temporary path and
 * reads them back through analyzeStars.
 */
#include <cmath>
#include <numbers>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "lucidra/analysis.h"
#include "lucidra/psf.h"

namespace lucidra {
namespace {

// Renders an elliptical Gaussian (sigmas along x/y rotated by theta) onto a background.
Mat frame(int size, double cx, double cy, double sx, double sy, double theta, double peak, double bg) {
    Mat m = NewMatWithSize(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x - cx, dy = y - cy;
            // Rotating (dx, dy) by theta puts sx along the direction theta; at theta 0, u is dx
            // and v is dy.
            double u = dx * std::cos(theta) + dy * std::sin(theta), v = -dx * std::sin(theta) + dy * std::cos(theta);
            m.At(y, x) = static_cast<float>(bg + peak * std::exp(-(u * u / (2 * sx * sx) + v * v / (2 * sy * sy))));
        }
    return m;
}

// Only the center, box and background are set; every other Star field keeps its default.
Star starAt(double cx, double cy, Rect box, double bg) {
    Star s;
    s.Center = {cx, cy};
    s.StarBoundingBox = box;
    s.Background = bg;
    return s;
}

TEST(FitStar, CircularStar) {
    // The center sits at a fractional position, so the fit has to recover it to below a pixel.
    Mat m = frame(40, 20.2, 19.7, 2.0, 2.0, 0, 0.5, 0.1);
    auto psf = FitStar(starAt(20.2, 19.7, Rect{12, 12, 29, 28}, 0.1), m, 1.5, 0.9, 10);
    ASSERT_TRUE(psf);
    EXPECT_NEAR(psf->SigmaX, 2.0, 0.05);
    EXPECT_NEAR(psf->SigmaY, 2.0, 0.05);
    EXPECT_LT(psf->Eccentricity, 0.2);
    // FWHM in pixels is sigma times kFWHMFactor, so sigma 2 gives 2·kFWHMFactor.
    EXPECT_NEAR(psf->FWHMPixels, 2.0 * kFWHMFactor, 0.1);
    EXPECT_NEAR(psf->FWHMArcsecs, 1.5 * psf->FWHMPixels, 1e-12);
    EXPECT_GT(psf->RSquared, 0.99);
    EXPECT_NEAR(psf->Peak, 0.5, 0.03) << "bilinear resampling lowers the peak a little";
    EXPECT_NEAR(psf->Background, 0.1, 0.01);
}

TEST(FitStar, AxisSwapAndQuarterTurn) {
    // Elongated along y: the fit's σy ends larger, so the axes are swapped and the angle turned.
    Mat m = frame(48, 24, 24, 1.8, 3.2, 0, 0.5, 0.05);
    auto psf = FitStar(starAt(24, 24, Rect{18, 16, 31, 33}, 0.05), m, 1, 0.9, 10);
    ASSERT_TRUE(psf);
    EXPECT_GE(psf->SigmaX, psf->SigmaY);
    EXPECT_NEAR(psf->SigmaX, 3.2, 0.1);
    // Turning the axes by a quarter turn moves the angle from 0 to about ±π/2.
    EXPECT_NEAR(std::fabs(psf->ThetaRadians), std::numbers::pi / 2, 0.05);
    // 1.8 and 3.2 give sqrt(1 − 3.24/10.24), which is about 0.827.
    EXPECT_NEAR(psf->Eccentricity, std::sqrt(1 - (1.8 * 1.8) / (3.2 * 3.2)), 0.03);
}

TEST(FitStar, SamplingAndRejections) {
    // A 5×5 box with 10 samples per side: step 0.5, about 100 samples; a flat box gives R² 0.
    Mat flat = NewMatWithSize(20, 20);
    for (size_t i = 0; i < flat.Total(); ++i) flat.DataFloat32()[i] = 0.3f;
    // Every pixel equals the given background, so the fit has nothing to explain and is refused.
    EXPECT_FALSE(FitStar(starAt(10, 10, Rect{8, 8, 13, 13}, 0.3), flat, 1, 0.9, 10));
    Mat m = frame(20, 10, 10, 1.0, 1.0, 0, 0.5, 0.1);
    // The same box passes when the required R² is lowered to 0.5.
    EXPECT_TRUE(FitStar(starAt(10, 10, Rect{8, 8, 13, 13}, 0.1), m, 1, 0.5, 10));
    EXPECT_FALSE(FitStar(starAt(10, 10, Rect{8, 8, 13, 13}, 0.1), m, 1, 0.9, 2)) << "too few samples";
}

TEST(LevenbergMarquardt, BoundsHoldAtEveryStep) {
    std::vector<Sample> samples;
    std::vector<double> values;
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x) {
            samples.push_back({double(x), double(y)});
            // 2σ² = 8, so sigma is 2.
            values.push_back(5.0 * std::exp(-(x * x + y * y) / 8.0) + 3.0);  // amplitude 5, background 3
        }
    Params lower{0, 0, -1, -1, 0, 0, -std::numbers::pi / 2}, upper{2, 1, 1, 1, 7, 7, std::numbers::pi / 2};
    Params p = levenbergMarquardt(samples, values, {10, 10, 5, 5, 2, 2, 0}, 1e-8, lower, upper,
                                  {0.01, 0.01, 0.1, 0.1, 1, 1, 1}, 200);
    for (size_t k = 0; k < p.size(); ++k) {
        EXPECT_GE(p[k], lower[k]);
        EXPECT_LE(p[k], upper[k]);
    }
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 1);
}

TEST(SolveLinear, PivotsAndSingularity) {
    std::array<std::array<double, 7>, 7> a{};
    std::array<double, 7> b{}, x{};
    for (int i = 0; i < 7; ++i) {
        // Row i holds a single 2 in column i+1, so x[i+1] = b[i]/2 = i+1. Every diagonal entry is
        // zero, so the solve only works if it swaps rows.
        a[i][(i + 1) % 7] = 2;  // a permutation: needs pivoting
        b[i] = 2.0 * (i + 1);
    }
    ASSERT_TRUE(solveLinear(a, b, x, 7));
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(x[(i + 1) % 7], i + 1);
    // An all-zero row makes the matrix singular.
    a[3] = {};
    EXPECT_FALSE(solveLinear(a, b, x, 7));
    // The result lies in [0, π) even for negative input: −1 maps to π − 1.
    EXPECT_DOUBLE_EQ(euclidianModulus(-1, std::numbers::pi), std::numbers::pi - 1);
}

TEST(Analysis, MedianAndFrames) {
    // With an even count the two middle values of the sorted set {2,3,4,10} are averaged: (3+4)/2
    // = 3.5.
    EXPECT_EQ(median({2, 10, 3, 4}), 3.5);
    EXPECT_EQ(median({}), 0);
    std::vector<double> v{3, 1, 2};
    EXPECT_EQ(median(v), 2);
    EXPECT_EQ(v, (std::vector<double>{3, 1, 2})) << "the input keeps its order";

    // A 16-bit frame with a few stars, written as FITS.
    const int w = 160, h = 120;
    std::mt19937 rng(1);
    // Sky of 3000 with a standard deviation of 60.
    std::normal_distribution<double> noise(3000, 60);
    std::vector<double> img(static_cast<size_t>(w) * h);
    for (auto& p : img) p = noise(rng);
    // Four round stars with peak 25000 and sigma 1.8, added over the whole frame.
    for (auto [cx, cy] : std::vector<std::pair<double, double>>{{40, 40}, {100, 30}, {70, 80}, {130, 90}})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img[static_cast<size_t>(y) * w + x] += 25000 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.8 * 1.8));
    // Writes 80-character header cards, pads the header to a 2880-byte block, then writes
    // big-endian 16-bit pixels offset by BZERO.
    auto write = [&](const std::string& path, const std::string& extra, int bitpix) {
        std::string hdr;
        auto card = [&](std::string c) {
            c.resize(80, ' ');
            hdr += c;
        };
        card("SIMPLE  = T");
        card("BITPIX  = " + std::to_string(bitpix));
        card("NAXIS   = 2");
        card("NAXIS1  = " + std::to_string(w));
        card("NAXIS2  = " + std::to_string(h));
        card("BZERO   = 32768");
        if (!extra.empty()) card(extra);
        card("END");
        // Rounds up to whole 2880-byte blocks; 8 cards make 640 bytes, and (640+2879)/2880 = 1
        // block.
        hdr.resize((hdr.size() + 2879) / 2880 * 2880, ' ');
        std::ofstream out(path, std::ios::binary);
        out << hdr;
        for (double p : img) {
            // Clamps to 0..65535, then subtracts BZERO; for example, 3000 is stored as −29768.
            int stored = static_cast<int>(std::min(std::max(p, 0.0), 65535.0)) - 32768;
            // The high byte comes first (big-endian).
            out.put(static_cast<char>((stored >> 8) & 0xff));
            out.put(static_cast<char>(stored & 0xff));
        }
    };
    const std::string path = testing::TempDir() + "/lucidra_frame.fits";
    write(path, "", 16);
    std::optional<Error> err;
    auto r = analyzeStars(path, 0, err);
    // err->message is only evaluated when the assertion fails, which is when err holds a value.
    ASSERT_FALSE(err) << err->message;
    EXPECT_EQ(r.DetectedStars, 4);
    EXPECT_EQ(r.PSFFitted, 4);
    EXPECT_GT(r.HFR, 1.5);
    EXPECT_LT(r.Eccentricity, 0.3);
    // With no optics in the header, FWHM stays in pixels; sigma 1.8 gives roughly 4.2.
    EXPECT_GT(r.FWHM, 3.5) << "pixels: no optics in the header";

    write(path, "BAYERPAT= 'GBRG'", 16);
    auto bayer = analyzeStars(path, 0, err);
    EXPECT_FALSE(err);
    EXPECT_GT(bayer.DetectedStars, 0);

    // Only the header claims BITPIX 64; the pixels are still written as 16-bit, and the reader
    // must refuse the header value.
    write(path, "", 64);
    // Clears err so that only this call can set it.
    err.reset();
    analyzeStars(path, 0, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "ReadFits: unsupported BITPIX: 64");
}

}  // namespace
}  // namespace lucidra
