// PC replacement of libferol_low_light_shot.so. Its merge is a per-pixel
// temporal average of the burst, rounded to nearest; the phone's engine
// does real noise reduction. It keeps copies of what its last calls
// received, and VEK_LLS_PROCESS_RESULT set to a number makes the process
// call fail with it. Compile definitions build the variants that tests use
// to reach the node's failure paths:
//   VEK_LLS_WITHOUT_DEFAULT_PARAM  FRL_LLS_GetDefaultParam is missing
//   VEK_LLS_INIT_FAILS             FRL_LLS_Init returns an error
//   VEK_LLS_INIT_NULL_HANDLE       FRL_LLS_Init returns 0 but no handle
//   VEK_LLS_VERSION_NULL           FRL_LLS_GetVersion returns no record
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "nodes/mfnr/ferol_low_light_shot.h"
#include "replacement_counts.h"

namespace {

constexpr int64_t kInitFailed = -1;
constexpr int32_t kBadHandle = -1;
constexpr int32_t kBadInput = -2;
constexpr int32_t kBadDescriptor = -3;
constexpr int32_t kSizeMismatch = -4;

// Tells an engine of this library from any other pointer.
constexpr uint32_t kEngineMagic = 0x4c4c5330;

struct Engine {
  uint32_t magic;
  int32_t deviceId;
};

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

const LowLightShotVersion kVersion{{1, 0, 0, 0}, "FerolLowLightShot-PC", "temporal-average-1.0"};

Engine* EngineOf(void* handle) {
  auto* engine = static_cast<Engine*>(handle);
  return engine != nullptr && engine->magic == kEngineMagic ? engine : nullptr;
}

// Bytes per row and rows of plane 0 (luma) and plane 1 (interleaved chroma
// pairs, half the rows, rounded up).
struct PlaneExtent {
  size_t rowBytes;
  size_t rows;
};

PlaneExtent ExtentOf(const __tag_FIMG_OFFSCREEN& image, int plane) {
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  if (plane == 0) return {width, height};
  return {(width + 1) / 2 * 2, (height + 1) / 2};
}

bool IsGoodDescriptor(const __tag_FIMG_OFFSCREEN* image) {
  if (image == nullptr || image->format != kLowLightShotFormatYuv420 || image->width <= 0 ||
      image->height <= 0) {
    return false;
  }
  for (int plane = 0; plane < 2; ++plane) {
    if (image->planes[plane] == nullptr || image->pitches[plane] <= 0 ||
        static_cast<size_t>(image->pitches[plane]) < ExtentOf(*image, plane).rowBytes) {
      return false;
    }
  }
  return true;
}

// Columns per pass: the running sums of one pass stay on the stack.
constexpr size_t kColumnsPerPass = 2048;

// Averages one plane of every frame into the output. The division by the
// frame count is a multiply and shift: for sums below 4096 and counts up to
// 12, (sum * ceil(65536 / count)) >> 16 equals sum / count exactly.
void AveragePlane(const LowLightShotInput& input, __tag_FIMG_OFFSCREEN& output, int plane) {
  const PlaneExtent extent = ExtentOf(output, plane);
  const auto count = static_cast<uint32_t>(input.frameCount);
  const uint32_t reciprocal = (65536 + count - 1) / count;
  const uint32_t half = count / 2;
  uint16_t sums[kColumnsPerPass];
  for (size_t row = 0; row < extent.rows; ++row) {
    auto* const outputRow =
        static_cast<uint8_t*>(output.planes[plane]) + row * static_cast<size_t>(output.pitches[plane]);
    for (size_t first = 0; first < extent.rowBytes; first += kColumnsPerPass) {
      const size_t columns = std::min(kColumnsPerPass, extent.rowBytes - first);
      std::fill(sums, sums + columns, static_cast<uint16_t>(half));
      for (int32_t frame = 0; frame < input.frameCount; ++frame) {
        const __tag_FIMG_OFFSCREEN& image = *input.frames[frame];
        const uint8_t* const inputRow = static_cast<const uint8_t*>(image.planes[plane]) +
                                        row * static_cast<size_t>(image.pitches[plane]) + first;
        for (size_t column = 0; column < columns; ++column) {
          sums[column] = static_cast<uint16_t>(sums[column] + inputRow[column]);
        }
      }
      for (size_t column = 0; column < columns; ++column) {
        outputRow[first + column] = static_cast<uint8_t>((sums[column] * reciprocal) >> 16);
      }
    }
  }
}

}  // namespace

FRL_LLS_API const LowLightShotVersion* FRL_LLS_GetVersion() {
  g_counters.getVersionCalls++;
#if defined(VEK_LLS_VERSION_NULL)
  return nullptr;
#else
  return &kVersion;
#endif
}

FRL_LLS_API int64_t FRL_LLS_Init(void** handle) {
  g_counters.initCalls++;
#if defined(VEK_LLS_INIT_FAILS)
  (void)handle;
  return kInitFailed;
#elif defined(VEK_LLS_INIT_NULL_HANDLE)
  (void)handle;
  return 0;
#else
  if (handle == nullptr) {
    return kInitFailed;
  }
  // calloc, not new: the engine must not come from the caller's allocator.
  auto* const engine = static_cast<Engine*>(std::calloc(1, sizeof(Engine)));
  if (engine == nullptr) {
    return kInitFailed;
  }
  engine->magic = kEngineMagic;
  *handle = engine;
  g_counters.liveEngines++;
  return 0;
#endif
}

FRL_LLS_API int64_t FRL_LLS_Uninit(void** handle) {
  g_counters.uninitCalls++;
  if (handle == nullptr) {
    return kBadHandle;
  }
  Engine* const engine = EngineOf(*handle);
  if (engine == nullptr) {
    return kBadHandle;
  }
  engine->magic = 0;
  std::free(engine);
  *handle = nullptr;
  g_counters.liveEngines--;
  return 0;
}

FRL_LLS_API int32_t FRL_LLS_SetDeviceID(void* handle, int32_t deviceId) {
  g_counters.setDeviceIdCalls++;
  Engine* const engine = EngineOf(handle);
  if (engine == nullptr) {
    return kBadHandle;
  }
  engine->deviceId = deviceId;
  g_counters.lastDeviceId = deviceId;
  return 0;
}

#if !defined(VEK_LLS_WITHOUT_DEFAULT_PARAM)
// The caller's band defaults are what this replacement would choose too.
FRL_LLS_API int32_t FRL_LLS_GetDefaultParam(void* handle, LowLightShotParams* params,
                                            int32_t iso, int32_t cameraType) {
  g_counters.getDefaultParamCalls++;
  {
    std::lock_guard<std::mutex> lock(g_lastCallsMutex);
    g_lastCalls.defaultParamIn = params != nullptr ? *params : LowLightShotParams{};
    g_lastCalls.defaultParamIso = iso;
    g_lastCalls.defaultParamCameraType = cameraType;
  }
  return EngineOf(handle) != nullptr && params != nullptr ? 0 : kBadHandle;
}
#endif

namespace {

void RecordProcessCall(const LowLightShotInput* input, const __tag_FIMG_OFFSCREEN* output,
                       const uint32_t* extra, const LowLightShotParams* params, int32_t iso,
                       int32_t cameraType) {
  std::lock_guard<std::mutex> lock(g_lastCallsMutex);
  g_lastCalls.processInput = input != nullptr ? *input : LowLightShotInput{};
  for (uint32_t slot = 0; slot < kLowLightShotMaxFrames; ++slot) {
    const __tag_FIMG_OFFSCREEN* const frame = g_lastCalls.processInput.frames[slot];
    g_lastCalls.processFrames[slot] = frame != nullptr ? *frame : __tag_FIMG_OFFSCREEN{};
  }
  g_lastCalls.processOutput = output != nullptr ? *output : __tag_FIMG_OFFSCREEN{};
  g_lastCalls.processExtra = extra != nullptr ? *extra : 0xFFFFFFFFu;
  g_lastCalls.processParams = params != nullptr ? *params : LowLightShotParams{};
  g_lastCalls.processIso = iso;
  g_lastCalls.processCameraType = cameraType;
}

}  // namespace

FRL_LLS_API int32_t FRL_LLS_Process(void* handle, LowLightShotInput* input,
                                    __tag_FIMG_OFFSCREEN* output, uint32_t* extra,
                                    LowLightShotParams* params, int32_t iso,
                                    int32_t cameraType) {
  g_counters.processCalls++;
  RecordProcessCall(input, output, extra, params, iso, cameraType);
  const char* const forced = std::getenv(kLowLightShotProcessResultVariable);
  if (forced != nullptr && forced[0] != '\0') {
    return static_cast<int32_t>(std::atoi(forced));
  }
  if (EngineOf(handle) == nullptr) {
    return kBadHandle;
  }
  if (input == nullptr || input->frameCount <= 0 ||
      input->frameCount > static_cast<int32_t>(kLowLightShotMaxFrames)) {
    return kBadInput;
  }
  if (!IsGoodDescriptor(output)) {
    return kBadDescriptor;
  }
  for (int32_t frame = 0; frame < input->frameCount; ++frame) {
    const __tag_FIMG_OFFSCREEN* const image = input->frames[frame];
    if (!IsGoodDescriptor(image)) {
      return kBadDescriptor;
    }
    if (image->width != output->width || image->height != output->height) {
      return kSizeMismatch;
    }
  }
  AveragePlane(*input, *output, 0);
  AveragePlane(*input, *output, 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void FerolLowLightShotReadCallCounts(
    LowLightShotCallCounts* counts) {
  *counts = {g_counters.initCalls,        g_counters.uninitCalls,     g_counters.liveEngines,
             g_counters.getVersionCalls,  g_counters.setDeviceIdCalls, g_counters.lastDeviceId,
             g_counters.getDefaultParamCalls, g_counters.processCalls};
}

extern "C" __attribute__((visibility("default"))) void FerolLowLightShotReadLastCalls(
    LowLightShotLastCalls* calls) {
  std::lock_guard<std::mutex> lock(g_lastCallsMutex);
  *calls = g_lastCalls;
}
