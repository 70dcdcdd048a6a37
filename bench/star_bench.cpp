// Star measurement benchmark, single thread: reading a frame into its normalised matrix,
// detection with per-stage times, and the PSF fits of frame analysis, on real-sized frames; in
// the same run SExtractor (5-sigma detection, one thread) and SEP on the same frame. Prints the
// wall times, the ratios, peak memory per pixel, and the median FWHM and HFR against the truth
// the frame generator wrote next to the frame.
//
//   star_bench [--runs N] [--ours-only] [--level NAME|all] FRAME.fits...
//
// Frames come from make_star_frames.py. --level runs at one vector level (baseline, avx2,
// avx512; neon on ARM64), or at each level this processor offers in turn with "all"; by default
// the level FRAMEHAUL_SIMD names, else the best.
//
// The first run of a frame pays for fresh memory and a cold file; an upload worker measures
// frame after frame, so the figures are the median of the N runs after it, and the first run
// is printed beside them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "lucidra/detector.h"
#include "lucidra/fits_reader.h"
#include "lucidra/analysis.h"
#include "lucidra/psf.h"
#include "lucidra/simd.h"
#include <optional>
#include <tuple>
#include <algorithm>
#include <sstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median of one column of the generator's truth file (NAME.truth.csv next to NAME.fits).
double truthMedian(const std::string& frame, const std::string& column) {
    std::ifstream in(frame.substr(0, frame.size() - 5) + ".truth.csv");
    std::string header, line;
    if (!std::getline(in, header)) return 0;
    std::vector<std::string> names;
    std::stringstream hs(header);
    for (std::string f; std::getline(hs, f, ',');) names.push_back(f);
    size_t col = std::find(names.begin(), names.end(), column) - names.begin();
    std::vector<double> values;
    while (std::getline(in, line)) {
        std::stringstream ls(line);
        std::string f;
        for (size_t i = 0; std::getline(ls, f, ','); ++i)
            if (i == col && !f.empty()) values.push_back(std::stod(f));
    }
    return medianOf(values);
}

double sextractorMedianFWHM() {
    std::ifstream cat("/tmp/framehaul-star-bench/out.cat");
    std::vector<double> v;
    for (std::string line; std::getline(cat, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ls(line);
        double x, y, flux, fwhm;
        if (ls >> x >> y >> flux >> fwhm && fwhm > 0) v.push_back(fwhm);
    }
    return medianOf(v);
}

#ifndef _WIN32
// Runs SExtractor on the frame in a child process; gives (wall seconds, peak KiB, sources).
std::tuple<double, long, int> sextractor(const std::string& frame) {
    const std::string dir = "/tmp/framehaul-star-bench";
    std::system(("mkdir -p " + dir).c_str());
    std::ofstream(dir + "/params.txt") << "X_IMAGE\nY_IMAGE\nFLUX_AUTO\nFWHM_IMAGE\n";
    std::fflush(stdout);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("source-extractor", "source-extractor", frame.c_str(), "-c", "/dev/null", "-PARAMETERS_NAME",
               (dir + "/params.txt").c_str(), "-FILTER", "N", "-DETECT_THRESH", "5", "-ANALYSIS_THRESH", "5",
               "-NTHREADS", "1", "-CATALOG_TYPE", "ASCII", "-CATALOG_NAME", (dir + "/out.cat").c_str(),
               "-CHECKIMAGE_TYPE", "NONE", "-VERBOSE_TYPE", "QUIET", nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = since(start);
    int sources = 0;
    std::ifstream cat(dir + "/out.cat");
    for (std::string line; std::getline(cat, line);) sources += !line.empty() && line[0] != '#';
    return {wall, usage.ru_maxrss, sources};
}

#endif

// The process's peak memory so far.
long peakKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#endif
}

// Each frame in a child process of its own, so its peak memory is its own. Windows has no fork:
// there the frames run one after another in this process, so only the first frame and level of a
// run show their own peak (give one of each per run for the others).
int measureApart(const std::function<int()>& measure) {
    std::fflush(stdout);
#ifdef _WIN32
    return measure();
#else
    pid_t child = fork();
    if (child == 0) {
        const int status = measure();
        std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}

// SEP (python3-sep) on the same frame: background, 5-sigma extraction, half-flux radii. Gives
// (seconds inside the script for read + background + extraction, sources, median flux radius,
// median 2.3548·sqrt(a·b)), or nothing when python3-sep is missing.
#ifndef _WIN32
std::optional<std::tuple<double, int, double, double>> sep(const std::string& frame) {
    const std::string script = "/tmp/framehaul-star-bench/sep_run.py";
    std::ofstream(script) << R"(import sys, time
import numpy as np, sep
from astropy.io import fits
t = time.perf_counter()
data = fits.getdata(sys.argv[1]).astype(np.float32)
bkg = sep.Background(data)
sub = data - bkg
objs = sep.extract(sub, 5.0, err=bkg.globalrms)
r, flag = sep.flux_radius(sub, objs['x'], objs['y'], 6.0 * objs['a'], 0.5, subpix=5)
dt = time.perf_counter() - t
ok = (flag == 0) & (objs['flag'] == 0)
fw = 2.3548 * np.sqrt(objs['a'] * objs['b'])
print(dt, len(objs), np.median(r[ok]), np.median(fw[ok]))
)";
    std::string cmd = "/usr/bin/python3 " + script + " '" + frame + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    double t = 0, hfr = 0, fwhm = 0;
    int n = 0;
    int got = std::fscanf(p, "%lf %d %lf %lf", &t, &n, &hfr, &fwhm);
    pclose(p);
    if (got != 4) return std::nullopt;
    return std::tuple{t, n, hfr, fwhm};
}
#endif

struct Timings {
    double read = 0, detect = 0, fit = 0;
    std::vector<std::pair<std::string, double>> stages;
    size_t stars = 0;
    lucidra::StarAnalysisResult analysis;
};

lucidra::Mat readFrame(const std::string& frame, lucidra::FitsImageData& img) {
    std::optional<lucidra::Error> err;
    lucidra::Mat m = lucidra::ReadFitsNormalised(frame, img, err);
    if (err) {
        std::fprintf(stderr, "%s: %s\n", frame.c_str(), err->message.c_str());
        std::exit(1);
    }
    return m;
}

// One run of the steps analyzeStars makes, timed separately: read, detect, fit every star.
Timings runOnce(const std::string& frame, lucidra::FitsImageData& img) {
    Timings t;
    auto t0 = Clock::now();
    lucidra::Mat m = readFrame(frame, img);
    t.read = since(t0);
    auto t1 = Clock::now();
    std::optional<lucidra::Error> err;
    const auto params = lucidra::NewStarDetectorParams(1.0);
    auto result = lucidra::Detect(m, params, err);
    t.detect = since(t1);
    t.stages = result.Debug->StageSeconds;
    t.stars = result.DetectedStars.size();
    auto t2 = Clock::now();
    for (auto& star : result.DetectedStars)
        star->PSF = lucidra::FitStar(*star, m, 1.0, params.MinRSquared, params.PSFSamplesPerSide);
    t.fit = since(t2);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool peers = true;
    std::vector<std::string> frames;
    const char* env = std::getenv("FRAMEHAUL_SIMD");
    std::string levelArg = env ? env : "";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--ours-only") peers = false;
        else if (a == "--level" && i + 1 < argc) levelArg = argv[++i];
        else frames.push_back(a);
    }
    std::vector<std::string> levels{levelArg};
    if (levelArg == "all") {
        levels.clear();
        for (auto l : lucidra::supportedSimdLevels()) levels.emplace_back(lucidra::simdLevelName(l));
    }
    for (const std::string& level : levels)
        if (auto bad = lucidra::useSimdLevelNamed(level)) {
            std::fprintf(stderr, "star_bench: %s\n", bad->c_str());
            return 1;
        }
#ifdef _WIN32
    peers = false;  // SExtractor and SEP have no Windows build here
#endif
    for (const std::string& level : levels)
    for (const std::string& frame : frames)
    if (measureApart([&]() -> int {
        (void)lucidra::useSimdLevelNamed(level);
        lucidra::FitsImageData img;
        // The first run pays for fresh memory and a cold file; an upload worker runs frame
        // after frame, so the figures below are the median of the runs after it.
        long before = peakKiB();
        Timings first = runOnce(frame, img);
        long peak = peakKiB() - before;
        // With the peers, each of our runs is followed by one of SExtractor's: the speed of a
        // shared or virtual machine drifts between runs, and a pair run back to back sees the
        // same machine, so the ratio is taken per pair.
        std::vector<Timings> all;
        std::vector<double> theirTimes;
        long theirPeak = 0;
        int sources = 0;
        for (int r = 0; r < runs; ++r) {
            all.push_back(runOnce(frame, img));
            if (!peers) continue;
#ifndef _WIN32
            auto [t, pk, n] = sextractor(frame);
            theirTimes.push_back(t);
            theirPeak = pk;
            sources = n;
#endif
        }
        auto med = [&](auto get) {
            std::vector<double> v;
            for (auto& t : all) v.push_back(get(t));
            return medianOf(v);
        };
        const double read = med([](auto& t) { return t.read; }), detect = med([](auto& t) { return t.detect; }),
                     fit = med([](auto& t) { return t.fit; });
        const double ours = med([](auto& t) { return t.read + t.detect; });
        const double analysis = med([](auto& t) { return t.read + t.detect + t.fit; });
        const double pixels = static_cast<double>(img.Width) * img.Height;
        std::printf("%s (%.1f MP, level %s, median of %d runs after a first run)\n", frame.c_str(), pixels / 1e6,
                    std::string(lucidra::simdLevelName(lucidra::activeSimdLevel())).c_str(), runs);
        std::printf("  read+detect  %.3f s (read %.3f, detect %.3f), %zu stars; first run %.3f s; peak %.1f B/pixel\n",
                    ours, read, detect, first.stars, first.read + first.detect, peak * 1024.0 / pixels);
        std::printf("      %-28s %.3f s   first run %.3f s\n", "read", read, first.read);
        for (size_t s = 0; s < first.stages.size(); ++s)
            std::printf("      %-28s %.3f s   first run %.3f s\n", first.stages[s].first.c_str(),
                        med([&](auto& t) { return t.stages[s].second; }), first.stages[s].second);
        std::printf("      %-28s %.3f s   first run %.3f s\n", "PSF fits", fit, first.fit);
        std::printf("  analyzeStars steps %.3f s (read %.3f, detect %.3f, fit %.3f)\n", analysis, read, detect, fit);
        std::optional<lucidra::Error> aerr;
        auto t2 = Clock::now();
        auto a = lucidra::analyzeStars(frame, 1.0, aerr);
        const double whole = since(t2);
        std::printf("  analyzeStars call %.3f s: %d stars, %d fitted, HFR %.3f px, FWHM %.3f px, eccentricity %.3f\n",
                    whole, a.DetectedStars, a.PSFFitted, a.HFR, a.FWHM, a.Eccentricity);
        const double truth = truthMedian(frame, "fwhm_x");
        std::printf("  truth        FWHM %.3f px (a Gaussian's HFR is FWHM/2 = %.3f px)\n", truth, truth / 2);
        if (!peers) return 0;
#ifndef _WIN32
        const double theirs = medianOf(theirTimes);
        std::printf("  SExtractor   %.3f s, %d sources, peak %.1f B/pixel, median FWHM_IMAGE %.3f px\n", theirs, sources,
                    theirPeak * 1024.0 / pixels, sextractorMedianFWHM());
        if (auto s = sep(frame)) {
            auto [t, n, hfr, fwhm] = *s;
            std::printf("  SEP          %.3f s, %d sources, median flux radius %.3f px, median 2.3548·sqrt(ab) %.3f px\n",
                        t, n, hfr, fwhm);
        } else {
            std::printf("  SEP          not available (python3-sep)\n");
        }
        std::vector<double> pairRatios;
        for (size_t r = 0; r < all.size(); ++r)
            pairRatios.push_back((all[r].read + all[r].detect + all[r].fit) / theirTimes[r]);
        std::printf("  ratio        read+detect %.2f, analyzeStars %.2f of SExtractor's time (medians); analyzeStars "
                    "%.2f (median of the %zu pairs run back to back); first run %.2f (read+detect %.2f)\n",
                    ours / theirs, analysis / theirs, medianOf(pairRatios), pairRatios.size(),
                    (first.read + first.detect + first.fit) / theirs, (first.read + first.detect) / theirs);
#endif
        return 0;
    }) != 0)
        return 1;
    return 0;
}
