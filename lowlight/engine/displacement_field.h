// Where each part of the reference is found in another frame of the burst.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lowlight {

// In luma pixels: a reference pixel (x, y) matches (x + x', y + y').
struct Displacement {
  float x = 0.0f;
  float y = 0.0f;
};

// One displacement per tile of kTileSize x kTileSize luma pixels, valid at
// the tile's centre; the last tiles of a row or column may be cut by the
// frame's edge. Between centres the displacement is interpolated, so a
// rotating or zooming frame is followed smoothly rather than in steps.
struct DisplacementField {
  static constexpr int kTileSize = 16;
  // Neighbouring tiles further apart than this belong to different motions
  // (an object on a background): blending them would match neither, so
  // each side keeps its own.
  static constexpr float kSmoothLimit = 1.0f;

  int tilesX = 0;
  int tilesY = 0;
  std::vector<Displacement> tiles;

  // Whether every tile has the same displacement (a still or shifted
  // burst, or no tiles at all), so that the field need not be sampled.
  bool Uniform() const {
    return std::all_of(tiles.begin(), tiles.end(), [this](const Displacement& d) {
      return d.x == tiles.front().x && d.y == tiles.front().y;
    });
  }

  const Displacement& At(int tileX, int tileY) const {
    return tiles[static_cast<size_t>(tileY) * static_cast<size_t>(tilesX) +
                 static_cast<size_t>(tileX)];
  }

  // Where a luma coordinate falls between tile centres along one axis.
  struct Between {
    int first;
    int second;
    float fraction;  // from the first centre towards the second
  };
  static Between Locate(float position, int tiles) {
    const float t =
        std::clamp(position / kTileSize - 0.5f, 0.0f, static_cast<float>(tiles - 1));
    const int first = std::min(static_cast<int>(t), tiles - 1);
    return {first, std::min(first + 1, tiles - 1), t - static_cast<float>(first)};
  }

  // The four tile displacements blended around a point, each replaced by
  // the nearest tile's where it lies across a motion boundary. They depend
  // only on the cell and on which half of it the point is in, so a row of
  // points can look them up.
  struct Corners {
    Displacement a;  // (first x, first y)
    Displacement b;  // (second x, first y)
    Displacement c;  // (first x, second y)
    Displacement d;  // (second x, second y)
    bool equal;
  };
  Corners CornersAround(const Between& x, const Between& y) const {
    const Displacement& nearest = At(x.fraction < 0.5f ? x.first : x.second,
                                     y.fraction < 0.5f ? y.first : y.second);
    auto corner = [&](int tx, int ty) {
      const Displacement& d = At(tx, ty);
      const bool smooth = std::fabs(d.x - nearest.x) <= kSmoothLimit &&
                          std::fabs(d.y - nearest.y) <= kSmoothLimit;
      return smooth ? d : nearest;
    };
    Corners k{corner(x.first, y.first), corner(x.second, y.first), corner(x.first, y.second),
              corner(x.second, y.second), false};
    k.equal = k.a.x == k.b.x && k.a.x == k.c.x && k.a.x == k.d.x && k.a.y == k.b.y &&
              k.a.y == k.c.y && k.a.y == k.d.y;
    return k;
  }
  static Displacement Blend(const Corners& k, float fx, float fy) {
    // Equal corners give exactly their value (weights summing to 1 in
    // float could move a whole-pixel displacement off the whole pixel).
    if (k.equal) return k.a;
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w11 = fx * fy;
    return {w00 * k.a.x + w10 * k.b.x + w01 * k.c.x + w11 * k.d.x,
            w00 * k.a.y + w10 * k.b.y + w01 * k.c.y + w11 * k.d.y};
  }

  // The displacement at luma position (x, y): bilinear between the four
  // nearest tile centres, except across a motion boundary.
  Displacement Sample(float x, float y) const {
    const Between column = Locate(x, tilesX);
    const Between row = Locate(y, tilesY);
    return Blend(CornersAround(column, row), column.fraction, row.fraction);
  }
};

}  // namespace lowlight
