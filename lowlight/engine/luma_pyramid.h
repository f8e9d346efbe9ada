// Gaussian-like pyramid of a frame's luma for coarse-to-fine alignment.
#pragma once

#include "lowlight/engine/plane.h"

namespace lowlight {

// Level 0 is the frame's own luma (borrowed, not copied); each further level
// halves both sizes with a 2 x 2 box. Noise falls by half per level, so the
// coarse levels see the scene's structure even in a dark burst.
class LumaPyramid {
 public:
  static constexpr int kMaxLevels = 5;

  // Builds up to kMaxLevels levels, stopping before a level would be
  // smaller than minimumSize in either direction. False when out of memory.
  bool Build(const PlaneView& luma, int minimumSize, int threads);

  int levels() const { return levels_; }
  const PlaneView& base() const { return base_; }
  // Levels 1 and up.
  const FloatPlane& level(int index) const { return coarse_[index - 1]; }

 private:
  PlaneView base_;
  FloatPlane coarse_[kMaxLevels - 1];
  int levels_ = 0;
};

}  // namespace lowlight
