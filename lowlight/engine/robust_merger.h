// Temporal merge of an aligned burst with a per-pixel robustness weight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lowlight/engine/block_fallback.h"
#include "lowlight/engine/displacement_field.h"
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

// A worker's scratch for one plane's merge, kept between calls;
// RobustMerger::Reserve sizes it.
class MergeScratch {
 private:
  friend class RobustMerger;
  FloatPlane rows_;
  // A displacement field's corners for one row position, per tile column.
  std::unique_ptr<DisplacementField::Corners[]> corners_;
  size_t cornerCapacity_ = 0;
};

struct MergeContext;

// Averages every frame, moved by its displacement field (cubic between
// samples), with the reference. Each alternate pixel is weighted by how
// well the 3 x 3 mean of its difference to the reference fits the noise
// expected there: fully up to kAcceptedDeviations squared, falling to zero
// at kRejectedDeviations squared. Where an object moved or alignment
// failed the weight is 0 and the reference stands alone, so nothing is
// ghosted; the noise left per pixel is recorded for the spatial pass.
class RobustMerger {
 public:
  // Against the noise estimated from the aligned frames; a moving patch
  // ghosted a little more at 2 and 4 (0.14 dB inside it on the main case).
  static constexpr float kAcceptedDeviations = 1.9f;
  static constexpr float kRejectedDeviations = 3.8f;
  // Rows merged per band: the two halo rows of the 3 x 3 mean are fetched
  // again per band, so taller bands waste less, at the cost of accumulators
  // that must stay in cache.
  static constexpr int kBandRows = 32;

  // planes[count] and fields[count] (the reference's field is not read);
  // varianceTable is indexed by the reference's luma at the pixel;
  // overrides[count] (optional): blocks that take their own displacement
  // instead of the field's. All are borrowed for the merger's life. May
  // throw std::bad_alloc.
  RobustMerger(const PlaneView* planes, int count, int reference, const DisplacementField* fields,
               const PlaneView& referenceLuma, const float* varianceTable, PlaneLayout layout,
               float tolerance, const BlockOverrides* overrides = nullptr);

  // Pixels per row and rows of the merged plane.
  int pixels() const { return pixels_; }
  int height() const { return height_; }

  // Sizes a worker's scratch for this plane. False when out of memory.
  bool Reserve(MergeScratch& scratch) const;

  // Merges luma rows [begin, end) (begin even) with `luma` and the chroma
  // rows under them with `chroma`, frame by frame, so that a moving object
  // that differs in either plane is rejected in both: a luma pixel's
  // weight comes from the larger of its own deviation and that of the
  // chroma pixel over it, a chroma pixel's from the larger of its own and
  // the largest of its 2 x 2 luma pixels'. Each plane its own scratch,
  // reserved by its merger.
  static void MergeJointRows(const RobustMerger& luma, const RobustMerger& chroma, int begin,
                             int end, const FloatRows& mergedLuma, const FloatRows& lumaVariance,
                             const FloatRows* mergedChroma, const FloatRows& chromaVariance,
                             MergeScratch& lumaScratch, MergeScratch& chromaScratch);

 private:
  MergeContext Context(const FloatRows* merged, const FloatRows& residualVariance) const;

  const PlaneView* planes_;
  int count_;
  int reference_;
  const DisplacementField* fields_;
  const BlockOverrides* overrides_;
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
