// Small synthetic bursts for the engine tests: a textured scene, frames cut
// from it at chosen offsets, optionally a moving square, seeded noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/low_light_frame.h"
#include "lowlight/engine/plane.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::lowlight_test {

// An NV12 frame with padded rows; padding bytes hold kPadding.
struct Frame {
  static constexpr uint8_t kPadding = 0xA5;
  int width;
  int height;
  int pitch;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;

  Frame(int w, int h, int padding = 0)
      : width(w),
        height(h),
        pitch((w + 1) / 2 * 2 + padding),
        luma(static_cast<size_t>(pitch) * h, kPadding),
        chroma(static_cast<size_t>(pitch) * ((h + 1) / 2), kPadding) {}
  int ChromaWidth() const { return (width + 1) / 2 * 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
  uint8_t& Y(int x, int y) { return luma[static_cast<size_t>(y) * pitch + x]; }
  uint8_t Y(int x, int y) const { return luma[static_cast<size_t>(y) * pitch + x]; }
  uint8_t& C(int x, int y) { return chroma[static_cast<size_t>(y) * pitch + x]; }
  uint8_t C(int x, int y) const { return chroma[static_cast<size_t>(y) * pitch + x]; }
  lowlight::FrameView View() const {
    return {{luma.data(), width, height, pitch},
            {chroma.data(), ChromaWidth(), ChromaHeight(), pitch}};
  }
  lowlight::OutputView Output() {
    return {{luma.data(), width, height, pitch},
            {chroma.data(), ChromaWidth(), ChromaHeight(), pitch}};
  }
};

// A frame as the MFNR node describes it to the low-light library.
inline __tag_FIMG_OFFSCREEN Describe(Frame& frame) {
  return host::DescribeLowLightFrame(frame.width, frame.height, frame.luma.data(), frame.pitch,
                                     frame.chroma.data(), frame.pitch);
}

// Brightness of the scene at (x, y): soft gradients, fine stripes and
// hard-edged blocks, between about 30 and 220.
inline double Scene(double x, double y) {
  double value =
      120 + 50 * std::sin(x * 0.07) * std::cos(y * 0.05) + 20 * std::sin((x + 2 * y) * 0.6);
  if ((static_cast<int>(std::floor(x / 13)) + static_cast<int>(std::floor(y / 11))) % 3 == 0)
    value += 30;
  return value;
}

// The scene seen with its origin at (originX, originY), clean; a
// fractional origin moves the view by a fraction of a pixel. With
// `samples` above 1 each luma pixel is the mean of samples x samples points
// over its area, as a sensor integrates light: the hard edges then move by
// fractions of a pixel too, not in whole steps.
inline Frame SceneFrame(int width, int height, double originX, double originY, int padding = 0,
                        int samples = 1) {
  Frame frame(width, height, padding);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum = 0.0;
      for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
          sum += Scene(x + originX + (i + 0.5) / samples - 0.5,
                       y + originY + (j + 0.5) / samples - 0.5);
        }
      }
      frame.Y(x, y) = static_cast<uint8_t>(std::lround(sum / (samples * samples)));
    }
  }
  for (int y = 0; y < frame.ChromaHeight(); ++y) {
    for (int x = 0; x < frame.ChromaWidth(); x += 2) {
      const double sx = x + originX;
      const double sy = 2 * y + originY;
      frame.C(x, y) = static_cast<uint8_t>(std::lround(128 + 30 * std::sin(sx * 0.04 + sy * 0.03)));
      frame.C(x + 1, y) =
          static_cast<uint8_t>(std::lround(128 + 30 * std::cos(sx * 0.05 - sy * 0.02)));
    }
  }
  return frame;
}

// Paints a square of luma `value` with its corner at (x0, y0).
inline void PaintSquare(Frame& frame, int x0, int y0, int side, uint8_t value) {
  for (int y = y0; y < y0 + side; ++y) {
    for (int x = x0; x < x0 + side; ++x) frame.Y(x, y) = value;
  }
}

// Adds Gaussian noise of `sigma` to both planes (not to the padding).
inline Frame Noisy(const Frame& clean, double sigma, uint32_t seed) {
  Frame frame = clean;
  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  auto add = [&](uint8_t& sample) {
    sample = static_cast<uint8_t>(std::clamp(std::lround(sample + noise(generator)), 0L, 255L));
  };
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) add(frame.Y(x, y));
  }
  for (int y = 0; y < frame.ChromaHeight(); ++y) {
    for (int x = 0; x < frame.ChromaWidth(); ++x) add(frame.C(x, y));
  }
  return frame;
}

// Luma PSNR over the pixels where `inside(x, y)` holds.
template <typename Predicate>
double LumaPsnr(const Frame& a, const Frame& b, Predicate inside) {
  double sum = 0.0;
  long count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!inside(x, y)) continue;
      const double d = static_cast<double>(a.Y(x, y)) - b.Y(x, y);
      sum += d * d;
      ++count;
    }
  }
  return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / count, 1e-9));
}

inline double LumaPsnr(const Frame& a, const Frame& b) {
  return LumaPsnr(a, b, [](int, int) { return true; });
}

inline double ChromaPsnr(const Frame& a, const Frame& b) {
  double sum = 0.0;
  for (int y = 0; y < a.ChromaHeight(); ++y) {
    for (int x = 0; x < a.ChromaWidth(); ++x) {
      const double d = static_cast<double>(a.C(x, y)) - b.C(x, y);
      sum += d * d;
    }
  }
  return 10.0 *
         std::log10(255.0 * 255.0 * a.ChromaWidth() * a.ChromaHeight() / std::max(sum, 1e-9));
}

}  // namespace vek::lowlight_test
