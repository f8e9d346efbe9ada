#include "lowlight/engine/global_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "lowlight/engine/cubic_weights.h"
#include "lowlight/engine/level_view.h"
#include "lowlight/engine/parallel_rows.h"

namespace lowlight {

namespace {

constexpr int kIterations = 6;
// Tukey's biweight cut-off in robust deviations (95 % efficiency on
// Gaussian residuals).
constexpr double kTukey = 4.685;
// The tiles' own sub-pixel estimates scatter by a tenth of a pixel even
// where they agree: below that the spread is no measure of outliers.
constexpr double kMinimumScale = 0.1;
// The affine map must shrink the residual spread by this factor and move
// some corner of the frame by this many pixels against the translation.
constexpr double kAffineGain = 0.8;
constexpr double kAffineReach = 0.25;
constexpr int kMinimumTilesForAffine = 12;
// Samples per refinement step, and steps. Started from the coarse levels'
// model the steps shrink within a few; where a pattern's direction leaves
// the pixels almost blind (along stripes) further steps only creep along
// the interpolation's bias, a few thousandths of a pixel each.
constexpr long kRefineSamples = 40000;
constexpr int kRefineSteps = 8;
constexpr double kConverged = 2e-3;
// A parameter within this many standard errors of zero (or of a whole
// pixel), or closer than kSnapFloor, is taken as exactly that: a move of a
// hundredth of a pixel is below what the pixels can tell, and resampling
// for it would only blur.
constexpr double kSnapErrors = 4.0;
constexpr double kSnapFloor = 0.02;
// A pixel whose difference exceeds this many noise deviations of a
// difference is an occlusion or a moving edge and left out.
constexpr double kOutlierDeviations = 4.0;

double Median(std::vector<float>& values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

using Matrix = std::array<std::array<double, 6>, 6>;
using Vector = std::array<double, 6>;

// Solves the n x n (n <= 6) system m * x = b by Gaussian elimination with
// partial pivoting, destroying m and b; false when singular.
bool Solve(Matrix& m, Vector& b, Vector& x, int n) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    if (std::fabs(m[pivot][col]) < 1e-12) return false;
    std::swap(m[col], m[pivot]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < n; ++row) {
      const double f = m[row][col] / m[col][col];
      for (int k = col; k < n; ++k) m[row][k] -= f * m[col][k];
      b[row] -= f * b[col];
    }
  }
  for (int row = n - 1; row >= 0; --row) {
    double sum = b[row];
    for (int k = row + 1; k < n; ++k) sum -= m[row][k] * x[k];
    x[row] = sum / m[row][row];
  }
  return true;
}

// Catmull-Rom sample of a plane; the caller keeps (x, y) at least one
// sample inside the first and two inside the last row and column.
template <typename Plane>
float CubicAt(const Plane& plane, double x, double y) {
  const int ix = static_cast<int>(std::floor(x));
  const int iy = static_cast<int>(std::floor(y));
  float wx[4];
  float wy[4];
  CubicWeights(static_cast<float>(x - ix), wx);
  CubicWeights(static_cast<float>(y - iy), wy);
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const auto* row = plane.Row(iy - 1 + k) + ix - 1;
    sum += wy[k] * (wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3]);
  }
  return sum;
}

// The samples one and two after x less those one and two before it, along
// a row and along column x.
template <typename Sample>
inline auto RowPairs(const Sample* row, int x) {
  return row[x + 2] + row[x + 1] - row[x - 1] - row[x - 2];
}

template <typename Plane>
inline auto ColumnPairs(const Plane& plane, int x, int y) {
  return plane.Row(y + 2)[x] + plane.Row(y + 1)[x] - plane.Row(y - 1)[x] - plane.Row(y - 2)[x];
}

}  // namespace

MotionModel MotionFitter::Fit(const std::vector<TileMotion>& tiles, int width, int height) {
  MotionModel model;
  model.centreX = 0.5 * width;
  model.centreY = 0.5 * height;
  const size_t n = tiles.size();
  if (n == 0) return model;
  residuals_.resize(n);
  weights_.resize(n);

  for (int axis = 0; axis < 2; ++axis) {
    for (size_t i = 0; i < n; ++i) {
      residuals_[i] = axis == 0 ? tiles[i].displacement.x : tiles[i].displacement.y;
    }
    (axis == 0 ? model.x : model.y)[0] = Median(residuals_);
  }
  // Robust scale of the residuals and the biweights from it; returns the
  // scale.
  auto reweight = [&](const MotionModel& m) {
    for (size_t i = 0; i < n; ++i) {
      const Displacement d = m.At(tiles[i].centreX, tiles[i].centreY);
      residuals_[i] = std::hypot(tiles[i].displacement.x - d.x, tiles[i].displacement.y - d.y);
    }
    std::vector<float>& sorted = weights_;
    sorted = residuals_;
    const double scale = std::max(kMinimumScale, 1.4826 * Median(sorted));
    for (size_t i = 0; i < n; ++i) {
      const double r = residuals_[i] / (kTukey * scale);
      weights_[i] = r < 1.0 ? static_cast<float>((1.0 - r * r) * (1.0 - r * r)) : 0.0f;
    }
    return scale;
  };

  double translationScale = 0.0;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    translationScale = reweight(model);
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < n; ++i) {
      sw += weights_[i];
      sx += weights_[i] * tiles[i].displacement.x;
      sy += weights_[i] * tiles[i].displacement.y;
    }
    if (sw <= 0.0) break;
    model.x[0] = sx / sw;
    model.y[0] = sy / sw;
  }
  translationScale = reweight(model);
  if (n < static_cast<size_t>(kMinimumTilesForAffine)) return model;

  MotionModel affine = model;
  affine.affine = true;
  double affineScale = translationScale;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    Matrix m{};
    Vector bx{};
    Vector by{};
    for (size_t i = 0; i < n; ++i) {
      const double w = weights_[i];
      if (w <= 0.0) continue;
      const double row[3] = {1.0, tiles[i].centreX - affine.centreX,
                             tiles[i].centreY - affine.centreY};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] += w * row[r] * row[c];
        bx[r] += w * row[r] * tiles[i].displacement.x;
        by[r] += w * row[r] * tiles[i].displacement.y;
      }
    }
    Matrix copy = m;
    Vector px{};
    Vector py{};
    if (!Solve(m, bx, px, 3) || !Solve(copy, by, py, 3)) return model;
    std::copy(px.begin(), px.begin() + 3, affine.x);
    std::copy(py.begin(), py.begin() + 3, affine.y);
    affineScale = reweight(affine);
  }
  double reach = 0.0;
  for (const double u : {-affine.centreX, affine.centreX}) {
    for (const double v : {-affine.centreY, affine.centreY}) {
      reach = std::max({reach, std::fabs(affine.x[1] * u + affine.x[2] * v),
                        std::fabs(affine.y[1] * u + affine.y[2] * v)});
    }
  }
  if (affineScale < kAffineGain * translationScale && reach > kAffineReach) return affine;
  reweight(model);
  return model;
}

namespace {

// The sums of one Gauss-Newton step over some of the samples.
struct StepSums {
  Matrix cross{};
  Matrix smooth{};
  Vector b{};
  double squared = 0.0;
  long used = 0;

  void Add(const StepSums& other, int n) {
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        cross[r][c] += other.cross[r][c];
        smooth[r][c] += other.smooth[r][c];
      }
      b[r] += other.b[r];
    }
    squared += other.squared;
    used += other.used;
  }
};

// A step's samples are summed in this many bands of rows, each on its own,
// and the bands' sums added in order: the model does not depend on how
// many workers share the bands.
constexpr int kRefineBands = 16;

// Gauss-Newton on the pixels of the tiles (tileSize square, tilesX a
// row) where `use(tile index)`, `pixels` of them; the outlier cut from
// varianceScale times the table's variance at the reference's level. With
// `snap`, parameters the pixels cannot tell from zero (or a whole pixel)
// become exactly that.
template <typename Plane, typename Use>
void RefineOn(const Plane& reference, const Plane& alternate, int tileSize, int tilesX,
              long pixels, const Use& use, const float* varianceTable, double varianceScale,
              bool snap, int threads, MotionModel& model) {
  const int width = reference.width;
  const int height = reference.height;
  if (width < 8 || height < 8 || pixels <= 0) return;
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(
                                   static_cast<double>(pixels) / kRefineSamples))));
  // The sample grid's first point at or after `from` (rows and columns
  // 2, 2 + step, ...).
  auto firstOnGrid = [step](int from) {
    return from <= 2 ? 2 : 2 + (from - 2 + step - 1) / step * step;
  };
  const int n = model.affine ? 6 : 2;
  // Each step solves (sum s c^T) delta = -sum s e: c is the Jacobian from
  // the reference's plain gradient, s the same from the gradient of its
  // 3 x 3 mean. The smooth gradient has a thirteenth of the noise and, as
  // the plain one, none of the pixel itself, so the fixed point is not
  // biased by noise; pairing it with the plain gradient keeps the step's
  // length right where the smoothing weakens fine detail.
  // What the reference gives a sample is the same in every step: taken
  // once, band by band into one array, the sample grid's points of rows
  // [rowBegin, rowEnd) tile by tile, so that only the tiles that follow
  // the model are visited. The steps then read the alternate alone.
  using Sample = std::remove_cv_t<std::remove_reference_t<decltype(*reference.Row(0))>>;
  using Sum = Difference<Sample>;
  struct Point {
    int x;
    int y;
    Sample own;
    Sum smoothX;  // 18 times the 3 x 3 mean's gradient
    Sum smoothY;
    Sum plainX;  // twice the plain gradient
    Sum plainY;
    double cut;  // the outlier cut on the squared difference
  };
  auto forEachPoint = [&](int rowBegin, int rowEnd, const auto& visit) {
    rowEnd = std::min(rowEnd, height - 2);
    for (int tileY = rowBegin / tileSize; tileY * tileSize < rowEnd; ++tileY) {
      const int yBegin = firstOnGrid(std::max(tileY * tileSize, rowBegin));
      const int yEnd = std::min((tileY + 1) * tileSize, rowEnd);
      for (int tileX = 0; tileX < tilesX; ++tileX) {
        if (!use(static_cast<size_t>(tileY) * tilesX + tileX)) continue;
        const int xEnd = std::min((tileX + 1) * tileSize, width - 2);
        for (int y = yBegin; y < yEnd; y += step) {
          for (int x = firstOnGrid(tileX * tileSize); x < xEnd; x += step) visit(x, y);
        }
      }
    }
  };
  auto bandBegin = [height](int band) {
    return static_cast<int>(static_cast<long>(height) * band / kRefineBands);
  };
  size_t firstPoint[kRefineBands + 1] = {};
  for (int band = 0; band < kRefineBands; ++band) {
    size_t points = 0;
    forEachPoint(bandBegin(band), bandBegin(band + 1), [&points](int, int) { ++points; });
    firstPoint[band + 1] = firstPoint[band] + points;
  }
  std::vector<Point> points(firstPoint[kRefineBands]);
  ParallelRows(kRefineBands, 1, threads, [&](int begin, int end, int) {
    for (int band = begin; band < end; ++band) {
      Point* point = points.data() + firstPoint[band];
      forEachPoint(bandBegin(band), bandBegin(band + 1), [&](int x, int y) {
        const auto* above = reference.Row(y - 1);
        const auto* row = reference.Row(y);
        const auto* below = reference.Row(y + 1);
        point->x = x;
        point->y = y;
        point->own = row[x];
        point->smoothX = RowPairs(above, x) + RowPairs(row, x) + RowPairs(below, x);
        point->smoothY = ColumnPairs(reference, x - 1, y) + ColumnPairs(reference, x, y) +
                         ColumnPairs(reference, x + 1, y);
        point->plainX = row[x + 1] - row[x - 1];
        point->plainY = below[x] - above[x];
        point->cut = kOutlierDeviations * kOutlierDeviations * 2.0 * varianceScale *
                     varianceTable[std::clamp(static_cast<int>(row[x] + 0.5f), 0, 255)];
        ++point;
      });
    }
  });
  // One band's sums, in a local record so that workers write no shared
  // cache line per sample.
  auto sumBand = [&](int band) {
    StepSums sums;
    const Point* const end = points.data() + firstPoint[band + 1];
    for (const Point* point = points.data() + firstPoint[band]; point < end; ++point) {
      const int x = point->x;
      const int y = point->y;
      const Displacement d = model.At(x, y);
      const double sx = x + d.x;
      const double sy = y + d.y;
      if (sx < 1.0 || sy < 1.0 || sx >= width - 3 || sy >= height - 3) continue;
      const double e = CubicAt(alternate, sx, sy) - point->own;
      // Tukey's biweight on the difference against its noise: an
      // occlusion or a moving edge does not pull the model.
      const double cut = point->cut;
      if (e * e >= cut) continue;
      const double w = (1.0 - e * e / cut) * (1.0 - e * e / cut);
      const double cx = 0.5 * point->plainX;
      const double cy = 0.5 * point->plainY;
      const double gx = point->smoothX / 18.0;
      const double gy = point->smoothY / 18.0;
      const double u = x - model.centreX;
      const double v = y - model.centreY;
      const double js[6] = {gx, gy, gx * u, gx * v, gy * u, gy * v};
      const double jc[6] = {cx, cy, cx * u, cx * v, cy * u, cy * v};
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
          sums.cross[r][c] += w * js[r] * jc[c];
          sums.smooth[r][c] += w * w * js[r] * js[c];
        }
        sums.b[r] -= w * js[r] * e;
      }
      sums.squared += e * e;
      ++sums.used;
    }
    return sums;
  };
  StepSums total;
  double noise = 0.0;
  for (int iteration = 0; iteration < kRefineSteps; ++iteration) {
    StepSums bands[kRefineBands];
    ParallelRows(kRefineBands, 1, threads, [&](int begin, int end, int) {
      for (int band = begin; band < end; ++band) bands[band] = sumBand(band);
    });
    total = StepSums{};
    for (const StepSums& band : bands) total.Add(band, n);
    const Matrix& cross = total.cross;
    const long used = total.used;
    const double squared = total.squared;
    Vector& b = total.b;
    if (used < 64) return;
    Matrix system = cross;
    Vector delta{};
    if (!Solve(system, b, delta, n)) return;
    model.x[0] += delta[0];
    model.y[0] += delta[1];
    if (model.affine) {
      model.x[1] += delta[2];
      model.x[2] += delta[3];
      model.y[1] += delta[4];
      model.y[2] += delta[5];
    }
    noise = squared / static_cast<double>(std::max<long>(1, used - n));
    if (std::fabs(delta[0]) < kConverged && std::fabs(delta[1]) < kConverged) break;
  }
  if (!snap) return;
  const Matrix& cross = total.cross;
  const Matrix& smooth = total.smooth;
  // Covariance of the parameters: noise * C^-1 S C^-T.
  Matrix inverse{};
  for (int c = 0; c < n; ++c) {
    Matrix system = cross;
    Vector unit{};
    unit[c] = 1.0;
    Vector column{};
    if (!Solve(system, unit, column, n)) return;
    for (int r = 0; r < n; ++r) inverse[r][c] = column[r];
  }
  auto error = [&](int k) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) sum += inverse[k][i] * smooth[i][j] * inverse[k][j];
    }
    return std::sqrt(std::max(0.0, noise * sum));
  };
  auto snapToWhole = [&](double& value, double se) {
    const double whole = std::round(value);
    if (std::fabs(value - whole) < std::max(kSnapFloor, kSnapErrors * se)) value = whole;
  };
  snapToWhole(model.x[0], error(0));
  snapToWhole(model.y[0], error(1));
  if (model.affine) {
    double* linear[4] = {&model.x[1], &model.x[2], &model.y[1], &model.y[2]};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
      if (std::fabs(*linear[k]) < kSnapErrors * error(2 + k)) {
        *linear[k] = 0.0;
      } else {
        any = true;
      }
    }
    model.affine = any;
  }
}

}  // namespace

void MotionFitter::Refine(const PlaneView& reference, const PlaneView& alternate,
                          const std::vector<bool>& inlier, int tilesX, const float* varianceTable,
                          int threads, MotionModel& model) const {
  constexpr int kTile = DisplacementField::kTileSize;
  long inliers = 0;
  for (const bool flag : inlier) inliers += flag ? 1 : 0;
  RefineOn(
      ViewOf(reference), ViewOf(alternate), kTile, tilesX, inliers * kTile * kTile,
      [&](size_t tile) { return static_cast<bool>(inlier[tile]); }, varianceTable, 1.0, true,
      threads, model);
}

void MotionFitter::Refine(const FloatPlane& reference, const FloatPlane& alternate,
                          const float* varianceTable, double varianceScale, int threads,
                          MotionModel& model) const {
  // The whole level as one tile.
  RefineOn(
      ViewOf(reference), ViewOf(alternate),
      std::max(reference.width(), reference.height()), 1,
      static_cast<long>(reference.width()) * reference.height(), [](size_t) { return true; },
      varianceTable, varianceScale, false, threads, model);
}

}  // namespace lowlight
