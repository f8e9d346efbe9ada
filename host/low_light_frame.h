// A two-plane YUV 4:2:0 frame described as the MFNR node describes it to
// the low-light library. The descriptor borrows the planes.
#pragma once

#include <cstdint>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::host {

__tag_FIMG_OFFSCREEN DescribeLowLightFrame(int32_t width, int32_t height, uint8_t* luma,
                                           int32_t lumaPitch, uint8_t* chroma,
                                           int32_t chromaPitch);

}  // namespace vek::host
