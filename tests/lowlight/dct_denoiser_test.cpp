// The spatial pass streamed down runs of rows, as the engine's workers
// drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lowlight/engine/dct_denoiser.h"
#include "lowlight/engine/noise_model.h"

namespace {

using lowlight::DctDenoiser;
using lowlight::FloatPlane;
using lowlight::FloatRows;

constexpr int kWidth = 40;
constexpr int kHeight = 150;
constexpr float kVariance = 400.0f;
// Two fillings, so that equal results mean both wrote every sample.
constexpr uint8_t kUntouched = 0xAA;
constexpr uint8_t kOtherUntouched = 0x55;

struct Planes {
  FloatPlane image;
  FloatPlane variance;
};

// Stripes and a step under noise of kVariance, with a residual variance
// that varies by row (as where a merge used more frames in some rows).
Planes NoisyPlanes() {
  Planes planes;
  EXPECT_TRUE(planes.image.Resize(kWidth, kHeight));
  EXPECT_TRUE(planes.variance.Resize(kWidth, kHeight));
  std::mt19937 generator(11);
  std::normal_distribution<float> noise(0.0f, std::sqrt(kVariance));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float clean = (x < 17 ? 60.0f : 190.0f) + ((x + 2 * y) % 7 < 3 ? 30.0f : 0.0f);
      planes.image.Row(y)[x] = clean + noise(generator);
      planes.variance.Row(y)[x] = y % 50 < 25 ? kVariance : kVariance / 6.0f;
    }
  }
  return planes;
}

TEST(DctDenoiser, RunsFedAFewRowsAtATimeWriteWhatOnePassWritesAndOnlyTheirOwnRows) {
  Planes planes = NoisyPlanes();
  const FloatRows image{&planes.image, 0};
  const FloatRows variance{&planes.variance, 0};
  const lowlight::NoiseModel model = lowlight::NoiseModel::Constant(std::sqrt(kVariance), 0.0f);
  struct Case {
    const char* name;
    bool refine;
    const float* frameVariance;  // grouping where the residual noise is high
    float sharpen;
  };
  const Case cases[] = {{"pilot only", false, nullptr, 0.0f},
                        {"Wiener", true, nullptr, 0.4f},
                        {"Wiener with groups", true, model.lumaVariance, 0.0f}};
  // Runs that start and end on and off the block grids, one shorter than
  // a block, an empty one, and steps that cut block rows.
  const int runs[][2] = {{0, 37}, {37, 41}, {41, 41}, {41, 103}, {103, kHeight}};
  for (const Case& c : cases) {
    const DctDenoiser denoiser(kWidth, kHeight, 1.0f, c.refine, c.sharpen, c.frameVariance);
    DctDenoiser::Stream stream;
    ASSERT_TRUE(stream.Reserve(kWidth));
    std::vector<uint8_t> whole(kWidth * kHeight, kOtherUntouched);
    const lowlight::MutablePlaneView wholeView{whole.data(), kWidth, kHeight, kWidth};
    // The whole plane as one run with every row there at once.
    denoiser.Start(0, kHeight, stream);
    denoiser.Advance(image, variance, denoiser.EndRowRead(kHeight), stream, wholeView, 1, 0);

    std::vector<uint8_t> pieces(kWidth * kHeight, kUntouched);
    const lowlight::MutablePlaneView piecesView{pieces.data(), kWidth, kHeight, kWidth};
    for (const auto& run : runs) {
      std::vector<uint8_t> before = pieces;
      denoiser.Start(run[0], run[1], stream);
      for (int available = denoiser.FirstRowRead(run[0]) + 3;; available += 5) {
        denoiser.Advance(image, variance, std::min(available, denoiser.EndRowRead(run[1])), stream,
                         piecesView, 1, 0);
        if (available >= denoiser.EndRowRead(run[1])) break;
      }
      for (int y = 0; y < kHeight; ++y) {
        if (y >= run[0] && y < run[1]) continue;
        for (int x = 0; x < kWidth; ++x) {
          ASSERT_EQ(pieces[y * kWidth + x], before[y * kWidth + x])
              << c.name << ": run " << run[0] << " to " << run[1] << " wrote row " << y;
        }
      }
    }
    EXPECT_EQ(pieces, whole) << c.name;
  }
}

}  // namespace
