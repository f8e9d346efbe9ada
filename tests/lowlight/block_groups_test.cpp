// Grouping of similar blocks in the spatial pass, where the merge left a
// frame's whole noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lowlight/engine/block_groups.h"
#include "lowlight/engine/displacement_field.h"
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

// The denoiser over the whole plane in one run.
std::vector<uint8_t> Run(const DctDenoiser& denoiser, FloatPlane& image, FloatPlane& variance) {
  DctDenoiser::Stream stream;
  EXPECT_TRUE(stream.Reserve(kSide));
  std::vector<uint8_t> out(kSide * kSide);
  denoiser.Start(0, kSide, stream);
  denoiser.Advance(FloatRows{&image, 0}, FloatRows{&variance, 0}, denoiser.EndRowRead(kSide),
                   stream, {out.data(), kSide, kSide, kSide}, 1, 0);
  return out;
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
  const std::vector<uint8_t> out =
      Run(DctDenoiser(kSide, kSide, 1.0f, true, 0.0f, grouped ? model.lumaVariance : nullptr),
          image, variance);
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
    lowlight::FilterGroup(search, c.x, c.y, nullptr,
                          {100.0f, 100.0f, DctDenoiser::kGroupMatch * 100.0f},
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

// A burst where the merge kept the reference alone: every alternate shows
// the same detail in another light (a level kAlternateLight away, beyond
// anything the merge takes), under noise of its own. Optionally an object
// only the alternates show, and one only the reference shows.
struct ChangedLightBurst {
  static constexpr int kAlternates = 3;
  static constexpr float kVariance = 400.0f;
  static constexpr float kAlternateLight = 40.0f;
  // 12 x 12 squares: bright in the alternates at (8, 8), dark in the
  // reference at (28, 28).
  static constexpr int kObject = 12;
  static constexpr int kAlternateObject = 8;
  static constexpr int kReferenceObject = 28;

  bool objects;
  FloatPlane reference;
  FloatPlane variance;
  std::vector<uint8_t> alternates[kAlternates];
  lowlight::DisplacementField still;

  static float Texture(int x, int y) {
    return 128.0f + 40.0f * std::sin(0.8f * x + 0.3f * y) + 24.0f * std::cos(0.5f * y - 0.9f * x);
  }
  static bool Inside(int x, int y, int at) {
    return x >= at && x < at + kObject && y >= at && y < at + kObject;
  }
  // What the reference saw, without its noise.
  float Clean(int x, int y) const {
    return objects && Inside(x, y, kReferenceObject) ? 40.0f : Texture(x, y);
  }

  explicit ChangedLightBurst(bool withObjects) : objects(withObjects) {
    std::mt19937 generator(11);
    std::normal_distribution<float> noise(0.0f, std::sqrt(kVariance));
    EXPECT_TRUE(reference.Resize(kSide, kSide));
    EXPECT_TRUE(variance.Resize(kSide, kSide));
    for (int y = 0; y < kSide; ++y) {
      std::fill_n(variance.Row(y), kSide, kVariance);
      for (int x = 0; x < kSide; ++x) reference.Row(y)[x] = Clean(x, y) + noise(generator);
    }
    for (int a = 0; a < kAlternates; ++a) {
      const float light = a % 2 == 0 ? kAlternateLight : -kAlternateLight;
      alternates[a].resize(kSide * kSide);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const float clean = objects && Inside(x, y, kAlternateObject) ? 230.0f : Texture(x, y) + light;
          alternates[a][static_cast<size_t>(y * kSide + x)] =
              static_cast<uint8_t>(std::clamp(std::lround(clean + noise(generator)), 0L, 255L));
        }
      }
    }
    still.tilesX = still.tilesY = kSide / lowlight::DisplacementField::kTileSize;
    still.tiles.assign(static_cast<size_t>(still.tilesX * still.tilesY), {});
  }

  // The denoised reference, with or without the alternates to group.
  std::vector<uint8_t> Denoise(bool withAlternates) {
    lowlight::AlternateFrames frames;
    for (int a = 0; a < kAlternates; ++a) {
      frames.luma[a] = {alternates[a].data(), kSide, kSide, kSide};
      frames.field[a] = &still;
    }
    frames.count = kAlternates;
    const lowlight::NoiseModel model = lowlight::NoiseModel::Constant(std::sqrt(kVariance), 0.0f);
    return Run(DctDenoiser(kSide, kSide, 1.0f, true, 0.0f, model.lumaVariance,
                           DctDenoiser::kLumaThreshold, nullptr, withAlternates ? &frames : nullptr),
               reference, variance);
  }

  // Mean squared error, or mean error (bias), against the clean reference
  // over the square at `at` (or everywhere for at < 0).
  double Error(const std::vector<uint8_t>& out, int at, bool squared) const {
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (at >= 0 && !Inside(x, y, at)) continue;
        const double d = out[static_cast<size_t>(y * kSide + x)] - Clean(x, y);
        sum += squared ? d * d : d;
        ++count;
      }
    }
    return sum / count;
  }
};

TEST(BlockGroups, AlternatesTheMergeRejectedForTheirLightStillLowerTheError) {
  ChangedLightBurst burst(false);
  const double alone = burst.Error(burst.Denoise(false), -1, true);
  const double grouped = burst.Error(burst.Denoise(true), -1, true);
  EXPECT_LT(grouped, 0.8 * alone) << "alone " << alone << ", with the alternates " << grouped;
}

TEST(BlockGroups, AnObjectInTheAlternatesOrInTheReferenceOnlyIsNotPulledIn) {
  ChangedLightBurst burst(true);
  const std::vector<uint8_t> alone = burst.Denoise(false);
  const std::vector<uint8_t> grouped = burst.Denoise(true);
  struct Case {
    const char* what;
    int at;
  };
  // The objects stand 90 to 100 levels from the texture's mean; pulled in
  // even by a tenth, the mean over them would move by 9.
  // Filtered alone the reference keeps them (its own smoothing at their
  // edges aside).
  for (const Case& c : {Case{"alternates' object", ChangedLightBurst::kAlternateObject},
                        Case{"reference's object", ChangedLightBurst::kReferenceObject}}) {
    EXPECT_NEAR(burst.Error(grouped, c.at, false), burst.Error(alone, c.at, false), 1.0) << c.what;
    EXPECT_LT(burst.Error(grouped, c.at, true), 1.1 * burst.Error(alone, c.at, true)) << c.what;
  }
}

}  // namespace
