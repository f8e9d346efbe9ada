// Levels read back from the mean of noisy samples clipped to 0..255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "lowlight/engine/clipped_means.h"
#include "lowlight/engine/noise_model.h"

namespace {

using lowlight::ClippedMeans;
using lowlight::NoiseModel;

// The mean of many samples of `level` with the model's noise, rounded and
// clipped as an 8-bit frame holds them.
double ClippedSampleMean(const NoiseModel& model, double level, uint32_t seed) {
  std::mt19937 generator(seed);
  const double sigma = std::sqrt(model.lumaVariance[std::clamp(std::lround(level), 0L, 255L)]);
  std::normal_distribution<double> noise(0.0, sigma);
  constexpr int kSamples = 400000;
  double sum = 0.0;
  for (int i = 0; i < kSamples; ++i) {
    sum += static_cast<double>(std::clamp(std::lround(level + noise(generator)), 0L, 255L));
  }
  return sum / kSamples;
}

TEST(ClippedMeans, TheMeanOfClippedSamplesReadsBackAsTheirLevel) {
  struct Case {
    const char* noise;
    NoiseModel model;
    double level;
  };
  const NoiseModel gaussian = NoiseModel::Constant(20.0f, 20.0f);
  const NoiseModel shot = NoiseModel::Linear(1.0f, 4.0f, 1.0f, 4.0f);
  const NoiseModel strong = NoiseModel::Constant(60.0f, 60.0f);
  const Case cases[] = {{"sigma 20", gaussian, 0.0},   {"sigma 20", gaussian, 4.0},
                        {"sigma 20", gaussian, 15.0},  {"sigma 20", gaussian, 40.0},
                        {"sigma 20", gaussian, 237.0}, {"sigma 20", gaussian, 255.0},
                        {"1 x + 4", shot, 0.0},        {"1 x + 4", shot, 6.0},
                        {"1 x + 4", shot, 245.0},      {"sigma 60", strong, 30.0},
                        {"sigma 60", strong, 128.0},   {"sigma 60", strong, 250.0}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const ClippedMeans means(c.model.lumaVariance);
    const double mean = ClippedSampleMean(c.model, c.level, seed++);
    // The sample mean scatters by about sigma / 630 and near black the
    // inverse doubles that; rounding the samples moves it by less.
    EXPECT_NEAR(means.Level(static_cast<float>(mean)), c.level, 0.2)
        << c.noise << " at " << c.level << ", mean " << mean;
  }
}

TEST(ClippedMeans, MidTonesAreTheirOwnLevelAndTheEndsStayInRange) {
  const NoiseModel gaussian = NoiseModel::Constant(20.0f, 20.0f);
  const ClippedMeans means(gaussian.lumaVariance);
  // Five deviations from either end the clipping moves no mean measurably.
  for (const float mean : {100.0f, 127.3f, 128.5f, 155.0f}) EXPECT_EQ(means.Level(mean), mean);
  // The mean of samples of a level far below black (all clipped to 0) is 0.
  EXPECT_EQ(means.Level(0.0f), 0.0f);
  EXPECT_EQ(means.Level(-3.0f), 0.0f);
  EXPECT_EQ(means.Level(255.0f), 255.0f);
  EXPECT_EQ(means.Level(300.0f), 255.0f);
  float previous = -1.0f;
  for (float mean = 0.0f; mean <= 255.0f; mean += 0.37f) {
    const float level = means.Level(mean);
    EXPECT_GE(level, previous) << mean;
    previous = level;
  }
}

}  // namespace
