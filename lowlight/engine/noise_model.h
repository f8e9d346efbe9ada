// The noise of a burst as a function of brightness, and its estimate from
// the frames themselves.
#pragma once

#include <algorithm>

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

// A block with more than this many samples at 0 or 255 is clipped by the
// 8-bit range and shows less noise than the sensor has: left out of an
// estimate. (A few are expected of an unclipped block near black or white;
// they lower its estimate by little.)
constexpr int kNoiseMaxClippedSamples = 4;

// Both estimators measure blocks, bin them by the brightness of the luma
// over them, and trust a bin with at least kNoiseMinBlocksPerBin blocks.
constexpr int kNoiseBins = 16;
constexpr int kNoiseMinBlocksPerBin = 12;
inline int NoiseBinOf(float brightness) {
  return std::min(kNoiseBins - 1, static_cast<int>(brightness) * kNoiseBins / 256);
}
inline double NoiseBinLevel(int bin) { return (bin + 0.5) * 256.0 / kNoiseBins; }

// Samples of one channel of a plane: every `step`-th byte from `offset` in
// each row (interleaved chroma: step 2, offset 0 or 1).
struct SampleChannel {
  PlaneView plane;
  int step;
  int offset;
  int Width() const { return (plane.width - offset + step - 1) / step; }
  int At(int x, int y) const { return plane.Row(y)[x * step + offset]; }
};

// One brightness bin's measured noise variance, weighted by how many
// blocks measured it.
struct NoiseBin {
  double level;
  double variance;
  double weight;
};

// variance = slope * level + floor through the bins by weighted least
// squares. Fewer than two bins, or a falling line (texture in the bright
// bins), give their weighted mean at every level; a line that would fall
// below zero above black goes through the origin; no bins give 0, 0.
NoiseModel::Line FitNoiseLine(const NoiseBin* bins, int count);

// The table of a line, floored at a quarter level squared.
void FillNoiseTable(const NoiseModel::Line& line, float* table);

// Estimates a NoiseModel from one frame: the high-pass residual of the
// Immerkaer kernel [1 -2 1; -2 4 -2; 1 -2 1] over small blocks, the quietest
// blocks of each brightness bin taken as flat, and a line fitted through the
// bins. Textured blocks only raise a block's estimate, which is why low
// quantiles are used. `threads` share the blocks; the model is the same
// for any number.
class NoiseEstimator {
 public:
  NoiseModel Estimate(const FrameView& frame, int threads = 1) const;
};

}  // namespace lowlight
