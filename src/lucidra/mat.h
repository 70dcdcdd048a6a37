// lucidra: a small star-measurement library. This header: the image matrix.
//
// A Mat is a row-major matrix of 32-bit floats. Copying a Mat copies the header only; both
// copies share the element storage, so an image handed to a function by value can be changed
// in place for its caller.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

namespace lucidra {

struct Rect {
    int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;  // Max exclusive
    int Dx() const { return MaxX - MinX; }
    int Dy() const { return MaxY - MinY; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Mat {
    std::shared_ptr<float[]> data;
    size_t capacity = 0;  // elements in data
    int rows = 0;
    int cols = 0;
    int stride = 0;
    size_t dataOff = 0;
    bool owned = false;

    int Rows() const { return rows; }
    int Cols() const { return cols; }
    bool Empty() const { return !data || rows == 0 || cols == 0; }
    bool Compact() const { return stride == cols; }
    // The element sequence starting at (0, 0).
    float* DataFloat32() const { return data.get() + dataOff; }
    float* Row(int y) const { return data.get() + dataOff + static_cast<size_t>(y) * static_cast<size_t>(stride); }
    float& At(int y, int x) const { return Row(y)[x]; }
    size_t Total() const { return static_cast<size_t>(rows) * static_cast<size_t>(cols); }
};

// A compact, owned, zero-filled matrix.
Mat NewMatWithSize(int rows, int cols);
// A view of the rectangle (inside the matrix; not clipped) sharing the parent's storage.
Mat Region(const Mat& m, Rect r);
// A compact owned copy.
Mat Clone(const Mat& m);
// Releases owned storage; rows and cols become 0.
void Close(Mat& m);
void SetToZero(Mat& m);
// Copies src into dst, reallocating dst when its size differs or it has no storage.
void CopyMatTo(const Mat& src, Mat& dst);
// Makes dst a compact matrix of src's size unless it already is one (contents unspecified:
// for targets that are overwritten whole).
void EnsureSameSize(const Mat& src, Mat& dst);

// Has the system back a block of memory that was just mapped, on a helper thread, while the
// caller goes on with other work; wait() (or the destructor) returns once every page is
// there. A frame's first use of fresh memory otherwise stalls on every page as it is first
// written. Memory already backed (a block reused from the thread's cache) starts no thread.
class Prefault {
public:
    Prefault() = default;
    Prefault(void* p, size_t bytes);
    explicit Prefault(const Mat& m) : Prefault(m.DataFloat32(), m.Total() * sizeof(float)) {}
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;
    ~Prefault() { wait(); }
    void wait() {
        if (helper_.joinable()) helper_.join();
    }

private:
    std::thread helper_;
};

}  // namespace lucidra
