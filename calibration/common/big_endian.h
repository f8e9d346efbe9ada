// Readers for the big-endian values of a module memory image. The caller
// has checked the image size, so every offset it passes is inside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::calibration {

inline uint16_t be16At(const uint8_t* image, size_t offset) {
  return static_cast<uint16_t>((image[offset] << 8) | image[offset + 1]);
}

}  // namespace vek::calibration
