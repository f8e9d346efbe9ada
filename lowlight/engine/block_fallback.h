// Per-block displacements where a frame's tile field does not fit: the
// edge of a moving object inside a tile, a small object, a hand that bends.
#pragma once

#include <cstdint>
#include <vector>

#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/luma_pyramid.h"

namespace lowlight {

// One frame's blocks of kBlockSize x kBlockSize luma pixels (on a grid of
// that size from the origin) that take a displacement of their own instead
// of the field's; few per frame, so held as a list by block row.
struct BlockOverrides {
  static constexpr int kBlockSize = 8;
  struct Entry {
    int column;
    Displacement displacement;
  };

  // rowStart[row] .. rowStart[row + 1] index the entries of block row
  // `row`; both empty when no block has one.
  std::vector<uint32_t> rowStart;
  std::vector<Entry> entries;

  bool empty() const { return entries.empty(); }
  bool Any(int row) const {
    return !entries.empty() && row + 1 < static_cast<int>(rowStart.size()) &&
           rowStart[static_cast<size_t>(row)] != rowStart[static_cast<size_t>(row) + 1];
  }
  const Entry* RowBegin(int row) const { return entries.data() + rowStart[static_cast<size_t>(row)]; }
  const Entry* RowEnd(int row) const {
    return entries.data() + rowStart[static_cast<size_t>(row) + 1];
  }
};

// Tests each block of a frame at its field's displacement on the half-
// resolution level (16 samples, a quarter of the noise); where the
// difference is beyond the noise, searches whole pixels at full resolution
// around the block's own displacement and those of the neighbouring tiles
// (the far side of a motion boundary usually moves as a neighbour does).
// A block takes the best only where that matches within the noise and
// clearly better than the field: the merge's per-pixel weights still
// decide what is merged, so a block that matches nowhere stays rejected.
class BlockFallback {
 public:
  // Ahead of the merge: fills `overrides` for one alternate frame.
  // varianceTable: luma noise variance by brightness. May throw
  // std::bad_alloc.
  static void Search(const LumaPyramid& reference, const LumaPyramid& alternate,
                     const DisplacementField& field, const float* varianceTable, int threads,
                     BlockOverrides& overrides);

  // Deviations of a noise-only distance beyond its mean at which the
  // field's displacement is taken to fail a block: first on the half-
  // resolution test, then on the block's 64 pixels. A block of a still
  // burst passes the first by noise alone about once in three hundred;
  // the second is set so far out that none of a still burst's passes both
  // (a noise model a ninth low adds about 0.7 deviations to each), as
  // the best of the 30 or so whole pixels searched easily beats the
  // field by kMargin where the scene is flat.
  static constexpr double kFailDeviations = 4.0;
  static constexpr double kFieldFailDeviations = 7.0;
  // A block's best match is taken within this many deviations of the
  // noise-only mean, and only if it beats the field by kMargin deviations.
  static constexpr double kMatchDeviations = 2.5;
  static constexpr double kMargin = 4.0;
};

}  // namespace lowlight
