// The robust merge on its own, as the engine's workers call it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/robust_merger.h"

namespace {

using lowlight::FloatPlane;
using lowlight::FloatRows;

TEST(RobustMerger, BothPlanesMergedJointlyInOneCallEqualTheSameMergedAFewRowsAtATime) {
  // Heights that a call splits into several bands of the merge's own, odd
  // ones too: a band moved to an even row must still fit its scratch, every
  // chroma row's two luma rows, and the chroma row under each luma row, stay
  // in one band however the rows are cut (at even rows).
  constexpr int kWidth = 48;
  constexpr int kFrames = 3;
  for (const int height : {63, 64, 95, 129}) {
    const int chromaHeight = (height + 1) / 2;
    std::mt19937 generator(static_cast<uint32_t>(height));
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<std::vector<uint8_t>> luma(kFrames);
    std::vector<std::vector<uint8_t>> chroma(kFrames);
    lowlight::PlaneView lumaPlanes[kFrames];
    lowlight::PlaneView chromaPlanes[kFrames];
    for (int frame = 0; frame < kFrames; ++frame) {
      luma[frame].resize(static_cast<size_t>(kWidth) * height);
      chroma[frame].resize(static_cast<size_t>(kWidth) * chromaHeight);
      // Smooth rows with a little noise, so that weights fall on both
      // sides of the rejection level.
      for (size_t i = 0; i < luma[frame].size(); ++i) {
        luma[frame][i] = static_cast<uint8_t>(100 + (i % kWidth) + sample(generator) / 8);
      }
      for (size_t i = 0; i < chroma[frame].size(); ++i) {
        chroma[frame][i] = static_cast<uint8_t>(90 + (i % kWidth) + sample(generator) / 8);
      }
      lumaPlanes[frame] = {luma[frame].data(), kWidth, height, kWidth};
      chromaPlanes[frame] = {chroma[frame].data(), kWidth, chromaHeight, kWidth};
    }
    const lowlight::DisplacementField fields[kFrames];
    const lowlight::NoiseModel noise = lowlight::NoiseModel::Constant(4.0f, 4.0f);
    const lowlight::RobustMerger lumaMerger(lumaPlanes, kFrames, 1, fields, lumaPlanes[1],
                                            noise.lumaVariance, {1, 1}, 1.0f);
    const lowlight::RobustMerger chromaMerger(chromaPlanes, kFrames, 1, fields, lumaPlanes[1],
                                              noise.chromaVariance, {2, 2}, 1.0f);
    lowlight::MergeScratch lumaScratch;
    lowlight::MergeScratch chromaScratch;
    ASSERT_TRUE(lumaMerger.Reserve(lumaScratch));
    ASSERT_TRUE(chromaMerger.Reserve(chromaScratch));
    // Per result: merged luma, its variance, merged U and V, their variance.
    struct Result {
      FloatPlane planes[5];
    };
    Result whole;
    Result pieces;
    for (Result* result : {&whole, &pieces}) {
      for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(result->planes[k].Resize(k < 2 ? kWidth : kWidth / 2,
                                             k < 2 ? height : chromaHeight));
      }
    }
    auto merge = [&](Result& result, int begin, int end) {
      const FloatRows mergedChroma[2] = {{&result.planes[2], 0}, {&result.planes[3], 0}};
      lowlight::RobustMerger::MergeJointRows(
          lumaMerger, chromaMerger, begin, end, FloatRows{&result.planes[0], 0},
          FloatRows{&result.planes[1], 0}, mergedChroma, FloatRows{&result.planes[4], 0},
          lumaScratch, chromaScratch);
    };
    merge(whole, 0, height);
    for (int begin = 0; begin < height; begin += 10) merge(pieces, begin, std::min(height, begin + 10));
    for (int k = 0; k < 5; ++k) {
      for (int y = 0; y < whole.planes[k].height(); ++y) {
        for (int x = 0; x < whole.planes[k].width(); ++x) {
          ASSERT_EQ(whole.planes[k].Row(y)[x], pieces.planes[k].Row(y)[x])
              << height << " rows, plane " << k << ": " << x << ", " << y;
        }
      }
    }
  }
}

TEST(RobustMerger, AFrameMovedByOneDisplacementIsInterpolatedAsWhereItsFieldVaries) {
  // A run of pixels that share one pair of fractions is interpolated a
  // column at a time, a run whose fractions vary a pixel at a time; where
  // the displacement is the same the two must give the same bytes. The
  // second field differs only in its last column of tiles, by less than a
  // pixel, so its rows are one run whose fractions vary near that column.
  constexpr int kWidth = 160;
  constexpr int kHeight = 48;
  constexpr int kChromaHeight = kHeight / 2;
  constexpr int kTile = lowlight::DisplacementField::kTileSize;
  constexpr int kTilesX = kWidth / kTile;
  constexpr int kTilesY = kHeight / kTile;
  // Columns left of the blend towards the last tile column, less the box
  // mean's reach.
  constexpr int kSame = (kTilesX - 2) * kTile + kTile / 2 - 2;
  const lowlight::Displacement moves[] = {{0.25f, 0.5f}, {-1.5f, 0.75f}, {2.1f, -0.9f}};
  for (const lowlight::Displacement& move : moves) {
    // A smooth pattern, and the same moved by `move`: sampled at its
    // displacement, the alternate shows the reference.
    auto pattern = [](double x, double y, double phase) {
      return static_cast<uint8_t>(std::lround(128 + 60 * std::sin(x / 5.0 + phase) *
                                                        std::cos(y / 4.0 - phase)));
    };
    std::vector<uint8_t> luma[2];
    std::vector<uint8_t> chroma[2];
    lowlight::PlaneView lumaPlanes[2];
    lowlight::PlaneView chromaPlanes[2];
    for (int frame = 0; frame < 2; ++frame) {
      const double dx = frame == 0 ? 0.0 : move.x;
      const double dy = frame == 0 ? 0.0 : move.y;
      luma[frame].resize(static_cast<size_t>(kWidth) * kHeight);
      chroma[frame].resize(static_cast<size_t>(kWidth) * kChromaHeight);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          luma[frame][static_cast<size_t>(y) * kWidth + x] = pattern(x - dx, y - dy, 0.0);
        }
      }
      for (int y = 0; y < kChromaHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          chroma[frame][static_cast<size_t>(y) * kWidth + x] =
              pattern(x / 2 - dx / 2, y - dy / 2, x % 2 == 0 ? 1.0 : 2.0);
        }
      }
      lumaPlanes[frame] = {luma[frame].data(), kWidth, kHeight, kWidth};
      chromaPlanes[frame] = {chroma[frame].data(), kWidth, kChromaHeight, kWidth};
    }
    lowlight::DisplacementField uniform;
    uniform.tilesX = kTilesX;
    uniform.tilesY = kTilesY;
    uniform.tiles.assign(static_cast<size_t>(kTilesX) * kTilesY, move);
    lowlight::DisplacementField varying = uniform;
    for (int ty = 0; ty < kTilesY; ++ty) {
      varying.tiles[static_cast<size_t>(ty) * kTilesX + kTilesX - 1].x += 0.4f;
    }
    const lowlight::NoiseModel noise = lowlight::NoiseModel::Constant(4.0f, 4.0f);
    // Per field: merged luma, U and V, the luma's and the chroma's residual
    // variance.
    FloatPlane results[2][5];
    for (int k = 0; k < 2; ++k) {
      const lowlight::DisplacementField fields[2] = {{}, k == 0 ? uniform : varying};
      const lowlight::RobustMerger lumaMerger(lumaPlanes, 2, 0, fields, lumaPlanes[0],
                                              noise.lumaVariance, {1, 1}, 1.0f);
      const lowlight::RobustMerger chromaMerger(chromaPlanes, 2, 0, fields, lumaPlanes[0],
                                                noise.chromaVariance, {2, 2}, 1.0f);
      lowlight::MergeScratch lumaScratch;
      lowlight::MergeScratch chromaScratch;
      ASSERT_TRUE(lumaMerger.Reserve(lumaScratch));
      ASSERT_TRUE(chromaMerger.Reserve(chromaScratch));
      for (int plane = 0; plane < 5; ++plane) {
        const bool lumaPlane = plane == 0 || plane == 3;
        ASSERT_TRUE(results[k][plane].Resize(lumaPlane ? kWidth : kWidth / 2,
                                             lumaPlane ? kHeight : kChromaHeight));
      }
      const FloatRows mergedChroma[2] = {{&results[k][1], 0}, {&results[k][2], 0}};
      lowlight::RobustMerger::MergeJointRows(lumaMerger, chromaMerger, 0, kHeight,
                                             FloatRows{&results[k][0], 0},
                                             FloatRows{&results[k][3], 0}, mergedChroma,
                                             FloatRows{&results[k][4], 0}, lumaScratch,
                                             chromaScratch);
    }
    // The alternate was merged (it matches the reference within the noise),
    // so the comparison sees its interpolation.
    const float* merged = results[0][0].Row(kHeight / 2);
    const uint8_t* reference = lumaPlanes[0].Row(kHeight / 2);
    int blended = 0;
    for (int x = 8; x < kSame; ++x) blended += merged[x] != static_cast<float>(reference[x]);
    EXPECT_GT(blended, kSame / 2) << move.x << ", " << move.y;
    for (int plane = 0; plane < 5; ++plane) {
      const int columns = plane == 0 || plane == 3 ? kSame : kSame / 2 - 1;
      for (int y = 0; y < results[0][plane].height(); ++y) {
        for (int x = 0; x < columns; ++x) {
          ASSERT_EQ(results[0][plane].Row(y)[x], results[1][plane].Row(y)[x])
              << move.x << ", " << move.y << ", plane " << plane << ": " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
