#include "lucidra/pixel_budget.h"

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "lucidra/fits_reader.h"

namespace lucidra {

namespace {

// The peak memory of measuring one frame, per pixel: the frame, the detection's working images
// and the star lists. star_bench measures 8.3 bytes on a 26 MP frame; the rest is margin.
constexpr size_t kPeakBytesPerPixel = 12;

size_t physicalMemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<size_t>(status.ullTotalPhys) : 0;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : 0;
#endif
}

}  // namespace

PixelBudget::Hold PixelBudget::reserve(size_t pixels) {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return inFlight_ == 0 || inFlight_ + pixels <= capacity_; });
    inFlight_ += pixels;
    return Hold(this, pixels);
}

void PixelBudget::release(size_t pixels) {
    {
        std::lock_guard lock(mu_);
        inFlight_ -= pixels;
    }
    freed_.notify_all();
}

size_t PixelBudget::inFlight() const {
    std::lock_guard lock(mu_);
    return inFlight_;
}

PixelBudget& framePixelBudget() {
    static PixelBudget budget(std::max(static_cast<size_t>(kMaxPixels), physicalMemory() / 2 / kPeakBytesPerPixel));
    return budget;
}

}  // namespace lucidra
