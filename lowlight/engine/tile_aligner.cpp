#include "lowlight/engine/tile_aligner.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {

namespace {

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
// is lower by this many deviations of a noise-only distance.
constexpr double kOwnMotionDeviations = 3.0;
// A tile matches within the noise where its distance exceeds the mean of a
// noise-only distance by at most this many deviations of it (generous:
// the noise model may be a little low).
constexpr double kMatchDeviations = 6.0;

template <typename Sample>
struct LevelView {
  const Sample* data;
  ptrdiff_t stride;
  int width;
  int height;
  const Sample* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
};

LevelView<uint8_t> ViewOf(const PlaneView& plane) {
  return {plane.data, plane.pitch, plane.width, plane.height};
}

LevelView<float> ViewOf(const FloatPlane& plane) {
  return {plane.Row(0), plane.width(), plane.width(), plane.height()};
}

// Sum of squared differences between a reference tile and the alternate
// moved by (dx, dy); alternate samples beyond the edge repeat the edge.
// Float sums run in kLanes partial sums, one per column modulo kLanes, so
// that they vectorise (a single running float sum would not).
constexpr int kLanes = 8;

template <typename Sample>
LOWLIGHT_INLINE double TileDistance(const LevelView<Sample>& reference, const LevelView<Sample>& alternate,
                           int x0, int y0, int size, int dx, int dy) {
  using Difference = std::conditional_t<std::is_integral_v<Sample>, int32_t, float>;
  const int x1 = std::min(x0 + size, reference.width);
  const int y1 = std::min(y0 + size, reference.height);
  const bool inside = x0 + dx >= 0 && x1 + dx <= alternate.width;
  Difference lanes[kLanes] = {};
  for (int y = y0; y < y1; ++y) {
    const Sample* ref = reference.Row(y) + x0;
    const Sample* alt = alternate.Row(std::clamp(y + dy, 0, alternate.height - 1));
    const int columns = x1 - x0;
    if (inside && std::is_integral_v<Sample>) {
      // Integer sums vectorise as they are.
      const Sample* shifted = alt + x0 + dx;
      Difference row = 0;
      for (int x = 0; x < columns; ++x) {
        const Difference d = static_cast<Difference>(ref[x]) - static_cast<Difference>(shifted[x]);
        row += d * d;
      }
      lanes[0] += row;
    } else if (inside) {
      const Sample* shifted = alt + x0 + dx;
      int x = 0;
      for (; x + kLanes <= columns; x += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
          const Difference d = static_cast<Difference>(ref[x + lane]) -
                               static_cast<Difference>(shifted[x + lane]);
          lanes[lane] += d * d;
        }
      }
      for (; x < columns; ++x) {
        const Difference d = static_cast<Difference>(ref[x]) - static_cast<Difference>(shifted[x]);
        lanes[0] += d * d;
      }
    } else {
      for (int x = 0; x < columns; ++x) {
        const Difference d =
            static_cast<Difference>(ref[x]) -
            static_cast<Difference>(alt[std::clamp(x0 + x + dx, 0, alternate.width - 1)]);
        lanes[x % kLanes] += d * d;
      }
    }
  }
  double total = 0.0;
  for (const Difference lane : lanes) total += static_cast<double>(lane);
  return total;
}

LOWLIGHT_SIMD_CLONES
double TileDistanceBytes(const LevelView<uint8_t>& reference, const LevelView<uint8_t>& alternate,
                         int x0, int y0, int size, int dx, int dy) {
  return TileDistance(reference, alternate, x0, y0, size, dx, dy);
}

LOWLIGHT_SIMD_CLONES
double TileDistanceFloats(const LevelView<float>& reference, const LevelView<float>& alternate,
                          int x0, int y0, int size, int dx, int dy) {
  return TileDistance(reference, alternate, x0, y0, size, dx, dy);
}

double TileDistanceOf(const LevelView<uint8_t>& reference, const LevelView<uint8_t>& alternate,
                      int x0, int y0, int size, int dx, int dy) {
  return TileDistanceBytes(reference, alternate, x0, y0, size, dx, dy);
}

double TileDistanceOf(const LevelView<float>& reference, const LevelView<float>& alternate, int x0,
                      int y0, int size, int dx, int dy) {
  return TileDistanceFloats(reference, alternate, x0, y0, size, dx, dy);
}

// Mean of the reference tile at (x0, y0), cut by the frame's edge.
float TileMean(const LevelView<uint8_t>& plane, int x0, int y0, int size) {
  const int x1 = std::min(x0 + size, plane.width);
  const int y1 = std::min(y0 + size, plane.height);
  int sum = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = plane.Row(y);
    for (int x = x0; x < x1; ++x) sum += row[x];
  }
  return static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
}

float TileMean(const LevelView<float>&, int, int, int) { return 0.0f; }

// The centre of tile `index` along an axis of `length` pixels.
float TileCentre(int index, int length, int tileSize = DisplacementField::kTileSize) {
  const int begin = index * tileSize;
  const int end = std::min(begin + tileSize, length);
  return 0.5f * static_cast<float>(begin + end - 1);
}

// Vertex of the parabola through the distances one step to either side,
// kept within half a pixel.
float Vertex(double before, double centre, double after) {
  const double curvature = before - 2.0 * centre + after;
  if (curvature <= 0.0) return 0.0f;
  return static_cast<float>(std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5));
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

}  // namespace

void TileAligner::Align(const LumaPyramid& reference, const LumaPyramid& alternate, bool subPixel,
                        const float* varianceTable, int threads, DisplacementField& field) {
  const int levels = std::min(reference.levels(), alternate.levels());
  bool haveCoarse = false;
  havePrior_ = false;
  for (int level = levels - 1; level >= 0; --level) {
    const int tileSize = level == 0 ? DisplacementField::kTileSize : kCoarseTileSize;
    const int radius =
        level == levels - 1 ? kCoarsestRadius
        : level == 0        ? kFinestRadius
        : level == 1        ? kHalfResolutionRadius
                            : kMiddleRadius;
    const int width = level == 0 ? reference.base().width : reference.level(level).width();
    const int height = level == 0 ? reference.base().height : reference.level(level).height();
    fine_.tileSize = tileSize;
    fine_.tilesX = (width + tileSize - 1) / tileSize;
    fine_.tilesY = (height + tileSize - 1) / tileSize;
    fine_.offsets.assign(static_cast<size_t>(fine_.tilesX) * fine_.tilesY, Offset{0, 0});
    if (level == 0) {
      field.tilesX = fine_.tilesX;
      field.tilesY = fine_.tilesY;
      field.tiles.assign(fine_.offsets.size(), Displacement{});
      results_.resize(fine_.offsets.size());
    } else {
      motions_.resize(fine_.offsets.size());
    }

    auto search = [&](const auto& ref, const auto& alt) {
      ParallelRows(fine_.tilesY, 4, threads, [&](int begin, int end, int) {
        for (int tileY = begin; tileY < end; ++tileY) {
          for (int tileX = 0; tileX < fine_.tilesX; ++tileX) {
            const int x0 = tileX * tileSize;
            const int y0 = tileY * tileSize;
            auto distance = [&](int dx, int dy) {
              return TileDistanceOf(ref, alt, x0, y0, tileSize, dx, dy);
            };
            Offset start{0, 0};
            if (haveCoarse) {
              // The coarse tile under this tile's centre and its nearer
              // neighbours across and down.
              const int centreX = (x0 + tileSize / 2) / 2;
              const int centreY = (y0 + tileSize / 2) / 2;
              const int cx = std::min(centreX / coarse_.tileSize, coarse_.tilesX - 1);
              const int cy = std::min(centreY / coarse_.tileSize, coarse_.tilesY - 1);
              const int nx = std::clamp(
                  cx + (centreX % coarse_.tileSize < coarse_.tileSize / 2 ? -1 : 1), 0,
                  coarse_.tilesX - 1);
              const int ny = std::clamp(
                  cy + (centreY % coarse_.tileSize < coarse_.tileSize / 2 ? -1 : 1), 0,
                  coarse_.tilesY - 1);
              const Offset candidates[3] = {
                  coarse_.offsets[static_cast<size_t>(cy) * coarse_.tilesX + cx],
                  coarse_.offsets[static_cast<size_t>(cy) * coarse_.tilesX + nx],
                  coarse_.offsets[static_cast<size_t>(ny) * coarse_.tilesX + cx]};
              double best = std::numeric_limits<double>::max();
              for (const Offset& candidate : candidates) {
                const double d = distance(2 * candidate.x, 2 * candidate.y);
                if (d < best) {
                  best = d;
                  start = {2 * candidate.x, 2 * candidate.y};
                }
              }
              if (havePrior_) {
                // Where a fine pattern repeats, the neighbours' displacements
                // may all sit a period off; the coarser level's motion
                // model, fitted where the pattern was blurred away, does not.
                const Displacement p = prior_.At(TileCentre(tileX, width, tileSize),
                                                 TileCentre(tileY, height, tileSize));
                const Offset predicted{static_cast<int>(std::lround(p.x)),
                                       static_cast<int>(std::lround(p.y))};
                if (predicted.x != start.x || predicted.y != start.y) {
                  const double d = distance(predicted.x, predicted.y);
                  if (d < best) {
                    best = d;
                    start = predicted;
                  }
                }
              }
            }
            Offset bestOffset = start;
            double best = std::numeric_limits<double>::max();
            // A best match on the window's border may lie beyond it (the
            // coarser level can miss by more than the radius where fine
            // detail aliases there): the window follows it a few times.
            for (int walk = 0; walk <= kWalks; ++walk) {
              const Offset centre = bestOffset;
              for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                  if (walk > 0 && std::abs(dx) <= radius - 1 && std::abs(dy) <= radius - 1 &&
                      radius > 1) {
                    continue;
                  }
                  const double d = distance(centre.x + dx, centre.y + dy);
                  // Ties keep the smaller move.
                  if (d < best ||
                      (d == best && std::abs(centre.x + dx) + std::abs(centre.y + dy) <
                                        std::abs(bestOffset.x) + std::abs(bestOffset.y))) {
                    best = d;
                    bestOffset = {centre.x + dx, centre.y + dy};
                  }
                }
              }
              if (std::abs(bestOffset.x - centre.x) < radius &&
                  std::abs(bestOffset.y - centre.y) < radius) {
                break;
              }
            }
            const size_t index = static_cast<size_t>(tileY) * fine_.tilesX + tileX;
            fine_.offsets[index] = bestOffset;
            // Sub-pixel estimates only where a model is fitted to them.
            if (level > 0 && havePrior_) continue;
            Displacement result{static_cast<float>(bestOffset.x),
                                static_cast<float>(bestOffset.y)};
            result.x += Vertex(distance(bestOffset.x - 1, bestOffset.y), best,
                               distance(bestOffset.x + 1, bestOffset.y));
            result.y += Vertex(distance(bestOffset.x, bestOffset.y - 1), best,
                               distance(bestOffset.x, bestOffset.y + 1));
            if (level == 0) {
              results_[index] = {bestOffset, best, result, TileMean(ref, x0, y0, tileSize),
                                 (std::min(x0 + tileSize, ref.width) - x0) *
                                     (std::min(y0 + tileSize, ref.height) - y0)};
            } else {
              motions_[index] = {TileCentre(tileX, width, tileSize),
                                 TileCentre(tileY, height, tileSize), result};
            }
          }
        }
      });
    };
    if (level == 0) {
      search(ViewOf(reference.base()), ViewOf(alternate.base()));
    } else {
      search(ViewOf(reference.level(level)), ViewOf(alternate.level(level)));
      if (havePrior_) {
        prior_ = Finer(prior_);
      } else {
        FitCoarse(reference.level(level), alternate.level(level), level, varianceTable);
      }
    }
    std::swap(coarse_, fine_);
    haveCoarse = true;
  }
  Regularise(reference.base(), alternate.base(), subPixel, varianceTable, threads, field);
}

void TileAligner::Regularise(const PlaneView& reference, const PlaneView& alternate, bool subPixel,
                             const float* varianceTable, int threads, DisplacementField& field) {
  constexpr int kTile = DisplacementField::kTileSize;
  const int tilesX = field.tilesX;
  const int tilesY = field.tilesY;
  motions_.clear();
  for (int tileY = 0; tileY < tilesY; ++tileY) {
    for (int tileX = 0; tileX < tilesX; ++tileX) {
      const TileResult& result = results_[static_cast<size_t>(tileY) * tilesX + tileX];
      motions_.push_back({TileCentre(tileX, reference.width), TileCentre(tileY, reference.height),
                          result.subPixel});
    }
  }
  FitFinest(reference.width, reference.height);
  // Tiles that follow the model and match within the noise there (no
  // occlusion, no object entering) refine it.
  inliers_.assign(results_.size(), false);
  for (size_t i = 0; i < results_.size(); ++i) {
    const Displacement m = model_.At(motions_[i].centreX, motions_[i].centreY);
    const double pixels = static_cast<double>(results_[i].pixels);
    const double noise = 2.0 * varianceTable[static_cast<int>(results_[i].brightness + 0.5f)];
    inliers_[i] = std::fabs(results_[i].subPixel.x - m.x) <= MotionFitter::kInlierDistance &&
                  std::fabs(results_[i].subPixel.y - m.y) <= MotionFitter::kInlierDistance &&
                  results_[i].distance <=
                      noise * (pixels + kMatchDeviations * std::sqrt(2.0 * pixels));
  }
  fitter_.Refine(reference, alternate, inliers_, tilesX, varianceTable, model_);

  const LevelView<uint8_t> ref = ViewOf(reference);
  const LevelView<uint8_t> alt = ViewOf(alternate);
  ParallelRows(tilesY, 4, threads, [&](int begin, int end, int) {
    for (int tileY = begin; tileY < end; ++tileY) {
      for (int tileX = 0; tileX < tilesX; ++tileX) {
        const size_t index = static_cast<size_t>(tileY) * tilesX + tileX;
        const TileResult& own = results_[index];
        Displacement model = model_.At(motions_[index].centreX, motions_[index].centreY);
        if (!subPixel) model = {std::round(model.x), std::round(model.y)};
        Displacement chosen = model;
        if (std::fabs(own.offset.x - model.x) > MotionFitter::kInlierDistance ||
            std::fabs(own.offset.y - model.y) > MotionFitter::kInlierDistance) {
          // The model's distance at the best of the four whole pixels
          // around it, against the tile's own best: a noise-only distance
          // of n pixels has a mean of 2 v n and a deviation of
          // 2 v sqrt(2 n).
          const int x0 = tileX * kTile;
          const int y0 = tileY * kTile;
          const int columns = std::min(kTile, reference.width - x0);
          const int rows = std::min(kTile, reference.height - y0);
          const double variance = varianceTable[static_cast<int>(own.brightness + 0.5f)];
          const double margin =
              kOwnMotionDeviations * 2.0 * variance * std::sqrt(2.0 * columns * rows);
          const int left = static_cast<int>(std::floor(model.x));
          const int top = static_cast<int>(std::floor(model.y));
          double modelDistance = std::numeric_limits<double>::max();
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              modelDistance = std::min(
                  modelDistance, TileDistanceOf(ref, alt, x0, y0, kTile, left + dx, top + dy));
            }
          }
          if (own.distance + margin < modelDistance) {
            chosen = subPixel ? own.subPixel
                              : Displacement{static_cast<float>(own.offset.x),
                                             static_cast<float>(own.offset.y)};
          }
        }
        field.tiles[index] = chosen;
      }
    }
  });
}

void TileAligner::FitCoarse(const FloatPlane& reference, const FloatPlane& alternate, int level,
                            const float* varianceTable) {
  // A model fitted to a handful of tiles (a tiny level) would only mislead
  // the finer levels.
  if (motions_.size() < static_cast<size_t>(kPriorTiles)) return;
  prior_ = fitter_.Fit(motions_, reference.width(), reference.height());
  // The tiles' parabolas lean towards whole pixels, which a coarse pixel
  // magnifies at full resolution; the level's pixels do not. Each 2 x 2
  // halving quarters the noise variance.
  fitter_.Refine(reference, alternate, varianceTable, std::ldexp(1.0, -2 * level), prior_);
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
  nearPrior_.clear();
  for (const TileMotion& tile : motions_) {
    const Displacement p = prior_.At(tile.centreX, tile.centreY);
    if (std::fabs(tile.displacement.x - p.x) <= kPriorWindow &&
        std::fabs(tile.displacement.y - p.y) <= kPriorWindow) {
      nearPrior_.push_back(tile);
    }
  }
  model_ = nearPrior_.size() < static_cast<size_t>(kPriorTiles)
               ? prior_
               : fitter_.Fit(nearPrior_, width, height);
}

}  // namespace lowlight
