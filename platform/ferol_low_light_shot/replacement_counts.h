// What the PC replacement of the low-light library was asked to do in this
// process, for tests that drive it through the MFNR node.
#pragma once

#include <cstdint>

struct LowLightShotCallCounts {
  int32_t initCalls;
  int32_t uninitCalls;
  int32_t liveEngines;      // handles given out and not yet released
  int32_t getVersionCalls;
  int32_t setDeviceIdCalls;
  int32_t lastDeviceId;
  int32_t getDefaultParamCalls;
  int32_t processCalls;
};

using LowLightShotReadCallCountsFn = void (*)(LowLightShotCallCounts* counts);

// Exported by the replacement under this name.
constexpr char kLowLightShotReadCallCountsSymbol[] = "FerolLowLightShotReadCallCounts";
