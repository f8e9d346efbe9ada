#include "lowlight/engine/clipped_means.h"

#include <algorithm>
#include <cmath>


namespace lowlight {

namespace {

// The forward function is sampled this finely: its error on the inverse
// is then far below the output's rounding.
constexpr double kSampleStep = 1.0 / 32.0;
// The noise reaches this many deviations beyond either end.
constexpr double kReach = 8.0;
// Below this correction (in levels) a mean is taken as its own level.
constexpr double kIdentityTolerance = 1e-3;

double Deviation(const float* frameVariance, double level) {
  const int index = static_cast<int>(std::clamp(std::lround(level), 0L, 255L));
  return std::sqrt(static_cast<double>(frameVariance[index]));
}

// E[max(0, t + sigma Z)] for standard normal Z.
double PositivePart(double t, double sigma) {
  const double z = t / sigma;
  return t * 0.5 * std::erfc(-z / std::sqrt(2.0)) +
         sigma * std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
}

// E[clamp(level + sigma Z, 0, 255)].
double ClippedMean(double level, double sigma) {
  return PositivePart(level, sigma) - PositivePart(level - 255.0, sigma);
}

}  // namespace

ClippedMeans::ClippedMeans(const float* frameVariance)
    : levels_(static_cast<size_t>(kLastEntry) + 1) {
  const double first = -kReach * Deviation(frameVariance, 0.0) - 1.0;
  const double last = 255.0 + kReach * Deviation(frameVariance, 255.0) + 1.0;
  // Walk the true levels upwards and the table's means with them: each
  // entry is interpolated between the two samples whose means bracket it.
  // The running maximum keeps the function rising where a noise model
  // growing quickly with the level would make it dip near white.
  double previousLevel = first;
  double previousMean = ClippedMean(first, Deviation(frameVariance, first));
  int entry = 0;
  const long samples = std::lround((last - first) / kSampleStep);
  for (long i = 1; i <= samples && entry <= kLastEntry; ++i) {
    const double level = first + static_cast<double>(i) * kSampleStep;
    const double mean =
        std::max(previousMean, ClippedMean(level, Deviation(frameVariance, level)));
    for (; entry <= kLastEntry && static_cast<double>(entry) / kStepsPerLevel <= mean; ++entry) {
      const double target = static_cast<double>(entry) / kStepsPerLevel;
      const double fraction =
          mean > previousMean ? std::clamp((target - previousMean) / (mean - previousMean), 0.0, 1.0)
                              : 1.0;
      const double found = previousLevel + fraction * (level - previousLevel);
      levels_[static_cast<size_t>(entry)] = static_cast<float>(std::clamp(found, 0.0, 255.0));
    }
    previousLevel = level;
    previousMean = mean;
  }
  for (; entry <= kLastEntry; ++entry) levels_[static_cast<size_t>(entry)] = 255.0f;

  auto corrected = [&](int index) {
    return std::fabs(levels_[static_cast<size_t>(index)] -
                     static_cast<double>(index) / kStepsPerLevel) >= kIdentityTolerance;
  };
  const int middle = kLastEntry / 2;
  int from = middle;
  while (from > 0 && !corrected(from)) --from;
  int to = middle;
  while (to < kLastEntry && !corrected(to)) ++to;
  identityFrom_ = static_cast<float>(from) / kStepsPerLevel;
  identityTo_ = static_cast<float>(to) / kStepsPerLevel;
}

}  // namespace lowlight
