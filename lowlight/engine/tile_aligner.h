// Coarse-to-fine tile alignment of one frame of a burst to the reference.
#pragma once

#include <vector>

#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/global_motion.h"
#include "lowlight/engine/luma_pyramid.h"

namespace lowlight {

// Searches each tile around the displacement the next coarser level found
// (the best of the three nearest coarse tiles' displacements, so that a
// tile on a motion boundary can follow either side), with a wide radius at
// the coarsest level and a radius of one at full resolution, where a
// parabola through the neighbouring distances gives the sub-pixel part.
// On a noisy frame many tiles match best a pixel or two off their true
// place; so a global motion model is fitted to the tiles and refined on
// the pixels, and a tile keeps a displacement of its own only where that
// matches better than the model by more than the noise can explain (an
// object that moved).
class TileAligner {
 public:
  // The smallest level the pyramid should go down to.
  static constexpr int kCoarseTileSize = 8;
  static constexpr int kMinimumLevelSize = 2 * kCoarseTileSize;

  // varianceTable: the luma noise variance by brightness.
  void Align(const LumaPyramid& reference, const LumaPyramid& alternate, bool subPixel,
             const float* varianceTable, int threads, DisplacementField& field);

  // The model the last Align fitted.
  const MotionModel& lastModel() const { return model_; }

 private:
  // Replaces the tiles' own displacements by the frame's motion model
  // where they do not match clearly better.
  void Regularise(const PlaneView& reference, const PlaneView& alternate, bool subPixel,
                  const float* varianceTable, int threads, DisplacementField& field);

  struct Offset {
    int x;
    int y;
  };
  struct LevelField {
    int tileSize = 0;
    int tilesX = 0;
    int tilesY = 0;
    std::vector<Offset> offsets;
  };
  // A full-resolution tile's own search result.
  struct TileResult {
    Offset offset;
    double distance;
    Displacement subPixel;  // offset plus the parabola's vertex
    float brightness;
    int pixels;  // of the tile inside the frame
  };
  LevelField coarse_;
  LevelField fine_;
  std::vector<TileResult> results_;
  std::vector<TileMotion> motions_;
  std::vector<bool> inliers_;
  MotionFitter fitter_;
  MotionModel model_;
};

}  // namespace lowlight
