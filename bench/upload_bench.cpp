// Upload pool benchmark against the local test server.
//  1. N frames (default 800) at the program's pace: achieved upload starts per second
//     against the 8/s limit, and the client's CPU time per frame.
//  2. With the pace shortened to 1 ms: peak memory of the pool for 2,000 and 20,000 work items.
//
//   upload_bench [N]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "api/http.h"
#include "upload/pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts the dev server as a child process and blocks until it prints its first line, which
// becomes the base URL. The destructor stops the server with SIGTERM and reaps it.
struct Server {
    pid_t pid = -1;
    std::string url;
    Server(const std::string& seed) {
        int out[2];
        if (pipe(out) != 0) std::exit(1);
        pid = fork();
        if (pid == 0) {
            // The child's stdout becomes the pipe, so the line the server prints reaches the
            // parent.
            dup2(out[1], 1);
            close(out[0]);
            execl(FRAMEHAUL_DEVSERVER, FRAMEHAUL_DEVSERVER, "--seed", seed.c_str(), nullptr);
            _exit(127);
        }
        // The parent closes its copy of the write end so that read returns end-of-file if the
        // child exits before printing a newline. If the exec fails, the child exits with 127 and
        // url stays empty.
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') url += c;
        close(out[0]);
    }
    ~Server() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// Builds one 80-character header card: the keyword padded to 8, then "= " and the value, padded
// with spaces. card("BITPIX", "16") gives "BITPIX  = 16" followed by 68 spaces, and a longer text
// is cut at 80.
std::string card(const std::string& k, const std::string& v) {
    std::string c = k;
    c.resize(8, ' ');
    c += "= " + v;
    c.resize(80, ' ');
    return c;
}

void writeFrame(const std::string& path, int i) {
    std::string h = card("SIMPLE", "T") + card("BITPIX", "16") + card("NAXIS1", "6248") + card("NAXIS2", "4176") +
                    card("OBJECT", "'M31'") + card("EXPTIME", "300.") + card("FRAMENO", std::to_string(i)) +
                    card("DATE-OBS", "'2024-03-05T21:14:07'") + card("TELESCOP", "'Esprit 100ED'") +
                    card("FOCALLEN", "550.") + card("XPIXSZ", "3.76");
    // Only "END" is kept from the built card and 77 spaces complete it to 80 characters, so the
    // END card carries no "=".
    h += card("END", "").substr(0, 3) + std::string(77, ' ');
    // Pads the header to whole 2880-byte blocks: 11 cards plus END are 960 bytes, (960 + 2879) /
    // 2880 = 1, so 2880 bytes.
    h.resize(2880 * ((h.size() + 2879) / 2880), ' ');
    // Each file is therefore 2880 + 60000 bytes.
    h.append(60000, '\x01');
    std::ofstream(path, std::ios::binary) << h;
}

// The user and system CPU time of the whole process, all threads included, in seconds.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is a high-water mark that never falls, so a difference shows only growth beyond the
// earlier peak. The 20,000-item figure below counts only what exceeds the 2,000-item run's peak.
long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the batch driver with its output sent to /dev/null.
double runQuiet(const std::vector<fh::UploadWorkItem>& items, const fh::Config& c, std::chrono::milliseconds pace) {
    // Flushing before the redirect keeps earlier buffered output off /dev/null. Flushing again
    // before restoring sends the driver's buffered output to /dev/null as well.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    auto a = Clock::now();
    (void)fh::batchUploadWithProgress(items, c, pace);
    double s = std::chrono::duration<double>(Clock::now() - a).count();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 800;
    fh::initHttp();
    auto dir = std::filesystem::temp_directory_path() / ("framehaul-upload-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string seed = (dir / "seed.json").string();
    std::ofstream(seed) << R"({"apiTokens":["bench"],"locations":[{"id":1,"name":"L"}],"equipments":[{"id":2,"name":"E"}]})";
    // At most 800 files are written, and work items reuse them by index modulo files: with 800
    // files, item 1000 uses f200.fits.
    const int files = std::min(n, 800);
    for (int i = 0; i < files; ++i) writeFrame((dir / ("f" + std::to_string(i) + ".fits")).string(), i);

    Server server(seed);
    fh::Config c;
    c.BaseURL = server.url;
    c.Token = "bench";
    c.WorkerThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto items = [&](int count) {
        std::vector<fh::UploadWorkItem> v;
        v.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            v.push_back({(dir / ("f" + std::to_string(i % files) + ".fits")).string(), 1, 1, "L|M31", 1, 2, c, "M31"});
        return v;
    };

    auto paced = items(n);
    double cpu0 = cpuSeconds();
    double wall = runQuiet(paced, c, fh::kUploadPace);
    double cpu = cpuSeconds() - cpu0;
    // n starts need n tokens; the first arrives one interval after the start.
    std::printf("paced upload        %d frames in %.2f s: %.2f starts/s (limit 8/s), client CPU %.2f ms per frame\n", n,
                wall, n / wall, cpu * 1000 / n);

    // Peak memory is sampled before building the items, after building them and after the run, so
    // the items' own memory is reported apart from the pool's.
    for (int count : {2000, 20000}) {
        long before = peakRssKiB();
        auto v = items(count);
        long withItems = peakRssKiB();
        double s = runQuiet(v, c, std::chrono::milliseconds(1));
        long after = peakRssKiB();
        std::printf("1 ms pace, %5d items: %.2f s, items %ld KiB, pool peak beyond the items %ld KiB (%.0f B/item)\n",
                    count, s, withItems - before, after - withItems,
                    static_cast<double>(after - withItems) * 1024 / count);
    }
    // The temporary folder is removed here, and the server is stopped afterwards when main's scope
    // ends.
    std::filesystem::remove_all(dir);
    return 0;
}
