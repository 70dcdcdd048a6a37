#include "lucidra/mat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lucidra {

namespace {

// Large images are allocated on 2 MiB boundaries and marked for huge pages where the system
// offers them: a 26 MP frame then takes a few dozen page faults instead of tens of thousands.
std::shared_ptr<float[]> allocateFloats(size_t n) {
    const size_t bytes = n * sizeof(float);
    constexpr size_t huge = size_t{2} << 20;
    if (bytes < 2 * huge) return std::shared_ptr<float[]>(new float[n]);
    const size_t rounded = (bytes + huge - 1) / huge * huge;
    void* p = std::aligned_alloc(huge, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<float[]>(static_cast<float*>(p), [](float* q) { std::free(q); });
}

}  // namespace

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
