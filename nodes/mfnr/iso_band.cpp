#include "nodes/mfnr/iso_band.h"

#include <cmath>

#include "nodes/common/byte_reader.h"

namespace vek::mfnr {
namespace {

// Byte offset of the gain (a 32-bit float) in the AEC frame-control record.
constexpr size_t kAecGainOffset = 56;
constexpr float kIsoPerGain = 50.0f;

struct IsoBandRow {
  int32_t highestIso;  // inclusive
  IsoBandParameters parameters;
};

constexpr std::array<IsoBandRow, kUnlistedIsoBand> kIsoBandTable = {{
    {799, {20, 0, 50, 20, 30, 30}},
    {1599, {30, 0, 50, 30, 40, 40}},
    {3199, {30, 0, 50, 30, 40, 40}},
    {6399, {40, 0, 50, 30, 40, 50}},
    {7999, {50, 0, 50, 40, 40, 50}},
    {19999, {60, 0, 50, 50, 60, 60}},
}};

// Truncation toward zero that saturates like the phone's conversion
// instruction: a float beyond int32 (or NaN, from a corrupt record) has no
// defined int32 value in C++.
int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= 2147483648.0f) {
    return INT32_MAX;
  }
  if (value < -2147483648.0f) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t IsoFromAecFrameControl(const void* aecFrameControl) {
  if (aecFrameControl == nullptr) {
    return kDefaultIso;
  }
  return TruncateToInt32(floatAt(aecFrameControl, kAecGainOffset) * kIsoPerGain);
}

uint32_t IsoBand(int32_t iso) {
  if (iso < 0) {
    return kUnlistedIsoBand;
  }
  for (uint32_t band = 0; band < kIsoBandTable.size(); ++band) {
    if (iso <= kIsoBandTable[band].highestIso) {
      return band;
    }
  }
  return kUnlistedIsoBand;
}

IsoBandParameters IsoBandDefaults(uint32_t nrLevel) {
  if (nrLevel >= kIsoBandTable.size()) {
    return {};
  }
  return kIsoBandTable[nrLevel].parameters;
}

}  // namespace vek::mfnr
