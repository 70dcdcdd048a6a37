// Storage for whole frames. Large blocks start on 2 MiB boundaries and are marked for huge
// pages where the system offers them, so a 26 MP frame costs a few dozen page faults instead
// of tens of thousands; elements are left uninitialised because every user overwrites them.
// Freed large blocks are reused by the same thread's next frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace lucidra {

void* allocateFrameBytes(size_t bytes);
// `bytes` is the size the block was allocated with. Frame-sized blocks are kept for the
// calling thread's next frames (a few at most) and freed when the thread ends.
void freeFrameBytes(void* p, size_t bytes) noexcept;
// Frees the blocks the calling thread keeps.
void releaseFrameStorage();

template <typename T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocateFrameBytes(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freeFrameBytes(p, n * sizeof(T)); }
    // Default-initialising: resizing a buffer does not write every element first.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept {
        return true;
    }
};

// The 16-bit pixels of a frame.
using PixelBuffer = std::vector<uint16_t, FrameAllocator<uint16_t>>;

}  // namespace lucidra
