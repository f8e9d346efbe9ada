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

// Averages every frame, moved by its displacement field (cubic between
// samples), with the reference. Each alternate pixel is weighted by how
// well the 3 x 3 mean of its difference to the reference fits the noise
// expected there: fully up to kAcceptedDeviations squared, falling to zero
// at kRejectedDeviations squared. Where an object moved or alignment
// failed the weight is 0 and the reference stands alone, so nothing is
// ghosted; the noise left per pixel is recorded for the spatial pass.
// The luma merge's deviations of each frame at chroma resolution, for
// chroma rows [top, top + rows): the largest of each 2 x 2 luma pixels, as
// a fraction of the rejection level in 254ths (255: beyond it). The chroma
// merge takes the larger of its own deviation and this one, so that a
// moving object differing only in brightness leaves no colour ghost.
class LumaDeviations {
 public:
  // For up to `frames` frames of `rows` rows of `pixels`. False when out
  // of memory.
  bool Reserve(int frames, int rows, int pixels) {
    const size_t needed =
        static_cast<size_t>(frames) * static_cast<size_t>(rows) * static_cast<size_t>(pixels);
    if (needed > capacity_) {
      data_.reset(new (std::nothrow) uint8_t[needed]);
      capacity_ = data_ != nullptr ? needed : 0;
      if (data_ == nullptr) return false;
    }
    return true;
  }
  // Lays out rows [top, top + rows) of `pixels` within the reservation.
  void Cover(int top, int rows, int pixels) {
    top_ = top;
    rows_ = rows;
    pixels_ = pixels;
  }
  bool Holds(int row) const { return row >= top_ && row < top_ + rows_; }
  uint8_t* Row(int frame, int row) const {
    return data_.get() +
           (static_cast<size_t>(frame) * static_cast<size_t>(rows_) +
            static_cast<size_t>(row - top_)) *
               static_cast<size_t>(pixels_);
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  int top_ = 0;
  int rows_ = 0;
  int pixels_ = 0;
};

// A worker's scratch for a merge, kept between calls; RobustMerger::Reserve
// sizes it. MergeRows calls of either plane may share one; MergeJointRows
// takes one per plane.
class MergeScratch {
 private:
  friend class RobustMerger;
  FloatPlane rows_;
  // A displacement field's corners for one row position, per tile column.
  std::unique_ptr<DisplacementField::Corners[]> corners_;
  size_t cornerCapacity_ = 0;
};

struct MergeContext;

class RobustMerger {
 public:
  static constexpr float kAcceptedDeviations = 2.0f;
  static constexpr float kRejectedDeviations = 4.0f;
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

  // Sizes a worker's scratch for MergeRows. False when out of memory.
  bool Reserve(MergeScratch& scratch) const;

  // Merges rows [begin, end) of this plane alone, weighted by its own
  // deviations, into `channels` planes of pixels (merged) and the residual
  // noise variance, each holding at least those rows; scratch is the
  // calling worker's own, reserved.
  void MergeRows(int begin, int end, const FloatRows* merged, const FloatRows& residualVariance,
                 MergeScratch& scratch) const;

  // Merges luma rows [begin, end) (begin even) with `luma` and the chroma
  // rows under them with `chroma`, frame by frame, so that a moving object
  // that differs in either plane is rejected in both: a luma pixel's
  // weight comes from the larger of its own deviation and that of the
  // chroma pixel over it, a chroma pixel's from the larger of its own and
  // the largest of its 2 x 2 luma pixels'. `deviations` reserved for the
  // frames and kBandRows / 2 rows of chroma pixels; each plane its own
  // scratch, reserved by its merger.
  static void MergeJointRows(const RobustMerger& luma, const RobustMerger& chroma, int begin,
                             int end, const FloatRows& mergedLuma, const FloatRows& lumaVariance,
                             const FloatRows* mergedChroma, const FloatRows& chromaVariance,
                             LumaDeviations& deviations, MergeScratch& lumaScratch,
                             MergeScratch& chromaScratch);

 private:
  MergeContext Context(const FloatRows* merged, const FloatRows& residualVariance,
                       LumaDeviations* luma) const;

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
