/*
 * Fills the low-light library's records for single frames and for bursts. The records hold plain
 * pointers, so the pixel planes and the frames vector must outlive them, and the vector must not
 * grow or be moved from while a burst record is in use.
 */
#include "host/low_light_frame.h"

namespace vek::host {

__tag_FIMG_OFFSCREEN DescribeLowLightFrame(int32_t width, int32_t height, uint8_t* luma,
                                           int32_t lumaPitch, uint8_t* chroma,
                                           int32_t chromaPitch) {
  __tag_FIMG_OFFSCREEN image{};
  image.format = kLowLightShotFormatYuv420;
  image.width = width;
  image.height = height;
  image.planes[0] = luma;
  image.planes[1] = chroma;
  image.pitches[0] = lumaPitch;
  image.pitches[1] = chromaPitch;
  return image;
}

LowLightShotInput DescribeLowLightBurst(std::vector<__tag_FIMG_OFFSCREEN>& frames) {
  LowLightShotInput input{};
  input.frameCount = static_cast<int32_t>(frames.size());
  // Slots past the last frame stay null from the initialisation above.
  for (size_t index = 0; index < frames.size() && index < kLowLightShotMaxFrames; ++index) {
    input.frames[index] = &frames[index];
  }
  return input;
}

}  // namespace vek::host
