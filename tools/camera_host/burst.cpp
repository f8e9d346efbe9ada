#include "burst.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace camerahost {
namespace {

uint8_t SceneValue(uint32_t plane, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (plane == 1) {
    // Chroma: slow opposite gradients for the interleaved U and V samples.
    return static_cast<uint8_t>(x % 2 == 0 ? 96 + (64 * x) / std::max(width, 1u)
                                           : 160 - (64 * y) / std::max(height, 1u));
  }
  const bool edge = (x / 64 + y / 64) % 2 == 0;
  return static_cast<uint8_t>(40 + (120 * (x + y)) / std::max(width + height, 1u) +
                              (edge ? 60 : 0));
}

}  // namespace

void FillCleanScene(vekhost::ImageBuffer& frame) {
  const VekImageList& list = *frame.list();
  for (uint32_t image = 0; image < list.imageCount; ++image) {
    for (uint32_t plane = 0; plane < 2; ++plane) {
      const vekhost::PlaneLayout& layout = frame.Layout(plane);
      for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
          frame.At(image, plane, x, y) = SceneValue(plane, x, y, layout.width, layout.height);
        }
      }
    }
  }
}

void FillNoisyScene(vekhost::ImageBuffer& frame, double noiseSigma, uint32_t seed) {
  FillCleanScene(frame);
  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0.0, noiseSigma);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const vekhost::PlaneLayout& layout = frame.Layout(plane);
    for (uint32_t y = 0; y < layout.height; ++y) {
      for (uint32_t x = 0; x < layout.width; ++x) {
        uint8_t& value = frame.At(0, plane, x, y);
        value = static_cast<uint8_t>(std::clamp(std::lround(value + noise(generator)), 0L, 255L));
      }
    }
  }
}

double RmsDifference(const vekhost::ImageBuffer& a, const vekhost::ImageBuffer& b) {
  double sum = 0.0;
  uint64_t samples = 0;
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const vekhost::PlaneLayout& layout = a.Layout(plane);
    for (uint32_t y = 0; y < layout.height; ++y) {
      for (uint32_t x = 0; x < layout.width; ++x) {
        const double difference = double(a.At(0, plane, x, y)) - double(b.At(0, plane, x, y));
        sum += difference * difference;
        ++samples;
      }
    }
  }
  return samples == 0 ? 0.0 : std::sqrt(sum / double(samples));
}

}  // namespace camerahost
