// Views of 8-bit planes that the engine reads and writes in place, and the
// float working buffers it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace lowlight {

// Borrowed for the length of a call; width counts samples (bytes) per row.
struct PlaneView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t pitch = 0;
  const uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * pitch; }
};

struct MutablePlaneView {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t pitch = 0;
  uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * pitch; }
};

// A two-plane 4:2:0 frame: full-size luma, then chroma as interleaved pairs
// with half the rows (both rounded up).
struct FrameView {
  PlaneView luma;
  PlaneView chroma;
};

struct OutputView {
  MutablePlaneView luma;
  MutablePlaneView chroma;
};

// A float plane owned by the engine; it grows on demand and is kept between
// calls so that a burst of the same size allocates nothing.
class FloatPlane {
 public:
  // False when the memory is not available; the old contents are gone then.
  bool Resize(int width, int height) {
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (needed > capacity_) {
      data_.reset(new (std::nothrow) float[needed]);
      capacity_ = data_ != nullptr ? needed : 0;
      if (data_ == nullptr) return false;
    }
    width_ = width;
    height_ = height;
    return true;
  }
  float* Row(int y) { return data_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  const float* Row(int y) const {
    return data_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // Gives the memory back.
  void Release() {
    data_.reset();
    capacity_ = 0;
    width_ = 0;
    height_ = 0;
  }

 private:
  std::unique_ptr<float[]> data_;
  size_t capacity_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// Rows of a taller plane that is never held whole, addressed by their row
// in that plane: rows [top, top + plane->height()), or with a `mask` of a
// power of two less one, a ring where row y lives in row (y - top) & mask
// and holds the last mask + 1 rows written.
struct FloatRows {
  FloatPlane* plane;
  int top;
  unsigned mask = ~0u;
  float* Row(int y) const {
    return plane->Row(static_cast<int>(static_cast<unsigned>(y - top) & mask));
  }
};

}  // namespace lowlight
