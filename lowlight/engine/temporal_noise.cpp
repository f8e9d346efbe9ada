#include "lowlight/engine/temporal_noise.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lowlight/engine/cubic_weights.h"
#include "lowlight/engine/level_view.h"
#include "lowlight/engine/parallel_rows.h"

namespace lowlight {

namespace {

constexpr int kLumaTile = DisplacementField::kTileSize;
constexpr int kChromaTile = kLumaTile / 2;
// Tiles per plane looked at over all alternate frames: a few hundred per
// bin put its median within about 1 % of the noise, and reading them costs
// a few milliseconds however large the frames.
constexpr int kMaxTiles = 3000;
// Bins the line needs before it replaces the single frame's.
constexpr int kMinBins = 2;
// A tile whose neighbours lie further from its displacement than this sits
// where the field bends (a rotation, a moving object's edge): sampled with
// the tile's own displacement, its edges would show misalignment.
constexpr float kBentField = 0.25f;
// A bin's variance is held to at most this multiple of the single frame's
// estimate there. The median sees past misaligned tiles only while they
// are fewer than half of a bin; where a large moving object makes them
// more (three fifths of the tiles 3 pixels off read 2 times the noise
// sigma), the texture would pass for noise and the merge would take what
// it should reject. On the quality bench's bursts the refined lines read
// at most 1.26 times the single frame's variance at levels 32, 128 and 224
// (chroma near black), and this ceiling moved no case of the grid.
constexpr double kMaxRise = 1.5;

struct TileSample {
  float brightness;
  float variance;
};

// One tile's samples of luma and chroma, where each qualified.
struct TileSlot {
  TileSample luma;
  TileSample chroma;
  bool hasLuma;
  bool hasChroma;
};

// Rows of a frame's sparse grid per task of the workers.
constexpr int kGridRowsPerTask = 2;

// The median of chi-square values with k degrees of freedom lies near
// k (1 - 2 / (9 k))^3, a little below their mean.
double MedianCorrection(int degrees) {
  const double c = 1.0 - 2.0 / (9.0 * degrees);
  return 1.0 / (c * c * c);
}

bool FieldBendsAround(const DisplacementField& field, int tileX, int tileY) {
  const Displacement& own = field.At(tileX, tileY);
  const int neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& step : neighbours) {
    const int x = tileX + step[0];
    const int y = tileY + step[1];
    if (x < 0 || y < 0 || x >= field.tilesX || y >= field.tilesY) continue;
    const Displacement& other = field.At(x, y);
    if (std::fabs(other.x - own.x) > kBentField || std::fabs(other.y - own.y) > kBentField) {
      return true;
    }
  }
  return false;
}

// An alternate moved by a displacement given in a channel's own pixels:
// the whole pixels, the Catmull-Rom weights of the fractions and the noise
// variance gain they give (1 at whole pixels).
struct Move {
  int wholeX;
  int wholeY;
  float weightsX[4];
  float weightsY[4];
  // The sample nearest to where the weights point, for the clipping count.
  int nearX;
  int nearY;
  float gain;

  explicit Move(Displacement d) {
    const float floorX = std::floor(d.x);
    const float floorY = std::floor(d.y);
    wholeX = static_cast<int>(floorX);
    wholeY = static_cast<int>(floorY);
    CubicWeights(d.x - floorX, weightsX);
    CubicWeights(d.y - floorY, weightsY);
    nearX = d.x - floorX >= 0.5f ? 1 : 0;
    nearY = d.y - floorY >= 0.5f ? 1 : 0;
    float gainX = 0.0f;
    float gainY = 0.0f;
    for (int k = 0; k < 4; ++k) {
      gainX += weightsX[k] * weightsX[k];
      gainY += weightsY[k] * weightsY[k];
    }
    gain = gainX * gainY;
  }
};

// Adds to `squares` the squared deviations from their mean of the
// differences (alternate moved) - (reference) over the size x size block
// at (x0, y0), and to `clipped` the samples at 0 or 255 of the reference
// block and of the alternate's nearest block. False (nothing added) where
// the alternate's samples the interpolation reads leave its plane.
bool AddSquaredDeviations(const SampleChannel& reference, const SampleChannel& alternate, int x0,
                          int y0, int size, const Move& move, double& squares, int& clipped) {
  const int left = x0 + move.wholeX - 1;
  const int top = y0 + move.wholeY - 1;
  if (left < 0 || top < 0 || left + size + 3 > alternate.Width() ||
      top + size + 3 > alternate.plane.height) {
    return false;
  }
  float column[kLumaTile + 3];
  double sum = 0.0;
  double sumOfSquares = 0.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size + 3; ++x) {
      float value = 0.0f;
      for (int k = 0; k < 4; ++k) value += move.weightsY[k] * alternate.At(left + x, top + y + k);
      column[x] = value;
    }
    for (int x = 0; x < size; ++x) {
      float moved = 0.0f;
      for (int k = 0; k < 4; ++k) moved += move.weightsX[k] * column[x + k];
      const int own = reference.At(x0 + x, y0 + y);
      const int near = alternate.At(left + 1 + move.nearX + x, top + 1 + move.nearY + y);
      clipped += (own == 0 || own == 255) + (near == 0 || near == 255);
      const double difference = moved - static_cast<float>(own);
      sum += difference;
      sumOfSquares += difference * difference;
    }
  }
  squares += sumOfSquares - sum * sum / (size * size);
  return true;
}

// The variance of one frame's noise from the squared deviations of
// `blocks` blocks of n differences each: a difference has variance
// v (1 + gain), and their mean, as the interpolation's weights sum to 1,
// v (1 + 1) / n, so the deviations from it keep v (n (1 + gain) - 2).
float NoiseVariance(double squares, int blocks, int n, float gain) {
  return static_cast<float>(squares / (blocks * (n * (1.0 + gain) - 2.0)));
}

// The line through the bins' medians (held to kMaxRise times `single`, the
// single frame's table), into `line` and `table`, where at least kMinBins
// bins have tiles enough.
void FitWhereEnough(std::vector<TileSample>& samples, int degrees, const float* single,
                    NoiseModel::Line& line, float* table) {
  std::vector<float> bins[kNoiseBins];
  for (const TileSample& sample : samples) {
    bins[NoiseBinOf(sample.brightness)].push_back(sample.variance);
  }
  const double correction = MedianCorrection(degrees);
  NoiseBin measured[kNoiseBins];
  int used = 0;
  for (int bin = 0; bin < kNoiseBins; ++bin) {
    std::vector<float>& values = bins[bin];
    if (static_cast<int>(values.size()) < kNoiseMinBlocksPerBin) continue;
    const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double level = NoiseBinLevel(bin);
    const double ceiling = kMaxRise * single[static_cast<int>(level)];
    measured[used++] = {level, std::min(correction * *middle, ceiling),
                        static_cast<double>(values.size())};
  }
  if (used < kMinBins) return;
  line = FitNoiseLine(measured, used);
  FillNoiseTable(line, table);
}

}  // namespace

NoiseModel TemporalNoiseEstimator::Refine(const FrameView* frames, int count, int reference,
                                          const DisplacementField* fields,
                                          const NoiseModel& spatial, int threads) const {
  NoiseModel model = spatial;
  if (count < 2) return model;
  const int tilesX = fields[reference == 0 ? 1 : 0].tilesX;
  const int tilesY = fields[reference == 0 ? 1 : 0].tilesY;
  if (tilesX == 0 || tilesY == 0) return model;
  const FrameView& own = frames[reference];
  const SampleChannel referenceLuma{own.luma, 1, 0};
  const LevelView<uint8_t> referenceView = ViewOf(own.luma);
  const SampleChannel referenceChroma[2] = {{own.chroma, 2, 0}, {own.chroma, 2, 1}};
  // Each frame looks at its own sparse grid of tiles, so that together
  // they see more of the scene's brightness.
  const long perFrame = std::max(1, kMaxTiles / (count - 1));
  const int stride = static_cast<int>(std::max<long>(
      1, std::lround(std::ceil(std::sqrt(static_cast<double>(tilesX) * tilesY / perFrame)))));
  // The alternates whose fields fit, each with its own offset of the grid.
  std::vector<int> alternates;
  for (int frame = 0; frame < count; ++frame) {
    if (frame == reference) continue;
    if (fields[frame].tilesX != tilesX || fields[frame].tilesY != tilesY) continue;
    alternates.push_back(frame);
  }
  const int rows = (tilesY + stride - 1) / stride;
  const int columns = (tilesX + stride - 1) / stride;
  // Each (alternate, grid row) on the workers, every tile into a slot of
  // its own; the samples then join in the order of frames, rows and
  // columns, whatever the number of workers.
  std::vector<TileSlot> slots(alternates.size() * static_cast<size_t>(rows) *
                              static_cast<size_t>(columns));
  const int tasks = static_cast<int>(alternates.size()) * rows;
  ParallelRows(tasks, kGridRowsPerTask, threads, [&](int begin, int end, int) {
    for (int task = begin; task < end; ++task) {
      const int ordinal = task / rows;
      const int frame = alternates[static_cast<size_t>(ordinal)];
      const DisplacementField& field = fields[frame];
      const SampleChannel alternateLuma{frames[frame].luma, 1, 0};
      const SampleChannel alternateChroma[2] = {{frames[frame].chroma, 2, 0},
                                                {frames[frame].chroma, 2, 1}};
      const int offsetX = ordinal % stride;
      const int offsetY = ordinal * (stride / 2 + 1) % stride;
      const int tileY = offsetY + task % rows * stride;
      const int y0 = tileY * kLumaTile;
      if (tileY >= tilesY || y0 + kLumaTile > own.luma.height) continue;
      TileSlot* const row = &slots[static_cast<size_t>(task) * static_cast<size_t>(columns)];
      for (int column = 0; column < columns; ++column) {
        const int tileX = offsetX + column * stride;
        const int x0 = tileX * kLumaTile;
        if (tileX >= tilesX || x0 + kLumaTile > own.luma.width) break;
        if (FieldBendsAround(field, tileX, tileY)) continue;
        TileSlot& slot = row[column];
        const Displacement& displacement = field.At(tileX, tileY);
        const float brightness = TileMean(referenceView, x0, y0, kLumaTile);

        // As many clipped samples per sample read as one frame's estimate
        // allows: a luma tile reads two blocks, a chroma tile four halves.
        const Move lumaMove(displacement);
        double squares = 0.0;
        int clipped = 0;
        if (AddSquaredDeviations(referenceLuma, alternateLuma, x0, y0, kLumaTile, lumaMove, squares,
                                 clipped) &&
            clipped <= 2 * kNoiseMaxClippedSamples) {
          slot.luma = {brightness, NoiseVariance(squares, 1, kLumaTile * kLumaTile, lumaMove.gain)};
          slot.hasLuma = true;
        }

        const int chromaX = tileX * kChromaTile;
        const int chromaY = tileY * kChromaTile;
        if (chromaX + kChromaTile > referenceChroma[0].Width() ||
            chromaY + kChromaTile > own.chroma.height) {
          continue;
        }
        const Move chromaMove({displacement.x * 0.5f, displacement.y * 0.5f});
        squares = 0.0;
        clipped = 0;
        bool inside = true;
        for (int channel = 0; channel < 2 && inside; ++channel) {
          inside = AddSquaredDeviations(referenceChroma[channel], alternateChroma[channel], chromaX,
                                        chromaY, kChromaTile, chromaMove, squares, clipped);
        }
        if (inside && clipped <= kNoiseMaxClippedSamples) {
          slot.chroma = {brightness,
                         NoiseVariance(squares, 2, kChromaTile * kChromaTile, chromaMove.gain)};
          slot.hasChroma = true;
        }
      }
    }
  });
  std::vector<TileSample> luma;
  std::vector<TileSample> chroma;
  for (const TileSlot& slot : slots) {
    if (slot.hasLuma) luma.push_back(slot.luma);
    if (slot.hasChroma) chroma.push_back(slot.chroma);
  }
  FitWhereEnough(luma, kLumaTile * kLumaTile - 1, spatial.lumaVariance, model.luma,
                 model.lumaVariance);
  FitWhereEnough(chroma, 2 * (kChromaTile * kChromaTile - 1), spatial.chromaVariance, model.chroma,
                 model.chromaVariance);
  return model;
}

}  // namespace lowlight
