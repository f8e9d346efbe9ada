// The engine's noise estimate from one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "burst_fixture.h"
#include "lowlight/engine/noise_model.h"

namespace {

using vek::lowlight_test::Frame;
using vek::lowlight_test::SceneFrame;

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

}  // namespace
