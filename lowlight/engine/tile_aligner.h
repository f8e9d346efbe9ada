// Coarse-to-fine tile alignment of one frame of a burst to the reference.
#pragma once

#include <vector>

#include "lowlight/engine/luma_pyramid.h"

namespace lowlight {

// Where the content of a reference tile is found in the other frame, in
// luma pixels (a reference pixel (x, y) matches (x + x', y + y')).
struct Displacement {
  float x = 0.0f;
  float y = 0.0f;
};

// One displacement per tile of kTileSize x kTileSize luma pixels; the last
// tiles of a row or column may be cut by the frame's edge.
struct DisplacementField {
  static constexpr int kTileSize = 16;
  int tilesX = 0;
  int tilesY = 0;
  std::vector<Displacement> tiles;
  const Displacement& At(int tileX, int tileY) const {
    return tiles[static_cast<size_t>(tileY) * static_cast<size_t>(tilesX) +
                 static_cast<size_t>(tileX)];
  }
};

// Searches each tile around the displacement the next coarser level found
// (the best of the three nearest coarse tiles' displacements, so that a
// tile on a motion boundary can follow either side), with a wide radius at
// the coarsest level and a radius of one at full resolution, where a
// parabola through the neighbouring distances gives the sub-pixel part.
class TileAligner {
 public:
  // The smallest level the pyramid should go down to.
  static constexpr int kCoarseTileSize = 8;
  static constexpr int kMinimumLevelSize = 2 * kCoarseTileSize;

  void Align(const LumaPyramid& reference, const LumaPyramid& alternate, bool subPixel,
             int threads, DisplacementField& field);

 private:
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
  LevelField coarse_;
  LevelField fine_;
};

}  // namespace lowlight
