// Grouping of similar blocks in the spatial pass, where the merge left a
// frame's whole noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lowlight/engine/block_groups.h"
#include "lowlight/engine/dct_denoiser.h"
#include "lowlight/engine/noise_model.h"

namespace {

using lowlight::BlockGroup;
using lowlight::DctDenoiser;
using lowlight::FloatPlane;
using lowlight::FloatRows;
using lowlight::GroupSearch;

constexpr int kSide = 48;
// Texture A repeats every 3 pixels both ways (within the search radius, so
// a block has exact copies nearby); texture B, right of kBorder, is
// horizontal stripes.
constexpr int kPeriod = 3;
constexpr float kTextureA[kPeriod][kPeriod] = {
    {60.0f, 200.0f, 120.0f}, {180.0f, 40.0f, 150.0f}, {100.0f, 220.0f, 70.0f}};
constexpr int kBorder = 24;

float Clean(int x, int y, bool withB) {
  if (withB && x >= kBorder) return y % 2 == 0 ? 30.0f : 230.0f;
  return kTextureA[y % kPeriod][x % kPeriod];
}

FloatPlane Plane(bool withB, double sigma, uint32_t seed) {
  FloatPlane plane;
  EXPECT_TRUE(plane.Resize(kSide, kSide));
  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      plane.Row(y)[x] = Clean(x, y, withB) + static_cast<float>(sigma > 0.0 ? noise(generator) : 0.0);
    }
  }
  return plane;
}

// The denoiser on a noisy texture A whose residual variance is one frame's
// (a burst where nothing merged), with or without that frame's noise table
// (without it, every block is filtered alone); squared error per sample.
double DenoisedError(bool grouped) {
  constexpr float kVariance = 400.0f;
  FloatPlane image = Plane(false, std::sqrt(kVariance), 7);
  FloatPlane variance;
  EXPECT_TRUE(variance.Resize(kSide, kSide));
  for (int y = 0; y < kSide; ++y) std::fill_n(variance.Row(y), kSide, kVariance);
  const lowlight::NoiseModel model = lowlight::NoiseModel::Constant(std::sqrt(kVariance), 0.0f);
  const DctDenoiser denoiser(kSide, kSide, 1.0f, true, 0.0f,
                             grouped ? model.lumaVariance : nullptr);
  DctDenoiser::Stream stream;
  EXPECT_TRUE(stream.Reserve(kSide));
  std::vector<uint8_t> out(kSide * kSide);
  denoiser.Start(0, kSide, stream);
  denoiser.Advance(FloatRows{&image, 0}, FloatRows{&variance, 0}, denoiser.EndRowRead(kSide),
                   stream, {out.data(), kSide, kSide, kSide}, 1, 0);
  double sum = 0.0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double d = out[static_cast<size_t>(y * kSide + x)] - Clean(x, y, false);
      sum += d * d;
    }
  }
  return sum / (kSide * kSide);
}

TEST(BlockGroups, RepeatedTextureWithAFramesNoiseLosesMoreNoiseGroupedThanBlockByBlock) {
  const double alone = DenoisedError(false);
  const double grouped = DenoisedError(true);
  // Every block has eight exact copies within reach (measured: about half
  // the error); filtered alone or with a broken group it stays near 1.
  EXPECT_LT(grouped, 0.7 * alone) << "alone " << alone << ", grouped " << grouped;
}

TEST(BlockGroups, AGroupHoldsOnlyCopiesOfItsBlockNeverTheOtherTexture) {
  // The pilot is the clean picture, so the copies of a block match exactly
  // and texture B is far from all of them.
  FloatPlane image = Plane(true, 10.0, 3);
  FloatPlane pilot = Plane(true, 0.0, 0);
  const GroupSearch search{FloatRows{&image, 0}, FloatRows{&pilot, 0}, 0, kSide, kSide,
                           DctDenoiser::kGroupRadius};
  struct Case {
    int x;
    int y;
    int count;  // copies of A within the radius that stay left of the border, a power of two
  };
  // (12, 12): 3 x 3 copies, 8 kept; (16, 12): x 13 and 16 only (19 reaches
  // into B), 6 copies, 4 kept; (16, 0): 2 x 2 copies.
  for (const Case& c : {Case{12, 12, 8}, Case{16, 12, 4}, Case{16, 0, 4}}) {
    BlockGroup group;
    lowlight::FilterGroup(search, c.x, c.y, nullptr, 100.0f, DctDenoiser::kGroupMatch * 100.0f,
                          std::vector<float>(64, 1.0f).data(), group);
    ASSERT_EQ(group.count, c.count) << c.x << ", " << c.y;
    EXPECT_EQ(group.x[0], c.x);
    EXPECT_EQ(group.y[0], c.y);
    for (int m = 0; m < group.count; ++m) {
      EXPECT_LE(group.x[m] + 8, kBorder) << c.x << ", " << c.y;
      EXPECT_EQ((group.x[m] - c.x) % kPeriod, 0) << c.x << ", " << c.y;
      EXPECT_EQ((group.y[m] - c.y) % kPeriod, 0) << c.x << ", " << c.y;
    }
  }
}

}  // namespace
