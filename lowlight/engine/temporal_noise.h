// The noise of a burst from the differences between its aligned frames.
#pragma once

#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/plane.h"

namespace lowlight {

// Where an alternate frame sampled at its displacement agrees with the
// reference up to noise, their difference is pure noise: variance
// v (1 + g), with g the noise gain of the interpolation. Unlike one frame's
// high-pass residual, it does not depend on the scene being flat, so it
// neither mistakes texture for noise nor needs the quietest blocks (whose
// selection reads low). Texture shows only where the alignment is off, so
// each brightness bin takes the median over a sparse set of tiles.
class TemporalNoiseEstimator {
 public:
  // `fields[frame]` tells where the reference's tiles lie in frame `frame`
  // (empty for the reference). Returns `spatial` with the luma and the
  // chroma line (and table) each replaced where enough tiles of that plane
  // qualified in at least two brightness bins. `threads` share the tiles;
  // the model is the same for any number.
  NoiseModel Refine(const FrameView* frames, int count, int reference,
                    const DisplacementField* fields, const NoiseModel& spatial,
                    int threads = 1) const;
};

}  // namespace lowlight
