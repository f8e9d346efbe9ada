// The robust merge on its own, as the engine's workers call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/robust_merger.h"

namespace {

using lowlight::FloatPlane;
using lowlight::FloatRows;

TEST(RobustMerger, RowsMergedInOneCallEqualRowsMergedAFewAtATime) {
  // Heights that a call splits into several bands of the merge's own, odd
  // ones too: a band moved to an even row must still fit its scratch.
  constexpr int kWidth = 48;
  constexpr int kFrames = 3;
  for (const int height : {63, 64, 95, 129}) {
    std::mt19937 generator(static_cast<uint32_t>(height));
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<std::vector<uint8_t>> bytes(kFrames);
    lowlight::PlaneView planes[kFrames];
    for (int frame = 0; frame < kFrames; ++frame) {
      bytes[frame].resize(static_cast<size_t>(kWidth) * height);
      for (uint8_t& value : bytes[frame]) value = static_cast<uint8_t>(sample(generator));
      planes[frame] = {bytes[frame].data(), kWidth, height, kWidth};
    }
    // Fields without tiles: every frame merged unmoved.
    const lowlight::DisplacementField fields[kFrames];
    const lowlight::NoiseModel noise = lowlight::NoiseModel::Constant(40.0f, 40.0f);
    const lowlight::RobustMerger merger(planes, kFrames, 1, fields, planes[1], noise.lumaVariance,
                                        {1, 1}, 1.0f);
    lowlight::MergeScratch scratch;
    ASSERT_TRUE(merger.Reserve(scratch));
    FloatPlane whole[2];
    FloatPlane pieces[2];
    for (FloatPlane* plane : {&whole[0], &whole[1], &pieces[0], &pieces[1]}) {
      ASSERT_TRUE(plane->Resize(kWidth, height));
    }
    const FloatRows wholeMerged{&whole[0], 0};
    merger.MergeRows(0, height, &wholeMerged, FloatRows{&whole[1], 0}, nullptr, scratch);
    const FloatRows piecesMerged{&pieces[0], 0};
    for (int begin = 0; begin < height; begin += 10) {
      merger.MergeRows(begin, std::min(height, begin + 10), &piecesMerged, FloatRows{&pieces[1], 0},
                       nullptr, scratch);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(whole[0].Row(y)[x], pieces[0].Row(y)[x]) << height << " rows: " << x << ", " << y;
        ASSERT_EQ(whole[1].Row(y)[x], pieces[1].Row(y)[x]) << height << " rows: " << x << ", " << y;
      }
    }
  }
}

}  // namespace
