/*
 * Turns a merge's displacement fields, leftover noise and fitted noise model into RGB pictures, a
 * text table and a JSON summary. The per-pixel pictures start from a blank canvas, reduce the
 * value at each pixel to a fraction, let Grey clamp it into a byte and store it through Put.
 * Nothing is kept between calls.
 */
#include "diagnostics_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/picture_labels.h"

namespace vek::burst_merge {
namespace {

constexpr int kTile = lowlight::DisplacementField::kTileSize;

// Does no bounds check, so x and y must lie inside the picture. Rows are packed at three bytes a
// pixel: at width 256, pixel (2, 1) starts at byte (256 + 2) * 3 = 774.
void Put(vek::host::RgbImage& picture, uint32_t x, uint32_t y, const vek::host::Rgb& colour) {
  std::copy(colour.begin(), colour.end(),
            &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3]);
}

vek::host::RgbImage Blank(uint32_t width, uint32_t height, uint8_t value) {
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, value)};
}

// Clamping comes before scaling, so a fraction of 1.7 gives 255 instead of overflowing the byte;
// 0.5 gives 128.
uint8_t Grey(float fraction) {
  return static_cast<uint8_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 255.0f));
}

// Hue in turns (0 to 1) at full saturation, scaled by value.
vek::host::Rgb HueColour(float hue, float value) {
  // Subtracting the floor wraps negative hues, so angles from atan2 can be passed as they are:
  // -0.25 becomes 0.75, h is 4.5 and x is 0.5, which gives half red and full blue. The default
  // case also catches an h that rounds up to exactly 6.
  const float h = (hue - std::floor(hue)) * 6.0f;
  const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = 1; g = x; break;
    case 1: r = x; g = 1; break;
    case 2: g = 1; b = x; break;
    case 3: g = x; b = 1; break;
    case 4: r = x; b = 1; break;
    default: r = 1; b = x; break;
  }
  return {Grey(r * value), Grey(g * value), Grey(b * value)};
}

}  // namespace

vek::host::RgbImage DisplacementPicture(const lowlight::DisplacementField& field, uint32_t width,
                                      uint32_t height, float maxLength) {
  vek::host::RgbImage picture = Blank(width, height, 0);
  // Without tiles the clamps below would yield index -1, so the picture stays black.
  if (field.tilesX == 0 || field.tilesY == 0) return picture;
  constexpr float kTurn = 6.28318530718f;
  for (uint32_t y = 0; y < height; ++y) {
    // Pixels past the last tile take that tile's displacement, so the picture's size need not be a
    // multiple of kTile.
    const int tileY = std::min(static_cast<int>(y) / kTile, field.tilesY - 1);
    for (uint32_t x = 0; x < width; ++x) {
      const int tileX = std::min(static_cast<int>(x) / kTile, field.tilesX - 1);
      const lowlight::Displacement& d = field.At(tileX, tileY);
      const float length = std::hypot(d.x, d.y);
      Put(picture, x, y,
          HueColour(std::atan2(d.y, d.x) / kTurn, maxLength > 0 ? length / maxLength : 0));
    }
  }
  return picture;
}

vek::host::RgbImage MergeWeightPicture(const lowlight::MergeDiagnostics& diagnostics,
                                     const vek::host::Nv12Frame& reference,
                                     const lowlight::NoiseModel& noise, int frames) {
  const uint32_t width = static_cast<uint32_t>(diagnostics.width);
  const uint32_t height = static_cast<uint32_t>(diagnostics.height);
  vek::host::RgbImage picture = Blank(width, height, 255);
  // A single frame would make the divisor frames - 1 zero; the picture stays white, since the one
  // frame is all there is.
  if (frames < 2) return picture;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const float left = diagnostics.lumaResidualVariance[static_cast<size_t>(y) * width + x];
      const float expected = noise.lumaVariance[reference.Y(x, y)];
      // Averaging n equally noisy frames divides the variance by n, so the quotient counts frames.
      // An expected variance of 12 with 4 left means 3 frames; out of 5 that is (3 - 1) / 4, a
      // grey of 128. No variance left counts as every frame merged.
      const float merged = left > 0 ? expected / left : static_cast<float>(frames);
      const uint8_t grey = Grey((merged - 1.0f) / static_cast<float>(frames - 1));
      Put(picture, x, y, {grey, grey, grey});
    }
  }
  return picture;
}

vek::host::RgbImage NoiseLeftPicture(const lowlight::MergeDiagnostics& diagnostics,
                                   float whiteSigma) {
  const uint32_t width = static_cast<uint32_t>(diagnostics.width);
  const uint32_t height = static_cast<uint32_t>(diagnostics.height);
  vek::host::RgbImage picture = Blank(width, height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // A negative variance is raised to 0 first, as its square root would not be a number.
      const float sigma = std::sqrt(std::max(
          diagnostics.lumaResidualVariance[static_cast<size_t>(y) * width + x], 0.0f));
      const uint8_t grey = Grey(whiteSigma > 0 ? sigma / whiteSigma : 0);
      Put(picture, x, y, {grey, grey, grey});
    }
  }
  return picture;
}

vek::host::RgbImage NoiseModelPlot(const lowlight::NoiseModel& noise) {
  constexpr uint32_t kWidth = 256;
  constexpr uint32_t kHeight = 160;
  vek::host::RgbImage plot = Blank(kWidth, kHeight, 255);
  // Starting at 1 keeps the scale above zero, so the division in row is defined even for a model
  // without noise.
  float top = 1.0f;
  for (int level = 0; level < lowlight::NoiseModel::kLevels; ++level) {
    top = std::max({top, std::sqrt(noise.lumaVariance[level]),
                    std::sqrt(noise.chromaVariance[level])});
  }
  for (uint32_t x = 0; x < kWidth; x += 32) {
    for (uint32_t y = 0; y < kHeight; ++y) Put(plot, x, y, {210, 210, 210});
  }
  // Row 0 is the upper edge, so larger sigmas get smaller rows: with top 10, sigma 0 lands on row
  // 159, sigma 5 on row 79 and sigma 10 on row 0.
  const auto row = [&](float sigma) {
    return static_cast<uint32_t>(std::clamp(
        static_cast<float>(kHeight - 1) * (1.0f - sigma / top), 0.0f, kHeight - 1.0f));
  };
  // Each column is one brightness level. Luma is drawn second and covers chroma where the two
  // curves meet.
  for (uint32_t level = 0; level < kWidth; ++level) {
    Put(plot, level, row(std::sqrt(noise.chromaVariance[level])), {220, 0, 0});
    Put(plot, level, row(std::sqrt(noise.lumaVariance[level])), {0, 0, 0});
  }
  char scale[48];
  std::snprintf(scale, sizeof(scale), "top: sigma %.1f", top);
  vek::host::DrawText(plot, 4, 4, scale, 1, {0, 0, 0});
  return plot;
}

std::string NoiseModelTable(const lowlight::NoiseModel& noise) {
  char line[96];
  std::string table;
  std::snprintf(line, sizeof(line), "luma variance = %.4f x level + %.4f\n", noise.luma.slope,
                noise.luma.floor);
  table += line;
  std::snprintf(line, sizeof(line), "chroma variance = %.4f x level + %.4f\n",
                noise.chroma.slope, noise.chroma.floor);
  table += line;
  table += "level  luma sigma  chroma sigma\n";
  for (int level = 0; level < lowlight::NoiseModel::kLevels; level += 16) {
    std::snprintf(line, sizeof(line), "%5d  %10.2f  %12.2f\n", level,
                  std::sqrt(noise.lumaVariance[level]), std::sqrt(noise.chromaVariance[level]));
    table += line;
  }
  return table;
}

nlohmann::json FieldSummary(const lowlight::DisplacementField& field) {
  double sumX = 0;
  double sumY = 0;
  float longest = 0;
  for (const lowlight::Displacement& d : field.tiles) {
    sumX += d.x;
    sumY += d.y;
    longest = std::max(longest, std::hypot(d.x, d.y));
  }
  // An empty field divides by 1, so its mean is 0 rather than not a number.
  const double tiles = field.tiles.empty() ? 1.0 : static_cast<double>(field.tiles.size());
  return {{"meanDisplacement", {sumX / tiles, sumY / tiles}}, {"longest", longest},
          {"tiles", {field.tilesX, field.tilesY}}};
}

}  // namespace vek::burst_merge
