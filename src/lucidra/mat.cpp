#include "lucidra/mat.h"

#include "lucidra/storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <system_error>
#ifdef _WIN32
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lucidra {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallBlock = 2 * kHugePage;  // below this, plain malloc

size_t roundedSize(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Frame-sized blocks start on a huge-page boundary. Windows' C library has its own pair of
// functions for aligned blocks; elsewhere free() takes them back.
void* alignedBlock(size_t bytes) {
#ifdef _WIN32
    return _aligned_malloc(bytes, kHugePage);
#else
    return std::aligned_alloc(kHugePage, bytes);
#endif
}

void freeAlignedBlock(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

#if defined(__linux__)
// True when the page holding `p` is not backed yet.
bool pageMissing(const void* p) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / page * page);
    unsigned char resident = 0;
    return mincore(start, 1, &resident) == 0 && (resident & 1) == 0;
}

void populate(void* p, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
    // A huge page at a time, so the caller's own mappings never wait long for the address
    // space's lock. Older systems lack the call: one write per page instead (the contents are
    // unspecified until their user writes them, so zeros do no harm).
    auto* bytesOf = static_cast<char*>(p);
    for (size_t at = 0; at < bytes; at += kHugePage) {
        const size_t chunk = std::min(kHugePage, bytes - at);
        if (madvise(bytesOf + at, chunk, MADV_POPULATE_WRITE) == 0) continue;
        for (size_t i = 0; i < chunk; i += 4096) static_cast<volatile char*>(bytesOf)[at + i] = 0;
    }
}
#endif

// Frame-sized blocks freed by a thread stay with it for its next frame: a worker measuring
// frame after frame then reuses memory that is already mapped instead of having the system
// map and clear hundreds of megabytes per frame. A few blocks are kept, matched by size.
struct BlockCache {
    struct Block {
        void* p = nullptr;
        size_t bytes = 0;
    };
    static constexpr size_t kKept = 4;
    Block blocks[kKept];
    size_t count = 0;

    void* take(size_t bytes) {
        for (size_t i = 0; i < count; ++i)
            if (blocks[i].bytes == bytes) {
                void* p = blocks[i].p;
                for (size_t j = i + 1; j < count; ++j) blocks[j - 1] = blocks[j];
                --count;
                return p;
            }
        return nullptr;
    }
    void keep(void* p, size_t bytes) {
        if (count == kKept) {  // the oldest goes back to the system
            freeAlignedBlock(blocks[0].p);
            for (size_t j = 1; j < count; ++j) blocks[j - 1] = blocks[j];
            --count;
        }
        blocks[count++] = Block{p, bytes};
    }
    void release() {
        for (size_t i = 0; i < count; ++i) freeAlignedBlock(blocks[i].p);
        count = 0;
    }
    ~BlockCache();
};

// Trivially destructible, so it can still be read while thread-exit destructors run.
thread_local bool cacheGone = false;
thread_local BlockCache cache;

BlockCache::~BlockCache() {
    release();
    cacheGone = true;
}

std::shared_ptr<float[]> allocateFloats(size_t n) {
    const size_t bytes = n * sizeof(float);
    return std::shared_ptr<float[]>(static_cast<float*>(allocateFrameBytes(bytes)),
                                    [bytes](float* q) { freeFrameBytes(q, bytes); });
}

}  // namespace

void* allocateFrameBytes(size_t bytes) {
    if (bytes < kSmallBlock) {
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    const size_t rounded = roundedSize(bytes);
    if (!cacheGone)
        if (void* p = cache.take(rounded)) return p;
    void* p = alignedBlock(rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void freeFrameBytes(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kSmallBlock) {
        std::free(p);
        return;
    }
    if (cacheGone) {
        freeAlignedBlock(p);
        return;
    }
    cache.keep(p, roundedSize(bytes));
}

void releaseFrameStorage() {
    if (!cacheGone) cache.release();
}

Prefault::Prefault([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#if defined(__linux__)
    if (!p || bytes < kSmallBlock) return;
    auto* first = static_cast<char*>(p);
    if (!pageMissing(first) && !pageMissing(first + bytes - 1)) return;
    try {
        helper_ = std::thread(populate, p, bytes);
    } catch (const std::system_error&) {
        // No thread to spare: the pages are backed as they are first written instead.
    }
#endif
}

Mat NewMatWithSize(int rows, int cols) {
    Mat m;
    m.rows = rows;
    m.cols = cols;
    m.stride = cols;
    m.capacity = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    m.data = allocateFloats(m.capacity);
    std::fill_n(m.data.get(), m.capacity, 0.0f);
    m.owned = true;
    return m;
}

Mat Region(const Mat& m, Rect r) {
    Mat v = m;
    v.rows = r.Dy();
    v.cols = r.Dx();
    v.dataOff = m.dataOff + static_cast<size_t>(r.MinY) * static_cast<size_t>(m.stride) + static_cast<size_t>(r.MinX);
    v.owned = false;
    return v;
}

Mat Clone(const Mat& m) {
    Mat c;
    EnsureSameSize(m, c);
    for (int y = 0; y < m.rows; ++y) std::memcpy(c.Row(y), m.Row(y), sizeof(float) * static_cast<size_t>(m.cols));
    return c;
}

void Close(Mat& m) {
    if (m.owned) {
        m.data.reset();
        m.capacity = 0;
    }
    m.rows = m.cols = 0;
}

void SetToZero(Mat& m) {
    for (int y = 0; y < m.rows; ++y) std::fill_n(m.Row(y), m.cols, 0.0f);
}

void CopyMatTo(const Mat& src, Mat& dst) {
    EnsureSameSize(src, dst);
    if (dst.data == src.data && dst.dataOff == src.dataOff && dst.stride == src.stride) return;
    for (int y = 0; y < src.rows; ++y) std::memmove(dst.Row(y), src.Row(y), sizeof(float) * static_cast<size_t>(src.cols));
}

void EnsureSameSize(const Mat& src, Mat& dst) {
    if (dst.rows == src.rows && dst.cols == src.cols && dst.data) return;
    // Every caller overwrites all elements, so the storage is not zero-filled first.
    Mat m;
    m.rows = src.rows;
    m.cols = src.cols;
    m.stride = src.cols;
    m.capacity = src.Total();
    m.data = allocateFloats(m.capacity);
    m.owned = true;
    dst = m;
}

}  // namespace lucidra
