/*
 * Each pass halves the level finished just before it, starting from the 8-bit luma, so levels are
 * built strictly in order and only the rows within one level are shared among threads.
 */
#include "lowlight/engine/luma_pyramid.h"

#include <algorithm>

#include "lowlight/engine/parallel_rows.h"

namespace lowlight {

namespace {

constexpr int kRowsPerTask = 32;

// One 2 x 2 box step; an odd last row or column is paired with itself.
template <typename Source>
void Halve(const Source& source, int sourceWidth, int sourceHeight, FloatPlane& target,
           int threads) {
  const int width = target.width();
  // Each task writes only its own target rows and reads a finished source, so the split does not
  // affect the result.
  ParallelRows(target.height(), kRowsPerTask, threads, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const auto* top = source(2 * y);
      // With 5 source rows, target row 2 reads row 4 twice.
      const auto* bottom = source(std::min(2 * y + 1, sourceHeight - 1));
      float* out = target.Row(y);
      const int pairs = sourceWidth / 2;
      for (int x = 0; x < pairs; ++x) {
        out[x] = 0.25f * (static_cast<float>(top[2 * x]) + static_cast<float>(top[2 * x + 1]) +
                          static_cast<float>(bottom[2 * x]) + static_cast<float>(bottom[2 * x + 1]));
      }
      // Only odd widths get here: 5 columns give 2 pairs and a third output from column 4 alone.
      if (pairs < width) {
        const int last = sourceWidth - 1;
        out[pairs] = 0.5f * (static_cast<float>(top[last]) + static_cast<float>(bottom[last]));
      }
    }
  });
}

}  // namespace

bool LumaPyramid::Build(const PlaneView& luma, int minimumSize, int threads) {
  base_ = luma;
  levels_ = 1;
  int width = luma.width;
  int height = luma.height;
  while (levels_ < kMaxLevels) {
    const int nextWidth = (width + 1) / 2;
    const int nextHeight = (height + 1) / 2;
    if (nextWidth < minimumSize || nextHeight < minimumSize) break;
    FloatPlane& target = coarse_[levels_ - 1];
    // On failure levels_ still counts only the completed levels.
    if (!target.Resize(nextWidth, nextHeight)) return false;
    if (levels_ == 1) {
      Halve([&](int y) { return luma.Row(y); }, width, height, target, threads);
    } else {
      // Level k is stored in coarse_[k - 1], so this is the level last written.
      const FloatPlane& source = coarse_[levels_ - 2];
      Halve([&](int y) { return source.Row(y); }, width, height, target, threads);
    }
    width = nextWidth;
    height = nextHeight;
    ++levels_;
  }
  return true;
}

}  // namespace lowlight
