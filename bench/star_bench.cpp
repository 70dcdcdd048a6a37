// Star measurement benchmark: ReadFits + Detect on real-sized frames, single thread, with the
// time of each stage, and in the same run SExtractor (5-sigma detection, one thread) on the
// same frame. Prints both wall times, the ratio and peak memory per pixel.
//
//   star_bench FRAME.fits [more frames]     (frames from make_star_frames.py)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lucidra/detector.h"
#include "lucidra/fits_reader.h"
#include "lucidra/analysis.h"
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

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string frame = argv[i];
        long before = peakKiB();
        auto t0 = Clock::now();
        std::optional<lucidra::Error> err;
        auto img = lucidra::ReadFits(frame, err);
        if (err) {
            std::fprintf(stderr, "%s: %s\n", frame.c_str(), err->message.c_str());
            return 1;
        }
        lucidra::Mat m = lucidra::ToFloat32Mat(img.Pixels, img.Width, img.Height, img.BitDepth);
        img.Pixels = {};
        double read = since(t0);
        auto t1 = Clock::now();
        auto result = lucidra::Detect(m, lucidra::NewStarDetectorParams(1.0), err);
        double detect = since(t1);
        double ours = read + detect;
        long peak = peakKiB() - before;
        auto [theirs, theirPeak, sources] = sextractor(frame);
        const double pixels = static_cast<double>(img.Width) * img.Height;
        std::printf("%s (%.1f MP)\n", frame.c_str(), pixels / 1e6);
        std::printf("  lucidra   %.3f s (read %.3f, detect %.3f), %zu stars, peak %.1f B/pixel\n", ours, read, detect,
                    result.DetectedStars.size(), peak * 1024.0 / pixels);
        for (auto& [name, s] : result.Debug->StageSeconds) std::printf("            %-28s %.3f s\n", name.c_str(), s);
        std::printf("  SExtractor %.3f s, %d sources, peak %.1f B/pixel\n", theirs, sources, theirPeak * 1024.0 / pixels);
        std::printf("  ratio     %.2f of SExtractor's time\n", ours / theirs);
        auto t2 = Clock::now();
        std::optional<lucidra::Error> aerr;
        auto a = lucidra::analyzeStars(frame, 1.0, aerr);
        double whole = since(t2);
        std::printf("  analyzeStars %.3f s (%.2f of SExtractor): %d stars, %d fitted, HFR %.3f px, FWHM %.3f px, "
                    "eccentricity %.3f\n",
                    whole, whole / theirs, a.DetectedStars, a.PSFFitted, a.HFR, a.FWHM, a.Eccentricity);
        std::printf("  truth FWHM %.3f px (Gaussian HFR = FWHM/2 = %.3f px); SExtractor median FWHM_IMAGE %.3f px\n",
                    truthMedian(frame, "fwhm_x"), truthMedian(frame, "fwhm_x") / 2, sextractorMedianFWHM());
    }
    return 0;
}
