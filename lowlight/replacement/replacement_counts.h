// What the PC replacement of the low-light library was asked to do in this
// process, for tests that drive it through the MFNR node.
#pragma once

#include <cstdint>

#include "lowlight/include/ferol_low_light_shot.h"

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

// What the last FRL_LLS_GetDefaultParam and FRL_LLS_Process calls received:
// copies of the records, taken before the replacement looks at them.
struct LowLightShotLastCalls {
  LowLightShotParams defaultParamIn;  // as the caller pre-filled it
  int32_t defaultParamIso;
  int32_t defaultParamCameraType;
  LowLightShotInput processInput;  // the record itself, slot addresses included
  __tag_FIMG_OFFSCREEN processFrames[kLowLightShotMaxFrames];  // copies of the non-null slots
  __tag_FIMG_OFFSCREEN processOutput;
  uint32_t processExtra;  // the value extra pointed at
  LowLightShotParams processParams;
  int32_t processIso;
  int32_t processCameraType;
};

using LowLightShotReadCallCountsFn = void (*)(LowLightShotCallCounts* counts);

// Exported by the replacement under this name.
constexpr char kLowLightShotReadCallCountsSymbol[] = "FerolLowLightShotReadCallCounts";

using LowLightShotReadLastCallsFn = void (*)(LowLightShotLastCalls* calls);
constexpr char kLowLightShotReadLastCallsSymbol[] = "FerolLowLightShotReadLastCalls";

// When this environment variable holds a number, FRL_LLS_Process returns it
// without touching the output (to reach a caller's error path).
constexpr char kLowLightShotProcessResultVariable[] = "VEK_LLS_PROCESS_RESULT";
