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

  const Displacement& At(int tileX, int tileY) const {
    return tiles[static_cast<size_t>(tileY) * static_cast<size_t>(tilesX) +
                 static_cast<size_t>(tileX)];
  }

  // The displacement at luma position (x, y): bilinear between the four
  // nearest tile centres, except across a motion boundary.
  Displacement Sample(float x, float y) const {
    const float u = std::clamp(x / kTileSize - 0.5f, 0.0f, static_cast<float>(tilesX - 1));
    const float v = std::clamp(y / kTileSize - 0.5f, 0.0f, static_cast<float>(tilesY - 1));
    const int x0 = std::min(static_cast<int>(u), tilesX - 1);
    const int y0 = std::min(static_cast<int>(v), tilesY - 1);
    const int x1 = std::min(x0 + 1, tilesX - 1);
    const int y1 = std::min(y0 + 1, tilesY - 1);
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    const Displacement& nearest =
        At(fx < 0.5f ? x0 : x1, fy < 0.5f ? y0 : y1);
    auto corner = [&](int tx, int ty) {
      const Displacement& d = At(tx, ty);
      const bool smooth = std::fabs(d.x - nearest.x) <= kSmoothLimit &&
                          std::fabs(d.y - nearest.y) <= kSmoothLimit;
      return smooth ? d : nearest;
    };
    const Displacement a = corner(x0, y0);
    const Displacement b = corner(x1, y0);
    const Displacement c = corner(x0, y1);
    const Displacement d = corner(x1, y1);
    // Equal corners give exactly their value (weights summing to 1 in
    // float could move a whole-pixel displacement off the whole pixel).
    if (a.x == b.x && a.x == c.x && a.x == d.x && a.y == b.y && a.y == c.y && a.y == d.y) return a;
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w11 = fx * fy;
    return {w00 * a.x + w10 * b.x + w01 * c.x + w11 * d.x,
            w00 * a.y + w10 * b.y + w01 * c.y + w11 * d.y};
  }
};

}  // namespace lowlight
