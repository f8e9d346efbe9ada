// Interface of the low-light multi-frame library libferol_low_light_shot.so:
// its six C functions and the records passed to them. The MFNR node resolves
// the functions by name at run time and never links against them; the PC
// replacement under lowlight/replacement/ defines them.
#pragma once

#include <cstddef>
#include <cstdint>

// Owned by the library; the node prints only the two texts.
struct LowLightShotVersion {
  int64_t reserved[4];
  const char* firstText;
  const char* secondText;
};
static_assert(offsetof(LowLightShotVersion, firstText) == 32);
static_assert(offsetof(LowLightShotVersion, secondText) == 40);
static_assert(sizeof(LowLightShotVersion) == 48);

struct LowLightShotParams {
  int32_t Intensity;
  int32_t LightIntensity;
  int32_t Saturation;
  int32_t SharpenIntensity;
  int32_t YReprocIntensity;
  int32_t UVReprocIntensity;
};
static_assert(offsetof(LowLightShotParams, Intensity) == 0);
static_assert(offsetof(LowLightShotParams, LightIntensity) == 4);
static_assert(offsetof(LowLightShotParams, Saturation) == 8);
static_assert(offsetof(LowLightShotParams, SharpenIntensity) == 12);
static_assert(offsetof(LowLightShotParams, YReprocIntensity) == 16);
static_assert(offsetof(LowLightShotParams, UVReprocIntensity) == 20);
static_assert(sizeof(LowLightShotParams) == 24);

// Image format code of a two-plane 4:2:0 frame (luma plane, then one plane of
// interleaved chroma pairs with half the rows).
constexpr uint32_t kLowLightShotFormatYuv420 = 0x802;
constexpr uint32_t kLowLightShotMaxPlanes = 4;

// The library's image descriptor: it points at the host's planes, it never
// holds pixels of its own.
struct __tag_FIMG_OFFSCREEN {
  uint32_t format;
  int32_t width;
  int32_t height;
  uint8_t reserved12[4];
  void* planes[kLowLightShotMaxPlanes];   // [0] luma, [1] chroma, [2] and [3] null
  int32_t pitches[kLowLightShotMaxPlanes];  // bytes per row, [2] and [3] zero
};
static_assert(offsetof(__tag_FIMG_OFFSCREEN, format) == 0);
static_assert(offsetof(__tag_FIMG_OFFSCREEN, width) == 4);
static_assert(offsetof(__tag_FIMG_OFFSCREEN, height) == 8);
static_assert(offsetof(__tag_FIMG_OFFSCREEN, planes) == 16);
static_assert(offsetof(__tag_FIMG_OFFSCREEN, pitches) == 48);
static_assert(sizeof(__tag_FIMG_OFFSCREEN) == 64);

constexpr uint32_t kLowLightShotMaxFrames = 12;

struct LowLightShotInput {
  int32_t frameCount;
  uint8_t reserved4[4];
  __tag_FIMG_OFFSCREEN* frames[kLowLightShotMaxFrames];  // slots beyond the count stay null
};
static_assert(offsetof(LowLightShotInput, frameCount) == 0);
static_assert(offsetof(LowLightShotInput, frames) == 8);
static_assert(sizeof(LowLightShotInput) == 104);

// What FRL_LLS_Process answers besides 0, one code per cause. On every one
// of them the output is left as it was, except kLowLightShotInternalError,
// after which its contents are unspecified. The handle stays usable.
constexpr int32_t kLowLightShotBadHandle = -1;      // not a handle of this library
constexpr int32_t kLowLightShotBadInput = -2;       // no input record, or a count outside 1 to 12
constexpr int32_t kLowLightShotBadDescriptor = -3;  // a descriptor missing, of another format,
                                                    // without a plane, or a pitch below its row
constexpr int32_t kLowLightShotSizeMismatch = -4;   // a frame's size differs from the output's
constexpr int32_t kLowLightShotNoMemory = -5;
constexpr int32_t kLowLightShotInternalError = -6;  // a fault of the library itself
// The merge refused one of the settings the library derives from the
// parameter record and ISO. Every value of the record maps into range, so
// these too are faults of the library, told apart for its developers.
constexpr int32_t kLowLightShotBadLumaStrength = -7;
constexpr int32_t kLowLightShotBadChromaStrength = -8;
constexpr int32_t kLowLightShotBadMergeTolerance = -9;
constexpr int32_t kLowLightShotBadSharpen = -10;
constexpr int32_t kLowLightShotBadThreads = -11;
constexpr int32_t kLowLightShotBadNoiseModel = -12;

// Threads. No call lets an exception out. Calls on different handles may
// run at the same time on any threads. On one handle, FRL_LLS_Process,
// FRL_LLS_GetDefaultParam and FRL_LLS_SetDeviceID may be called from
// several threads at once: the library runs one FRL_LLS_Process of a handle
// at a time and makes the others wait. FRL_LLS_Uninit must not overlap any
// other call on the same handle, as after it the handle is gone.
// FRL_LLS_GetVersion and FRL_LLS_Init may be called at any time.

#define FRL_LLS_API extern "C" __attribute__((visibility("default")))

FRL_LLS_API const LowLightShotVersion* FRL_LLS_GetVersion();
// Stores a new engine handle in *handle; 0 means success.
FRL_LLS_API int64_t FRL_LLS_Init(void** handle);
FRL_LLS_API int64_t FRL_LLS_Uninit(void** handle);
// Merges the burst into output; 0 means output holds the merged frame,
// otherwise one of the kLowLightShot codes above. Only the pixels of each
// output row (width bytes of luma, the chroma pairs of half the rows) are
// written, never the padding up to the pitch; the input frames are only
// read. extra points at a value the caller sets to 0 and never reads.
FRL_LLS_API int32_t FRL_LLS_Process(void* handle, LowLightShotInput* input,
                                    __tag_FIMG_OFFSCREEN* output, uint32_t* extra,
                                    LowLightShotParams* params, int32_t iso, int32_t cameraType);
// Adjusts the parameters the caller pre-filled for this ISO and camera type.
FRL_LLS_API int32_t FRL_LLS_GetDefaultParam(void* handle, LowLightShotParams* params, int32_t iso,
                                            int32_t cameraType);
FRL_LLS_API int32_t FRL_LLS_SetDeviceID(void* handle, int32_t deviceId);
