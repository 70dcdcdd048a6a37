// Every vector level this processor offers gives the reference level's results bit for bit:
// each hot loop on awkward values and lengths, and the whole star measurement of real-looking
// frames (mono and Bayer). Run under the normal and the sanitizer builds.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lucidra/analysis.h"
#include "lucidra/detector.h"
#include "lucidra/imageutil.h"
#include "lucidra/simd.h"
#include "lucidra/simd_kernels.h"

namespace lucidra {
namespace {

// The level every other test of the library runs at: FRAMEHAUL_SIMD's, else the best.
std::optional<std::string> useTheChosenLevel() {
    const char* chosen = std::getenv("FRAMEHAUL_SIMD");
    // Returns a message when the name is refused, and nothing on success.
    return useSimdLevelNamed(chosen ? chosen : "");
}

class ChosenLevel : public testing::Environment {
public:
    // Runs once before any test, so every test starts at the chosen level.
    void SetUp() override {
        auto bad = useTheChosenLevel();
        ASSERT_FALSE(bad) << *bad;
    }
};
// Registering at static initialisation puts the environment in place before RUN_ALL_TESTS; gtest
// takes ownership of the object.
[[maybe_unused]] testing::Environment* const chosenLevel = testing::AddGlobalTestEnvironment(new ChosenLevel);

// Puts the chosen level back when a test ends, whatever it chose.
struct LevelGuard {
    ~LevelGuard() {
        // Drops any pretended best level first, so the level name is resolved against the
        // processor's real levels.
        pretendBestSimdLevelForTest(std::nullopt);
        EXPECT_FALSE(useTheChosenLevel());
    }
};

std::vector<SimdLevel> levelsToCompare() { return supportedSimdLevels(); }

std::string name(SimdLevel l) { return std::string(simdLevelName(l)); }

// Values that tell a sloppy vector loop from an exact one: signed zeros, NaN, infinities,
// subnormals, values around the clamps and thresholds, and ordinary noise.
std::vector<float> awkwardValues(size_t n, unsigned seed) {
    // A fixed seed makes each input identical at every level.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.25f, 1.25f);
    const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 1.0f,
                             0.001f, 0.5f, 1.0f + 1e-7f};
    std::vector<float> v(n);
    // About one value in seven is drawn from the special list; the rest are noise that crosses the
    // 0 and 1 clamps.
    for (size_t i = 0; i < n; ++i) v[i] = rng() % 7 == 0 ? special[rng() % std::size(special)] : u(rng);
    return v;
}

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Comparing bytes makes −0 differ from +0 and lets identical NaNs match. The empty check keeps
    // memcmp away from the data pointer of an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Everything the loops compute for one input, at the active level.
struct LoopResults {
    std::vector<float> sums, subtracted, medians, replaced, diff, binary, range, clamped, floats;
    std::vector<uint16_t> shifted;
    std::vector<double> laneSum, laneSquares;
    std::vector<long long> laneCount;
    int64_t outliers = 0, atOrAbove = 0;
    std::vector<int> seeds;
};

LoopResults runLoops(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c, int taps) {
    // The kernel table reflects whichever level is active, so the same calls exercise different
    // code after setSimdLevel.
    const detail::Kernels& k = detail::kernels();
    const size_t n = a.size();
    const int cols = static_cast<int>(n);
    LoopResults r;
    std::vector<const float*> rows;
    std::vector<float> w;
    for (int t = 0; t < taps; ++t) {
        // Taps cycle through a, b and c. Tap 2 gets 0.09 − 0.1 = −0.01, so a negative weight is
        // tested as well.
        rows.push_back((t % 3 == 0 ? a : t % 3 == 1 ? b : c).data());
        w.push_back(0.03f * static_cast<float>(t + 1) - (t == 2 ? 0.1f : 0.0f));
    }
    r.sums.resize(n);
    k.weightedSum(rows.data(), w.data(), taps, cols, r.sums.data());
    r.subtracted.resize(n);
    k.subtractClamped(a.data(), b.data(), r.subtracted.data(), n);
    r.medians.resize(n);
    k.medianRow3(a.data(), b.data(), c.data(), cols, r.medians.data());
    r.replaced.resize(n);
    // Depends on the medians computed just above, so this call must stay after medianRow3.
    r.outliers = k.replaceOutliers(a.data(), r.medians.data(), 0.1f, cols, r.replaced.data());
    r.diff.resize(n);
    k.absDiff(a.data(), b.data(), r.diff.data(), n);
    r.binary.resize(n);
    k.thresholdBinary(a.data(), r.binary.data(), n, 0.5f, 1.0f);
    r.range.resize(n);
    k.inRange(a.data(), r.range.data(), n, 0.001f, 1.0f);
    // Clamps a copy in place, leaving a intact for the calls that follow.
    r.clamped = a;
    k.clamp01(r.clamped.data(), n);
    detail::LaneSums lanes;
    // Rounds the length down to a multiple of 8; for example, 1031 becomes 1024 and 7 becomes 0.
    k.laneSums(a.data(), n / 8 * 8, -1.0f, 1.1f, 0.4, lanes);
    r.laneSum.assign(std::begin(lanes.sum), std::end(lanes.sum));
    r.laneSquares.assign(std::begin(lanes.squares), std::end(lanes.squares));
    r.laneCount.assign(std::begin(lanes.count), std::end(lanes.count));
    r.atOrAbove = k.countAtOrAbove(a.data(), n, 0.001f);
    // Each search restarts one past the previous hit, and the start positions are recorded. The
    // first entry is always 0 (when cols > 0), and the loop ends once a hit leaves the next start
    // at or past cols.
    for (int x = 0; x < cols; x = k.firstNotBelow(a.data(), x, cols, 0.9f) + 1) r.seeds.push_back(x);
    r.shifted.resize(n);
    // Builds deterministic 16-bit inputs from the float bits, so they spread over the whole range,
    // NaN and infinity patterns included.
    for (size_t i = 0; i < n; ++i) r.shifted[i] = static_cast<uint16_t>(std::bit_cast<uint32_t>(a[i]) * 2654435761u >> 16);
    r.floats.resize(n);
    // Must run before shiftBigEndian16, which rewrites r.shifted in place.
    k.toFloats(r.shifted.data(), n, 65536.0f, r.floats.data());
    k.shiftBigEndian16(r.shifted.data(), n, 32768);
    return r;
}

void expectSame(const LoopResults& want, const LoopResults& got, const std::string& where) {
    EXPECT_TRUE(sameBits(want.sums, got.sums)) << "weighted sums " << where;
    EXPECT_TRUE(sameBits(want.subtracted, got.subtracted)) << "subtract and clamp " << where;
    EXPECT_TRUE(sameBits(want.medians, got.medians)) << "3x3 median " << where;
    EXPECT_TRUE(sameBits(want.replaced, got.replaced)) << "outliers " << where;
    // Counts must match exactly, not only the output arrays.
    EXPECT_EQ(want.outliers, got.outliers) << where;
    EXPECT_TRUE(sameBits(want.diff, got.diff)) << "absolute difference " << where;
    EXPECT_TRUE(sameBits(want.binary, got.binary)) << "threshold " << where;
    EXPECT_TRUE(sameBits(want.range, got.range)) << "in range " << where;
    EXPECT_TRUE(sameBits(want.clamped, got.clamped)) << "clamp " << where;
    EXPECT_TRUE(sameBits(want.laneSum, got.laneSum)) << "lane sums " << where;
    EXPECT_TRUE(sameBits(want.laneSquares, got.laneSquares)) << "lane squares " << where;
    EXPECT_EQ(want.laneCount, got.laneCount) << where;
    EXPECT_EQ(want.atOrAbove, got.atOrAbove) << where;
    EXPECT_EQ(want.seeds, got.seeds) << where;
    EXPECT_TRUE(sameBits(want.floats, got.floats)) << "to floats " << where;
    EXPECT_TRUE(sameBits(want.shifted, got.shifted)) << "16-bit shift " << where;
}

TEST(SimdLevels, EveryLoopMatchesTheReferenceBitForBit) {
    LevelGuard guard;
    // Lengths around every register and block width (4, 8, 16 lanes; blocks of 4 registers).
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 127u, 129u, 200u, 1031u})
        for (int taps : {0, 1, 3, 9}) {
            auto a = awkwardValues(n, static_cast<unsigned>(n * 7 + 1)), b = awkwardValues(n, static_cast<unsigned>(n + 2)),
                 c = awkwardValues(n, static_cast<unsigned>(n * 3 + 3));
            // The reference result is computed first for each length and tap count, then every
            // offered level is compared with it.
            ASSERT_TRUE(setSimdLevel(SimdLevel::Reference));
            const LoopResults want = runLoops(a, b, c, taps);
            for (SimdLevel level : levelsToCompare()) {
                ASSERT_TRUE(setSimdLevel(level));
                expectSame(want, runLoops(a, b, c, taps), name(level) + " n=" + std::to_string(n) + " taps=" + std::to_string(taps));
            }
        }
}

// A frame as a camera gives it: sky with a gradient and noise, stars of several widths (some
// saturated, some elongated), hot pixels; written as 16-bit FITS with BZERO.
std::string writeFrame(const std::string& path, int cols, int rows, bool bayer, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 25);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> v(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) v[static_cast<size_t>(y) * cols + x] = 1000 + 0.3 * x + 0.2 * y + noise(rng);
    for (int s = 0; s < 60; ++s) {
        const double cx = 8 + u(rng) * (cols - 16), cy = 8 + u(rng) * (rows - 16);
        // Every fifth star is 1.6 times taller than it is wide. Every eleventh star peaks at
        // 90000, above 65535, so it saturates after clamping; star 0 is both.
        const double sx = 1.2 + u(rng) * 1.5, sy = sx * (s % 5 == 0 ? 1.6 : 1.0), peak = s % 11 == 0 ? 90000 : 2000 + u(rng) * 30000;
        // Each star is drawn only in the 25×25 window around its center, clipped at the frame
        // edges.
        for (int y = std::max(0, static_cast<int>(cy) - 12); y < std::min(rows, static_cast<int>(cy) + 13); ++y)
            for (int x = std::max(0, static_cast<int>(cx) - 12); x < std::min(cols, static_cast<int>(cx) + 13); ++x)
                v[static_cast<size_t>(y) * cols + x] +=
                    peak * std::exp(-((x - cx) * (x - cx) / (2 * sx * sx) + (y - cy) * (y - cy) / (2 * sy * sy)));
    }
    // Forty hot pixels at random positions, which may repeat.
    for (int h = 0; h < 40; ++h) v[rng() % v.size()] = 60000;
    auto card = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    std::string bytes = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                        card("NAXIS   =                    2") + card("NAXIS1  = " + std::to_string(cols)) +
                        card("NAXIS2  = " + std::to_string(rows)) + card("BZERO   =                32768") +
                        card("FOCALLEN=                  400") + card("XPIXSZ  =                 3.76") +
                        (bayer ? card("BAYERPAT= 'RGGB'") : "") + card("END");
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, ' ');
    for (double d : v) {
        const int stored = static_cast<int>(std::clamp(d, 0.0, 65535.0)) - 32768;
        bytes += static_cast<char>((stored >> 8) & 0xff);
        bytes += static_cast<char>(stored & 0xff);
    }
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    // trunc replaces any file left from an earlier run.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// What one measurement gives, every number kept exactly.
struct Measurement {
    StarAnalysisResult frame;
    // Seven numbers per star, flattened into one list so a single byte comparison covers them all.
    std::vector<double> stars;  // every detected star's numbers in order
    KappaSigmaResult noise;
};

Measurement measure(const std::string& path) {
    Measurement m;
    std::optional<Error> error;
    m.frame = analyzeStars(path, 0, error);
    EXPECT_FALSE(error) << error->message;
    FitsImageData img;
    // The file is read again so the noise estimate and the detector can be checked on their own,
    // beside analyzeStars.
    Mat image = ReadFitsNormalised(path, img, error);
    m.noise = KappaSigmaNoiseEstimate(image, 5, 4.0, 1e-5);
    StarDetectorResult found = Detect(image, NewStarDetectorParams(2.0), error);
    for (const auto& s : found.DetectedStars)
        for (double d : {s->Center.X, s->Center.Y, s->Background, s->MeanBrightness, s->PeakBrightness, s->Flux, s->HFR})
            m.stars.push_back(d);
    return m;
}

void expectSame(const Measurement& want, const Measurement& got, const std::string& where) {
    EXPECT_EQ(want.frame.DetectedStars, got.frame.DetectedStars) << where;
    EXPECT_EQ(want.frame.PSFFitted, got.frame.PSFFitted) << where;
    for (auto [a, b, what] : {std::tuple{want.frame.HFR, got.frame.HFR, "HFR"},
                              {want.frame.HFRStDev, got.frame.HFRStDev, "HFR deviation"},
                              {want.frame.FWHM, got.frame.FWHM, "FWHM"},
                              {want.frame.Eccentricity, got.frame.Eccentricity, "eccentricity"},
                              {want.noise.sigma, got.noise.sigma, "noise"},
                              {want.noise.mean, got.noise.mean, "noise mean"}})
        EXPECT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)) << what << " " << where;
    EXPECT_EQ(want.noise.passes, got.noise.passes) << where;
    EXPECT_TRUE(sameBits(want.stars, got.stars)) << "star list " << where;
}

TEST(SimdLevels, StarMeasurementMatchesTheReferenceBitForBit) {
    LevelGuard guard;
    const std::string dir = testing::TempDir();
    struct Frame {
        const char* name;
        int cols, rows;
        bool bayer;
    };
    // 397×263 gives rows that match no vector width.
    for (const Frame& f : {Frame{"mono", 397, 263, false}, Frame{"bayer", 320, 240, true}}) {
        // A fixed seed of 42 makes each frame the same at every level.
        const std::string path = writeFrame(dir + "/simd_" + f.name + ".fits", f.cols, f.rows, f.bayer, 42);
        ASSERT_TRUE(setSimdLevel(SimdLevel::Reference));
        const Measurement want = measure(path);
        // Makes sure there are real stars, so matching counts are not just zero against zero.
        EXPECT_GT(want.frame.DetectedStars, 20) << f.name;
        EXPECT_GT(want.frame.PSFFitted, 10) << f.name;
        for (SimdLevel level : levelsToCompare()) {
            ASSERT_TRUE(setSimdLevel(level));
            // Confirms the switch took effect before measuring.
            EXPECT_EQ(activeSimdLevel(), level);
            expectSame(want, measure(path), std::string(f.name) + " at " + name(level));
        }
    }
}

TEST(SimdLevels, ChoosingALevelByName) {
    LevelGuard guard;
    const auto offered = supportedSimdLevels();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), SimdLevel::Baseline);
    // The empty name selects the best offered level.
    EXPECT_FALSE(useSimdLevelNamed(""));
    EXPECT_EQ(activeSimdLevel(), offered.back()) << "empty means the best level";
    EXPECT_FALSE(useSimdLevelNamed("baseline"));
    EXPECT_EQ(activeSimdLevel(), SimdLevel::Baseline);

    std::string list;
    for (SimdLevel l : offered) list += (list.empty() ? "" : ", ") + name(l);
    // Refused names: an unknown level, the wrong case, Reference (which is not offered by name),
    // and a leading space, which is not trimmed.
    for (const char* bad : {"sse9", "AVX2", "reference", " baseline"}) {
        auto error = useSimdLevelNamed(bad);
        ASSERT_TRUE(error) << bad;
        // The message joins the offered level names with ", ".
        EXPECT_EQ(*error, std::string("FRAMEHAUL_SIMD=") + bad + ": unknown level (this processor offers " + list + ")");
        EXPECT_EQ(activeSimdLevel(), SimdLevel::Baseline) << "a refused name changes nothing";
    }
#if defined(__x86_64__)
    // On a processor with AVX2 but without AVX-512, as most laptops are.
    pretendBestSimdLevelForTest(SimdLevel::Avx2);
    // Pretending Avx2 is the best level drops higher levels from the list and makes Avx2 active.
    EXPECT_EQ(supportedSimdLevels(), (std::vector<SimdLevel>{SimdLevel::Baseline, SimdLevel::Avx2}));
    EXPECT_EQ(activeSimdLevel(), SimdLevel::Avx2);
    auto missing = useSimdLevelNamed("avx512");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "FRAMEHAUL_SIMD=avx512: this processor does not offer it (it offers baseline, avx2)");
    // setSimdLevel also refuses a level the processor does not offer, and the active level stays
    // unchanged.
    EXPECT_FALSE(setSimdLevel(SimdLevel::Avx512));
    EXPECT_EQ(activeSimdLevel(), SimdLevel::Avx2);
#endif
}

}  // namespace
}  // namespace lucidra
