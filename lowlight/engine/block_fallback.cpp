#include "lowlight/engine/block_fallback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lowlight/engine/parabola_vertex.h"
#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

constexpr int kBlock = BlockOverrides::kBlockSize;
constexpr int kHalfBlock = kBlock / 2;
constexpr int kBlockRowsPerTask = 4;
// Steps of the descent from the best starting point, one pixel each.
constexpr int kSteps = 3;
// Starting points (the block's own and nine tiles') and the descent's
// neighbours fit.
constexpr int kMemo = 10 + kSteps * 8 + 8;

// Where a block of `size` x `size` samples with its corner at (x0, y0),
// moved by d, falls among the samples of a plane, and the weights of the
// bilinear interpolation there.
struct Bilinear {
  int x;
  int y;
  float w00;
  float w10;
  float w01;
  float w11;
  float gain;  // the interpolation's noise variance factor

  // False where the moved block leaves the plane.
  bool Place(int x0, int y0, Displacement d, int size, int width, int height) {
    const float px = static_cast<float>(x0) + d.x;
    const float py = static_cast<float>(y0) + d.y;
    // Not below 0, so truncation is the floor (without a call to floorf on
    // the baseline instruction set).
    if (!(px >= 0.0f && py >= 0.0f)) return false;
    x = static_cast<int>(px);
    y = static_cast<int>(py);
    if (x + size >= width || y + size >= height) return false;
    const float fx = px - static_cast<float>(x);
    const float fy = py - static_cast<float>(y);
    w00 = (1.0f - fx) * (1.0f - fy);
    w10 = fx * (1.0f - fy);
    w01 = (1.0f - fx) * fy;
    w11 = fx * fy;
    gain = ((1.0f - fx) * (1.0f - fx) + fx * fx) * ((1.0f - fy) * (1.0f - fy) + fy * fy);
    return true;
  }
};

// Squared distance of the block at (x0, y0) of the reference to the
// alternate moved by d, bilinear between samples.
bool FullDistance(const PlaneView& reference, const PlaneView& alternate, int x0, int y0,
                  Displacement d, double& distance, double& gain) {
  Bilinear at;
  if (!at.Place(x0, y0, d, kBlock, alternate.width, alternate.height)) return false;
  float squares[kBlock] = {};
  for (int row = 0; row < kBlock; ++row) {
    const uint8_t* r = reference.Row(y0 + row) + x0;
    const uint8_t* a0 = alternate.Row(at.y + row) + at.x;
    const uint8_t* a1 = alternate.Row(at.y + row + 1) + at.x;
    for (int k = 0; k < kBlock; ++k) {
      const float moved = at.w00 * static_cast<float>(a0[k]) +
                          at.w10 * static_cast<float>(a0[k + 1]) +
                          at.w01 * static_cast<float>(a1[k]) + at.w11 * static_cast<float>(a1[k + 1]);
      const float difference = static_cast<float>(r[k]) - moved;
      squares[k] += difference * difference;
    }
  }
  float total = 0.0f;
  for (int k = 0; k < kBlock; ++k) total += squares[k];
  distance = total;
  gain = at.gain;
  return true;
}

typedef float Quad __attribute__((vector_size(kHalfBlock * sizeof(float))));

inline Quad LoadQuad(const float* samples) {
  Quad quad;
  std::memcpy(&quad, samples, sizeof quad);
  return quad;
}

// FullDistance of a block at half resolution, a row of it per vector
// (every block of every frame takes this test, so it must cost little);
// `sum` receives the reference block's sum.
bool HalfDistance(const FloatPlane& reference, const FloatPlane& alternate, int x0, int y0,
                  Displacement d, double& distance, double& gain, float& sum) {
  Bilinear at;
  if (!at.Place(x0, y0, d, kHalfBlock, alternate.width(), alternate.height())) return false;
  const float w00 = at.w00;
  const float w10 = at.w10;
  const float w01 = at.w01;
  const float w11 = at.w11;
  const size_t referenceStride = static_cast<size_t>(reference.width());
  const size_t alternateStride = static_cast<size_t>(alternate.width());
  const float* r0 = reference.Row(y0) + x0;
  const float* a0 = alternate.Row(at.y) + at.x;
  Quad squares = {};
  Quad samples = {};
  Quad below = LoadQuad(a0);
  Quad belowRight = LoadQuad(a0 + 1);
  for (int row = 0; row < kHalfBlock; ++row) {
    const Quad above = below;
    const Quad aboveRight = belowRight;
    const float* a1 = a0 + static_cast<size_t>(row + 1) * alternateStride;
    below = LoadQuad(a1);
    belowRight = LoadQuad(a1 + 1);
    const Quad r = LoadQuad(r0 + static_cast<size_t>(row) * referenceStride);
    const Quad difference = r - (w00 * above + w10 * aboveRight + w01 * below + w11 * belowRight);
    squares += difference * difference;
    samples += r;
  }
  distance = (squares[0] + squares[1]) + (squares[2] + squares[3]);
  sum = (samples[0] + samples[1]) + (samples[2] + samples[3]);
  gain = at.gain;
  return true;
}

// Squared distance of the block at (x0, y0) to the alternate moved by whole
// pixels; the caller keeps the moved block inside the plane.
int WholeDistance(const PlaneView& reference, const PlaneView& alternate, int x0, int y0, int dx,
                  int dy) {
  int sum = 0;
  for (int row = 0; row < kBlock; ++row) {
    const uint8_t* r = reference.Row(y0 + row) + x0;
    const uint8_t* a = alternate.Row(y0 + dy + row) + x0 + dx;
    for (int k = 0; k < kBlock; ++k) {
      const int difference = static_cast<int>(r[k]) - static_cast<int>(a[k]);
      sum += difference * difference;
    }
  }
  return sum;
}

// Whole-pixel distances already measured for one block.
class Memo {
 public:
  Memo(const PlaneView& reference, const PlaneView& alternate, int x0, int y0)
      : reference_(reference), alternate_(alternate), x0_(x0), y0_(y0) {}

  // Negative where the moved block leaves the frame.
  int At(int dx, int dy) {
    for (int i = 0; i < used_; ++i) {
      if (entries_[i].dx == dx && entries_[i].dy == dy) return entries_[i].distance;
    }
    const bool inside = x0_ + dx >= 0 && y0_ + dy >= 0 &&
                        x0_ + dx + kBlock <= alternate_.width &&
                        y0_ + dy + kBlock <= alternate_.height;
    const int distance = inside ? WholeDistance(reference_, alternate_, x0_, y0_, dx, dy) : -1;
    if (used_ < kMemo) entries_[used_++] = {dx, dy, distance};
    return distance;
  }

 private:
  struct Entry {
    int dx;
    int dy;
    int distance;
  };
  const PlaneView& reference_;
  const PlaneView& alternate_;
  int x0_;
  int y0_;
  Entry entries_[kMemo];
  int used_ = 0;
};

struct Job {
  const PlaneView& reference;
  const PlaneView& alternate;
  const FloatPlane& halfReference;
  const FloatPlane& halfAlternate;
  const DisplacementField& field;
  // The field's one displacement where every tile has it (a still or
  // shifted burst), else null.
  const Displacement* uniform;
  const float* varianceTable;
  // The half-resolution test's limit, in noise-only means of one sample.
  double halfLimit;
  Displacement* found;
  uint8_t* overridden;
};

// Whether the field's displacement fails the block on the half-resolution
// test (a quarter of the samples with a quarter of the noise each, so that
// the blocks the field serves cost little); `own` receives that
// displacement (DisplacementField::Sample at the block's centre),
// `variance` the noise variance at the block's brightness.
LOWLIGHT_INLINE bool FailsHalfTest(const Job& job, int blockX, int blockY,
                                   const DisplacementField::Between& column,
                                   const DisplacementField::Between& row, Displacement& own,
                                   double& variance) {
  if (job.uniform != nullptr) {
    own = *job.uniform;
  } else {
    const DisplacementField& field = job.field;
    const Displacement& a = field.At(column.first, row.first);
    const Displacement& b = field.At(column.second, row.first);
    const Displacement& c = field.At(column.first, row.second);
    const Displacement& d = field.At(column.second, row.second);
    // Equal corners, as over most of a frame, blend to themselves.
    own = a.x == b.x && a.x == c.x && a.x == d.x && a.y == b.y && a.y == c.y && a.y == d.y
              ? a
              : DisplacementField::Blend(field.CornersAround(column, row), column.fraction,
                                         row.fraction);
  }
  double halfDistance = 0.0;
  double halfGain = 0.0;
  float brightness = 0.0f;
  if (!HalfDistance(job.halfReference, job.halfAlternate, blockX * kHalfBlock,
                    blockY * kHalfBlock, {0.5f * own.x, 0.5f * own.y}, halfDistance, halfGain,
                    brightness)) {
    return false;
  }
  brightness *= 1.0f / static_cast<float>(kHalfBlock * kHalfBlock);
  variance = job.varianceTable[std::clamp(static_cast<int>(brightness + 0.5f), 0, 255)];
  return halfDistance > 0.25 * variance * (1.0 + halfGain) * job.halfLimit;
}

// The block's best whole-pixel match with its parabola's sub-pixel part,
// where the field's displacement `own` fails the block at full resolution
// too and that match serves it within the noise and clearly better; false
// elsewhere.
bool SearchBlock(const Job& job, int blockX, int blockY, Displacement own, double variance,
                 Displacement& result) {
  const int x0 = blockX * kBlock;
  const int y0 = blockY * kBlock;
  // A noise-only distance of n differences of variance s has a mean of n s
  // and a deviation of s sqrt(2 n).
  constexpr double kSamples = kBlock * kBlock;
  // The field's own distance at full resolution, in deviations.
  double fieldDistance = 0.0;
  double fieldGain = 0.0;
  if (!FullDistance(job.reference, job.alternate, x0, y0, own, fieldDistance, fieldGain)) {
    return false;
  }
  const double fieldNoise = variance * (1.0 + fieldGain);
  const double fieldExcess =
      (fieldDistance - fieldNoise * kSamples) / (fieldNoise * std::sqrt(2.0 * kSamples));
  if (fieldExcess <= BlockFallback::kFieldFailDeviations) return false;

  // Start from the best of the block's own displacement and its tile's
  // and the neighbouring tiles' (to the nearest pixel), then descend.
  Memo memo(job.reference, job.alternate, x0, y0);
  int bestX = 0;
  int bestY = 0;
  int best = -1;
  auto consider = [&](int dx, int dy) {
    const int distance = memo.At(dx, dy);
    if (distance >= 0 && (best < 0 || distance < best)) {
      best = distance;
      bestX = dx;
      bestY = dy;
    }
  };
  consider(static_cast<int>(std::lround(own.x)), static_cast<int>(std::lround(own.y)));
  const DisplacementField& field = job.field;
  const int tileX = (x0 + kHalfBlock) / DisplacementField::kTileSize;
  const int tileY = (y0 + kHalfBlock) / DisplacementField::kTileSize;
  for (int ty = std::max(tileY - 1, 0); ty <= std::min(tileY + 1, field.tilesY - 1); ++ty) {
    for (int tx = std::max(tileX - 1, 0); tx <= std::min(tileX + 1, field.tilesX - 1); ++tx) {
      const Displacement& d = field.At(tx, ty);
      consider(static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.y)));
    }
  }
  if (best < 0) return false;
  for (int step = 0; step < kSteps; ++step) {
    const int centreX = bestX;
    const int centreY = bestY;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) consider(centreX + dx, centreY + dy);
    }
    if (bestX == centreX && bestY == centreY) break;
  }

  const double wholeNoise = 2.0 * variance;
  const double bestExcess = (static_cast<double>(best) - wholeNoise * kSamples) /
                            (wholeNoise * std::sqrt(2.0 * kSamples));
  if (bestExcess > BlockFallback::kMatchDeviations ||
      bestExcess + BlockFallback::kMargin > fieldExcess) {
    return false;
  }
  result = {static_cast<float>(bestX), static_cast<float>(bestY)};
  // The parabola through the neighbours' distances (a side that leaves the
  // frame keeps the whole pixel on that axis). On 64 noisy samples its
  // vertex can miss by a tenth of a pixel, which on steep detail costs more
  // than it gains: it is kept only where it matches better than the whole
  // pixel, each against its own noise.
  const int left = memo.At(bestX - 1, bestY);
  const int right = memo.At(bestX + 1, bestY);
  const int up = memo.At(bestX, bestY - 1);
  const int down = memo.At(bestX, bestY + 1);
  Displacement refined = result;
  if (left >= 0 && right >= 0) refined.x += ParabolaVertex(left, best, right);
  if (up >= 0 && down >= 0) refined.y += ParabolaVertex(up, best, down);
  double refinedDistance = 0.0;
  double refinedGain = 0.0;
  if ((refined.x != result.x || refined.y != result.y) &&
      FullDistance(job.reference, job.alternate, x0, y0, refined, refinedDistance,
                   refinedGain)) {
    const double refinedNoise = variance * (1.0 + refinedGain);
    const double refinedExcess = (refinedDistance - refinedNoise * kSamples) /
                                 (refinedNoise * std::sqrt(2.0 * kSamples));
    if (refinedExcess < bestExcess) result = refined;
  }
  return true;
}

}  // namespace

void BlockFallback::Search(const LumaPyramid& reference, const LumaPyramid& alternate,
                           const DisplacementField& field, const float* varianceTable,
                           int threads, BlockOverrides& overrides) {
  overrides.rowStart.clear();
  overrides.entries.clear();
  const PlaneView& full = reference.base();
  const int blocksX = full.width / kBlock;
  const int blocksY = full.height / kBlock;
  if (reference.levels() < 2 || alternate.levels() < 2 || blocksX < 1 || blocksY < 1 ||
      field.tiles.empty()) {
    return;
  }
  const size_t blocks = static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY);
  std::vector<Displacement> found(blocks);
  std::vector<uint8_t> overridden(blocks, 0);
  const Displacement first = field.tiles.front();
  const bool uniform = field.Uniform();
  constexpr double kHalfSamples = kHalfBlock * kHalfBlock;
  const Job job{full,
                alternate.base(),
                reference.level(1),
                alternate.level(1),
                field,
                uniform ? &first : nullptr,
                varianceTable,
                kHalfSamples + kFailDeviations * std::sqrt(2.0 * kHalfSamples),
                found.data(),
                overridden.data()};
  auto centre = [](int block) { return static_cast<float>(block * kBlock) + 0.5f * (kBlock - 1); };
  std::vector<DisplacementField::Between> columns(static_cast<size_t>(blocksX));
  for (int blockX = 0; blockX < blocksX; ++blockX) {
    columns[static_cast<size_t>(blockX)] = DisplacementField::Locate(centre(blockX), field.tilesX);
  }
  ParallelRows(blocksY, kBlockRowsPerTask, threads, [&](int begin, int end, int) {
    for (int blockY = begin; blockY < end; ++blockY) {
      const DisplacementField::Between row = DisplacementField::Locate(centre(blockY), field.tilesY);
      for (int blockX = 0; blockX < blocksX; ++blockX) {
        const size_t index = static_cast<size_t>(blockY) * static_cast<size_t>(blocksX) +
                             static_cast<size_t>(blockX);
        Displacement own;
        double variance = 0.0;
        job.overridden[index] =
            FailsHalfTest(job, blockX, blockY, columns[static_cast<size_t>(blockX)], row, own,
                          variance) &&
                    SearchBlock(job, blockX, blockY, own, variance, job.found[index])
                ? 1
                : 0;
      }
    }
  });
  if (std::find(overridden.begin(), overridden.end(), 1) == overridden.end()) return;
  overrides.rowStart.resize(static_cast<size_t>(blocksY) + 1);
  for (int blockY = 0; blockY < blocksY; ++blockY) {
    overrides.rowStart[static_cast<size_t>(blockY)] =
        static_cast<uint32_t>(overrides.entries.size());
    for (int blockX = 0; blockX < blocksX; ++blockX) {
      const size_t index = static_cast<size_t>(blockY) * static_cast<size_t>(blocksX) +
                           static_cast<size_t>(blockX);
      if (overridden[index] != 0) overrides.entries.push_back({blockX, found[index]});
    }
  }
  overrides.rowStart[static_cast<size_t>(blocksY)] =
      static_cast<uint32_t>(overrides.entries.size());
}

}  // namespace lowlight
