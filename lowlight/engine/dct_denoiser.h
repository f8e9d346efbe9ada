// Spatial denoising of the merged frame by shrinkage of overlapping 8 x 8
// DCT blocks, a band of rows at a time.
#pragma once

#include <vector>

#include "lowlight/engine/plane.h"

namespace lowlight {

// Two passes, each over 8 x 8 blocks on a grid of kBlockStep pixels (and
// the last block flush with the far edges, so that every pixel is covered):
// a hard threshold at kThreshold noise deviations gives a pilot estimate,
// then an empirical Wiener shrinkage of the merged frame's coefficients
// against the pilot's gives the result. The Wiener grid is moved by half a
// step against the threshold grid: on the same grid the pilot's errors,
// which follow its block edges, come back in the result's blocks.
// Overlapping blocks are averaged with weights that favour the sparser
// (flatter) blocks. The noise of each block is the mean of the residual
// variance the merge left under it, so what the temporal merge already
// removed is not smoothed again.
//
// Where the merge could use few frames (the noise left is at least
// kGroupingShare of one frame's at that level), a Wiener block is filtered
// together with the most similar pilot blocks within kGroupRadius pixels
// (BlockGroup). Elsewhere grouping gains little for its cost: on a burst
// that merged fully, grouping every block costs several times the whole
// pass.
//
// Both passes run over a band of rows while it is in cache: a block row of
// the Wiener pass follows as soon as the pilot rows under it are complete.
class DctDenoiser {
 public:
  static constexpr int kBlockSize = 8;
  static constexpr int kBlockStep = 4;
  static constexpr int kWienerOffset = kBlockStep / 2;
  static constexpr float kThreshold = 3.0f;
  static constexpr float kGroupingShare = 1.0f / 3.0f;
  static constexpr int kGroupRadius = 3;
  // Largest mean squared difference of two pilot blocks grouped, in units
  // of the block's noise variance.
  static constexpr float kGroupMatch = 2.0f;
  // Rows of image and variance a band needs beyond its own on either side:
  // the blocks that reach it, and with `refine` the threshold
  // blocks under the pilot rows of those.
  static constexpr int HaloRows(bool refine) { return (refine ? 2 : 1) * (kBlockSize - 1); }

  // Per-worker memory: aggregation and pilot rows, sized by the band.
  class Workspace {
   public:
    // For bands of up to `rows` rows of planes up to `width` wide. False
    // when out of memory.
    bool Reserve(int width, int rows);

   private:
    friend class DctDenoiser;
    FloatPlane pilotSums_;    // numerators, then denominators
    FloatPlane resultSums_;   // the same for the result
    FloatPlane pilot_;
  };

  // A plane of width x height. `strength` scales the noise deviation the
  // shrinkage assumes; 0 writes the image unchanged (rounded). Without
  // `refine` the pilot is the result (less than half the work). `sharpen`
  // (refined only) raises the kept coefficients by up to that fraction,
  // the finest most. `frameVariance` (refined only; borrowed for the
  // denoiser's life) is one frame's noise variance by the plane's level,
  // NoiseModel::kLevels entries; without it no block is grouped.
  DctDenoiser(int width, int height, float strength, bool refine, float sharpen,
              const float* frameVariance = nullptr);

  // Writes rows [begin, end) of the result, rounded to 8 bits, to sample
  // x * step + offset of each row of `out`. image and variance hold rows
  // [begin - HaloRows(refine), end + HaloRows(refine)) of the plane
  // (clipped to it);
  // the workspace is the calling worker's own, reserved for the band.
  void Denoise(const FloatRows& image, const FloatRows& variance, int begin, int end,
               Workspace& workspace, const MutablePlaneView& out, int step, int offset) const;

 private:
  int width_;
  const float* frameVariance_;
  float threshold_;
  float strengthSquared_;
  bool refine_;
  bool enabled_;
  float boost_[kBlockSize * kBlockSize];
  std::vector<int> columns_;  // threshold grid
  std::vector<int> rows_;
  std::vector<int> wienerColumns_;
  std::vector<int> wienerRows_;
};

}  // namespace lowlight
