// Test instrumentation of the replacement: call counters, copies of what
// the last calls received, and a forced process result. Only the test
// variants (built with VEK_LLS_INSTRUMENTED) carry it; in the library a
// user runs every hook is empty.
#pragma once

#include <cstdint>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::lowlight_replacement {

enum class Call { kInit, kUninit, kGetVersion, kSetDeviceId, kGetDefaultParam, kProcess };

#if defined(VEK_LLS_INSTRUMENTED)
void CountCall(Call call);
void CountLiveEngines(int32_t change);
void RecordDeviceId(int32_t deviceId);
void RecordDefaultParamCall(const LowLightShotParams* params, int32_t iso, int32_t cameraType);
void RecordProcessCall(const LowLightShotInput* input, const __tag_FIMG_OFFSCREEN* output,
                       const uint32_t* extra, const LowLightShotParams* params, int32_t iso,
                       int32_t cameraType);
// True, with the result, when the environment forces the process result.
bool ForcedProcessResult(int32_t* result);
#else
inline void CountCall(Call) {}
inline void CountLiveEngines(int32_t) {}
inline void RecordDeviceId(int32_t) {}
inline void RecordDefaultParamCall(const LowLightShotParams*, int32_t, int32_t) {}
inline void RecordProcessCall(const LowLightShotInput*, const __tag_FIMG_OFFSCREEN*,
                              const uint32_t*, const LowLightShotParams*, int32_t, int32_t) {}
inline bool ForcedProcessResult(int32_t*) { return false; }
#endif

}  // namespace vek::lowlight_replacement
