// Frames and bursts described as the MFNR node describes them to the
// low-light library. Descriptions borrow what they describe.
#pragma once

#include <cstdint>
#include <vector>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::host {

// A two-plane YUV 4:2:0 frame.
__tag_FIMG_OFFSCREEN DescribeLowLightFrame(int32_t width, int32_t height, uint8_t* luma,
                                           int32_t lumaPitch, uint8_t* chroma,
                                           int32_t chromaPitch);

// The burst record FRL_LLS_Process reads: the count of frames, and a slot
// for each of them up to kLowLightShotMaxFrames.
LowLightShotInput DescribeLowLightBurst(std::vector<__tag_FIMG_OFFSCREEN>& frames);

}  // namespace vek::host
