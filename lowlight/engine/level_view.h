// One kind of read-only view over the 8-bit frames and the float pyramid
// levels, so that the alignment's distances and the motion refinement are
// written once for both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Exact sums and differences of 8-bit samples, float ones of float samples.
template <typename Sample>
using Difference = std::conditional_t<std::is_integral_v<Sample>, int32_t, float>;

// Mean of the size x size tile at (x0, y0), cut by the plane's edge.
template <typename Sample>
float TileMean(const LevelView<Sample>& plane, int x0, int y0, int size) {
  const int x1 = std::min(x0 + size, plane.width);
  const int y1 = std::min(y0 + size, plane.height);
  Difference<Sample> sum = 0;
  for (int y = y0; y < y1; ++y) {
    const Sample* row = plane.Row(y);
    for (int x = x0; x < x1; ++x) sum += row[x];
  }
  return static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
}

}  // namespace lowlight
