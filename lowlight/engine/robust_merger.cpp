#include "lowlight/engine/robust_merger.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "lowlight/engine/cubic_weights.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

// The 3 x 3 mean of a difference of two frames with noise variance v each
// has variance 2 v / 9 where the noise is independent between pixels.
constexpr float kMeanDifferenceVariance = 2.0f / 9.0f;

// Pixels that share one displacement when the field is interpolated
// between tile centres.
constexpr int kSegment = 4;

// Copies of the edge sample kept beyond either end of a converted source
// row, so that a move of up to kPad - 2 pixels reads no clamped index.
constexpr int kPad = 32;

// Converted source rows kept per frame; a band's rows and the few extra
// rows its displacements reach fit, so each row is converted about once.
constexpr int kSourceSlots = 16;

constexpr int kBandRows = RobustMerger::kBandRows;

// Hands out consecutive blocks of scratch rows; run over a null base it
// only counts them, so Reserve and the merge cannot disagree on the size.
class ScratchCursor {
 public:
  ScratchCursor(float* base, size_t stride) : base_(base), stride_(stride) {}
  float* Take(int rows) {
    float* const block = base_ != nullptr ? base_ + used_ * stride_ : nullptr;
    used_ += static_cast<size_t>(rows);
    return block;
  }
  size_t used() const { return used_; }

 private:
  float* base_;
  size_t stride_;
  size_t used_ = 0;
};

// Scratch of one band; every block's rows are `stride` floats apart.
struct BandScratch {
  float* reference[2];  // rows + 2 rows per channel, with the halo
  float* sums[2];       // rows per channel
  float* weights;
  float* squaredWeights;
  // Reciprocal of the squared deviation the expected noise gives the mean
  // difference, so that no frame divides per pixel.
  float* deviationScale;
  // Luma: 3 rows, by fetched row modulo 3; chroma: every fetched row, so
  // that a second pass can weight them (BandMerge::AlignedSlot).
  float* aligned[2];
  float* difference[2];
  float* gains;       // the interpolation's noise gain per pixel, as aligned
  float* deviations;  // 2 rows: luma deviations of the last two rows
  float* ownDeviations;    // chroma: rows, its own deviations of a frame
  // Chroma: rows, the largest luma deviation of each pixel's 2 x 2 luma
  // pixels, of the same frame.
  float* lumaDeviations;
  float* spread;           // luma: a chroma row's deviations at luma pixels
  float* jointDeviations;  // luma: a row's own deviations or chroma's, the larger
  float* mean[2];
  float* columnSums;
  float* fractionX;   // per pixel
  float* fractionY;
  float* wholeX;      // per segment
  float* wholeY;
  // Per run of segments moved by the same whole pixels: the segment after
  // it, and 1 where all its pixels share one pair of fractions.
  float* runEnds;
  float* runOneFraction;
  // Per segment: the corners of the field around it in the current half
  // of a tile row (9 rows: a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, and 1
  // where they are equal), where it falls between them, and its fractions.
  float* segmentCorners;
  float* segmentColumn;
  float* segmentFractionX;
  float* segmentFractionY;
  float* window;      // 4 rows of source samples and 1 of column sums
  float* source;      // kSourceSlots x channels converted rows

  BandScratch(ScratchCursor& cursor, int channels, int rows) {
    const int alignedRows = channels == 2 ? rows + 2 : 3;
    for (int c = 0; c < 2; ++c) {
      const bool used = c < channels;
      reference[c] = cursor.Take(used ? rows + 2 : 0);
      sums[c] = cursor.Take(used ? rows : 0);
      aligned[c] = cursor.Take(used ? alignedRows : 0);
      difference[c] = cursor.Take(used ? 3 : 0);
      mean[c] = cursor.Take(used ? 1 : 0);
    }
    weights = cursor.Take(rows);
    squaredWeights = cursor.Take(rows);
    deviationScale = cursor.Take(rows);
    gains = cursor.Take(alignedRows);
    deviations = cursor.Take(2);
    ownDeviations = cursor.Take(channels == 2 ? rows : 0);
    lumaDeviations = cursor.Take(channels == 2 ? rows : 0);
    spread = cursor.Take(channels == 1 ? 1 : 0);
    jointDeviations = cursor.Take(channels == 1 ? 1 : 0);
    columnSums = cursor.Take(1);
    fractionX = cursor.Take(1);
    fractionY = cursor.Take(1);
    wholeX = cursor.Take(1);
    wholeY = cursor.Take(1);
    runEnds = cursor.Take(1);
    runOneFraction = cursor.Take(1);
    segmentCorners = cursor.Take(9);
    segmentColumn = cursor.Take(1);
    segmentFractionX = cursor.Take(1);
    segmentFractionY = cursor.Take(1);
    window = cursor.Take(5);
    source = cursor.Take(kSourceSlots * channels);
  }
};

size_t ScratchStride(int pixels) { return static_cast<size_t>(pixels) + 2 * kPad; }

// One frame's plane as float rows, a row per channel, each with kPad copies
// of its edge sample on either side; converted on first use and kept in a
// slot chosen by the row's number while the band moves over it.
template <int kChannels>
class SourceRows {
 public:
  SourceRows(const PlaneView& plane, float* storage, size_t stride, int pixels)
      : plane_(plane), storage_(storage), stride_(stride), pixels_(pixels) {
    std::fill(std::begin(tags_), std::end(tags_), -1);
  }

  const PlaneView& plane() const { return plane_; }

  // The row if it is converted already, else null.
  LOWLIGHT_INLINE const float* Converted(int row, int channel) const {
    const int slot = row % kSourceSlots;
    if (tags_[slot] != row) return nullptr;
    return storage_ + (static_cast<size_t>(slot) * kChannels + static_cast<size_t>(channel)) *
                          stride_ + kPad;
  }

  // Channel `channel` of row `row` (inside the plane); indices -kPad to
  // pixels + kPad - 1 are readable. Four consecutive rows stay valid
  // together.
  LOWLIGHT_INLINE const float* Row(int row, int channel) {
    const int slot = row % kSourceSlots;
    float* const first = storage_ + static_cast<size_t>(slot) * kChannels * stride_ + kPad;
    if (tags_[slot] != row) {
      tags_[slot] = row;
      const uint8_t* __restrict in = plane_.Row(row);
      float* out[kChannels];
      for (int c = 0; c < kChannels; ++c) out[c] = first + static_cast<size_t>(c) * stride_;
      if constexpr (kChannels == 1) {
        float* __restrict o = out[0];
        for (int x = 0; x < pixels_; ++x) o[x] = in[x];
      } else {
        float* __restrict u = out[0];
        float* __restrict v = out[1];
        for (int x = 0; x < pixels_; ++x) {
          u[x] = in[2 * x];
          v[x] = in[2 * x + 1];
        }
      }
      for (int c = 0; c < kChannels; ++c) {
        std::fill(out[c] - kPad, out[c], out[c][0]);
        std::fill(out[c] + pixels_, out[c] + pixels_ + kPad, out[c][pixels_ - 1]);
      }
    }
    return first + static_cast<size_t>(channel) * stride_;
  }

 private:
  const PlaneView& plane_;
  float* storage_;
  size_t stride_;
  int pixels_;
  int tags_[kSourceSlots];
};

// Corners per segment, one row of `stride` floats each.
struct SegmentCorners {
  float* values;  // a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, equal
  size_t stride;
  float* column;  // where the segment's centre falls between its corners
  float* Row(int k) const { return values + static_cast<size_t>(k) * stride; }
};

// One frame's displacement field along a row of a plane: the corners
// Sample blends, per segment of kSegment pixels, rebuilt only when the row
// moves into another half of a tile row, so that a row's displacements
// are blended in one vector loop. Equal to DisplacementField::Sample at
// each segment's centre.
class FieldRow {
 public:
  FieldRow(const DisplacementField& field, DisplacementField::Corners* table,
           const SegmentCorners& segments, int scale, int pixels)
      : field_(field),
        table_(table),
        segments_(segments),
        scale_(static_cast<float>(scale)),
        pixels_(pixels) {}

  // True when the corners changed.
  LOWLIGHT_INLINE bool MoveTo(float lumaY) {
    row_ = DisplacementField::Locate(lumaY, field_.tilesY);
    const bool upper = row_.fraction < 0.5f;
    if (row_.first == first_ && row_.second == second_ && upper == upper_) return false;
    first_ = row_.first;
    second_ = row_.second;
    upper_ = upper;
    for (int tile = 0; tile < field_.tilesX; ++tile) {
      const int next = std::min(tile + 1, field_.tilesX - 1);
      table_[2 * tile] = field_.CornersAround({tile, next, 0.0f}, row_);
      table_[2 * tile + 1] = field_.CornersAround({tile, next, 0.5f}, row_);
    }
    unblended_ = true;
    float* const rows[9] = {segments_.Row(0), segments_.Row(1), segments_.Row(2),
                            segments_.Row(3), segments_.Row(4), segments_.Row(5),
                            segments_.Row(6), segments_.Row(7), segments_.Row(8)};
    const int segments = (pixels_ + kSegment - 1) / kSegment;
    for (int segment = 0; segment < segments; ++segment) {
      const int begin = segment * kSegment;
      const int end = std::min(begin + kSegment, pixels_);
      const float centre = 0.5f * static_cast<float>(begin + end - 1);
      const DisplacementField::Between column =
          DisplacementField::Locate((centre + 0.5f) * scale_ - 0.5f, field_.tilesX);
      const DisplacementField::Corners& k =
          table_[2 * column.first + (column.fraction < 0.5f ? 0 : 1)];
      rows[0][segment] = k.a.x;
      rows[1][segment] = k.a.y;
      rows[2][segment] = k.b.x;
      rows[3][segment] = k.b.y;
      rows[4][segment] = k.c.x;
      rows[5][segment] = k.c.y;
      rows[6][segment] = k.d.x;
      rows[7][segment] = k.d.y;
      rows[8][segment] = k.equal ? 1.0f : 0.0f;
      segments_.column[segment] = column.fraction;
      unblended_ = unblended_ && k.equal;
    }
    return true;
  }

  const SegmentCorners& segments() const { return segments_; }
  float rowFraction() const { return row_.fraction; }
  // Every segment's corners are equal: its displacement is one corner's.
  bool unblended() const { return unblended_; }

 private:
  const DisplacementField& field_;
  DisplacementField::Corners* table_;
  SegmentCorners segments_;
  float scale_;
  int pixels_;
  DisplacementField::Between row_{};
  int first_ = -1;
  int second_ = -1;
  bool upper_ = false;
  bool unblended_ = true;
};

// DisplacementField::Blend, the same products in the same order, for
// every segment at once, scaled to the plane and split into whole pixels
// and fractions.
LOWLIGHT_INLINE void BlendSegments(const float* __restrict ax, const float* __restrict ay,
                                   const float* __restrict bx, const float* __restrict by,
                                   const float* __restrict cx, const float* __restrict cy,
                                   const float* __restrict dx, const float* __restrict dy,
                                   const float* __restrict equal, const float* __restrict column,
                                   float fy, float inverseScale, int segments,
                                   float* __restrict wholeX, float* __restrict wholeY,
                                   float* __restrict fractionX, float* __restrict fractionY) {
  for (int segment = 0; segment < segments; ++segment) {
    const float fx = column[segment];
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w11 = fx * fy;
    const float blendedX = w00 * ax[segment] + w10 * bx[segment] + w01 * cx[segment] +
                           w11 * dx[segment];
    const float blendedY = w00 * ay[segment] + w10 * by[segment] + w01 * cy[segment] +
                           w11 * dy[segment];
    const bool same = equal[segment] != 0.0f;
    const float x = (same ? ax[segment] : blendedX) * inverseScale;
    const float y = (same ? ay[segment] : blendedY) * inverseScale;
    const float ix = std::floor(x);
    const float iy = std::floor(y);
    wholeX[segment] = ix;
    wholeY[segment] = iy;
    fractionX[segment] = x - ix;
    fractionY[segment] = y - iy;
  }
}

// Splits the displacements of the row `field` was moved to (in luma
// pixels) into whole pixels per segment and fractions per pixel, at the
// plane's resolution; `field` is not read when `uniform` is given. True
// when every segment took a corner unblended: the split then holds for
// every row until the corners change. segmentFractionX and Y: a float per
// segment of scratch.
LOWLIGHT_INLINE bool SplitRowDisplacements(const FieldRow& field, const Displacement* uniform,
                                           int scale, int pixels, float* __restrict wholeX,
                                           float* __restrict wholeY, float* __restrict fractionX,
                                           float* __restrict fractionY,
                                           float* __restrict segmentFractionX,
                                           float* __restrict segmentFractionY) {
  const float inverseScale = 1.0f / static_cast<float>(scale);
  const int segments = (pixels + kSegment - 1) / kSegment;
  if (uniform != nullptr) {
    const float dx = uniform->x * inverseScale;
    const float dy = uniform->y * inverseScale;
    const float ix = std::floor(dx);
    const float iy = std::floor(dy);
    std::fill_n(wholeX, segments, ix);
    std::fill_n(wholeY, segments, iy);
    std::fill_n(fractionX, pixels, dx - ix);
    std::fill_n(fractionY, pixels, dy - iy);
    return true;
  }
  const SegmentCorners& corners = field.segments();
  BlendSegments(corners.Row(0), corners.Row(1), corners.Row(2), corners.Row(3), corners.Row(4),
                corners.Row(5), corners.Row(6), corners.Row(7), corners.Row(8), corners.column,
                field.rowFraction(), inverseScale, segments, wholeX, wholeY, segmentFractionX,
                segmentFractionY);
  for (int x = 0; x < pixels; ++x) {
    fractionX[x] = segmentFractionX[x / kSegment];
    fractionY[x] = segmentFractionY[x / kSegment];
  }
  return field.unblended();
}

static_assert(BlockOverrides::kBlockSize % (2 * kSegment) == 0,
              "a segment lies in one block at luma and at chroma resolution");

// Gives the segments of the blocks in block row `row` that have a
// displacement of their own that displacement, over a split row.
LOWLIGHT_INLINE void OverrideRowDisplacements(const BlockOverrides& overrides, int row, int scale,
                                              int pixels, float* wholeX, float* wholeY,
                                              float* fractionX, float* fractionY) {
  const float inverseScale = 1.0f / static_cast<float>(scale);
  const int blockPixels = BlockOverrides::kBlockSize / scale;
  for (const BlockOverrides::Entry* entry = overrides.RowBegin(row);
       entry != overrides.RowEnd(row); ++entry) {
    const int begin = entry->column * blockPixels;
    const int end = std::min(begin + blockPixels, pixels);
    const float x = entry->displacement.x * inverseScale;
    const float y = entry->displacement.y * inverseScale;
    const float ix = std::floor(x);
    const float iy = std::floor(y);
    for (int segment = begin / kSegment; segment * kSegment < end; ++segment) {
      wholeX[segment] = ix;
      wholeY[segment] = iy;
    }
    std::fill(fractionX + begin, fractionX + end, x - ix);
    std::fill(fractionY + begin, fractionY + end, y - iy);
  }
}

// The factor by which interpolating with these weights lowers the noise
// variance of independent samples.
LOWLIGHT_INLINE float NoiseGain(const float* wx, const float* wy) {
  const float gx = wx[0] * wx[0] + wx[1] * wx[1] + wx[2] * wx[2] + wx[3] * wx[3];
  const float gy = wy[0] * wy[0] + wy[1] * wy[1] + wy[2] * wy[2] + wy[3] * wy[3];
  return gx * gy;
}

// Catmull-Rom interpolation of `count` pixels from four source rows
// already offset to the run's first pixel and whole-pixel move, with each
// pixel's own fractions; with kGain, gain receives the noise variance
// factor.
template <bool kGain>
LOWLIGHT_INLINE void InterpolateRun(const float* __restrict r0, const float* __restrict r1,
                                    const float* __restrict r2, const float* __restrict r3,
                                    const float* __restrict fractionX,
                                    const float* __restrict fractionY, int count,
                                    float* __restrict aligned, float* __restrict gain) {
  for (int x = 0; x < count; ++x) {
    float wx[4];
    float wy[4];
    CubicWeights(fractionX[x], wx);
    CubicWeights(fractionY[x], wy);
    float column[4];
    for (int k = 0; k < 4; ++k) {
      column[k] = wy[0] * r0[x + k] + wy[1] * r1[x + k] + wy[2] * r2[x + k] + wy[3] * r3[x + k];
    }
    aligned[x] = wx[0] * column[0] + wx[1] * column[1] + wx[2] * column[2] + wx[3] * column[3];
    if constexpr (kGain) {
      gain[x] = NoiseGain(wx, wy);
    }
  }
}

// Splits a row's segments into runs moved by the same whole pixels, once
// per split rather than once per row and channel; returns their number.
// Within a segment every pixel has the same fractions (a block that took a
// displacement of its own covers whole segments).
LOWLIGHT_INLINE int SplitRuns(const float* __restrict wholeX, const float* __restrict wholeY,
                              const float* __restrict fractionX,
                              const float* __restrict fractionY, int pixels,
                              float* __restrict runEnds, float* __restrict runOneFraction) {
  const int segments = (pixels + kSegment - 1) / kSegment;
  int runs = 0;
  for (int first = 0; first < segments;) {
    const float fx = fractionX[first * kSegment];
    const float fy = fractionY[first * kSegment];
    bool oneFraction = true;
    int last = first + 1;
    while (last < segments && wholeX[last] == wholeX[first] && wholeY[last] == wholeY[first]) {
      oneFraction = oneFraction && fractionX[last * kSegment] == fx &&
                    fractionY[last * kSegment] == fy;
      ++last;
    }
    runEnds[runs] = static_cast<float>(last);
    runOneFraction[runs] = oneFraction ? 1.0f : 0.0f;
    ++runs;
    first = last;
  }
  return runs;
}

// InterpolateRun for a run whose pixels share one pair of fractions: each
// source column's vertical sum is taken once instead of once for each of
// the four pixels that read it. The same products are added in the same
// order, so the result is the same. `columns` holds count + 3 floats;
// `gain`, when given, receives the noise variance factor.
LOWLIGHT_INLINE void InterpolateRunOnce(const float* __restrict r0, const float* __restrict r1,
                                        const float* __restrict r2, const float* __restrict r3,
                                        float fractionX, float fractionY, int count,
                                        float* __restrict columns, float* __restrict aligned,
                                        float* __restrict gain) {
  float wx[4];
  float wy[4];
  CubicWeights(fractionX, wx);
  CubicWeights(fractionY, wy);
  for (int x = 0; x < count + 3; ++x) {
    columns[x] = wy[0] * r0[x] + wy[1] * r1[x] + wy[2] * r2[x] + wy[3] * r3[x];
  }
  for (int x = 0; x < count; ++x) {
    aligned[x] = wx[0] * columns[x] + wx[1] * columns[x + 1] + wx[2] * columns[x + 2] +
                 wx[3] * columns[x + 3];
  }
  if (gain != nullptr) std::fill_n(gain, count, NoiseGain(wx, wy));
}

// Runs at least this long convert their source rows whole into the cache;
// shorter ones (a tile that moved apart from its neighbours) read only the
// samples they need, so that they do not evict the rows the long runs use.
constexpr int kCachedRun = 64;

// Fills aligned[x] (x in [0, pixels)) with channel `channel` of source row
// `y` moved by the split displacements; samples beyond the plane repeat
// its edge. A whole-pixel move gives the sample itself (weights 0, 1, 0,
// 0) and gain 1. `window` holds five rows of pixels + 3 floats; the runs
// are SplitRuns'.
template <int kChannels>
LOWLIGHT_INLINE void FetchAlignedRow(SourceRows<kChannels>& source, int height, int channel, int y,
                                     int pixels, const float* wholeX, const float* wholeY,
                                     const float* fractionX, const float* fractionY,
                                     const float* runEnds, const float* runOneFraction, int runs,
                                     float* const* window, float* aligned, float* gain) {
  int first = 0;
  for (int run = 0; run < runs; ++run) {
    const int last = static_cast<int>(runEnds[run]);
    const int ix = static_cast<int>(wholeX[first]);
    const int iy = static_cast<int>(wholeY[first]);
    const int begin = first * kSegment;
    const int end = std::min(last * kSegment, pixels);
    const int count = end - begin;
    // Source column of the run's first pixel's leftmost sample.
    const int left = begin + ix - 1;
    int rowNumbers[4];
    for (int k = 0; k < 4; ++k) rowNumbers[k] = std::clamp(y + iy - 1 + k, 0, height - 1);
    const float* rows[4];
    bool cached = left + kPad >= 0 && left + count + 3 <= pixels + kPad;
    for (int k = 0; k < 4 && cached; ++k) {
      rows[k] = count >= kCachedRun ? source.Row(rowNumbers[k], channel)
                                    : source.Converted(rowNumbers[k], channel);
      cached = rows[k] != nullptr;
    }
    if (cached) {
      for (int k = 0; k < 4; ++k) rows[k] += left;
    } else {
      const bool inside = left >= 0 && left + count + 3 <= pixels;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* row = source.plane().Row(rowNumbers[k]) + channel;
        float* out = window[k];
        if (inside) {
          const uint8_t* in = row + static_cast<ptrdiff_t>(left) * kChannels;
          for (int x = 0; x < count + 3; ++x) out[x] = in[x * kChannels];
        } else {
          for (int x = 0; x < count + 3; ++x) {
            out[x] = row[static_cast<ptrdiff_t>(std::clamp(left + x, 0, pixels - 1)) * kChannels];
          }
        }
        rows[k] = out;
      }
    }
    if (runOneFraction[run] != 0.0f) {
      InterpolateRunOnce(rows[0], rows[1], rows[2], rows[3], fractionX[begin], fractionY[begin],
                         count, window[4], aligned + begin,
                         gain != nullptr ? gain + begin : nullptr);
    } else if (gain != nullptr) {
      InterpolateRun<true>(rows[0], rows[1], rows[2], rows[3], fractionX + begin,
                           fractionY + begin, count, aligned + begin, gain + begin);
    } else {
      InterpolateRun<false>(rows[0], rows[1], rows[2], rows[3], fractionX + begin,
                            fractionY + begin, count, aligned + begin, nullptr);
    }
    first = last;
  }
}

// 3 x 3 box mean of three difference rows, edges repeated.
LOWLIGHT_INLINE void BoxMeanRow(const float* __restrict a, const float* __restrict b,
                                const float* __restrict c, int pixels,
                                float* __restrict columnSums, float* __restrict out) {
  constexpr float kNinth = 1.0f / 9.0f;
  for (int x = 0; x < pixels; ++x) columnSums[x] = a[x] + b[x] + c[x];
  if (pixels == 1) {
    out[0] = 3.0f * columnSums[0] * kNinth;
    return;
  }
  out[0] = (2.0f * columnSums[0] + columnSums[1]) * kNinth;
  for (int x = 1; x < pixels - 1; ++x) {
    out[x] = (columnSums[x - 1] + columnSums[x] + columnSums[x + 1]) * kNinth;
  }
  out[pixels - 1] = (columnSums[pixels - 2] + 2.0f * columnSums[pixels - 1]) * kNinth;
}

LOWLIGHT_INLINE void Subtract(const float* __restrict a, const float* __restrict b, int pixels,
                              float* __restrict out) {
  for (int x = 0; x < pixels; ++x) out[x] = a[x] - b[x];
}

// Weight parameters of one merge.
struct Rejection {
  float rejected;
  float slope;
};

// A row's own deviations: the squared box-mean difference (summed over
// the channels) against the noise expected there.
template <int kChannels>
LOWLIGHT_INLINE void OwnDeviationRow(int pixels, const float* __restrict mean0,
                                     const float* __restrict mean1,
                                     const float* __restrict deviationScale,
                                     float* __restrict out) {
  for (int x = 0; x < pixels; ++x) {
    float deviation = mean0[x] * mean0[x];
    if constexpr (kChannels == 2) deviation += mean1[x] * mean1[x];
    out[x] = deviation * deviationScale[x];
  }
}

// A chroma row's values at the luma pixels under it.
LOWLIGHT_INLINE void SpreadRow(const float* __restrict chroma, int lumaPixels,
                               float* __restrict out) {
  for (int x = 0; x < lumaPixels; ++x) out[x] = chroma[x / 2];
}

// `a` may be `out`.
LOWLIGHT_INLINE void LargerOf(const float* a, const float* __restrict b, int pixels, float* out) {
  for (int x = 0; x < pixels; ++x) out[x] = std::max(a[x], b[x]);
}

// One row of one frame: its weight per pixel from its deviation, added to
// the row's sums.
template <int kChannels>
LOWLIGHT_INLINE void AccumulateRow(const Rejection& rejection, int pixels,
                                   const float* __restrict deviations,
                                   const float* __restrict aligned0,
                                   const float* __restrict aligned1,
                                   const float* __restrict gain, float* __restrict weights,
                                   float* __restrict squaredWeights, float* __restrict sums0,
                                   float* __restrict sums1) {
  const float rejected = rejection.rejected;
  const float slope = rejection.slope;
  for (int x = 0; x < pixels; ++x) {
    const float weight = std::min(std::max((rejected - deviations[x]) * slope, 0.0f), 1.0f);
    weights[x] += weight;
    // An interpolated frame brings less noise than it had.
    squaredWeights[x] += weight * weight * gain[x];
    sums0[x] += weight * aligned0[x];
    if constexpr (kChannels == 2) sums1[x] += weight * aligned1[x];
  }
}

}  // namespace

// What the band functions read of a merger, and where they write.
struct MergeContext {
  const PlaneView* planes;
  int count;
  int reference;
  const DisplacementField* fields;
  const BlockOverrides* overrides;  // may be null
  const Displacement* const* uniform;
  const PlaneView& referenceLuma;
  const float* varianceTable;
  PlaneLayout layout;
  int pixels;
  int height;
  float accepted;
  float rejected;
  const FloatRows* merged;
  const FloatRows& residualVariance;
};

namespace {

// The largest luma deviation of each 2 x 2 pixels of two luma rows.
LOWLIGHT_INLINE void PoolDeviations(const float* top, const float* bottom, int pixels,
                                    float* out) {
  const int chromaPixels = (pixels + 1) / 2;
  for (int x = 0; x < chromaPixels; ++x) {
    const int right = std::min(2 * x + 1, pixels - 1);
    out[x] = std::max(std::max(top[2 * x], top[right]), std::max(bottom[2 * x], bottom[right]));
  }
}

// One band of rows of one plane merged frame by frame: the constructor
// lays the reference into the sums, Stream fetches a frame's aligned rows
// and hands each band row to a callback once its box mean is known, and
// Finish writes the merged rows and their residual variance.
template <int kChannels>
class BandMerge {
 public:
  LOWLIGHT_INLINE BandMerge(const MergeContext& context, float* scratch,
                            DisplacementField::Corners* corners, int begin, int end)
      : context_(context),
        corners_(corners),
        begin_(begin),
        rows_(end - begin),
        stride_(ScratchStride(context.pixels)),
        cursor_(scratch, stride_),
        band_(cursor_, kChannels, kBandRows) {
    const PlaneView& referenceLuma = context.referenceLuma;
    const PlaneLayout layout = context.layout;
    const int pixels = context.pixels;
    const float deviationUnit = static_cast<float>(kChannels) * kMeanDifferenceVariance;
    for (int y = 0; y < rows_; ++y) {
      const uint8_t* luma =
          referenceLuma.Row(std::min((begin + y) * layout.scale, referenceLuma.height - 1));
      float* scale = At(band_.deviationScale, y);
      for (int x = 0; x < pixels; ++x) {
        const float noise =
            context.varianceTable[luma[std::min(x * layout.scale, referenceLuma.width - 1)]];
        scale[x] = 1.0f / (deviationUnit * noise);
      }
    }
    {
      SourceRows<kChannels> reference(context.planes[context.reference], band_.source, stride_,
                                      pixels);
      for (int y = 0; y < rows_ + 2; ++y) {
        const int source = std::clamp(begin - 1 + y, 0, context.height - 1);
        for (int c = 0; c < kChannels; ++c) {
          std::copy_n(reference.Row(source, c), pixels, At(band_.reference[c], y));
        }
      }
    }
    for (int c = 0; c < kChannels; ++c) {
      for (int y = 0; y < rows_; ++y) {
        std::copy_n(At(band_.reference[c], y + 1), pixels, At(band_.sums[c], y));
      }
    }
    for (int y = 0; y < rows_; ++y) {
      std::fill_n(At(band_.weights, y), pixels, 1.0f);
      std::fill_n(At(band_.squaredWeights, y), pixels, 1.0f);
    }
  }

  float* At(float* block, int row) const { return block + static_cast<size_t>(row) * stride_; }
  const BandScratch& band() const { return band_; }
  int begin() const { return begin_; }
  int rows() const { return rows_; }
  // The aligned row (and gain row) of band row `row` once Stream has
  // passed it: chroma keeps the whole band's, for a second pass.
  static int AlignedSlot(int fetched) { return kChannels == 2 ? fetched : fetched % 3; }

  // Fetches frame `frame` moved by its field; for each band row, once its
  // box mean is in band().mean, calls onRow(row, alignedSlot).
  template <typename OnRow>
  LOWLIGHT_INLINE void Stream(int frame, const OnRow& onRow) {
    const PlaneLayout layout = context_.layout;
    const int pixels = context_.pixels;
    const int height = context_.height;
    float* const window[5] = {At(band_.window, 0), At(band_.window, 1), At(band_.window, 2),
                              At(band_.window, 3), At(band_.window, 4)};
    SourceRows<kChannels> source(context_.planes[frame], band_.source, stride_, pixels);
    FieldRow field(context_.fields[frame], corners_,
                   {band_.segmentCorners, stride_, band_.segmentColumn}, layout.scale, pixels);
    const Displacement* const uniform = context_.uniform[frame];
    const BlockOverrides* const blocks =
        context_.overrides != nullptr && !context_.overrides[frame].empty()
            ? &context_.overrides[frame]
            : nullptr;
    bool split = false;
    // The block row whose displacements of their own the split holds, or -1.
    int overriddenRow = -1;
    int runs = 0;
    // Fetched rows y = 0 .. rows + 1 are source rows begin - 1 .. end; once
    // three are in, band row y - 2 has its box mean.
    for (int y = 0; y < rows_ + 2; ++y) {
      const int sourceRow = std::clamp(begin_ - 1 + y, 0, height - 1);
      const float lumaY =
          (static_cast<float>(sourceRow) + 0.5f) * static_cast<float>(layout.scale) - 0.5f;
      const bool moved = uniform == nullptr && field.MoveTo(lumaY);
      const int blockRow =
          blocks != nullptr
              ? std::min(sourceRow * layout.scale, context_.referenceLuma.height - 1) /
                    BlockOverrides::kBlockSize
              : -1;
      const bool overridden = blocks != nullptr && blocks->Any(blockRow);
      bool resplit = false;
      if (!split || moved || (overriddenRow >= 0 && overriddenRow != blockRow)) {
        split = SplitRowDisplacements(field, uniform, layout.scale, pixels, band_.wholeX,
                                      band_.wholeY, band_.fractionX, band_.fractionY,
                                      band_.segmentFractionX, band_.segmentFractionY);
        overriddenRow = -1;
        resplit = true;
      }
      if (overridden && overriddenRow != blockRow) {
        OverrideRowDisplacements(*blocks, blockRow, layout.scale, pixels, band_.wholeX,
                                 band_.wholeY, band_.fractionX, band_.fractionY);
        overriddenRow = blockRow;
        resplit = true;
      }
      if (resplit) {
        runs = SplitRuns(band_.wholeX, band_.wholeY, band_.fractionX, band_.fractionY, pixels,
                         band_.runEnds, band_.runOneFraction);
      }
      const int slot = y % 3;
      for (int c = 0; c < kChannels; ++c) {
        float* aligned = At(band_.aligned[c], AlignedSlot(y));
        FetchAlignedRow<kChannels>(source, height, c, sourceRow, pixels, band_.wholeX,
                                   band_.wholeY, band_.fractionX, band_.fractionY,
                                   band_.runEnds, band_.runOneFraction, runs, window, aligned,
                                   c == 0 ? At(band_.gains, AlignedSlot(y)) : nullptr);
        Subtract(At(band_.reference[c], y), aligned, pixels, At(band_.difference[c], slot));
      }
      if (y < 2) continue;
      const int middle = (y + 2) % 3;
      for (int c = 0; c < kChannels; ++c) {
        BoxMeanRow(At(band_.difference[c], (y + 1) % 3), At(band_.difference[c], middle),
                   At(band_.difference[c], slot), pixels, band_.columnSums, band_.mean[c]);
      }
      onRow(y - 2, AlignedSlot(y - 1));
    }
  }

  // Band row `row` of a frame: its weight per pixel from `deviation`
  // (read before it is written: it may be one of the band's rows), added
  // to the row's sums.
  LOWLIGHT_INLINE void AddRow(int row, int alignedSlot, const Rejection& rejection,
                              const float* deviation) {
    AccumulateRow<kChannels>(rejection, context_.pixels, deviation,
                             At(band_.aligned[0], alignedSlot),
                             At(band_.aligned[kChannels - 1], alignedSlot),
                             At(band_.gains, alignedSlot), At(band_.weights, row),
                             At(band_.squaredWeights, row), At(band_.sums[0], row),
                             At(band_.sums[kChannels - 1], row));
  }

  LOWLIGHT_INLINE void Finish() {
    const PlaneView& referenceLuma = context_.referenceLuma;
    const PlaneLayout layout = context_.layout;
    const int pixels = context_.pixels;
    for (int y = 0; y < rows_; ++y) {
      const float* __restrict weights = At(band_.weights, y);
      const float* __restrict squaredWeights = At(band_.squaredWeights, y);
      float* __restrict variance = context_.residualVariance.Row(begin_ + y);
      const uint8_t* luma =
          referenceLuma.Row(std::min((begin_ + y) * layout.scale, referenceLuma.height - 1));
      for (int x = 0; x < pixels; ++x) {
        const float noise =
            context_.varianceTable[luma[std::min(x * layout.scale, referenceLuma.width - 1)]];
        const float inverse = 1.0f / weights[x];
        variance[x] = noise * squaredWeights[x] * inverse * inverse;
      }
      for (int c = 0; c < kChannels; ++c) {
        const float* __restrict sums = At(band_.sums[c], y);
        float* __restrict out = context_.merged[c].Row(begin_ + y);
        for (int x = 0; x < pixels; ++x) out[x] = sums[x] / weights[x];
      }
    }
  }

 private:
  const MergeContext& context_;
  DisplacementField::Corners* corners_;
  int begin_;
  int rows_;
  size_t stride_;
  ScratchCursor cursor_;
  BandScratch band_;
};

Rejection RejectionOf(const MergeContext& context) {
  return {context.rejected, 1.0f / (context.rejected - context.accepted)};
}

// Luma rows [begin, end) (at most kBandRows, begin even) and the chroma
// rows under them, frame by frame: chroma's own deviations first (its
// aligned rows kept), then luma weighted by the larger of its own
// deviation and chroma's at the pixel, then chroma weighted by the larger
// of its own and the luma deviations of its 2 x 2 pixels.
LOWLIGHT_SIMD_CLONES
void MergeJointBand(const MergeContext& luma, const MergeContext& chroma, float* lumaScratch,
                    float* chromaScratch, DisplacementField::Corners* corners, int begin,
                    int end, int chromaEnd) {
  const int chromaBegin = begin / 2;
  BandMerge<1> lumaMerge(luma, lumaScratch, corners, begin, end);
  BandMerge<2> chromaMerge(chroma, chromaScratch, corners, chromaBegin, chromaEnd);
  const BandScratch& lumaBand = lumaMerge.band();
  const BandScratch& chromaBand = chromaMerge.band();
  const Rejection lumaRejection = RejectionOf(luma);
  const Rejection chromaRejection = RejectionOf(chroma);
  const int pixels = luma.pixels;
  const int chromaPixels = chroma.pixels;
  // The chroma rows whose two luma rows are both in the band learn their
  // luma deviations; a last row with one (an odd height) reads none.
  const int pooledRows = end / 2 - chromaBegin;
  float* const spread = lumaBand.spread;
  for (int frame = 0; frame < luma.count; ++frame) {
    if (frame == luma.reference) continue;
    chromaMerge.Stream(frame, [&](int row, int) LOWLIGHT_INLINE_LAMBDA {
      OwnDeviationRow<2>(chromaPixels, chromaBand.mean[0], chromaBand.mean[1],
                         chromaMerge.At(chromaBand.deviationScale, row),
                         chromaMerge.At(chromaBand.ownDeviations, row));
    });
    int spreadRow = -1;
    lumaMerge.Stream(frame, [&](int row, int alignedSlot) LOWLIGHT_INLINE_LAMBDA {
      const int lumaRow = begin + row;
      if (lumaRow / 2 != spreadRow) {
        spreadRow = lumaRow / 2;
        SpreadRow(chromaMerge.At(chromaBand.ownDeviations, spreadRow - chromaBegin), pixels,
                  spread);
      }
      float* deviations = lumaMerge.At(lumaBand.deviations, lumaRow % 2);
      OwnDeviationRow<1>(pixels, lumaBand.mean[0], lumaBand.mean[0],
                         lumaMerge.At(lumaBand.deviationScale, row), deviations);
      if (lumaRow % 2 == 1) {
        PoolDeviations(lumaMerge.At(lumaBand.deviations, (lumaRow - 1) % 2), deviations, pixels,
                       chromaMerge.At(chromaBand.lumaDeviations, lumaRow / 2 - chromaBegin));
      }
      LargerOf(deviations, spread, pixels, lumaBand.jointDeviations);
      lumaMerge.AddRow(row, alignedSlot, lumaRejection, lumaBand.jointDeviations);
    });
    for (int row = 0; row < chromaMerge.rows(); ++row) {
      float* own = chromaMerge.At(chromaBand.ownDeviations, row);
      if (row < pooledRows) {
        LargerOf(own, chromaMerge.At(chromaBand.lumaDeviations, row), chromaPixels, own);
      }
      chromaMerge.AddRow(row, BandMerge<2>::AlignedSlot(row + 1), chromaRejection, own);
    }
  }
  lumaMerge.Finish();
  chromaMerge.Finish();
}

}  // namespace

RobustMerger::RobustMerger(const PlaneView* planes, int count, int reference,
                           const DisplacementField* fields, const PlaneView& referenceLuma,
                           const float* varianceTable, PlaneLayout layout, float tolerance,
                           const BlockOverrides* overrides)
    : planes_(planes),
      count_(count),
      reference_(reference),
      fields_(fields),
      overrides_(overrides),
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
    const DisplacementField& field = fields[frame];
    if (frame == reference || !field.Uniform()) continue;
    // A frame without a field is merged unmoved.
    uniformValues_[static_cast<size_t>(frame)] =
        field.tiles.empty() ? Displacement{} : field.tiles.front();
    uniform_[static_cast<size_t>(frame)] = &uniformValues_[static_cast<size_t>(frame)];
  }
}

bool RobustMerger::Reserve(MergeScratch& scratch) const {
  ScratchCursor counter(nullptr, 0);
  const BandScratch band(counter, layout_.channels, kBandRows);
  const size_t stride = ScratchStride(pixels_);
  FloatPlane& rows = scratch.rows_;
  // Only the size matters: the luma and chroma merges share one plane.
  if (static_cast<size_t>(rows.width()) * static_cast<size_t>(rows.height()) <
          stride * counter.used() &&
      !rows.Resize(static_cast<int>(stride), static_cast<int>(counter.used()))) {
    return false;
  }
  size_t corners = 0;
  for (int frame = 0; frame < count_; ++frame) {
    corners = std::max(corners, 2 * static_cast<size_t>(std::max(fields_[frame].tilesX, 0)));
  }
  if (corners > scratch.cornerCapacity_) {
    scratch.corners_.reset(new (std::nothrow) DisplacementField::Corners[corners]);
    scratch.cornerCapacity_ = scratch.corners_ != nullptr ? corners : 0;
    if (scratch.corners_ == nullptr) return false;
  }
  return true;
}

namespace {

// Calls band(bandBegin, bandEnd) over [begin, end) in bands of about equal
// height, split at even rows so that each chroma row's two luma rows are
// merged in one band. Moving a split down to an even row makes the band
// below it a row taller, so split rows are sized for a row less than the
// scratch holds.
template <typename Band>
void ForEachBand(int begin, int end, const Band& band) {
  const int rows = end - begin;
  const int bands = rows <= kBandRows ? 1 : (rows + kBandRows - 2) / (kBandRows - 1);
  auto split = [&](int index) {
    if (index == 0) return begin;
    if (index == bands) return end;
    return (begin + (end - begin) * index / bands) & ~1;
  };
  for (int index = 0; index < bands; ++index) band(split(index), split(index + 1));
}

}  // namespace

MergeContext RobustMerger::Context(const FloatRows* merged,
                                   const FloatRows& residualVariance) const {
  return {planes_,        count_,         reference_, fields_,  overrides_, uniform_.data(),
          referenceLuma_, varianceTable_, layout_,    pixels_,  height_,
          accepted_,      rejected_,      merged,     residualVariance};
}

void RobustMerger::MergeJointRows(const RobustMerger& luma, const RobustMerger& chroma, int begin,
                                  int end, const FloatRows& mergedLuma,
                                  const FloatRows& lumaVariance, const FloatRows* mergedChroma,
                                  const FloatRows& chromaVariance, MergeScratch& lumaScratch,
                                  MergeScratch& chromaScratch) {
  const MergeContext lumaContext = luma.Context(&mergedLuma, lumaVariance);
  const MergeContext chromaContext = chroma.Context(mergedChroma, chromaVariance);
  ForEachBand(begin, end, [&](int bandBegin, int bandEnd) {
    MergeJointBand(lumaContext, chromaContext, lumaScratch.rows_.Row(0),
                   chromaScratch.rows_.Row(0), lumaScratch.corners_.get(), bandBegin, bandEnd,
                   std::min(chroma.height_, (bandEnd + 1) / 2));
  });
}

}  // namespace lowlight
