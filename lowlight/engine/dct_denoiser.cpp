#include "lowlight/engine/dct_denoiser.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "lowlight/engine/block_groups.h"
#include "lowlight/engine/dct_block.h"
#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

constexpr int kN = dct_block::kSize;
constexpr int kCoefficients = dct_block::kCoefficients;
using dct_block::ForwardAt;
using dct_block::Inverse;
// A block's edges are its least reliable samples (the transform treats the
// block as if it repeated); the overlap gives them less weight: a Kaiser
// window with beta 2.
constexpr float kAggregationWindow[kN] = {0.4387f, 0.6813f, 0.8768f, 0.9858f,
                                          0.9858f, 0.8768f, 0.6813f, 0.4387f};

// Column sums first, in one explicit vector (as a loop over the columns
// GCC kept eight scalar sums).
LOWLIGHT_INLINE float MeanOf(const FloatRows& plane, int x0, int y0) {
  dct_block::BlockRow columns = {};
  for (int y = 0; y < kN; ++y) {
    dct_block::BlockRow row;
    std::memcpy(&row, plane.Row(y0 + y) + x0, sizeof(row));
    columns += row;
  }
  float sum = 0.0f;
  for (int x = 0; x < kN; ++x) sum += columns[x];
  return sum * (1.0f / kCoefficients);
}

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Rows of the rings a stream keeps: block sums live for the rows a block
// row's groups reach and the step to the next block row, pilot rows from
// the group search above the next Wiener block down to the last resolved
// row.
constexpr int kSumRows = 32;
constexpr int kPilotRows = 32;
static_assert(kSumRows >= DctDenoiser::kBlockSize + DctDenoiser::kBlockStep +
                              2 * DctDenoiser::kGroupRadius,
              "the sums of a Wiener block row's groups and the next row's fit");
static_assert(DctDenoiser::kGroupRadius <= GroupSearch::kMaxRadius, "groups reach no further");
static_assert(kPilotRows >= 2 * DctDenoiser::kBlockSize + 2 * DctDenoiser::kGroupRadius,
              "the pilot rows between a group's top and the last resolved row fit");

// Weighted sums of block estimates for rows [top, bottom), in a ring of
// kSumRows rows: numerators in the first rows of `sums`, denominators in
// the next.
struct Aggregate {
  FloatPlane& sums;
  int top;
  int bottom;
  float* Numerator(int y) const { return sums.Row(y & (kSumRows - 1)); }
  float* Denominator(int y) const { return sums.Row(kSumRows + (y & (kSumRows - 1))); }
  // Zeroes rows [cleared, through) within [top, bottom) and moves `cleared` on.
  void ClearThrough(int through, int& cleared) const {
    for (int y = std::max(cleared, top); y < std::min(through, bottom); ++y) {
      std::fill_n(Numerator(y), sums.width(), 0.0f);
      std::fill_n(Denominator(y), sums.width(), 0.0f);
    }
    cleared = std::max(cleared, through);
  }
  // In explicit vectors: numerators and denominators share one plane, and
  // as a loop GCC added them sample by sample.
  LOWLIGHT_INLINE void Add(const float* block, int x0, int y0, float weight) const {
    using dct_block::BlockRow;
    BlockRow window;
    std::memcpy(&window, kAggregationWindow, sizeof(BlockRow));
    for (int y = std::max(y0, top); y < std::min(y0 + kN, bottom); ++y) {
      float* n = Numerator(y) + x0;
      float* d = Denominator(y) + x0;
      const float rowWeight = weight * kAggregationWindow[y - y0];
      const BlockRow w = rowWeight * window;
      BlockRow numerator;
      BlockRow denominator;
      BlockRow estimate;
      std::memcpy(&numerator, n, sizeof(BlockRow));
      std::memcpy(&denominator, d, sizeof(BlockRow));
      std::memcpy(&estimate, block + (y - y0) * kN, sizeof(BlockRow));
      numerator += w * estimate;
      denominator += w;
      std::memcpy(n, &numerator, sizeof(BlockRow));
      std::memcpy(d, &denominator, sizeof(BlockRow));
    }
  }
  // Numerator over denominator, into the row.
  void Resolve(int y, float* row, int width) const {
    const float* n = Numerator(y);
    const float* d = Denominator(y);
    for (int x = 0; x < width; ++x) row[x] = n[x] / d[x];
  }
};

struct BandJob {
  const FloatRows& image;
  const FloatRows& variance;
  const std::vector<int>& columns;
  float threshold;
  float strengthSquared;
  const float* boost;
  const float* frameVariance;  // one frame's noise by level; null: no grouping
  const AlternateFrames* alternates;
};

// Pilot: hard threshold of one block row; a block weighs 1 / (noise *
// kept coefficients).
LOWLIGHT_SIMD_CLONES void HardThresholdRow(const BandJob& job, int y0, const Aggregate& sums) {
  float block[kCoefficients];
  float coefficients[kCoefficients];
  const float threshold = job.threshold;
  for (size_t index = 0; index < job.columns.size(); ++index) {
    const int x0 = job.columns[index];
    const float noise = MeanOf(job.variance, x0, y0);
    ForwardAt(job.image, x0, y0, coefficients);
    if (job.alternates != nullptr && job.frameVariance != nullptr) {
      const int level = std::clamp(static_cast<int>(coefficients[0] * (1.0f / kN)), 0,
                                   NoiseModel::kLevels - 1);
      const float frameVariance = job.frameVariance[level];
      if (noise >= DctDenoiser::kAlternateShare * frameVariance) {
        const int kept = ThresholdWithAlternates(
            *job.alternates, job.image, x0, y0,
            {noise, frameVariance, threshold, DctDenoiser::kAlternateMatch * noise}, coefficients);
        Inverse(coefficients, block);
        sums.Add(block, x0, y0, 1.0f / (noise * static_cast<float>(kept)));
        continue;
      }
    }
    const float limit = threshold * std::sqrt(noise);
    int kept = 1;
    for (int i = 1; i < kCoefficients; ++i) {
      const bool keep = std::fabs(coefficients[i]) >= limit;
      coefficients[i] = keep ? coefficients[i] : 0.0f;
      kept += keep ? 1 : 0;
    }
    Inverse(coefficients, block);
    sums.Add(block, x0, y0, 1.0f / (noise * static_cast<float>(kept)));
  }
}

// Result: Wiener shrinkage of the image's coefficients towards the pilot's
// spectrum; a block weighs 1 / (noise * sum of squared gains).
LOWLIGHT_SIMD_CLONES void WienerRow(const BandJob& job, const GroupSearch& search, int y0,
                                    const Aggregate& sums, BlockGroup& group) {
  float block[kCoefficients];
  float pilot[kCoefficients];
  float image[kCoefficients];
  const float strengthSquared = job.strengthSquared;
  for (size_t index = 0; index < job.columns.size(); ++index) {
    const int x0 = job.columns[index];
    const float noise = MeanOf(job.variance, x0, y0);
    const float noisePower = noise * strengthSquared;
    ForwardAt(search.pilot, x0, y0, pilot);
    // The pilot's mean (its DC coefficient over 8) is the block's level.
    const int level =
        std::clamp(static_cast<int>(pilot[0] * (1.0f / kN)), 0, NoiseModel::kLevels - 1);
    if (job.frameVariance != nullptr &&
        noise >= DctDenoiser::kGroupingShare * job.frameVariance[level]) {
      GroupNoise groupNoise{noise, noisePower, DctDenoiser::kGroupMatch * noise};
      const float frameVariance = job.frameVariance[level];
      if (noise >= DctDenoiser::kAlternateShare * frameVariance) {
        groupNoise.frameVariance = frameVariance;
        groupNoise.framePower = frameVariance * strengthSquared;
        groupNoise.alternateLimit = DctDenoiser::kAlternateMatch * noise;
        groupNoise.threshold = job.threshold;
      }
      FilterGroup(search, x0, y0, pilot, groupNoise, job.boost, group);
      const float weight = 1.0f / (group.noise * std::max(group.gainPower, 1e-3f));
      for (int m = 0; m < group.count; ++m) sums.Add(group.samples[m], group.x[m], group.y[m], weight);
      continue;
    }
    ForwardAt(job.image, x0, y0, image);
    const float gainPower = dct_block::WienerShrink(pilot, image, 1, noisePower, job.boost);
    Inverse(image, block);
    sums.Add(block, x0, y0, 1.0f / (noise * std::max(gainPower, 1e-3f)));
  }
}

// Block origins along one axis: 0, then every kBlockStep from `offset`,
// then flush with the end.
void GridPositions(int length, int offset, std::vector<int>& positions) {
  positions.clear();
  if (offset > 0) positions.push_back(0);
  for (int p = offset; p + kN <= length; p += DctDenoiser::kBlockStep) positions.push_back(p);
  if (positions.empty() || positions.back() != length - kN) positions.push_back(length - kN);
}

// First index in the sorted positions whose value passes `test`.
template <typename Test>
int FirstWhere(const std::vector<int>& positions, Test test) {
  return static_cast<int>(std::find_if(positions.begin(), positions.end(), test) -
                          positions.begin());
}

}  // namespace

bool DctDenoiser::Stream::Reserve(int width) {
  return pilotSums_.Resize(width, 2 * kSumRows) && resultSums_.Resize(width, 2 * kSumRows) &&
         pilot_.Resize(width, kPilotRows);
}

DctDenoiser::DctDenoiser(int width, int height, float strength, bool refine, float sharpen,
                         const float* frameVariance, float threshold,
                         const ClippedMeans* clippedMeans, const AlternateFrames* alternates)
    : width_(width),
      height_(height),
      frameVariance_(frameVariance),
      clippedMeans_(clippedMeans),
      alternates_(alternates),
      groupRadius_(refine && frameVariance != nullptr ? kGroupRadius : 0),
      threshold_(threshold * strength),
      strengthSquared_(strength * strength),
      refine_(refine),
      enabled_(strength > 0.0f && width >= kN && height >= kN) {
  // Sharpening raises what the shrinkage kept, more the finer it is; the
  // noise it removed stays removed.
  for (int v = 0; v < kN; ++v) {
    for (int u = 0; u < kN; ++u) {
      boost_[v * kN + u] = 1.0f + sharpen * static_cast<float>(u + v) / (2.0f * (kN - 1));
    }
  }
  // A sample the pass leaves unsmoothed is no mean to read back.
  if (!enabled_) clippedMeans_ = nullptr;
  if (enabled_) {
    GridPositions(width, 0, columns_);
    GridPositions(height, 0, rows_);
    GridPositions(width, kWienerOffset, wienerColumns_);
    GridPositions(height, kWienerOffset, wienerRows_);
  }
}

int DctDenoiser::FirstRowRead(int begin) const {
  if (!enabled_) return begin;
  return std::max(0, begin - (refine_ ? 2 * (kN - 1) + 2 * groupRadius_ : kN - 1));
}

int DctDenoiser::EndRowRead(int end) const {
  if (!enabled_) return end;
  return std::min(height_, end + (refine_ ? 2 * (kN - 1) + 2 * groupRadius_ : kN - 1));
}

void DctDenoiser::Start(int begin, int end, Stream& stream) const {
  stream.begin_ = begin;
  stream.end_ = end;
  stream.written_ = begin;
  stream.pilotCleared_ = 0;
  stream.resultCleared_ = 0;
  // An empty run, or one without blocks, has no block rows to do.
  stream.nextThreshold_ = stream.thresholdEnd_ = 0;
  stream.nextWiener_ = stream.wienerEnd_ = 0;
  stream.pilotTop_ = stream.pilotBottom_ = stream.pilotResolved_ = 0;
  if (!enabled_ || begin >= end) return;
  if (!refine_) {
    stream.nextThreshold_ = FirstWhere(rows_, [&](int p) { return p + kN > begin; });
    stream.thresholdEnd_ = FirstWhere(rows_, [&](int p) { return p >= end; });
    return;
  }
  // Wiener block rows whose groups' estimates reach the run's rows, the
  // pilot rows their groups reach, and the threshold rows that reach those.
  const int radius = groupRadius_;
  stream.nextWiener_ = FirstWhere(wienerRows_, [&](int p) { return p + kN + radius > begin; });
  stream.wienerEnd_ = FirstWhere(wienerRows_, [&](int p) { return p - radius >= end; });
  stream.pilotTop_ = std::max(0, wienerRows_[static_cast<size_t>(stream.nextWiener_)] - groupRadius_);
  stream.pilotBottom_ =
      std::min(height_, wienerRows_[static_cast<size_t>(stream.wienerEnd_ - 1)] + kN + groupRadius_);
  const int pilotTop = stream.pilotTop_;
  const int pilotBottom = stream.pilotBottom_;
  stream.nextThreshold_ = FirstWhere(rows_, [&](int p) { return p + kN > pilotTop; });
  stream.thresholdEnd_ = FirstWhere(rows_, [&](int p) { return p >= pilotBottom; });
  stream.pilotResolved_ = pilotTop;
}

void DctDenoiser::Advance(const FloatRows& image, const FloatRows& variance, int available,
                          Stream& stream, const MutablePlaneView& out, int step,
                          int offset) const {
  const int width = width_;
  auto write = [&](int y, const float* row) {
    uint8_t* target = out.Row(y) + offset;
    if (clippedMeans_ != nullptr) {
      for (int x = 0; x < width; ++x) target[x * step] = ToByte(clippedMeans_->Level(row[x]));
    } else {
      for (int x = 0; x < width; ++x) target[x * step] = ToByte(row[x]);
    }
  };
  Stream& s = stream;
  if (!enabled_) {
    for (; s.written_ < std::min(available, s.end_); ++s.written_) write(s.written_, image.Row(s.written_));
    return;
  }
  auto ready = [&](int row) { return row + kN <= available; };
  const Aggregate result{s.resultSums_, s.begin_, s.end_};
  // A finished row is resolved in place: no block adds to it again.
  auto writeThrough = [&](int complete) {
    for (; s.written_ < std::min(complete, s.end_); ++s.written_) {
      float* resolved = result.Numerator(s.written_);
      result.Resolve(s.written_, resolved, width);
      write(s.written_, resolved);
    }
  };
  if (!refine_) {
    const BandJob job{image,   variance, columns_, threshold_, strengthSquared_,
                      boost_,  nullptr,  nullptr};
    while (s.nextThreshold_ < s.thresholdEnd_ && ready(rows_[static_cast<size_t>(s.nextThreshold_)])) {
      const int row = rows_[static_cast<size_t>(s.nextThreshold_++)];
      result.ClearThrough(row + kN, s.resultCleared_);
      HardThresholdRow(job, row, result);
      writeThrough(s.nextThreshold_ < s.thresholdEnd_ ? rows_[static_cast<size_t>(s.nextThreshold_)]
                                                     : s.end_);
    }
    return;
  }

  const BandJob job{image,  variance,       columns_,   threshold_, strengthSquared_,
                    boost_, frameVariance_, alternates_};
  const BandJob wienerJob{image,  variance,       wienerColumns_, threshold_, strengthSquared_,
                          boost_, frameVariance_, alternates_};
  const Aggregate pilotSums{s.pilotSums_, s.pilotTop_, s.pilotBottom_};
  const FloatRows pilotRows{&s.pilot_, 0, kPilotRows - 1};
  const GroupSearch search{image, pilotRows, 0, height_, width, groupRadius_, alternates_};
  BlockGroup group;
  for (;;) {
    // Wiener rows whose groups find their pilot rows complete.
    while (s.nextWiener_ < s.wienerEnd_) {
      const int row = wienerRows_[static_cast<size_t>(s.nextWiener_)];
      if (row + kN + groupRadius_ > s.pilotResolved_ && s.pilotResolved_ < s.pilotBottom_) break;
      assert(s.pilotResolved_ - (row - groupRadius_) <= kPilotRows);
      result.ClearThrough(row + kN + groupRadius_, s.resultCleared_);
      WienerRow(wienerJob, search, row, result, group);
      ++s.nextWiener_;
      // Rows above what the next row's groups reach are complete.
      writeThrough(s.nextWiener_ < s.wienerEnd_
                       ? wienerRows_[static_cast<size_t>(s.nextWiener_)] - groupRadius_
                       : s.end_);
    }
    if (s.nextThreshold_ == s.thresholdEnd_ ||
        !ready(rows_[static_cast<size_t>(s.nextThreshold_)])) {
      return;
    }
    const int row = rows_[static_cast<size_t>(s.nextThreshold_++)];
    pilotSums.ClearThrough(row + kN, s.pilotCleared_);
    HardThresholdRow(job, row, pilotSums);
    // Pilot rows above the next threshold block are complete.
    const int complete = s.nextThreshold_ < s.thresholdEnd_
                             ? rows_[static_cast<size_t>(s.nextThreshold_)]
                             : s.pilotBottom_;
    for (; s.pilotResolved_ < std::min(complete, s.pilotBottom_); ++s.pilotResolved_) {
      pilotSums.Resolve(s.pilotResolved_, pilotRows.Row(s.pilotResolved_), width);
    }
  }
}

}  // namespace lowlight
