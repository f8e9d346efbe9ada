// How far two frames of one size are apart, plane by plane, and a picture
// of where.
#pragma once

#include <cstdint>
#include <vector>

#include "host/frame_files.h"

namespace vek::host {

struct PlaneDifference {
  double psnrDb = 0.0;  // infinity when the planes are equal
  uint32_t largest = 0;  // the largest absolute difference of one sample
};

// Peak signal-to-noise ratio of two planes of equal size in dB.
double PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

struct FrameDifference {
  PlaneDifference luma;
  PlaneDifference chroma;
};

// The frames must have the same width and height.
FrameDifference CompareFrames(const Nv12Frame& a, const Nv12Frame& b);

// The absolute difference of the two frames' RGB pictures, times gain
// (clamped), so that black is equal and a small difference shows.
RgbImage DifferencePicture(const Nv12Frame& a, const Nv12Frame& b, uint32_t gain);

}  // namespace vek::host
