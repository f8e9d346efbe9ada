// Bytes per row and rows of each plane of a library image descriptor.
#pragma once

#include <cstddef>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::lowlight_replacement {

struct PlaneExtent {
  size_t rowBytes;
  size_t rows;
};

// Plane 0 is the luma; plane 1 holds interleaved chroma pairs with half the
// rows, both rounded up.
inline PlaneExtent ExtentOf(const __tag_FIMG_OFFSCREEN& image, int plane) {
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  if (plane == 0) return {width, height};
  return {(width + 1) / 2 * 2, (height + 1) / 2};
}

}  // namespace vek::lowlight_replacement
