// PC replacement of libferol_low_light_shot.so: the six calls the MFNR node
// makes. The merge itself is the burst-merge engine (burst_merge.h); the
// test variants swap in a per-pixel average and add instrumentation
// (call_record.h), and compile definitions reach the node's failure paths:
//   VEK_LLS_WITHOUT_DEFAULT_PARAM  FRL_LLS_GetDefaultParam is missing
//   VEK_LLS_INIT_FAILS             FRL_LLS_Init returns an error
//   VEK_LLS_INIT_NULL_HANDLE       FRL_LLS_Init returns 0 but no handle
//   VEK_LLS_VERSION_NULL           FRL_LLS_GetVersion returns no record
#include <cstdlib>
#include <mutex>
#include <new>

#include "lowlight/include/ferol_low_light_shot.h"
#include "lowlight/replacement/burst_merge.h"
#include "lowlight/replacement/call_record.h"
#include "lowlight/replacement/plane_extent.h"

namespace {

using vek::lowlight_replacement::Call;
using vek::lowlight_replacement::CountCall;

constexpr int64_t kInitFailed = -1;
constexpr int32_t kBadHandle = kLowLightShotBadHandle;
constexpr int32_t kBadInput = kLowLightShotBadInput;
constexpr int32_t kBadDescriptor = kLowLightShotBadDescriptor;
constexpr int32_t kSizeMismatch = kLowLightShotSizeMismatch;

// Tells an engine of this library from any other pointer.
constexpr uint32_t kEngineMagic = 0x4c4c5330;

struct Engine {
  uint32_t magic = 0;
  int32_t deviceId = 0;
  vek::lowlight_replacement::MergeState* merge = nullptr;  // owned
  // One merge of this handle at a time: the merge state is its working
  // memory.
  std::mutex processing;
};

// Nothing may leave a C call into the host's process by an exception (it
// would end the camera process): running out of memory is answered as
// such, anything else as the library's own fault.
template <typename Call>
auto WithoutExceptions(Call call, decltype(call()) noMemory, decltype(call()) fault) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return noMemory;
  } catch (...) {
    return fault;
  }
}

const LowLightShotVersion kVersion{
    {1, 0, 0, 0}, "FerolLowLightShot-PC", vek::lowlight_replacement::MergeName()};

Engine* EngineOf(void* handle) {
  auto* engine = static_cast<Engine*>(handle);
  return engine != nullptr && engine->magic == kEngineMagic ? engine : nullptr;
}

bool IsGoodDescriptor(const __tag_FIMG_OFFSCREEN* image) {
  if (image == nullptr || image->format != kLowLightShotFormatYuv420 || image->width <= 0 ||
      image->height <= 0) {
    return false;
  }
  for (int plane = 0; plane < 2; ++plane) {
    if (image->planes[plane] == nullptr || image->pitches[plane] <= 0 ||
        static_cast<size_t>(image->pitches[plane]) <
            vek::lowlight_replacement::ExtentOf(*image, plane).rowBytes) {
      return false;
    }
  }
  return true;
}

// 0 when the burst and the output can be merged, else the error code.
int32_t CheckBurst(const LowLightShotInput* input, const __tag_FIMG_OFFSCREEN* output) {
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
  return 0;
}

}  // namespace

FRL_LLS_API const LowLightShotVersion* FRL_LLS_GetVersion() {
  CountCall(Call::kGetVersion);
#if defined(VEK_LLS_VERSION_NULL)
  return nullptr;
#else
  return &kVersion;
#endif
}

FRL_LLS_API int64_t FRL_LLS_Init(void** handle) {
  CountCall(Call::kInit);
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
  return WithoutExceptions(
      [handle]() -> int64_t {
        // calloc, not new: the engine must not come from the caller's
        // allocator.
        void* const memory = std::calloc(1, sizeof(Engine));
        if (memory == nullptr) {
          return kInitFailed;
        }
        auto* const engine = new (memory) Engine();
        if (!vek::lowlight_replacement::CreateMergeState(&engine->merge)) {
          engine->~Engine();
          std::free(memory);
          return kInitFailed;
        }
        engine->magic = kEngineMagic;
        *handle = engine;
        vek::lowlight_replacement::CountLiveEngines(1);
        return 0;
      },
      kInitFailed, kInitFailed);
#endif
}

FRL_LLS_API int64_t FRL_LLS_Uninit(void** handle) {
  CountCall(Call::kUninit);
  if (handle == nullptr) {
    return kBadHandle;
  }
  Engine* const engine = EngineOf(*handle);
  if (engine == nullptr) {
    return kBadHandle;
  }
  vek::lowlight_replacement::DestroyMergeState(engine->merge);
  engine->magic = 0;
  engine->~Engine();
  std::free(engine);
  *handle = nullptr;
  vek::lowlight_replacement::CountLiveEngines(-1);
  return 0;
}

FRL_LLS_API int32_t FRL_LLS_SetDeviceID(void* handle, int32_t deviceId) {
  CountCall(Call::kSetDeviceId);
  Engine* const engine = EngineOf(handle);
  if (engine == nullptr) {
    return kBadHandle;
  }
  engine->deviceId = deviceId;
  vek::lowlight_replacement::RecordDeviceId(deviceId);
  return 0;
}

#if !defined(VEK_LLS_WITHOUT_DEFAULT_PARAM)
// The caller's band defaults are what this replacement would choose too.
FRL_LLS_API int32_t FRL_LLS_GetDefaultParam(void* handle, LowLightShotParams* params,
                                            int32_t iso, int32_t cameraType) {
  return WithoutExceptions(
      [&]() -> int32_t {
        CountCall(Call::kGetDefaultParam);
        vek::lowlight_replacement::RecordDefaultParamCall(params, iso, cameraType);
        return EngineOf(handle) != nullptr && params != nullptr ? 0 : kBadHandle;
      },
      kLowLightShotNoMemory, kLowLightShotInternalError);
}
#endif

FRL_LLS_API int32_t FRL_LLS_Process(void* handle, LowLightShotInput* input,
                                    __tag_FIMG_OFFSCREEN* output, uint32_t* extra,
                                    LowLightShotParams* params, int32_t iso,
                                    int32_t cameraType) {
  return WithoutExceptions(
      [&]() -> int32_t {
        CountCall(Call::kProcess);
        vek::lowlight_replacement::RecordProcessCall(input, output, extra, params, iso, cameraType);
        int32_t forced = 0;
        if (vek::lowlight_replacement::ForcedProcessResult(&forced)) {
          return forced;
        }
        Engine* const engine = EngineOf(handle);
        if (engine == nullptr) {
          return kBadHandle;
        }
        const int32_t check = CheckBurst(input, output);
        if (check != 0) {
          return check;
        }
        const std::lock_guard<std::mutex> oneAtATime(engine->processing);
        return vek::lowlight_replacement::MergeBurst(engine->merge, *input, *output, params);
      },
      kLowLightShotNoMemory, kLowLightShotInternalError);
}
