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
// object that moved). Where the scene's fine detail repeats (stripes), a
// tile's best match may lie a period away, and a model fitted to all
// tiles can settle there: so a first model is fitted and refined on the
// coarsest level, where such detail is blurred away, guides every finer
// level's search, and only the full-resolution tiles near it are fitted.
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
  // Fits a model to motions_, the tiles' estimates on this pyramid level,
  // refines it on the level's pixels and carries it to the next finer
  // level as prior_ (the coarsest level with enough tiles).
  void FitCoarse(const FloatPlane& reference, const FloatPlane& alternate, int level,
                 const float* varianceTable);
  // Fits model_ to motions_, the full-resolution tiles' estimates, near
  // prior_.
  void FitFinest(int width, int height);

  // A full-resolution tile takes part in the model's fit only within this
  // many pixels of the coarse levels' model (on each axis); that model is
  // fitted on the coarsest level with at least this many tiles.
  static constexpr float kPriorWindow = 1.0f;
  static constexpr int kPriorTiles = 24;

  LevelField coarse_;
  LevelField fine_;
  std::vector<TileResult> results_;
  std::vector<TileMotion> motions_;
  std::vector<TileMotion> nearPrior_;
  MotionModel prior_;
  bool havePrior_ = false;
  std::vector<bool> inliers_;
  MotionFitter fitter_;
  MotionModel model_;
};

}  // namespace lowlight
