// A low-light still capture through the MFNR node: a burst in, one merged
// frame out, written as NV12 and PNG; for a synthesised burst also a
// side-by-side picture (one noisy frame | merged | clean) and the PSNR of
// each against the clean original.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "burst.h"
#include "merge_outcome.h"

namespace vek::camera_host {

struct MfnrCaptureOptions {
  std::string libraryPath;
  float gain = 8.0f;  // the AEC gain; the node's ISO is 50 times it
  // The request's crop region (left, top, width, height) in the coordinates
  // of the reference crop size; both default to the full frame.
  std::optional<std::array<uint32_t, 4>> cropRegion;
  std::optional<std::array<uint32_t, 2>> referenceCropSize;
  uint32_t lensFacing = 1;  // the Android lens facing: 0 front, 1 back, 2 external
  // The buffers' stride and scanline; default: the node's alignment demands,
  // as the pipeline's allocator follows them.
  std::optional<std::array<uint32_t, 2>> bufferLayout;
  uint64_t frameNumber = 1;
  // The low-light library loaded for the node (LoadLowLightLibrary); null
  // when none could be, with the reason.
  const vek::host::LowLightLibrary* lowLightLibrary = nullptr;
  std::string lowLightError;
  // Written as BASE.nv12, BASE.png and BASE_side_by_side.png; empty: none.
  std::string outputBase;
};

// One request of frames through the node; *merged receives the output
// frame. Returns the report: result, request time, residual crop, layout
// and "merge" (MergeOutcome); "ok" is false when a callback failed.
nlohmann::json RunMfnrRequest(const MfnrCaptureOptions& options,
                              const std::vector<vek::host::Nv12Frame>& frames,
                              vek::host::Nv12Frame* merged);

// RunMfnrRequest on the burst, with the PSNR figures of a synthesised burst
// and the outputs written; "ok" is false when a callback failed or an output
// could not be written ("error" says why).
nlohmann::json RunMfnrCapture(const MfnrCaptureOptions& options, const Burst& burst);

}  // namespace vek::camera_host
