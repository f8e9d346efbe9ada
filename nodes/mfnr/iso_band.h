// ISO of a capture and the noise-reduction parameters of its ISO band, as
// the multi-frame step hands them to the low-light library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::mfnr {

// ISO used when the request carries no AEC frame-control value.
constexpr int32_t kDefaultIso = 50;
// The band of ISO values the table has no row for (negative, or too high).
constexpr uint32_t kUnlistedIsoBand = 6;
// Members of the parameter record, in the library's order: Intensity,
// LightIntensity, Saturation, SharpenIntensity, YReprocIntensity,
// UVReprocIntensity.
constexpr size_t kIsoBandParameterCount = 6;
using IsoBandParameters = std::array<int32_t, kIsoBandParameterCount>;

// ISO from the host's "AECFrameControl" value (null when the tag or its value
// is missing): 50 times the gain at byte 56, truncated toward zero.
int32_t IsoFromAecFrameControl(const void* aecFrameControl);

// The ISO band nrLevel, 0 to 6.
uint32_t IsoBand(int32_t iso);

// The default parameter row of a band; all zero for band 6 and above.
IsoBandParameters IsoBandDefaults(uint32_t nrLevel);

}  // namespace vek::mfnr
