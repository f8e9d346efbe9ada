// One kind of read-only view over the 8-bit frames and the float pyramid
// levels, so that the alignment's distances and the motion refinement are
// written once for both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lowlight/engine/plane.h"

namespace lowlight {

template <typename Sample>
struct LevelView {
  const Sample* data;
  ptrdiff_t stride;
  int width;
  int height;
  const Sample* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
};

inline LevelView<uint8_t> ViewOf(const PlaneView& plane) {
  return {plane.data, plane.pitch, plane.width, plane.height};
}

inline LevelView<float> ViewOf(const FloatPlane& plane) {
  return {plane.Row(0), plane.width(), plane.width(), plane.height()};
}

}  // namespace lowlight
