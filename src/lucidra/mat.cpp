#include "lucidra/mat.h"

#include "lucidra/storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lucidra {

namespace {

std::shared_ptr<float[]> allocateFloats(size_t n) {
    return std::shared_ptr<float[]>(static_cast<float*>(allocateFrameBytes(n * sizeof(float))),
                                    [](float* q) { freeFrameBytes(q); });
}

}  // namespace

void* allocateFrameBytes(size_t bytes) {
    constexpr size_t huge = size_t{2} << 20;
    if (bytes < 2 * huge) {
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    const size_t rounded = (bytes + huge - 1) / huge * huge;
    void* p = std::aligned_alloc(huge, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void freeFrameBytes(void* p) noexcept { std::free(p); }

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
