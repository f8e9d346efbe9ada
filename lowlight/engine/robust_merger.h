// Temporal merge of an aligned burst with a per-pixel robustness weight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// A worker's scratch for MergeRows, shared by the luma and chroma merges
// and kept between calls; RobustMerger::Reserve sizes it.
class MergeScratch {
 private:
  friend class RobustMerger;
  FloatPlane rows_;
  // A displacement field's corners for one row position, per tile column.
  std::unique_ptr<DisplacementField::Corners[]> corners_;
  size_t cornerCapacity_ = 0;
};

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
  bool Reserve(MergeScratch& scratch) const;

  // Merges rows [begin, end) into `channels` planes of pixels (merged) and
  // the residual noise variance, each holding at least those rows; scratch
  // is the calling worker's own, reserved.
  // `luma` (optional): the luma merge writes its deviations there for the
  // chroma rows it covers whole, the chroma merge reads them.
  void MergeRows(int begin, int end, const FloatRows* merged, const FloatRows& residualVariance,
                 LumaDeviations* luma, MergeScratch& scratch) const;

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
