#include "lowlight/engine/dct_denoiser.h"

#include <algorithm>
#include <cmath>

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

// Column sums first, so that the sum vectorises.
LOWLIGHT_INLINE float MeanOf(const FloatRows& plane, int x0, int y0) {
  float columns[kN] = {};
  for (int y = 0; y < kN; ++y) {
    const float* row = plane.Row(y0 + y) + x0;
    for (int x = 0; x < kN; ++x) columns[x] += row[x];
  }
  float sum = 0.0f;
  for (int x = 0; x < kN; ++x) sum += columns[x];
  return sum * (1.0f / kCoefficients);
}

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Weighted sums of block estimates over rows [top, bottom): numerators in
// the first rows of `sums`, denominators in the next.
struct Aggregate {
  FloatPlane& sums;
  int top;
  int bottom;
  float* Numerator(int y) const { return sums.Row(y - top); }
  float* Denominator(int y) const { return sums.Row(bottom - top + y - top); }
  void Clear() const {
    for (int y = top; y < bottom; ++y) {
      std::fill_n(Numerator(y), sums.width(), 0.0f);
      std::fill_n(Denominator(y), sums.width(), 0.0f);
    }
  }
  LOWLIGHT_INLINE void Add(const float* block, int x0, int y0, float weight) const {
    for (int y = std::max(y0, top); y < std::min(y0 + kN, bottom); ++y) {
      float* n = Numerator(y) + x0;
      float* d = Denominator(y) + x0;
      const float* b = block + (y - y0) * kN;
      const float rowWeight = weight * kAggregationWindow[y - y0];
      for (int x = 0; x < kN; ++x) {
        const float w = rowWeight * kAggregationWindow[x];
        n[x] += w * b[x];
        d[x] += w;
      }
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
      FilterGroup(search, x0, y0, pilot, noisePower, DctDenoiser::kGroupMatch * noise, job.boost,
                  group);
      const float weight = 1.0f / (noise * std::max(group.gainPower, 1e-3f));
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

bool DctDenoiser::Workspace::Reserve(int width, int rows) {
  const int aggregateRows = rows + 2 * kBlockSize;
  return pilotSums_.Resize(width, 2 * aggregateRows) && resultSums_.Resize(width, 2 * rows) &&
         pilot_.Resize(width, aggregateRows);
}

DctDenoiser::DctDenoiser(int width, int height, float strength, bool refine, float sharpen,
                         const float* frameVariance)
    : width_(width),
      frameVariance_(frameVariance),
      threshold_(kThreshold * strength),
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
  if (enabled_) {
    GridPositions(width, 0, columns_);
    GridPositions(height, 0, rows_);
    GridPositions(width, kWienerOffset, wienerColumns_);
    GridPositions(height, kWienerOffset, wienerRows_);
  }
}

void DctDenoiser::Denoise(const FloatRows& image, const FloatRows& variance, int begin, int end,
                          Workspace& workspace, const MutablePlaneView& out, int step,
                          int offset) const {
  const int width = width_;
  auto write = [&](int y, const float* row) {
    uint8_t* target = out.Row(y) + offset;
    for (int x = 0; x < width; ++x) target[x * step] = ToByte(row[x]);
  };
  if (!enabled_) {
    for (int y = begin; y < end; ++y) write(y, image.Row(y));
    return;
  }
  // Within the reservation: sizes only.
  workspace.Reserve(width, end - begin);
  const BandJob job{image, variance, columns_, threshold_, strengthSquared_, boost_, frameVariance_};
  const Aggregate result{workspace.resultSums_, begin, end};
  result.Clear();
  if (!refine_) {
    const int first = FirstWhere(rows_, [&](int p) { return p + kN > begin; });
    const int last = FirstWhere(rows_, [&](int p) { return p >= end; });
    for (int row = first; row < last; ++row) HardThresholdRow(job, rows_[static_cast<size_t>(row)], result);
    for (int y = begin; y < end; ++y) {
      float* resolved = workspace.pilot_.Row(0);
      result.Resolve(y, resolved, width);
      write(y, resolved);
    }
    return;
  }

  // Wiener block rows whose estimates reach the band's rows, the pilot
  // rows under them, and the threshold rows that reach those.
  const BandJob wienerJob{image, variance, wienerColumns_, threshold_, strengthSquared_, boost_, frameVariance_};
  const int resultFirst = FirstWhere(wienerRows_, [&](int p) { return p + kN > begin; });
  const int resultEnd = FirstWhere(wienerRows_, [&](int p) { return p >= end; });
  const int pilotTop = wienerRows_[static_cast<size_t>(resultFirst)];
  const int pilotBottom = wienerRows_[static_cast<size_t>(resultEnd - 1)] + kN;
  const int pilotFirst = FirstWhere(rows_, [&](int p) { return p + kN > pilotTop; });
  const int pilotEnd = FirstWhere(rows_, [&](int p) { return p >= pilotBottom; });
  const Aggregate pilotSums{workspace.pilotSums_, pilotTop, pilotBottom};
  pilotSums.Clear();
  const FloatRows pilotRows{&workspace.pilot_, pilotTop};
  int resolved = pilotTop;
  int next = resultFirst;
  BlockGroup group;
  for (int row = pilotFirst; row < pilotEnd; ++row) {
    HardThresholdRow(job, rows_[static_cast<size_t>(row)], pilotSums);
    // Pilot rows above the next threshold block are complete.
    const int complete = row + 1 < pilotEnd ? rows_[static_cast<size_t>(row + 1)] : pilotBottom;
    for (; resolved < std::min(complete, pilotBottom); ++resolved) {
      pilotSums.Resolve(resolved, pilotRows.Row(resolved), width);
    }
    // A Wiener row waits for the pilot rows its groups may reach below it.
    for (; next < resultEnd &&
           (wienerRows_[static_cast<size_t>(next)] + kN + kGroupRadius <= resolved ||
            resolved == pilotBottom);
         ++next) {
      const GroupSearch search{image, pilotRows, pilotTop, resolved, width, kGroupRadius};
      WienerRow(wienerJob, search, wienerRows_[static_cast<size_t>(next)], result, group);
    }
  }
  for (int y = begin; y < end; ++y) {
    float* numerator = result.Numerator(y);
    result.Resolve(y, numerator, width);
    write(y, numerator);
  }
}

}  // namespace lowlight
