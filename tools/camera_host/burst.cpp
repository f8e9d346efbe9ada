/*
 * Fills a Burst in one of two ways. Synthesis cuts a window per frame out of a photograph, shifted
 * at random except for the reference, draws the optional square, converts to NV12, keeps the
 * reference as the clean original and then adds noise. Reading takes the frames from files and
 * leaves no clean original. Shifts and noise draw from one generator, so changing the order of the
 * draws changes the burst a seed gives.
 */
#include "burst.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "host/frame_inputs.h"

namespace vek::camera_host {
namespace {

// A saturated orange square stands out in luma and chroma alike.
constexpr uint8_t kObjectColour[3] = {250, 120, 20};
constexpr double kMidGrey = 128.0;

// Copies row by row, 3 bytes a pixel, without a bounds check: the caller must keep the window
// inside the scene.
vek::host::RgbImage Window(const vek::host::RgbImage& scene, uint32_t left, uint32_t top,
                         uint32_t width, uint32_t height) {
  vek::host::RgbImage window;
  window.width = width;
  window.height = height;
  window.pixels.resize(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &scene.pixels[(static_cast<size_t>(top + y) * scene.width + left) * 3];
    std::copy(row, row + static_cast<size_t>(width) * 3,
              &window.pixels[static_cast<size_t>(y) * width * 3]);
  }
  return window;
}

void DrawSquare(vek::host::RgbImage& image, uint32_t left, uint32_t top, uint32_t side) {
  // The side comes from the frame height, so in a tall, narrow frame the square can pass the right
  // edge: at 90x2000 it is 250 wide from column 30 and is cut at column 90.
  for (uint32_t y = top; y < std::min(top + side, image.height); ++y) {
    for (uint32_t x = left; x < std::min(left + side, image.width); ++x) {
      std::copy(kObjectColour, kObjectColour + 3,
                &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3]);
    }
  }
}

// Rounds first and clamps after, so 250 plus noise of 12.4 becomes 255 and does not wrap round to
// a dark value.
uint8_t Noisy(uint8_t value, double sigma, std::mt19937& generator) {
  std::normal_distribution<double> noise(0.0, sigma);
  return static_cast<uint8_t>(std::clamp(std::lround(value + noise(generator)), 0L, 255L));
}

// Gaussian noise of one sigma everywhere, or shot-noise-like noise whose
// variance grows with the brightness (sigma at mid-grey as given).
void AddNoise(vek::host::Nv12Frame& frame, const SynthesisOptions& options,
              std::mt19937& generator) {
  const auto sigmaAt = [&](uint8_t luma) {
    if (options.noiseModel == NoiseModel::kGaussian) return options.noiseSigma;
    // With a sigma of 12, luma 128 gets 12 and luma 32 gets 12 x sqrt(0.25) = 6. The floor of 1
    // leaves black a little noise.
    return options.noiseSigma * std::sqrt(std::max<double>(luma, 1.0) / kMidGrey);
  };
  // The chroma loop looks up luma after the luma loop has overwritten it; without this copy its
  // sigma would follow noisy values.
  const vek::host::Nv12Frame clean = frame;
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      frame.Y(x, y) = Noisy(clean.Y(x, y), sigmaAt(clean.Y(x, y)), generator);
    }
  }
  for (uint32_t y = 0; y < frame.height / 2; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      // Both bytes of a chroma pair use the luma at the top left of their 2x2 block: x = 5, y = 3
      // reads luma (4, 6).
      frame.C(x, y) = Noisy(clean.C(x, y), sigmaAt(clean.Y(x & ~1u, 2 * y)), generator);
    }
  }
}

}  // namespace

bool SynthesiseBurst(const SynthesisOptions& options, Burst* burst, std::string* error) {
  vek::host::RgbImage scene;
  if (!vek::host::ReadPicture(options.scenePath, &scene, error)) return false;
  const uint32_t margin = options.maxShift;
  // The test before the subtraction keeps the unsigned value from wrapping when the margins use up
  // the scene. A 513-pixel side with a margin of 10 leaves 493, made even as 492.
  const uint32_t fitWidth = scene.width > 2 * margin ? (scene.width - 2 * margin) & ~1u : 0;
  const uint32_t fitHeight = scene.height > 2 * margin ? (scene.height - 2 * margin) & ~1u : 0;
  const uint32_t width = options.width != 0 ? options.width : fitWidth;
  const uint32_t height = options.height != 0 ? options.height : fitHeight;
  if (width < 2 || height < 2 || width > fitWidth || height > fitHeight) {
    *error = options.scenePath + " (" + std::to_string(scene.width) + "x" +
             std::to_string(scene.height) + ") is too small for " + std::to_string(width) + "x" +
             std::to_string(height) + " frames with shifts of up to " + std::to_string(margin) +
             " pixels";
    return false;
  }
  if (width % 2 != 0 || height % 2 != 0) {
    *error = "the frame width and height must be even";
    return false;
  }
  // The reference frame's window sits in the middle of the scene.
  const uint32_t left = (scene.width - width) / 2;
  // Centring leaves at least the margin on each side, so no shift leaves the scene: 512 high,
  // frame 480, margin 10 gives top 16 and first rows from 6 to 26.
  const uint32_t top = (scene.height - height) / 2;
  std::mt19937 generator(options.seed);
  std::uniform_int_distribution<int> shift(-static_cast<int>(margin), static_cast<int>(margin));
  const uint32_t side = std::max(height / 8, 2u);
  const uint32_t objectTop = (height - side) / 2;

  burst->frames.clear();
  burst->reference = options.frames / 2;
  nlohmann::json shifts = nlohmann::json::array();
  for (uint32_t frame = 0; frame < options.frames; ++frame) {
    const bool isReference = frame == burst->reference;
    const int dx = isReference ? 0 : shift(generator);
    const int dy = isReference ? 0 : shift(generator);
    vek::host::RgbImage picture = Window(scene, left + dx, top + dy, width, height);
    if (options.movingObject) {
      // Crosses the middle third of the frame over the burst, in scene
      // coordinates of the reference frame.
      const uint32_t travel = width / 3;
      // For a width of 600 and 6 frames the square starts at 200, 233, 266 and so on up to 366.
      const uint32_t objectLeft = width / 3 + travel * frame / std::max(options.frames, 1u);
      DrawSquare(picture, objectLeft, objectTop, side);
    }
    vek::host::Nv12Frame converted = vek::host::RgbToNv12(picture);
    // Taken after the square is drawn and before the noise, so the original differs from the
    // reference frame by noise alone.
    if (isReference) burst->clean = converted;
    AddNoise(converted, options, generator);
    burst->frames.push_back(std::move(converted));
    shifts.push_back({dx, dy});
  }
  burst->description = {
      {"source", "synthesised"},
      {"scene", options.scenePath},
      {"noiseSigma", options.noiseSigma},
      {"noiseModel", options.noiseModel == NoiseModel::kGaussian ? "gaussian" : "signal-dependent"},
      {"maxShift", margin},
      {"shifts", shifts},
      {"referenceFrame", burst->reference},
      {"movingObject", options.movingObject},
      {"seed", options.seed}};
  return true;
}

bool ReadBurst(const std::vector<std::string>& paths, const vek::host::Nv12Layout& raw,
               Burst* burst, std::string* error) {
  if (!vek::host::ReadFrameFiles(paths, raw, &burst->frames, error)) return false;
  // Drops the original a reused Burst may still hold from an earlier synthesis.
  burst->clean.reset();
  burst->reference = 0;
  burst->description = {{"source", "files"}, {"files", paths}};
  return true;
}

}  // namespace vek::camera_host
