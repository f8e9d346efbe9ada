#include "lowlight/engine/noise_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lowlight/engine/parallel_rows.h"

namespace lowlight {

namespace {

constexpr int kBlock = 16;
// At most this many blocks per plane are looked at: enough for a stable
// quantile, and cheap on a 12-megapixel frame.
constexpr int kMaxBlocks = 6000;
// Rows of looked-at blocks per task of the workers.
constexpr int kBlockRowsPerTask = 4;
// The quantile of a bin's block estimates taken as its noise.
constexpr double kQuantile = 0.1;
// A flat block's estimate from 14 x 14 residuals scatters by about 5.4 %;
// the 10 % quantile of that scatter sits 1.28 deviations low.
constexpr double kQuantileCorrection = 1.07;
constexpr float kMinimumVariance = 0.25f;

struct BlockSample {
  float brightness;
  float sigma;
};

// sigma of Gaussian noise from the mean absolute Immerkaer residual over
// a block's interior: E|r| = 6 * sigma * sqrt(2 / pi). Negative when the
// block is clipped.
float BlockSigma(const SampleChannel& channel, int x0, int y0) {
  int clipped = 0;
  for (int y = y0; y < y0 + kBlock; ++y) {
    for (int x = x0; x < x0 + kBlock; ++x) {
      const int sample = channel.At(x, y);
      clipped += sample == 0 || sample == 255;
    }
  }
  if (clipped > kNoiseMaxClippedSamples) return -1.0f;
  int sum = 0;
  for (int y = y0 + 1; y < y0 + kBlock - 1; ++y) {
    for (int x = x0 + 1; x < x0 + kBlock - 1; ++x) {
      const int r = channel.At(x - 1, y - 1) - 2 * channel.At(x, y - 1) + channel.At(x + 1, y - 1) -
                    2 * channel.At(x - 1, y) + 4 * channel.At(x, y) - 2 * channel.At(x + 1, y) +
                    channel.At(x - 1, y + 1) - 2 * channel.At(x, y + 1) + channel.At(x + 1, y + 1);
      sum += r < 0 ? -r : r;
    }
  }
  const double residuals = (kBlock - 2) * (kBlock - 2);
  return static_cast<float>(std::sqrt(M_PI / 2.0) * sum / (6.0 * residuals));
}

// Mean luma over the area a block covers; `scale` is luma pixels per
// channel sample (1 for luma, 2 for chroma).
float BlockBrightness(const PlaneView& luma, int x0, int y0, int scale) {
  int sum = 0;
  int count = 0;
  const int size = kBlock * scale;
  for (int y = y0 * scale; y < std::min(luma.height, y0 * scale + size); y += 2) {
    const uint8_t* row = luma.Row(y);
    for (int x = x0 * scale; x < std::min(luma.width, x0 * scale + size); x += 2) {
      sum += row[x];
      ++count;
    }
  }
  return count > 0 ? static_cast<float>(sum) / count : 0.0f;
}

void Sample(const SampleChannel& channel, const PlaneView& luma, int scale, int threads,
            std::vector<BlockSample>& samples) {
  const int blocksX = channel.Width() / kBlock;
  const int blocksY = channel.plane.height / kBlock;
  if (blocksX == 0 || blocksY == 0) return;
  const long total = static_cast<long>(blocksX) * blocksY;
  const int stride = static_cast<int>(std::max<long>(1, std::lround(std::sqrt(
                                                          static_cast<double>(total) / kMaxBlocks))));
  const int rows = (blocksY + stride - 1) / stride;
  const int columns = (blocksX + stride - 1) / stride;
  // Each block into its own slot on the workers (a negative sigma where it
  // is clipped); the others then join `samples` in the blocks' order.
  std::vector<BlockSample> slots(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  ParallelRows(rows, kBlockRowsPerTask, threads, [&](int begin, int end, int) {
    for (int row = begin; row < end; ++row) {
      const int y0 = row * stride * kBlock;
      for (int column = 0; column < columns; ++column) {
        const int x0 = column * stride * kBlock;
        BlockSample& slot = slots[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                                  static_cast<size_t>(column)];
        slot.sigma = BlockSigma(channel, x0, y0);
        if (slot.sigma >= 0.0f) slot.brightness = BlockBrightness(luma, x0, y0, scale);
      }
    }
  });
  for (const BlockSample& slot : slots) {
    if (slot.sigma >= 0.0f) samples.push_back(slot);
  }
}

// Fits the line through the bins' quantiles and fills the table with it.
NoiseModel::Line FitTable(std::vector<BlockSample>& samples, float* table) {
  std::vector<float> bins[kNoiseBins];
  std::vector<float> all;
  for (const BlockSample& sample : samples) {
    bins[NoiseBinOf(sample.brightness)].push_back(sample.sigma);
    all.push_back(sample.sigma);
  }
  auto quantile = [](std::vector<float>& values) {
    const size_t k = static_cast<size_t>(kQuantile * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(k), values.end());
    return kQuantileCorrection * values[k];
  };
  NoiseBin measured[kNoiseBins];
  int used = 0;
  for (int bin = 0; bin < kNoiseBins; ++bin) {
    if (static_cast<int>(bins[bin].size()) < kNoiseMinBlocksPerBin) continue;
    const double sigma = quantile(bins[bin]);
    measured[used++] = {NoiseBinLevel(bin), sigma * sigma, static_cast<double>(bins[bin].size())};
  }
  NoiseModel::Line line = FitNoiseLine(measured, used);
  if (used == 0 && !all.empty()) {
    // No bin has blocks enough: the quantile over all of them.
    const double sigma = quantile(all);
    line = {0.0f, static_cast<float>(sigma * sigma)};
  }
  FillNoiseTable(line, table);
  return line;
}

}  // namespace

NoiseModel::Line FitNoiseLine(const NoiseBin* bins, int count) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < count; ++i) {
    const NoiseBin& bin = bins[i];
    sw += bin.weight;
    sx += bin.weight * bin.level;
    sy += bin.weight * bin.variance;
    sxx += bin.weight * bin.level * bin.level;
    sxy += bin.weight * bin.level * bin.variance;
  }
  if (sw <= 0.0) return {0.0f, 0.0f};
  double slope = 0.0;
  if (count >= 2 && sw * sxx - sx * sx > 1e-9) {
    slope = std::max(0.0, (sw * sxy - sx * sy) / (sw * sxx - sx * sx));
  }
  double floor = (sy - slope * sx) / sw;
  if (slope > 0.0 && floor < 0.0) {
    // No variance below zero at black: the line through the origin.
    slope = sxy / sxx;
    floor = 0.0;
  }
  return {static_cast<float>(slope), static_cast<float>(floor)};
}

void FillNoiseTable(const NoiseModel::Line& line, float* table) {
  for (int level = 0; level < NoiseModel::kLevels; ++level) {
    table[level] = std::max(kMinimumVariance, line.slope * level + line.floor);
  }
}

NoiseModel NoiseModel::Linear(float lumaSlope, float lumaFloor, float chromaSlope,
                              float chromaFloor) {
  NoiseModel model{};
  model.luma = {lumaSlope, lumaFloor};
  model.chroma = {chromaSlope, chromaFloor};
  FillNoiseTable(model.luma, model.lumaVariance);
  FillNoiseTable(model.chroma, model.chromaVariance);
  return model;
}

NoiseModel NoiseEstimator::Estimate(const FrameView& frame, int threads) const {
  NoiseModel model{};
  std::vector<BlockSample> samples;
  Sample({frame.luma, 1, 0}, frame.luma, 1, threads, samples);
  model.luma = FitTable(samples, model.lumaVariance);
  samples.clear();
  Sample({frame.chroma, 2, 0}, frame.luma, 2, threads, samples);
  Sample({frame.chroma, 2, 1}, frame.luma, 2, threads, samples);
  model.chroma = FitTable(samples, model.chromaVariance);
  return model;
}

}  // namespace lowlight
