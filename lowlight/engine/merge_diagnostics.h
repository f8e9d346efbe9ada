// What a merge did, for tuning the engine with pictures: filled by
// BurstMerger::Merge when MergeOptions::diagnostics points at one. The
// displacement fields and the noise model are kept by the merger anyway
// (lastField, lastNoise); this holds what only lives inside a merge.
#pragma once

#include <vector>

namespace lowlight {

struct MergeDiagnostics {
  int width = 0;
  int height = 0;
  // Per luma pixel, rows packed: the noise variance the temporal merge left
  // (before the spatial pass), in squared 8-bit levels. The expected noise
  // at the pixel divided by it is the number of frames' worth merged there:
  // 1 where every alternate was rejected.
  std::vector<float> lumaResidualVariance;
};

}  // namespace lowlight
