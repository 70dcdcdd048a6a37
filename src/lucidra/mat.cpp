#include "lucidra/mat.h"

#include <algorithm>
#include <cstring>

namespace lucidra {

Mat NewMatWithSize(int rows, int cols) {
    Mat m;
    m.rows = rows;
    m.cols = cols;
    m.stride = cols;
    m.capacity = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    m.data = std::shared_ptr<float[]>(new float[m.capacity]());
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
    Mat c = NewMatWithSize(m.rows, m.cols);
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
    if (dst.rows != src.rows || dst.cols != src.cols || !dst.data) dst = NewMatWithSize(src.rows, src.cols);
    if (dst.data == src.data && dst.dataOff == src.dataOff && dst.stride == src.stride) return;
    for (int y = 0; y < src.rows; ++y) std::memmove(dst.Row(y), src.Row(y), sizeof(float) * static_cast<size_t>(src.cols));
}

void EnsureSameSize(const Mat& src, Mat& dst) {
    if (dst.rows != src.rows || dst.cols != src.cols || !dst.data) dst = NewMatWithSize(src.rows, src.cols);
}

}  // namespace lucidra
