// Collaborative filtering of groups of similar 8 x 8 blocks. Where the merge
// left much noise, a block's look-alikes nearby carry the same detail under
// other noise; shrunk jointly (a transform along the group as well as within
// each block), the detail they share stays and more of the noise goes than
// from one block alone.
#pragma once

#include "lowlight/engine/dct_block.h"
#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/plane.h"

namespace lowlight {

// One group's filtered blocks of the merged frame and where they belong.
struct BlockGroup {
  static constexpr int kMaxBlocks = 8;
  int count = 0;  // blocks of the merged frame, written to samples
  int size = 0;   // blocks filtered together, the alternates' included
  int x[kMaxBlocks] = {};
  int y[kMaxBlocks] = {};
  float samples[kMaxBlocks][dct_block::kCoefficients] = {};
  float gainPower = 0.0f;  // sum of the squared Wiener gains, for the aggregation weight
  float noise = 0.0f;      // mean noise variance of the group's blocks, for the same
};

// The other frames of the burst as the caller gave them (luma), each with
// where the reference's tiles are found in it.
struct AlternateFrames {
  static constexpr int kMaxFrames = 11;
  int count = 0;
  PlaneView luma[kMaxFrames];
  const DisplacementField* field[kMaxFrames] = {};
  // Whether every tile of the field moves alike (it need not be sampled).
  bool uniform[kMaxFrames] = {};

  void Add(const PlaneView& plane, const DisplacementField& moves) {
    luma[count] = plane;
    field[count] = &moves;
    uniform[count++] = moves.Uniform();
  }
};

// Where a group may be looked for: rows [top, bottom) of both planes, the
// full width, blocks at most `radius` (up to kMaxRadius) pixels from the
// one grouped.
// With `alternates`, also the alternates' blocks within kAlternateRadius
// whole pixels of where the field moves the block to.
struct GroupSearch {
  static constexpr int kMaxRadius = 8;
  static constexpr int kAlternateRadius = 1;
  const FloatRows& image;
  const FloatRows& pilot;
  int top;
  int bottom;
  int width;
  int radius;
  const AlternateFrames* alternates = nullptr;
};

// The noise a group is shrunk against and how close its blocks must be.
struct GroupNoise {
  float variance;    // per sample under the block, as the merge left it
  float power;       // per coefficient for the shrinkage (the variance scaled)
  float matchLimit;  // largest mean squared difference to the block's pilot
  // Where the alternates are searched (above 0): one frame's noise per
  // sample and per coefficient, and the largest mean squared difference in
  // detail of an alternate's block to the block's pilot beyond that noise.
  float frameVariance = 0.0f;
  float framePower = 0.0f;
  float alternateLimit = 0.0f;
  // Hard threshold in noise deviations (the pilot's): an alternate's
  // coefficient further than this from the block's pilot is its own pilot.
  float threshold = 0.0f;
};

// Groups the block at (x0, y0) with the pilot's blocks nearby whose mean
// squared difference to it is at most `noise.matchLimit` (the closest
// first, up to kMaxBlocks, a power of two), and writes the image's blocks
// shrunk towards the pilot's group spectrum (Wiener, kept coefficients
// raised by `boost`). The block itself is always the first of the group.
// `pilotCoefficients`: the block's pilot coefficients where the caller has
// them (else null).
//
// With noise.frameVariance above 0, the alternates' blocks compete too:
// their distance to the block's pilot less the one frame's noise they
// carry. An alternate block's pilot is the block's own, except in the
// coefficients where the two differ by more than noise.threshold times the
// frame's noise deviation:
// what the alternate shares with the block is then shrunk jointly, and
// what it shows of its own (a patch turned or brightened since) stays in
// the differences along the group, which the pilot's spectrum keeps,
// instead of being averaged into the block. The alternates' filtered
// blocks are not written: they show the scene where the alternate saw it.
void FilterGroup(const GroupSearch& search, int x0, int y0, const float* pilotCoefficients,
                 const GroupNoise& noise, const float* boost, BlockGroup& group);

// What ThresholdWithAlternates needs of the noise: the block's variance
// per sample as the merge left it, one frame's, the threshold in noise
// deviations and the largest mean squared difference in detail of an
// alternate's block to the block beyond both blocks' noise.
struct AlternateNoise {
  float variance;
  float frameVariance;
  float threshold;
  float matchLimit;
};

// The pilot's hard threshold of the block at (x0, y0) of `image`, whose
// coefficients the caller gives, where the merge used about the reference
// alone: each alternate's block closest in detail near the block's
// displacement (within the match limit) is averaged in, coefficient by
// coefficient, where it agrees with the block within their noise; each
// mean is then thresholded against the noise left in it. So detail too
// faint for one frame's noise survives where the alternates show it too,
// while what an alternate shows of its own (a changed level, an edge
// moved) is left out. Returns the coefficients kept.
int ThresholdWithAlternates(const AlternateFrames& alternates, const FloatRows& image, int x0,
                            int y0, const AlternateNoise& noise, float* coefficients);

}  // namespace lowlight
