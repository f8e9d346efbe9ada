// Coarse-to-fine tile alignment of one frame of a burst to the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/global_motion.h"
#include "lowlight/engine/luma_pyramid.h"

namespace lowlight {

// Searches each tile around the displacement the next coarser level found
// (the best of the three nearest coarse tiles' displacements, so that a
// tile on a motion boundary can follow either side), with a wide radius at
// the coarsest level and a radius of one below. On a noisy frame many
// tiles match best a pixel or two off their true place; so a global motion
// model is fitted to full-resolution tiles on a sparse grid (a parabola
// through the neighbouring distances gives their sub-pixel part) and
// refined on the pixels. Where the scene's fine detail repeats (stripes), a
// tile's best match may lie a period away, and a model fitted to such
// tiles can settle there: so a first model is fitted and refined on the
// coarsest level, where that detail is blurred away, guides every finer
// level's search, and only the full-resolution tiles near it are fitted.
// The other full-resolution tiles are searched only where their
// half-resolution displacement (the same tile grid) disagrees with the
// model; a tile keeps a displacement of its own only where that
// matches better than the model by more than the noise can explain (an
// object that moved).
class TileAligner {
 public:
  // The smallest level the pyramid should go down to.
  static constexpr int kCoarseTileSize = 8;
  static constexpr int kMinimumLevelSize = 2 * kCoarseTileSize;

  struct Offset {
    int x;
    int y;
  };
  // A tile's own search result at the level the model is fitted to.
  struct TileEstimate {
    Offset offset;
    double distance;
    Displacement subPixel;  // offset plus the parabola's vertex
    float brightness;
    int pixels;  // of the tile inside the frame
    // The distance at the whole pixel nearest the model, once ModelTrust
    // has measured it; negative until then.
    double atModel;
  };

  // varianceTable: the luma noise variance by brightness.
  void Align(const LumaPyramid& reference, const LumaPyramid& alternate, bool subPixel,
             const float* varianceTable, int threads, DisplacementField& field);

  // The model the last Align fitted.
  const MotionModel& lastModel() const { return model_; }

 private:
  struct LevelField {
    int tileSize = 0;
    int tilesX = 0;
    int tilesY = 0;
    std::vector<Offset> offsets;
  };

  // The fit grid takes every other tile on each axis, or fewer where that
  // still leaves at least this many.
  static constexpr int kFitTiles = 4096;

  // Fits the model to the tiles of estimates_ whose column and row are
  // multiples of `stride`, and refines it on the pixels.
  void FitModel(const PlaneView& reference, const PlaneView& alternate, int stride,
                const float* varianceTable, int tilesX, int tilesY, int threads);

  // The median over those tiles of the distance at the whole pixel nearest
  // the model, in means of a noise-only distance; negative where that is
  // clearly above their own best distances' median. Keeps each tile's
  // distance there in its estimate for the full-resolution pass.
  double ModelTrust(const PlaneView& reference, const PlaneView& alternate, int stride,
                    const float* varianceTable, int tilesX, int tilesY, int threads);

  // Fits a model to the tiles' estimates on this pyramid level (fine_,
  // coarseEstimates_), refines it on the level's pixels and carries it to
  // the next finer level as prior_ (the coarsest level with enough tiles).
  void FitCoarse(const FloatPlane& reference, const FloatPlane& alternate, int level,
                 const float* varianceTable, int threads);
  // Fits model_ to motions_, full-resolution tiles' estimates, near prior_.
  void FitFinest(int width, int height);

  // A full-resolution tile takes part in the model's fit only within this
  // many pixels of the coarse levels' model (on each axis); that model is
  // fitted on the coarsest level with at least this many tiles. Where too
  // few tiles lie that near (a coarse model of a flat scene can be a pixel
  // or two off), the window doubles up to kPriorReach, still well inside
  // the period of a pattern fine enough to have been blurred away there.
  static constexpr float kPriorWindow = 1.0f;
  static constexpr float kPriorReach = 4.0f;
  static constexpr int kPriorTiles = 24;

  LevelField coarse_;
  LevelField fine_;
  std::vector<TileEstimate> estimates_;
  std::vector<TileEstimate> coarseEstimates_;
  std::vector<TileMotion> motions_;
  std::vector<TileMotion> nearPrior_;
  MotionModel prior_;
  bool havePrior_ = false;
  std::vector<size_t> fitted_;  // tile index of each of motions_
  std::vector<bool> inliers_;
  std::vector<float> ratios_;
  std::vector<float> ownRatios_;
  MotionFitter fitter_;
  MotionModel model_;
};

}  // namespace lowlight
