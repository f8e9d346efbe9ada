#include <cmath>

#include "lowlight/engine/burst_merger.h"

namespace lowlight {

namespace {

// Written as "inside the range" so that NaN, which compares false with
// everything, is refused too.
bool IsStrength(float value) { return std::isfinite(value) && value >= 0.0f; }

bool IsVarianceTable(const float* table) {
  for (int level = 0; level < NoiseModel::kLevels; ++level) {
    if (!(std::isfinite(table[level]) && table[level] > 0.0f)) return false;
  }
  return true;
}

}  // namespace

MergeStatus CheckMergeOptions(const MergeOptions& options) {
  if (!IsStrength(options.lumaStrength)) return MergeStatus::kBadLumaStrength;
  if (!IsStrength(options.chromaStrength)) return MergeStatus::kBadChromaStrength;
  // The merge divides by the tolerance's bounds.
  if (!(std::isfinite(options.mergeTolerance) && options.mergeTolerance > 0.0f)) {
    return MergeStatus::kBadMergeTolerance;
  }
  if (!(options.sharpen >= 0.0f && options.sharpen <= 1.0f)) return MergeStatus::kBadSharpen;
  if (options.threads < 1 || options.threads > kMaxThreads) return MergeStatus::kBadThreads;
  // Every level's variance is a divisor of the merge weights and of the
  // spatial pass's block weights.
  if (options.noise != nullptr && (!IsVarianceTable(options.noise->lumaVariance) ||
                                   !IsVarianceTable(options.noise->chromaVariance))) {
    return MergeStatus::kBadNoiseModel;
  }
  return MergeStatus::kOk;
}

}  // namespace lowlight
