// Tile alignment on noisy bursts whose true motion is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "burst_fixture.h"
#include "lowlight/engine/luma_pyramid.h"
#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/tile_aligner.h"

namespace {

using vek::lowlight_test::Frame;
using vek::lowlight_test::Noisy;
using vek::lowlight_test::SceneFrame;

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr double kOrigin = 30.0;
// Pixels integrate the scene over their area, so that its hard edges move
// by fractions of a pixel with the view and the true shift is defined.
constexpr int kSamples = 8;

// The frame's luma pyramid as the engine builds it (its base borrows the
// frame's luma).
lowlight::LumaPyramid PyramidOf(const Frame& frame) {
  lowlight::LumaPyramid pyramid;
  EXPECT_TRUE(pyramid.Build(frame.View().luma, lowlight::TileAligner::kMinimumLevelSize, 1));
  return pyramid;
}

// Aligns `alternate` to `reference` as the engine does, with the noise
// model given.
lowlight::DisplacementField Align(const Frame& reference, const Frame& alternate, double sigma) {
  const lowlight::NoiseModel noise =
      lowlight::NoiseModel::Constant(static_cast<float>(sigma), static_cast<float>(sigma));
  const lowlight::LumaPyramid referencePyramid = PyramidOf(reference);
  const lowlight::LumaPyramid alternatePyramid = PyramidOf(alternate);
  lowlight::TileAligner aligner;
  lowlight::DisplacementField field;
  aligner.Align(referencePyramid, alternatePyramid, true, noise.lumaVariance, 2, field);
  return field;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

TEST(TileAligner, StillNoisyBurstLeavesTheTilesWhereTheyAre) {
  for (const double sigma : {10.0, 20.0}) {
    const Frame clean = SceneFrame(kWidth, kHeight, kOrigin, kOrigin);
    const Frame reference = Noisy(clean, sigma, 1);
    long still = 0;
    long tiles = 0;
    for (uint32_t frame = 2; frame < 9; ++frame) {
      const lowlight::DisplacementField field = Align(reference, Noisy(clean, sigma, frame), sigma);
      for (const lowlight::Displacement& d : field.tiles) still += d.x == 0.0f && d.y == 0.0f;
      tiles += static_cast<long>(field.tiles.size());
    }
    // A search on its own leaves well under half the tiles at (0, 0) at
    // sigma 20: noise makes a neighbouring offset match best.
    EXPECT_GE(static_cast<double>(still) / tiles, 0.95) << sigma;
  }
}

TEST(TileAligner, SubPixelShiftsAreFoundToAFewHundredthsOfAPixel) {
  struct Case {
    double sigma;
    double medianError;
  };
  const double shifts[][2] = {{0.3, -0.2}, {2.6, 1.45}, {-4.25, 0.5}, {7.8, -3.1}, {-1.5, 5.9}};
  for (const Case& c : {Case{10.0, 0.05}, Case{20.0, 0.08}}) {
    const Frame reference =
        Noisy(SceneFrame(kWidth, kHeight, kOrigin, kOrigin, 0, kSamples), c.sigma, 1);
    std::vector<double> errors;
    uint32_t seed = 2;
    for (const auto& shift : shifts) {
      const Frame alternate = Noisy(
          SceneFrame(kWidth, kHeight, kOrigin + shift[0], kOrigin + shift[1], 0, kSamples),
          c.sigma, seed++);
      const lowlight::DisplacementField field = Align(reference, alternate, c.sigma);
      for (const lowlight::Displacement& d : field.tiles) {
        // A view moved by +s shows a reference pixel's content at -s.
        errors.push_back(std::hypot(d.x + shift[0], d.y + shift[1]));
      }
    }
    EXPECT_LT(Median(errors), c.medianError) << c.sigma;
  }
}

TEST(TileAligner, AnObjectMovingAgainstTheBackgroundKeepsItsOwnMotion) {
  // The view moves by (2.5, -1.25), so the background is displaced by
  // (-2.5, 1.25); a bright textured square moves by (-9, 6) in the frame:
  // the square's tiles must follow the square, the rest the background.
  constexpr int kLeft = 96;
  constexpr int kTop = 64;
  constexpr int kSide = 64;
  // Random 4 x 4 cells: a texture that matches only in one place.
  std::vector<uint8_t> cells(static_cast<size_t>(kSide / 4) * (kSide / 4));
  std::mt19937 generator(5);
  for (uint8_t& cell : cells) cell = static_cast<uint8_t>(120 + generator() % 130);
  auto withSquare = [&](Frame frame, int dx, int dy) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        frame.Y(kLeft + dx + x, kTop + dy + y) =
            cells[static_cast<size_t>(y / 4) * (kSide / 4) + x / 4];
      }
    }
    return frame;
  };
  constexpr double kSigma = 10.0;
  const Frame reference =
      Noisy(withSquare(SceneFrame(kWidth, kHeight, kOrigin, kOrigin), 0, 0), kSigma, 1);
  const Frame alternate = Noisy(
      withSquare(SceneFrame(kWidth, kHeight, kOrigin + 2.5, kOrigin - 1.25, 0, kSamples), -9, 6),
      kSigma, 2);
  const lowlight::DisplacementField field = Align(reference, alternate, kSigma);
  int squareRight = 0;
  int squareTiles = 0;
  int backgroundRight = 0;
  int backgroundTiles = 0;
  constexpr int kTile = lowlight::DisplacementField::kTileSize;
  for (int ty = 0; ty < field.tilesY; ++ty) {
    for (int tx = 0; tx < field.tilesX; ++tx) {
      const lowlight::Displacement& d = field.At(tx, ty);
      const int x0 = tx * kTile;
      const int y0 = ty * kTile;
      // Tiles wholly inside the square in the reference, or well away from
      // where it is in either frame.
      if (x0 >= kLeft && x0 + kTile <= kLeft + kSide && y0 >= kTop && y0 + kTile <= kTop + kSide) {
        ++squareTiles;
        squareRight += std::hypot(d.x + 9.0, d.y - 6.0) < 0.25;
      } else if (x0 + kTile < kLeft - 16 || x0 > kLeft + kSide + 16 || y0 + kTile < kTop - 16 ||
                 y0 > kTop + kSide + 16) {
        ++backgroundTiles;
        // A quarter pixel: this move runs along the scene's fine stripes,
        // and only its weaker detail tells where the view went.
        backgroundRight += std::hypot(d.x + 2.5, d.y - 1.25) < 0.25;
      }
    }
  }
  ASSERT_GT(squareTiles, 0);
  EXPECT_EQ(squareRight, squareTiles);
  EXPECT_GE(backgroundRight, backgroundTiles * 95 / 100);
}

TEST(TileAligner, RepeatingStripesLeadNeitherTheFrameModelNorItsTilesAstray) {
  // Stripes of 21 pixels along x + y on a slow, broad pattern: a match a
  // period away along the stripes is as good for every tile's stripes, and
  // along them only the slow pattern, which a tile barely sees through the
  // noise, tells where the view went. The frame's model must not settle on
  // another period.
  constexpr int kStripeWidth = 1024;
  constexpr int kStripeHeight = 768;
  constexpr double kSigma = 20.0;
  auto stripes = [](double dx, double dy, uint32_t seed) {
    Frame frame(kStripeWidth, kStripeHeight, 0);
    for (int y = 0; y < kStripeHeight; ++y) {
      for (int x = 0; x < kStripeWidth; ++x) {
        const double sx = x + dx;
        const double sy = y + dy;
        frame.Y(x, y) = static_cast<uint8_t>(std::lround(120 + 60 * std::sin(0.013 * sx) *
                                                                 std::cos(0.011 * sy) +
                                                         25 * std::sin(0.3 * (sx + sy))));
      }
    }
    return Noisy(frame, kSigma, seed);
  };
  const Frame reference = stripes(0.0, 0.0, 1);
  const double shifts[][2] = {{1.11, -3.92}, {-5.39, 5.53}, {-4.59, -0.86}, {-0.85, 3.47},
                              {-5.2, 1.64},  {-3.38, -1.1}, {-1.29, -7.14}};
  const lowlight::NoiseModel noise =
      lowlight::NoiseModel::Constant(static_cast<float>(kSigma), static_cast<float>(kSigma));
  const lowlight::LumaPyramid referencePyramid = PyramidOf(reference);
  uint32_t seed = 2;
  for (const auto& shift : shifts) {
    const Frame alternate = stripes(shift[0], shift[1], seed++);
    const lowlight::LumaPyramid alternatePyramid = PyramidOf(alternate);
    lowlight::TileAligner aligner;
    lowlight::DisplacementField field;
    aligner.Align(referencePyramid, alternatePyramid, true, noise.lumaVariance, 2, field);
    const lowlight::Displacement model =
        aligner.lastModel().At(0.5 * kStripeWidth, 0.5 * kStripeHeight);
    // Along the stripes the pixels pin the model only to a few tenths of a
    // pixel; another period is 15 pixels away.
    EXPECT_LT(std::hypot(model.x + shift[0], model.y + shift[1]), 1.0)
        << shift[0] << ", " << shift[1] << ": " << model.x << ", " << model.y;
    // Nor may tiles take a match a period or a slide along the stripes for
    // motion of their own (a tile's best over the many offsets its search
    // visits beats a noise-only distance through noise alone). Tiles whose
    // match at the shift would read beyond the frame may.
    constexpr int kTile = lowlight::DisplacementField::kTileSize;
    int astray = 0;
    for (int ty = 0; ty < field.tilesY; ++ty) {
      for (int tx = 0; tx < field.tilesX; ++tx) {
        const double left = tx * kTile - shift[0];
        const double top = ty * kTile - shift[1];
        if (left < 1 || top < 1 || left + kTile > kStripeWidth - 2 ||
            top + kTile > kStripeHeight - 2) {
          continue;
        }
        const lowlight::Displacement& d = field.At(tx, ty);
        astray += std::hypot(d.x + shift[0], d.y + shift[1]) > 2.0;
      }
    }
    EXPECT_EQ(astray, 0) << shift[0] << ", " << shift[1];
  }
}

TEST(TileAligner, TheModelIsTheSameWhateverNumberOfThreadsShareTheWork) {
  // The refinement's sums are split across workers; how many there are
  // must not move the model in its last bits, nor any tile with it. A
  // shift and a slight turn (which takes the affine map).
  constexpr int kSharedWidth = 640;
  constexpr int kSharedHeight = 480;
  constexpr double kSigma = 10.0;
  auto view = [](double angle, double dx, double dy, uint32_t seed) {
    Frame frame = SceneFrame(kSharedWidth, kSharedHeight, kOrigin, kOrigin);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int y = 0; y < kSharedHeight; ++y) {
      for (int x = 0; x < kSharedWidth; ++x) {
        const double u = x - 0.5 * kSharedWidth;
        const double v = y - 0.5 * kSharedHeight;
        frame.Y(x, y) = static_cast<uint8_t>(std::lround(
            vek::lowlight_test::Scene(kOrigin + 0.5 * kSharedWidth + c * u - s * v + dx,
                                      kOrigin + 0.5 * kSharedHeight + s * u + c * v + dy)));
      }
    }
    return Noisy(frame, kSigma, seed);
  };
  struct Case {
    const char* name;
    double angle;
    double dx;
    double dy;
  };
  const lowlight::NoiseModel noise =
      lowlight::NoiseModel::Constant(static_cast<float>(kSigma), static_cast<float>(kSigma));
  const Frame reference = view(0.0, 0.0, 0.0, 1);
  const lowlight::LumaPyramid referencePyramid = PyramidOf(reference);
  for (const Case& c : {Case{"shift", 0.0, 2.63, 1.41}, Case{"turn", 0.006, -1.37, 0.52}}) {
    const Frame alternate = view(c.angle, c.dx, c.dy, 2);
    const lowlight::LumaPyramid alternatePyramid = PyramidOf(alternate);
    lowlight::TileAligner single;
    lowlight::DisplacementField alone;
    single.Align(referencePyramid, alternatePyramid, true, noise.lumaVariance, 1, alone);
    const lowlight::MotionModel& expected = single.lastModel();
    EXPECT_EQ(expected.affine, c.angle != 0.0) << c.name;
    for (const int threads : {2, 3, 5}) {
      lowlight::TileAligner shared;
      lowlight::DisplacementField field;
      shared.Align(referencePyramid, alternatePyramid, true, noise.lumaVariance, threads, field);
      const lowlight::MotionModel& model = shared.lastModel();
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(model.x[k], expected.x[k]) << c.name << ", " << threads << " threads, x" << k;
        EXPECT_EQ(model.y[k], expected.y[k]) << c.name << ", " << threads << " threads, y" << k;
      }
      EXPECT_EQ(model.affine, expected.affine) << c.name << ", " << threads << " threads";
      EXPECT_TRUE(std::equal(field.tiles.begin(), field.tiles.end(), alone.tiles.begin(),
                             alone.tiles.end(),
                             [](const lowlight::Displacement& a, const lowlight::Displacement& b) {
                               return a.x == b.x && a.y == b.y;
                             }))
          << c.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
