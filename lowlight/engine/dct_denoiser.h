// Spatial denoising of the merged frame by shrinkage of overlapping 8 x 8
// DCT blocks, streamed down runs of rows.
#pragma once

#include <vector>

#include "lowlight/engine/block_groups.h"
#include "lowlight/engine/clipped_means.h"
#include "lowlight/engine/plane.h"

namespace lowlight {

// Two passes, each over 8 x 8 blocks on a grid of kBlockStep pixels (and
// the last block flush with the far edges, so that every pixel is covered):
// a hard threshold at a few noise deviations gives a pilot estimate,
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
// pass. Where the merge used about the reference alone (at least
// kAlternateShare of one frame's noise left), the aligned alternates join
// both passes (ThresholdWithAlternates, FilterGroup): the merge rejected
// them as a whole (an object that turned, a light that changed), but
// their blocks near the block's displacement may still share its detail,
// under noise of their own. Only there: where an alternate was merged, its
// noise is already in the merged block, and taking it again would count
// it twice.
//
// Both passes stream down a run of rows while it is in cache: a threshold
// block row as soon as the merged rows under it are there, a Wiener block
// row as soon as the pilot rows its group may reach are complete, and an
// output row as soon as no Wiener block is left that reaches it. Every
// block row is computed once per run, and the sums of each row are taken
// in the same order whatever the runs, so the result does not depend on
// how the plane is cut into runs.
class DctDenoiser {
 public:
  static constexpr int kBlockSize = 8;
  static constexpr int kBlockStep = 4;
  static constexpr int kWienerOffset = kBlockStep / 2;
  // Hard thresholds in noise deviations. Luma's pilot keeps more of the
  // fine detail at 2.7: with the noise estimated from the aligned frames,
  // the quality grid's 60 bursts gained up to 0.27 dB over 3 and lost at
  // most 0.02 (the striped bench burst lost 0.45). Chroma is left at 3.
  static constexpr float kThreshold = 3.0f;
  static constexpr float kLumaThreshold = 2.7f;
  static constexpr float kGroupingShare = 1.0f / 3.0f;
  static constexpr int kGroupRadius = 3;
  // Largest mean squared difference of two pilot blocks grouped, in units
  // of the block's noise variance.
  static constexpr float kGroupMatch = 2.0f;
  static constexpr float kAlternateShare = 2.0f / 3.0f;
  // Largest mean squared difference in detail of an alternate's block to
  // the block, beyond the noise both carry, in units of the block's noise
  // variance.
  static constexpr float kAlternateMatch = 0.5f;
  // After Advance, no row more than this far above the rows given is read
  // again: the next threshold block starts at most kBlockSize - 1 rows
  // above them, the next Wiener block waits for the pilot rows its group
  // reaches below it, and its group reaches kGroupRadius rows above it.
  static constexpr int kTrailingRows = 2 * (kBlockSize - 1) + 2 * kGroupRadius;

  // One plane's progress through a run, with its memory: rings of the
  // pilot's and the result's sums and of the pilot's rows, sized by the
  // width. Each worker keeps one per plane it streams.
  class Stream {
   public:
    // For planes up to `width` wide. False when out of memory.
    bool Reserve(int width);

   private:
    friend class DctDenoiser;
    FloatPlane pilotSums_;   // numerators, then denominators
    FloatPlane resultSums_;  // the same for the result
    FloatPlane pilot_;
    int begin_ = 0;
    int end_ = 0;
    int written_ = 0;
    int nextThreshold_ = 0;
    int thresholdEnd_ = 0;
    int nextWiener_ = 0;
    int wienerEnd_ = 0;
    int pilotTop_ = 0;
    int pilotBottom_ = 0;
    int pilotResolved_ = 0;
    int pilotCleared_ = 0;
    int resultCleared_ = 0;
  };

  // A plane of width x height. `strength` scales the noise deviation the
  // shrinkage assumes; 0 writes the image unchanged (rounded). Without
  // `refine` the pilot is the result (less than half the work). `sharpen`
  // (refined only) raises the kept coefficients by up to that fraction,
  // the finest most. `frameVariance` (refined only; borrowed for the
  // denoiser's life) is one frame's noise variance by the plane's level,
  // NoiseModel::kLevels entries; without it no block is grouped.
  // `threshold` is the pilot's hard threshold in noise deviations. With
  // `clippedMeans` (borrowed) and the pass on, each written sample
  // is the level whose clipped frames average the result. `alternates`
  // (borrowed for the denoiser's life; with `frameVariance`): the burst's
  // other frames, whose blocks both passes may take.
  DctDenoiser(int width, int height, float strength, bool refine, float sharpen,
              const float* frameVariance = nullptr, float threshold = kThreshold,
              const ClippedMeans* clippedMeans = nullptr,
              const AlternateFrames* alternates = nullptr);

  // The rows of image and variance that writing rows [begin, end) reads:
  // [FirstRowRead(begin), EndRowRead(end)).
  int FirstRowRead(int begin) const;
  int EndRowRead(int end) const;

  // Begins a run that writes rows [begin, end); `stream` is the calling
  // worker's own, reserved.
  void Start(int begin, int end, Stream& stream) const;
  // With image and variance complete up to row `available` (rows from
  // FirstRowRead on, given in order), does every block row they allow and
  // writes the finished rows of the run, rounded to 8 bits, to sample
  // x * step + offset of each row of `out`.
  void Advance(const FloatRows& image, const FloatRows& variance, int available,
               Stream& stream, const MutablePlaneView& out, int step, int offset) const;

 private:
  int width_;
  int height_;
  const float* frameVariance_;
  const ClippedMeans* clippedMeans_;
  const AlternateFrames* alternates_;
  // Rows a Wiener block's group may reach above and below it.
  int groupRadius_;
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
