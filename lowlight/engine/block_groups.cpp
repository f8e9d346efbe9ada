#include "lowlight/engine/block_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

constexpr int kN = dct_block::kSize;
constexpr int kCoefficients = dct_block::kCoefficients;
constexpr float kHalfRoot2 = 0.70710678f;
constexpr int kMaxRadius = GroupSearch::kMaxRadius;
// An alternate's coefficient is averaged into the block's pilot where the
// two differ by at most this many deviations of their joint noise.
constexpr float kAgreeDeviations = 2.7f;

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

// A candidate's differences to the block: the sum of their squares and
// their sum. `rows`: the plane's rows from the candidate's top, each read
// from the caller's `x` on. The lanes are explicit vectors: written as a
// loop over the columns, GCC kept eight scalar sums when the rows came
// from a table.
struct Differences {
  float squares;
  float sum;
};
LOWLIGHT_INLINE Differences DifferencesTo(const float* block, const float* const* rows, int x) {
  using dct_block::BlockRow;
  BlockRow lanes = {};
  BlockRow sums = {};
  for (int y = 0; y < kN; ++y) {
    BlockRow row;
    BlockRow reference;
    std::memcpy(&row, rows[y] + x, sizeof(BlockRow));
    std::memcpy(&reference, block + y * kN, sizeof(BlockRow));
    const BlockRow d = row - reference;
    lanes += d * d;
    sums += d;
  }
  Differences result{0.0f, 0.0f};
  for (int lane = 0; lane < kN; ++lane) {
    result.squares += lanes[lane];
    result.sum += sums[lane];
  }
  return result;
}

LOWLIGHT_INLINE float SquaredDistance(const float* block, const float* const* rows, int x) {
  return DifferencesTo(block, rows, x).squares;
}

// The squared distance less what a difference in the mean adds: the
// distance of the detail alone. An alternate seen in another light still
// matches; the difference in level stays with the alternate (see its pilot).
LOWLIGHT_INLINE float DetailDistance(const float* block, const float* const* rows, int x) {
  const Differences d = DifferencesTo(block, rows, x);
  return d.squares - d.sum * d.sum * (1.0f / kCoefficients);
}

// An alternate's bytes around where the block moved to, as floats: every
// candidate reads eight of its rows.
struct AlternateWindow {
  static constexpr int kRadius = GroupSearch::kAlternateRadius;
  static constexpr int kSide = kN + 2 * kRadius;
  float samples[kSide * kSide];
  const float* rows[kSide];

  // False where the plane is too small for a window.
  LOWLIGHT_INLINE bool Load(const AlternateFrames& alternates, int a, int x0, int y0) {
    const PlaneView& plane = alternates.luma[a];
    const DisplacementField& field = *alternates.field[a];
    if (field.tiles.empty() || plane.width < kSide || plane.height < kSide) return false;
    const Displacement d =
        alternates.uniform[a]
            ? field.tiles.front()
            : field.Sample(static_cast<float>(x0 + kN / 2), static_cast<float>(y0 + kN / 2));
    // Whole pixels: the search around it covers what rounding loses.
    const int left = std::clamp(x0 + static_cast<int>(std::lround(d.x)) - kRadius, 0,
                                plane.width - kSide);
    const int top = std::clamp(y0 + static_cast<int>(std::lround(d.y)) - kRadius, 0,
                               plane.height - kSide);
    for (int y = 0; y < kSide; ++y) {
      const uint8_t* source = plane.Row(top + y) + left;
      float* row = samples + y * kSide;
      for (int x = 0; x < kSide; ++x) row[x] = source[x];
      rows[y] = row;
    }
    return true;
  }

  // The window's block closest to `block` in detail, and its distance.
  // One block per alternate: the window's others share most of its samples
  // and differ by a shift of the detail.
  LOWLIGHT_INLINE float Closest(const float* block, int& bestX, int& bestY) const {
    float best = std::numeric_limits<float>::max();
    for (int y = 0; y <= 2 * kRadius; ++y) {
      for (int x = 0; x <= 2 * kRadius; ++x) {
        const float distance = DetailDistance(block, rows + y, x);
        if (distance < best) {
          best = distance;
          bestX = x;
          bestY = y;
        }
      }
    }
    return best;
  }
};

}  // namespace

LOWLIGHT_SIMD_CLONES void FilterGroup(const GroupSearch& search, int x0, int y0,
                                      const float* pilotCoefficients, const GroupNoise& noise,
                                      const float* boost, BlockGroup& group) {
  float reference[kCoefficients];
  dct_block::LoadBlock(search.pilot, x0, y0, reference);
  // The closest matches, kept sorted; the block itself comes first. A
  // member is a block of the merged frame at (x, y) (source -1) or of
  // alternate window `source` at (x, y) within it.
  constexpr int kMaxBlocks = BlockGroup::kMaxBlocks;
  float distances[kMaxBlocks];
  int memberX[kMaxBlocks];
  int memberY[kMaxBlocks];
  int source[kMaxBlocks];
  int found = 1;
  distances[0] = std::numeric_limits<float>::lowest();
  memberX[0] = x0;
  memberY[0] = y0;
  source[0] = -1;
  const float limit = noise.matchLimit * kCoefficients;
  // `distance` is the candidate's place in the order, within `limit`.
  auto consider = [&](float distance, int x, int y, int from) LOWLIGHT_INLINE_LAMBDA {
    const bool full = found == kMaxBlocks;
    if (full && distance >= distances[found - 1]) return;
    int at = full ? found - 1 : found++;
    for (; distances[at - 1] > distance; --at) {
      distances[at] = distances[at - 1];
      memberX[at] = memberX[at - 1];
      memberY[at] = memberY[at - 1];
      source[at] = source[at - 1];
    }
    distances[at] = distance;
    memberX[at] = x;
    memberY[at] = y;
    source[at] = from;
  };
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
      const float distance = SquaredDistance(reference, pilotRows + (y - top), x);
      if (distance <= limit) consider(distance, x, y, -1);
    }
  }
  // An alternate's closest block, its detail within the limit once the one
  // frame's noise it carries (and the pilot does not) is taken off, goes
  // ahead of every pilot block: those share most of the block's noise, an
  // alternate's is its own.
  AlternateWindow windows[AlternateFrames::kMaxFrames];
  if (noise.frameVariance > 0.0f && search.alternates != nullptr) {
    const AlternateFrames& alternates = *search.alternates;
    const float frameNoise = noise.frameVariance * (kCoefficients - 1);
    for (int a = 0; a < alternates.count; ++a) {
      if (!windows[a].Load(alternates, a, x0, y0)) continue;
      int bestX = 0;
      int bestY = 0;
      const float best = windows[a].Closest(reference, bestX, bestY);
      const float detail = best - frameNoise;
      if (detail <= noise.alternateLimit * kCoefficients) {
        consider(detail - 2.0f * limit - 1.0f, bestX, bestY, a);
      }
    }
  }
  int count = 1;
  while (count * 2 <= found) count *= 2;
  group.size = count;

  float pilot[2][kMaxBlocks * kCoefficients];
  float image[2][kMaxBlocks * kCoefficients];
  int fromAlternates = 0;
  const float frameThreshold = noise.threshold * std::sqrt(noise.frameVariance);
  for (int m = 0; m < count; ++m) {
    const float* memberPilot[kN];
    const float* memberImage[kN];
    float* pilotOut = pilot[0] + m * kCoefficients;
    float* imageOut = image[0] + m * kCoefficients;
    if (source[m] >= 0) {
      const AlternateWindow& window = windows[source[m]];
      for (int y = 0; y < kN; ++y) memberImage[y] = window.rows[memberY[m] + y] + memberX[m];
      dct_block::ForwardRows(memberImage, imageOut);
      // The block's own pilot (computed first: the block leads the group)
      // where the alternate is within its noise of it.
      for (int i = 0; i < kCoefficients; ++i) {
        const bool own = std::fabs(imageOut[i] - pilot[0][i]) > frameThreshold;
        pilotOut[i] = own ? imageOut[i] : pilot[0][i];
      }
      ++fromAlternates;
      continue;
    }
    for (int y = 0; y < kN; ++y) {
      memberPilot[y] = pilotRows[memberY[m] - top + y] + memberX[m];
      memberImage[y] = imageRows[memberY[m] - top + y] + memberX[m];
    }
    if (m == 0 && pilotCoefficients != nullptr) {
      std::copy_n(pilotCoefficients, kCoefficients, pilot[0]);
    } else {
      dct_block::ForwardRows(memberPilot, pilotOut);
    }
    dct_block::ForwardRows(memberImage, imageOut);
  }
  // Blocks of one frame's noise among the merged frame's: the group's
  // coefficients carry the mean of their variances.
  float power = noise.power;
  group.noise = noise.variance;
  if (fromAlternates > 0) {
    const float merged = static_cast<float>(count - fromAlternates);
    const float alternate = static_cast<float>(fromAlternates);
    power = (merged * noise.power + alternate * noise.framePower) / static_cast<float>(count);
    group.noise =
        (merged * noise.variance + alternate * noise.frameVariance) / static_cast<float>(count);
  }
  float* pilotGroup = HaarForward(pilot[0], pilot[1], count);
  float* imageGroup = HaarForward(image[0], image[1], count);
  group.gainPower = dct_block::WienerShrink(pilotGroup, imageGroup, count, power, boost);
  imageGroup = HaarInverse(imageGroup, imageGroup == image[0] ? image[1] : image[0], count);
  group.count = 0;
  for (int m = 0; m < count; ++m) {
    if (source[m] >= 0) continue;
    const int k = group.count++;
    group.x[k] = memberX[m];
    group.y[k] = memberY[m];
    dct_block::Inverse(imageGroup + m * kCoefficients, group.samples[k]);
  }
}

LOWLIGHT_SIMD_CLONES int ThresholdWithAlternates(const AlternateFrames& alternates,
                                                  const FloatRows& image, int x0, int y0,
                                                  const AlternateNoise& noise,
                                                  float* coefficients) {
  float block[kCoefficients];
  dct_block::LoadBlock(image, x0, y0, block);
  // Each coefficient's sum over the blocks that agree on it, and their count.
  float sums[kCoefficients];
  float counts[kCoefficients];
  std::copy_n(coefficients, kCoefficients, sums);
  std::fill_n(counts, kCoefficients, 1.0f);
  // Both blocks carry noise: the block's and one frame's.
  const float pairVariance = noise.variance + noise.frameVariance;
  const float limit = noise.matchLimit * kCoefficients;
  const float agree = kAgreeDeviations * std::sqrt(pairVariance);
  AlternateWindow window;
  for (int a = 0; a < alternates.count; ++a) {
    if (!window.Load(alternates, a, x0, y0)) continue;
    int bestX = 0;
    int bestY = 0;
    const float best = window.Closest(block, bestX, bestY);
    if (best - pairVariance * (kCoefficients - 1) > limit) continue;
    const float* rows[kN];
    for (int y = 0; y < kN; ++y) rows[y] = window.rows[bestY + y] + bestX;
    float other[kCoefficients];
    dct_block::ForwardRows(rows, other);
    // In explicit vectors: as a loop GCC kept it scalar.
    using dct_block::BlockRow;
    for (int i = 0; i < kCoefficients; i += kN) {
      BlockRow own;
      BlockRow theirs;
      BlockRow sum;
      BlockRow n;
      std::memcpy(&own, coefficients + i, sizeof(BlockRow));
      std::memcpy(&theirs, other + i, sizeof(BlockRow));
      std::memcpy(&sum, sums + i, sizeof(BlockRow));
      std::memcpy(&n, counts + i, sizeof(BlockRow));
      const BlockRow d = theirs - own;
      const auto same = d <= agree && d >= -agree;
      sum += same ? theirs : BlockRow{};
      n += same ? BlockRow{} + 1.0f : BlockRow{};
      std::memcpy(sums + i, &sum, sizeof(BlockRow));
      std::memcpy(counts + i, &n, sizeof(BlockRow));
    }
  }
  // A mean of n blocks: the block's noise and n - 1 frames' over n squared.
  int kept = 1;
  coefficients[0] = sums[0] / counts[0];
  for (int i = 1; i < kCoefficients; ++i) {
    const float n = counts[i];
    const float mean = sums[i] / n;
    const float variance = (noise.variance + (n - 1.0f) * noise.frameVariance) / (n * n);
    const bool keep = mean * mean >= noise.threshold * noise.threshold * variance;
    coefficients[i] = keep ? mean : 0.0f;
    kept += keep ? 1 : 0;
  }
  return kept;
}

}  // namespace lowlight
