// The noise of a burst as a function of brightness, and its estimate from
// the frames themselves.
#pragma once

#include "lowlight/engine/plane.h"

namespace lowlight {

// Noise variance (in squared 8-bit levels) of one frame's samples, indexed
// by the local luma brightness. Sensor noise grows with the signal (shot
// noise) on top of a floor (read noise), so variance = slope * level +
// floor fits it; a table keeps any other shape possible.
struct NoiseModel {
  static constexpr int kLevels = 256;
  float lumaVariance[kLevels];
  float chromaVariance[kLevels];
  // The line the tables hold (before their floor at a quarter level
  // squared), as fitted or given: variance = slope * level + floor.
  struct Line {
    float slope;
    float floor;
  };
  Line luma;
  Line chroma;

  static NoiseModel Linear(float lumaSlope, float lumaFloor, float chromaSlope, float chromaFloor);
  static NoiseModel Constant(float lumaSigma, float chromaSigma) {
    return Linear(0.0f, lumaSigma * lumaSigma, 0.0f, chromaSigma * chromaSigma);
  }
};

// Estimates a NoiseModel from one frame: the high-pass residual of the
// Immerkaer kernel [1 -2 1; -2 4 -2; 1 -2 1] over small blocks, the quietest
// blocks of each brightness bin taken as flat, and a line fitted through the
// bins. Textured blocks only raise a block's estimate, which is why low
// quantiles are used.
class NoiseEstimator {
 public:
  NoiseModel Estimate(const FrameView& frame) const;
};

}  // namespace lowlight
