/*
 * Keeps process-wide tallies and copies of the latest arguments, which the entry points in
 * low_light_shot.cpp feed and two exported C functions read back. Counters are independent
 * atomics, while the argument record spans many fields and so sits behind one mutex for writers
 * and reader alike. An environment variable can also replace the result of a process call, which
 * is still counted and recorded first.
 */
#include "lowlight/replacement/call_record.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "lowlight/replacement/replacement_counts.h"

namespace vek::lowlight_replacement {

namespace {

struct Counters {
  std::atomic<int32_t> initCalls{0};
  std::atomic<int32_t> uninitCalls{0};
  std::atomic<int32_t> liveEngines{0};
  std::atomic<int32_t> getVersionCalls{0};
  std::atomic<int32_t> setDeviceIdCalls{0};
  std::atomic<int32_t> lastDeviceId{0};
  std::atomic<int32_t> getDefaultParamCalls{0};
  std::atomic<int32_t> processCalls{0};
};
Counters g_counters;
std::mutex g_lastCallsMutex;
LowLightShotLastCalls g_lastCalls{};

}  // namespace

// Runs on entry, before the handle is checked, so refused calls count too.
void CountCall(Call call) {
  switch (call) {
    case Call::kInit: g_counters.initCalls++; break;
    case Call::kUninit: g_counters.uninitCalls++; break;
    case Call::kGetVersion: g_counters.getVersionCalls++; break;
    case Call::kSetDeviceId: g_counters.setDeviceIdCalls++; break;
    case Call::kGetDefaultParam: g_counters.getDefaultParamCalls++; break;
    case Call::kProcess: g_counters.processCalls++; break;
  }
}

// Gets +1 once an engine is fully built and -1 once it is freed, so balanced use returns to 0.
void CountLiveEngines(int32_t change) { g_counters.liveEngines += change; }

void RecordDeviceId(int32_t deviceId) { g_counters.lastDeviceId = deviceId; }

void RecordDefaultParamCall(const LowLightShotParams* params, int32_t iso, int32_t cameraType) {
  std::lock_guard<std::mutex> lock(g_lastCallsMutex);
  g_lastCalls.defaultParamIn = params != nullptr ? *params : LowLightShotParams{};
  g_lastCalls.defaultParamIso = iso;
  g_lastCalls.defaultParamCameraType = cameraType;
}

void RecordProcessCall(const LowLightShotInput* input, const __tag_FIMG_OFFSCREEN* output,
                       const uint32_t* extra, const LowLightShotParams* params, int32_t iso,
                       int32_t cameraType) {
  std::lock_guard<std::mutex> lock(g_lastCallsMutex);
  g_lastCalls.processInput = input != nullptr ? *input : LowLightShotInput{};
  // Visits all twelve slots whatever frameCount says, so a slot past the count must be null or
  // point at a readable descriptor. Descriptors are copied by value, but their plane pointers
  // still refer to the host's memory.
  for (uint32_t slot = 0; slot < kLowLightShotMaxFrames; ++slot) {
    const __tag_FIMG_OFFSCREEN* const frame = g_lastCalls.processInput.frames[slot];
    g_lastCalls.processFrames[slot] = frame != nullptr ? *frame : __tag_FIMG_OFFSCREEN{};
  }
  g_lastCalls.processOutput = output != nullptr ? *output : __tag_FIMG_OFFSCREEN{};
  // All ones marks a null pointer, distinct from the 0 a caller stores there.
  g_lastCalls.processExtra = extra != nullptr ? *extra : 0xFFFFFFFFu;
  g_lastCalls.processParams = params != nullptr ? *params : LowLightShotParams{};
  g_lastCalls.processIso = iso;
  g_lastCalls.processCameraType = cameraType;
}

bool ForcedProcessResult(int32_t* result) {
  const char* const forced = std::getenv(kLowLightShotProcessResultVariable);
  // An empty value counts as unset and leaves *result untouched. Text without a leading number
  // becomes 0 through atoi, forcing success without a merge.
  if (forced == nullptr || forced[0] == '\0') return false;
  *result = static_cast<int32_t>(std::atoi(forced));
  return true;
}

}  // namespace vek::lowlight_replacement

// Loads each counter separately, so calls running meanwhile can leave the totals out of step with
// each other.
extern "C" __attribute__((visibility("default"))) void FerolLowLightShotReadCallCounts(
    LowLightShotCallCounts* counts) {
  using vek::lowlight_replacement::g_counters;
  *counts = {g_counters.initCalls,        g_counters.uninitCalls,     g_counters.liveEngines,
             g_counters.getVersionCalls,  g_counters.setDeviceIdCalls, g_counters.lastDeviceId,
             g_counters.getDefaultParamCalls, g_counters.processCalls};
}

extern "C" __attribute__((visibility("default"))) void FerolLowLightShotReadLastCalls(
    LowLightShotLastCalls* calls) {
  std::lock_guard<std::mutex> lock(vek::lowlight_replacement::g_lastCallsMutex);
  *calls = vek::lowlight_replacement::g_lastCalls;
}
