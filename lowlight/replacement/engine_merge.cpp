// The burst-merge engine behind FRL_LLS_Process, with the parameter
// record's strengths mapped onto its options.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "lowlight/engine/burst_merger.h"
#include "lowlight/replacement/burst_merge.h"
#include "lowlight/replacement/merge_status_code.h"
#include "lowlight/replacement/plane_extent.h"

namespace vek::lowlight_replacement {

struct MergeState {
  lowlight::BurstMerger merger;
};

namespace {

// The strength at which the spatial pass assumes exactly the noise the
// merge left; the node's ISO bands range from 20 to 60 around it.
constexpr float kNeutralStrength = 40.0f;
constexpr int kThreads = 2;

// Noise reduction on a plane grows with both the overall intensity and the
// plane's own; either at 0 leaves the plane merged but not smoothed.
float PlaneStrength(int32_t intensity, int32_t planeIntensity) {
  const float overall = static_cast<float>(std::clamp(intensity, 0, 100)) / kNeutralStrength;
  const float plane = static_cast<float>(std::clamp(planeIntensity, 0, 100)) / kNeutralStrength;
  return std::sqrt(overall * plane);
}

lowlight::PlaneView ViewOf(const __tag_FIMG_OFFSCREEN& image, int plane) {
  const PlaneExtent extent = ExtentOf(image, plane);
  return {static_cast<const uint8_t*>(image.planes[plane]), static_cast<int>(extent.rowBytes),
          static_cast<int>(extent.rows), image.pitches[plane]};
}

lowlight::MutablePlaneView MutableViewOf(const __tag_FIMG_OFFSCREEN& image, int plane) {
  const PlaneExtent extent = ExtentOf(image, plane);
  return {static_cast<uint8_t*>(image.planes[plane]), static_cast<int>(extent.rowBytes),
          static_cast<int>(extent.rows), image.pitches[plane]};
}

}  // namespace

bool CreateMergeState(MergeState** state) {
  // Not the caller's operator new: the engine's memory is the library's own.
  void* const memory = std::calloc(1, sizeof(MergeState));
  *state = memory != nullptr ? new (memory) MergeState() : nullptr;
  return *state != nullptr;
}

void DestroyMergeState(MergeState* state) {
  if (state == nullptr) return;
  state->~MergeState();
  std::free(state);
}

const char* MergeName() { return "burst-merge-1.0"; }

int32_t MergeBurst(MergeState* state, const LowLightShotInput& input,
                   const __tag_FIMG_OFFSCREEN& output, const LowLightShotParams* params) {
  lowlight::FrameView frames[lowlight::BurstMerger::kMaxFrames];
  for (int32_t frame = 0; frame < input.frameCount; ++frame) {
    frames[frame] = {ViewOf(*input.frames[frame], 0), ViewOf(*input.frames[frame], 1)};
  }
  lowlight::MergeOptions options;
  options.threads = kThreads;
  if (params != nullptr) {
    options.lumaStrength = PlaneStrength(params->Intensity, params->YReprocIntensity);
    options.chromaStrength = PlaneStrength(params->Intensity, params->UVReprocIntensity);
    options.sharpen = static_cast<float>(std::clamp(params->SharpenIntensity, 0, 100)) / 100.0f;
  }
  const lowlight::MergeStatus status = state->merger.Merge(
      frames, input.frameCount, {MutableViewOf(output, 0), MutableViewOf(output, 1)}, options);
  return CodeOf(status);
}

}  // namespace vek::lowlight_replacement
