// The engine's noise estimate: from one frame, and from the differences
// between the aligned frames of a burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "burst_fixture.h"
#include "lowlight/engine/burst_merger.h"
#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/temporal_noise.h"

namespace {

using vek::lowlight_test::Frame;
using vek::lowlight_test::SceneFrame;

// Noise variance by clean level.
using VarianceAt = std::function<double(double)>;
// The clean luma level of a pixel from the scene's sample there and the
// scene's x coordinate (a scene may be lit unevenly); not yet clipped.
using Look = std::function<double(double sample, double sceneX)>;
const Look kAsItIs = [](double sample, double) { return sample; };

// `clean` (whose view starts at scene x `originX`) seen with `look`, with
// Gaussian noise of the variance its level asks for on both planes (chroma
// by the luma at its position), clipped to 8 bits.
Frame WithNoise(const Frame& clean, double originX, const Look& look, const VarianceAt& variance,
                uint32_t seed) {
  Frame frame = clean;
  std::mt19937 generator(seed);
  std::normal_distribution<double> unit(0.0, 1.0);
  auto noisy = [&](double level, double lumaLevel) {
    const double value = level + unit(generator) * std::sqrt(variance(lumaLevel));
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  };
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double level = look(clean.Y(x, y), x + originX);
      frame.Y(x, y) = noisy(level, level);
    }
  }
  for (int y = 0; y < frame.ChromaHeight(); ++y) {
    for (int x = 0; x < frame.ChromaWidth(); ++x) {
      const int lumaX = x & ~1;
      frame.C(x, y) = noisy(clean.C(x, y), look(clean.Y(lumaX, 2 * y), lumaX + originX));
    }
  }
  return frame;
}

// A hand-held burst of the textured scene: frames moved by fractions of a
// pixel (area-sampled, as a sensor sees them), the reference in the middle.
constexpr int kBurstWidth = 256;
constexpr int kBurstHeight = 192;
constexpr double kShifts[][2] = {{-2.3, 1.6}, {0.7, -1.2}, {1.5, 0.4}, {0.0, 0.0},
                                 {-0.6, -2.1}, {2.2, 1.1}, {-1.4, 0.5}};

// How far frame `frame` of a burst of `frames` is moved; the reference
// takes the unmoved entry.
const double* ShiftOf(int frame, int frames) {
  return kShifts[(frame - lowlight::BurstMerger::ReferenceIndex(frames) + 3 + 7) % 7];
}

std::vector<Frame> HandHeldBurst(int frames, const VarianceAt& variance,
                                 const Look& look = kAsItIs) {
  std::vector<Frame> burst;
  for (int i = 0; i < frames; ++i) {
    const double* shift = ShiftOf(i, frames);
    const double originX = 20 + shift[0];
    burst.push_back(WithNoise(SceneFrame(kBurstWidth, kBurstHeight, originX, 20 + shift[1], 0, 4),
                              originX, look, variance, 40 + static_cast<uint32_t>(i)));
  }
  return burst;
}

std::vector<lowlight::FrameView> Views(const std::vector<Frame>& burst) {
  std::vector<lowlight::FrameView> views;
  for (const Frame& frame : burst) views.push_back(frame.View());
  return views;
}

// The model the merge used on the burst.
lowlight::NoiseModel MergedNoise(const std::vector<Frame>& burst,
                                 const lowlight::NoiseModel* given = nullptr) {
  const std::vector<lowlight::FrameView> views = Views(burst);
  Frame output(kBurstWidth, kBurstHeight);
  lowlight::MergeOptions options;
  options.noise = given;
  lowlight::BurstMerger merger;
  EXPECT_EQ(merger.Merge(views.data(), static_cast<int>(views.size()), output.Output(), options),
            lowlight::MergeStatus::kOk);
  return merger.lastNoise();
}

TEST(NoiseEstimator, FindsTheSigmaOfGaussianNoiseOnATexturedFrame) {
  for (const double sigma : {3.0, 10.0, 20.0}) {
    const Frame frame = vek::lowlight_test::Noisy(SceneFrame(320, 240, 0, 0), sigma, 3);
    const lowlight::NoiseModel model = lowlight::NoiseEstimator().Estimate(frame.View());
    EXPECT_NEAR(std::sqrt(model.lumaVariance[128]), sigma, 0.15 * sigma) << sigma;
    EXPECT_NEAR(std::sqrt(model.chromaVariance[128]), sigma, 0.15 * sigma) << sigma;
  }
}

TEST(NoiseEstimator, FramesClippedAtBlackOrWhiteGiveTheNoiseOfTheirUnclippedPart) {
  // The scene (about 30 to 220) moved down or up by 110 levels, so that
  // about half of it is crushed to 0 or 255, with sigma 12 noise. Clipped
  // areas show no noise; counted in, they would pull the model down (and
  // give it a slope).
  constexpr double kSigma = 12.0;
  for (const int lift : {-110, 110}) {
    Frame frame = SceneFrame(320, 240, 0, 0);
    std::mt19937 generator(21);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const double noisy = frame.Y(x, y) + lift + kSigma * unit(generator);
        frame.Y(x, y) = static_cast<uint8_t>(std::clamp(std::lround(noisy), 0L, 255L));
      }
    }
    const lowlight::NoiseModel model = lowlight::NoiseEstimator().Estimate(frame.View());
    for (const int level : {40, 128, 215}) {
      EXPECT_NEAR(std::sqrt(model.lumaVariance[level]), kSigma, 0.15 * kSigma)
          << "lift " << lift << " level " << level;
    }
    // The fitted line is what the table holds.
    EXPECT_NEAR(model.luma.slope * 128 + model.luma.floor, model.lumaVariance[128], 1e-3) << lift;
  }
}

TEST(NoiseEstimator, NoiseThatGrowsWithBrightnessGivesARisingModel) {
  // Variance 0.5 * level + 4: sigma 5.4 at level 50, 10.2 at level 200.
  Frame frame = SceneFrame(320, 240, 0, 0);
  std::mt19937 generator(11);
  std::normal_distribution<double> unit(0.0, 1.0);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // Brightness spread over the whole range: left dark, right bright.
      const double level = 20.0 + 215.0 * x / frame.width + (frame.Y(x, y) - 120.0) * 0.1;
      const double noisy = level + unit(generator) * std::sqrt(0.5 * level + 4.0);
      frame.Y(x, y) = static_cast<uint8_t>(std::clamp(std::lround(noisy), 0L, 255L));
    }
  }
  const lowlight::NoiseModel model = lowlight::NoiseEstimator().Estimate(frame.View());
  EXPECT_NEAR(std::sqrt(model.lumaVariance[50]), 5.4, 1.0);
  EXPECT_NEAR(std::sqrt(model.lumaVariance[200]), 10.2, 1.5);
  EXPECT_NEAR(model.luma.slope, 0.5, 0.15);
}

TEST(NoiseEstimator, ShotNoiseAloneGivesNoVarianceBelowZeroAtBlack) {
  // Variance 1.0 * level, no floor (sigma 3.2 at level 10, 14.1 at 200),
  // under a fine texture whose contrast grows with brightness: the bright
  // bins' quietest blocks then read high, and a free line through the
  // bins crossed zero above black, leaving the dark levels almost no
  // noise.
  constexpr double kTextureShare = 0.02;
  Frame frame = SceneFrame(320, 240, 0, 0);
  std::mt19937 generator(5);
  std::normal_distribution<double> unit(0.0, 1.0);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double level = 4.0 + 230.0 * x / frame.width;
      const double texture = ((x + y) % 2 == 0 ? 1.0 : -1.0) * kTextureShare * level;
      const double noisy = level + texture + unit(generator) * std::sqrt(level);
      frame.Y(x, y) = static_cast<uint8_t>(std::clamp(std::lround(noisy), 0L, 255L));
    }
  }
  const lowlight::NoiseModel model = lowlight::NoiseEstimator().Estimate(frame.View());
  EXPECT_GE(model.luma.floor, 0.0f);
  // Measured: sigma 3.6 with the line held at or above zero, 0.5 without.
  EXPECT_NEAR(std::sqrt(model.lumaVariance[10]), 3.2, 1.0);
}

TEST(TemporalNoise, FindsGaussianNoiseOnATexturedBurstWithinFivePercent) {
  // The single frame's quietest blocks read 5 to 7 % low here; the
  // aligned differences need no flat blocks.
  for (const double sigma : {10.0, 20.0}) {
    const std::vector<Frame> burst = HandHeldBurst(7, [&](double) { return sigma * sigma; });
    const lowlight::NoiseModel model = MergedNoise(burst);
    const lowlight::NoiseModel single = lowlight::NoiseEstimator().Estimate(burst[3].View());
    for (const int level : {64, 128, 192}) {
      EXPECT_NEAR(std::sqrt(model.lumaVariance[level]), sigma, 0.05 * sigma)
          << "sigma " << sigma << " level " << level << ", one frame's estimate "
          << std::sqrt(single.lumaVariance[level]);
      EXPECT_NEAR(std::sqrt(model.chromaVariance[level]), sigma, 0.05 * sigma)
          << "sigma " << sigma << " level " << level;
    }
  }
}

TEST(TemporalNoise, FitsNoiseThatGrowsWithTheSignal) {
  // Shot noise on a read-noise floor: variance 0.5 * level + 9, sigma 5.6
  // at level 45, 8.5 at 127, 10.4 at 200, on the scene lit from dark on
  // the left to bright on the right.
  const std::vector<Frame> burst = HandHeldBurst(
      5, [](double level) { return 0.5 * std::max(level, 0.0) + 9.0; },
      [](double sample, double sceneX) {
        return 20.0 + 200.0 * (sceneX - 20.0) / kBurstWidth + 0.4 * (sample - 120.0);
      });
  const lowlight::NoiseModel model = MergedNoise(burst);
  const struct {
    int level;
    double sigma;
  } expected[] = {{45, 5.61}, {127, 8.51}, {200, 10.44}};
  for (const auto& e : expected) {
    EXPECT_NEAR(std::sqrt(model.lumaVariance[e.level]), e.sigma, 0.05 * e.sigma) << e.level;
    EXPECT_NEAR(std::sqrt(model.chromaVariance[e.level]), e.sigma, 0.05 * e.sigma) << e.level;
  }
  EXPECT_NEAR(model.luma.slope, 0.5, 0.1);
}

TEST(TemporalNoise, FramesClippedAtBlackOrWhiteGiveTheNoiseOfTheirUnclippedPart) {
  // About half the scene crushed to 0 or 255: the differences there are
  // no noise at all and would pull the estimate down and tilt it.
  constexpr double kSigma = 12.0;
  for (const int lift : {-110, 110}) {
    const std::vector<Frame> burst = HandHeldBurst(
        5, [](double) { return kSigma * kSigma; },
        [lift](double sample, double) { return sample + lift; });
    const lowlight::NoiseModel model = MergedNoise(burst);
    for (const int level : {40, 128, 215}) {
      EXPECT_NEAR(std::sqrt(model.lumaVariance[level]), kSigma, 0.05 * kSigma)
          << "lift " << lift << " level " << level;
    }
  }
}

TEST(TemporalNoise, TilesTheAlignmentMissedDoNotRaiseTheEstimate) {
  // Fields that put the left part of the frame 3 pixels off: the textured
  // scene shows through there, far above the noise; taken for noise, it
  // would let the merge take what it should reject. The bins' medians see
  // past a quarter of the frame; three fifths of it (a large moving
  // object) outvote the rest, and then the estimate stays within 1.5 times
  // the single frame's variance.
  constexpr double kSigma = 10.0;
  const std::vector<Frame> burst = HandHeldBurst(3, [](double) { return kSigma * kSigma; });
  const std::vector<lowlight::FrameView> views = Views(burst);
  const lowlight::NoiseModel single = lowlight::NoiseEstimator().Estimate(views[1]);
  const struct {
    double missedShare;
    double lowest;
    double highest;
  } cases[] = {{0.25, 0.95 * kSigma, 1.05 * kSigma}, {0.6, 0.95 * kSigma, 1.23 * kSigma}};
  for (const auto& c : cases) {
    lowlight::DisplacementField fields[3];
    for (const int frame : {0, 2}) {
      // A frame whose view starts `shift` further on shows a reference
      // pixel `shift` earlier.
      const double* shift = ShiftOf(frame, 3);
      lowlight::DisplacementField& field = fields[frame];
      field.tilesX = kBurstWidth / lowlight::DisplacementField::kTileSize;
      field.tilesY = kBurstHeight / lowlight::DisplacementField::kTileSize;
      for (int tileY = 0; tileY < field.tilesY; ++tileY) {
        for (int tileX = 0; tileX < field.tilesX; ++tileX) {
          const float miss = tileX < c.missedShare * field.tilesX ? 3.0f : 0.0f;
          field.tiles.push_back(
              {static_cast<float>(-shift[0]) + miss, static_cast<float>(-shift[1])});
        }
      }
    }
    const lowlight::NoiseModel model =
        lowlight::TemporalNoiseEstimator().Refine(views.data(), 3, 1, fields, single);
    for (const int level : {64, 128, 192}) {
      const double sigma = std::sqrt(model.lumaVariance[level]);
      EXPECT_GE(sigma, c.lowest) << "missed " << c.missedShare << " level " << level;
      EXPECT_LE(sigma, c.highest) << "missed " << c.missedShare << " level " << level;
    }
  }
}

TEST(TemporalNoise, TheSingleFrameOrTheGivenModelStandsWhereNoFramesDiffer) {
  const std::vector<Frame> burst = HandHeldBurst(1, [](double) { return 100.0; });
  const lowlight::NoiseModel single = lowlight::NoiseEstimator().Estimate(burst[0].View());
  const lowlight::NoiseModel given = lowlight::NoiseModel::Linear(0.25f, 30.0f, 0.125f, 20.0f);
  const std::vector<Frame> pair = HandHeldBurst(3, [](double) { return 100.0; });
  const struct {
    const char* name;
    const std::vector<Frame>* burst;
    const lowlight::NoiseModel* given;
    const lowlight::NoiseModel* expected;
  } cases[] = {
      {"one frame", &burst, nullptr, &single},
      {"one frame, model given", &burst, &given, &given},
      {"three frames, model given", &pair, &given, &given},
  };
  for (const auto& c : cases) {
    const lowlight::NoiseModel model = MergedNoise(*c.burst, c.given);
    EXPECT_EQ(model.luma.slope, c.expected->luma.slope) << c.name;
    EXPECT_EQ(model.luma.floor, c.expected->luma.floor) << c.name;
    EXPECT_EQ(model.chroma.slope, c.expected->chroma.slope) << c.name;
    EXPECT_EQ(model.chroma.floor, c.expected->chroma.floor) << c.name;
    for (const int level : {0, 100, 255}) {
      EXPECT_EQ(model.lumaVariance[level], c.expected->lumaVariance[level]) << c.name;
      EXPECT_EQ(model.chromaVariance[level], c.expected->chromaVariance[level]) << c.name;
    }
  }
}

}  // namespace
