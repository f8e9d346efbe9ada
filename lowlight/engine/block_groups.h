// Collaborative filtering of groups of similar 8 x 8 blocks. Where the merge
// left much noise, a block's look-alikes nearby carry the same detail under
// other noise; shrunk jointly (a transform along the group as well as within
// each block), the detail they share stays and more of the noise goes than
// from one block alone.
#pragma once

#include "lowlight/engine/dct_block.h"
#include "lowlight/engine/plane.h"

namespace lowlight {

// One group's filtered blocks and where they belong.
struct BlockGroup {
  static constexpr int kMaxBlocks = 8;
  int count = 0;
  int x[kMaxBlocks] = {};
  int y[kMaxBlocks] = {};
  float samples[kMaxBlocks][dct_block::kCoefficients] = {};
  float gainPower = 0.0f;  // sum of the squared Wiener gains, for the aggregation weight
};

// Where a group may be looked for: rows [top, bottom) of both planes, the
// full width, blocks at most `radius` (up to kMaxRadius) pixels from the
// one grouped.
struct GroupSearch {
  static constexpr int kMaxRadius = 8;
  const FloatRows& image;
  const FloatRows& pilot;
  int top;
  int bottom;
  int width;
  int radius;
};

// Groups the block at (x0, y0) with the pilot's blocks nearby whose mean
// squared difference to it is at most `matchLimit` (the closest first, up
// to kMaxBlocks, a power of two), and writes the image's blocks shrunk
// towards the pilot's group spectrum (Wiener, noise variance `noisePower`
// per coefficient, kept coefficients raised by `boost`). The block itself
// is always the first of the group. `pilotCoefficients`: the block's pilot
// coefficients where the caller has them (else null).
void FilterGroup(const GroupSearch& search, int x0, int y0, const float* pilotCoefficients,
                 float noisePower, float matchLimit, const float* boost, BlockGroup& group);

}  // namespace lowlight
