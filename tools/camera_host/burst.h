// Synthetic captures: a clean scene and noisy bursts of it, so a run can
// measure how much noise a node removed.
#pragma once

#include <cstdint>
#include <vector>

#include "host/image_buffer.h"

namespace camerahost {

// Two-plane 4:2:0 YUV with the host's format code 3.
constexpr uint32_t kFormatYuv420 = 3;

struct FrameGeometry {
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t scanline;
};

// The noiseless scene: smooth gradients with a grid of sharp edges.
void FillCleanScene(vekhost::ImageBuffer& frame);
// The clean scene plus Gaussian noise of the given standard deviation;
// seed makes every frame of a burst differ, and runs repeat exactly.
void FillNoisyScene(vekhost::ImageBuffer& frame, double noiseSigma, uint32_t seed);
// Root-mean-square difference of the visible pixels of image 0, both planes.
double RmsDifference(const vekhost::ImageBuffer& a, const vekhost::ImageBuffer& b);

}  // namespace camerahost
