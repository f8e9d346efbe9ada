#include "lowlight/engine/block_groups.h"

#include <algorithm>
#include <cstring>

#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

constexpr int kN = dct_block::kSize;
constexpr int kCoefficients = dct_block::kCoefficients;
constexpr float kHalfRoot2 = 0.70710678f;
constexpr int kMaxRadius = GroupSearch::kMaxRadius;

// Orthonormal Haar transform along a group of `count` (a power of two)
// blocks of coefficients: sums then differences, level by level, each
// level from one of the two buffers into the other. Returns the buffer
// that holds the result.
LOWLIGHT_INLINE float* HaarForward(float* group, float* other, int count) {
  for (int n = count; n > 1; n /= 2) {
    for (int k = 0; k < n / 2; ++k) {
      const float* a = group + 2 * k * kCoefficients;
      const float* b = a + kCoefficients;
      float* sum = other + k * kCoefficients;
      float* difference = other + (n / 2 + k) * kCoefficients;
      for (int i = 0; i < kCoefficients; ++i) {
        sum[i] = kHalfRoot2 * (a[i] + b[i]);
        difference[i] = kHalfRoot2 * (a[i] - b[i]);
      }
    }
    // The differences of the levels before stay where they are.
    std::copy(group + n * kCoefficients, group + count * kCoefficients,
              other + n * kCoefficients);
    std::swap(group, other);
  }
  return group;
}

LOWLIGHT_INLINE float* HaarInverse(float* group, float* other, int count) {
  for (int n = 2; n <= count; n *= 2) {
    for (int k = 0; k < n / 2; ++k) {
      const float* sum = group + k * kCoefficients;
      const float* difference = group + (n / 2 + k) * kCoefficients;
      float* a = other + 2 * k * kCoefficients;
      float* b = a + kCoefficients;
      for (int i = 0; i < kCoefficients; ++i) {
        a[i] = kHalfRoot2 * (sum[i] + difference[i]);
        b[i] = kHalfRoot2 * (sum[i] - difference[i]);
      }
    }
    std::copy(group + n * kCoefficients, group + count * kCoefficients,
              other + n * kCoefficients);
    std::swap(group, other);
  }
  return group;
}

// `rows`: the plane's rows from the candidate's top, each read from the
// caller's `x` on. The lanes are explicit vectors: written as a loop over
// the columns, GCC kept eight scalar sums when the rows came from a table.
LOWLIGHT_INLINE float SquaredDistance(const float* block, const float* const* rows, int x) {
  using dct_block::BlockRow;
  BlockRow lanes = {};
  for (int y = 0; y < kN; ++y) {
    BlockRow row;
    BlockRow reference;
    std::memcpy(&row, rows[y] + x, sizeof(BlockRow));
    std::memcpy(&reference, block + y * kN, sizeof(BlockRow));
    const BlockRow d = row - reference;
    lanes += d * d;
  }
  float sum = 0.0f;
  for (int lane = 0; lane < kN; ++lane) sum += lanes[lane];
  return sum;
}

}  // namespace

LOWLIGHT_SIMD_CLONES void FilterGroup(const GroupSearch& search, int x0, int y0,
                                      const float* pilotCoefficients, float noisePower,
                                      float matchLimit, const float* boost, BlockGroup& group) {
  float reference[kCoefficients];
  dct_block::LoadBlock(search.pilot, x0, y0, reference);
  // The closest matches, kept sorted; the block itself has distance -1.
  float distances[BlockGroup::kMaxBlocks];
  int found = 1;
  distances[0] = -1.0f;
  group.x[0] = x0;
  group.y[0] = y0;
  const float limit = matchLimit * kCoefficients;
  const int radius = std::min(search.radius, kMaxRadius);
  const int left = std::max(0, x0 - radius);
  const int right = std::min(search.width - kN, x0 + radius);
  const int top = std::max(search.top, y0 - radius);
  const int bottom = std::min(search.bottom - kN, y0 + radius);
  // The window's rows, looked up once: a candidate reads eight of them.
  const float* pilotRows[2 * kMaxRadius + kN];
  const float* imageRows[2 * kMaxRadius + kN];
  for (int y = top; y < bottom + kN; ++y) {
    pilotRows[y - top] = search.pilot.Row(y);
    imageRows[y - top] = search.image.Row(y);
  }
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (x == x0 && y == y0) continue;
      const bool full = found == BlockGroup::kMaxBlocks;
      const float distance = SquaredDistance(reference, pilotRows + (y - top), x);
      if (distance > limit) continue;
      if (full && distance >= distances[found - 1]) continue;
      int at = full ? found - 1 : found++;
      for (; distances[at - 1] > distance; --at) {
        distances[at] = distances[at - 1];
        group.x[at] = group.x[at - 1];
        group.y[at] = group.y[at - 1];
      }
      distances[at] = distance;
      group.x[at] = x;
      group.y[at] = y;
    }
  }
  int count = 1;
  while (count * 2 <= found) count *= 2;
  group.count = count;

  float pilot[2][BlockGroup::kMaxBlocks * kCoefficients];
  float image[2][BlockGroup::kMaxBlocks * kCoefficients];
  for (int m = 0; m < count; ++m) {
    const float* memberPilot[kN];
    const float* memberImage[kN];
    for (int y = 0; y < kN; ++y) {
      memberPilot[y] = pilotRows[group.y[m] - top + y] + group.x[m];
      memberImage[y] = imageRows[group.y[m] - top + y] + group.x[m];
    }
    if (m == 0 && pilotCoefficients != nullptr) {
      std::copy_n(pilotCoefficients, kCoefficients, pilot[0]);
    } else {
      dct_block::ForwardRows(memberPilot, pilot[0] + m * kCoefficients);
    }
    dct_block::ForwardRows(memberImage, image[0] + m * kCoefficients);
  }
  const float* pilotGroup = HaarForward(pilot[0], pilot[1], count);
  float* imageGroup = HaarForward(image[0], image[1], count);
  group.gainPower = dct_block::WienerShrink(pilotGroup, imageGroup, count, noisePower, boost);
  imageGroup = HaarInverse(imageGroup, imageGroup == image[0] ? image[1] : image[0], count);
  for (int m = 0; m < count; ++m) {
    dct_block::Inverse(imageGroup + m * kCoefficients, group.samples[m]);
  }
}

}  // namespace lowlight
