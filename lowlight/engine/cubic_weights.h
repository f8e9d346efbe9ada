// Catmull-Rom interpolation weights.
#pragma once

#include "lowlight/engine/simd_clones.h"

namespace lowlight {

// Weights of the four samples around a point `fraction` past the second:
// sharper than linear interpolation, which would blur every frame moved by
// a fraction of a pixel and cost the merge its detail.
LOWLIGHT_INLINE void CubicWeights(float fraction, float* weights) {
  const float t = fraction;
  const float t2 = t * t;
  const float t3 = t2 * t;
  weights[0] = 0.5f * (-t3 + 2.0f * t2 - t);
  weights[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  weights[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
  weights[3] = 0.5f * (t3 - t2);
}

}  // namespace lowlight
