#include "lowlight/engine/tile_aligner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "lowlight/engine/level_view.h"
#include "lowlight/engine/parabola_vertex.h"
#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

using Offset = TileAligner::Offset;
using TileEstimate = TileAligner::TileEstimate;

constexpr int kCoarsestRadius = 4;
// The middle levels search +-2 (a moving hand or object is found there
// when the coarsest level, with little detail left, was misled), except the
// half-resolution level, where +-1 suffices and a wider window would cost
// as much as all coarser levels together.
constexpr int kMiddleRadius = 2;
constexpr int kHalfResolutionRadius = 1;
constexpr int kFinestRadius = 1;
// Times a search window may move on to follow a best match on its border.
constexpr int kWalks = 2;
// A tile's own displacement replaces the model's only where its distance
// is lower by this many deviations of a noise-only distance. Its own best
// is the least of the dozen or more distances its search visits, so it
// falls 1.5 to 2 deviations below a noise-only distance through noise
// alone, while the model's best whole pixel carries the model's sub-pixel
// part: with 3, tiles of a scene that repeats along a direction (stripes)
// took matches a period or a slide along it as motion of their own.
constexpr double kOwnMotionDeviations = 5.0;
// A tile matches within the noise where its distance exceeds the mean of a
// noise-only distance by at most this many deviations of it (generous:
// the noise model may be a little low).
constexpr double kMatchDeviations = 6.0;
// A tile whose distance at the model exceeds the typical tile's by at most
// this many deviations of a noise-only distance is not searched: its own
// best could beat the model by kOwnMotionDeviations only by matching better
// than the typical tile, through noise.
constexpr double kModelMatchDeviations = kOwnMotionDeviations;
// The model is trusted where the typical tile's distance at it exceeds the
// typical tile's own best by at most this many deviations of a noise-only
// distance. Its own best is a minimum over a few offsets, lower by about a
// deviation, and more where a pattern matches about as well a pixel or two
// along it (stripes); the whole pixel nearest the model misses by up to
// half a pixel on each axis.
constexpr double kTrustDeviations = 2.5;
// Tile rows per task of the parallel passes.
constexpr int kTileRowsPerTask = 4;

// Sum of squared differences between a reference tile and the alternate
// moved by (dx, dy); alternate samples beyond the edge repeat the edge.
// Float sums run in kLanes partial sums, one per column modulo kLanes, so
// that they vectorise (a single running float sum would not).
constexpr int kLanes = 8;

template <typename Sample>
LOWLIGHT_INLINE double EdgeTileDistance(const LevelView<Sample>& reference,
                                        const LevelView<Sample>& alternate, int x0, int y0,
                                        int size, int dx, int dy) {
  using Diff = Difference<Sample>;
  const int x1 = std::min(x0 + size, reference.width);
  const int y1 = std::min(y0 + size, reference.height);
  const bool inside = x0 + dx >= 0 && x1 + dx <= alternate.width;
  Diff lanes[kLanes] = {};
  for (int y = y0; y < y1; ++y) {
    const Sample* ref = reference.Row(y) + x0;
    const Sample* alt = alternate.Row(std::clamp(y + dy, 0, alternate.height - 1));
    const int columns = x1 - x0;
    if (inside) {
      const Sample* shifted = alt + x0 + dx;
      int x = 0;
      for (; x + kLanes <= columns; x += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
          const Diff d = static_cast<Diff>(ref[x + lane]) - static_cast<Diff>(shifted[x + lane]);
          lanes[lane] += d * d;
        }
      }
      for (; x < columns; ++x) {
        const Diff d = static_cast<Diff>(ref[x]) - static_cast<Diff>(shifted[x]);
        lanes[0] += d * d;
      }
    } else {
      for (int x = 0; x < columns; ++x) {
        const Diff d = static_cast<Diff>(ref[x]) -
                       static_cast<Diff>(alt[std::clamp(x0 + x + dx, 0, alternate.width - 1)]);
        lanes[x % kLanes] += d * d;
      }
    }
  }
  double total = 0.0;
  for (const Diff lane : lanes) total += static_cast<double>(lane);
  return total;
}

// A tile of kColumns whole columns whose match lies wholly inside the
// alternate: one partial sum per column, added up once per tile rather
// than once per row.
template <int kColumns, typename Sample>
LOWLIGHT_INLINE double WholeTileDistance(const Sample* reference, ptrdiff_t referenceStride,
                                         const Sample* alternate, ptrdiff_t alternateStride,
                                         int rows) {
  using Diff = Difference<Sample>;
  Diff lanes[kColumns] = {};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const Diff d = static_cast<Diff>(reference[x]) - static_cast<Diff>(alternate[x]);
      lanes[x] += d * d;
    }
    reference += referenceStride;
    alternate += alternateStride;
  }
  double total = 0.0;
  for (const Diff lane : lanes) total += static_cast<double>(lane);
  return total;
}

template <typename Sample>
LOWLIGHT_INLINE double TileDistance(const LevelView<Sample>& reference,
                                    const LevelView<Sample>& alternate, int x0, int y0, int size,
                                    int dx, int dy) {
  const int x1 = std::min(x0 + size, reference.width);
  const int y1 = std::min(y0 + size, reference.height);
  const bool whole = x1 - x0 == size && x0 + dx >= 0 && x1 + dx <= alternate.width &&
                     y0 + dy >= 0 && y1 + dy <= alternate.height;
  if (whole) {
    const Sample* ref = reference.Row(y0) + x0;
    const Sample* alt = alternate.Row(y0 + dy) + x0 + dx;
    if (size == 16) {
      return WholeTileDistance<16>(ref, reference.stride, alt, alternate.stride, y1 - y0);
    }
    if (size == 8) {
      return WholeTileDistance<8>(ref, reference.stride, alt, alternate.stride, y1 - y0);
    }
  }
  return EdgeTileDistance(reference, alternate, x0, y0, size, dx, dy);
}

// The centre of tile `index` along an axis of `length` pixels.
float TileCentre(int index, int length, int tileSize = DisplacementField::kTileSize) {
  const int begin = index * tileSize;
  const int end = std::min(begin + tileSize, length);
  return 0.5f * static_cast<float>(begin + end - 1);
}

// A model of one level carried to the next finer one: a level's sample i
// covers the finer samples 2 i and 2 i + 1, centred at 2 i + 0.5.
MotionModel Finer(const MotionModel& coarse) {
  MotionModel fine = coarse;
  fine.centreX = 2.0 * coarse.centreX + 0.5;
  fine.centreY = 2.0 * coarse.centreY + 0.5;
  fine.x[0] = 2.0 * coarse.x[0];
  fine.y[0] = 2.0 * coarse.y[0];
  return fine;
}

// The distances one tile's search has computed, by offset: the walks and
// the parabola revisit many of them.
class DistanceMemo {
 public:
  // Candidates lie a few pixels apart; each walk moves by up to the radius.
  static constexpr int kReach = kCoarsestRadius * (kWalks + 1) + 4;
  static constexpr int kSide = 2 * kReach + 1;

  LOWLIGHT_INLINE void Restart(Offset origin) {
    origin_ = origin;
    ++generation_;
  }

  template <typename Sample>
  LOWLIGHT_INLINE double Distance(const LevelView<Sample>& reference,
                                  const LevelView<Sample>& alternate, int x0, int y0, int size,
                                  int dx, int dy) {
    const int u = dx - origin_.x + kReach;
    const int v = dy - origin_.y + kReach;
    if (u < 0 || v < 0 || u >= kSide || v >= kSide) {
      return TileDistance(reference, alternate, x0, y0, size, dx, dy);
    }
    const int slot = v * kSide + u;
    if (stamps_[slot] != generation_) {
      stamps_[slot] = generation_;
      values_[slot] = TileDistance(reference, alternate, x0, y0, size, dx, dy);
    }
    return values_[slot];
  }

 private:
  Offset origin_{0, 0};
  uint32_t generation_ = 0;
  uint32_t stamps_[kSide * kSide] = {};
  double values_[kSide * kSide];
};

struct SearchResult {
  Offset offset;
  double distance;
  Displacement subPixel;
};

// The coarser level's displacements (in its own pixels) and tile grid.
struct CoarseLevel {
  const Offset* offsets;
  int tileSize;
  int tilesX;
  int tilesY;
};

// Searches one tile from the best of the coarse candidates around it and
// the coarse levels' motion model (`prior`, in this level's pixels, where
// there is one; no candidates: from (0, 0)); the sub-pixel part only where
// asked for.
template <typename Sample>
LOWLIGHT_INLINE SearchResult SearchTile(const LevelView<Sample>& ref, const LevelView<Sample>& alt,
                                        int x0, int y0, int tileSize, int radius,
                                        const CoarseLevel* coarse, const MotionModel* prior,
                                        bool subPixel, DistanceMemo& memo) {
  Offset start{0, 0};
  if (coarse != nullptr) {
    // The coarse tile under this tile's centre and its nearer neighbours
    // across and down.
    const int centreX = (x0 + tileSize / 2) / 2;
    const int centreY = (y0 + tileSize / 2) / 2;
    const int cx = std::min(centreX / coarse->tileSize, coarse->tilesX - 1);
    const int cy = std::min(centreY / coarse->tileSize, coarse->tilesY - 1);
    const int nx = std::clamp(cx + (centreX % coarse->tileSize < coarse->tileSize / 2 ? -1 : 1),
                              0, coarse->tilesX - 1);
    const int ny = std::clamp(cy + (centreY % coarse->tileSize < coarse->tileSize / 2 ? -1 : 1),
                              0, coarse->tilesY - 1);
    const Offset candidates[3] = {coarse->offsets[static_cast<size_t>(cy) * coarse->tilesX + cx],
                                  coarse->offsets[static_cast<size_t>(cy) * coarse->tilesX + nx],
                                  coarse->offsets[static_cast<size_t>(ny) * coarse->tilesX + cx]};
    memo.Restart({2 * candidates[0].x, 2 * candidates[0].y});
    double best = std::numeric_limits<double>::max();
    for (const Offset& candidate : candidates) {
      const double d =
          memo.Distance(ref, alt, x0, y0, tileSize, 2 * candidate.x, 2 * candidate.y);
      if (d < best) {
        best = d;
        start = {2 * candidate.x, 2 * candidate.y};
      }
    }
    if (prior != nullptr) {
      // Where a fine pattern repeats, the neighbours' displacements may all
      // sit a period off; the model fitted where the pattern was blurred
      // away does not.
      const Displacement p = prior->At(TileCentre(x0 / tileSize, ref.width, tileSize),
                                       TileCentre(y0 / tileSize, ref.height, tileSize));
      const Offset predicted{static_cast<int>(std::lround(p.x)),
                             static_cast<int>(std::lround(p.y))};
      if (predicted.x != start.x || predicted.y != start.y) {
        const double d = memo.Distance(ref, alt, x0, y0, tileSize, predicted.x, predicted.y);
        if (d < best) {
          best = d;
          start = predicted;
        }
      }
    }
  } else {
    memo.Restart(start);
  }
  Offset bestOffset = start;
  double best = std::numeric_limits<double>::max();
  // A best match on the window's border may lie beyond it (the coarser
  // level can miss by more than the radius where fine detail aliases
  // there): the window follows it a few times.
  for (int walk = 0; walk <= kWalks; ++walk) {
    const Offset centre = bestOffset;
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (walk > 0 && std::abs(dx) <= radius - 1 && std::abs(dy) <= radius - 1 && radius > 1) {
          continue;
        }
        const double d = memo.Distance(ref, alt, x0, y0, tileSize, centre.x + dx, centre.y + dy);
        // Ties keep the smaller move.
        if (d < best || (d == best && std::abs(centre.x + dx) + std::abs(centre.y + dy) <
                                          std::abs(bestOffset.x) + std::abs(bestOffset.y))) {
          best = d;
          bestOffset = {centre.x + dx, centre.y + dy};
        }
      }
    }
    if (std::abs(bestOffset.x - centre.x) < radius && std::abs(bestOffset.y - centre.y) < radius) {
      break;
    }
  }
  SearchResult result{bestOffset, best,
                      {static_cast<float>(bestOffset.x), static_cast<float>(bestOffset.y)}};
  if (subPixel) {
    auto at = [&](int dx, int dy) LOWLIGHT_INLINE_LAMBDA {
      return memo.Distance(ref, alt, x0, y0, tileSize, bestOffset.x + dx, bestOffset.y + dy);
    };
    result.subPixel.x += ParabolaVertex(at(-1, 0), best, at(1, 0));
    result.subPixel.y += ParabolaVertex(at(0, -1), best, at(0, 1));
  }
  return result;
}

// One level's search over all its tiles.
template <typename Sample>
struct LevelSearch {
  LevelView<Sample> reference;
  LevelView<Sample> alternate;
  int tileSize;
  int radius;
  int tilesX;
  const CoarseLevel* coarse;  // null at the coarsest level
  const MotionModel* prior;   // null until a coarser level fitted one
  // Only tiles whose column and row are multiples of this are searched.
  int stride;
  Offset* offsets;
  TileEstimate* estimates;  // null but at the levels a model is fitted to
};

template <typename Sample>
LOWLIGHT_INLINE void SearchRows(const LevelSearch<Sample>& job, int begin, int end) {
  DistanceMemo memo;
  for (int tileY = begin; tileY < end; ++tileY) {
    if (tileY % job.stride != 0) continue;
    for (int tileX = 0; tileX < job.tilesX; tileX += job.stride) {
      const int x0 = tileX * job.tileSize;
      const int y0 = tileY * job.tileSize;
      const SearchResult found = SearchTile(job.reference, job.alternate, x0, y0, job.tileSize,
                                            job.radius, job.coarse, job.prior,
                                            job.estimates != nullptr, memo);
      const size_t index = static_cast<size_t>(tileY) * job.tilesX + tileX;
      job.offsets[index] = found.offset;
      if (job.estimates != nullptr) {
        job.estimates[index] = {
            found.offset, found.distance, found.subPixel,
            TileMean(job.reference, x0, y0, job.tileSize),
            (std::min(x0 + job.tileSize, job.reference.width) - x0) *
                (std::min(y0 + job.tileSize, job.reference.height) - y0),
            -1.0};
      }
    }
  }
}

// The clones: everything a search calls is inlined into them.
LOWLIGHT_SIMD_CLONES
void SearchRowsOfBytes(const LevelSearch<uint8_t>& job, int begin, int end) {
  SearchRows(job, begin, end);
}

LOWLIGHT_SIMD_CLONES
void SearchRowsOfFloats(const LevelSearch<float>& job, int begin, int end) {
  SearchRows(job, begin, end);
}

void SearchLevel(const LevelSearch<uint8_t>& job, int tilesY, int threads) {
  ParallelRows(tilesY, kTileRowsPerTask, threads,
               [&](int begin, int end, int) { SearchRowsOfBytes(job, begin, end); });
}

void SearchLevel(const LevelSearch<float>& job, int tilesY, int threads) {
  ParallelRows(tilesY, kTileRowsPerTask, threads,
               [&](int begin, int end, int) { SearchRowsOfFloats(job, begin, end); });
}

// The full-resolution pass: each tile takes the model, or its own
// displacement where that matches clearly better.
struct FinestPass {
  LevelView<uint8_t> reference;
  LevelView<uint8_t> alternate;
  const MotionModel* model;
  bool subPixel;
  const float* varianceTable;
  int tilesX;
  // Tiles on this grid were searched for the model's fit and `estimates`
  // holds them; the rest are searched only where neither the
  // half-resolution search (the same tile grid) nor the pixels agree with
  // the model.
  int stride;
  const TileEstimate* estimates;
  const CoarseLevel* coarse;
  // The typical tile's distance at the model, in noise-only means (the
  // noise model's error and what the whole pixels next to the model miss),
  // or negative where the model matches clearly worse than the tiles' own
  // displacements (a scene whose fine pattern repeats can mislead the fit):
  // then every tile whose half-resolution match disagrees is searched.
  double typical;
  Displacement* tiles;
  const MotionModel* prior;
};

LOWLIGHT_INLINE void ChooseRows(const FinestPass& job, int begin, int end) {
  constexpr int kTile = DisplacementField::kTileSize;
  DistanceMemo memo;
  const LevelView<uint8_t>& ref = job.reference;
  const LevelView<uint8_t>& alt = job.alternate;
  for (int tileY = begin; tileY < end; ++tileY) {
    for (int tileX = 0; tileX < job.tilesX; ++tileX) {
      const size_t index = static_cast<size_t>(tileY) * job.tilesX + tileX;
      const int x0 = tileX * kTile;
      const int y0 = tileY * kTile;
      Displacement model =
          job.model->At(TileCentre(tileX, ref.width), TileCentre(tileY, ref.height));
      if (!job.subPixel) model = {std::round(model.x), std::round(model.y)};
      job.tiles[index] = model;
      const bool fitted = tileX % job.stride == 0 && tileY % job.stride == 0;
      // A tile whose half-resolution match agrees with the model to within
      // the half pixel that level cannot tell, or that matches at the model
      // within the noise, takes the model without a search of its own: its
      // own best could beat the model by the margin below only through
      // noise.
      if (!fitted) {
        const Offset coarse = job.coarse->offsets[index];
        if (std::fabs(2.0f * coarse.x - model.x) <= MotionFitter::kInlierDistance &&
            std::fabs(2.0f * coarse.y - model.y) <= MotionFitter::kInlierDistance) {
          continue;
        }
      }
      // A noise-only distance of n pixels has a mean of 2 v n and a
      // deviation of 2 v sqrt(2 n).
      const int columns = std::min(kTile, ref.width - x0);
      const int rows = std::min(kTile, ref.height - y0);
      const double pixels = static_cast<double>(columns) * rows;
      const float brightness = TileMean(ref, x0, y0, kTile);
      const double variance = job.varianceTable[static_cast<int>(brightness + 0.5f)];
      const double deviation = 2.0 * variance * std::sqrt(2.0 * pixels);
      const int left = static_cast<int>(std::floor(model.x));
      const int top = static_cast<int>(std::floor(model.y));
      const int nearestX = static_cast<int>(std::lround(model.x));
      const int nearestY = static_cast<int>(std::lround(model.y));
      double nearest = -1.0;
      SearchResult own;
      if (fitted) {
        const TileEstimate& estimate = job.estimates[index];
        own = {estimate.offset, estimate.distance, estimate.subPixel};
        nearest = estimate.atModel;
      } else {
        if (job.typical >= 0.0) {
          nearest = TileDistance(ref, alt, x0, y0, kTile, nearestX, nearestY);
          if (nearest <=
              job.typical * 2.0 * variance * pixels + kModelMatchDeviations * deviation) {
            continue;
          }
        }
        own = SearchTile(ref, alt, x0, y0, kTile, kFinestRadius, job.coarse, job.prior, true,
                         memo);
      }
      if (std::fabs(own.offset.x - model.x) <= MotionFitter::kInlierDistance &&
          std::fabs(own.offset.y - model.y) <= MotionFitter::kInlierDistance) {
        continue;
      }
      // The model's distance at the best of the four whole pixels around
      // it, against the tile's own best.
      const double margin = kOwnMotionDeviations * deviation;
      double modelDistance = std::numeric_limits<double>::max();
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const bool known = nearest >= 0.0 && left + dx == nearestX && top + dy == nearestY;
          modelDistance = std::min(
              modelDistance,
              known ? nearest : TileDistance(ref, alt, x0, y0, kTile, left + dx, top + dy));
        }
      }
      if (own.distance + margin < modelDistance) {
        job.tiles[index] = job.subPixel ? own.subPixel
                                        : Displacement{static_cast<float>(own.offset.x),
                                                       static_cast<float>(own.offset.y)};
      }
    }
  }
}

LOWLIGHT_SIMD_CLONES
void ChooseRowsOfBytes(const FinestPass& job, int begin, int end) {
  ChooseRows(job, begin, end);
}

}  // namespace

void TileAligner::Align(const LumaPyramid& reference, const LumaPyramid& alternate, bool subPixel,
                        const float* varianceTable, int threads, DisplacementField& field) {
  constexpr int kTile = DisplacementField::kTileSize;
  const PlaneView& base = reference.base();
  const int levels = std::min(reference.levels(), alternate.levels());
  field.tilesX = (base.width + kTile - 1) / kTile;
  field.tilesY = (base.height + kTile - 1) / kTile;
  const size_t tiles = static_cast<size_t>(field.tilesX) * field.tilesY;
  field.tiles.assign(tiles, Displacement{});
  estimates_.resize(tiles);
  // The model needs a few thousand tiles, not every one: the full
  // resolution, which costs as much as all other levels together, is
  // searched on a sparse grid of tiles for it (every tile where the frame
  // is too small for a coarser level to tell the others).
  const int stride =
      levels > 1 ? std::max(2, static_cast<int>(std::sqrt(static_cast<double>(tiles) / kFitTiles)))
                 : 1;
  havePrior_ = false;

  for (int level = levels - 1; level >= 0; --level) {
    const int tileSize = level == 0 ? kTile : kCoarseTileSize;
    const int radius = level == levels - 1 ? kCoarsestRadius
                       : level == 0        ? kFinestRadius
                       : level == 1        ? kHalfResolutionRadius
                                           : kMiddleRadius;
    const int width = level == 0 ? base.width : reference.level(level).width();
    const int height = level == 0 ? base.height : reference.level(level).height();
    const CoarseLevel coarse{coarse_.offsets.data(), coarse_.tileSize, coarse_.tilesX,
                             coarse_.tilesY};
    const CoarseLevel* const from = level < levels - 1 ? &coarse : nullptr;
    fine_.tileSize = tileSize;
    fine_.tilesX = (width + tileSize - 1) / tileSize;
    fine_.tilesY = (height + tileSize - 1) / tileSize;
    const MotionModel* const prior = havePrior_ ? &prior_ : nullptr;
    if (level == 0) {
      // The half-resolution level's tiles stay in coarse_ for the pass
      // below; the full resolution's sparse results go to estimates_.
      fine_.offsets.resize(tiles);
      SearchLevel(LevelSearch<uint8_t>{ViewOf(base), ViewOf(alternate.base()), tileSize, radius,
                                       fine_.tilesX, from, prior, stride, fine_.offsets.data(),
                                       estimates_.data()},
                  fine_.tilesY, threads);
      break;
    }
    fine_.offsets.assign(static_cast<size_t>(fine_.tilesX) * fine_.tilesY, Offset{0, 0});
    // Sub-pixel estimates only on the level the first model is fitted to.
    if (!havePrior_) coarseEstimates_.resize(fine_.offsets.size());
    SearchLevel(LevelSearch<float>{ViewOf(reference.level(level)), ViewOf(alternate.level(level)),
                                   tileSize, radius, fine_.tilesX, from, prior, 1,
                                   fine_.offsets.data(),
                                   havePrior_ ? nullptr : coarseEstimates_.data()},
                fine_.tilesY, threads);
    if (havePrior_) {
      prior_ = Finer(prior_);
    } else {
      FitCoarse(reference.level(level), alternate.level(level), level, varianceTable, threads);
    }
    std::swap(coarse_, fine_);
  }

  FitModel(base, alternate.base(), stride, varianceTable, field.tilesX, field.tilesY, threads);

  const CoarseLevel halfResolution{coarse_.offsets.data(), coarse_.tileSize, coarse_.tilesX,
                                   coarse_.tilesY};
  const FinestPass pass{ViewOf(base),
                        ViewOf(alternate.base()),
                        &model_,
                        subPixel,
                        varianceTable,
                        field.tilesX,
                        stride,
                        estimates_.data(),
                        levels > 1 ? &halfResolution : nullptr,
                        ModelTrust(base, alternate.base(), stride, varianceTable, field.tilesX,
                                   field.tilesY, threads),
                        field.tiles.data(),
                        havePrior_ ? &prior_ : nullptr};
  ParallelRows(field.tilesY, kTileRowsPerTask, threads,
               [&](int begin, int end, int) { ChooseRowsOfBytes(pass, begin, end); });
}

double TileAligner::ModelTrust(const PlaneView& reference, const PlaneView& alternate,
                               int stride, const float* varianceTable, int tilesX, int tilesY,
                               int threads) {
  constexpr int kTile = DisplacementField::kTileSize;
  const LevelView<uint8_t> ref = ViewOf(reference);
  const LevelView<uint8_t> alt = ViewOf(alternate);
  // The mean of a noise-only distance over the tile.
  auto noiseMean = [varianceTable](const TileEstimate& estimate) {
    return 2.0 * varianceTable[static_cast<int>(estimate.brightness + 0.5f)] * estimate.pixels;
  };
  // The distances on the workers, each tile into its own estimate; the
  // ratios after them in the tiles' order.
  ParallelRows((tilesY + stride - 1) / stride, kTileRowsPerTask, threads,
               [&](int begin, int end, int) {
                 for (int tileY = begin * stride; tileY < end * stride; tileY += stride) {
                   for (int tileX = 0; tileX < tilesX; tileX += stride) {
                     TileEstimate& estimate =
                         estimates_[static_cast<size_t>(tileY) * tilesX + tileX];
                     if (noiseMean(estimate) <= 0.0) continue;
                     const Displacement model = model_.At(TileCentre(tileX, reference.width),
                                                          TileCentre(tileY, reference.height));
                     estimate.atModel =
                         TileDistance(ref, alt, tileX * kTile, tileY * kTile, kTile,
                                      static_cast<int>(std::lround(model.x)),
                                      static_cast<int>(std::lround(model.y)));
                   }
                 }
               });
  ratios_.clear();
  ownRatios_.clear();
  for (int tileY = 0; tileY < tilesY; tileY += stride) {
    for (int tileX = 0; tileX < tilesX; tileX += stride) {
      const TileEstimate& estimate = estimates_[static_cast<size_t>(tileY) * tilesX + tileX];
      const double mean = noiseMean(estimate);
      if (mean <= 0.0) continue;
      ratios_.push_back(static_cast<float>(estimate.atModel / mean));
      ownRatios_.push_back(static_cast<float>(estimate.distance / mean));
    }
  }
  if (ratios_.empty()) return -1.0;
  auto median = [](std::vector<float>& values) {
    const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return static_cast<double>(*middle);
  };
  const double typical = median(ratios_);
  // A deviation of a whole tile's noise-only distance, in means.
  const double deviation = std::sqrt(2.0 / (kTile * kTile));
  return typical <= median(ownRatios_) + kTrustDeviations * deviation ? typical : -1.0;
}

void TileAligner::FitModel(const PlaneView& reference, const PlaneView& alternate, int stride,
                           const float* varianceTable, int tilesX, int tilesY, int threads) {
  motions_.clear();
  std::vector<size_t>& fitted = fitted_;
  fitted.clear();
  for (int tileY = 0; tileY < tilesY; tileY += stride) {
    for (int tileX = 0; tileX < tilesX; tileX += stride) {
      const size_t index = static_cast<size_t>(tileY) * tilesX + tileX;
      motions_.push_back({TileCentre(tileX, reference.width), TileCentre(tileY, reference.height),
                          estimates_[index].subPixel});
      fitted.push_back(index);
    }
  }
  FitFinest(reference.width, reference.height);
  // Tiles that follow the model and match within the noise there (no
  // occlusion, no object entering) refine it.
  inliers_.assign(estimates_.size(), false);
  for (size_t i = 0; i < fitted.size(); ++i) {
    const TileEstimate& estimate = estimates_[fitted[i]];
    const Displacement m = model_.At(motions_[i].centreX, motions_[i].centreY);
    const double pixels = static_cast<double>(estimate.pixels);
    const double noise = 2.0 * varianceTable[static_cast<int>(estimate.brightness + 0.5f)];
    inliers_[fitted[i]] =
        std::fabs(estimate.subPixel.x - m.x) <= MotionFitter::kInlierDistance &&
        std::fabs(estimate.subPixel.y - m.y) <= MotionFitter::kInlierDistance &&
        estimate.distance <= noise * (pixels + kMatchDeviations * std::sqrt(2.0 * pixels));
  }
  fitter_.Refine(reference, alternate, inliers_, tilesX, varianceTable, threads, model_);
}

void TileAligner::FitCoarse(const FloatPlane& reference, const FloatPlane& alternate, int level,
                            const float* varianceTable, int threads) {
  // A model fitted to a handful of tiles (a tiny level) would only mislead
  // the finer levels.
  if (fine_.offsets.size() < static_cast<size_t>(kPriorTiles)) return;
  motions_.clear();
  for (int tileY = 0; tileY < fine_.tilesY; ++tileY) {
    for (int tileX = 0; tileX < fine_.tilesX; ++tileX) {
      motions_.push_back(
          {TileCentre(tileX, reference.width(), fine_.tileSize),
           TileCentre(tileY, reference.height(), fine_.tileSize),
           coarseEstimates_[static_cast<size_t>(tileY) * fine_.tilesX + tileX].subPixel});
    }
  }
  prior_ = fitter_.Fit(motions_, reference.width(), reference.height());
  // The tiles' parabolas lean towards whole pixels, which a coarse pixel
  // magnifies at full resolution; the level's pixels do not. Each 2 x 2
  // halving quarters the noise variance.
  fitter_.Refine(reference, alternate, varianceTable, std::ldexp(1.0, -2 * level), threads,
                 prior_);
  prior_ = Finer(prior_);
  havePrior_ = true;
}

void TileAligner::FitFinest(int width, int height) {
  // Only the tiles near the coarser levels' model take part: where a fine
  // pattern repeats, the tiles' best matches spread over its periods, and
  // a fit to all of them can settle on any one of those.
  if (!havePrior_) {
    model_ = fitter_.Fit(motions_, width, height);
    return;
  }
  for (float window = kPriorWindow; window <= kPriorReach; window *= 2.0f) {
    nearPrior_.clear();
    for (const TileMotion& tile : motions_) {
      const Displacement p = prior_.At(tile.centreX, tile.centreY);
      if (std::fabs(tile.displacement.x - p.x) <= window &&
          std::fabs(tile.displacement.y - p.y) <= window) {
        nearPrior_.push_back(tile);
      }
    }
    if (nearPrior_.size() >= static_cast<size_t>(kPriorTiles)) break;
  }
  model_ = nearPrior_.size() < static_cast<size_t>(kPriorTiles)
               ? prior_
               : fitter_.Fit(nearPrior_, width, height);
}

}  // namespace lowlight
