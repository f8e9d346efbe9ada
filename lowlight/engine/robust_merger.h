// Temporal merge of an aligned burst with a per-pixel robustness weight.
#pragma once

#include <vector>

#include "lowlight/engine/plane.h"
#include "lowlight/engine/tile_aligner.h"

namespace lowlight {

// What one plane of the burst looks like to the merge: `channels` samples
// per pixel (1 for luma, 2 for interleaved chroma) and `scale` luma pixels
// per pixel in each direction (1 for luma, 2 for chroma).
struct PlaneLayout {
  int channels;
  int scale;
};

// Averages every frame, moved by its displacement field (cubic between
// samples), with the reference. Each alternate pixel is weighted by how
// well the 3 x 3 mean of its difference to the reference fits the noise
// expected there: fully up to kAcceptedDeviations squared, falling to zero
// at kRejectedDeviations squared. Where an object moved or alignment
// failed the weight is 0 and the reference stands alone, so nothing is
// ghosted; the noise left per pixel is recorded for the spatial pass.
class RobustMerger {
 public:
  static constexpr float kAcceptedDeviations = 2.0f;
  static constexpr float kRejectedDeviations = 4.0f;

  // planes[count] and fields[count] (the reference's field is not read);
  // varianceTable is indexed by the reference's luma at the pixel. All are
  // borrowed for the merger's life. May throw std::bad_alloc.
  RobustMerger(const PlaneView* planes, int count, int reference, const DisplacementField* fields,
               const PlaneView& referenceLuma, const float* varianceTable, PlaneLayout layout,
               float tolerance);

  // Pixels per row and rows of the merged plane.
  int pixels() const { return pixels_; }
  int height() const { return height_; }

  // Sizes a worker's scratch for MergeRows. False when out of memory.
  bool Reserve(FloatPlane& scratch) const;

  // Merges rows [begin, end) into `channels` planes of pixels (merged) and
  // the residual noise variance, each holding at least those rows; scratch
  // is the calling worker's own, reserved.
  void MergeRows(int begin, int end, const FloatRows* merged, const FloatRows& residualVariance,
                 FloatPlane& scratch) const;

 private:
  const PlaneView* planes_;
  int count_;
  int reference_;
  const DisplacementField* fields_;
  const PlaneView& referenceLuma_;
  const float* varianceTable_;
  PlaneLayout layout_;
  int pixels_;
  int height_;
  float accepted_;
  float rejected_;
  // Per frame, the one displacement of a field that moves every tile
  // alike (null otherwise), which the merge then need not sample.
  std::vector<Displacement> uniformValues_;
  std::vector<const Displacement*> uniform_;
};

}  // namespace lowlight
