// Whole-scan benchmark: walks a tree of FITS frames, reads every header, builds the facts and
// groups them, and in the same run reads the same headers with CFITSIO (open, every keyword,
// close; one thread) for comparison.
//
//   bench/run-scan-bench [N]       generates a tree of N frames (default 20000) and runs this
//   scan_bench DIR [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <fitsio.h>

#include "fits/frame_facts.h"
#include "scan/scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Reads one header the way a CFITSIO program would: open, every keyword, close.
int cfitsioHeader(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_file(&f, path.c_str(), READONLY, &status)) return 0;
    int keys = 0, more = 0;
    fits_get_hdrspace(f, &keys, &more, &status);
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
    for (int i = 1; i <= keys && status == 0; ++i) fits_read_keyn(f, i, name, value, comment, &status);
    int close = 0;
    fits_close_file(f, &close);
    return status == 0 ? keys : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [repeats]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool peer = !(argc > 3 && std::string(argv[3]) == "--no-peer");  // for profiling our side alone
    const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    // The file list both readers use (the walk alone, also timed).
    auto t0 = Clock::now();
    auto files = fh::walkFolders({dir}, fh::kFramePattern);
    auto t1 = Clock::now();
    size_t pathBytes = 0;
    for (auto& f : files) pathBytes += f.capacity() + sizeof(std::string);

    long rssBefore = peakRssKiB();
    double best = 1e9;
    size_t frames = 0, groups = 0;
    for (int r = 0; r < repeats; ++r) {
        auto a = Clock::now();
        auto result = fh::scanAndGroupFitsFilesWithConfig(dir, fh::kFramePattern, workers, fh::kHeaderByteLimit);
        auto b = Clock::now();
        best = std::min(best, seconds(a, b));
        frames = 0;
        for (auto& g : *result) frames += g->AllFiles.size();
        groups = result->size();
    }
    long rssAfter = peakRssKiB();

    double cfitsioBest = 1e9;
    size_t cfitsioOk = 0;
    for (int r = 0; peer && r < repeats; ++r) {
        auto a = Clock::now();
        cfitsioOk = 0;
        for (auto& f : files) cfitsioOk += cfitsioHeader(f) > 0;
        cfitsioBest = std::min(cfitsioBest, seconds(a, Clock::now()));
    }

    double ours = static_cast<double>(files.size()) / best;
    double theirs = static_cast<double>(files.size()) / cfitsioBest;
    double perFrame = (static_cast<double>(rssAfter - rssBefore) * 1024.0) / std::max<size_t>(files.size(), 1);
    std::printf("files matched        %zu (walk alone %.3f s)\n", files.size(), seconds(t0, t1));
    std::printf("framehaul scan       %.3f s  %8.0f files/s  (%d workers; %zu frames in %zu groups)\n", best, ours,
                workers, frames, groups);
    std::printf("cfitsio sequential   %.3f s  %8.0f files/s  (%zu headers read)\n", cfitsioBest, theirs, cfitsioOk);
    std::printf("ratio                %.2fx CFITSIO's files per second\n", ours / theirs);
    std::printf("peak memory growth   %.0f bytes per file (paths alone: %.0f bytes per file)\n", perFrame,
                static_cast<double>(pathBytes) / std::max<size_t>(files.size(), 1));
    return 0;
}
