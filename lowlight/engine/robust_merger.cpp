#include "lowlight/engine/robust_merger.h"

#include <algorithm>
#include <cmath>

#include "lowlight/engine/cubic_weights.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

// The 3 x 3 mean of a difference of two frames with noise variance v each
// has variance 2 v / 9 where the noise is independent between pixels.
constexpr float kMeanDifferenceVariance = 2.0f / 9.0f;

// Pixels that share one displacement when the field is interpolated
// between tile centres; runs of equal displacements are moved as one.
constexpr int kSegment = 4;

// Fills aligned[x] (x in [0, pixels)) with channel `channel` of `plane`
// sampled at row `y` moved by the displacement field; samples beyond the
// plane repeat its edge. kStep is the samples per pixel; `uniform`, unless
// null, is the field's one displacement. Unless null,
// gain[x] receives the factor by which the interpolation scaled the
// noise variance there (1 for a whole-pixel move, down to about 0.4 half
// way between samples in both directions).
template <int kStep>
LOWLIGHT_INLINE void FetchAlignedRow(const PlaneView& plane, const DisplacementField& field,
                                     const Displacement* uniform, int scale, int channel, int y,
                                     int pixels, float* aligned, float* gain) {
  const float inverseScale = 1.0f / static_cast<float>(scale);
  const float fscale = static_cast<float>(scale);
  // Luma position of this row's centre and of a segment's centre.
  const float lumaY = (static_cast<float>(y) + 0.5f) * fscale - 0.5f;
  auto displacementAt = [&](int segmentBegin) {
    // A field that moves every tile alike needs no sampling.
    if (uniform != nullptr) return *uniform;
    const int segmentEnd = std::min(segmentBegin + kSegment, pixels);
    const float centre = 0.5f * static_cast<float>(segmentBegin + segmentEnd - 1);
    return field.Sample((centre + 0.5f) * fscale - 0.5f, lumaY);
  };
  // The columns of a run, one to the left and two to the right, after the
  // vertical pass.
  constexpr int kMaxRun = 64;
  float column[kMaxRun + 3];
  Displacement d = displacementAt(0);
  for (int begin = 0; begin < pixels;) {
    // Extend the run while the next segment moves the same way.
    int end = std::min(begin + kSegment, pixels);
    Displacement following{};
    bool more = false;
    while (end < pixels) {
      following = displacementAt(end);
      more = true;
      if (following.x != d.x || following.y != d.y || end - begin + kSegment > kMaxRun) break;
      end = std::min(end + kSegment, pixels);
      more = false;
    }
    const float dx = d.x * inverseScale;
    const float dy = d.y * inverseScale;
    const int ix = static_cast<int>(std::floor(dx));
    const int iy = static_cast<int>(std::floor(dy));
    const float fx = dx - static_cast<float>(ix);
    const float fy = dy - static_cast<float>(iy);
    const bool inside = begin + ix - 1 >= 0 && end + ix + 2 <= pixels;
    if (fx == 0.0f && fy == 0.0f) {
      // A whole-pixel move: a copy.
      if (gain != nullptr) std::fill(gain + begin, gain + end, 1.0f);
      const uint8_t* row = plane.Row(std::clamp(y + iy, 0, plane.height - 1)) + channel;
      if (inside) {
        const uint8_t* source = row + static_cast<ptrdiff_t>(begin + ix) * kStep;
        for (int x = 0; x < end - begin; ++x) aligned[begin + x] = source[x * kStep];
      } else {
        for (int x = begin; x < end; ++x) {
          aligned[x] = row[std::clamp(x + ix, 0, pixels - 1) * kStep];
        }
      }
      begin = end;
      if (more) d = following;
      continue;
    }
    float wx[4];
    float wy[4];
    CubicWeights(fx, wx);
    CubicWeights(fy, wy);
    if (gain != nullptr) {
      const float gx = wx[0] * wx[0] + wx[1] * wx[1] + wx[2] * wx[2] + wx[3] * wx[3];
      const float gy = wy[0] * wy[0] + wy[1] * wy[1] + wy[2] * wy[2] + wy[3] * wy[3];
      std::fill(gain + begin, gain + end, gx * gy);
    }
    const uint8_t* rows[4];
    for (int k = 0; k < 4; ++k) {
      rows[k] = plane.Row(std::clamp(y + iy - 1 + k, 0, plane.height - 1)) + channel;
    }
    const int first = begin + ix - 1;
    const int width = end - begin + 3;
    if (inside) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(first) * kStep;
      for (int x = 0; x < width; ++x) {
        const ptrdiff_t at = offset + static_cast<ptrdiff_t>(x) * kStep;
        column[x] = wy[0] * rows[0][at] + wy[1] * rows[1][at] + wy[2] * rows[2][at] +
                    wy[3] * rows[3][at];
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(std::clamp(first + x, 0, pixels - 1)) * kStep;
        column[x] = wy[0] * rows[0][at] + wy[1] * rows[1][at] + wy[2] * rows[2][at] +
                    wy[3] * rows[3][at];
      }
    }
    for (int x = 0; x < end - begin; ++x) {
      aligned[begin + x] =
          wx[0] * column[x] + wx[1] * column[x + 1] + wx[2] * column[x + 2] + wx[3] * column[x + 3];
    }
    begin = end;
    if (more) d = following;
  }
}

LOWLIGHT_INLINE void FetchReferenceRow(const PlaneView& plane, PlaneLayout layout, int channel, int y, int pixels,
                       float* out) {
  const uint8_t* row = plane.Row(y) + channel;
  for (int x = 0; x < pixels; ++x) out[x] = row[x * layout.channels];
}

// 3 x 3 box mean of rows [0, rows + 2) into rows [0, rows), edges repeated.
LOWLIGHT_INLINE void BoxMean(const float* in, int rows, int pixels, float* columnSums, float* out) {
  constexpr float kNinth = 1.0f / 9.0f;
  for (int y = 0; y < rows; ++y) {
    const float* a = in + static_cast<size_t>(y) * pixels;
    const float* b = a + pixels;
    const float* c = b + pixels;
    for (int x = 0; x < pixels; ++x) columnSums[x] = a[x] + b[x] + c[x];
    float* o = out + static_cast<size_t>(y) * pixels;
    if (pixels == 1) {
      o[0] = 3.0f * columnSums[0] * kNinth;
      continue;
    }
    o[0] = (2.0f * columnSums[0] + columnSums[1]) * kNinth;
    for (int x = 1; x < pixels - 1; ++x) {
      o[x] = (columnSums[x - 1] + columnSums[x] + columnSums[x + 1]) * kNinth;
    }
    o[pixels - 1] = (columnSums[pixels - 2] + 2.0f * columnSums[pixels - 1]) * kNinth;
  }
}

struct MergeContext {
  const PlaneView* planes;
  int count;
  int reference;
  const DisplacementField* fields;
  const Displacement* const* uniform;
  const PlaneView& referenceLuma;
  const float* varianceTable;
  PlaneLayout layout;
  int pixels;
  int height;
  int grain;
  float accepted;
  float rejected;
  const FloatRows* merged;
  const FloatRows& residualVariance;
  LumaDeviations* luma;
};

// Luma deviation as stored for the chroma merge: a fraction of `rejected`
// in 254ths, 255 at or beyond it.
inline uint8_t QuantisedDeviation(float deviation, float inverseRejected) {
  const float fraction = deviation * inverseRejected;
  return fraction >= 1.0f ? 255 : static_cast<uint8_t>(fraction * 254.0f + 0.5f);
}

// Merges rows [begin, end) (at most one tile row) using `scratch`.
template <int kChannels>
LOWLIGHT_INLINE void MergeBand(const MergeContext& context, FloatPlane& scratch, int begin, int end) {
  const PlaneView* planes = context.planes;
  const int count = context.count;
  const int reference = context.reference;
  const DisplacementField* fields = context.fields;
  const PlaneView& referenceLuma = context.referenceLuma;
  const float* varianceTable = context.varianceTable;
  const PlaneLayout layout = context.layout;
  const int pixels = context.pixels;
  const int height = context.height;
  const int grain = context.grain;
  const int haloRows = grain + 2;
  constexpr int channels = kChannels;
  const float rejected = context.rejected;
  const float slope = 1.0f / (context.rejected - context.accepted);
  const PlaneView& ref = planes[reference];
  const FloatRows* merged = context.merged;
  const FloatRows& residualVariance = context.residualVariance;
  const int rows = end - begin;
  float* const base = scratch.Row(0);
  const size_t stride = static_cast<size_t>(scratch.width());
  auto block = [base, stride](int firstRow) LOWLIGHT_INLINE_LAMBDA {
    return base + static_cast<size_t>(firstRow) * stride;
  };
  float* refRows[2];
  float* altRows[2];
  float* diffRows[2];
  float* meanRows[2];
  int next = 0;
  for (int c = 0; c < channels; ++c) {
    refRows[c] = block(next);
    next += haloRows;
    altRows[c] = block(next);
    next += haloRows;
    diffRows[c] = block(next);
    next += haloRows;
    meanRows[c] = block(next);
    next += grain;
  }
  float* sums[2] = {block(next), block(next + grain)};
  next += 2 * grain;
  float* weights = block(next);
  next += grain;
  float* squaredWeights = block(next);
  next += grain;
  // Noise variance expected at each pixel, from the reference's luma, and
  // the reciprocal of the squared deviation it gives the mean difference,
  // so that no frame divides per pixel.
  float* noise = block(next);
  next += grain;
  // The interpolation's noise gain of the current frame at each pixel.
  float* gains = block(next);
  next += grain;
  float* deviationScale = block(next);
  next += grain;
  // The current frame's deviation at each pixel (luma, for the chroma
  // merge).
  float* deviations = block(next);
  next += grain;
  float* columnSums = block(next);
  LumaDeviations* const lumaDeviations = context.luma;
  const float lumaUnit = rejected / 254.0f;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* luma =
        referenceLuma.Row(std::min((begin + y) * layout.scale, referenceLuma.height - 1));
    for (int x = 0; x < pixels; ++x) {
      noise[static_cast<size_t>(y) * pixels + x] =
          varianceTable[luma[std::min(x * layout.scale, referenceLuma.width - 1)]];
    }
  }
  const float deviationUnit = static_cast<float>(channels) * kMeanDifferenceVariance;
  for (size_t i = 0; i < static_cast<size_t>(rows) * pixels; ++i) {
    deviationScale[i] = 1.0f / (deviationUnit * noise[i]);
  }

  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < haloRows && y < rows + 2; ++y) {
      const int source = std::clamp(begin - 1 + y, 0, height - 1);
      FetchReferenceRow(ref, layout, c, source, pixels, refRows[c] + static_cast<size_t>(y) * pixels);
    }
    for (int y = 0; y < rows; ++y) {
      std::copy_n(refRows[c] + static_cast<size_t>(y + 1) * pixels, pixels,
                  sums[c] + static_cast<size_t>(y) * pixels);
    }
  }
  std::fill_n(weights, static_cast<size_t>(rows) * pixels, 1.0f);
  std::fill_n(squaredWeights, static_cast<size_t>(rows) * pixels, 1.0f);

  // Rows of the band the luma merge did not cover read as no difference
  // (the chroma merge has no use of its own for `deviations`).
  const uint8_t* const noLumaDeviation = reinterpret_cast<const uint8_t*>(deviations);
  if constexpr (kChannels == 2) {
    if (lumaDeviations != nullptr) std::fill_n(deviations, pixels, 0.0f);
  }
  for (int frame = 0; frame < count; ++frame) {
    if (frame == reference) continue;
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < rows + 2; ++y) {
        const int source = std::clamp(begin - 1 + y, 0, height - 1);
        float* aligned = altRows[c] + static_cast<size_t>(y) * pixels;
        float* gain = c == 0 && y >= 1 && y <= rows
                          ? gains + static_cast<size_t>(y - 1) * pixels
                          : nullptr;
        FetchAlignedRow<kChannels>(planes[frame], fields[frame], context.uniform[frame],
                                   layout.scale, c, source, pixels, aligned, gain);
        const float* refRow = refRows[c] + static_cast<size_t>(y) * pixels;
        float* diff = diffRows[c] + static_cast<size_t>(y) * pixels;
        for (int x = 0; x < pixels; ++x) diff[x] = refRow[x] - aligned[x];
      }
      BoxMean(diffRows[c], rows, pixels, columnSums, meanRows[c]);
    }
    for (int y = 0; y < rows; ++y) {
      const size_t row = static_cast<size_t>(y) * pixels;
      const uint8_t* lumaRow = noLumaDeviation;
      if (kChannels == 2 && lumaDeviations != nullptr && lumaDeviations->Holds(begin + y)) {
        lumaRow = lumaDeviations->Row(frame, begin + y);
      }
      for (int x = 0; x < pixels; ++x) {
        float deviation = 0.0f;
        for (int c = 0; c < channels; ++c) {
          deviation += meanRows[c][row + x] * meanRows[c][row + x];
        }
        deviation *= deviationScale[row + x];
        if constexpr (kChannels == 1) {
          deviations[row + x] = deviation;
        } else if (lumaDeviations != nullptr) {
          // A difference in either plane rejects the frame here.
          deviation = std::max(deviation, lumaUnit * lumaRow[x]);
        }
        const float weight = std::clamp((rejected - deviation) * slope, 0.0f, 1.0f);
        weights[row + x] += weight;
        // An interpolated frame brings less noise than it had.
        squaredWeights[row + x] += weight * weight * gains[row + x];
        for (int c = 0; c < channels; ++c) {
          sums[c][row + x] += weight * altRows[c][row + pixels + x];
        }
      }
    }
    if constexpr (kChannels == 1) {
      if (lumaDeviations != nullptr) {
        // The largest of each 2 x 2 pixels, for the chroma rows whose two
        // luma rows are both in this band.
        const float inverseRejected = 1.0f / rejected;
        const int chromaPixels = (pixels + 1) / 2;
        for (int chromaRow = (begin + 1) / 2; 2 * chromaRow + 1 < end; ++chromaRow) {
          if (!lumaDeviations->Holds(chromaRow)) continue;
          const float* top = deviations + static_cast<size_t>(2 * chromaRow - begin) * pixels;
          const float* bottom = top + pixels;
          uint8_t* out = lumaDeviations->Row(frame, chromaRow);
          for (int x = 0; x < chromaPixels; ++x) {
            const int right = std::min(2 * x + 1, pixels - 1);
            const float largest =
                std::max(std::max(top[2 * x], top[right]), std::max(bottom[2 * x], bottom[right]));
            out[x] = QuantisedDeviation(largest, inverseRejected);
          }
        }
      }
    }
  }

  for (int y = 0; y < rows; ++y) {
    const size_t row = static_cast<size_t>(y) * pixels;
    float* variance = residualVariance.Row(begin + y);
    for (int x = 0; x < pixels; ++x) {
      const float inverse = 1.0f / weights[row + x];
      variance[x] = noise[row + x] * squaredWeights[row + x] * inverse * inverse;
    }
    for (int c = 0; c < channels; ++c) {
      float* out = merged[c].Row(begin + y);
      for (int x = 0; x < pixels; ++x) out[x] = sums[c][row + x] / weights[row + x];
    }
  }
}

LOWLIGHT_SIMD_CLONES
void MergeLumaBand(const MergeContext& context, FloatPlane& scratch, int begin, int end) {
  MergeBand<1>(context, scratch, begin, end);
}

LOWLIGHT_SIMD_CLONES
void MergeChromaBand(const MergeContext& context, FloatPlane& scratch, int begin, int end) {
  MergeBand<2>(context, scratch, begin, end);
}

// A band of at most one tile row keeps its displacements in few rows of
// the field.
int BandRows(PlaneLayout layout) { return DisplacementField::kTileSize / layout.scale; }

}  // namespace

RobustMerger::RobustMerger(const PlaneView* planes, int count, int reference,
                           const DisplacementField* fields, const PlaneView& referenceLuma,
                           const float* varianceTable, PlaneLayout layout, float tolerance)
    : planes_(planes),
      count_(count),
      reference_(reference),
      fields_(fields),
      referenceLuma_(referenceLuma),
      varianceTable_(varianceTable),
      layout_(layout),
      pixels_(planes[reference].width / layout.channels),
      height_(planes[reference].height),
      accepted_(kAcceptedDeviations * kAcceptedDeviations * tolerance),
      rejected_(kRejectedDeviations * kRejectedDeviations * tolerance),
      uniformValues_(static_cast<size_t>(count)),
      uniform_(static_cast<size_t>(count), nullptr) {
  for (int frame = 0; frame < count; ++frame) {
    const std::vector<Displacement>& tiles = fields[frame].tiles;
    if (frame == reference || tiles.empty()) continue;
    const Displacement first = tiles.front();
    const bool same = std::all_of(tiles.begin(), tiles.end(), [&](const Displacement& d) {
      return d.x == first.x && d.y == first.y;
    });
    if (!same) continue;
    uniformValues_[static_cast<size_t>(frame)] = first;
    uniform_[static_cast<size_t>(frame)] = &uniformValues_[static_cast<size_t>(frame)];
  }
}

bool RobustMerger::Reserve(FloatPlane& scratch) const {
  const int grain = BandRows(layout_);
  const int haloRows = grain + 2;
  // Reference and aligned rows with halo (per channel), their difference,
  // its box mean, two channels of sums, the weights and their squares, the
  // expected noise, its deviation scale, the interpolation's noise gains,
  // the deviations, and one row of column sums.
  const int rows = layout_.channels * (3 * haloRows + grain) + 8 * grain + 1;
  // Keeps what an earlier, larger reservation made.
  if (scratch.width() >= pixels_ && scratch.height() >= rows) return true;
  return scratch.Resize(pixels_, rows);
}

void RobustMerger::MergeRows(int begin, int end, const FloatRows* merged,
                             const FloatRows& residualVariance, LumaDeviations* luma,
                             FloatPlane& scratch) const {
  const int grain = BandRows(layout_);
  const MergeContext context{planes_,    count_,    reference_, fields_,  uniform_.data(),
                             referenceLuma_, varianceTable_, layout_, pixels_, height_, grain,
                             accepted_,  rejected_, merged,     residualVariance, luma};
  for (int band = begin; band < end;) {
    const int bandEnd = std::min(end, (band / grain + 1) * grain);
    if (layout_.channels == 1) {
      MergeLumaBand(context, scratch, band, bandEnd);
    } else {
      MergeChromaBand(context, scratch, band, bandEnd);
    }
    band = bandEnd;
  }
}

}  // namespace lowlight
