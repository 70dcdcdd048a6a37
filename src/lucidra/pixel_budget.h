// A process-wide bound on the pixels of frames being measured at once. Every worker that
// measures a frame holds its pixel count here while the frame's images exist, so however many
// workers run and however large the frames they are handed (within the reader's limit), the
// memory in flight stays bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lucidra {

class PixelBudget {
public:
    explicit PixelBudget(size_t capacity) : capacity_(capacity) {}
    PixelBudget(const PixelBudget&) = delete;
    PixelBudget& operator=(const PixelBudget&) = delete;

    // Pixels held until destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& o) noexcept : budget_(o.budget_), pixels_(o.pixels_) { o.budget_ = nullptr; }
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (budget_) budget_->release(pixels_);
        }

    private:
        friend class PixelBudget;
        Hold(PixelBudget* b, size_t pixels) : budget_(b), pixels_(pixels) {}
        PixelBudget* budget_ = nullptr;
        size_t pixels_ = 0;
    };

    // Waits until the pixels fit beside those in flight. A frame larger than the whole
    // capacity waits until nothing else is in flight, then goes alone.
    Hold reserve(size_t pixels);
    size_t inFlight() const;
    size_t capacity() const { return capacity_; }

private:
    void release(size_t pixels);
    const size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable freed_;
    size_t inFlight_ = 0;
};

// The budget star measurement uses: half the machine's memory at the measured peak bytes per
// pixel, and never less than one largest frame.
PixelBudget& framePixelBudget();

}  // namespace lucidra
