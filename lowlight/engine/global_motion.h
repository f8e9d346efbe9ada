// A frame's motion against the reference as one smooth map: fitted
// robustly to the tile displacements, then refined on the pixels.
#pragma once

#include <vector>

#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/plane.h"

namespace lowlight {

// displacement(x, y) = t + A * (x - centreX, y - centreY): a translation,
// or an affine map where the frame also turned or zoomed.
struct MotionModel {
  double centreX = 0.0;
  double centreY = 0.0;
  double x[3] = {0.0, 0.0, 0.0};  // t.x, then the x row of A
  double y[3] = {0.0, 0.0, 0.0};  // t.y, then the y row of A
  bool affine = false;

  Displacement At(double px, double py) const {
    const double u = px - centreX;
    const double v = py - centreY;
    return {static_cast<float>(x[0] + x[1] * u + x[2] * v),
            static_cast<float>(y[0] + y[1] * u + y[2] * v)};
  }
};

// One tile's own estimate, at the tile's centre.
struct TileMotion {
  float centreX;
  float centreY;
  Displacement displacement;
};

class MotionFitter {
 public:
  // A tile within this distance of the model (in pixels, on each axis) is
  // taken to follow it; its own estimate differs by noise only.
  static constexpr float kInlierDistance = 1.0f;

  // Iteratively reweighted least squares (Tukey's biweight, scale from the
  // median deviation), starting from the median displacement: tiles on a
  // moving object or in a flat area that matched anywhere get weight 0.
  // The affine map is taken only where it fits clearly better than the
  // translation and moves the frame's corners measurably.
  MotionModel Fit(const std::vector<TileMotion>& tiles, int width, int height);

  // Gauss-Newton on the reference's pixels in the tiles that follow the
  // model (`inlier`, one flag per tile of `tilesX` columns), a sparse grid
  // of at most a few ten thousand of them: what a tile's parabola cannot
  // give, a sub-pixel estimate without a pull towards whole pixels.
  // Parameters the pixels cannot tell from zero (or, for the translation,
  // from a whole pixel) are snapped there, so a still or whole-pixel burst
  // is merged without resampling. varianceTable gives the luma noise.
  // `threads` share the sums; the model is the same for any number.
  void Refine(const PlaneView& reference, const PlaneView& alternate,
              const std::vector<bool>& inlier, int tilesX, const float* varianceTable,
              int threads, MotionModel& model) const;

  // The same on a pyramid level, every pixel taking part, whose noise
  // variance is the table's (by the level's brightness) times
  // varianceScale; nothing is snapped, the finer levels decide that.
  void Refine(const FloatPlane& reference, const FloatPlane& alternate,
              const float* varianceTable, double varianceScale, int threads,
              MotionModel& model) const;

 private:
  std::vector<float> residuals_;
  std::vector<float> weights_;
};

}  // namespace lowlight
