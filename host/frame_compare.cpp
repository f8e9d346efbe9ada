/*
 * Measures how far two NV12 frames differ, per plane as PSNR and largest sample difference, and
 * per pixel as an amplified RGB picture. Loops take their length from one operand and index both,
 * so sizes must match beforehand.
 */
#include "host/frame_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vek::host {
namespace {

PlaneDifference ComparePlanes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  PlaneDifference difference;
  difference.psnrDb = PlanePsnr(a, b);
  for (size_t i = 0; i < a.size(); ++i) {
    difference.largest =
        std::max(difference.largest, static_cast<uint32_t>(std::abs(int(a[i]) - int(b[i]))));
  }
  return difference;
}

}  // namespace

double PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double difference = double(a[i]) - double(b[i]);
    sum += difference * difference;
  }
  // Equal or empty planes leave here, before a division by zero. A difference of 1 in every sample
  // gives a mean square of 1, about 48.1 dB.
  if (sum == 0.0 || a.empty()) return std::numeric_limits<double>::infinity();
  const double meanSquare = sum / double(a.size());
  return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

FrameDifference CompareFrames(const Nv12Frame& a, const Nv12Frame& b) {
  return {ComparePlanes(a.luma, b.luma), ComparePlanes(a.chroma, b.chroma)};
}

RgbImage DifferencePicture(const Nv12Frame& a, const Nv12Frame& b, uint32_t gain) {
  const RgbImage first = Nv12ToRgb(a);
  RgbImage picture = Nv12ToRgb(b);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t difference =
        static_cast<uint32_t>(std::abs(int(first.pixels[i]) - int(picture.pixels[i])));
    // With gain 30, a difference of 10 becomes 300 and is stored as 255.
    picture.pixels[i] = static_cast<uint8_t>(std::min(difference * gain, 255u));
  }
  return picture;
}

}  // namespace vek::host
