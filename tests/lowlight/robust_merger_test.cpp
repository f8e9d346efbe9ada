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

}  // namespace
