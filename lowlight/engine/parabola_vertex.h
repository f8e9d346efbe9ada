// Sub-pixel refinement of a whole-pixel best match.
#pragma once

#include <algorithm>

namespace lowlight {

// Vertex of the parabola through the distances one step to either side,
// kept within half a pixel.
inline float ParabolaVertex(double before, double centre, double after) {
  const double curvature = before - 2.0 * centre + after;
  if (curvature <= 0.0) return 0.0f;
  return static_cast<float>(std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5));
}

}  // namespace lowlight
