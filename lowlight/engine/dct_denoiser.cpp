#include "lowlight/engine/dct_denoiser.h"

#include <algorithm>
#include <cmath>

#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

constexpr int kN = DctDenoiser::kBlockSize;
constexpr int kCoefficients = kN * kN;
constexpr int kRowsPerTask = 32;
// A block's edges are its least reliable samples (the transform treats the
// block as if it repeated); the overlap gives them less weight: a Kaiser
// window with beta 2.
constexpr float kAggregationWindow[kN] = {0.4387f, 0.6813f, 0.8768f, 0.9858f,
                                          0.9858f, 0.8768f, 0.6813f, 0.4387f};

// Orthonormal DCT-II matrix and its transpose.
struct DctMatrices {
  float forward[kCoefficients];
  float inverse[kCoefficients];
  DctMatrices() {
    for (int k = 0; k < kN; ++k) {
      const double scale = k == 0 ? std::sqrt(1.0 / kN) : std::sqrt(2.0 / kN);
      for (int i = 0; i < kN; ++i) {
        const auto value = static_cast<float>(scale * std::cos(M_PI * (2 * i + 1) * k / (2.0 * kN)));
        forward[k * kN + i] = value;
        inverse[i * kN + k] = value;
      }
    }
  }
};

const DctMatrices kMatrices;
const DctMatrices& Matrices() { return kMatrices; }

// out = left * right for 8 x 8 matrices, a row at a time: each row of the
// result is a sum of rows of `right` scaled by one number, eight lanes wide.
inline void Multiply(const float* left, const float* right, float* out) {
  for (int k = 0; k < kN; ++k) {
    float row[kN] = {};
    for (int i = 0; i < kN; ++i) {
      const float m = left[k * kN + i];
      for (int j = 0; j < kN; ++j) row[j] += m * right[i * kN + j];
    }
    for (int j = 0; j < kN; ++j) out[k * kN + j] = row[j];
  }
}

// coefficients = C * block * C^T
inline void Forward(const float* block, float* coefficients) {
  float half[kCoefficients];
  Multiply(Matrices().forward, block, half);
  Multiply(half, Matrices().inverse, coefficients);
}

// block = C^T * coefficients * C
inline void Inverse(const float* coefficients, float* block) {
  float half[kCoefficients];
  Multiply(Matrices().inverse, coefficients, half);
  Multiply(half, Matrices().forward, block);
}

// Block origins along one axis: every kBlockStep, then flush with the end.
void GridPositions(int length, std::vector<int>& positions) {
  positions.clear();
  for (int p = 0; p + kN <= length; p += DctDenoiser::kBlockStep) positions.push_back(p);
  if (positions.back() != length - kN) positions.push_back(length - kN);
}

void LoadBlock(const FloatPlane& plane, int x0, int y0, float* block) {
  for (int y = 0; y < kN; ++y) std::copy_n(plane.Row(y0 + y) + x0, kN, block + y * kN);
}

// Column sums first, so that the sum vectorises.
float MeanOf(const FloatPlane& plane, int x0, int y0) {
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

// Rows [begin, end) of the result, accumulated from every block that covers
// them (blocks reaching into a neighbouring band are computed by both).
struct Band {
  FloatPlane& scratch;  // 2 * kRowsPerTask rows: numerators, then denominators
  int begin;
  int end;
  const std::vector<int>& columns;
  const std::vector<int>& rows;
  float* Numerator(int y) { return scratch.Row(y - begin); }
  float* Denominator(int y) { return scratch.Row(kRowsPerTask + y - begin); }
  void Clear() {
    for (int y = begin; y < end; ++y) {
      std::fill_n(Numerator(y), scratch.width(), 0.0f);
      std::fill_n(Denominator(y), scratch.width(), 0.0f);
    }
  }
  void Add(const float* block, int x0, int y0, float weight) {
    for (int y = std::max(y0, begin); y < std::min(y0 + kN, end); ++y) {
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
};

// Pilot: hard threshold; a block weighs 1 / (noise * kept coefficients).
LOWLIGHT_SIMD_CLONES
void HardThresholdBand(const FloatPlane& image, const FloatPlane& variance, float threshold,
                       Band& band) {
  band.Clear();
  float block[kCoefficients];
  float coefficients[kCoefficients];
  for (const int y0 : band.rows) {
    if (y0 + kN <= band.begin) continue;
    if (y0 >= band.end) break;
    for (const int x0 : band.columns) {
      const float noise = MeanOf(variance, x0, y0);
      LoadBlock(image, x0, y0, block);
      Forward(block, coefficients);
      const float limit = threshold * std::sqrt(noise);
      int kept = 1;
      for (int i = 1; i < kCoefficients; ++i) {
        const bool keep = std::fabs(coefficients[i]) >= limit;
        coefficients[i] = keep ? coefficients[i] : 0.0f;
        kept += keep ? 1 : 0;
      }
      Inverse(coefficients, block);
      band.Add(block, x0, y0, 1.0f / (noise * static_cast<float>(kept)));
    }
  }
}

// Result: Wiener shrinkage of the image's coefficients towards the pilot's
// spectrum; a block weighs 1 / (noise * sum of squared gains).
LOWLIGHT_SIMD_CLONES
void WienerBand(const FloatPlane& image, const FloatPlane& pilotImage, const FloatPlane& variance,
                float strengthSquared, const float* boost, Band& band) {
  band.Clear();
  float block[kCoefficients];
  float pilot[kCoefficients];
  float coefficients[kCoefficients];
  for (const int y0 : band.rows) {
    if (y0 + kN <= band.begin) continue;
    if (y0 >= band.end) break;
    for (const int x0 : band.columns) {
      const float noise = MeanOf(variance, x0, y0);
      LoadBlock(pilotImage, x0, y0, block);
      Forward(block, pilot);
      LoadBlock(image, x0, y0, block);
      Forward(block, coefficients);
      const float noisePower = noise * strengthSquared;
      float gainPower = 0.0f;
      for (int i = 0; i < kCoefficients; ++i) {
        const float signal = pilot[i] * pilot[i];
        const float gain = signal / (signal + noisePower);
        coefficients[i] *= gain * boost[i];
        gainPower += gain * gain;
      }
      Inverse(coefficients, block);
      band.Add(block, x0, y0, 1.0f / (noise * std::max(gainPower, 1e-3f)));
    }
  }
}

}  // namespace

bool DctDenoiser::Denoise(const FloatPlane& image, const FloatPlane& variance, float strength,
                          bool refine, float sharpen, int threads, const MutablePlaneView& out, int step,
                          int offset) {
  const int width = image.width();
  const int height = image.height();
  if (strength <= 0.0f || width < kN || height < kN) {
    ParallelRows(height, kRowsPerTask, threads, [&](int begin, int end, int) {
      for (int y = begin; y < end; ++y) {
        const float* in = image.Row(y);
        uint8_t* target = out.Row(y) + offset;
        for (int x = 0; x < width; ++x) target[x * step] = ToByte(in[x]);
      }
    });
    return true;
  }
  // Sizes the pilot and the scratch planes to this image; allocates only
  // when no earlier Reserve covered it.
  if (!Reserve(width, height, threads)) return false;
  std::vector<int>& columns = columns_;
  std::vector<int>& rowsGrid = rows_;
  GridPositions(width, columns);
  GridPositions(height, rowsGrid);
  const float strengthSquared = strength * strength;
  // Sharpening raises what the shrinkage kept, more the finer it is; the
  // noise it removed stays removed.
  float boost[kCoefficients];
  for (int v = 0; v < kN; ++v) {
    for (int u = 0; u < kN; ++u) {
      boost[v * kN + u] = 1.0f + sharpen * static_cast<float>(u + v) / (2.0f * (kN - 1));
    }
  }
  const float threshold = kThreshold * strength;

  auto write = [&](Band& band, int y) {
    const float* numerator = band.Numerator(y);
    const float* denominator = band.Denominator(y);
    uint8_t* target = out.Row(y) + offset;
    for (int x = 0; x < width; ++x) target[x * step] = ToByte(numerator[x] / denominator[x]);
  };
  ParallelRows(height, kRowsPerTask, threads, [&](int begin, int end, int worker) {
    Band band{scratch_[static_cast<size_t>(worker)], begin, end, columns, rowsGrid};
    HardThresholdBand(image, variance, threshold, band);
    for (int y = begin; y < end; ++y) {
      if (!refine) {
        write(band, y);
        continue;
      }
      const float* numerator = band.Numerator(y);
      const float* denominator = band.Denominator(y);
      float* row = pilot_.Row(y);
      for (int x = 0; x < width; ++x) row[x] = numerator[x] / denominator[x];
    }
  });
  if (!refine) return true;
  ParallelRows(height, kRowsPerTask, threads, [&](int begin, int end, int worker) {
    Band band{scratch_[static_cast<size_t>(worker)], begin, end, columns, rowsGrid};
    WienerBand(image, pilot_, variance, strengthSquared, boost, band);
    for (int y = begin; y < end; ++y) write(band, y);
  });
  return true;
}

bool DctDenoiser::Reserve(int width, int height, int threads) {
  if (!pilot_.Resize(width, height)) return false;
  if (scratch_.size() < static_cast<size_t>(threads)) scratch_.resize(static_cast<size_t>(threads));
  for (int worker = 0; worker < threads; ++worker) {
    if (!scratch_[static_cast<size_t>(worker)].Resize(width, 2 * kRowsPerTask)) return false;
  }
  // Every kBlockStep, and one flush with the end.
  columns_.reserve(static_cast<size_t>(width / kBlockStep + 2));
  rows_.reserve(static_cast<size_t>(height / kBlockStep + 2));
  return true;
}

}  // namespace lowlight
