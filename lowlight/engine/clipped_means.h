// Levels read back from the mean of samples that the 8-bit range clipped.
#pragma once

#include <vector>

namespace lowlight {

// A frame near black or white holds its noisy samples clipped to 0..255,
// so their mean, and any average of frames or pixels, sits above the true
// level near black and below it near white (at a level of 0 with noise of
// sigma 20, about 8 levels above). Given one frame's noise by level, the
// mean of clipped samples is a known rising function of the true level;
// Level() inverts it. Away from both ends the function is the identity and
// Level() returns its argument unchanged.
class ClippedMeans {
 public:
  // `frameVariance`: one frame's noise variance by true level,
  // NoiseModel::kLevels entries, each above zero.
  explicit ClippedMeans(const float* frameVariance);

  // The level in [0, 255] whose clipped noisy samples have mean `mean`.
  float Level(float mean) const {
    if (mean > identityFrom_ && mean < identityTo_) return mean;
    const float position = (mean < 0.0f ? 0.0f : mean > 255.0f ? 255.0f : mean) * kStepsPerLevel;
    const int index = position >= kLastEntry ? kLastEntry - 1 : static_cast<int>(position);
    const float fraction = position - static_cast<float>(index);
    return levels_[index] + fraction * (levels_[index + 1] - levels_[index]);
  }

 private:
  static constexpr int kStepsPerLevel = 8;
  static constexpr int kLastEntry = 255 * kStepsPerLevel;
  // levels_[i]: the level whose clipped mean is i / kStepsPerLevel.
  std::vector<float> levels_;
  // Means strictly between these are their own level.
  float identityFrom_ = 0.0f;
  float identityTo_ = 255.0f;
};

}  // namespace lowlight
