// Spatial denoising of the merged frame by shrinkage of overlapping 8 x 8
// DCT blocks.
#pragma once

#include <vector>

#include "lowlight/engine/plane.h"

namespace lowlight {

// Two passes, each over 8 x 8 blocks on a grid of kBlockStep pixels (and
// the last block flush with the far edges, so that every pixel is covered):
// a hard threshold at kThreshold noise deviations gives a pilot estimate,
// then an empirical Wiener shrinkage of the merged frame's coefficients
// against the pilot's gives the result. Overlapping blocks are averaged
// with weights that favour the sparser (flatter) blocks. The noise of each
// block is the mean of the residual variance the merge left under it, so
// what the temporal merge already removed is not smoothed again.
class DctDenoiser {
 public:
  static constexpr int kBlockSize = 8;
  static constexpr int kBlockStep = 4;
  static constexpr float kThreshold = 3.0f;

  // Writes the result, rounded to 8 bits, to sample x * step + offset of
  // each row of `out`. `strength` scales the noise deviation the shrinkage
  // assumes; 0 writes the image unchanged (rounded). Without `refine` the
  // pilot is the result (less than half the work). `sharpen` (refined
  // only) raises the kept coefficients by up to that fraction, the finest
  // most. False when out of memory.
  bool Denoise(const FloatPlane& image, const FloatPlane& variance, float strength, bool refine,
               float sharpen, int threads, const MutablePlaneView& out, int step, int offset);

  // Takes the memory of every Denoise up to width x height on `threads`
  // workers, which then allocates nothing and cannot fail. False (or
  // std::bad_alloc) when out of memory.
  bool Reserve(int width, int height, int threads);

 private:
  FloatPlane pilot_;
  std::vector<FloatPlane> scratch_;
  // Block origins across and down.
  std::vector<int> columns_;
  std::vector<int> rows_;
};

}  // namespace lowlight
